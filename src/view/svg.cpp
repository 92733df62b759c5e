/*
 * Measures and draws SVG documents with librsvg, through one cache of parsed handles that layout,
 * painting and `svgReadable` share. Layout and painting each look the handle up again by its
 * source rather than keep it, since a later lookup may evict and free it.
 */
#include "view/svg.hpp"

#include <list>
#include <map>

#include <cairo.h>
#include <librsvg/rsvg.h>

#include "view/canvas.hpp"

namespace view {

namespace {

/// Parsed documents by their source, least recently used first out. UI thread only.
class SvgCache {
 public:
  SvgCache() = default;
  SvgCache(const SvgCache&) = delete;
  SvgCache& operator=(const SvgCache&) = delete;
  ~SvgCache() {
    for (auto& [k, v] : map_) {
      if (v.first) g_object_unref(v.first);
    }
  }
  RsvgHandle* get(const std::string& file, const std::string& data) {
    // The prefix keeps a path apart from a document with the same text; a file name, when given,
    // wins over `data`.
    const std::string key = file.empty() ? "data:" + data : "file:" + file;
    if (auto it = map_.find(key); it != map_.end()) {
      // Splicing moves the node itself, so the iterator stored in the map stays valid.
      order_.splice(order_.begin(), order_, it->second.second);
      return it->second.first;
    }
    GError* error = nullptr;
    RsvgHandle* h = file.empty()
                        ? rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(data.data()), data.size(), &error)
                        : rsvg_handle_new_from_file(file.c_str(), &error);
    if (error) g_error_free(error);
    // A failed load is kept too, as null: a bad source is not tried again while its entry lasts.
    order_.push_front(key);
    map_[key] = {h, order_.begin()};
    // The new entry is at the front, so the handle returned below is not the one freed here.
    while (map_.size() > kCapacity) {
      auto last = order_.back();
      if (map_[last].first) g_object_unref(map_[last].first);
      map_.erase(last);
      order_.pop_back();
    }
    return h;
  }

 private:
  static constexpr std::size_t kCapacity = 512;
  std::map<std::string, std::pair<RsvgHandle*, std::list<std::string>::iterator>> map_;
  std::list<std::string> order_;
};

SvgCache& cache() {
  static SvgCache c;
  return c;
}

// A null handle, or a document without a size in pixels, measures 24 by 24.
Size naturalSize(RsvgHandle* h) {
  double w = 0, h2 = 0;
  if (h && rsvg_handle_get_intrinsic_size_in_pixels(h, &w, &h2)) return {w, h2};
  return {24, 24};
}

class SvgElement final : public Element {
 protected:
  const Svg& spec() const { return description<Svg>(); }
  Size performLayout(const Constraints& c) override {
    RsvgHandle* h = cache().get(spec().file, spec().data);
    const Size n = naturalSize(h);
    Size s{spec().width.value_or(n.width), spec().height.value_or(n.height)};
    // With one side given, the other keeps the natural proportions: 100 by 50 at width 40 gets
    // height 40 * 50 / 100 = 20.
    if (spec().width && !spec().height && n.width > 0) s.height = *spec().width * n.height / n.width;
    if (spec().height && !spec().width && n.height > 0) s.width = *spec().height * n.width / n.height;
    return c.constrain(s);
  }
  OwnPaint ownPaintWithin(const Rect& local) const override { return paintedOver(local); }
  void paint(Canvas& canvas) override {
    RsvgHandle* h = cache().get(spec().file, spec().data);
    if (!h || size().empty()) return;
    cairo_t* cr = canvas.native();
    const RsvgRectangle viewport{0, 0, size().width, size().height};
    if (spec().tint) {
      // Only the group's alpha serves as the mask, so the document's own colours are lost; a
      // half-opaque shape in a half-opaque tint comes out a quarter opaque.
      cairo_push_group(cr);
      rsvg_handle_render_document(h, cr, &viewport, nullptr);
      cairo_pattern_t* mask = cairo_pop_group(cr);
      const Color t = *spec().tint;
      cairo_set_source_rgba(cr, t.red(), t.green(), t.blue(), t.alpha());
      cairo_mask(cr, mask);
      cairo_pattern_destroy(mask);
    } else {
      rsvg_handle_render_document(h, cr, &viewport, nullptr);
    }
  }
};

}  // namespace

bool svgReadable(const std::string& file, const std::string& data) { return cache().get(file, data) != nullptr; }

std::unique_ptr<Element> Svg::createElement() const { return std::make_unique<SvgElement>(); }

}  // namespace view
