/*
 * Drives a slider track that thickens under the pointer and stretches when dragged past an end.
 * Hover, press and drag set targets or the stretch itself; one ticker then advances both the
 * growth and the spring back, and stops when neither is running. Each change notifies the
 * listeners, on which the track is repainted. The painting reads the current growth, stretch and
 * side and derives all geometry from them.
 */
#include "ui/fx/elastic.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "view/animation.hpp"
#include "view/paint.hpp"

namespace fx {

namespace {
// The spring that pulls a stretched bar back: mass 1, stiffness 200, damping ratio 0.45 (a slight overshoot).
constexpr double kStiffness = 200;
// 2 * 0.45 * sqrt(200), so it has to be worked out again whenever the stiffness or the ratio
// changes.
constexpr double kDamping = 12.727922061357857;
constexpr double kRestDistance = 1e-3;
constexpr double kRestSpeed = 1e-3;
// A short track may stretch by at most this share of its length: 40 for a length of 100, unless
// the maximum is smaller.
constexpr double kLimitShare = 0.4;

double seconds(base::Duration d) { return static_cast<double>(d.count()) / 1000.0; }
}  // namespace

// A sigmoid that starts at half the pointer's pace and approaches `limit` without passing it: 10
// beyond the end with a limit of 10 gives 4.62. A limit of zero or less returns early, ahead of
// the division.
double elasticStretch(double overshoot, double limit) {
  if (limit <= 0) return 0;
  return (1 / (std::exp(-overshoot / limit) + 1) - 0.5) * 2 * limit;
}

Elastic::Elastic(view::Context& owner, double maxStretch)
    : maxStretch_(maxStretch), ticker_(owner, [this](base::Duration e) { tick(e); }) {}

void Elastic::hover(bool hovered) {
  hovered_ = hovered;
  syncGrow();
}

// Repeated reports of the same state are dropped, so a second release does not start the spring
// again.
void Elastic::press(bool pressed) {
  if (pressed == pressed_) return;
  pressed_ = pressed;
  if (!pressed) springBack();
  syncGrow();
}

// `position` is measured along the track, so only values below 0 or above `length` stretch it: 110
// on a length of 100 overshoots by 10. Dragging takes over from a spring still running.
void Elastic::drag(double position, double length) {
  if (reduceMotion || length <= 0) return;
  limit_ = std::min(maxStretch_, kLimitShare * length);
  const double overshoot = position < 0 ? -position : position > length ? position - length : 0;
  // The side is chosen by the nearer half and tells the painting which end moves; the other one
  // stays put.
  side_ = position >= length / 2 ? 1 : -1;
  springing_ = false;
  const double s = elasticStretch(overshoot, limit_);
  if (s != stretch_) {
    stretch_ = s;
    notifyListeners();
  }
}

// Clears the stretch at once, without the spring, while the growth still runs back through
// `syncGrow`.
void Elastic::reset() {
  hovered_ = pressed_ = false;
  springing_ = false;
  if (stretch_ != 0) {
    stretch_ = 0;
    notifyListeners();
  }
  syncGrow();
}

void Elastic::syncGrow() {
  const double target = hovered_ || pressed_ ? 1 : 0;
  if (reduceMotion) {
    growing_ = false;
    if (grow_ != target) {
      grow_ = target;
      notifyListeners();
    }
    return;
  }
  if (target == grow_ && !growing_) return;
  // Already on the way there; starting again would stretch the run out with every call.
  if (growing_ && target == growTo_) return;
  // The run takes the share of the full length that is left to go.
  growFrom_ = grow_;
  growTo_ = target;
  // Turning back at a growth of 0.4 takes 40% of the full time, so the pace stays about even.
  growFor_ = base::Duration(static_cast<long>(std::lround(kGrow.count() * std::abs(target - grow_))));
  growStart_ = now_;
  growing_ = true;
  // A started ticker counts from zero, so the last tick's time must not be carried over into the
  // new run.
  if (!ticker_.active()) {
    now_ = growStart_ = base::Duration(0);
    ticker_.start();
  }
}

// Starts from the present stretch at zero speed and joins a ticker already running for the growth,
// using the last tick as its start.
void Elastic::springBack() {
  if (stretch_ == 0) return;
  springX_ = stretch_;
  springV_ = 0;
  springStart_ = now_;
  springing_ = true;
  if (!ticker_.active()) {
    now_ = springStart_ = base::Duration(0);
    growStart_ = base::Duration(0);
    ticker_.start();
  }
}

void Elastic::tick(base::Duration elapsed) {
  now_ = elapsed;
  bool changed = false;
  if (growing_) {
    const double span = static_cast<double>(growFor_.count());
    // A run rounded to no length at all counts as finished instead of dividing by zero.
    const double t = span > 0 ? std::min(1.0, static_cast<double>((elapsed - growStart_).count()) / span) : 1;
    const double g = growFrom_ + (growTo_ - growFrom_) * view::curves::easeOutCubic(t);
    changed |= g != grow_;
    grow_ = g;
    if (t >= 1) growing_ = false;
  }
  if (springing_) {
    // The damped spring solved in closed form from the stretch and speed at release.
    const double t = seconds(elapsed - springStart_);
    // The formula holds only for a damping ratio below 1; at 1 `wd` would be 0 and divide the next
    // terms. Here w0 is about 14.14 and wd about 12.63.
    const double w0 = std::sqrt(kStiffness), zeta = kDamping / (2 * w0), wd = w0 * std::sqrt(1 - zeta * zeta);
    const double decay = std::exp(-zeta * w0 * t);
    // Chosen so that at t = 0 the position is `springX_` and the speed `springV_`.
    const double b = (springV_ + zeta * w0 * springX_) / wd;
    const double x = decay * (springX_ * std::cos(wd * t) + b * std::sin(wd * t));
    const double v = decay * ((b * wd - zeta * w0 * springX_) * std::cos(wd * t) -
                              (springX_ * wd + zeta * w0 * b) * std::sin(wd * t));
    // Both have to be small: the bar passes through 0 at speed on its way to the overshoot, and
    // position alone would end the motion there.
    const double s = std::abs(x) < kRestDistance && std::abs(v) < kRestSpeed ? 0 : x;
    changed |= s != stretch_;
    stretch_ = s;
    if (s == 0) springing_ = false;
  }
  if (!growing_ && !springing_) ticker_.stop();
  if (changed) notifyListeners();
}

// Scales the track about the end opposite the pull and makes it thinner as it gets longer. The
// saved canvas state is restored on each way out, including the early one.
void paintElasticTrack(view::Canvas& canvas, view::Size size, const Elastic& motion, const ElasticLook& look) {
  canvas.save();
  double length = size.width, thick = size.height;
  // Puts the origin at the bottom with x running upwards, so the rest can treat the track as
  // horizontal.
  if (look.vertical) {
    std::swap(length, thick);
    canvas.translate(0, size.height);
    canvas.transform(view::Matrix::rotation(-std::numbers::pi / 2));
  }
  // The scale below divides by the length.
  if (length <= 0) {
    canvas.restore();
    return;
  }
  const double v = std::clamp(look.value, 0.0, 1.0);
  const double s = motion.stretch();
  // A length of 200 stretched by 20 gives 1.1. The spring's overshoot makes the stretch negative
  // and the factor less than 1, and the floor keeps the bar from collapsing.
  const double k = std::max(0.5, s / length + 1);
  // Before the first drag no limit may be set yet; the maximum stands in for it.
  const double c = motion.limit() > 0 ? motion.limit() : motion.maxStretch();
  const double anchor = motion.side() > 0 ? 0 : length;
  // At full stretch the bar is 20% thinner.
  const double thin = c > 0 ? 1 - 0.2 * s / c : 1;
  const double r = (kElasticIdle + (kElasticGrown - kElasticIdle) * motion.grow()) * thin / 2;
  // Pulled left with k = 1.1 and a length of 200, the anchor is 200, so the bar runs from -20 to
  // 200.
  const double left = anchor + (0 - anchor) * k, right = anchor + (length - anchor) * k;
  const view::Rect track{left, thick / 2 - r, right - left, 2 * r};
  const auto radii = view::Radii::all(r);
  canvas.fillRounded(track, radii, look.track);

  // The value's point is scaled like the ends, so it keeps its share of the stretched bar: 0.5
  // lands at 90 in that case.
  const double xv = anchor + (length * v - anchor) * k;
  if (xv > left) {
    canvas.save();
    // The filled part is a plain rectangle; the clip gives it the track's round ends.
    canvas.clipRounded(track, radii);
    const view::Rect filled{left, track.y, xv - left, track.height};
    if (look.gradient.size() >= 2) {
      view::Gradient g{.from = view::Alignment::centerLeft(), .to = view::Alignment::centerRight()};
      for (std::size_t i = 0; i < look.gradient.size(); ++i)
        g.stops.push_back({static_cast<double>(i) / static_cast<double>(look.gradient.size() - 1), look.gradient[i]});
      // The gradient is laid over the whole track and not the filled part, so a colour stays in
      // place as the value moves.
      canvas.fillPath(view::Path().addRect(filled), g, track);
    } else if (look.gradient.size() == 1 || look.fill) {
      canvas.fillRect(filled, look.gradient.empty() ? *look.fill : look.gradient.front());
    }
    canvas.restore();
  }

  // Unless it is always shown, the thumb grows with the track and is left out while nearly
  // invisible. It is painted after the clip is lifted, so it can stand out beyond the bar.
  const double thumb = kElasticThumb / 2 * (look.thumbAlways ? 1 : motion.grow());
  if (thumb > 0.1) canvas.fillOval({xv - thumb, thick / 2 - thumb, 2 * thumb, 2 * thumb}, look.thumb);
  canvas.restore();
}

// Ties repainting to `motion`, so a change in growth or stretch redraws the track without building
// the view again. With no motion set, nothing is painted.
view::View ElasticTrack::build(view::Context&) const {
  return view::CustomPaint{.painter =
                               [motion = motion, look = look](view::Canvas& canvas, view::Size size) {
                                 if (motion) paintElasticTrack(canvas, size, *motion, look);
                               },
                           .repaint = motion};
}

}  // namespace fx
