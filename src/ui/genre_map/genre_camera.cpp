/*
 * Turns a scene and a camera into one frame's positions, and eases the values behind them. Camera
 * holds current values and targets, and step() moves the one toward the other. A Projection
 * computes its arrays in the constructor: bodies first, then their order by depth, then the
 * markers, which need the focal length and centre set before. The hit tests read those arrays, so
 * they answer for the frame projected, not for a camera that has moved since. Glow keeps its own
 * fades between steps, tied to the scene it last saw.
 */
#include "ui/genre_map/genre_camera.hpp"

#include <algorithm>
#include <cmath>

#include <glib.h>

namespace ui::genre_map {
namespace {

constexpr double kNearPlane = 0.5;
constexpr double kFarOff = 100000;
/// How far above and below its diamond a marker takes room, for its label and its hit area.
constexpr double kMarkerReach = 10;

/// Eases `value` toward `target`; true while it is still noticeably away.
bool ease(double& value, double target, double e) {
  // `e` is the share of the gap that stays: for a dt of 0.1 step() passes exp(-0.5), about 0.61,
  // so 39% is covered, and two steps of 0.05 cover the same. A gap of 0.0001 or less no longer
  // counts as moving; one of 0.00001 or less is closed exactly.
  const double d = target - value;
  const bool moving = std::abs(d) > 0.0001;
  if (std::abs(d) > 0.00001)
    value += d * (1 - e);
  else
    value = target;
  return moving;
}

}  // namespace

bool Camera::step(double dt) {
  const double e = std::exp(-5 * dt);
  yawTo += dt * spin;
  // The spin dies away while it adds up, so a spin of 1 turns the target by about 0.4 radians in
  // all. Below 0.002 it is cut to zero, or step() would go on reporting motion too small to see.
  spin *= std::exp(-2.5 * dt);
  if (std::abs(spin) < 0.002) spin = 0;
  bool moving = spin != 0;
  // ease() stands before `||` so that it runs even when something already moves; the other way
  // round the later values would stop easing.
  moving = ease(yaw, yawTo, e) || moving;
  moving = ease(pitch, pitchTo, e) || moving;
  moving = ease(distance, distanceTo, e) || moving;
  moving = ease(lookX, lookXTo, e) || moving;
  moving = ease(lookY, lookYTo, e) || moving;
  moving = ease(lookZ, lookZTo, e) || moving;
  return moving;
}

void Camera::turn(double angle) {
  yaw += angle;
  yawTo += angle;
}

void Camera::jump() {
  yaw = yawTo;
  pitch = pitchTo;
  distance = distanceTo;
  lookX = lookXTo;
  lookY = lookYTo;
  lookZ = lookZTo;
  spin = 0;
}

void Camera::place(double x, double y, double z, double from, double to) {
  lookX = lookXTo = x;
  lookY = lookYTo = y;
  lookZ = lookZTo = z;
  distance = from;
  distanceTo = to;
  spin = 0;
}

Projection::Mapped Projection::map(double x, double y, double z) const {
  const double rx = x - lookX_, ry = y - lookY_, rz = z - lookZ_;
  // Yaw is applied first, then pitch, and the distance is added last: the point looked at lands at
  // across 0, up 0 and depth `distance_`.
  const double f = rx * sy_ + rz * cy_;
  return {rx * cy_ - rz * sy_, ry * cp_ - f * sp_, ry * sp_ + f * cp_ + distance_};
}

Projection::Projection(const Scene& scene, const Camera& camera, view::Size size, double topInset)
    : cy_(std::cos(camera.yaw)),
      sy_(std::sin(camera.yaw)),
      cp_(std::cos(camera.pitch)),
      sp_(std::sin(camera.pitch)),
      lookX_(camera.lookX),
      lookY_(camera.lookY),
      lookZ_(camera.lookZ),
      distance_(camera.distance),
      width_(size.width),
      height_(size.height) {
  // The inset strip counts neither for scale nor for centre: 800 by 600 with an inset of 50 gives
  // a focal length of 605 and a centre of (400, 325).
  const double usable = size.height - topInset;
  focal = 1.1 * std::min(size.width, usable);
  centre = {size.width / 2, topInset + usable / 2};
  const std::size_t n = scene.count();
  points.assign(n, view::Point{});
  spriteSizes.assign(n, 0);
  depths.assign(n, 0);
  haze.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const auto m = map(scene.xs()[i], scene.ys()[i], scene.zs()[i]);
    depths[i] = m.depth;
    // A body this close keeps sprite size 0, which is what shown() tests; the others get at least
    // 14.
    if (m.depth < kNearPlane) continue;
    points[i] = {centre.x + m.across * focal / m.depth, centre.y - m.up * focal / m.depth};
    spriteSizes[i] = std::clamp((0.5 * scene.sizes()[i] + 0.16) * focal / m.depth, 14.0, 300.0);
    // Haze spans 1.1 to either side of the camera's distance: at distance 3.1, depth 2.0 gives 0,
    // 3.1 gives 0.5 and 4.2 gives 1.
    haze[i] = std::clamp((m.depth - (distance_ - 1.1)) / 2.2, 0.0, 1.0);
  }
  farToNear.resize(n);
  for (std::size_t i = 0; i < n; ++i) farToNear[i] = static_cast<int>(i);
  std::sort(farToNear.begin(), farToNear.end(), [&](int a, int b) {
    const double da = depths[static_cast<std::size_t>(a)], db = depths[static_cast<std::size_t>(b)];
    return da != db ? da > db : a < b;
  });
  // Markers stay on screen: one outside the bounds, or behind the camera, slides along the ray from the centre to
  // their edge, the right one leaving room for its label.
  for (const auto& marker : scene.markers()) {
    const auto p = point(marker.x, marker.y, marker.z, true);
    const double n = static_cast<double>(g_utf8_strlen(marker.label.c_str(), -1));
    const double left = 24, top = topInset + 64, right = width_ - 34 - 7.6 * n, bottom = height_ - 80;
    // An empty entry still goes in, as `markers` must keep the indexes of scene.markers() for
    // markerBox() and hitMarker().
    if (!p || right <= 24 || top >= bottom) {
      markers.emplace_back();
      continue;
    }
    if (p->x >= left && p->x < right && p->y >= top && p->y < bottom) {
      markers.push_back(p);
      continue;
    }
    const view::Point v = *p - centre;
    double s = 1;
    // The smallest factor wins, which is the edge met first: with the centre at 400, the right
    // bound at 700 and v.x at 600, s is 0.5 and x becomes 700.
    if (v.x > 0) s = std::min(s, (right - centre.x) / v.x);
    if (v.x < 0) s = std::min(s, (24 - centre.x) / v.x);
    if (v.y > 0) s = std::min(s, (bottom - centre.y) / v.y);
    if (v.y < 0) s = std::min(s, (top - centre.y) / v.y);
    s = std::clamp(s, 0.0, 1.0);
    markers.push_back(view::Point{centre.x + v.x * s, centre.y + v.y * s});
  }
  spreadMarkers(scene, topInset + 64, height_ - 80);
}

void Projection::spreadMarkers(const Scene& scene, double top, double bottom) {
  // Markers pinned to one edge, or lying close, would write their labels over each other. The stronger neighbours
  // come first; each later one moves up or down, the least way, clear of those placed, and goes unshown when the
  // view has no such place.
  std::vector<view::Rect> placed;
  const auto clear = [&](const view::Rect& box) {
    return std::ranges::none_of(placed, [&](const view::Rect& b) {
      return std::min(b.right(), box.right()) > std::max(b.x, box.x) &&
             std::min(b.bottom(), box.bottom()) > std::max(b.y, box.y);
    });
  };
  for (std::size_t i = 0; i < markers.size(); ++i) {
    if (!markers[i]) continue;
    const auto q = *markers[i];
    // The marker's own height comes first, then the places just below and just above each one
    // placed. With one at 100 taking 90 to 110, a marker at 105 in the same columns can go to 120
    // or 80, and takes 120 as the shorter way.
    std::vector<double> ys{q.y};
    for (const auto& b : placed) {
      ys.push_back(b.bottom() + kMarkerReach);
      ys.push_back(b.y - kMarkerReach);
    }
    std::optional<double> best;
    for (const double y : ys) {
      const auto box = markerBox(scene, i, {q.x, y});
      // The bounds are asked only of a moved place, so rounding at an edge cannot drop a pinned
      // marker from its own height.
      if ((y != q.y && (y < top || y > bottom)) || !clear(box)) continue;
      if (!best || std::abs(y - q.y) < std::abs(*best - q.y)) best = y;
    }
    if (!best) {
      markers[i].reset();
      continue;
    }
    markers[i] = view::Point{q.x, *best};
    placed.push_back(markerBox(scene, i, *markers[i]));
  }
}

view::Rect Projection::markerBox(const Scene& scene, std::size_t i, view::Point at) {
  const double n = static_cast<double>(g_utf8_strlen(scene.markers()[i].label.c_str(), -1));
  return {at.x - 10, at.y - kMarkerReach, 32 + 7.6 * n, 2 * kMarkerReach};
}

std::optional<view::Point> Projection::point(double x, double y, double z, bool behindToo) const {
  const auto m = map(x, y, z);
  if (m.depth >= kNearPlane)
    return view::Point{centre.x + m.across * focal / m.depth, centre.y - m.up * focal / m.depth};
  // Dividing by a depth behind the camera would mirror the point, so its direction alone is used;
  // a point straight behind has none.
  if (!behindToo || (m.across == 0 && m.up == 0)) return std::nullopt;
  const double length = std::sqrt(m.across * m.across + m.up * m.up);
  return view::Point{centre.x + kFarOff * m.across / length, centre.y - kFarOff * m.up / length};
}

double Projection::body(int i) const { return std::max(0.09 * spriteSizes[static_cast<std::size_t>(i)], 4.0); }

double Projection::nearFade(int i) const {
  return std::clamp((depths[static_cast<std::size_t>(i)] - kNearPlane) / 0.4, 0.0, 1.0);
}

std::optional<int> Projection::hit(view::Point position) const {
  for (auto it = farToNear.rbegin(); it != farToNear.rend(); ++it) {
    const int i = *it;
    if (!shown(i)) continue;
    const double radius = std::max(body(i) + 6, 10.0);
    const auto d = position - points[static_cast<std::size_t>(i)];
    if (std::sqrt(d.x * d.x + d.y * d.y) <= radius) return i;
  }
  return std::nullopt;
}

std::optional<int> Projection::hitMarker(const Scene& scene, view::Point position) const {
  for (std::size_t i = 0; i < markers.size() && i < scene.markers().size(); ++i) {
    if (!markers[i]) continue;
    const auto box = markerBox(scene, i, *markers[i]);
    if (position.x >= box.x && position.x < box.right() && position.y >= box.y && position.y < box.bottom())
      return static_cast<int>(i);
  }
  return std::nullopt;
}

Glow& Glow::of(const std::shared_ptr<const Scene>& scene) {
  // Scenes are compared by pointer, so a rebuilt scene starts at rest with everything lit, and no
  // focus index of the old one carries over.
  if (scene == builtFor_) return *this;
  builtFor_ = scene;
  focus_.reset();
  settled_ = true;
  const std::size_t bodies = scene ? scene->count() : 0, links = scene ? scene->links().size() : 0;
  lit.assign(bodies, 1);
  near.assign(bodies, 0);
  focused.assign(bodies, 0);
  linkHot.assign(links, 0);
  linkLit.assign(links, 1);
  return *this;
}

bool Glow::step(const std::shared_ptr<const Scene>& scene, std::optional<int> focus, std::optional<double> dt) {
  of(scene);
  const std::size_t bodies = lit.size();
  if (focus && (*focus < 0 || static_cast<std::size_t>(*focus) >= bodies)) focus.reset();
  if (focus == focus_ && settled_) return false;
  focus_ = focus;
  // With a dt of 0.09 a fade covers about 63% of its gap; without dt k is 1 and it arrives in this
  // step.
  const double k = dt ? 1 - std::exp(-*dt / 0.09) : 1;
  std::vector<char> inNear(bodies, 0);
  if (focus) {
    inNear[static_cast<std::size_t>(*focus)] = 1;
    for (const auto& [other, weight] : scene->neighbours()[static_cast<std::size_t>(*focus)])
      inNear[static_cast<std::size_t>(other)] = 1;
  }
  bool moving = false;
  const auto toward = [&](double& v, double t) {
    if (v != t) v += (t - v) * k;
    if (std::abs(t - v) >= 0.004)
      moving = true;
    else
      v = t;
  };
  const auto sun = scene ? scene->sun() : std::nullopt;
  for (std::size_t i = 0; i < bodies; ++i) {
    const bool isSun = sun && static_cast<std::size_t>(*sun) == i;
    toward(lit[i], !focus || inNear[i] || isSun ? 1 : 0);
    toward(near[i], inNear[i] ? 1 : 0);
    toward(focused[i], focus && static_cast<std::size_t>(*focus) == i ? 1 : 0);
  }
  static const std::vector<kz::GenreLink> none;
  const auto& links = scene ? scene->links() : none;
  for (std::size_t l = 0; l < linkHot.size() && l < links.size(); ++l) {
    const bool touching = focus && (links[l].from == *focus || links[l].to == *focus);
    toward(linkHot[l], touching ? 1 : 0);
    toward(linkLit[l], !focus || touching ? 1 : 0);
  }
  settled_ = !moving;
  return moving;
}

}  // namespace ui::genre_map
