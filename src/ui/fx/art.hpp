// Artwork as the kit shows it: a cover or photo clipped to a rounded box or an oval, with a themed placeholder
// while it loads and when it cannot be had; and the palette service that gives each artwork up to five colours
// for tinted backdrops. Pictures come from the window's PictureCache (provided above the views), which reads
// local files where they lie and keeps fetched bytes on disk under a hashed, credential-free key.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/object.hpp"
#include "base/task.hpp"
#include "ui/fx/icon.hpp"
#include "view/core.hpp"
#include "view/image.hpp"

namespace view {
class PictureCache;
}

namespace fx {

/// The key a picture is cached under: its URI without tokens, salts or passwords, so that a server whose every
/// request carries a new salt still names one cover by one key.
std::string artKey(const std::string& uri);

/// One artwork in the space given. The picture is decoded at the box's own device size (never scaled while
/// painting), so artwork shown at one size shares one decoded copy.
struct FxArt {
  std::optional<std::string> uri;
  /// Corner radius of the clip; ignored when `oval`.
  double radius = 0;
  /// The placeholder's glyph; the disc when empty.
  FxIconData icon;
  bool oval = false;
  /// A soft drop shadow under the clipped picture.
  bool shadow = false;
  /// Fetched pictures fade in over 150 ms (local ones and those already in memory show at once).
  bool fade = false;
  /// Called once, after the frame, when the picture failed.
  view::Action onFailed;
  /// A picture that failed is asked for again when this changes: a page passes how often its library changed,
  /// so that a cover whose file was away for a while shows again once it is back under the same address.
  std::uint64_t attempt = 0;
  std::shared_ptr<view::StateBase> createState() const;

  static constexpr double kGlyphShare = 0.32;
  static constexpr base::Duration kFadeIn{150};
  static constexpr base::Duration kLoadingFadeOut{1000};

  /// The width in device pixels at which artwork `width` logical pixels wide is decoded when a caller asks for a
  /// rounded size: a multiple of 64; none for widths that are not finite and positive.
  static std::optional<int> decodeWidthFor(double width, double pixelRatio);
  static std::optional<int> decodeWidthFor(view::Context& context, double width);

  /// Starts loading `uri` for a box of `size` logical pixels (so that a card about to open shows it at once);
  /// failures are dropped.
  static void preload(view::Context& context, const std::string& uri, view::Size size);
};

/// The palette of a picture's RGBA bytes (row by row, 4 bytes a pixel): up to five opaque colours as 0xAARRGGBB,
/// darkest first. Pixels under half alpha are ignored.
std::vector<std::uint32_t> quantisePalette(std::span<const std::uint8_t> rgba);

/// A picture's pixels as straight (not premultiplied) RGBA bytes, row by row.
std::vector<std::uint8_t> straightRgba(const view::Image& image);

/// The palette of an encoded picture, reduced to 48 × 48 first. Blocking: run it on a worker.
std::vector<std::uint32_t> paletteFromEncoded(const std::string& bytes);

/// The edge of the square a picture is reduced to before its colours are counted.
inline constexpr int kPaletteEdge = 48;

/// Gives every artwork its palette, computed once per credential-free key on a worker and kept for the run
/// (also an empty palette after a failure: it is not tried again). Requests for one key while its palette is being
/// made share the one answer. UI thread.
class ArtPalette : public base::Object {
 public:
  explicit ArtPalette(std::shared_ptr<view::PictureCache> pictures);

  /// Never fails: every error gives the empty palette.
  base::Task<std::vector<view::Color>> of(std::string uri);
  std::size_t size() const { return cache_.size(); }

 private:
  base::Task<std::vector<view::Color>> compute(std::string uri, std::string key);
  std::shared_ptr<view::PictureCache> pictures_;
  std::map<std::string, base::Task<std::vector<view::Color>>> cache_;
};

}  // namespace fx
