// Three small pieces of the genre map's drawing: the star images every body is drawn with, the laid-out texts kept
// between frames, and the corner marks over the side panels.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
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
    /// The halo at `size` × `size`; the core only where it is not clear, a square `coreInset` pixels in from
    /// each side of that, so that drawing it touches no more pixels than it covers.
    std::shared_ptr<_cairo_surface> halo, core;
    int coreInset = 0;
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

/// Laid-out texts under their keys, kept until `clear`; only the current readout is kept of readouts. Laying a
/// label out costs far more than drawing it, so while the map moves a frame lays out only a few of the bodies'
/// labels: the others show a step of theirs laid out before, or wait for a later frame, from which on labels
/// new to the map fade in.
class LabelCache {
 public:
  /// New body labels laid out in one frame with an allowance: one that shows them, and one of a scene fading in
  /// that does not yet.
  static constexpr int kLayoutsPerFrame = 4, kLayoutsAhead = 16;
  /// Seconds over which a body's first label fades in once labels have had to wait.
  static constexpr double kFadeIn = 0.2;

  /// The text laid out under `key` (at most 420 px wide), laid out now on a miss.
  const view::TextLayout& get(const std::string& key, const std::string& text, const view::TextStyle& style,
                              view::TextAlign align = view::TextAlign::left);
  /// The readout's text, aligned right; a new one drops the one before.
  const view::TextLayout& slot(const std::string& text, const view::TextStyle& style);

  /// Begins a frame at `clock` (the camera's, in seconds) in which `allowance` body labels may be laid out; none
  /// lays out every one asked for, as frames that may not follow soon need.
  void startFrame(double clock, std::optional<int> allowance);
  struct Label {
    /// None while it waits for a frame with room.
    const view::TextLayout* layout = nullptr;
    /// How far it has faded in, 0 to 1.
    double shown = 1;
  };
  /// A body's label at one of the eight opacity steps of its style's colour, under the key "body|emphasised|step".
  /// An emphasised one is laid out at once; another while the frame's allowance lasts, else the nearest of its
  /// steps laid out before stands in, else it waits.
  Label label(int body, bool emphasised, int step, const std::string& text, const view::TextStyle& style);
  /// Whether the last frame left a label waiting or fading in: more frames are needed.
  bool waiting() const { return waiting_; }

  void clear();
  std::size_t size() const { return entries_.size(); }

 private:
  std::map<std::string, view::TextLayout> entries_;
  /// When each body's first label was laid out, by body.
  std::map<int, double> firstAt_;
  double clock_ = 0;
  std::optional<int> allowance_;
  bool waiting_ = false;
  /// A label has waited for its first layout since the last `clear`.
  bool behind_ = false;
};

/// Four L-shaped marks 3 px outside a box of `size`, their arms 8 px along its edges.
void paintCornerTicks(view::Canvas& canvas, view::Size size, view::Color color);

}  // namespace ui::genre_map
