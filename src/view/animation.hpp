// Animation on the frame clock: curves, controllers that run a value from 0 to 1 (or along a spring), and the
// desktop's reduce-motion setting, under which every animation jumps to its end.
#pragma once

#include <functional>
#include <memory>

#include "base/clock.hpp"
#include "base/signal.hpp"
#include "view/ticker.hpp"

namespace view {

class Context;

/// A curve maps the linear progress of an animation (0 to 1) to its eased progress.
using Curve = std::function<double(double)>;

namespace curves {
double linear(double t);
double easeIn(double t);
double easeOut(double t);
double easeInOut(double t);
double easeOutCubic(double t);
double easeInOutCubic(double t);
double fastOutSlowIn(double t);
/// A cubic Bézier from (0, 0) to (1, 1) through the control points, as CSS writes them.
Curve bezier(double x1, double y1, double x2, double y2);
/// The part of `curve` between `begin` and `end` of the progress: 0 before, 1 after.
Curve interval(double begin, double end, Curve curve = linear);
}  // namespace curves

/// A value between its bounds that moves on the frame clock; listeners hear every change. Owned by a view's state
/// (made in `init` with the state's context); it stops when that view leaves the tree, and rests while off stage.
class Animation : public base::ChangeNotifier {
 public:
  enum class Status { dismissed, forward, reverse, completed };

  Animation(Context& owner, base::Duration duration, double value = 0);
  Animation(const Animation&) = delete;
  Animation& operator=(const Animation&) = delete;

  double value() const { return value_; }
  Status status() const { return status_; }
  bool running() const { return ticker_.active(); }
  base::Duration duration() const { return duration_; }
  void setDuration(base::Duration d) { duration_ = d; }
  /// Progress through `curve` (the value itself when none).
  double curved(const Curve& curve) const { return curve ? curve(value_) : value_; }

  /// Runs to 1 (or back to 0) from wherever the value is, taking the remaining share of the duration.
  void forward();
  void reverse();
  /// Runs from the current value to `target` in `duration` (the controller's own when zero).
  void animateTo(double target, base::Duration duration = base::Duration(0));
  /// Runs from 0 to 1 again and again (a spinner).
  void repeat();
  /// Moves along a critically damped spring toward `target`, starting with `velocity` (units per second).
  void springTo(double target, double velocity = 0, double stiffness = 500);
  void stop();
  void setValue(double v);
  /// Moves at most once every `interval` (zero, the default: every frame), for motion slow enough to look smooth
  /// at that rate; the window paints for it only then.
  void setFrameInterval(base::Duration interval) { ticker_.setInterval(interval); }
  /// Told when the animation finishes (completed or dismissed).
  base::Subscription onStatus(std::function<void(Status)> fn) const { return statusChanged_.listen(std::move(fn)); }

 private:
  void tick(base::Duration elapsed);
  void finish();

  Ticker ticker_;
  base::Duration duration_;
  double value_;
  Status status_ = Status::dismissed;
  // The running motion: a timed run from `from_` to `to_`, or a spring.
  double from_ = 0;
  double to_ = 0;
  base::Duration runFor_{0};
  bool repeating_ = false;
  bool spring_ = false;
  double velocity_ = 0;
  double stiffness_ = 500;
  base::Duration lastElapsed_{0};
  bool reduceMotion_ = false;
  base::Signal<Status> statusChanged_;
};

/// True when the desktop (through the window) asks for less motion.
bool reduceMotion(Context& context);

}  // namespace view
