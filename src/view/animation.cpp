/*
 * Moves one number over time and tells listeners of each change. A timed run, a repeat or a spring
 * first stops the ticker, records its mode and target, then starts the ticker, whose elapsed time
 * tick() turns into the next value. Timed runs and springs end in finish(), which reports the
 * status; under reduced motion they get there within the starting call.
 */
#include "view/animation.hpp"

#include <cmath>

#include "view/core.hpp"
#include "view/stage.hpp"

namespace view {

namespace curves {

double linear(double t) { return t; }
double easeIn(double t) { return t * t; }
double easeOut(double t) { return 1 - (1 - t) * (1 - t); }
double easeInOut(double t) { return t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2; }
double easeOutCubic(double t) { return 1 - std::pow(1 - t, 3); }
double easeInOutCubic(double t) { return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2; }

Curve bezier(double x1, double y1, double x2, double y2) {
  return [=](double t) {
    if (t <= 0) return 0.0;
    if (t >= 1) return 1.0;
    auto at = [](double a, double b, double u) {
      return 3 * a * u * (1 - u) * (1 - u) + 3 * b * u * u * (1 - u) + u * u * u;
    };
    // Find the parameter whose x is t by bisection (monotonic in x for valid easing curves).
    double lo = 0, hi = 1, u = t;
    // Forty halvings narrow the parameter to about 1e-12.
    for (int i = 0; i < 40; ++i) {
      u = (lo + hi) / 2;
      if (at(x1, x2, u) < t)
        lo = u;
      else
        hi = u;
    }
    return at(y1, y2, u);
  };
}

double fastOutSlowIn(double t) {
  static const Curve c = bezier(0.4, 0, 0.2, 1);
  return c(t);
}

Curve interval(double begin, double end, Curve curve) {
  return [=](double t) {
    // These two tests also keep an empty interval from dividing by zero. With 0.5 to 1, t = 0.75
    // gives curve(0.5).
    if (t <= begin) return 0.0;
    if (t >= end) return 1.0;
    return curve((t - begin) / (end - begin));
  };
}

}  // namespace curves

bool reduceMotion(Context& context) { return context.stage().host().reduceMotion(); }

Animation::Animation(Context& owner, base::Duration duration, double value)
    : ticker_(owner, [this](base::Duration e) { tick(e); }),
      duration_(duration),
      value_(value),
      reduceMotion_(reduceMotion(owner)) {
  status_ = value_ >= 1 ? Status::completed : Status::dismissed;
}

// Only the remaining share of the duration is used, which keeps the speed even: from 0.75 with 200
// ms, the run takes 50 ms.
void Animation::forward() { animateTo(1, base::Duration(static_cast<long>(duration_.count() * (1 - value_)))); }
void Animation::reverse() { animateTo(0, base::Duration(static_cast<long>(duration_.count() * value_))); }

void Animation::animateTo(double target, base::Duration duration) {
  ticker_.stop();
  repeating_ = false;
  spring_ = false;
  from_ = value_;
  to_ = target;
  runFor_ = duration.count() > 0 ? duration : duration_;
  status_ = target >= value_ ? Status::forward : Status::reverse;
  if (reduceMotion_ || runFor_.count() <= 0 || from_ == to_) {
    // The value is set before finish(), which derives the status from it. The status is reported
    // even when the value was already at the target.
    setValue(target);
    finish();
    return;
  }
  lastElapsed_ = base::Duration(0);
  ticker_.start();
}

void Animation::repeat() {
  ticker_.stop();
  repeating_ = true;
  spring_ = false;
  from_ = 0;
  to_ = 1;
  runFor_ = duration_;
  status_ = Status::forward;
  ticker_.start();
}

void Animation::springTo(double target, double velocity, double stiffness) {
  ticker_.stop();
  repeating_ = false;
  spring_ = true;
  to_ = target;
  velocity_ = velocity;
  stiffness_ = stiffness;
  status_ = target >= value_ ? Status::forward : Status::reverse;
  if (reduceMotion_) {
    setValue(target);
    finish();
    return;
  }
  // tick() steps by the difference from this, so a time left from an earlier spring would spoil
  // the first step.
  lastElapsed_ = base::Duration(0);
  ticker_.start();
}

void Animation::stop() {
  ticker_.stop();
  repeating_ = false;
}

void Animation::setValue(double v) {
  if (v == value_) return;
  value_ = v;
  notifyListeners();
}

void Animation::tick(base::Duration elapsed) {
  if (spring_) {
    // A critically damped spring, integrated in small steps for stability.
    const double dt = (elapsed - lastElapsed_).count() / 1000.0;
    lastElapsed_ = elapsed;
    const double omega = std::sqrt(stiffness_);
    double x = value_ - to_, v = velocity_;
    // A 16 ms frame becomes four steps of 4 ms. Speed is updated before position, and the damping
    // of twice omega is the critical one: stiffness 100 gives omega 10 and damping 20.
    for (double left = dt; left > 0; left -= 0.004) {
      const double h = std::min(0.004, left);
      const double a = -stiffness_ * x - 2 * omega * v;
      v += a * h;
      x += v * h;
    }
    velocity_ = v;
    // Both must be small, since a spring passing its target at speed is not at rest.
    if (std::abs(x) < 1e-3 && std::abs(v) < 1e-2) {
      setValue(to_);
      finish();
      return;
    }
    setValue(to_ + x);
    return;
  }
  const double total = static_cast<double>(runFor_.count());
  double t = total > 0 ? elapsed.count() / total : 1;
  if (repeating_) {
    // Progress 1.25 shows as 0.25. A repeating run does not reach finish(), so it reports no
    // completion.
    setValue(std::fmod(t, 1.0));
    return;
  }
  if (t >= 1) {
    setValue(to_);
    finish();
    return;
  }
  setValue(from_ + (to_ - from_) * t);
}

void Animation::finish() {
  ticker_.stop();
  // A run that ends between 0 and 1 keeps its direction as the status. The ticker is stopped
  // before the signal, so a listener can start the next run.
  status_ = value_ >= 1 ? Status::completed : value_ <= 0 ? Status::dismissed : status_;
  statusChanged_.emit(status_);
}

}  // namespace view
