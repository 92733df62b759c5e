/*
 * Computes the star images from formulas, keeps laid-out texts between frames and strokes the
 * corner marks. A star goes from `render`, as a square of coverage bytes, through `maskOf` into a
 * cairo alpha surface, and `nearest` later picks the pair to draw. Labels work frame by frame:
 * `startFrame` sets the clock and the allowance, and the `label` calls after it spend that
 * allowance and record in `waiting_` whether another frame is needed. Layouts are handed out as
 * references or pointers into the map, so they hold until their entry is erased or `clear` runs.
 */
#include "ui/genre_map/genre_sprites.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <cairo.h>

#include "base/worker.hpp"
#include "view/path.hpp"

namespace ui::genre_map {
namespace {

constexpr double kSmallest = 14, kLargest = 345, kStep = 1.07;
constexpr double kLabelWidth = 420;
constexpr const char* kReadout = "readout|";
/// When a label shown at once came, for its fade: long before any clock.
constexpr double kLongAgo = -std::numeric_limits<double>::infinity();

double smooth(double e0, double e1, double x) {
  const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

/// A thin line along x, falling off from the centre and fading out between 0.6 and 1.
double spike(double x, double y) {
  const double across = y / 0.013;
  return std::exp(-across * across) / std::pow(1 + std::abs(x) / 0.06, 1.6) * (1 - smooth(0.6, 1, std::abs(x)));
}

/// The coverage of a `size` × `size` image as a mask, without the `inset` pixels along each side.
std::shared_ptr<_cairo_surface> maskOf(const std::vector<std::uint8_t>& coverage, int size, int inset = 0) {
  // The inset comes off both sides: a 14 px core with an inset of 6 leaves a square of 2 px.
  const int side = size - 2 * inset;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, side, side);
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  // Cairo may pad its rows, so the bytes are copied row by row at the surface's stride rather than
  // as one block.
  const int stride = cairo_image_surface_get_stride(surface);
  for (int row = 0; row < side; ++row)
    std::memcpy(data + static_cast<std::ptrdiff_t>(row) * stride,
                coverage.data() + static_cast<std::size_t>(row + inset) * size + inset, static_cast<std::size_t>(side));
  cairo_surface_mark_dirty(surface);
  return std::shared_ptr<_cairo_surface>(surface, cairo_surface_destroy);
}

/// How many whole rows and columns along every side of the image are clear.
int clearBorder(const std::vector<std::uint8_t>& coverage, int size) {
  const auto at = [&](int i, int j) { return coverage[static_cast<std::size_t>(j) * size + i]; };
  int inset = 0;
  // The bound leaves one pixel of an odd size and two of an even one, so even a wholly clear image
  // yields a surface that is not empty.
  for (; 2 * (inset + 1) < size; ++inset) {
    const int far = size - 1 - inset;
    bool clear = true;
    for (int k = inset; k <= far && clear; ++k)
      clear = at(k, inset) == 0 && at(k, far) == 0 && at(inset, k) == 0 && at(far, k) == 0;
    if (!clear) break;
  }
  return inset;
}

}  // namespace

std::vector<int> StarSprites::sizes() {
  std::vector<int> out;
  for (double s = kSmallest; s < kLargest; s *= kStep) {
    const int size = static_cast<int>(std::lround(s));
    if (out.empty() || out.back() != size) out.push_back(size);
  }
  // The last step below 345 is about 336.6, kept as 337, so the largest size has to be added by
  // itself.
  if (out.back() != static_cast<int>(kLargest)) out.push_back(static_cast<int>(kLargest));
  return out;
}

std::vector<std::uint8_t> StarSprites::render(bool core, int size) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(size) * size);
  for (int j = 0; j < size; ++j) {
    for (int i = 0; i < size; ++i) {
      // Pixel centres are mapped to the range -1 to 1, so the same formulas serve images of
      // different sizes.
      const double u = (i + 0.5) / size * 2 - 1, w = (j + 0.5) / size * 2 - 1;
      const double r = std::sqrt(u * u + w * w);
      double v;
      if (core) {
        v = std::exp(-(r / 0.07) * (r / 0.07));
      } else {
        // At the very centre the terms add up to 2.2 (0.7 + 0.4 + twice 0.55), so the clamp below
        // is what keeps the value within a byte. Halo and spikes both reach zero at distance 1,
        // which keeps the square's edge from showing.
        v = (0.7 * std::exp(-(r / 0.11) * (r / 0.11)) + 0.4 / std::pow(1 + (r / 0.1) * (r / 0.1), 1.4)) *
                (1 - smooth(0.55, 1, r)) +
            0.55 * (spike(u, w) + spike(w, u));
      }
      out[static_cast<std::size_t>(j) * size + i] =
          static_cast<std::uint8_t>(std::lround(255 * std::clamp(v, 0.0, 1.0)));
    }
  }
  return out;
}

std::shared_ptr<const StarSprites> StarSprites::make() {
  auto sprites = std::make_shared<StarSprites>();
  for (const int size : sizes()) {
    const auto core = render(true, size);
    const int inset = clearBorder(core, size);
    sprites->buckets_.push_back({size, maskOf(render(false, size), size), maskOf(core, size, inset), inset});
  }
  return sprites;
}

base::Task<std::shared_ptr<const StarSprites>> StarSprites::load() {
  static const base::Task<std::shared_ptr<const StarSprites>> made = base::runInWorker([] { return make(); });
  return made;
}

const StarSprites::Bucket& StarSprites::nearest(double pixels) const {
  // On a tie the smaller size stays, as the comparison is strict and the buckets ascend. A request
  // beyond either end gets the size at that end.
  const auto* best = &buckets_.front();
  for (const auto& bucket : buckets_)
    if (std::abs(bucket.size - pixels) < std::abs(best->size - pixels)) best = &bucket;
  return *best;
}

const view::TextLayout& LabelCache::get(const std::string& key, const std::string& text, const view::TextStyle& style,
                                        view::TextAlign align) {
  // A hit looks at the key alone and ignores the text, style and alignment passed in, so whatever
  // changes the look must be part of the key.
  auto found = entries_.find(key);
  if (found == entries_.end())
    found =
        entries_
            .emplace(key, view::TextLayout(text, style, view::TextOptions{.wrap = false, .align = align}, kLabelWidth))
            .first;
  return found->second;
}

const view::TextLayout& LabelCache::slot(const std::string& text, const view::TextStyle& style) {
  const std::string key = kReadout + text;
  auto found = entries_.find(key);
  if (found != entries_.end()) return found->second;
  // This ends the life of the previous readout's layout; a reference to it must not be kept across
  // a change of text.
  std::erase_if(entries_, [](const auto& entry) { return entry.first.starts_with(kReadout); });
  // Its lines (the bearings over the caption) stand whole, right-aligned among themselves.
  return entries_.emplace(key, view::TextLayout(text, style, view::TextOptions{.align = view::TextAlign::right}))
      .first->second;
}

void LabelCache::startFrame(double clock, std::optional<int> allowance) {
  clock_ = clock;
  allowance_ = allowance;
  waiting_ = false;
}

LabelCache::Label LabelCache::label(int body, bool emphasised, int step, const std::string& text,
                                    const view::TextStyle& style) {
  const auto keyOf = [&](int s) {
    return std::to_string(body) + "|" + (emphasised ? "true" : "false") + "|" + std::to_string(s);
  };
  const auto shown = [&](const view::TextLayout* layout) {
    const auto first = firstAt_.find(body);
    // A body without a recorded time counts as fully faded in. One laid out 0.05 s ago is at 0.05
    // / 0.2 = 0.25 and asks for another frame.
    const double since = first == firstAt_.end() ? kFadeIn : clock_ - first->second;
    const double t = std::clamp(since / kFadeIn, 0.0, 1.0);
    if (t < 1) waiting_ = true;
    return Label{layout, t};
  };
  const auto key = keyOf(step);
  if (const auto found = entries_.find(key); found != entries_.end()) return shown(&found->second);
  if (emphasised || !allowance_ || *allowance_ > 0) {
    // Emphasised labels are laid out even with nothing left, and do not use up the others' share.
    if (!emphasised && allowance_) --*allowance_;
    // Labels come at once until one has had to wait; from then on a body's first label fades in, unless the
    // pointer or the selection asks for it.
    if (!firstAt_.contains(body)) firstAt_[body] = emphasised || !behind_ ? kLongAgo : clock_;
    const auto& layout = get(key, text, style);
    return shown(&layout);
  }
  waiting_ = true;
  if (!firstAt_.contains(body)) behind_ = true;
  // The nearest step of the same label laid out before stands in until this one's turn comes.
  for (int d = 1; d < 8; ++d)
    for (const int s : {step - d, step + d})
      if (s >= 1 && s <= 8)
        if (const auto found = entries_.find(keyOf(s)); found != entries_.end()) return shown(&found->second);
  return {};
}

void LabelCache::clear() {
  entries_.clear();
  firstAt_.clear();
  // With this reset, the first labels after a clear appear at once again instead of fading in.
  behind_ = false;
}

void paintCornerTicks(view::Canvas& canvas, view::Size size, view::Color color) {
  const double w = size.width, h = size.height;
  struct Corner {
    double x, y, dx, dy;
  };
  for (const auto& c :
       {Corner{-3, -3, 1, 1}, Corner{w + 3, -3, -1, 1}, Corner{-3, h + 3, 1, -1}, Corner{w + 3, h + 3, -1, -1}}) {
    view::Path path;
    // For the top left corner this runs from (5, -3) to (-3, -3) and down to (-3, 5).
    path.moveTo({c.x + 8 * c.dx, c.y}).lineTo({c.x, c.y}).lineTo({c.x, c.y + 8 * c.dy});
    canvas.strokePath(path, view::Stroke{.width = 1, .color = color});
  }
}

}  // namespace ui::genre_map
