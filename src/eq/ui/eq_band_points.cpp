/*
 * Draws the numbered points and range handles and turns pointer, wheel and key input into changed
 * bands. Plain functions compute a changed copy of a band, and the two state classes feed them
 * input and store the result through the panel. What is drawn comes from the view model, but each
 * edit starts from the band the panel holds at that moment, so an edit does not build on a stale
 * picture. The states keep just what a gesture needs: whether a drag runs, where it began, and
 * hover or focus looks.
 */
#include "eq/ui/eq_band_points.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "eq/eq_controller.hpp"
#include "eq/ui/eq_plot_geometry.hpp"
#include "eq/ui/eq_style.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/focus.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/paint.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/stage.hpp"
#include "view/text.hpp"

namespace eq::ui {

namespace {

constexpr double kEdgeInset = 4;
constexpr double kMinQ = 0.1;
constexpr double kMaxQ = 18;
// Limits gain and range alike, whatever scale the plot shows, so a key step can take a band's gain
// beyond the visible part of the plot.
constexpr double kMaxGain = 24;
constexpr double kGainStep = 0.5;
constexpr double kFineGainStep = 0.1;
constexpr double kWheelFactor = 1.1;
constexpr double kNotchDepth = 12;
constexpr view::Color kOffRing = 0xFF4A4A56;
constexpr view::Color kBadgeFill = 0xFF24242C;
constexpr double kDimmed = 0.45;

double round2(double x) { return std::round(x * 100) / 100; }
// Rounding after the clamp cannot leave the range, since both limits are themselves whole
// hundredths.
double clampQ(double q) { return round2(std::clamp(q, kMinQ, kMaxQ)); }

}  // namespace

std::string pointLabel(int index, const EqBand& band) {
  std::string text = fmt::format("Band {}, {}, {} Hz", index + 1, labelOf(band.shape), fmtHz(band.freq));
  if (carriesGain(band.shape)) text += ", " + fmtDb(band.gain) + " dB";
  // A shape with a slope reads out its slope in place of Q, matching what the wheel and the
  // bracket keys change in narrowedBand.
  if (carriesSlope(band.shape)) {
    text += fmt::format(", {} dB per octave", band.slope);
  } else {
    text += fmt::format(", Q {:.2f}", band.q);
  }
  if (!band.on) text += ", off";
  return text;
}

double pointValueDb(const EqBand& band, int scale) {
  if (carriesGain(band.shape)) return band.gain;
  // A notch has no gain of its own, so its point sits at a nominal depth that shrinks with the
  // scale: scale 6 gives -6, scale 24 gives -12.
  if (band.shape == EqShape::notch) return -std::min(double(scale), kNotchDepth);
  return 0;
}

// The range counts from the gain: gain 4 with range -6 puts the handle at -2 dB. The clamp moves
// just the drawn position, and the stored values stay as they are.
view::Point rangeEndCentre(const EqBand& band, view::Size size, int scale) {
  const double y = eqY(band.gain + band.range, eqRange(scale), size.height);
  return {eqX(band.freq, size.width), std::clamp(y, kEdgeInset, size.height - kEdgeInset)};
}

view::Point pointCentre(const EqBand& band, view::Size size, int scale) {
  const double y = eqY(pointValueDb(band, scale), eqRange(scale), size.height);
  return {eqX(band.freq, size.width), std::clamp(y, kEdgeInset, size.height - kEdgeInset)};
}

EqBand draggedBand(const EqBand& band, double startQ, double startY, view::Point at, bool alt, view::Size size,
                   int scale) {
  // Q is computed from its value at the press, not from the band's current Q, so the moves of one
  // drag neither compound nor add up rounding. Up raises it: from Q 1, 40 px up gives 2 and 80 px
  // down gives 0.25. Alt is read at each move, so one drag can switch between the two edits, and
  // the Q distance still counts from the press.
  if (alt) return band.copyWith({.q = clampQ(startQ * std::exp2((startY - at.y) / kQDoubling))});
  const double freq = snapFreq(eqFreqAt(at.x, size.width));
  // Without gain the vertical movement has no meaning and is dropped, so the stored gain is kept
  // as it was.
  if (!carriesGain(band.shape)) return band.copyWith({.freq = freq});
  const double gain = r1(std::clamp(eqDbAt(at.y, eqRange(scale), size.height), -kMaxGain, kMaxGain));
  return band.copyWith({.freq = freq, .gain = gain});
}

EqBand narrowedBand(const EqBand& band, bool narrower) {
  // For shapes with a slope, narrower means one step steeper or shallower as eqSlopeStep decides,
  // and Q is left alone.
  if (carriesSlope(band.shape)) return band.copyWith({.slope = eqSlopeStep(band.slope, narrower ? 1 : -1)});
  // Multiplying keeps the steps even to the ear at low and high Q: 1.41 becomes 1.55 when narrowed
  // and 1.28 when widened. At a limit the clamp returns the same Q, which the callers detect by
  // comparing bands.
  return band.copyWith({.q = clampQ(narrower ? band.q * kWheelFactor : band.q / kWheelFactor)});
}

std::optional<EqBand> keyedBand(const EqBand& band, const view::KeyEvent& event) {
  const bool fine = event.modifiers.shift;
  const auto& key = event.key;
  if (key == "Up" || key == "Down") {
    // Returns the band unchanged, not nothing, so that the key still counts as handled on a shape
    // without gain. The caller sees equal bands and writes nothing.
    if (!carriesGain(band.shape)) return band;
    const double step = (fine ? kFineGainStep : kGainStep) * (key == "Up" ? 1 : -1);
    // Rounds first and clamps second, so a step near the limit stops on it: 23.8 plus 0.5 gives
    // 24.
    return band.copyWith({.gain = std::clamp(r1(band.gain + step), -kMaxGain, kMaxGain)});
  }
  if (key == "Right" || key == "Left") {
    // A plain press moves a twelfth of an octave and Shift a quarter of that. From 1000 Hz, Right
    // gives 1059.5 Hz after rounding to tenths, and Shift with Right gives 1014.5 Hz.
    const double octaves = (fine ? 1.0 / 48 : 1.0 / 12) * (key == "Right" ? 1 : -1);
    const double freq = std::round(band.freq * std::exp2(octaves) * 10) / 10;
    return band.copyWith({.freq = std::clamp(freq, kPlotLowHz, kPlotHighHz)});
  }
  // Both the character and the key name are accepted for each bracket.
  if (key == "]" || key == "bracketright") return narrowedBand(band, true);
  if (key == "[" || key == "bracketleft") return narrowedBand(band, false);
  return std::nullopt;
}

// Bounds the range alone, not its sum with the gain: gain 20 and range 24 are both allowed
// together. The sign survives, so -30 becomes -24.
double rangeFor(double db) { return r1(std::clamp(db, -kMaxGain, kMaxGain)); }

namespace {

/// The face of a point: a 26 px disc with the band's number, its badges and its glow.
view::View pointFace(int index, const EqBand& band, bool selected, bool highlighted, bool soloed) {
  const view::Color color = Eq::band(index);
  const bool on = band.on;
  // Being off wins over being selected here and in the disc's colours, so a selected band that is
  // off has no glow. The focus ring is separate and shows either way.
  std::vector<view::Shadow> glow;
  if (on && selected) glow.push_back({.color = color.withOpacity(0.35), .blur = 8, .spread = 2});
  if (highlighted) glow.push_back({.color = color.withOpacity(0.6), .blur = 0, .spread = 3});
  std::vector<view::View> layers{
      view::Box{.width = kPointSize,
                .height = kPointSize,
                .align = view::Alignment::center(),
                .fill = on && selected ? color : view::Color(0xFF16161C),
                .circle = true,
                .border = {.width = 2,
                           .color = !on        ? kOffRing
                                    : selected ? view::Color(0xFFFFFFFF)
                                               : color},
                .shadows = glow,
                .child = view::Text{std::to_string(index + 1), eqText(11, {.color = !on        ? eqMuted
                                                                                    : selected ? view::Color(0xFF101014)
                                                                                               : eqInk,
                                                                           .height = 1.0,
                                                                           .mono = true,
                                                                           .weight = 600})}}};
  // The tag hangs over the right corner and starts at x 18, while the solo badge ends at x 7, so
  // both can show at once.
  if (const auto tag = tagOf(band.place); !tag.empty()) {
    layers.push_back(view::Positioned{
        .left = kPointSize - 8,
        .top = -6,
        .child = view::Box{.padding = {3, 1, 3, 1},
                           .fill = kBadgeFill,
                           .radius = 4,
                           .border = {.width = 1, .color = color},
                           .child = view::Text{std::string(tag), eqText(8.5, {.height = 1.0, .mono = true})}}});
  }
  if (soloed) {
    layers.push_back(view::Positioned{
        .left = -6,
        .top = -6,
        .child =
            view::Box{.width = 13,
                      .height = 13,
                      .align = view::Alignment::center(),
                      .fill = eqLive,
                      .circle = true,
                      .child = view::Text{"S", eqText(8.5, {.color = 0xFF101014, .height = 1.0, .weight = 700})}}});
  }
  return view::Stack{.children = std::move(layers)};
}

// Holds the gesture and focus state of one point. The band is not kept here: build draws the one
// shown by the view model, and the handlers ask the panel through now().
class EqBandPointState : public view::State<EqBandPoint> {
 protected:
  view::View build(view::Context&) override {
    const auto& v = view();
    const auto* shown = v.shown();
    if (!shown) return {};
    const auto& vm = *v.vm;
    const auto& band = *shown;
    const bool selected = v.panel->selected() == v.index;
    const bool soloed = vm.solo == v.index;
    // While a solo is on, the other points fade, but they keep their handlers and can still be
    // dragged.
    const bool dimmed = vm.soloOn && !soloed;
    view::View face = pointFace(v.index, band, selected, highlighted_, soloed);
    if (dimmed) face = view::Opacity{.opacity = kDimmed, .child = face};
    auto* self = this;
    // The focusable part carries focus_, through which focusNode() later finds the node to focus
    // on a press. Its builder ignores the focus flags it is given, because the ring is drawn from
    // highlighted_, which also takes into account how focus arrived.
    return view::Semantics{
        .role = view::Role::button,
        .label = pointLabel(v.index, band),
        .selected = selected,
        .onPress = [self] { self->pick(); },
        .child = view::MouseRegion{
            .cursor = dragging_ ? view::Cursor::grabbing : view::Cursor::grab,
            .child = view::PointerListener{
                .onEvent = [self](const view::PointerEvent& e, view::Point) { self->pointer(e); },
                .onScroll = [self](const view::PointerEvent& e, view::Point) { return self->wheel(e); },
                .child =
                    view::View(view::Focusable{.onKey = [self](const view::KeyEvent& e) { return self->key(e); },
                                               .builder = [face](view::Context&, bool, bool) { return face; },
                                               .onFocusChange = [self](bool focused) { self->focusChanged(focused); }})
                        .withHandle(focus_)}}};
  }

 private:
  // Reads the panel, not the view model, and is empty once the band is gone. Handlers check it
  // before they edit.
  std::optional<EqBand> now() const { return view().panel->bandAt(view().index); }
  void set(const EqBand& band) { view().panel->setBand(view().index, band); }
  void pick() {
    if (now()) view().panel->select(view().index);
  }

  void pointer(const view::PointerEvent& e) {
    auto* panel = view().panel;
    switch (e.kind) {
      case view::PointerKind::down: {
        const auto band = now();
        if (!band) return;
        // The secondary button opens the shape menu and returns before the focus, selection and
        // drag steps.
        if (e.button == view::Button::secondary) {
          panel->open(EqMenu::shape, view().index);
          return;
        }
        if (e.button != view::Button::primary) return;
        if (auto* node = focusNode()) node->request();
        panel->select(view().index);
        // Both start values must be taken before the first move, since an Alt-drag measures from
        // them. The y is in plot coordinates, as is the position that move() passes on.
        startY_ = panel->plotLocal(e.position).y;
        startQ_ = band->q;
        setState([&] { dragging_ = true; });
        break;
      }
      case view::PointerKind::move:
        // Moves that no primary press began are ignored, so hovering changes nothing.
        if (dragging_) move(e.position, e.modifiers.alt);
        break;
      case view::PointerKind::up:
      // A cancel ends the drag just as a release does. Each move has already stored its band, so
      // there is nothing left to commit and nothing is rolled back.
      case view::PointerKind::cancel:
        if (dragging_) setState([&] { dragging_ = false; });
        break;
      default:
        break;
    }
  }

  void move(view::Point global, bool alt) {
    const auto band = now();
    // The band can vanish during a drag. Ending the drag here stops later moves from editing.
    if (!band) {
      dragging_ = false;
      return;
    }
    auto* panel = view().panel;
    set(draggedBand(*band, startQ_, startY_, panel->plotLocal(global), alt, panel->plotSize(), panel->eq().scale()));
  }

  // Returns false only when the band is gone. A purely sideways scroll returns true without
  // changing anything.
  bool wheel(const view::PointerEvent& e) {
    const auto band = now();
    if (!band) return false;
    if (e.scrollY == 0) return true;
    const auto narrowed = narrowedBand(*band, e.scrollY < 0);
    // At a limit, such as Q 18 narrowed further, the step gives an equal band and the write is
    // skipped. The point is still selected.
    if (!(narrowed == *band)) set(narrowed);
    view().panel->select(view().index);
    return true;
  }

  bool key(const view::KeyEvent& e) {
    if (e.action == view::KeyAction::up) return false;
    const auto band = now();
    if (!band) return false;
    // Tells a first press from a repeat. Delete and solo act on the first press alone, yet repeats
    // still return true, so holding Delete does not go on to another band and holding s does not
    // flip solo back and forth.
    const bool first = e.action == view::KeyAction::down;
    auto* panel = view().panel;
    if (e.key == "Delete" || e.key == "BackSpace") {
      if (first) panel->deleteBand(view().index);
      return true;
    }
    if (e.key == "s" && !e.modifiers.any()) {
      if (first) panel->toggleSolo(view().index);
      return true;
    }
    if (e.key == "Menu" || (e.key == "F10" && e.modifiers.shift)) {
      panel->open(EqMenu::shape, view().index);
      return true;
    }
    // Comes after the keys above, so Delete works with modifiers held, while Control or Alt with
    // an arrow or bracket is left unhandled.
    if (e.modifiers.control || e.modifiers.alt) return false;
    const auto changed = keyedBand(*band, e);
    if (!changed) return false;
    if (!(*changed == *band)) set(*changed);
    return true;
  }

  void focusChanged(bool focused) {
    if (focused) pick();
    // Focus selects the band however it came, but the ring shows only for keyboard focus, so a
    // click does not draw it. The mounted() test must come first, because the context is read
    // after it.
    const bool ring = focused && mounted() && context().stage().keyboardFocus();
    if (ring != highlighted_) setState([&] { highlighted_ = ring; });
  }

  view::FocusNode* focusNode() const;

  view::Handle<> focus_;
  bool dragging_ = false;
  double startY_ = 0;
  double startQ_ = 1;
  bool highlighted_ = false;
};

// Lets the user drag, or step through accessibility actions, the end of a dynamic band's range. As
// with the point, edits look the band up again in the panel.
class EqRangeEndState : public view::State<EqRangeEnd> {
 protected:
  view::View build(view::Context&) override {
    const auto& v = view();
    const auto* shown = v.shown();
    if (!shown) return {};
    const auto& band = *shown;
    // Dragging keeps the dot large even when the pointer runs outside it. Just the inner dot
    // grows, from 7 to 11 px, while the outer box keeps its size.
    const bool big = hovered_ || dragging_;
    auto* self = this;
    const auto value = [](double range) { return fmtDb(range) + " dB"; };
    return view::Box{
        .width = kRangeHandleSize,
        .height = kRangeHandleSize,
        .child = view::Semantics{
            .role = view::Role::slider,
            .label = fmt::format("Band {} range", v.index + 1),
            .value = value(band.range),
            .range = view::SemanticsRange{.current = band.range, .min = -24, .max = 24, .step = 0.5},
            .onIncrease = [self] { self->step(0.5); },
            .onDecrease = [self] { self->step(-0.5); },
            .child =
                view::MouseRegion{
                    .onEnter = [self] { self->setState([self] { self->hovered_ = true; }); },
                    .onExit = [self] { self->setState([self] { self->hovered_ = false; }); },
                    .cursor = view::Cursor::resizeRow,
                    .child =
                        view::PointerListener{
                            .onEvent = [self](const view::PointerEvent& e, view::Point) { self->pointer(e); },
                            .child = view::Box{.align = view::Alignment::center(),
                                               .child = view::AnimatedBox{
                                                   .box = {.width = big ? 11.0 : 7.0,
                                                           .height = big ? 11.0 : 7.0,
                                                           .fill = eqLive,
                                                           .radius = big ? 5.5 : 3.5,
                                                           .border = {.width = big ? 1.5 : 0, .color = 0xFFFFFFFF}},
                                                   .duration = base::Duration(100)}}}}}};
  }

 private:
  void set(double db) {
    const auto band = view().panel->bandAt(view().index);
    if (!band) return;
    const double range = rangeFor(db);
    // The comparison comes after rounding and clamping, so moves within the same tenth, or beyond
    // the limit, store nothing.
    if (range == band->range) return;
    view().panel->setBand(view().index, band->copyWith({.range = range}));
  }
  void step(double by) {
    if (const auto band = view().panel->bandAt(view().index)) set(band->range + by);
  }
  void pointer(const view::PointerEvent& e) {
    auto* panel = view().panel;
    switch (e.kind) {
      case view::PointerKind::down:
        if (e.button != view::Button::primary || !panel->bandAt(view().index)) return;
        panel->select(view().index);
        setState([&] { dragging_ = true; });
        break;
      case view::PointerKind::move:
        // The range is the pointer's level minus the band's present gain: with gain 5, a pointer
        // at +2 dB gives a range of -3. Dragging across the gain therefore flips the sign.
        if (dragging_) {
          const auto band = panel->bandAt(view().index);
          if (!band) break;
          const auto size = panel->plotSize();
          set(eqDbAt(panel->plotLocal(e.position).y, eqRange(panel->eq().scale()), size.height) - band->gain);
        }
        break;
      case view::PointerKind::up:
      case view::PointerKind::cancel:
        if (dragging_) setState([&] { dragging_ = false; });
        break;
      default:
        break;
    }
  }

  bool hovered_ = false;
  bool dragging_ = false;
};

// Null while the handle has no element, so the press handler tests the result before requesting
// focus.
view::FocusNode* EqBandPointState::focusNode() const {
  auto* element = focus_.element();
  return element ? element->focusNode() : nullptr;
}

}  // namespace

std::shared_ptr<view::StateBase> EqBandPoint::createState() const { return base::make<EqBandPointState>(); }
std::shared_ptr<view::StateBase> EqRangeEnd::createState() const { return base::make<EqRangeEndState>(); }

}  // namespace eq::ui
