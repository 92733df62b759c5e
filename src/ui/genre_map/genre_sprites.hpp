// Three small pieces of the genre map's drawing: the star images every body is drawn with, the laid-out texts kept
// between frames, and the corner marks over the side panels.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/task.hpp"
#include "view/canvas.hpp"
#include "view/text.hpp"

struct _cairo_surface;

namespace ui::genre_map {

/// The star images, a soft halo with four thin spikes and a small bright core, made once a run from their formulas.
/// Each is kept as a coverage mask at a series of sizes, 7 % apart from 14 to 345 device pixels, so that a star is
/// drawn at whole pixels from the nearest size rather than scaled (which costs twenty times as much).
class StarSprites {
 public:
  /// One size of both images: alpha-only surfaces of `size` × `size` pixels.
  struct Bucket {
    int size = 0;
    std::shared_ptr<_cairo_surface> halo, core;
  };

  /// Made on a worker at the first call; every later call answers the same task.
  static base::Task<std::shared_ptr<const StarSprites>> load();
  /// Makes them here and now.
  static std::shared_ptr<const StarSprites> make();

  /// The sizes in pixels, smallest first.
  static std::vector<int> sizes();
  /// One image's coverage at `size` pixels, row after row from the top: the halo, or the core when `core` is set.
  static std::vector<std::uint8_t> render(bool core, int size);

  /// The size nearest to `pixels`.
  const Bucket& nearest(double pixels) const;
  const std::vector<Bucket>& buckets() const { return buckets_; }

 private:
  std::vector<Bucket> buckets_;
};

/// Laid-out texts under their keys, kept until `clear`; only the current readout is kept of readouts.
class LabelCache {
 public:
  /// The text laid out under `key` (at most 420 px wide), laid out now on a miss.
  const view::TextLayout& get(const std::string& key, const std::string& text, const view::TextStyle& style,
                              view::TextAlign align = view::TextAlign::left);
  /// The readout's text, aligned right; a new one drops the one before.
  const view::TextLayout& slot(const std::string& text, const view::TextStyle& style);
  void clear();
  std::size_t size() const { return entries_.size(); }

 private:
  std::map<std::string, view::TextLayout> entries_;
};

/// Four L-shaped marks 3 px outside a box of `size`, their arms 8 px along its edges.
void paintCornerTicks(view::Canvas& canvas, view::Size size, view::Color color);

}  // namespace ui::genre_map
