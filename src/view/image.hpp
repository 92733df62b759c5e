// A decoded picture in memory at a known device size, immutable and cheap to copy (shared).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "view/geometry.hpp"

namespace view {

class Image {
 public:
  Image() = default;
  /// Pixels in premultiplied 0xAARRGGBB, `width` × `height` device pixels, shown at `scale` device pixels per
  /// logical pixel.
  static Image fromPixels(int width, int height, std::span<const std::uint32_t> argb, double scale = 1);
  /// Decodes an encoded picture (PNG, JPEG, WebP, SVG …), scaled to fit within `maxWidth` × `maxHeight` device
  /// pixels when given (never enlarged). Blocking: call it on a worker. Throws std::runtime_error on bad data.
  static Image decode(std::span<const std::uint8_t> bytes, int maxWidth = 0, int maxHeight = 0, double scale = 1);
  /// Loads and decodes a file, as `decode` does.
  static Image load(const std::string& path, int maxWidth = 0, int maxHeight = 0, double scale = 1);
  /// Loads a file scaled down to the smallest size that covers `width` × `height` device pixels (one side fits, the
  /// other overflows), keeping its shape; never enlarged, and whole when either bound is 0. Blocking, as `load`.
  static Image loadCovering(const std::string& path, int width, int height, double scale = 1);

  explicit operator bool() const { return surface_ != nullptr; }
  int width() const;
  int height() const;
  double scale() const { return scale_; }
  Size logicalSize() const { return {width() / scale_, height() / scale_}; }
  /// True when every pixel is fully opaque (known for pictures made from pixels, false for wrapped surfaces).
  bool opaque() const { return opaque_; }
  /// The bytes its pixels take: rows of the drawing library's stride, which may be padded beyond 4 × `width`.
  std::size_t bytes() const;
  /// The colour of one device pixel, 0xAARRGGBB premultiplied (for tests and palettes).
  std::uint32_t pixel(int x, int y) const;
  /// Writes the picture as PNG; throws std::runtime_error when the file cannot be written.
  void savePng(const std::string& path) const;
  /// The drawing library's surface (for the canvas and the platform).
  void* native() const { return surface_.get(); }
  friend bool operator==(const Image& a, const Image& b) { return a.surface_ == b.surface_; }

 private:
  std::shared_ptr<void> surface_;
  double scale_ = 1;
  bool opaque_ = false;
  friend class ImageSurface;
};

/// Makes images from drawing surfaces (for the headless renderer and the platform).
class ImageSurface {
 public:
  /// Wraps a surface, taking one reference.
  static Image wrap(void* cairoSurface, double scale);
  /// Takes over a surface the caller made, with the reference it holds, and whether every pixel is opaque.
  static Image adopt(void* cairoSurface, double scale, bool opaque);
};

}  // namespace view
