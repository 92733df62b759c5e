/*
 * Draws a 0-to-1 slider and turns presses, drags, keys and assistive actions into fractions for
 * the owner's `onChanged`. The state does not store the new fraction: the bar moves once the owner
 * rebuilds it with another `value`. What it does keep is the elastic motion, shared with the drawn
 * track, and whether a drag or the focus holds it. Pointer input goes through `seekAt`, which
 * limits drags alone; keys and assistive actions go through `setTo`.
 */
#include "ui/bar/seek_bar.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "playback/player_service.hpp"
#include "ui/fx/elastic.hpp"
#include "ui/fx/focusable.hpp"
#include "ui/fx/view_helpers.hpp"
#include "view/animation.hpp"
#include "view/box.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/semantics.hpp"

namespace ui::bar {

using view::View;

namespace {

/// A key press moves the bar by this share of its length.
constexpr double kKeyStep = 0.05;
/// The longest a drag stops before the end of a long track, in ms.
constexpr std::int64_t kDragStopMs = 5000;

class SeekBarState final : public view::State<SeekBar> {
 protected:
  void init() override { elastic_ = std::make_shared<fx::Elastic>(context(), view().stretch); }

  void updated(const SeekBar& previous) override {
    // A bar that stops reacting mid-drag (the track ended) drops the drag and springs back to rest.
    if (previous.enabled && !view().enabled) {
      // Cleared because the next build has no gestures to end the drag, and a flag left set would
      // make `lift` ignore later releases.
      dragging_ = false;
      elastic_->reset();
    }
  }

  View build(view::Context& c) override {
    const auto& bar = view();
    elastic_->reduceMotion = view::reduceMotion(c);
    // The finite check is needed because clamp lets NaN through: every comparison with it is
    // false.
    const double value = std::clamp(std::isfinite(bar.value) ? bar.value : 0.0, 0.0, 1.0);
    fx::ElasticLook look{.value = value,
                         .fill = bar.color,
                         .thumb = bar.color.value_or(rampAt(value)),
                         .track = kSeekTrack,
                         .gradient = bar.color ? std::vector<Color>{} : bar.gradient};
    View track = view::Box{.height = kSeekBarHeight, .child = fx::ElasticTrack{.motion = elastic_, .look = look}};
    const bool enabled = bar.enabled && static_cast<bool>(bar.onChanged);
    if (enabled) {
      // The press has already sought by the time a tap is recognised, so the tap only lets go. A
      // press is not held below `dragLimit`.
      track = view::Gestures{.onTap = [this] { lift(); },
                             .onDragStart =
                                 [this](view::Point) {
                                   dragging_ = true;
                                   elastic_->press(true);
                                 },
                             .onDragUpdate =
                                 [this](view::Point, view::Point at) {
                                   // The box is read at each event, as the pointer comes in window
                                   // coordinates. The elastic gets the offset unclamped, so that
                                   // −20 can stretch the track, while `seekAt` clamps the same
                                   // point to 0.
                                   const auto box = context().globalRect();
                                   elastic_->drag(at.x - box.x, box.width);
                                   seekAt(at.x, true);
                                 },
                             .onDragEnd =
                                 [this] {
                                   // Must come before `lift`, which does nothing while a drag is
                                   // on.
                                   dragging_ = false;
                                   lift();
                                 },
                             .onPress =
                                 [this](view::Point at) {
                                   elastic_->press(true);
                                   seekAt(at.x, false);
                                 },
                             .cursor = view::Cursor::click,
                             .child = track};
    }
    track = view::MouseRegion{.onEnter = [this] { elastic_->hover(true); },
                              .onExit = [this] { elastic_->hover(focused_); },
                              .cursor = enabled ? view::Cursor::click : view::Cursor::basic,
                              .child = track};
    track =
        view::Focusable{.onKey = [this](const view::KeyEvent& event) { return onKey(event); },
                        .builder = [track](view::Context& c, bool,
                                           bool ring) { return fx::withFocusRing(c, track, ring, kSeekBarHeight / 2); },
                        .onFocusChange =
                            [this](bool focused) {
                              focused_ = focused;
                              elastic_->hover(focused);
                            },
                        .enabled = enabled};
    return view::Semantics{.role = view::Role::slider,
                           .label = bar.label,
                           .value = bar.spoken ? bar.spoken(value) : fmt::format("{}%", std::lround(value * 100)),
                           .enabled = enabled,
                           .range = view::SemanticsRange{.current = value, .min = 0, .max = 1, .step = kKeyStep},
                           .onIncrease = enabled ? view::Action([this] { step(kKeyStep); }) : view::Action(),
                           .onDecrease = enabled ? view::Action([this] { step(-kKeyStep); }) : view::Action(),
                           .onSetValue = enabled ? std::function<void(double)>([this](double v) { setTo(v); })
                                                 : std::function<void(double)>(),
                           .child = track};
  }

 private:
  /// The pointer at window x: a fraction of the bar, held below the drag limit while dragging.
  void seekAt(double x, bool drag) {
    if (!view().enabled || !view().onChanged) return;
    const auto box = context().globalRect();
    // A bar at x = 100 and 400 px wide turns x = 300 into 0.5; one without a width gives 0 instead
    // of dividing by zero. With a limit of 0.975, a drag to x = 500 reports 0.975 and a press
    // there 1.
    double f = box.width > 0 ? std::clamp((x - box.x) / box.width, 0.0, 1.0) : 0.0;
    if (drag) f = std::min(f, view().dragLimit);
    view().onChanged(f);
  }

  void lift() {
    if (!dragging_) elastic_->press(false);
  }

  void setTo(double f) {
    if (view().enabled && view().onChanged) view().onChanged(std::clamp(f, 0.0, 1.0));
  }

  // Counts from the owner's `value`, so repeated keys add up only as the owner feeds the new value
  // back. From 0.98 a step up gives 1.03, which `setTo` cuts to 1.
  void step(double by) { setTo(std::clamp(view().value, 0.0, 1.0) + by); }

  bool onKey(const view::KeyEvent& event) {
    // The key has acted on its way down; acting on the release too would move the bar twice.
    if (event.action == view::KeyAction::up) return false;
    if (event.key == "Right" || event.key == "Up") {
      step(kKeyStep);
    } else if (event.key == "Left" || event.key == "Down") {
      step(-kKeyStep);
    } else if (event.key == "Home") {
      setTo(0);
    } else if (event.key == "End") {
      // End goes to the drag limit and not to 1: on a 200 s track that is 195 s.
      setTo(view().dragLimit);
    } else {
      return false;
    }
    return true;
  }

  std::shared_ptr<fx::Elastic> elastic_;
  bool dragging_ = false;
  bool focused_ = false;
};

}  // namespace

// Three times x picks the pair of stops, and the rest is the blend: 0.5 gives 1.5, halfway between
// stops 1 and 2. At x = 1 the index is held at 2 with a blend of 1, so the last stop comes out
// without reading past the array.
Color rampAt(double x) {
  const double scaled = 3 * std::clamp(std::isfinite(x) ? x : 0.0, 0.0, 1.0);
  const int i = std::clamp(static_cast<int>(std::floor(scaled)), 0, 2);
  return Color::lerp(Color(kSeekRamp[i]), Color(kSeekRamp[i + 1]), scaled - i);
}

// At 30 s a tenth is 3,000 ms, giving 0.9; at 200 s the tenth is cut to 5,000 ms, giving 0.975.
// The early return keeps the divisor from being zero.
double SeekBar::dragMax(Micros length) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(length).count();
  if (ms < 1) return 1;
  return 1 - static_cast<double>(std::min<std::int64_t>(ms / 10, kDragStopMs)) / static_cast<double>(ms);
}

// A `position` past `length` gives a value above 1, which the bar clamps when drawing. The
// callback keeps the length it was built with, so a new length needs a new bar.
SeekBar SeekBar::forTrack(std::shared_ptr<playback::PlayerService> service, Micros position, Micros length) {
  const double ms = static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(length).count());
  const double at = static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(position).count());
  std::vector<Color> ramp(kSeekRamp.begin(), kSeekRamp.end());
  return SeekBar{.value = ms > 0 ? at / ms : 0,
                 .onChanged =
                     [service, length](double fraction) {
                       if (!service) return;
                       const auto to = Micros(static_cast<std::int64_t>(
                           std::llround(static_cast<double>(length.count()) * std::clamp(fraction, 0.0, 1.0))));
                       base::spawn(service->seek(to));
                     },
                 .gradient = std::move(ramp),
                 .enabled = ms >= 1,
                 .stretch = kSeekStretch,
                 .dragLimit = SeekBar::dragMax(length),
                 // A screen reader says where in the track the bar stands: "1:23 of 3:45".
                 .spoken =
                     [length = std::chrono::duration_cast<std::chrono::milliseconds>(length)](double fraction) {
                       const auto at = std::chrono::milliseconds(
                           std::llround(static_cast<double>(length.count()) * std::clamp(fraction, 0.0, 1.0)));
                       return fx::formatDuration(at) + " of " + fx::formatDuration(length);
                     }};
}

std::shared_ptr<view::StateBase> SeekBar::createState() const { return std::make_shared<SeekBarState>(); }

}  // namespace ui::bar
