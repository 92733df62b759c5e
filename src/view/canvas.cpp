#include "view/canvas.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <map>
#include <numbers>
#include <optional>
#include <tuple>
#include <vector>

#include <cairo.h>

#include "view/blur.hpp"
#include "view/image.hpp"

namespace view {

namespace {

void setColor(cairo_t* cr, Color c) { cairo_set_source_rgba(cr, c.red(), c.green(), c.blue(), c.alpha()); }

void tracePath(cairo_t* cr, const Path& p) {
  cairo_new_path(cr);
  for (const auto& s : p.steps()) {
    switch (s.op) {
      case Path::Op::move:
        cairo_move_to(cr, s.a.x, s.a.y);
        break;
      case Path::Op::line:
        cairo_line_to(cr, s.a.x, s.a.y);
        break;
      case Path::Op::curve:
        cairo_curve_to(cr, s.a.x, s.a.y, s.b.x, s.b.y, s.c.x, s.c.y);
        break;
      case Path::Op::close:
        cairo_close_path(cr);
        break;
    }
  }
}

void traceRounded(cairo_t* cr, const Rect& r, const Radii& radii) {
  if (radii.zero()) {
    cairo_new_path(cr);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    return;
  }
  tracePath(cr, Path().addRounded(r, radii));
}

cairo_pattern_t* makeGradient(const Gradient& g, const Rect& area) {
  auto at = [&](Alignment a) {
    return Point{area.x + (a.x + 1) / 2 * area.width, area.y + (a.y + 1) / 2 * area.height};
  };
  cairo_pattern_t* pat;
  if (g.kind == Gradient::Kind::linear) {
    const Point a = at(g.from), b = at(g.to);
    pat = cairo_pattern_create_linear(a.x, a.y, b.x, b.y);
  } else {
    const Point c = at(g.from);
    const double radius = g.radius * std::min(area.width, area.height);
    pat = cairo_pattern_create_radial(c.x, c.y, 0, c.x, c.y, radius);
  }
  for (const auto& s : g.stops) {
    cairo_pattern_add_color_stop_rgba(pat, s.at, s.color.red(), s.color.green(), s.color.blue(), s.color.alpha());
  }
  return pat;
}

cairo_operator_t operatorOf(BlendMode m) {
  switch (m) {
    case BlendMode::screen:
      return CAIRO_OPERATOR_SCREEN;
    case BlendMode::multiply:
      return CAIRO_OPERATOR_MULTIPLY;
    case BlendMode::add:
      return CAIRO_OPERATOR_ADD;
    case BlendMode::normal:
      break;
  }
  return CAIRO_OPERATOR_OVER;
}

/// Whether a picture of `perUnitX` by `perUnitY` pixels per unit of the current user space maps one to one onto
/// the pixels of the surface being painted (no rotation, no scaling on the way).
bool oneToOne(cairo_t* cr, double perUnitX, double perUnitY) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  double sx = 1, sy = 1;
  cairo_surface_get_device_scale(cairo_get_group_target(cr), &sx, &sy);
  constexpr double kSame = 1e-9;
  return m.xy == 0 && m.yx == 0 && std::abs(m.xx * sx / perUnitX - 1) < kSame &&
         std::abs(m.yy * sy / perUnitY - 1) < kSame;
}

/// The point of user space nearest to `p` that lies on a corner of the surface's pixels. A picture that maps one
/// to one (see `oneToOne`) drawn from there is copied; from anywhere else it is resampled, which costs many times
/// more for what is a blur of less than a pixel.
Point onWholePixels(cairo_t* cr, Point p) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  cairo_surface_t* target = cairo_get_group_target(cr);
  double sx = 1, sy = 1, ox = 0, oy = 0;
  cairo_surface_get_device_scale(target, &sx, &sy);
  cairo_surface_get_device_offset(target, &ox, &oy);
  double x = p.x, y = p.y;
  cairo_user_to_device(cr, &x, &y);
  x = (std::round(x * sx + ox) - ox) / sx;
  y = (std::round(y * sy + oy) - oy) / sy;
  return {(x - m.x0) / m.xx, (y - m.y0) / m.yy};
}

/// The largest rectangle inside `r` (in user space) whose edges lie on whole pixels of the surface; empty when
/// none does. The user space must map one to one onto the surface's pixels (see `oneToOne`).
Rect insideWholePixels(cairo_t* cr, const Rect& r) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  cairo_surface_t* target = cairo_get_group_target(cr);
  double sx = 1, sy = 1, ox = 0, oy = 0;
  cairo_surface_get_device_scale(target, &sx, &sy);
  cairo_surface_get_device_offset(target, &ox, &oy);
  double x1 = r.x, y1 = r.y, x2 = r.right(), y2 = r.bottom();
  cairo_user_to_device(cr, &x1, &y1);
  cairo_user_to_device(cr, &x2, &y2);
  // To the surface's pixels, inward to whole ones, and back.
  auto back = [](double v, double scale, double offset, double origin, double perUnit) {
    return ((v - offset) / scale - origin) / perUnit;
  };
  const double l = std::ceil(x1 * sx + ox), t = std::ceil(y1 * sy + oy);
  const double rr = std::floor(x2 * sx + ox), b = std::floor(y2 * sy + oy);
  if (rr <= l || b <= t) return {};
  const double ux1 = back(l, sx, ox, m.x0, m.xx), uy1 = back(t, sy, oy, m.y0, m.yy);
  const double ux2 = back(rr, sx, ox, m.x0, m.xx), uy2 = back(b, sy, oy, m.y0, m.yy);
  return {ux1, uy1, ux2 - ux1, uy2 - uy1};
}

/// The rows of `area` outside of which a vertical linear gradient is wholly transparent (user space, on whole pixels
/// of the surface), so that a shade fading in from nothing is blended only where it shows: the pixels left out take
/// a transparent colour, which changes nothing. None when the gradient is of another kind or fades at neither end,
/// or the user space is turned; an empty rectangle when no stop shows.
std::optional<Rect> visibleRows(cairo_t* cr, const Gradient& g, const Rect& area) {
  if (g.kind != Gradient::Kind::linear || g.from.x != g.to.x || g.from.y == g.to.y || g.stops.empty())
    return std::nullopt;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  if (m.xy != 0 || m.yx != 0 || m.yy <= 0 || m.xx == 0) return std::nullopt;
  // As the pattern orders its stops: by offset within 0 to 1, equal ones in the order given.
  auto stops = g.stops;
  for (auto& s : stops) s.at = std::clamp(s.at, 0.0, 1.0);
  // An insertion sort keeps equal offsets in their order; a gradient has a handful of stops.
  for (std::size_t i = 1; i < stops.size(); ++i)
    for (std::size_t j = i; j > 0 && stops[j].at < stops[j - 1].at; --j) std::swap(stops[j], stops[j - 1]);
  const auto clear = [](const Gradient::Stop& s) { return !s.color.visible(); };
  const auto lead = static_cast<std::size_t>(std::find_if_not(stops.begin(), stops.end(), clear) - stops.begin());
  if (lead == stops.size()) return Rect{};
  const auto trail = static_cast<std::size_t>(std::find_if_not(stops.rbegin(), stops.rend(), clear) - stops.rbegin());
  if (lead == 0 && trail == 0) return std::nullopt;
  // Before the first stop the pattern keeps its colour, and after the last one the last one's.
  const double from = area.y + (g.from.y + 1) / 2 * area.height, to = area.y + (g.to.y + 1) / 2 * area.height;
  const bool down = to > from;
  auto yAt = [&](double t) { return from + t * (to - from); };
  double low = area.y, high = area.bottom();
  if (lead > 0) (down ? low : high) = yAt(stops[lead - 1].at);
  if (trail > 0) (down ? high : low) = yAt(stops[stops.size() - trail].at);
  low = std::max(low, area.y);
  high = std::min(high, area.bottom());
  if (high <= low) return Rect{};
  // Out to whole pixels: a row left out has its centre, where the gradient is read, in the transparent part. The
  // sides lie a pixel beyond the area, where the fill covers nothing, so that no pixel of it is clipped in part.
  cairo_surface_t* target = cairo_get_group_target(cr);
  double sx = 1, sy = 1, ox = 0, oy = 0;
  cairo_surface_get_device_scale(target, &sx, &sy);
  cairo_surface_get_device_offset(target, &ox, &oy);
  const auto pixelY = [&](double y) { return (m.yy * y + m.y0) * sy + oy; };
  const auto userY = [&](double p) { return ((p - oy) / sy - m.y0) / m.yy; };
  const auto pixelX = [&](double x) { return (m.xx * x + m.x0) * sx + ox; };
  const auto userX = [&](double p) { return ((p - ox) / sx - m.x0) / m.xx; };
  const double top = userY(std::floor(pixelY(low))), bottom = userY(std::ceil(pixelY(high)));
  const double left = std::min(pixelX(area.x), pixelX(area.right())) - 1;
  const double right = std::max(pixelX(area.x), pixelX(area.right())) + 1;
  const double x1 = userX(std::floor(left)), x2 = userX(std::ceil(right));
  return Rect{std::min(x1, x2), top, std::abs(x2 - x1), bottom - top};
}

/// Shadow masks at device size, by shape and blur, kept for the run (bounded, least recently used first out).
class ShadowCache {
 public:
  ShadowCache() = default;
  ShadowCache(const ShadowCache&) = delete;
  ShadowCache& operator=(const ShadowCache&) = delete;
  ~ShadowCache() {
    for (auto& [key, entry] : map_) cairo_surface_destroy(entry.first);
  }
  using Key = std::tuple<long, long, long, long, long, long, long, long>;
  cairo_surface_t* get(const Key& key) {
    auto it = map_.find(key);
    if (it == map_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second.second);
    return it->second.first;
  }
  void put(const Key& key, cairo_surface_t* s) {
    order_.push_front(key);
    map_[key] = {s, order_.begin()};
    while (map_.size() > kCapacity) {
      auto last = order_.back();
      cairo_surface_destroy(map_[last].first);
      map_.erase(last);
      order_.pop_back();
    }
  }

 private:
  static constexpr std::size_t kCapacity = 256;
  std::map<Key, std::pair<cairo_surface_t*, std::list<Key>::iterator>> map_;
  std::list<Key> order_;
};

ShadowCache& shadowCache() {
  static ShadowCache cache;  // UI thread only; masks are immutable once made
  return cache;
}

}  // namespace

Canvas::Canvas(_cairo* cr, double scale) : cr_(cr), scale_(scale) {}

void Canvas::save() { cairo_save(cr_); }
void Canvas::restore() { cairo_restore(cr_); }
void Canvas::translate(double dx, double dy) { cairo_translate(cr_, dx, dy); }
void Canvas::scale(double sx, double sy) { cairo_scale(cr_, sx, sy); }

void Canvas::transform(const Matrix& m) {
  if (m.isTranslation()) {
    if (m.x0 != 0 || m.y0 != 0) cairo_translate(cr_, m.x0, m.y0);
    return;
  }
  cairo_matrix_t cm{m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
  cairo_transform(cr_, &cm);
}

Matrix Canvas::currentTransform() const {
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}

void Canvas::clipRect(const Rect& r) {
  cairo_new_path(cr_);
  cairo_rectangle(cr_, r.x, r.y, r.width, r.height);
  cairo_clip(cr_);
}

void Canvas::clipRounded(const Rect& r, const Radii& radii) {
  traceRounded(cr_, r, radii);
  cairo_clip(cr_);
}

void Canvas::clipPath(const Path& p) {
  tracePath(cr_, p);
  cairo_clip(cr_);
}

void Canvas::clipRects(const std::vector<Rect>& rects) {
  cairo_new_path(cr_);
  for (const auto& r : rects) cairo_rectangle(cr_, r.x, r.y, r.width, r.height);
  cairo_clip(cr_);
}

Rect Canvas::clipBounds() const {
  double x1, y1, x2, y2;
  cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
  return {x1, y1, x2 - x1, y2 - y1};
}

bool Canvas::rejects(const Rect& r) const {
  if (r.empty()) return true;
  return !clipBounds().intersects(r);
}

void Canvas::clear() {
  cairo_save(cr_);
  cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr_);
  cairo_restore(cr_);
}

void Canvas::fillRect(const Rect& r, Color c) {
  if (!c.visible()) return;
  setColor(cr_, c);
  cairo_new_path(cr_);
  cairo_rectangle(cr_, r.x, r.y, r.width, r.height);
  cairo_fill(cr_);
}

void Canvas::fillRounded(const Rect& r, const Radii& radii, Color c) {
  if (!c.visible()) return;
  setColor(cr_, c);
  traceRounded(cr_, r, radii);
  cairo_fill(cr_);
}

void Canvas::fillRounded(const Rect& r, const Radii& radii, const Gradient& g) {
  const auto span = visibleRows(cr_, g, r);
  if (span && span->empty()) return;
  cairo_pattern_t* pat = makeGradient(g, r);
  cairo_set_source(cr_, pat);
  if (span) {
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, span->x, span->y, span->width, span->height);
    cairo_clip(cr_);
  }
  traceRounded(cr_, r, radii);
  cairo_fill(cr_);
  if (span) cairo_restore(cr_);
  cairo_pattern_destroy(pat);
}

void Canvas::fillPath(const Path& p, Color c, bool evenOdd) {
  if (!c.visible()) return;
  setColor(cr_, c);
  tracePath(cr_, p);
  cairo_set_fill_rule(cr_, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  cairo_fill(cr_);
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
}

void Canvas::fillPath(const Path& p, const Gradient& g, const Rect& area) {
  cairo_pattern_t* pat = makeGradient(g, area);
  cairo_set_source(cr_, pat);
  tracePath(cr_, p);
  cairo_fill(cr_);
  cairo_pattern_destroy(pat);
}

namespace {
void applyStroke(cairo_t* cr, const Stroke& s) {
  setColor(cr, s.color);
  cairo_set_line_width(cr, s.width);
  cairo_set_line_cap(cr, s.cap == LineCap::round    ? CAIRO_LINE_CAP_ROUND
                         : s.cap == LineCap::square ? CAIRO_LINE_CAP_SQUARE
                                                    : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, s.join == LineJoin::round   ? CAIRO_LINE_JOIN_ROUND
                          : s.join == LineJoin::bevel ? CAIRO_LINE_JOIN_BEVEL
                                                      : CAIRO_LINE_JOIN_MITER);
  cairo_set_dash(cr, s.dashes.data(), static_cast<int>(s.dashes.size()), s.dashOffset);
}
}  // namespace

void Canvas::strokeRounded(const Rect& r, const Radii& radii, const Stroke& s) {
  if (!s.color.visible() || s.width <= 0) return;
  applyStroke(cr_, s);
  traceRounded(cr_, r, radii);
  cairo_stroke(cr_);
  cairo_set_dash(cr_, nullptr, 0, 0);
}

void Canvas::strokePath(const Path& p, const Stroke& s) {
  if (!s.color.visible() || s.width <= 0) return;
  applyStroke(cr_, s);
  tracePath(cr_, p);
  cairo_stroke(cr_);
  cairo_set_dash(cr_, nullptr, 0, 0);
}

void Canvas::fillOval(const Rect& r, Color c) {
  if (!c.visible()) return;
  setColor(cr_, c);
  cairo_new_path(cr_);
  cairo_save(cr_);
  cairo_translate(cr_, r.x + r.width / 2, r.y + r.height / 2);
  cairo_scale(cr_, r.width / 2, r.height / 2);
  cairo_arc(cr_, 0, 0, 1, 0, 2 * std::numbers::pi);
  cairo_restore(cr_);
  cairo_fill(cr_);
}

void Canvas::drawShadow(const Rect& r, const Radii& radii, const Shadow& s, const std::optional<Rect>& covered) {
  if (!s.color.visible()) return;
  const Rect shape = r.inflated(s.spread).translated(s.offset);
  if (shape.empty()) return;
  if (s.blur <= 0) {
    fillRounded(shape, radii, s.color);
    return;
  }
  // The mask is made once per shape and blur at device size, so painting it never scales.
  const double dev = scale_;
  const double pad = std::ceil(s.blur * 3);
  auto q = [](double v) { return std::lround(v * 4); };
  const ShadowCache::Key key{q(shape.width),       q(shape.height),     q(radii.topLeft), q(radii.topRight),
                             q(radii.bottomRight), q(radii.bottomLeft), q(s.blur),        q(dev)};
  cairo_surface_t* mask = shadowCache().get(key);
  if (!mask) {
    const int w = static_cast<int>(std::ceil((shape.width + 2 * pad) * dev));
    const int h = static_cast<int>(std::ceil((shape.height + 2 * pad) * dev));
    mask = cairo_image_surface_create(CAIRO_FORMAT_A8, std::max(1, w), std::max(1, h));
    cairo_t* mc = cairo_create(mask);
    cairo_scale(mc, dev, dev);
    traceRounded(mc, {pad, pad, shape.width, shape.height}, radii);
    cairo_set_source_rgba(mc, 0, 0, 0, 1);
    cairo_fill(mc);
    cairo_destroy(mc);
    cairo_surface_flush(mask);
    boxBlur(cairo_image_surface_get_data(mask), w, h, cairo_image_surface_get_stride(mask), 1, s.blur * dev,
            BlurEdges::empty);
    cairo_surface_mark_dirty(mask);
    cairo_surface_set_device_scale(mask, dev, dev);
    shadowCache().put(key, mask);
  }
  setColor(cr_, s.color);
  const Point corner{shape.x - pad, shape.y - pad};
  const bool whole = oneToOne(cr_, dev, dev);
  const Point at = whole ? onWholePixels(cr_, corner) : corner;
  // Under an opaque box most of the mask is hidden: only the bands around the covered part are blended, each
  // clipped on whole pixels so that they meet without a seam. The mask's own edges lie on whole pixels too.
  const Rect area{at.x, at.y, cairo_image_surface_get_width(mask) / dev, cairo_image_surface_get_height(mask) / dev};
  const Rect hole = covered && whole ? insideWholePixels(cr_, *covered).intersected(area) : Rect{};
  if (hole.empty()) {
    cairo_mask_surface(cr_, mask, at.x, at.y);
    return;
  }
  const Rect bands[] = {{area.x, area.y, area.width, hole.y - area.y},
                        {area.x, hole.bottom(), area.width, area.bottom() - hole.bottom()},
                        {area.x, hole.y, hole.x - area.x, hole.height},
                        {hole.right(), hole.y, area.right() - hole.right(), hole.height}};
  for (const Rect& band : bands) {
    if (band.width <= 0 || band.height <= 0) continue;
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, band.x, band.y, band.width, band.height);
    cairo_clip(cr_);
    cairo_mask_surface(cr_, mask, at.x, at.y);
    cairo_restore(cr_);
  }
}

void Canvas::drawImage(const Image& image, const Rect& dest, double opacity) {
  auto* surface = static_cast<cairo_surface_t*>(image.native());
  if (!surface || dest.empty()) return;
  cairo_save(cr_);
  // The picture's own pixels are the units here; a picture cached at device size maps 1:1 to device pixels, and is
  // placed on whole ones, so that it is copied rather than resampled.
  const double sx = dest.width / image.width(), sy = dest.height / image.height();
  const Point corner{dest.x, dest.y};
  const Point at = oneToOne(cr_, 1 / sx, 1 / sy) ? onWholePixels(cr_, corner) : corner;
  cairo_translate(cr_, at.x, at.y);
  cairo_scale(cr_, sx, sy);
  cairo_set_source_surface(cr_, surface, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
  cairo_new_path(cr_);
  cairo_rectangle(cr_, 0, 0, image.width(), image.height());
  cairo_clip(cr_);
  cairo_paint_with_alpha(cr_, opacity);
  cairo_restore(cr_);
}

void Canvas::tileImage(const Image& image, const Rect& area, double opacity, BlendMode mode) {
  auto* surface = static_cast<cairo_surface_t*>(image.native());
  if (!surface || area.empty()) return;
  cairo_save(cr_);
  cairo_set_source_surface(cr_, surface, area.x, area.y);
  cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_REPEAT);
  cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_FAST);
  cairo_set_operator(cr_, operatorOf(mode));
  cairo_new_path(cr_);
  cairo_rectangle(cr_, area.x, area.y, area.width, area.height);
  cairo_clip(cr_);
  cairo_paint_with_alpha(cr_, opacity);
  cairo_restore(cr_);
}

namespace {

/// Which pixels of `area` (in pixels of the target) lie inside the clip, one byte each (1 inside), row by row. The
/// clip of a frame can be several rectangles (the damage of one frame) whose bounds take in pixels this frame did
/// not paint; those must keep what they show. A clip that is not made of rectangles counts as its bounds.
std::vector<unsigned char> clipMask(cairo_t* cr, const Rect& area, double sx, double sy, double ox, double oy, int w,
                                    int h) {
  const auto count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
  if (!list || list->status != CAIRO_STATUS_SUCCESS) {
    if (list) cairo_rectangle_list_destroy(list);
    return std::vector<unsigned char>(count, 1);
  }
  std::vector<unsigned char> inside(count, 0);
  for (int i = 0; i < list->num_rectangles; ++i) {
    const cairo_rectangle_t& c = list->rectangles[i];
    double ax = c.x, ay = c.y, bx = c.x + c.width, by = c.y + c.height;
    cairo_user_to_device(cr, &ax, &ay);
    cairo_user_to_device(cr, &bx, &by);
    const int x0 = std::clamp(static_cast<int>(std::floor(std::min(ax, bx) * sx + ox - area.x)), 0, w);
    const int x1 = std::clamp(static_cast<int>(std::ceil(std::max(ax, bx) * sx + ox - area.x)), 0, w);
    const int y0 = std::clamp(static_cast<int>(std::floor(std::min(ay, by) * sy + oy - area.y)), 0, h);
    const int y1 = std::clamp(static_cast<int>(std::ceil(std::max(ay, by) * sy + oy - area.y)), 0, h);
    if (x1 <= x0) continue;
    for (int y = y0; y < y1; ++y)
      std::memset(inside.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + x0, 1,
                  static_cast<std::size_t>(x1 - x0));
  }
  cairo_rectangle_list_destroy(list);
  return inside;
}

/// Calls `fn(from, to)` for each run of pixels in [from, to) of a row of the clip mask that lie inside it.
template <class Fn>
void eachRunInside(const unsigned char* inside, int from, int to, Fn&& fn) {
  int x = from;
  while (x < to) {
    while (x < to && !inside[x]) ++x;
    const int start = x;
    while (x < to && inside[x]) ++x;
    if (x > start) fn(start, x);
  }
}

}  // namespace

bool Canvas::blurBehind(const Rect& r, double sigma, BackdropMemory* memory) {
  if (sigma <= 0 || r.empty()) return true;
  // Inside a group (a dialog fading in or out) what lies behind is the window's picture under what the group holds
  // so far: the blur reads both, so that it fades with the group, and writes into the group.
  cairo_surface_t* target = cairo_get_group_target(cr_);
  cairo_surface_t* window = cairo_get_target(cr_);
  double x0 = r.x, y0 = r.y, x1 = r.right(), y1 = r.bottom();
  cairo_user_to_device(cr_, &x0, &y0);
  cairo_user_to_device(cr_, &x1, &y1);
  double cx1, cy1, cx2, cy2;
  cairo_clip_extents(cr_, &cx1, &cy1, &cx2, &cy2);
  cairo_user_to_device(cr_, &cx1, &cy1);
  cairo_user_to_device(cr_, &cx2, &cy2);
  // The whole backdrop, and the part of it within the clip, in device units.
  const Rect whole{std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0)};
  const Rect device =
      whole.intersected({std::min(cx1, cx2), std::min(cy1, cy2), std::abs(cx2 - cx1), std::abs(cy2 - cy1)});
  double sx = 1, sy = 1, ox = 0, oy = 0;
  cairo_surface_get_device_scale(target, &sx, &sy);
  cairo_surface_get_device_offset(target, &ox, &oy);
  const Rect px = Rect{device.x * sx + ox, device.y * sy + oy, device.width * sx, device.height * sy}.roundedOut();
  if (device.empty() || px.empty()) return true;
  cairo_surface_flush(target);
  const cairo_rectangle_int_t area{static_cast<int>(px.x), static_cast<int>(px.y), static_cast<int>(px.width),
                                   static_cast<int>(px.height)};
  cairo_surface_t* img = cairo_surface_map_to_image(target, &area);
  // The window's pixels under the same place, when the blur paints into a group.
  cairo_surface_t* under = nullptr;
  if (window != target) {
    double wsx = 1, wsy = 1, wox = 0, woy = 0;
    cairo_surface_get_device_scale(window, &wsx, &wsy);
    cairo_surface_get_device_offset(window, &wox, &woy);
    cairo_surface_flush(window);
    const cairo_rectangle_int_t below{static_cast<int>(std::floor(device.x * wsx + wox)),
                                      static_cast<int>(std::floor(device.y * wsy + woy)), area.width, area.height};
    under = cairo_surface_map_to_image(window, &below);
  }
  bool complete = true;
  const auto format = cairo_image_surface_get_format(img);
  if (format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24) {
    const int w = cairo_image_surface_get_width(img), h = cairo_image_surface_get_height(img);
    const int stride = cairo_image_surface_get_stride(img);
    unsigned char* data = cairo_image_surface_get_data(img);
    const auto inside = clipMask(cr_, px, sx, sy, ox, oy, w, h);
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
    // What the blur sees: the group's pixels over the window's (both premultiplied).
    std::vector<unsigned char> seen(rowBytes * static_cast<std::size_t>(h));
    const bool blend = under && cairo_surface_status(under) == CAIRO_STATUS_SUCCESS &&
                       cairo_image_surface_get_width(under) == w && cairo_image_surface_get_height(under) == h;
    const unsigned char* below = blend ? cairo_image_surface_get_data(under) : nullptr;
    const int belowStride = blend ? cairo_image_surface_get_stride(under) : 0;
    const bool belowOpaque = blend && cairo_image_surface_get_format(under) == CAIRO_FORMAT_RGB24;
    for (int y = 0; y < h; ++y) {
      const unsigned char* g = data + static_cast<std::ptrdiff_t>(y) * stride;
      unsigned char* out = seen.data() + rowBytes * static_cast<std::size_t>(y);
      if (!below) {
        std::memcpy(out, g, rowBytes);
        continue;
      }
      const unsigned char* b = below + static_cast<std::ptrdiff_t>(y) * belowStride;
      for (int x = 0; x < w; ++x, g += 4, b += 4, out += 4) {
        const int keep = 255 - g[3];
        for (int ch = 0; ch < 4; ++ch) {
          const int back = ch == 3 && belowOpaque ? 255 : b[ch];
          const int value = g[ch] + (back * keep + 127) / 255;
          out[ch] = static_cast<unsigned char>(value < 255 ? value : 255);
        }
      }
    }
    // The blur's input: without a memory, what the clip holds; with one, also a margin around it as wide as the
    // blur reaches (three box passes), read from what the memory kept.
    int inX = 0, inY = 0, inW = w, inH = h;
    std::vector<unsigned char> input;
    if (memory) {
      // Window pixels: the same place in every frame, whatever surface this one paints into.
      const int wx = static_cast<int>(px.x - std::lround(ox)), wy = static_cast<int>(px.y - std::lround(oy));
      const Rect all = Rect{whole.x * sx, whole.y * sy, whole.width * sx, whole.height * sy}.roundedOut();
      const int ax = static_cast<int>(all.x), ay = static_cast<int>(all.y);
      const int aw = static_cast<int>(all.width), ah = static_cast<int>(all.height);
      if (memory->x != ax || memory->y != ay || memory->width != aw || memory->height != ah || memory->scale != sx) {
        *memory = BackdropMemory{.x = ax, .y = ay, .width = aw, .height = ah, .scale = sx};
        memory->pixels.assign(static_cast<std::size_t>(aw) * static_cast<std::size_t>(ah) * 4, 0);
        memory->known.assign(static_cast<std::size_t>(aw) * static_cast<std::size_t>(ah), 0);
      }
      const auto slot = [&](int gx, int gy) {
        return static_cast<std::size_t>(gy - ay) * static_cast<std::size_t>(aw) + static_cast<std::size_t>(gx - ax);
      };
      // What this frame painted within the backdrop is kept.
      const int keepFrom = std::max(0, ax - wx), keepTo = std::min(w, ax + aw - wx);
      for (int y = std::max(0, ay - wy); y < std::min(h, ay + ah - wy); ++y) {
        const unsigned char* rowInside = inside.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
        const unsigned char* rowSeen = seen.data() + rowBytes * static_cast<std::size_t>(y);
        eachRunInside(rowInside, keepFrom, keepTo, [&](int from, int to) {
          const std::size_t m = slot(wx + from, wy + y);
          const auto n = static_cast<std::size_t>(to - from);
          std::memcpy(memory->pixels.data() + m * 4, rowSeen + static_cast<std::size_t>(from) * 4, n * 4);
          std::memset(memory->known.data() + m, 1, n);
        });
      }
      const int margin = 3 * std::max(1, static_cast<int>(std::lround(sigma * sx * std::sqrt(3.0)))) + 1;
      const int left = std::max(ax, wx - margin), top = std::max(ay, wy - margin);
      const int right = std::min(ax + aw, wx + w + margin), bottom = std::min(ay + ah, wy + h + margin);
      inX = wx - left;
      inY = wy - top;
      inW = std::max(0, right - left);
      inH = std::max(0, bottom - top);
      const std::size_t inRowBytes = static_cast<std::size_t>(inW) * 4;
      input.assign(inRowBytes * static_cast<std::size_t>(inH), 0);
      for (int y = 0; y < inH; ++y) {
        const std::size_t m = slot(left, top + y);
        unsigned char* kept = memory->pixels.data() + m * 4;
        unsigned char* known = memory->known.data() + m;
        const int syp = y - inY;
        for (int x = 0; x < inW; ++x) {
          if (known[x]) continue;
          // Never painted since the backdrop came here: the window's pixel stands in for this frame, and is taken
          // as known, so that the one repaint asked for settles it.
          complete = false;
          const int sxp = x - inX;
          if (sxp >= 0 && syp >= 0 && sxp < w && syp < h)
            std::memcpy(kept + static_cast<std::size_t>(x) * 4,
                        seen.data() + rowBytes * static_cast<std::size_t>(syp) + static_cast<std::size_t>(sxp) * 4, 4);
          known[x] = 1;
        }
        std::memcpy(input.data() + inRowBytes * static_cast<std::size_t>(y), kept, inRowBytes);
      }
    } else {
      input = std::move(seen);
    }
    // The four channels blurred together, with the same three box passes as shadows; only what the clip holds is
    // written back.
    boxBlur(input.data(), inW, inH, inW * 4, 4, sigma * sx, BlurEdges::repeat);
    const int writeFrom = std::max(0, -inX), writeTo = std::min(w, inW - inX);
    for (int y = std::max(0, -inY); y < std::min(h, inH - inY); ++y) {
      const unsigned char* rowInside = inside.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
      unsigned char* out = data + static_cast<std::ptrdiff_t>(y) * stride;
      eachRunInside(rowInside, writeFrom, writeTo, [&](int from, int to) {
        const auto at =
            static_cast<std::size_t>(y + inY) * static_cast<std::size_t>(inW) + static_cast<std::size_t>(from + inX);
        std::memcpy(out + static_cast<std::size_t>(from) * 4, input.data() + at * 4,
                    static_cast<std::size_t>(to - from) * 4);
      });
    }
    cairo_surface_mark_dirty(img);
  }
  if (under) cairo_surface_unmap_image(window, under);
  cairo_surface_unmap_image(target, img);
  cairo_surface_mark_dirty(target);
  return complete;
}

Image paintToImage(const Rect& area, double scale, const std::function<void(Canvas&)>& fn) {
  const int w = std::max(1, static_cast<int>(std::ceil(area.width * scale)));
  const int h = std::max(1, static_cast<int>(std::ceil(area.height * scale)));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  cairo_translate(cr, -area.x, -area.y);
  {
    Canvas canvas(cr, scale);
    fn(canvas);
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  Image img = ImageSurface::wrap(surface, scale);
  cairo_surface_destroy(surface);
  return img;
}

void Canvas::beginGroup() { cairo_push_group(cr_); }

void Canvas::clipToPixelsAround(const Rect& r) {
  double sx = 1, sy = 1, ox = 0, oy = 0;
  cairo_surface_t* target = cairo_get_group_target(cr_);
  cairo_surface_get_device_scale(target, &sx, &sy);
  cairo_surface_get_device_offset(target, &ox, &oy);
  double left = kInfinity, top = kInfinity, right = -kInfinity, bottom = -kInfinity;
  for (Point corner : {Point{r.x, r.y}, Point{r.right(), r.y}, Point{r.x, r.bottom()}, Point{r.right(), r.bottom()}}) {
    cairo_user_to_device(cr_, &corner.x, &corner.y);
    left = std::min(left, corner.x * sx + ox);
    right = std::max(right, corner.x * sx + ox);
    top = std::min(top, corner.y * sy + oy);
    bottom = std::max(bottom, corner.y * sy + oy);
  }
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  cairo_identity_matrix(cr_);
  cairo_new_path(cr_);
  cairo_rectangle(cr_, (std::floor(left) - ox) / sx, (std::floor(top) - oy) / sy,
                  (std::ceil(right) - std::floor(left)) / sx, (std::ceil(bottom) - std::floor(top)) / sy);
  cairo_clip(cr_);
  cairo_set_matrix(cr_, &m);
}

void Canvas::endGroup(double opacity, BlendMode mode) {
  cairo_pop_group_to_source(cr_);
  cairo_save(cr_);
  cairo_set_operator(cr_, operatorOf(mode));
  cairo_paint_with_alpha(cr_, opacity);
  cairo_restore(cr_);
}

void Canvas::endGroupDesaturated(double amount, double opacity) {
  // The group's pixels are drained toward their luminance in place (premultiplied, so transparent stays so).
  cairo_pattern_t* group = cairo_pop_group(cr_);
  cairo_surface_t* surface = nullptr;
  if (cairo_pattern_get_surface(group, &surface) == CAIRO_STATUS_SUCCESS && amount > 0) {
    cairo_surface_t* img = cairo_surface_map_to_image(surface, nullptr);
    if (cairo_image_surface_get_format(img) == CAIRO_FORMAT_ARGB32) {
      const int w = cairo_image_surface_get_width(img), h = cairo_image_surface_get_height(img);
      const int stride = cairo_image_surface_get_stride(img);
      unsigned char* data = cairo_image_surface_get_data(img);
      const double k = std::min(1.0, amount);
      for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
          const std::uint32_t p = row[x];
          if ((p >> 24) == 0) continue;
          const double r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
          const double l = 0.2126 * r + 0.7152 * g + 0.0722 * b;
          auto mix = [&](double c) { return static_cast<std::uint32_t>(std::lround(c + (l - c) * k)); };
          row[x] = (p & 0xFF000000u) | (mix(r) << 16) | (mix(g) << 8) | mix(b);
        }
      }
      cairo_surface_mark_dirty(img);
    }
    cairo_surface_unmap_image(surface, img);
  }
  cairo_set_source(cr_, group);
  cairo_paint_with_alpha(cr_, opacity);
  cairo_pattern_destroy(group);
}

}  // namespace view
