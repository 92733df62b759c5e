/*
 * Draws shapes, gradients, pictures and groups through a cairo context, and moves pixels directly
 * within an image surface. Most drawing calls set a source, trace a path and let cairo consume it,
 * so they leave no path behind for the next. Settings that outlive a call, such as the operator,
 * fill rule and dashes, are put back before it returns. Three coordinate spaces meet here: the
 * user space of the current transform, the logical one behind it, and the surface's pixels,
 * reached through its device scale and offset.
 */
#include "view/canvas.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <vector>

#include <cairo.h>

#include "view/canvas_pixels.hpp"
#include "view/image.hpp"

namespace view {

namespace {

/// The bounds of a rectangle of the current coordinates in the untransformed ones (the window's, logical).
Rect deviceBounds(cairo_t* cr, const Rect& r) {
  // All four corners are mapped because a rotation can make any of them the outermost one.
  double xs[4] = {r.x, r.right(), r.x, r.right()}, ys[4] = {r.y, r.y, r.bottom(), r.bottom()};
  for (int i = 0; i < 4; ++i) cairo_user_to_device(cr, &xs[i], &ys[i]);
  const double left = std::min({xs[0], xs[1], xs[2], xs[3]}), top = std::min({ys[0], ys[1], ys[2], ys[3]});
  return {left, top, std::max({xs[0], xs[1], xs[2], xs[3]}) - left, std::max({ys[0], ys[1], ys[2], ys[3]}) - top};
}

// Replaces the context's current path, so a path left unfinished by the caller is lost.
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

// Alignments run from -1 to 1 across the area: with x at 10 and a width of 200, an alignment of 0
// lands on 110. A radial gradient is centred on `from`, ignores `to`, and measures its radius in
// shares of the shorter side. The caller owns the pattern returned and has to destroy it.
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

/// The rows of `area` outside of which a vertical linear gradient is wholly transparent (user space, on whole pixels
/// of the surface), so that a shade fading in from nothing is blended only where it shows: the pixels left out take
/// a transparent colour, which changes nothing. None when the gradient is of another kind or fades at neither end,
/// or the user space is turned; an empty rectangle when no stop shows.
std::optional<Rect> visibleRows(cairo_t* cr, const Gradient& g, const Rect& area) {
  // On a slanted or horizontal gradient the transparent part is no band of whole rows, and with
  // equal ends there is no direction to measure along.
  if (g.kind != Gradient::Kind::linear || g.from.x != g.to.x || g.from.y == g.to.y || g.stops.empty())
    return std::nullopt;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  // Rotation, skew and a vertical flip are left to the plain fill. A horizontal flip passes, and
  // the sides are put in order with `min` and `abs` below.
  if (m.xy != 0 || m.yx != 0 || m.yy <= 0 || m.xx == 0) return std::nullopt;
  // As the pattern orders its stops: by offset within 0 to 1, equal ones in the order given.
  auto stops = g.stops;
  for (auto& s : stops) s.at = std::clamp(s.at, 0.0, 1.0);
  // An insertion sort keeps equal offsets in their order; a gradient has a handful of stops.
  for (std::size_t i = 1; i < stops.size(); ++i)
    for (std::size_t j = i; j > 0 && stops[j].at < stops[j - 1].at; --j) std::swap(stops[j], stops[j - 1]);
  const auto clear = [](const Gradient::Stop& s) { return !s.color.visible(); };
  // Counts the transparent stops at the start; `trail` does the same from the end. With no visible
  // stop at all the empty rectangle tells the caller to draw nothing, unlike `nullopt`, which
  // means to fill without a clip.
  const auto lead = static_cast<std::size_t>(std::find_if_not(stops.begin(), stops.end(), clear) - stops.begin());
  if (lead == stops.size()) return Rect{};
  const auto trail = static_cast<std::size_t>(std::find_if_not(stops.rbegin(), stops.rend(), clear) - stops.rbegin());
  if (lead == 0 && trail == 0) return std::nullopt;
  // Before the first stop the pattern keeps its colour, and after the last one the last one's.
  const double from = area.y + (g.from.y + 1) / 2 * area.height, to = area.y + (g.to.y + 1) / 2 * area.height;
  const bool down = to > from;
  auto yAt = [&](double t) { return from + t * (to - from); };
  double low = area.y, high = area.bottom();
  // The shade starts at the last transparent stop, not at the first visible one, as the colour
  // fades in between them. For an area from 0 to 100 with transparent stops at 0 and 0.4 and a
  // visible one at 1, `lead` is 2 and the rows above 40 are left out. When the gradient runs
  // upwards, its start limits the bottom instead.
  if (lead > 0) (down ? low : high) = yAt(stops[lead - 1].at);
  if (trail > 0) (down ? high : low) = yAt(stops[stops.size() - trail].at);
  // Stops may lie outside the area when the gradient's ends do.
  low = std::max(low, area.y);
  high = std::min(high, area.bottom());
  if (high <= low) return Rect{};
  // Out to whole pixels: a row left out has its centre, where the gradient is read, in the transparent part. The
  // sides lie a pixel beyond the area, where the fill covers nothing, so that no pixel of it is clipped in part.
  cairo_surface_t* target = cairo_get_group_target(cr);
  double sx = 1, sy = 1, ox = 0, oy = 0;
  cairo_surface_get_device_scale(target, &sx, &sy);
  cairo_surface_get_device_offset(target, &ox, &oy);
  // From user space through the transform to logical units, then through the device scale and
  // offset to pixels; `userY` undoes the same steps in reverse.
  const auto pixelY = [&](double y) { return (m.yy * y + m.y0) * sy + oy; };
  const auto userY = [&](double p) { return ((p - oy) / sy - m.y0) / m.yy; };
  const auto pixelX = [&](double x) { return (m.xx * x + m.x0) * sx + ox; };
  const auto userX = [&](double p) { return ((p - ox) / sx - m.x0) / m.xx; };
  // Rounding goes outwards, so no visible row is lost: at 2 pixels per unit without offsets, a top
  // of 10.3 is pixel 20.6, taken down to 20, which is 10 in user space.
  const double top = userY(std::floor(pixelY(low))), bottom = userY(std::ceil(pixelY(high)));
  const double left = std::min(pixelX(area.x), pixelX(area.right())) - 1;
  const double right = std::max(pixelX(area.x), pixelX(area.right())) + 1;
  const double x1 = userX(std::floor(left)), x2 = userX(std::ceil(right));
  return Rect{std::min(x1, x2), top, std::abs(x2 - x1), bottom - top};
}

}  // namespace

namespace detail {

void setColor(cairo_t* cr, Color c) { cairo_set_source_rgba(cr, c.red(), c.green(), c.blue(), c.alpha()); }

void traceRounded(cairo_t* cr, const Rect& r, const Radii& radii) {
  if (radii.zero()) {
    cairo_new_path(cr);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    return;
  }
  tracePath(cr, Path().addRounded(r, radii));
}

// Tells whether one user unit covers exactly `perUnitX` by `perUnitY` pixels of the surface being
// drawn to, which inside a group is the group's. The tolerance is relative and absorbs rounding
// from multiplied scales; a flipped axis gives a negative ratio and fails.
bool oneToOne(cairo_t* cr, double perUnitX, double perUnitY) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  double sx = 1, sy = 1;
  cairo_surface_get_device_scale(cairo_get_group_target(cr), &sx, &sy);
  constexpr double kSame = 1e-9;
  return m.xy == 0 && m.yx == 0 && std::abs(m.xx * sx / perUnitX - 1) < kSame &&
         std::abs(m.yy * sy / perUnitY - 1) < kSame;
}

// Rounds to the nearest pixel corner and maps back to user space. The way back divides by the
// scales and ignores rotation, so it holds only for an unrotated transform, which `drawImage`
// checks with `oneToOne` first. At 2 pixels per unit without offsets, 10.3 becomes pixel 21, which
// is 10.5.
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

}  // namespace detail

using detail::oneToOne;
using detail::onWholePixels;
using detail::setColor;
using detail::traceRounded;

// Takes no reference to the context here, so the caller has to keep it alive while the canvas
// draws.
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
  // cairo's matrix holds its members in the order xx, yx, xy, yy, x0, y0.
  cairo_matrix_t cm{m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
  cairo_transform(cr_, &cm);
}

Matrix Canvas::currentTransform() const {
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}

// A clip only ever narrows the one in force; widening it again takes a `restore` to an earlier
// `save`.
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

// The rectangles go into one path, so the clip is their union; clipping to them one after another
// would leave only their intersection. With an empty list nothing can be drawn.
void Canvas::clipRects(const std::vector<Rect>& rects) {
  cairo_new_path(cr_);
  for (const auto& r : rects) cairo_rectangle(cr_, r.x, r.y, r.width, r.height);
  cairo_clip(cr_);
  clipParts_.clear();
  // Kept in logical window coordinates, so that `rejects` can compare them after the transform has
  // changed.
  for (const auto& r : rects) clipParts_.push_back(deviceBounds(cr_, r));
}

Rect Canvas::clipBounds() const {
  double x1, y1, x2, y2;
  cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
  return {x1, y1, x2 - x1, y2 - y1};
}

// A quick test that lets callers skip work; false only means that something may show. With clip
// parts at 0 to 40 and 560 to 600, a rectangle from 200 to 300 meets the overall bounds but
// neither part, and is rejected.
bool Canvas::rejects(const Rect& r) const {
  if (r.empty()) return true;
  if (!clipBounds().intersects(r)) return true;
  // Between the parts of a clip of several rectangles (a strip at the bottom and a header at the top).
  if (clipParts_.size() < 2) return false;
  const Rect d = deviceBounds(cr_, r);
  return std::ranges::none_of(clipParts_, [&](const Rect& part) { return part.intersects(d); });
}

// Makes the pixels within the current clip transparent. The saved state brings the former operator
// back.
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
  // An empty span means that every stop is transparent or the visible part lies outside the area.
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
  // Drops only this function's reference; the context holds its own for as long as the pattern is
  // its source.
  cairo_pattern_destroy(pat);
}

void Canvas::fillPath(const Path& p, Color c, bool evenOdd) {
  if (!c.visible()) return;
  setColor(cr_, c);
  tracePath(cr_, p);
  cairo_set_fill_rule(cr_, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  cairo_fill(cr_);
  // The rule stays with the context and also governs `cairo_clip`, so later clips and fills would
  // inherit even-odd.
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
}

// `area` places the gradient independently of the path's bounds, so several paths can share one
// continuous gradient.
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
  // An empty list of dashes gives a count of zero, which makes cairo draw a solid line.
  cairo_set_dash(cr, s.dashes.data(), static_cast<int>(s.dashes.size()), s.dashOffset);
}
}  // namespace

void Canvas::strokeRounded(const Rect& r, const Radii& radii, const Stroke& s) {
  if (!s.color.visible() || s.width <= 0) return;
  applyStroke(cr_, s);
  traceRounded(cr_, r, radii);
  cairo_stroke(cr_);
  // The other stroke settings are set anew for each stroke here, and the dashes are cleared too,
  // so none carry over to other drawing on this context.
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
  // Restoring the transform keeps the path, which is not part of cairo's saved state. It goes
  // before the fill so that the colour is applied in the caller's coordinates.
  cairo_restore(cr_);
  cairo_fill(cr_);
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
  // Painting with an opacity has no shape of its own and would cover the whole clip, so the
  // picture's rectangle becomes the clip.
  cairo_clip(cr_);
  cairo_paint_with_alpha(cr_, opacity);
  cairo_restore(cr_);
}

void Canvas::tileImage(const Image& image, const Rect& area, double opacity, BlendMode mode) {
  auto* surface = static_cast<cairo_surface_t*>(image.native());
  if (!surface || area.empty()) return;
  cairo_save(cr_);
  // The first tile starts at the area's corner, so the pattern moves along with the area.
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

Image paintToImage(const Rect& area, double scale, const std::function<void(Canvas&)>& fn) {
  // Rounded up so that a partly covered last pixel is kept: 10.2 units at a scale of 2 need 21
  // pixels. The minimum of 1 gives even an empty area a surface to draw on.
  const int w = std::max(1, static_cast<int>(std::ceil(area.width * scale)));
  const int h = std::max(1, static_cast<int>(std::ceil(area.height * scale)));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  // The scale goes first so that the shift counts in logical units and brings the area's corner to
  // pixel (0, 0).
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

// Redirects drawing to a temporary surface until one of the `endGroup` calls pops it. cairo saves
// its state here and restores it at the pop, so saves and restores within the group must balance.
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
  // The bounds are already in logical coordinates, so the transform is lifted while they are
  // traced. It is put back by hand, because `cairo_restore` would undo the new clip as well.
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
    // The loop below reads 32-bit pixels with alpha in the top byte, which holds for this format.
    // A group that fails this or the test above is painted with its colours unchanged.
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
          // The weights add up to 1, so the luminance never exceeds the largest channel, nor
          // therefore the alpha of a premultiplied pixel. Opaque pure red has 0.2126 * 255 = 54.2:
          // a full amount makes each channel 54, and an amount of 0.5 gives 155, 27 and 27.
          const double l = 0.2126 * r + 0.7152 * g + 0.0722 * b;
          auto mix = [&](double c) { return static_cast<std::uint32_t>(std::lround(c + (l - c) * k)); };
          row[x] = (p & 0xFF000000u) | (mix(r) << 16) | (mix(g) << 8) | mix(b);
        }
      }
      // Tells cairo that the pixels were changed behind its back, before the image is handed back
      // to the group's surface.
      cairo_surface_mark_dirty(img);
    }
    cairo_surface_unmap_image(surface, img);
  }
  cairo_set_source(cr_, group);
  cairo_paint_with_alpha(cr_, opacity);
  cairo_pattern_destroy(group);
}

// Shifts a block within its own rectangle, in surface pixels with no device scale applied. What
// would leave the rectangle is dropped, and the strip left behind keeps its old pixels until it is
// painted again.
void movePixels(cairo_surface_t* surface, int x, int y, int width, int height, int dx, int dy) {
  if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return;
  // Pending drawing has to reach the memory before it is read directly.
  cairo_surface_flush(surface);
  const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  // Only what lies inside the surface, and of that what stays inside the rectangle once moved.
  const int left = std::max(0, x), top = std::max(0, y);
  const int right = std::min(w, x + width), bottom = std::min(h, y + height);
  // A move shortens the block by its distance: 100 rows moved by 10 leave 90 to copy, and a move
  // as long as the rectangle leaves none.
  const int columns = right - left - std::abs(dx), rows = bottom - top - std::abs(dy);
  if (columns <= 0 || rows <= 0 || (dx == 0 && dy == 0)) return;
  const int stride = cairo_image_surface_get_stride(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  // A move to the left reads from further right and writes from the left edge; a move to the right
  // does the opposite.
  const int fromX = dx < 0 ? left - dx : left, toX = fromX + dx;
  const int fromY = dy < 0 ? top - dy : top, toY = fromY + dy;
  const auto row = [&](int i) {
    // `memmove` rather than `memcpy`, since source and target share the same row when `dy` is 0.
    // The factor of 4 assumes pixels of 4 bytes.
    std::memmove(data + static_cast<std::ptrdiff_t>(toY + i) * stride + static_cast<std::ptrdiff_t>(toX) * 4,
                 data + static_cast<std::ptrdiff_t>(fromY + i) * stride + static_cast<std::ptrdiff_t>(fromX) * 4,
                 static_cast<std::size_t>(columns) * 4);
  };
  // Rows moving down are copied from the last, so that none is overwritten before it is read.
  if (dy > 0) {
    for (int i = rows - 1; i >= 0; --i) row(i);
  } else {
    for (int i = 0; i < rows; ++i) row(i);
  }
  cairo_surface_mark_dirty_rectangle(surface, left, top, right - left, bottom - top);
}

}  // namespace view
