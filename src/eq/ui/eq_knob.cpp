/*
 * Turns pointer, wheel, key and screen reader input into values for the knob's owner and draws the
 * dial with its label and value field. Drags, the wheel and step keys go through `turn`, which
 * applies the owner's snapping; typing, reset, Home and End go straight to `set`. `set` clamps the
 * value, drops one that changes nothing and reports the rest through `onChanged`. The number
 * itself stays with the owner: the state remembers just the value last asked for, until the next
 * `updated`. `positionOf` and `valueAt` are inverses within the bounds and carry a drag between
 * values and places on the travel.
 */
#include "eq/ui/eq_knob.hpp"

#include <algorithm>
#include <cmath>

#include "eq/ui/eq_painters.hpp"
#include "eq/ui/eq_press.hpp"
#include "eq/ui/eq_style.hpp"
#include "eq/ui/eq_value_text.hpp"
#include "ui/fx/tip.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/focus.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/paint.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"

namespace eq::ui {

using view::View;

namespace {

constexpr double kDial = 38;
/// Pointer travel that turns the knob over its whole range (ten times as far with Shift).
constexpr double kDragTravel = 220;
constexpr double kFineDrag = 0.1;
constexpr int kPageSteps = 6;
constexpr view::Color kLabelGrey = 0xFF85858F;

class EqKnobState : public view::State<EqKnob> {
  View build(view::Context&) override {
    const auto& k = view();
    const bool enabled = k.enabled;
    const std::string unitText = k.unit ? " " + *k.unit : "";
    View dial = view::Focusable{
        .onKey = [this](const view::KeyEvent& e) { return key(e); },
        .builder = [this](view::Context&, bool focused, bool ring) -> View {
          const auto& v = view();
          return withRing(
              Painted<DialPainter>{.painter = {.position = v.positionOf(v.value),
                                               .origin = v.origin ? v.positionOf(*v.origin) : 0.0,
                                               .hot = v.enabled && (hovered_ || focused || dragY_.has_value()),
                                               .focused = focused},
                                   .size = view::Size{kDial, kDial}},
              ring, kDial / 2, -2);
        },
        .enabled = enabled};
    // The listeners wrap the focusable dial alone, so a drag or wheel turn over the label or the
    // value field does not turn the knob.
    dial = view::MouseRegion{
        .onEnter = [this] { setHovered(true); },
        .onExit = [this] { setHovered(false); },
        .cursor = enabled ? view::Cursor::resizeRow : view::Cursor::basic,
        .child = view::PointerListener{.onEvent = [this](const view::PointerEvent& e, view::Point) { pointer(e); },
                                       .onScroll =
                                           [this](const view::PointerEvent& e, view::Point) {
                                             if (!view().enabled) return false;
                                             // One event is one step whatever its size, and a
                                             // negative `scrollY` turns the knob up.
                                             steps(e.scrollY < 0 ? 1 : -1);
                                             return true;
                                           },
                                       .child = dial.withHandle(focus_)}};
    dial = fx::FxTip{.text = k.tooltip.value_or(k.label),
                     .keys = {{"Turn", "Drag or wheel"}, {"Reset", "Double-click"}},
                     .side = fx::TipSide::top,
                     .child = dial};

    const std::string named = k.semanticLabel.value_or(k.label);
    View field = EqValueText{.displayText = k.valueText,
                             .value = k.value,
                             .onChanged = [this](double v) { set(v); },
                             .semanticLabel = named + ", " + k.valueText + unitText + ". Double-click to type",
                             .unit = k.unit,
                             .fontSize = 11.5,
                             .height = 20,
                             .editWidth = k.width,
                             .sidePadding = 4,
                             .textColor = eqInk,
                             .inlineUnit = true,
                             .frequencyInput = k.frequencyInput,
                             .editText = k.editText,
                             .enabled = enabled};

    // The visible label is hidden from assistive technology because the slider node around the
    // whole column already carries the name.
    View column = view::Column{
        .children = {view::Semantics{
                         .hidden = true,
                         .child =
                             view::Text{
                                 k.label,
                                 eqText(11, {.color = kLabelGrey, .height = 1.2, .weight = 500}),
                                 {.maxLines = 1, .ellipsis = true, .wrap = false, .align = view::TextAlign::center}}},
                     view::Gap{4}, dial, view::Gap{3}, field},
        .shrink = true};
    column = view::Box{.width = k.width, .child = column};
    if (!enabled) column = view::Opacity{.opacity = 0.4, .child = column};
    return view::Semantics{.role = view::Role::slider,
                           .label = named,
                           .value = k.valueText + unitText,
                           .enabled = enabled,
                           .range = view::SemanticsRange{.current = k.value, .min = k.min, .max = k.max},
                           .onIncrease = enabled ? view::Action([this] { steps(1); }) : view::Action(),
                           .onDecrease = enabled ? view::Action([this] { steps(-1); }) : view::Action(),
                           .child = column};
  }

  // Key repeats pass, since just the release is turned away, so a held arrow keeps stepping. A
  // known key counts as handled even at a bound, where `set` reports nothing.
  bool key(const view::KeyEvent& e) {
    if (!view().enabled || e.action == view::KeyAction::up) return false;
    const auto& k = e.key;
    if (k == "Up" || k == "Right")
      steps(1);
    else if (k == "Down" || k == "Left")
      steps(-1);
    else if (k == "Page_Up")
      steps(kPageSteps);
    else if (k == "Page_Down")
      steps(-kPageSteps);
    else if (k == "Home")
      set(view().min);
    else if (k == "End")
      set(view().max);
    else
      return false;
    return true;
  }

  void pointer(const view::PointerEvent& e) {
    const auto& k = view();
    if (!k.enabled) return;
    if (e.kind == view::PointerKind::down && e.button == view::Button::primary) {
      requestFocus(focus_);
      // The second press of a pair resets instead of starting a drag. Clearing `dragY_` makes the
      // moves that follow do nothing, so a shaky double click cannot turn the knob off its reset
      // value.
      if (pairs_.second(context())) {
        dragY_.reset();
        set(k.resetValue);
        return;
      }
      dragY_ = e.position.y;
      dragFrom_ = k.positionOf(current());
      setState();
    } else if (e.kind == view::PointerKind::move && dragY_ && e.pressed) {
      const double scale = e.modifiers.shift ? kFineDrag : 1;
      // Each move is measured from the press and not from the previous move, so snapping and
      // clamping add up no error. On a linear -12 to 12 knob pressed at 0, the start is 0.5; 55 px
      // upwards adds 55 / 220 = 0.25, and 0.75 gives 6. With Shift it adds 0.025, which gives 0.6
      // before snapping.
      turn(k.valueAt(dragFrom_ + (*dragY_ - e.position.y) / kDragTravel * scale));
    } else if ((e.kind == view::PointerKind::up || e.kind == view::PointerKind::cancel) && dragY_) {
      dragY_.reset();
      setState();
    }
  }

  void setHovered(bool inside) {
    if (hovered_ != inside) setState([&] { hovered_ = inside; });
  }

  // The owner's rebuild brings its own value, which counts from here on, even if it differs from
  // the one asked for.
  void updated(const EqKnob&) override { asked_.reset(); }

  /// The value as the owner has it: the last one asked for until the owner's rebuild brings it, so that two keys
  /// within one frame turn two steps.
  double current() const { return asked_.value_or(view().value); }

  // Clamping comes before the comparison, so pushing on against a bound reports nothing. `asked_`
  // is stored before the callback: if the owner rebuilds the knob during the call, `updated` can
  // clear it, and no stale request is left behind.
  void set(double v) {
    const auto& k = view();
    const double next = std::clamp(v, k.min, k.max);
    if (next == current() || !k.onChanged) return;
    asked_ = next;
    k.onChanged(next);
  }

  void turn(double v) { set(view().snap ? view().snap(v) : v); }
  // Steps a copy of the knob whose value is the pending one, because `stepped` starts from
  // `value`, which may lag behind within a frame.
  void steps(int n) {
    auto k = view();
    k.value = current();
    turn(k.stepped(n));
  }

  view::Handle<> focus_;
  bool hovered_ = false;
  // The pointer's y at the press; having a value means that a drag is under way.
  std::optional<double> dragY_;
  std::optional<double> asked_;
  // The place on the travel at the press, 0 to 1; it has meaning while `dragY_` is set.
  double dragFrom_ = 0;
  PressPairs pairs_;
};

}  // namespace

// On a logarithmic scale equal ratios take equal travel: from 20 to 20000, 200 lies at log(10) /
// log(1000), a third of the way.
double EqKnob::positionOf(double v) const {
  const double x = std::clamp(v, min, max);
  return logarithmic ? std::log(x / min) / std::log(max / min) : (x - min) / (max - min);
}

double EqKnob::valueAt(double t) const {
  const double u = std::clamp(t, 0.0, 1.0);
  return logarithmic ? min * std::pow(max / min, u) : min + u * (max - min);
}

// A negative `n` divides on a logarithmic scale: with a step of 1.1, two steps up from 100 give
// 121 and two down about 82.6.
double EqKnob::stepped(int n) const {
  return std::clamp(logarithmic ? value * std::pow(step, n) : value + n * step, min, max);
}

std::shared_ptr<view::StateBase> EqKnob::createState() const { return std::make_shared<EqKnobState>(); }

}  // namespace eq::ui
