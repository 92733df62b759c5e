/*
 * Draws a slider and turns presses, drags, keys and assistive actions into values for its owner.
 * The owner keeps the value; the state holds only the one under the pointer, from the press until
 * the tap or drag ends. Pointer moves go through moveTo and finish in end, while keys and
 * assistive actions go through setTo, which reports a change and its end together. Without
 * onChanged the slider is drawn but takes no input.
 */
#include "ui/fx/slider.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "theme/fx_theme.hpp"
#include "ui/fx/focusable.hpp"
#include "view/box.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/paint.hpp"
#include "view/semantics.hpp"

namespace fx {

using view::View;

namespace {

// The thumb's radius, which is also the inset of the track at both ends; kHeight comes to 2 × 6 +
// 8 = 20.
constexpr double kThumb = 6;
constexpr double kTrack = 4;
constexpr double kHeight = 2 * kThumb + 8;
constexpr int kKeySteps = 20;

class FxSliderState final : public view::State<FxSlider> {
 protected:
  View build(view::Context& c) override {
    const auto& fx = theme::fxOf(c);
    const auto& s = view();
    const view::Color active = s.color.value_or(fx.colors.text);
    const view::Color inactive = fx.colors.hover;
    const double span = s.max - s.min;
    // An empty range puts the thumb at the left end instead of dividing by zero, and a value
    // outside the range is drawn at the nearer end.
    const double t = span > 0 ? std::clamp((shown() - s.min) / span, 0.0, 1.0) : 0;
    const bool enabled = static_cast<bool>(s.onChanged);
    const auto look = FocusRing::of(fx);
    // Captures by value, because the painter and the focus builder can run after this build has
    // returned.
    const auto makeTrack = [t, active, inactive, look](bool ring) -> View {
      return view::Box{
          .height = kHeight,
          .child = view::CustomPaint{.painter =
                                         [t, active, inactive, ring, look](view::Canvas& canvas, view::Size size) {
                                           const double y = size.height / 2;
                                           // The thumb's centre runs between the insets, so the
                                           // thumb stays within the control at both ends. In a
                                           // width of 112 it goes from 6 to 106, and t = 0.25 puts
                                           // it at 31.
                                           const double left = kThumb, right = size.width - kThumb;
                                           const double x = left + (right - left) * t;
                                           canvas.fillRounded({left, y - kTrack / 2, right - left, kTrack},
                                                              view::Radii::all(kTrack / 2), inactive);
                                           canvas.fillRounded({left, y - kTrack / 2, x - left, kTrack},
                                                              view::Radii::all(kTrack / 2), active);
                                           canvas.fillOval({x - kThumb, y - kThumb, 2 * kThumb, 2 * kThumb}, active);
                                           if (ring) {
                                             // The thumb's radius plus the ring's width, so the
                                             // ring has room around the thumb instead of over it.
                                             const double r = kThumb + look.width();
                                             look.paint(canvas, {x - r, y - r, 2 * r, 2 * r}, view::Radii::all(r));
                                           }
                                         },
                                     .size = view::Size{0, kHeight}}};
    };
    if (!enabled) return semantics(makeTrack(false));
    // The slider's node is around its focus, so that assistive technology hears the focus land on the slider.
    return semantics(view::Focusable{.onKey = [this](const view::KeyEvent& e) { return onKey(e); },
                                     .builder = [this, makeTrack](view::Context&, bool, bool ring) -> View {
                                       return view::Gestures{
                                           .onTap = [this] { end(); },
                                           .onDragStart = [this](view::Point p) { moveTo(p); },
                                           .onDragUpdate = [this](view::Point, view::Point p) { moveTo(p); },
                                           .onDragEnd = [this] { end(); },
                                           .onPress = [this](view::Point p) { moveTo(p); },
                                           .cursor = view::Cursor::click,
                                           .child = makeTrack(ring)};
                                     }});
  }

 private:
  // The value under the pointer wins over the owner's, so an owner that answers late or not at all
  // does not pull the thumb back during a drag.
  double shown() const { return dragging_.value_or(view().value); }

  // The spoken value is rounded to a whole number, while the range carries the exact one. The
  // three actions are left empty on a disabled slider, which is why setTo can call onChanged
  // without testing it.
  View semantics(View child) {
    const bool enabled = static_cast<bool>(view().onChanged);
    return view::Semantics{
        .role = view::Role::slider,
        .label = view().label,
        .value = fmt::format("{}", std::lround(shown())),
        .enabled = enabled,
        .range = view::SemanticsRange{.current = shown(), .min = view().min, .max = view().max, .step = step()},
        .onIncrease = enabled ? view::Action([this] { setTo(view().value + step()); }) : view::Action(),
        .onDecrease = enabled ? view::Action([this] { setTo(view().value - step()); }) : view::Action(),
        .onSetValue = enabled ? std::function<void(double)>([this](double v) { setTo(v); }) : nullptr,
        .child = std::move(child)};
  }

  // A twentieth of the range: 0.05 on a slider from 0 to 1, 5 on one from 0 to 100.
  double step() const { return (view().max - view().min) / kKeySteps; }

  /// A finished change from the keys or assistive technology: reported as a change and as its end.
  void setTo(double v) {
    // std::clamp needs min to be no greater than max. A step past an end is still reported, with
    // the end's value.
    v = std::clamp(v, view().min, view().max);
    view().onChanged(v);
    if (view().onChangeEnd) view().onChangeEnd(v);
  }

  void moveTo(view::Point global) {
    const auto box = context().globalRect();
    // Takes off the control's window position and the inset, as painted. With the box at x = 100
    // and 112 wide, a pointer at 131 is 25 along a track of 100, a quarter of the range.
    const double v = sliderValueAt(global.x - box.x - kThumb, box.width - 2 * kThumb, view().min, view().max);
    setState([&] { dragging_ = v; });
    view().onChanged(v);
  }

  void end() {
    // Read before the reset, since afterwards shown() would give the owner's value, which may lag
    // behind the pointer.
    const double v = shown();
    setState([&] { dragging_.reset(); });
    if (view().onChangeEnd) view().onChangeEnd(v);
  }

  bool onKey(const view::KeyEvent& e) {
    // Only the release is ignored, so a key held down goes on stepping if it repeats.
    if (e.action == view::KeyAction::up) return false;
    // Steps start from the owner's value, so an owner that does not take up a change gets the same
    // value again at the next key.
    double v = view().value;
    if (e.key == "Right" || e.key == "Up") {
      v += step();
    } else if (e.key == "Left" || e.key == "Down") {
      v -= step();
    } else if (e.key == "Home") {
      v = view().min;
    } else if (e.key == "End") {
      v = view().max;
    } else {
      return false;
    }
    setTo(v);
    return true;
  }

  // Set by moveTo and cleared by end; empty while the pointer is not moving the thumb.
  std::optional<double> dragging_;
};

}  // namespace

// A control no wider than its two insets gives a width of zero or less, hence the minimum without
// a division. Otherwise x = 50 of 200 on a range of 0 to 10 gives 2.5, and an x beyond the track
// gives the nearer end.
double sliderValueAt(double x, double width, double min, double max) {
  if (width <= 0) return min;
  return min + (max - min) * std::clamp(x / width, 0.0, 1.0);
}

std::shared_ptr<view::StateBase> FxSlider::createState() const { return std::make_shared<FxSliderState>(); }

}  // namespace fx
