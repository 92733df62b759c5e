/*
 * Grows a curve half a unit at a time, turning a frame of tangent, normal and binormal by the
 * rates of the current stretch. When a stretch runs out, a new one is drawn at random and
 * rehearsed against the cone around the galaxy before it is accepted. The sample lists run in
 * parallel: index i stands for arc length (base_ + i) * kStep in each. Lookups first extend the
 * lists past the asked arc length, so even a query can grow the path and use up random numbers.
 */
#include "visualizer/tunnel/wormhole_path.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace visualizer::tunnel {
namespace {

constexpr double kPi = std::numbers::pi;

struct Axes {
  Vec3 t;
  Vec3 n;
  Vec3 b;
};

// One half-unit step of the moving frame under the rates r.
Axes stepFrame(const Axes& a, const Turning& r) {
  Vec3 t = (a.t + a.n * (r.yaw * 0.5) + a.b * (r.pitch * 0.5)).unit();
  Vec3 n2 = a.n - a.t * (r.yaw * 0.5) + a.b * (r.twist * 0.5);
  // The step leaves n2 slightly off square, so its part along the new tangent is removed;
  // otherwise the axes would drift apart over many steps.
  Vec3 n = (n2 - t * n2.dot(t)).unit();
  return {t, n, t.cross(n)};
}

}  // namespace

WormholePath::WormholePath(std::int64_t seed, double start) : random_(seed) {
  // A start of 10.3 gives 20.6, rounded to sample 21, so the path begins at 10.5.
  base_ = static_cast<std::int64_t>(std::round(start / kStep));
  points_.push_back({0, 0, 0});
  tangents_.push_back({0, 0, 1});
  normals_.push_back({1, 0, 0});
  binormals_.push_back({0, 1, 0});
  yaws_.push_back(0);
  pitches_.push_back(0);
  twists_.push_back(0);
  twisted_.push_back(0);
  // Comes last, because the draw places the stretch at end(), which counts the samples.
  chooseStretch(true);
}

const Vec3& WormholePath::galaxy() {
  static const Vec3 direction = Vec3{0.28, 0.2, 0.94}.unit();
  return direction;
}

double WormholePath::end() const {
  return static_cast<double>(base_ + static_cast<std::int64_t>(points_.size()) - 1) * kStep;
}

void WormholePath::extend(double x) {
  while (end() < x) grow();
}

void WormholePath::grow() {
  double e = end();
  if (e - stretchStart_ >= stretchLength_) chooseStretch(false);
  Turning r = ratesAt(e + 0.25);
  Axes next = stepFrame({tangents_.back(), normals_.back(), binormals_.back()}, r);
  // The mean of the old and new tangents times the half-unit step, hence 0.25.
  points_.push_back(points_.back() + (tangents_.back() + next.t) * 0.25);
  tangents_.push_back(next.t);
  normals_.push_back(next.n);
  binormals_.push_back(next.b);
  yaws_.push_back(r.yaw);
  pitches_.push_back(r.pitch);
  twists_.push_back(r.twist);
  twisted_.push_back(twisted_.back() + r.twist * 0.5);
}

Turning WormholePath::ratesAt(double s) const {
  double length = stretchLength_;
  double u = std::clamp((s - stretchStart_) / length, 0.0, 1.0);
  double sine = std::sin(kPi * u);
  double env = sine * sine;
  // The mean of env is 1/2, so 2 / length makes the rates add up to the drawn angle: angleN_ = 1.5
  // turns 1.5 radians in all, however long the stretch.
  double k = 2 / length;
  switch (kind_) {
    case StretchKind::sweep: {
      double v = std::min(u, 1 - u) / 0.2;
      double f = v >= 1 ? 1 : v * v * (3 - 2 * v);
      // f ramps over the first and last fifth, so its mean is 0.8, and 0.625 * 0.8 = 0.5 equals
      // that of env: rush_ flattens the peak but keeps the total turn.
      double held = env + (0.625 * f - env) * rush_;
      return {angleN_ * k * held, angleB_ * k * held, angleT_ * k * held};
    }
    case StretchKind::bend:
      return {angleN_ * k * env, angleB_ * k * env, 0};
    case StretchKind::swerve: {
      // Odd about the middle, so the second half undoes the first: an angle of 1 swings the
      // heading out by about 0.51 radians and back.
      double w = std::sin(2 * kPi * u) * env * 1.6;
      return {angleN_ * k * w, angleB_ * k * w, 0};
    }
    case StretchKind::helix: {
      double a = angleN_ * k * env;
      // Here angleT_ counts turns, not radians: the direction of bending circles the tangent while
      // the frame gets no twist.
      double phi = phase_ + 2 * kPi * spin_ * angleT_ * u;
      return {a * std::cos(phi), a * std::sin(phi), 0};
    }
    case StretchKind::twist:
      return {0.0006 * std::sin(0.05 * s) + angleN_ * k * env, 0.0005 * std::cos(0.07 * s) + angleB_ * k * env,
              angleT_ * k * env};
    case StretchKind::meander:
      break;
  }
  return {0.0025 * std::sin(1.3 * 2 * kPi * u + phase_) * env, 0.0018 * std::cos(1.1 * 2 * kPi * u + phase_) * env, 0};
}

// The order and number of random draws shape the path of a seed; one more or fewer changes what
// follows.
void WormholePath::drawStretch(bool first) {
  double p = random_.uniform();
  double sign = random_.fair() ? 1 : -1;
  stretchStart_ = end();
  // Pace 3 gives 0.5; from 4 on it stays at 1.
  rush_ = first ? 0 : std::clamp((pace - 2) / 2, 0.0, 1.0);
  spin_ = random_.fair() ? 1 : -1;
  phase_ = random_.uniform() * 2 * kPi;
  angleN_ = angleB_ = angleT_ = 0;
  if (first) {
    kind_ = StretchKind::meander;
    stretchLength_ = 40;
    return;
  }
  double w = rush_;
  double length = 0;
  double exponent = 1;
  // The bounds move with w: a sweep takes p from 0.08 to 0.34 at w = 0, but from 0.04 to 0.56 at w
  // = 1.
  if (p < 0.08 - 0.04 * w) {
    kind_ = StretchKind::meander;
    length = 20 + 40 * random_.uniform();
    exponent = 1 - 0.5 * w;
  } else if (p < 0.34 + 0.22 * w) {
    kind_ = StretchKind::sweep;
    length = 260 + 200 * random_.uniform();
    double a = (1 + 1.3 * random_.uniform()) * sign;
    if (random_.uniform() >= 0.7) {
      angleB_ = 0.7 * a;
      angleN_ = (random_.uniform() - 0.5) * 0.5;
    } else {
      angleN_ = a;
      angleB_ = (random_.uniform() - 0.5) * 0.5;
    }
    angleT_ = (random_.uniform() - 0.5) * 0.8;
    exponent = 1 - 0.45 * w;
  } else if (p < 0.58 + 0.1 * w) {
    kind_ = StretchKind::bend;
    length = 28 + 22 * random_.uniform();
    double a = ((random_.uniform() - 0.5) * 0.24 + kPi / 2) * sign;
    (random_.uniform() >= 0.7 ? angleB_ : angleN_) = a;
  } else if (p < 0.7 + 0.1 * w) {
    kind_ = StretchKind::swerve;
    length = 90 + 80 * random_.uniform();
    double a = (0.6 + 0.5 * random_.uniform()) * sign;
    (random_.fair() ? angleN_ : angleB_) = a;
  } else if (p < 0.83 + 0.07 * w) {
    kind_ = StretchKind::helix;
    length = 160 + 140 * random_.uniform();
    angleN_ = (0.008 + 0.012 * random_.uniform()) * length / 2;
    angleT_ = 0.8 + 0.8 * random_.uniform();
  } else {
    kind_ = StretchKind::twist;
    length = 70 + 80 * random_.uniform();
    angleT_ = (0.4 + 0.8 * random_.uniform()) * 2 * kPi * sign;
    if (w > 0) {
      double c = random_.uniform();
      bool b = random_.fair();
      double x = random_.uniform();
      double a = w * (0.5 + 0.7 * c) * (b ? 1 : -1);
      (x >= 0.7 ? angleB_ : angleN_) = a;
    }
  }
  // The angles of a sweep or bend stay as drawn, so more length means gentler turning. At pace 4 a
  // bend grows fourfold, a sweep only about 2.1 times (4 to the power 0.55).
  stretchLength_ = length * std::pow(pace, exponent);
}

void WormholePath::chooseStretch(bool first) {
  drawStretch(first);
  if (first) return;
  int drawn = 1;
  while (!keepsToGalaxy() && drawn < 16) {
    drawStretch(false);
    ++drawn;
  }
  // After 16 rejected draws a bend aimed at the galaxy replaces the last one, without a rehearsal.
  if (!keepsToGalaxy()) steerToGalaxy();
}

bool WormholePath::keepsToGalaxy() const {
  Axes a{tangents_.back(), normals_.back(), binormals_.back()};
  int steps = static_cast<int>(std::ceil(stretchLength_ / kStep));
  for (int i = 0; i < steps; ++i) {
    // Uses the steps and midpoint rates of grow(), so it meets the headings the path will take.
    a = stepFrame(a, ratesAt(stretchStart_ + kStep * i + 0.25));
    // 0.47 is the cosine of about 62 degrees.
    if (a.t.dot(galaxy()) < 0.47) return false;
  }
  return true;
}

void WormholePath::steerToGalaxy() {
  const Vec3& t = tangents_.back();
  const Vec3& n = normals_.back();
  const Vec3& b = binormals_.back();
  const Vec3& g = galaxy();
  kind_ = StretchKind::bend;
  stretchStart_ = end();
  stretchLength_ = (30 + 20 * random_.uniform()) * pace;
  double tg = t.dot(g);
  double ng = n.dot(g);
  // With the galaxy midway between t and n this is pi / 4, which the bend turns in full.
  angleN_ = std::clamp(std::atan2(ng, tg), -kPi / 2, kPi / 2);
  angleB_ = std::clamp(std::atan2(b.dot(g), std::sqrt(tg * tg + ng * ng)), -kPi / 3, kPi / 3);
  angleT_ = 0;
}

void WormholePath::locate(double s, std::size_t& i, double& f) const {
  double x = s / kStep - static_cast<double>(base_);
  double last = static_cast<double>(points_.size()) - 2;
  // Stops at the last sample but one, so that i + 1 exists too. For s = 3.2 and base_ = 0, x is
  // 6.4, giving i = 6 and f = 0.4.
  double index = std::clamp(std::floor(x), 0.0, std::max(last, 0.0));
  i = static_cast<std::size_t>(index);
  f = points_.size() < 2 ? 0 : std::clamp(x - index, 0.0, 1.0);
}

PathFrame WormholePath::frameAt(double s) {
  s = std::max(s, firstKept());
  extend(s + 1);
  std::size_t i = 0;
  double f = 0;
  locate(s, i, f);
  Vec3 t = tangents_[i].lerp(tangents_[i + 1], f).unit();
  Vec3 m = normals_[i].lerp(normals_[i + 1], f);
  Vec3 n = (m - t * m.dot(t)).unit();
  Vec3 b = t.cross(n);
  double h = untwistAt(s);
  if (h != 0) {
    double c = std::cos(h);
    double sn = std::sin(h);
    // The old normal is kept because the binormal needs it after n is overwritten.
    Vec3 n0 = n;
    n = n0 * c - b * sn;
    b = b * c + n0 * sn;
  }
  return {points_[i].lerp(points_[i + 1], f), t, n, b};
}

double WormholePath::twistedAt(double s) {
  s = std::max(s, firstKept());
  extend(s + 1);
  std::size_t i = 0;
  double f = 0;
  locate(s, i, f);
  return twisted_[i] + (twisted_[i + 1] - twisted_[i]) * f;
}

double WormholePath::untwistAt(double s) { return untwist == 0 ? 0 : untwist * (twistedAt(s) - twistRef); }

Turning WormholePath::turningAt(double s) {
  s = std::max(s, firstKept());
  extend(s + 1);
  double x = std::round(s / kStep - static_cast<double>(base_));
  auto j = static_cast<std::size_t>(std::clamp(x, 0.0, static_cast<double>(points_.size() - 1)));
  double y = yaws_[j];
  double p = pitches_[j];
  double t = twists_[j] * (1 - untwist);
  double d = untwistAt(s);
  if (d == 0) return {y, p, t};
  // Turns the rates by the same angle as the axes in frameAt().
  return {y * std::cos(d) - p * std::sin(d), y * std::sin(d) + p * std::cos(d), t};
}

void WormholePath::trim(double s, double keep) {
  extend(s + 1);
  auto n = static_cast<std::int64_t>(std::floor((s - keep) / kStep)) - base_;
  if (n <= 8) return;
  // Leaves at least one sample to grow from.
  auto cut = static_cast<std::ptrdiff_t>(std::min<std::int64_t>(n, static_cast<std::int64_t>(points_.size()) - 1));
  auto drop = [cut](auto& list) { list.erase(list.begin(), list.begin() + cut); };
  drop(points_);
  drop(tangents_);
  drop(normals_);
  drop(binormals_);
  drop(yaws_);
  drop(pitches_);
  drop(twists_);
  drop(twisted_);
  // Keeps the arc length of the remaining samples unchanged.
  base_ += cut;
}

}  // namespace visualizer::tunnel
