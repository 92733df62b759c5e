// Forks and joins: side tubes made now and then well ahead of the camera from the scene's junction generator, their
// rings, and the questions of where a point lies against the main tube or an arm and which ring corners an arm's
// mouth cuts away.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "visualizer/tunnel/tunnel_patterns.hpp"
#include "visualizer/tunnel/tunnel_scene.hpp"

namespace visualizer::tunnel {
namespace {

constexpr double kPi = std::numbers::pi;

// The part of v at right angles to the unit vector t, of length 1; another axis when v lies along t.
Vec3 square(const Vec3& v, const Vec3& t) {
  Vec3 u = v - t * v.dot(t);
  if (u.length() <= 1e-6) {
    Vec3 other = std::abs(t.x) >= 0.9 ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
    u = other - t * other.dot(t);
  }
  return u.unit();
}

// The widest the main tube can ever be at x.
double widest(double x) { return 2.4 * radiusAt(x); }

// Main-path points every 2 units, for nearest-point questions.
class CourseNear {
 public:
  // Starts no earlier than the path still keeps, and makes one point even if `to` lies before
  // that. Holds the path by reference, so it must not outlive it.
  CourseNear(WormholePath& path, double from, double to) : path_(path) {
    start_ = std::max(from, path.firstKept());
    auto count = std::max(static_cast<std::int64_t>(std::floor((to - start_) / 2)) + 1, std::int64_t{1});
    points_.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i)
      points_.push_back(path.frameAt(start_ + 2 * static_cast<double>(i)).position);
  }

  // The main-path distance nearest q and q's distance from it.
  std::pair<double, double> nearest(const Vec3& q) {
    // Scans the 2-unit points by squared distance, then slides twice along the tangent to refine.
    // Each slide is limited to 2 units, the spacing of the points, so that a sharp bend cannot
    // throw the answer far off.
    std::size_t best = 0;
    double bestGap = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < points_.size(); ++i) {
      double gap = (q - points_[i]).dot(q - points_[i]);
      if (gap < bestGap) {
        bestGap = gap;
        best = i;
      }
    }
    double s = start_ + 2 * static_cast<double>(best);
    for (int k = 0; k < 2; ++k) {
      PathFrame f = path_.frameAt(s);
      s += std::clamp((q - f.position).dot(f.tangent), -2.0, 2.0);
    }
    return {s, (q - path_.frameAt(s).position).length()};
  }

 private:
  WormholePath& path_;
  double start_ = 0;
  std::vector<Vec3> points_;
};

// Grows an arm's centre line from an origin, turning toward `toward` at rate(i + 0.5) per unit.
template <typename Rate>
void growArm(TunnelArm& arm, const Vec3& origin, const Vec3& t0, const Vec3& n0, Rate rate, const Vec3& toward,
             double length) {
  // Steps one unit at a time, so a sample's index is also its length along the arm; frameAt and
  // whatever else takes a distance t on an arm rely on this. A length of 130.5 gives 131 steps and
  // 132 samples.
  Vec3 t = t0.unit();
  Vec3 n = square(n0, t);
  Vec3 p = origin;
  arm.points = {p};
  arm.tangents = {t};
  arm.normals = {n};
  arm.binormals = {t.cross(n)};
  auto steps = static_cast<int>(std::ceil(length));
  for (int i = 0; i < steps; ++i) {
    Vec3 o = toward - t * toward.dot(t);
    Vec3 v = o.length() >= 1e-6 ? o.unit() * rate(i + 0.5) : Vec3{};
    Vec3 t2 = (t + v).unit();
    p = p + (t + t2) * 0.5;
    // Squares the previous normal against the new tangent instead of picking a new one, so the
    // frame turns with the arm without a sudden roll.
    n = square(n, t2);
    t = t2;
    arm.points.push_back(p);
    arm.tangents.push_back(t);
    arm.normals.push_back(n);
    arm.binormals.push_back(t.cross(n));
  }
}

// Fills in, for each sample, the nearest main-path distance and the gap to it. Must run before
// clearing, and again whenever the points change, as both lists are read by the samples' index.
void measure(TunnelArm& arm, CourseNear& near) {
  arm.along.clear();
  arm.apart.clear();
  for (const Vec3& p : arm.points) {
    auto [s, gap] = near.nearest(p);
    arm.along.push_back(s);
    arm.apart.push_back(gap);
  }
}

// The first sample of the arm that stands clear of the main tube (apart by at least needed(i)), when every sample
// before it still runs beside the course, it comes by sample `limit`, and every later sample stays clear; none when
// the arm fails any of these.
template <typename Needed, typename Beside>
std::optional<std::size_t> clearing(const TunnelArm& arm, std::size_t limit, Needed needed, Beside beside) {
  std::optional<std::size_t> clear;
  for (std::size_t i = 0; i < arm.points.size(); ++i) {
    bool isClear = arm.apart[i] >= needed(i);
    if (clear && !isClear) return std::nullopt;
    if (clear || isClear) {
      if (!clear) clear = i;
      continue;
    }
    if (!beside(i) || i >= limit) return std::nullopt;
  }
  return clear;
}

// Grows an arm from the course in the direction `away` and hands back null when it does not part
// from the main tube as clearing demands, so that makeFork can try a wider angle.
std::shared_ptr<TunnelArm> forkArm(WormholePath& path, CourseNear& near, const Vec3& away, double at, double angle,
                                   double length, double bendLength) {
  auto arm = std::make_shared<TunnelArm>();
  arm->at = at;
  PathFrame f = path.frameAt(at);
  growArm(
      *arm, f.position, f.tangent, f.normal,
      [&](double t) {
        if (t >= bendLength) return 0.003;
        // The sine squared starts and ends the bend at rate 0 and averages one half, so the turn
        // adds up to about `angle`. With angle 0.5 over 50 units the rate peaks at 0.02 after 25.
        double s = std::sin(kPi * t / bendLength);
        return 2 * angle / bendLength * s * s;
      },
      away, length);
  measure(*arm, near);
  std::optional<std::size_t> split;
  for (std::size_t i = 0; i < arm->points.size() && !split; ++i) {
    if (arm->apart[i] >= 0.12 * radiusAt(at + static_cast<double>(i))) split = i;
  }
  std::optional<std::size_t> clear = clearing(
      *arm, 130, [&](std::size_t i) { return (widest(arm->along[i]) + widest(at + static_cast<double>(i))) * 1.05; },
      [&](std::size_t i) {
        auto x = static_cast<double>(i);
        return std::abs(arm->along[i] - (at + x)) <= 0.5 * x + 10;
      });
  if (!split || !clear) return nullptr;
  arm->split = static_cast<double>(*split);
  arm->from = at + arm->split - 2;
  arm->to = at;
  for (std::size_t j = 0; j <= *clear; ++j) arm->to = std::max(arm->to, arm->along[j] + 2 * widest(arm->along[j]));
  // Continues the main tube's pattern: at the same distance past the fork, arm and tube read the
  // same place of it.
  arm->patternAt = at;
  return arm;
}

struct JoinShape {
  double tilt, rate, bendDir, hueShift, length, around, patternAt, scale;
};

// Starts the arm on the main centre line at angle `tilt` to it, so its first samples lie within
// the tube; a tilt above π/2 leans it backwards. The span from..to covers every sample up to the
// clear one with both widths added.
std::shared_ptr<TunnelArm> joinArm(WormholePath& path, CourseNear& near, double at, const JoinShape& shape) {
  auto arm = std::make_shared<TunnelArm>();
  arm->at = at;
  PathFrame f = path.frameAt(at);
  Vec3 radial = f.normal * std::cos(shape.around) + f.binormal * std::sin(shape.around);
  Vec3 dir = f.tangent * std::cos(shape.tilt) + radial * std::sin(shape.tilt);
  Vec3 n0 = square(radial, dir);
  Vec3 b0 = dir.cross(n0);
  Vec3 toward = n0 * std::cos(shape.bendDir) + b0 * std::sin(shape.bendDir);
  growArm(*arm, f.position, dir, n0, [&](double) { return shape.rate; }, toward, shape.length);
  measure(*arm, near);
  double w = widest(at) * shape.scale;
  std::optional<std::size_t> clear = clearing(
      *arm, 90, [&](std::size_t i) { return (widest(arm->along[i]) + w) * 1.1; },
      [&](std::size_t i) { return std::abs(arm->along[i] - at) <= static_cast<double>(i) + 20; });
  if (!clear) return nullptr;
  arm->from = std::numeric_limits<double>::infinity();
  arm->to = -std::numeric_limits<double>::infinity();
  for (std::size_t j = 0; j <= *clear; ++j) {
    double reach = widest(arm->along[j]) + w;
    arm->from = std::min(arm->from, arm->along[j] - reach);
    arm->to = std::max(arm->to, arm->along[j] + reach);
  }
  // A scale other than 0 is what marks a join for layoutArms, armRing, armRadius and outsideArm.
  arm->scale = shape.scale;
  arm->hueShift = shape.hueShift;
  arm->patternAt = shape.patternAt;
  return arm;
}

}  // namespace

PathFrame TunnelArm::frameAt(double t) const {
  double last = static_cast<double>(points.size()) - 1;
  double v = std::clamp(t, 0.0, last);
  // Stops one short of the last sample so that i + 1 exists; t = 12.25 blends 0.75 of sample 12
  // with 0.25 of sample 13. Blending can bend the normal off square, so it is squared again below.
  auto i = static_cast<std::size_t>(std::clamp(std::floor(v), 0.0, std::max(last - 1, 0.0)));
  std::size_t j = std::min(i + 1, points.size() - 1);
  double f = v - static_cast<double>(i);
  Vec3 tangent = tangents[i].lerp(tangents[j], f).unit();
  Vec3 m = normals[i].lerp(normals[j], f);
  Vec3 normal = (m - tangent * m.dot(tangent)).unit();
  return {points[i].lerp(points[j], f), tangent, normal, tangent.cross(normal)};
}

namespace {

double sampled(const std::vector<double>& values, double t) {
  double last = static_cast<double>(values.size()) - 1;
  double v = std::clamp(t, 0.0, last);
  auto i = static_cast<std::size_t>(std::clamp(std::floor(v), 0.0, std::max(last - 1, 0.0)));
  std::size_t j = std::min(i + 1, values.size() - 1);
  return values[i] + (values[j] - values[i]) * (v - static_cast<double>(i));
}

}  // namespace

double TunnelArm::nearestAt(double t) const { return sampled(along, t); }
double TunnelArm::apartAt(double t) const { return sampled(apart, t); }

double TunnelArm::fade(double t) const {
  double last = static_cast<double>(points.size()) - 1;
  // With last = 160 the value put into smoother is 1 at t = 80, 0.5 at 120 and 0 at the end, so
  // the far half of the arm fades out.
  return last <= 0 ? 0 : smoother((last - t) / (last * 0.5));
}

bool TunnelScene::flownPast(const TunnelArm& arm) const {
  for (std::size_t i = 0; i < arm.points.size(); i += 4) {
    // One point that is both near and less than 30 units behind the camera keeps the arm; every
    // fourth point is close enough, as points lie a unit apart.
    Vec3 offset = arm.points[i] - camera.position;
    if (offset.dot(camera.forward) > -30 && offset.length() < 123.6) return false;
  }
  return true;
}

void TunnelScene::junctionsStep() {
  std::erase_if(junctions, [this](const TunnelJunction& junction) {
    return junction.at + 60 < distance &&
           std::all_of(junction.arms.begin(), junction.arms.end(), [this](const auto& arm) { return flownPast(*arm); });
  });
  double horizon = distance + kViewDepth + 180;
  while (nextJunction <= horizon) {
    // If nextJunction lies nearer than this, the junction is still made no more than 20 units
    // inside the horizon, well beyond kViewDepth, instead of springing up in view.
    double at = std::max(nextJunction, horizon - 20);
    std::optional<TunnelJunction> made;
    if (junctionRandom.uniform() < 0.4) {
      made = makeFork(junctionRandom, at);
      if (!made) made = makeJoin(junctionRandom, at);
    } else {
      made = makeJoin(junctionRandom, at);
    }
    // Drawn whether or not a junction was made. All draws come from one generator, so adding or
    // reordering one changes the junctions that follow.
    double g = junctionRandom.uniform();
    double base = made ? made->at : nextJunction;
    if (made) junctions.push_back(std::move(*made));
    base = std::max(base, distance + 243.6);
    // At speed 20 this is 360 to 720 units, or 18 to 36 s of flight; the floor of 300 can count
    // below speed 16.7.
    nextJunction = base + std::max(speed * (18 + 18 * g), 300.0);
  }
}

std::optional<TunnelJunction> TunnelScene::makeFork(TunnelRandom& random, double x) {
  std::optional<double> candidate;
  double candidateSwing = 0;
  Vec3 candidateC;
  for (int i = 0; i < 12; ++i) {
    double s = x + 15 * i;
    if (std::abs(path.twistedAt(s + 80) - path.twistedAt(s - 10)) > 0.35) continue;
    PathFrame here = path.frameAt(s);
    Vec3 ahead = path.frameAt(s + 70).position - here.position;
    Vec3 c = ahead - here.tangent * ahead.dot(here.tangent);
    double swing = c.length();
    // Keeps the first spot free of twist, and gives it up for the first where the course swings 6
    // units or more off its straight line, which also ends the search.
    if (!candidate || (swing >= 6 && candidateSwing < 6)) {
      candidate = s;
      candidateSwing = swing;
      candidateC = c;
    }
    if (swing >= 6) break;
  }
  if (!candidate) return std::nullopt;
  CourseNear near(path, *candidate - 200, *candidate + 360);
  PathFrame f = path.frameAt(*candidate);
  double a = random.uniform();
  // Sends the arm against the swing, so the bend of the main tube helps the two part; on a nearly
  // straight course the side is random.
  Vec3 away = candidateSwing > 2 ? (candidateC * -1).unit()
                                 : f.normal * std::cos(2 * kPi * a) + f.binormal * std::sin(2 * kPi * a);
  double angle = candidateSwing >= 6 ? 0.45 + 0.2 * random.uniform() : 0.6 + 0.25 * random.uniform();
  double g = random.uniform();
  double h = random.uniform();
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (auto arm = forkArm(path, near, away, *candidate, angle, 130 + 40 * h, 40 + 15 * g)) {
      return TunnelJunction{*candidate, {arm}};
    }
    angle += 0.25;
  }
  return std::nullopt;
}

std::optional<TunnelJunction> TunnelScene::makeJoin(TunnelRandom& random, double x) {
  CourseNear near(path, x - 200, x + 360);
  for (int attempt = 0; attempt < 10; ++attempt) {
    JoinShape shape{};
    shape.tilt = 0.6 + 2 * random.uniform();
    shape.around = 2 * kPi * random.uniform();
    shape.scale = 0.6 + 0.3 * random.uniform();
    shape.length = 110 + 50 * random.uniform();
    shape.rate = 0.005 * random.uniform();
    shape.bendDir = 2 * kPi * random.uniform();
    double sign = random.fair() ? 1 : -1;
    shape.hueShift = sign * (40 + 60 * random.uniform());
    shape.patternAt = 20000 + x + 40000 * random.uniform();
    double pair = random.uniform();
    auto arm = joinArm(path, near, x, shape);
    if (!arm) continue;
    TunnelJunction junction{x, {arm}};
    if (pair < 0.3) {
      JoinShape mirrored = shape;
      // With `around` turned by π this reverses the first arm's direction, so the two set out
      // along one line through the main tube.
      mirrored.tilt = kPi - shape.tilt;
      mirrored.bendDir = kPi - shape.bendDir;
      mirrored.around = shape.around + kPi;
      if (auto second = joinArm(path, near, x, mirrored)) junction.arms.push_back(second);
    }
    return junction;
  }
  return std::nullopt;
}

void TunnelScene::layoutArms() {
  armRings.clear();
  double gap = std::min(beatLength(), 5.5);
  for (const TunnelJunction& junction : junctions) {
    for (const auto& arm : junction.arms) {
      double last = static_cast<double>(arm->points.size()) - 1;
      if (arm->scale != 0) {
        for (std::int64_t k = 1; 5.5 * static_cast<double>(k) <= last; ++k) {
          armRing(junction, arm, k, std::nullopt, false, 5.5 * static_cast<double>(k));
        }
        continue;
      }
      Vec3 n = path.frameAt(junction.at).normal;
      // The angle from the arm's first normal to the main path's normal; armRing adds it to the
      // spin so that the arm's rings line up with the tube's at the fork.
      arm->rollOffset = std::atan2(arm->binormals[0].dot(n), n.dot(arm->normals[0]));
      // Before the split the arm still lies within the main tube and gets no rings. Ring places
      // are counted from ringPhase: with gap 5.5, phase 2 and m = 100, k starts at 18, at distance
      // 101.
      double m = std::max(arm->split + arm->at, distance - 40);
      auto k = static_cast<std::int64_t>(std::ceil((m - ringPhase) / gap));
      for (; static_cast<double>(k) * gap + ringPhase <= last + arm->at; ++k) {
        double d = static_cast<double>(k) * gap + ringPhase;
        armRing(junction, arm, k, d - distance, false, d - arm->at);
        if (rainbowLevel > 0.01 && d + gap / 2 <= last + arm->at) {
          armRing(junction, arm, k, d + gap / 2 - distance, true, d + gap / 2 - arm->at);
        }
      }
    }
  }
}

void TunnelScene::armRing(const TunnelJunction& junction, const std::shared_ptr<TunnelArm>& arm, std::int64_t index,
                          std::optional<double> ahead, bool half, double x) {
  PathFrame f = arm->frameAt(x);
  // A join's rings come without a distance along the course, so they take the straight-line
  // distance to the camera, or the junction's distance ahead less x where that is larger.
  double e = ahead ? *ahead : std::max((f.position - camera.position).length(), junction.at - distance - x);
  double fade = fogAt(e) * arm->fade(x);
  if (fade < 0.005 || e < -40) return;
  double far = std::clamp((e - 0.35) / 83.25, 0.0, 1.0);
  double d = arm->patternAt + x;
  bool join = arm->scale != 0;
  std::int64_t j = join ? 31 * index + 7 : index;
  TunnelRing ring;
  ring.index = index;
  ring.ahead = e;
  ring.centre = f.position;
  ring.side = f.normal;
  ring.up = f.binormal;
  ring.radius = armRadius(*arm, x);
  ring.spin = rotAt(d) + arm->rollOffset;
  ring.sides = sidesAt(d);
  ring.weight = !half && mod(hash(j), 9) == 0 ? 1.4 : 1;
  ring.hue = hue + hueAt(d) + arm->hueShift - 55 * far;
  ring.half = half;
  ring.arm = arm;
  ring.along = x;
  ring.armScale = join ? 0.9 : 1;
  ring.fade = fade;
  armRings.push_back(std::move(ring));
}

std::vector<std::shared_ptr<const TunnelArm>> TunnelScene::armsAt(double x) const {
  std::vector<std::shared_ptr<const TunnelArm>> found;
  for (const TunnelJunction& junction : junctions) {
    for (const auto& arm : junction.arms) {
      if (arm->from <= x && x <= arm->to) found.push_back(arm);
    }
  }
  return found;
}

double TunnelScene::armRadius(const TunnelArm& arm, double t) {
  if (arm.scale == 0) return tubeRadius(arm.at + t);
  double r = tubeRadius(arm.at);
  double v = std::clamp(t / (0.9 * r), 0.0, 1.0);
  return arm.scale * r * (0.35 + 0.65 * smooth(v));
}

double TunnelScene::wallOpen(double x) const {
  double open = 1;
  for (const TunnelJunction& junction : junctions) {
    for (const auto& arm : junction.arms) {
      double b = x < arm->from ? arm->from - x : x > arm->to ? x - arm->to : 0;
      // An arm whose span holds x puts 0 into smooth, and one 15 units away puts in 0.5; the
      // lowest result of all arms wins.
      open = std::min(open, smooth(b / 30));
    }
  }
  return open;
}

// Slides x along the tangent until p lies square to the path, at most three times, then compares
// p's distance from the centre with the wall in that direction. The result is 0 on the wall,
// negative inside and 0.1 at a tenth beyond it.
double TunnelScene::outsideTunnel(const Vec3& p, double x) {
  PathFrame f = path.frameAt(x);
  for (int k = 0; k < 3; ++k) {
    double o = std::clamp((p - f.position).dot(f.tangent), -8.0, 8.0);
    x += o;
    f = path.frameAt(x);
    if (std::abs(o) < 0.001) break;
  }
  Vec3 d = p - f.position;
  double u = d.dot(f.normal);
  double w = d.dot(f.binormal);
  return std::hypot(u, w) / (tubeRadius(x) * ringShape(sidesAt(x), std::atan2(w, u) - rotAt(x), 0.02, 0.07)) - 1;
}

double TunnelScene::outsideArm(const TunnelArm& arm, const Vec3& p, double x) {
  double last = static_cast<double>(arm.points.size()) - 1;
  // A first guess for the slides below: a join may leave at a steep angle, so p is projected on
  // its first tangent; a fork starts along the course, so the course distance serves.
  double t = arm.scale != 0 ? (p - arm.points[0]).dot(arm.tangents[0]) : x - arm.at;
  t = std::clamp(t, arm.split, last);
  PathFrame f = arm.frameAt(t);
  for (int k = 0; k < 3; ++k) {
    double next = std::clamp(t + std::clamp((p - f.position).dot(f.tangent), -8.0, 8.0), arm.split, last);
    if (std::abs(next - t) < 0.001) break;
    t = next;
    f = arm.frameAt(t);
  }
  Vec3 d = p - f.position;
  double e = d.dot(f.tangent);
  // Past either end there is no arm wall, so the point counts as outside; without this, clamping t
  // would lengthen the arm like a tube without end.
  if ((e < -0.05 && t <= arm.split) || (e > 0.05 && t >= last)) return 1;
  double u = d.dot(f.normal);
  double w = d.dot(f.binormal);
  double g = arm.patternAt + t;
  return std::hypot(u, w) /
             (armRadius(arm, t) * ringShape(sidesAt(g), std::atan2(w, u) - rotAt(g) - arm.rollOffset, 0.02, 0.07)) -
         1;
}

bool TunnelScene::cutAt(const std::vector<std::shared_ptr<const TunnelArm>>& arms, const Vec3& centre, const Vec3& side,
                        const Vec3& up, int count, double x, double radius, double sides, double spin,
                        std::vector<double>& out) {
  if (arms.empty()) return false;
  if (out.size() < static_cast<std::size_t>(count)) out.resize(static_cast<std::size_t>(count));
  bool cut = false;
  for (int i = 0; i < count; ++i) {
    Vec3 c = ringCorner(centre, side, up, i, count, radius, sides, spin);
    double least = std::numeric_limits<double>::infinity();
    for (const auto& arm : arms) least = std::min(least, outsideArm(*arm, c, x));
    // The smallest value over the arms counts, so a corner within one arm is cut whatever the
    // others say; 0.01 spares corners less than about 1% inside the wall.
    out[static_cast<std::size_t>(i)] = least + 0.01;
    cut = cut || least + 0.01 < 0;
  }
  return cut;
}

bool TunnelScene::cutRing(const TunnelRing& ring, int count, std::vector<double>& out) {
  if (!ring.arm) {
    return cutAt(ring.arms, ring.centre, ring.side, ring.up, count, distance + ring.ahead, ring.radius, ring.sides,
                 ring.spin, out);
  }
  double b = ring.arm->nearestAt(ring.along);
  double c = ring.arm->apartAt(ring.along);
  // Skips the corner work for rings plainly clear of the tube: a gap of 10 with ring radius 3 and
  // tube radius 4 leaves 6.7, above 4.4. `out` is then left as it was, so read it only after true.
  if (c - 1.1 * ring.radius > 1.1 * tubeRadius(b)) return false;
  if (out.size() < static_cast<std::size_t>(count)) out.resize(static_cast<std::size_t>(count));
  bool cut = false;
  for (int i = 0; i < count; ++i) {
    Vec3 corner = ringCorner(ring.centre, ring.side, ring.up, i, count, ring.radius, ring.sides, ring.spin);
    out[static_cast<std::size_t>(i)] = outsideTunnel(corner, b) + 0.01;
    cut = cut || out[static_cast<std::size_t>(i)] < 0;
  }
  return cut;
}

}  // namespace visualizer::tunnel
