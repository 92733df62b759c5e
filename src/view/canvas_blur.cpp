// The canvas's blurs: shadows, from masks blurred once per shape and kept, and frosted backdrops, which blur what
// has been painted behind them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include <cairo.h>

#include "view/blur.hpp"
#include "view/canvas.hpp"
#include "view/canvas_pixels.hpp"

namespace view {

using detail::oneToOne;
using detail::onWholePixels;
using detail::setColor;
using detail::traceRounded;

namespace {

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

}  // namespace view
