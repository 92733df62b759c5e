/*
 * Turns one view model of the equalizer into the plot's view tree. `responsePlot` lays
 * `plotContent` at the bottom, then the status pill, the legend, the controls and, for a blocked
 * view, the card. Inside `plotContent` the painted layers lie under the sliders or points, which
 * are placed from the panel's plot size. The state kept here between builds is the last press on
 * the add surface; taps and choices go on to the panel state or the controller. A helper with
 * nothing to show returns an empty view, which its caller tests before placing it.
 */
#include "eq/ui/eq_response_plot.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "eq/eq_controller.hpp"
#include "eq/eq_curve.hpp"
#include "eq/ui/eq_band_points.hpp"
#include "eq/ui/eq_graphic_view.hpp"
#include "eq/ui/eq_kit.hpp"
#include "eq/ui/eq_painters.hpp"
#include "eq/ui/eq_plot_geometry.hpp"
#include "eq/ui/eq_plot_painters.hpp"
#include "eq/ui/eq_spectrum_view.hpp"
#include "eq/ui/eq_style.hpp"
#include "ui/fx/icon.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/gestures.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/paint.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"

namespace eq::ui {

namespace {

constexpr double kPlotRadius = 12;
constexpr view::Color kPlotBorder = 0xFF24242C;
constexpr double kPillHeight = 30;
constexpr double kLegendHeight = 24;
// The legend starts this far from the left edge, while the pill is centred over the full width and
// the controls hang from the right, so the three share one line.
constexpr double kLegendLeft = 44;
constexpr double kControlsInset = 8;
// The middle of the controls (their options 22 px tall in a 2 px frame), on which the pill and the legend lie too.
constexpr double kControlsLine = kControlsInset + 13;
// Between the layer switch and the plot's own controls, which belong together.
constexpr double kLayerSwitchGap = 16;
constexpr double kCardWidth = 420;
constexpr view::Color kCardFill = 0xFF1A1A20;
// Partly transparent, so that the plot stays visible around the card that lies on it.
constexpr view::Color kVeil = 0xB00B0A0E;
constexpr view::Color kCorrectionOff = 0xFF4A4A56;
constexpr view::Color kPresetSwatch = 0xFF8A8A96;
// One box width for all labels, so that centring the box on a frequency centres its text, however
// long the text is.
constexpr double kAxisLabelWidth = 40;
// The nearest a label's centre may come to either end of the axis, which keeps the outermost
// labels from being centred on the very edge.
constexpr double kAxisEndInset = 14;
constexpr double kAxisHz[] = {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000};

/// The surface under the points: a tap on it adds a band where it was tapped.
class EqAddSurfaceState;
// The panel is held as a plain pointer, so the panel state must outlive this view and its
// callbacks.
struct EqAddSurface {
  EqPanelState* panel = nullptr;
  std::shared_ptr<view::StateBase> createState() const;
};

// Splits a tap into two steps: the press stores where it landed, and the completed tap adds the
// band there. The state object holds that point, so a rebuild between press and tap does not lose
// it.
class EqAddSurfaceState : public view::State<EqAddSurface> {
 protected:
  view::View build(view::Context&) override {
    auto* self = this;
    // Activation through semantics has no pointer position, so it adds the band at the middle of
    // the plot: on a plot of 800 by 300 that is the point (400, 150). The size is read when the
    // action runs, not when the view was built.
    return view::Semantics{
        .role = view::Role::button,
        .label = "Add a band here",
        .onPress =
            [self] {
              const auto size = self->view().panel->plotSize();
              self->add({size.width / 2, size.height / 2});
            },
        .child = view::Gestures{.onTap =
                                    [self] {
                                      // `onTap` receives no position, so it uses the one stored by
                                      // `onPress`. Without a press before it there is no point and
                                      // no band is added.
                                      if (self->down_) self->add(*self->down_);
                                    },
                                .onPress = [self](view::Point at) { self->down_ = self->view().panel->plotLocal(at); },
                                .cursor = view::Cursor::basic,
                                .child = view::Box{}}};
  }

 private:
  // Takes a point in the plot's own coordinates. The panel receives just the frequency and the
  // gain that `tappedBand` worked out; the shape and Q of that band are not passed on.
  void add(view::Point at) {
    auto* panel = view().panel;
    const auto band = tappedBand(at, panel->plotSize(), panel->eq().scale());
    panel->addBandAt(band.freq, band.gain);
  }

  // Where the last press landed, measured from the plot's top left corner. Empty until the first
  // press, then overwritten by each later one.
  std::optional<view::Point> down_;
};

// Defined below the state class because creating the state needs its complete type.
std::shared_ptr<view::StateBase> EqAddSurface::createState() const { return base::make<EqAddSurfaceState>(); }

// Returns an empty view when `statusText` has nothing to say, so that no empty pill is drawn. The
// dot follows the switch alone: it keeps the live colour for "Bypassed" and for a solo, and is
// muted for "Off".
view::View statusPill(const EqViewModel& vm) {
  const auto text = statusText(vm);
  if (!text) return {};
  const view::Color dot = vm.eq->on() ? kTotalLive : kTotalMuted;
  return view::Box{.height = kPillHeight,
                   .padding = view::Insets::horizontal(12),
                   .fill = 0xE61A1A20,
                   .radius = kPillHeight / 2,
                   .border = {.width = 1, .color = kPlotBorder},
                   .child = view::Row{.children = {EqDot{.color = dot, .diameter = 7}, view::Gap{8},
                                                   view::Text{*text, eqText(12, {.weight = 500})}},
                                      .cross = view::CrossAxis::center,
                                      .shrink = true}};
}

view::View legendEntry(view::View swatch, const std::string& text) {
  return view::Row{.children = {swatch, view::Gap{6}, view::Text{text, eqText(11, {.color = eqInkDim})}},
                   .cross = view::CrossAxis::center,
                   .shrink = true};
}

// Without a correction there is nothing to tell apart, so there is no legend. A correction that
// exists but is switched off keeps its entry, with a grey dash and "(off)" in the label. The
// total's swatch takes its colour from the view model, so it follows that value on a rebuild.
view::View legend(const EqViewModel& vm, const EqProfile& profile) {
  if (!profile.correction) return {};
  const bool on = profile.correction->on;
  return view::Box{
      .height = kLegendHeight,
      .child = view::Row{
          .children = {legendEntry(view::Box{.width = 14, .height = 3, .fill = vm.totalColor, .radius = 1.5}, "Total"),
                       view::Gap{14},
                       legendEntry(DashSwatch{.color = on ? eqViolet : kCorrectionOff},
                                   on ? "Correction" : "Correction (off)"),
                       view::Gap{14},
                       legendEntry(view::Box{.width = 14, .height = 2, .fill = kPresetSwatch}, "Preset")},
          .cross = view::CrossAxis::center,
          .shrink = true}};
}

// Returns an empty view when the profile has no correction, which also makes `plotControls` leave
// out the gap after it.
view::View layerSwitch(EqPanelState& panel, const EqProfile& profile) {
  if (!profile.correction) return {};
  auto* state = &panel;
  return EqSeg<EqLayer>{.options = {{.value = EqLayer::preset, .label = "EQ", .tooltip = "Edit the preset"},
                                    {.value = EqLayer::correction,
                                     .label = "Headphone correction",
                                     .icon = fx::namedIcon("headphones"),
                                     .semanticLabel = "Headphone correction",
                                     .tooltip = "Edit the headphone correction"}},
                        .selected = panel.eq().layer(),
                        .onChanged =
                            [state](EqLayer layer) {
                              // The order matters. An open shape menu is closed before the layer
                              // changes, because it belongs to a band of the layer being left. The
                              // edited bands are read after `setLayer`, so the selection is made
                              // for the new layer: its first band, or none when it has no bands.
                              // An index kept from the old layer could point past the end of the
                              // new one.
                              if (state->openMenu() == EqMenu::shape) state->closeMenu();
                              state->eq().setLayer(layer);
                              state->select(state->editedBands().empty() ? std::nullopt : std::optional(0));
                            },
                        .semanticLabel = "Edit",
                        .style = {.optionHeight = 22, .mono = true}};
}

/// The row at the strip's right end: the layer switch when there is a correction, then the band count (graphic
/// view on the preset layer) and the scale.
view::View plotControls(EqPanelState& panel, const EqViewModel& vm, const EqProfile& profile) {
  // The callbacks run after this function has returned, so they capture the panel's address and
  // ask it for the controller when they run.
  auto* state = &panel;
  std::vector<view::View> row;
  if (auto layers = layerSwitch(panel, profile)) {
    row.push_back(std::move(layers));
    row.push_back(view::Gap{kLayerSwitchGap});
  }
  // `points` is false in the graphic view, the one place where a number of fixed bands has a
  // meaning.
  if (!vm.points) {
    const int shown = vm.count;
    row.push_back(EqSeg<int>{
        .options = {{.value = 10, .label = "10"}, {.value = 15, .label = "15"}, {.value = 31, .label = "31"}},
        .selected = shown,
        .onChanged =
            [state, shown](int count) {
              // The count shown can differ from the one the controller holds. With 10 shown and 15
              // held, choosing 10 does nothing, choosing 15 calls `makeGraphic` because there is
              // no new count to set, and choosing 31 calls `setGraphicCount(31)`.
              if (count == shown) return;
              auto& eq = state->eq();
              if (count == eq.graphicCount()) {
                eq.makeGraphic();
              } else {
                eq.setGraphicCount(count);
              }
            },
        .semanticLabel = "Number of bands",
        .style = {.mono = true}});
    row.push_back(view::Gap{8});
  }
  row.push_back(EqSeg<int>{.options = {{.value = 12, .label = "\u00b112"}, {.value = 24, .label = "\u00b124"}},
                           .selected = vm.scale,
                           .onChanged = [state](int scale) { state->eq().setScale(scale); },
                           .semanticLabel = "Scale",
                           .style = {.mono = true}});
  return view::Row{.children = std::move(row), .cross = view::CrossAxis::center, .shrink = true};
}

/// The live spectrum behind the curves, with what is heard of it after the equalizer.
view::View spectrumLayer(EqPanelState& panel, const EqViewModel& vm) {
  const auto& eq = *vm.eq;
  // Left empty while the equalizer is off or held in bypass, since the sound is then not shaped by
  // it. Otherwise it is the soloed band's response, or the total of the curve model when no solo
  // is on. `soloOn` must imply that `solo` holds a valid index into `bands`, because it is used
  // here without a further check.
  std::optional<EqResponse> response;
  if (eq.on() && !eq.bypassHold()) {
    response = vm.soloOn ? *EqCurveModel::soloResponse(vm.bands[size_t(*vm.solo)]) : vm.model->total;
  }
  // The painter holds the spectrum weakly, so a painter that is still around does not keep the
  // analyser alive. Once the spectrum is gone, the lambdas report no levels and no clip.
  std::weak_ptr<const EqSpectrum> spectrum = panel.spectrum();
  // The lambdas return references, so their fallback needs storage that outlives the call; a local
  // or temporary would dangle.
  static const std::optional<std::vector<double>> none;
  return eqSpectrumLayer(EqSpectrumPainter{.levels = [spectrum]() -> const std::optional<std::vector<double>>& {
                                             const auto held = spectrum.lock();
                                             return held ? held->levels() : none;
                                           },
                                           .response = std::move(response),
                                           .before = eq.spectrumBefore(),
                                           .after = eq.spectrumAfter(),
                                           .clip = [spectrum]() -> const std::optional<std::vector<double>>& {
                                             const auto held = spectrum.lock();
                                             return held ? held->clip() : none;
                                           }},
                         panel.spectrum());
}

/// The plot's layers, dimmed while the equalizer is off, under the strip that holds what floats over it, in one
/// rounded box. The plot itself carries the panel's plot key, so that every position maps from its own top.
view::View plotContent(EqPanelState& panel, const std::shared_ptr<const EqViewModel>& shared) {
  const auto& vm = *shared;
  auto& eq = *vm.eq;
  const auto size = panel.plotSize();
  // The graphic view has no selected point, so the curves are painted there without a selection
  // even if the panel still holds one.
  const auto selected = vm.points ? panel.selected() : std::nullopt;
  // What is painted is held to the plot, so that a curve beyond its top edge stays out of the strip; the points
  // and sliders over it are not, so that a point held at the top edge shows whole.
  std::vector<view::View> painted{
      view::RepaintBoundary{.child = Painted<EqGridPainter>{.painter = {.scale = vm.scale}}}, spectrumLayer(panel, vm),
      view::RepaintBoundary{.child = Painted<EqCurvesPainter>{.painter = {.scene = {.model = vm.model,
                                                                                    .scale = vm.scale,
                                                                                    .points = vm.points,
                                                                                    .live = vm.live,
                                                                                    .selected = selected,
                                                                                    .solo = eq.solo(),
                                                                                    .bypass = eq.bypassHold(),
                                                                                    .active = eq.on()}}}}};
  // The layer of dynamic movement is added just for a points view with at least one band that
  // shows its reach, so other plots do without a layer that repaints with the meter.
  const bool anyReach = std::any_of(vm.bands.begin(), vm.bands.end(), showsReach);
  if (vm.points && anyReach) {
    // The painter gets its own shared copy of the bands, since its lambda outlives this call and
    // is copied with the painter.
    auto bands = std::make_shared<const EqBands>(vm.bands);
    std::weak_ptr<const EqBandMeter> meter = panel.meter();
    const bool meterOn = vm.meterOn;
    const EqDynamicPainter dynamic{.bands = bands,
                                   .scale = vm.scale,
                                   .gainOf = [meter, meterOn](int i) -> std::optional<double> {
                                     // Gives no gain when the meter is switched off, when it no
                                     // longer exists, or when it has no reading for this band. The
                                     // meter itself is looked up on each call, while `meterOn` is
                                     // fixed at build time.
                                     const auto held = meter.lock();
                                     if (!meterOn || !held) return std::nullopt;
                                     const auto reading = held->reading(i);
                                     return reading ? std::optional(reading->gain) : std::nullopt;
                                   },
                                   .live = vm.live};
    // The meter is passed as the repaint source, so its changes redraw this layer alone, inside
    // its own boundary, without a rebuild of the panel.
    painted.push_back(view::RepaintBoundary{
        .child =
            view::CustomPaint{.painter = [dynamic](view::Canvas& canvas, view::Size s) { dynamic.paint(canvas, s); },
                              .repaint = panel.meter()}});
  }
  std::vector<view::View> layers{view::Positioned::fill(
      view::Box{.clip = true, .child = view::Stack{.children = std::move(painted), .fit = view::StackFit::expand}})};
  if (vm.showSliders) {
    // Each slider is centred on its band's frequency: at x = 200 with a width of 30 its left edge
    // lies at 185. The width depends on the number of bands, so that 31 sliders and 10 can each
    // have their own size.
    for (int i = 0; i < int(vm.bands.size()); ++i) {
      const double w = sliderWidth(int(vm.bands.size()));
      layers.push_back(
          view::View(view::Positioned{.left = eqX(vm.bands[size_t(i)].freq, size.width) - w / 2,
                                      .top = 0,
                                      .child = EqGraphicSlider{{.panel = &panel, .index = i, .vm = shared}}})
              .keyed("g" + std::to_string(i)));
    }
  }
  if (vm.points) {
    // Lies above the curves but below the range ends and points added next, so a press on a handle
    // reaches the handle and a press elsewhere reaches this surface.
    layers.push_back(view::Positioned::fill(EqAddSurface{.panel = &panel}));
    for (int i = 0; i < int(vm.bands.size()); ++i) {
      // Bands without a reach have no range end, so these children come and go. The key is made
      // from the band's index, not from the position in the list, so the others keep their keys
      // when one is skipped. The letter in front separates range ends from sliders in the same
      // stack.
      if (!showsReach(vm.bands[size_t(i)])) continue;
      const auto at = rangeEndCentre(vm.bands[size_t(i)], size, vm.scale);
      layers.push_back(view::View(view::Positioned{.left = at.x - kRangeHandleSize / 2,
                                                   .top = at.y - kRangeHandleSize / 2,
                                                   .child = EqRangeEnd{{.panel = &panel, .index = i, .vm = shared}}})
                           .keyed("r" + std::to_string(i)));
    }
    // The points get a stack of their own on top of the range ends, so a point stays reachable
    // where the two overlap.
    std::vector<view::View> points;
    for (int i = 0; i < int(vm.bands.size()); ++i) {
      const auto at = pointCentre(vm.bands[size_t(i)], size, vm.scale);
      points.push_back(view::View(view::Positioned{.left = at.x - kPointSize / 2,
                                                   .top = at.y - kPointSize / 2,
                                                   .child = EqBandPoint{{.panel = &panel, .index = i, .vm = shared}}})
                           .keyed("p" + std::to_string(i)));
    }
    // In band order, which is the order Tab visits them in.
    layers.push_back(view::Positioned::fill(view::Stack{.children = std::move(points), .fit = view::StackFit::expand}));
  }
  // The fade covers what lies in the plot, not the box around it. The ground, the border and the
  // strip keep their full strength while the equalizer is off.
  view::View plot = view::Box{.width = size.width,
                              .height = size.height,
                              .child = view::AnimatedOpacity{
                                  .opacity = eq.on() ? 1.0 : kOffOpacity,
                                  .duration = base::Duration(150),
                                  .child = view::Stack{.children = std::move(layers), .fit = view::StackFit::expand}}};
  // The outer clip cuts everything to the rounded corners. The strip's height comes on top of the
  // plot's: a plot 300 px tall gives a box of 344 px.
  return view::Box{.width = size.width,
                   .height = kPlotHeadroom + size.height,
                   .fill = eqPlotGround,
                   .radius = kPlotRadius,
                   .border = {.width = 1, .color = kPlotBorder},
                   .clip = true,
                   .child = view::Column{.children = {view::Box{.height = kPlotHeadroom,
                                                                .align = view::Alignment::bottomCenter(),
                                                                .child = view::Box{.height = 1, .fill = kPlotBorder}},
                                                      plot.withHandle(panel.plotKey())},
                                         .shrink = true}};
}

}  // namespace

// The first state that applies wins: off hides bypass, and bypass hides a solo. Bands count from 0
// in the model and from 1 in the text, so index 2 reads "Solo: band 3".
std::optional<std::string> statusText(const EqViewModel& vm) {
  if (!vm.eq->on()) return "Off";
  if (vm.eq->bypassHold()) return "Bypassed";
  if (vm.soloOn) return fmt::format("Solo: band {}", *vm.solo + 1);
  return std::nullopt;
}

// The gain is clamped before it is rounded to tenths, so a position worth 25.3 dB gives 24 and one
// worth 3.14 dB gives 3.1. A frequency of 997.6 Hz becomes 998 Hz. The frequency is not clamped
// here, so it is as good as the position passed in.
EqBand tappedBand(view::Point local, view::Size size, int scale) {
  return EqBand{.shape = EqShape::bell,
                .freq = std::round(eqFreqAt(local.x, size.width)),
                .gain = r1(std::clamp(eqDbAt(local.y, eqRange(scale), size.height), -24.0, 24.0)),
                .q = 1};
}

// The controller must have an edited profile, since it is dereferenced without a test. Later
// entries of `over` lie above earlier ones, so the card must come last and the plot first.
view::View responsePlot(EqPanelState& panel, const std::shared_ptr<const EqViewModel>& vm) {
  const auto size = panel.plotSize();
  const auto& profile = *vm->eq->editedProfile();
  // What floats over the plot lies in the strip above it, where no band point, slider or range handle reaches: the
  // pill, the legend and the controls on one line, the controls 8 px from the top and the right.
  std::vector<view::View> over{plotContent(panel, vm)};
  // With the shared line at 21 px, the 30 px pill starts at 6 px and the 24 px legend at 9 px,
  // which puts both middles on the controls' middle. Both are display only, so a barrier that
  // ignores input wraps them.
  if (auto pill = statusPill(*vm)) {
    over.push_back(view::Positioned{.left = 0,
                                    .top = kControlsLine - kPillHeight / 2,
                                    .right = 0,
                                    .child = view::Barrier{.ignore = true, .child = view::Center{pill}}});
  }
  if (auto strip = legend(*vm, profile)) {
    over.push_back(view::Positioned{.left = kLegendLeft,
                                    .top = kControlsLine - kLegendHeight / 2,
                                    .child = view::Barrier{.ignore = true, .child = strip}});
  }
  over.push_back(
      view::Positioned{.top = kControlsInset, .right = kControlsInset, .child = plotControls(panel, *vm, profile)});
  // The card covers the plot and leaves the strip's controls to use.
  if (vm->blocked) {
    // Starting at the strip's height leaves the band count and the scale uncovered, so another
    // count can still be chosen while the card shows.
    over.push_back(
        view::Positioned{.left = 0, .top = kPlotHeadroom, .right = 0, .bottom = 0, .child = blockedCard(*vm)});
  }
  return view::Box{.width = size.width,
                   .height = kPlotHeadroom + size.height,
                   .child = view::Stack{.children = std::move(over), .fit = view::StackFit::expand}};
}

// Labels sit at the same x as the plot's curves because both use `eqX` with the same width. A
// position of 0 is moved to 14, so its 40 px box starts at -6; positions further in are left as
// they are. The width must be at least 28 px, or the clamp's bounds would cross.
view::View frequencyAxis(double width) {
  std::vector<view::View> labels;
  for (double hz : kAxisHz) {
    const double x = std::clamp(eqX(hz, width), kAxisEndInset, width - kAxisEndInset);
    labels.push_back(view::Positioned{
        .left = x - kAxisLabelWidth / 2,
        .top = 4,
        .width = kAxisLabelWidth,
        .child = view::Box{.align = view::Alignment::topCenter(),
                           .child = view::Text{isoLabel(hz), eqText(10, {.color = eqMuted, .mono = true})}}});
  }
  return view::Box{.width = width, .height = kAxisHeight, .child = view::Stack{.children = std::move(labels)}};
}

// Lies outside the clipped box of `plotContent`, so it rounds its own lower corners to the same
// radius and keeps the upper ones square against the strip. The callbacks capture the controller
// and the count by value, since `vm` is just a reference that need not live until the tap.
view::View blockedCard(const EqViewModel& vm) {
  const int n = int(vm.bands.size());
  const int count = vm.count;
  auto eq = vm.eq;
  const std::string body = fmt::format(
      "This preset has {} {} with shapes or placements the graphic view can\u2019t show. Kestrune can make {} fixed "
      "bands that follow the current curve.",
      n, n == 1 ? "band" : "bands", count);
  return view::Box{
      .align = view::Alignment::center(),
      .fill = kVeil,
      .corners = view::Radii{0, 0, kPlotRadius, kPlotRadius},
      .child = view::Box{
          .width = kCardWidth,
          .padding = view::Insets::all(20),
          .fill = kCardFill,
          .radius = 14,
          .border = {.width = 1, .color = kPlotBorder},
          .child = view::Column{
              .children = {view::Text{"These bands don\u2019t fit the graphic view", eqText(14, {.weight = 600})},
                           view::Gap{6},
                           view::Text{body, eqText(12, {.color = eqInkDim, .height = 1.4})},
                           view::Gap{14},
                           view::Row{.children = {EqPillButton{.label = fmt::format("Make {} graphic bands", count),
                                                               .onTap =
                                                                   [eq, count] {
                                                                     // The count is set first, so that `makeGraphic` runs
                                                                     // with the number the button names. `makeGraphic`
                                                                     // follows in either case, also when the count was
                                                                     // already right.
                                                                     if (eq->graphicCount() != count) {
                                                                       eq->setGraphicCount(count);
                                                                     }
                                                                     eq->makeGraphic();
                                                                   },
                                                               .background = eqDeepViolet,
                                                               .border = eqDeepViolet},
                                                  view::Gap{10},
                                                  EqPillButton{.label = "Back to Parametric",
                                                               .onTap = [eq] { eq->setView(EqView::parametric); }}},
                                     .shrink = true}},
              .cross = view::CrossAxis::center,
              .shrink = true}}};
}

}  // namespace eq::ui
