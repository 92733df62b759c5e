/*
 * Builds the equalizer panel and carries out its edits. Each build makes the curve model from the
 * controller, brings the selection back in range, and puts both the curves and the controller's
 * values in one view model that the header, slots, plot, footer, tray and menus share. Actions go
 * the other way: the pieces call methods here, which write equalizer values to the controller and
 * panel values through `setState`, and either leads to the next build. `init` makes the tray's
 * animation, the spectrum and the meter, and `dispose` lets go of them. A band index can outlive
 * its band, so the band edits check it against the controller first.
 */
#include "eq/ui/eq_panel_state.hpp"

#include <algorithm>
#include <cmath>

#include "base/log.hpp"
#include "eq/eq_controller.hpp"
#include "eq/eq_curve.hpp"
#include "eq/ui/eq_band_inspector.hpp"
#include "eq/ui/eq_graphic_view.hpp"
#include "eq/ui/eq_menus.hpp"
#include "eq/ui/eq_panel_parts.hpp"
#include "eq/ui/eq_plot_geometry.hpp"
#include "eq/ui/eq_response_plot.hpp"
#include "eq/ui/eq_spectrum_view.hpp"
#include "eq/ui/eq_style.hpp"
#include "playback/player_service.hpp"
#include "playback/track_pcm.hpp"
#include "view/animated.hpp"
#include "view/animation.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/focus.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/overlay.hpp"
#include "view/paint.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/stage.hpp"

namespace eq::ui {

namespace {

// The order matters: `EqViewModel::of` stops at the first set the bands fit.
constexpr int kGraphicCounts[] = {10, 15, 31};
/// Under the plot: the frequency axis, or the graphic values strip.
constexpr double kUnderPlotHeight = 46;
constexpr double kSideMargin = 20;
constexpr double kPlotGap = 14;
constexpr double kTrayBottom = 16;
/// The inspector's full height in the tray.
constexpr double kTrayHeight = 120 + kTrayBottom;
/// How long the dimmed parts take to fade when the equalizer is switched.
constexpr base::Duration kDimTime{150};
constexpr view::Color kPanelFill = 0xFF111115;
constexpr view::Color kPanelBorder = 0xFF24242C;
/// The popover card's corners; in its own window the panel is a plain rectangle.
constexpr double kCardRadius = 16;
/// The bottom of the slot row, and the height the editing banner adds under it.
constexpr double kSlotsBottom = 134;
constexpr double kBannerHeight = 50;
/// How far below the panel's top the band menu may reach.
constexpr double kShapeMenuReach = 148 + kPlotHeadroom + 30 + 440;

// `letter` must be lower case. The key is lowered before the comparison, so a shifted "Z" still
// matches 'z', and named keys such as "Escape" fail on their length. The cast is needed because
// `std::tolower` is undefined for negative values.
bool isLetter(const view::KeyEvent& event, char letter) {
  return event.key.size() == 1 && std::tolower(static_cast<unsigned char>(event.key[0])) == letter;
}

}  // namespace

std::string_view nameOf(EqEdge edge) {
  switch (edge) {
    case EqEdge::left:
      return "EqEdge.left";
    case EqEdge::right:
      return "EqEdge.right";
    case EqEdge::top:
      return "EqEdge.top";
    case EqEdge::bottom:
      return "EqEdge.bottom";
    case EqEdge::topLeft:
      return "EqEdge.topLeft";
    case EqEdge::topRight:
      return "EqEdge.topRight";
    case EqEdge::bottomLeft:
      return "EqEdge.bottomLeft";
    case EqEdge::bottomRight:
      return "EqEdge.bottomRight";
  }
  // Reached only by a value outside the enum. The switch has no default, so compilers can warn
  // when a new edge lacks a case.
  return "EqEdge.left";
}

std::shared_ptr<const EqCurveModel> curveModelOf(const EqController& eq) {
  const auto& profile = eq.editedProfile();
  if (eq.layer() == EqLayer::correction && profile->correction) {
    return EqCurveModel::of(profile->correction->bands, profile->correction, profile->bands);
  }
  return EqCurveModel::of(profile->bands, profile->correction);
}

EqViewModel EqViewModel::of(std::shared_ptr<EqController> eq, std::shared_ptr<const EqCurveModel> model) {
  EqViewModel vm;
  const auto& c = *eq;
  const auto& profile = c.editedProfile();
  // The same test as in `curveModelOf`, so that `saved` and `meterOn` describe the layer whose
  // bands the model holds. Change the two together.
  const bool onCorrection = c.layer() == EqLayer::correction && profile->correction;
  vm.bands = model->bands;
  vm.scale = c.scale();
  vm.range = eqRange(vm.scale);
  vm.parametric = c.view() == EqView::parametric;
  vm.points = c.showsPoints();
  vm.count = c.graphicCount();
  // With the controller at 10 and bands that fit the 15 set, the count becomes 15. When no set
  // fits, the controller's count stays.
  for (int n : kGraphicCounts) {
    if (isGraphicSet(vm.bands, n)) {
      vm.count = n;
      break;
    }
  }
  // Exactly one of `points`, `showSliders` and `blocked` is true, and `build` chooses what lies
  // under the plot by them.
  vm.showSliders = !vm.points && isGraphicSet(vm.bands, vm.count);
  vm.blocked = !vm.points && !vm.showSliders;
  vm.live = c.on() && !c.bypassHold() && !c.editingAnother();
  vm.modified = c.isModified();
  vm.preamp = c.preampDb();
  // With 5 bands a solo of 4 is kept and a solo of 5 is dropped, so readers can index `bands` with
  // it.
  if (const auto solo = c.solo(); solo && *solo >= 0 && *solo < int(vm.bands.size())) vm.solo = solo;
  vm.soloOn = vm.solo.has_value();
  vm.totalColor = vm.live && !vm.soloOn ? kTotalLive : kTotalMuted;
  vm.corrModified = c.correctionModified();
  vm.meterOn = !onCorrection;
  if (onCorrection) {
    vm.saved = profile->correction->saved;
  } else {
    vm.saved = c.presetBands(profile->preset);
  }
  vm.model = std::move(model);
  vm.eq = std::move(eq);
  return vm;
}

// The pointer leads into the shared view model and lasts only as long as that is held. It gives
// the band of that rebuild, which may differ from what `bandAt` reads from the controller now.
const EqBand* EqBandRef::shown() const {
  if (!vm || index < 0 || index >= int(vm->bands.size())) return nullptr;
  return &vm->bands[size_t(index)];
}

std::shared_ptr<view::StateBase> EqPanel::createState() const { return base::make<EqPanelState>(); }

EqPanelState::EqPanelState() = default;
// Defined here because the header only forward-declares `view::Animation`, and destroying the
// `unique_ptr` to it needs the full type.
EqPanelState::~EqPanelState() = default;

// Needs a controller to have been found. `build` returns an empty view without one, so it makes no
// pieces that could call this.
EqController& EqPanelState::eq() const { return *eq_; }

view::Size EqPanelState::plotSize() const { return {kPlotWidth + view().grow.width, kPlotHeight + view().grow.height}; }

// With the plot at (300, 248), a press at (350, 300) becomes (50, 52). Nothing is clamped: a point
// left of or above the plot gives negative values.
view::Point EqPanelState::plotLocal(view::Point global) const {
  const auto box = plotKey_.globalRect();
  if (box.width <= 0 && box.height <= 0) return {0, 0};
  return {global.x - box.x, global.y - box.y};
}

EqBands EqPanelState::editedBands() const { return eq_ ? eq_->editedBands() : EqBands{}; }

// Returns a copy, which a caller can change and hand to `setBand`.
std::optional<EqBand> EqPanelState::bandAt(int index) const {
  const auto bands = editedBands();
  if (index < 0 || index >= int(bands.size())) return std::nullopt;
  return bands[size_t(index)];
}

// Zero without a controller, as `init` then makes no animation. Closing uses its own curve, so the
// same raw value can give another height on the way in than on the way out.
double EqPanelState::trayOut() const {
  if (!tray_) return 0;
  return tray_->curved(tray_->status() == view::Animation::Status::reverse ? view::Curve(view::curves::easeIn)
                                                                           : view::Curve(view::curves::easeOutCubic));
}

void EqPanelState::select(std::optional<int> index) {
  if (index == selected_) return;
  setState([&] { selected_ = index; });
}

// `menuBand_` is overwritten even when no band is given, so a menu opened from a slot forgets the
// band of an earlier shape menu, while `selected_` then stays as it was.
void EqPanelState::open(EqMenu menu, std::optional<int> band) {
  setState([&] {
    openMenu_ = menu;
    menuBand_ = band;
    if (band) selected_ = band;
    // Going straight from one menu to another does not pass through `closeMenu`, so the texts of
    // the menu being left are dropped here.
    if (menu != EqMenu::presets) {
      menus_.newPresetName.reset();
      menus_.renaming.reset();
    }
    if (menu != EqMenu::correction) {
      menus_.importMessage.reset();
      return;
    }
    const auto& profile = eq_->editedProfile();
    menus_.corrTab = eq_->isUserCorrection(profile->correction) ? EqCorrTab::yours : EqCorrTab::all;
    menus_.newCorrectionName.reset();
    menus_.lastSavedCorrection.reset();
  });
}

// With no menu open the comparison is false and the menu opens. With another one open, `open`
// replaces it in a single rebuild.
void EqPanelState::toggle(EqMenu menu) {
  if (openMenu_ == menu) {
    closeMenu();
  } else {
    open(menu);
  }
}

// `newCorrectionName` is not cleared here but in `open`, when the correction menu next opens. The
// tab and the save count stay as well.
void EqPanelState::closeMenu() {
  setState([&] {
    openMenu_.reset();
    menuBand_.reset();
    menus_.newPresetName.reset();
    menus_.renaming.reset();
    menus_.importMessage.reset();
    menus_.lastSavedCorrection.reset();
  });
}

void EqPanelState::editMenuTexts(const std::function<void(MenuTexts&)>& change) {
  setState([&] { change(menus_); });
}

void EqPanelState::fxMenu(view::Context& anchor, std::vector<fx::FxMenuEntry> entries, std::optional<view::Point> at,
                          double minWidth) {
  // Stays set until `awaitPopup` sees the menu end. Meanwhile `onKey` claims Escape without
  // closing anything of the panel's own.
  popupShowing_ = true;
  fx::MenuOptions options{.minWidth = minWidth};
  auto shown = at ? fx::showFxMenu(anchor, *at, std::move(entries), options)
                  : fx::showFxMenuBelow(anchor, std::move(entries), fx::MenuAlign::bottomLeft, options);
  base::spawn(awaitPopup(std::move(shown)));
}

base::Task<> EqPanelState::awaitPopup(base::Task<> shown) {
  // A `std::exception` is logged and goes no further, so the flag below is cleared just as after a
  // normal close.
  try {
    co_await shown;
  } catch (const std::exception& e) {
    base::log("equalizer menu: {}", e.what());
  }
  popupShowing_ = false;
}

// A loss counts only for the slider still on record. When focus moves from 3 to 4 and the gain of
// 4 is told first, the late loss of 3 must not clear it.
void EqPanelState::focusGraphic(int index, bool focused) {
  if (focused) {
    if (focusedSlider_ != index) setState([&] { focusedSlider_ = index; });
  } else if (focusedSlider_ == index) {
    setState([&] { focusedSlider_.reset(); });
  }
}

void EqPanelState::setBand(int index, const EqBand& band) {
  if (!bandAt(index)) return;
  eq_->updateBand(index, band);
}

void EqPanelState::deleteBand(int index) {
  if (!bandAt(index)) return;
  eq_->removeBand(index);
  // Counted after the removal. Of 3 bands, removing index 2 selects 1, removing 1 selects 0, and
  // removing 0 selects the new 0. Removing the only band selects none.
  const int left = int(editedBands().size());
  setState([&] {
    selected_ = left == 0 ? std::nullopt : std::optional(std::clamp(index - 1, 0, left - 1));
    // A menu opened for a band would now point at a different band or at none, so it closes. Menus
    // opened without a band stay.
    if (menuBand_) {
      openMenu_.reset();
      menuBand_.reset();
    }
  });
  // The focus may have been on the band's point, which has gone: the panel keeps the keys.
  if (mounted()) {
    // `alive` is tested first, because `this` may be gone when the frame ends. Whatever already
    // has the focus keeps it.
    context().afterFrame([alive = alive(), this] {
      if (alive.expired() || !mounted() || context().stage().focused()) return;
      if (auto* element = keys_.element(); element && element->focusNode()) element->focusNode()->request();
    });
  }
}

void EqPanelState::toggleSolo(int index) {
  if (!bandAt(index)) return;
  eq_->setSolo(eq_->solo() == index ? std::nullopt : std::optional(index));
}

std::optional<int> EqPanelState::addBandAt(double hz, double db) {
  if (editedBands().size() >= kMaxEditedBands) return std::nullopt;
  // A tap at 1234.6 Hz and 30 dB gives a band at 1235 Hz and 24 dB.
  const EqBand band{.shape = EqShape::bell,
                    .freq = std::round(hz),
                    .gain = r1(std::clamp(db, -24.0, 24.0)),
                    .q = 1,
                    .slope = EqBand::kDefaultSlope,
                    .on = true,
                    .place = EqPlace::both,
                    .dyn = false};
  const auto index = eq_->addBand(band);
  // The controller may return no index, and then the selection stays where it was.
  if (index) select(index);
  return index;
}

bool EqPanelState::trayWanted() const { return eq_ && eq_->trayOpen() && eq_->showsPoints() && selected_.has_value(); }

void EqPanelState::history(bool redo) {
  // Returns before touching the menu, so with nothing to undo or redo an open menu stays open.
  if (redo ? !eq_->canRedo() : !eq_->canUndo()) return;
  if (openMenu_) closeMenu();
  if (redo) {
    eq_->redo();
  } else {
    eq_->undo();
  }
}

bool EqPanelState::onKey(const view::KeyEvent& event) {
  if (event.action == view::KeyAction::up || !eq_) return false;
  const auto& m = event.modifiers;
  // Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo. Alt is ruled out because AltGr can arrive as
  // Ctrl+Alt while a character is being typed.
  if (m.control && !m.alt && (isLetter(event, 'z') || isLetter(event, 'y'))) {
    if (!mounted() || context().stage().focusInTextField()) return false;
    // The key is claimed even when there was nothing to undo, so it does not go on to a handler
    // further out.
    history(isLetter(event, 'y') || m.shift);
    return true;
  }
  if (event.key == "Escape") {
    // Only the press itself counts, so a held Escape does not close the menu and then the panel
    // too.
    if (event.action != view::KeyAction::down) return false;
    if (popupShowing_) return true;
    if (openMenu_) {
      closeMenu();
    } else if (view().onClose) {
      view().onClose();
    }
    return true;
  }
  return false;
}

// Runs inside `build`, so it sets `selected_` without `setState`. Afterwards the selection is none
// only when there are no bands: with 4 bands, 6 becomes 3 and none becomes 0.
void EqPanelState::clampSelection(const EqBands& bands) {
  const int n = int(bands.size());
  if (n == 0) {
    selected_.reset();
  } else if (!selected_) {
    selected_ = 0;
  } else if (*selected_ >= n) {
    selected_ = n - 1;
  }
}

void EqPanelState::init() {
  eq_ = context().service<EqController>();
  if (!eq_) return;
  if (auto player = context().service<playback::PlayerService>()) {
    spectrum_ = base::make<EqSpectrum>(player, eq_, playback::TrackPcm::start);
    meter_ = base::make<EqBandMeter>(player, eq_, playback::TrackPcm::start);
  } else {
    spectrum_ = EqSpectrum::fixed();
    meter_ = EqBandMeter::fixed();
  }
  context().afterFrame([this, alive = alive()] {
    if (!alive.expired() && mounted()) meter_->follow(eqTickersOf(context()), true);
  });
  // Has to come before `trayWanted`, which asks for a selection. A tray remembered as open then
  // starts at 1, with no folding out.
  if (const auto bands = editedBands(); !bands.empty()) selected_ = 0;
  trayTarget_ = trayWanted();
  tray_ = std::make_unique<view::Animation>(context(), kTrayTime, trayTarget_ ? 1 : 0);
  // One more rebuild once the tray is fully closed, in which `build` leaves the inspector out.
  trayStatus_ = tray_->onStatus([this](view::Animation::Status status) {
    if (status == view::Animation::Status::dismissed && mounted()) setState();
  });
  // The tray's height is worked out in `build`, so each step of the animation needs a rebuild.
  trayMoves_ = tray_->listen([this] {
    if (mounted()) setState();
  });
}

// The subscriptions go before the animation they listen to, as their callbacks hold a bare `this`.
// The null tests cover a panel that found no controller.
void EqPanelState::dispose() {
  trayStatus_ = {};
  trayMoves_ = {};
  tray_.reset();
  if (spectrum_) spectrum_->dispose();
  if (meter_) meter_->dispose();
}

view::View EqPanelState::build(view::Context& context) {
  // Watching, unlike the plain lookup in `init`, is what rebuilds the panel when the controller
  // notifies.
  eq_ = context.watchService<EqController>();
  if (!eq_) return {};
  auto model = curveModelOf(*eq_);
  // Comes before the tray and the inspector below, which rely on `selected_` being inside the
  // current bands.
  clampSelection(model->bands);
  // `spectrumFollow_` starts empty, so the first build sends a value even when it is false. After
  // that only changes are sent.
  if (const bool follow = eq_->spectrumBefore() || eq_->spectrumAfter(); follow != spectrumFollow_) {
    spectrumFollow_ = follow;
    context.afterFrame([this, alive = alive(), follow] {
      if (!alive.expired() && mounted()) spectrum_->follow(eqTickersOf(this->context()), follow);
    });
  }
  const bool wanted = trayWanted();
  // Compared with the last target, so that the rebuilds the animation itself causes do not start
  // it again.
  if (wanted != trayTarget_) {
    trayTarget_ = wanted;
    if (wanted) {
      tray_->forward();
    } else {
      tray_->reverse();
    }
  }
  const auto vm = std::make_shared<const EqViewModel>(EqViewModel::of(eq_, std::move(model)));
  const auto plot = plotSize();

  // Stays empty when the view is blocked. The box it goes in has a fixed height, so the footer
  // keeps its place.
  view::View under;
  if (vm->showSliders) {
    under = graphicValues(*this, vm);
  } else if (vm->points) {
    under = view::Box{.align = view::Alignment::topCenter(), .child = frequencyAxis(plot.width)};
  }
  // The header is left out of the dimming, so its on switch stays at full strength while the
  // equalizer is off. The plot is not wrapped here either.
  const double dim = eq_->on() ? 1.0 : kOffOpacity;
  const auto dimmed = [dim](view::View child) -> view::View {
    return view::AnimatedOpacity{.opacity = dim, .duration = kDimTime, .child = std::move(child)};
  };
  const double width = kPanelWidth + view().grow.width;
  const auto full = [width](view::View child) -> view::View {
    return view::Box{.width = width, .child = std::move(child)};
  };
  std::vector<view::View> column{full(panelHeader(*this, *vm)), full(dimmed(panelSlots(*this, *vm)))};
  if (eq_->editingAnother()) column.push_back(full(dimmed(editingBanner(*this))));
  column.push_back(view::Gap{kPlotGap});
  column.push_back(view::Box{.padding = view::Insets::horizontal(kSideMargin), .child = responsePlot(*this, vm)});
  // At the base size this is 880 + 2 * 20 = 920, the panel's own width.
  column.push_back(view::Box{.width = plot.width + 2 * kSideMargin,
                             .height = vm->parametric ? kAxisHeight : kUnderPlotHeight,
                             .padding = view::Insets::horizontal(kSideMargin),
                             .child = dimmed(under)});
  column.push_back(full(dimmed(panelFooter(*this, *vm))));
  const double out = trayOut();
  // `out > 0` keeps the inspector in place while the tray folds away, and `trayTarget_` brings it
  // in before the first step out. Half open, the box is 136 * 0.5 = 68 high, and its bottom
  // alignment with clipping shows the inspector's lower half.
  if (selected_ && (trayTarget_ || out > 0)) {
    column.push_back(view::AnimatedOpacity{
        .opacity = eq_->on() ? 1.0 : kOffOpacity,
        .duration = kDimTime,
        .child = view::Box{.height = kTrayHeight * out,
                           .align = view::Alignment::bottomCenter(),
                           .clip = true,
                           .child = view::Box{.width = kPanelWidth,
                                              .padding = view::Insets{kSideMargin, 0, kSideMargin, kTrayBottom},
                                              .child = bandInspector(*this, vm, *selected_)}}});
  }
  // The panel's keys bubble up from whatever inside has the focus; with nothing else focused, a focus of its own
  // (taken when the panel shows, never by a press) holds them.
  // The card: in the popover rounded, bordered and shadowed, in its own window a plain rectangle. While a menu is
  // open a dark layer lies over it; a press on it below the slots closes the menu, while the header and the slots
  // keep theirs (undo, the view switch and another slot work at once).
  const auto card = [&](std::vector<view::View> rows) -> view::View {
    const double radius = view().inOwnWindow ? 0.0 : kCardRadius;
    std::vector<view::View> parts{view::Box{
        .width = width,
        .fill = kPanelFill,
        .radius = radius,
        .border = {.width = view().inOwnWindow ? 0.0 : 1.0, .color = kPanelBorder},
        .shadows = view().inOwnWindow ? std::vector<view::Shadow>{}
                                      : std::vector<view::Shadow>{{.color = 0x99000000, .offset = {0, 24}, .blur = 60}},
        .child = view::Column{.children = std::move(rows), .shrink = true}}};
    if (openMenu_) {
      // This layer only darkens and lets presses through, so the header and slots under it still
      // work.
      parts.push_back(view::Positioned::fill(
          view::Barrier{.ignore = true, .child = view::Box{.fill = 0x59000000, .radius = radius}}));
      // Starts at 134, or at 184 with the banner, so `kSlotsBottom` and `kBannerHeight` must
      // follow the real heights of those rows.
      parts.push_back(view::Positioned{
          .left = 0,
          .top = kSlotsBottom + (eq_->editingAnother() ? kBannerHeight : 0),
          .right = 0,
          .bottom = 0,
          .child = view::Semantics{.role = view::Role::button,
                                   .label = "Close menu",
                                   .onPress = [this] { closeMenu(); },
                                   .child = view::Barrier{.onPress = [this] { closeMenu(); }, .child = view::Box{}}}});
    }
    return view::Stack{.children = std::move(parts)};
  };
  // Later layers lie on top: the focus holder, then the card, then the open menu, which is
  // therefore above the card's closing barrier.
  std::vector<view::View> layers{
      view::Positioned{.left = 0,
                       .top = 0,
                       .width = 0,
                       .height = 0,
                       .child = view::View(view::Focusable{.builder = [](view::Context&, bool,
                                                                         bool) { return view::View(view::Box{}); },
                                                           .autofocus = true,
                                                           .tabStop = false})
                                    .withHandle(keys_)},
      card(std::move(column))};
  if (openMenu_) {
    // Menus lie in the panel's own stack, below the card where they reach past it, so that the panel is as tall as
    // the open menu and every part of it takes presses.
    const auto at = [](double left, double top, view::View menu) -> view::View {
      return view::Box{.margin = view::Insets{left, top, 0, kSideMargin}, .child = std::move(menu)};
    };
    switch (*openMenu_) {
      case EqMenu::presets:
        layers.push_back(at(kMenuSide, kMenuTop, presetsMenu(*this, *vm)));
        break;
      case EqMenu::correction:
        layers.push_back(at((width - kSlotWidth) / 2, kMenuTop, correctionMenu(*this, *vm)));
        break;
      case EqMenu::outputs:
        // Measured from the right edge, so the menu keeps its distance from it when the panel
        // grows.
        layers.push_back(at(width - kMenuSide - kOutputsMenuWidth, kMenuTop, outputsMenu(*this, *vm)));
        break;
      case EqMenu::shape:
        // Drawn only while its band is still there (an undo may have taken it) and band points are shown.
        if (menuBand_ && vm->points && *menuBand_ < int(vm->bands.size())) {
          const auto& band = vm->bands[size_t(*menuBand_)];
          // Only these four shapes are placed by their gain. For the others the menu opens at the
          // height of the 0 dB line, whatever gain the band holds.
          const bool gain = band.shape == EqShape::bell || band.shape == EqShape::lowShelf ||
                            band.shape == EqShape::highShelf || band.shape == EqShape::tilt;
          const auto place =
              shapeMenuAt(eqX(band.freq, plot.width), eqY(gain ? band.gain : 0, vm->range, plot.height), plot.width);
          // Room for the menu below the plot's top, wherever the plot lies.
          layers.push_back(view::Box{.height = kShapeMenuReach + (eq_->editingAnother() ? kBannerHeight : 0)});
          // `place` is in the plot's coordinates. The follower adds the plot's actual position,
          // which is known only after layout.
          layers.push_back(view::Positioned::fill(
              view::Follower{.target = [key = plotKey_] { return key.globalRect(); },
                             .place = [place](view::Size, view::Size, view::Rect plotBox) -> view::Point {
                               return {plotBox.x + place.x, plotBox.y + place.y};
                             },
                             .child = shapeMenu(*this, *vm, *menuBand_)}));
        }
        break;
    }
  }
  // The key handler encloses the whole stack, so keys pressed in an open menu reach `onKey` too,
  // if nothing inside claims them.
  return view::Semantics{
      .role = view::Role::group,
      .label = "Equalizer",
      .child = view::KeyHandler{.onKey = [this](const view::KeyEvent& event) { return onKey(event); },
                                .child = view::Stack{.children = std::move(layers)}}};
}

}  // namespace eq::ui
