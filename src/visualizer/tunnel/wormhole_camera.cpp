/*
 * Turns the course into the eye's position and axes, and produces the seeded roll rate. In follow,
 * a wanted offset from the centre line is built from the racing line, wobble and pointer, then
 * smoothed and limited; the offset's motion feeds the aim and bank, which are smoothed in turn.
 * Those smoothed values persist between calls, and the previous frame's right and up axes are read
 * to interpret the pointer. CameraRoll separately chains timed moves and exposes only a rate,
 * which the caller integrates.
 */
#include "visualizer/tunnel/wormhole_camera.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "visualizer/tunnel/wormhole_path.hpp"

namespace visualizer::tunnel {
namespace {

constexpr double kPi = std::numbers::pi;

}  // namespace

// Covers racingLine's look-back of 3 * 18 = 54 units per unit of pace, plus 20 to spare, so the
// pace clamp here must match the one there.
double WormholeCamera::reach(double pace) { return std::clamp(pace, 1.0, 3.0) * 54 + 20; }

double WormholeCamera::tanh(double x) {
  // Without the clamp a large x would overflow the exponential and give infinity over infinity.
  x = std::clamp(x, -20.0, 20.0);
  double e = std::exp(2 * x);
  return (e - 1) / (e + 1);
}

double WormholeCamera::bankFor(double yawRate, double speed, double lateral) {
  // Speed squared times yaw rate is the sideways acceleration of the bend: at speed 22 and yaw
  // rate 0.01 it is 4.84, which banks by about 0.37 rad.
  return std::clamp(0.8 * std::atan((speed * speed * yawRate + lateral) / 9.8), -1.0, 1.0);
}

std::pair<double, double> WormholeCamera::racingLine(WormholePath& path, double x) {
  double q = std::clamp(path.pace, 1.0, 3.0);
  double h = 18 * q;
  double step = 2 * q;
  PathFrame f = path.frameAt(x);
  Vec3 r = f.normal;
  Vec3 u = f.binormal;
  double wideX = 0, wideY = 0, nearX = 0, nearY = 0, peak = 0;
  double first = path.firstKept();
  for (double m = -3 * h; m <= 3 * h; m += step) {
    double at = x + m;
    // The path before this point is no longer kept.
    if (at < first) continue;
    Turning turning = path.turningAt(at);
    double y = turning.yaw;
    double p = turning.pitch;
    if (y == 0 && p == 0) continue;
    peak = std::max(peak, std::sqrt(y * y + p * p) * std::exp(-m * m / (2 * (1.2 * h) * (1.2 * h))));
    PathFrame g = path.frameAt(at);
    Vec3 kappa = g.normal * y + g.binormal * p;
    // Bends are projected onto the axes at x, because the frame's own axes may have turned by the
    // time the course gets there.
    double a = kappa.dot(r) * step;
    double b = kappa.dot(u) * step;
    double wn = std::exp(-m * m / (2 * (10 * q) * (10 * q)));
    double ww = std::exp(-m * m / (2 * h * h));
    wideX += ww * a;
    wideY += ww * b;
    nearX += wn * a;
    nearY += wn * b;
  }
  double o = std::hypot(wideX, wideY);
  nearX -= 0.56 * wideX;
  nearY -= 0.56 * wideY;
  if (o > 1e-9) {
    double c = (nearX * wideX + nearY * wideY) / o;
    if (c >= 0) {
      c = 0;
    } else if (c > -0.1) {
      // Only a lean away from the bend is strengthened. The two pieces meet in value and slope at
      // c = -0.1, where both give -0.05, so the eye does not jerk; with strong curvature that adds
      // about -0.1 and doubles the lean.
      c = -c * c / 0.2;
    } else {
      c += 0.05;
    }
    double t = 2 * c * o * o / (9e-4 + o * o);
    nearX += t * wideX / o;
    nearY += t * wideY / o;
  }
  double n = std::hypot(nearX, nearY);
  if (n < 1e-9) return {0, 0};
  // The second factor keeps the lean small on a nearly straight course, where the direction alone
  // would say little.
  double g = tanh(n / 0.19) * tanh(peak / 0.04);
  return {nearX / n * g, nearY / n * g};
}

void WormholeCamera::follow(WormholePath& path, const CameraStep& step) {
  double look = std::clamp(0.3 * step.speed, 3.0, 30.0);
  PathFrame f0 = path.frameAt(step.s);
  PathFrame f1 = path.frameAt(step.s + look);
  double yawAhead = path.turningAt(step.s + 0.5 * look).yaw;
  Vec3 n0 = f0.normal;
  Vec3 b0 = f0.binormal;
  // The previous frame's axes map the pointer from the screen to the path's axes, so pointing
  // right moves the eye right on screen even while the view is rolled.
  Vec3 rc = right;
  Vec3 uc = up;

  double tx = 0, ty = 0;
  if (step.sway > 0) {
    double swing = std::max(step.swing, step.sway);
    auto [rx, ry] = racingLine(path, step.s + 0.8 * step.speed);
    double a = std::hypot(rx, ry);
    tx = rx * swing + step.wobbleX * (1 - a) * step.sway;
    ty = ry * swing + step.wobbleY * (1 - a) * step.sway;
    if (step.steer > 0) {
      double px = (rc.dot(n0) * step.pointerX + uc.dot(n0) * step.pointerY) * 0.9 * step.sway;
      double py = (rc.dot(b0) * step.pointerX + uc.dot(b0) * step.pointerY) * 0.9 * step.sway;
      tx = tx * (1 - step.steer) + px * step.steer;
      ty = ty * (1 - step.steer) + py * step.steer;
    }
    double lim = (step.sway + (swing - step.sway) * a) * 1.6;
    // A soft limit: short offsets pass almost unchanged, one of exactly lim shrinks to 0.84 lim,
    // and none gets beyond lim.
    double g = std::pow(std::hypot(tx, ty) / lim, 4) + 1;
    double root = std::pow(g, 0.25);
    tx /= root;
    ty /= root;
  }

  // The velocities below divide by dt, so a step of practically no time leaves the offset alone.
  if (step.dt > 1e-6) {
    double k = 1 - std::exp(-step.dt / (0.4 - 0.2 * std::clamp(step.steer, 0.0, 1.0)));
    targetX_ += (tx - targetX_) * k;
    targetY_ += (ty - targetY_) * k;
    double x = offsetX_ + (targetX_ - offsetX_) * k;
    double y = offsetY_ + (targetY_ - offsetY_) * k;
    double length = std::hypot(x, y);
    if (length > step.maxOffset) {
      double scale = length > 0 ? step.maxOffset / length : 0;
      x *= scale;
      y *= scale;
      // The target is pulled in too, or it would go on pressing against the wall and delay the way
      // back.
      targetX_ *= scale;
      targetY_ *= scale;
    }
    double k2 = 1 - std::exp(-step.dt / 0.2);
    double oldVelX = velX_;
    velX_ += ((x - offsetX_) / step.dt - velX_) * k2;
    velY_ += ((y - offsetY_) / step.dt - velY_) * k2;
    accX_ += ((velX_ - oldVelX) / step.dt - accX_) * k2;
    offsetX_ = x;
    offsetY_ = y;
    double n = std::max(step.speed, 5.0);
    // Sideways speed over forward speed is the slope of the eye's own track, so the view turns the
    // way the eye drifts.
    leadX_ = std::clamp(velX_ / n, -0.6, 0.6);
    leadY_ = std::clamp(velY_ / n, -0.6, 0.6);
  }

  Vec3 aim = (f1.tangent + n0 * leadX_ + b0 * leadY_ + rc * (step.pointerX * step.steer * 0.16) +
              uc * (step.pointerY * step.steer * 0.16 * 0.75))
                 .unit();
  double bank = bankFor(yawAhead, step.speed, accX_);
  Vec3 wantedUp = f1.binormal.turned(aim, -bank);

  if (!started_) {
    // The first call takes the aim directly, so the view does not swing in from the default axes.
    forwardA_ = forwardB_ = aim;
    upA_ = upB_ = wantedUp;
    started_ = true;
  } else {
    double a = 1 - std::exp(-step.dt / 0.17);
    double b = 1 - std::exp(-step.dt / 0.38);
    forwardA_ = forwardA_.lerp(aim, a).unit();
    forwardB_ = forwardB_.lerp(forwardA_, a).unit();
    upA_ = upA_.lerp(wantedUp, b).unit();
    upB_ = upB_.lerp(upA_, b).unit();
  }
  forward = forwardB_;
  // Smoothing leaves up slightly off square, so its part along forward is removed first. Roll
  // comes after the smoothing and therefore takes effect without lag.
  up = (upB_ - forward * upB_.dot(forward)).unit().turned(forward, step.roll);
  right = up.cross(forward);
  position = f0.position + n0 * offsetX_ + b0 * offsetY_;
}

CameraRoll::CameraRoll(std::int64_t seed) : random_(seed) { begin(RollMove::drift, 1, 12, 0); }

void CameraRoll::begin(RollMove move, int sign, double duration, double angle) {
  move_ = move;
  duration_ = duration;
  // The squared sine averages one half over a move, so doubling the mean rate makes the move add
  // up to exactly the given angle: a full turn in 28 s peaks at 0.45 rad/s.
  amplitude_ = 2 * angle / duration;
  sign_ = sign;
  elapsed_ = 0;
}

void CameraRoll::advance(double dt) {
  if (dt <= 0) return;
  elapsed_ += dt;
  sinceFlip_ += dt;
  if (elapsed_ >= duration_) next();
  double s = std::sin(kPi * elapsed_ / duration_);
  rate = sign_ * amplitude_ * s * s;
}

void CameraRoll::next() {
  double c = random_.uniform();
  bool afterFlip = move_ == RollMove::flip;
  // The bands of c are 0.25 for a drift, 0.27 for a lean, 0.42 for a turn and 0.06 for a flip. A
  // flip is always followed by a drift, a long one of at least 22 s.
  RollMove move = RollMove::flip;
  if (afterFlip || c < 0.25) {
    move = RollMove::drift;
  } else if (c < 0.52) {
    move = RollMove::lean;
  } else if (c < 0.94 || sinceFlip_ <= 90) {
    move = RollMove::turn;  // a flip comes at most once in 90 s
  }
  int sign = random_.fair() ? 1 : -1;
  double duration = 0;
  double angle = 0;
  switch (move) {
    case RollMove::drift:
      duration = afterFlip ? 22 + 8 * random_.uniform() : 10 + 15 * random_.uniform();
      angle = 0.15 * random_.uniform();
      break;
    case RollMove::lean:
      duration = 12 + 12 * random_.uniform();
      angle = 0.8 + 2.2 * random_.uniform();
      break;
    case RollMove::turn:
      duration = 28 + 24 * random_.uniform();
      angle = 2 * kPi;
      break;
    case RollMove::flip:
      duration = 8 + 4 * random_.uniform();
      angle = 2 * kPi;
      sinceFlip_ = 0;
      break;
  }
  // Must be read before begin resets both values; carrying the excess over keeps the chain on time
  // whatever the frame length.
  double overshoot = elapsed_ - duration_;
  begin(move, sign, duration, angle);
  elapsed_ = overshoot;
}

}  // namespace visualizer::tunnel
