#include "view/image.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <sys/mman.h>
#include <utility>

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

namespace view {

namespace {

std::shared_ptr<void> own(cairo_surface_t* s) {
  return std::shared_ptr<void>(s, [](void* p) { cairo_surface_destroy(static_cast<cairo_surface_t*>(p)); });
}

/// Pictures whose pixels take this much or more get pages of their own rather than a block of the heap.
constexpr std::size_t kOwnPagesFrom = 64 * 1024;
/// What precedes the pixels in their pages: the mapping's length, padded so that the rows stay 64-byte aligned.
constexpr std::size_t kPagesHeader = 64;

/// A new ARGB32 surface of `width` × `height`, cleared. A decoded cover lives as long as the picture cache keeps
/// it, while blocks of every size come and go around it; taken from the heap, the covers of a few track changes and
/// scrolls left its pages pinned by the small blocks between them, which no trim can hand back. In pages of their
/// own, the pixels go back to the system as the last holder lets go, wherever that runs.
cairo_surface_t* newSurface(int width, int height) {
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
  const std::size_t pixels = stride > 0 && height > 0 ? static_cast<std::size_t>(stride) * height : 0;
  if (pixels < kOwnPagesFrom) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  const std::size_t length = pixels + kPagesHeader;
  void* pages = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  std::memcpy(pages, &length, sizeof length);
  auto* data = static_cast<unsigned char*>(pages) + kPagesHeader;
  cairo_surface_t* s = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, width, height, stride);
  static const cairo_user_data_key_t kPages{};
  const auto unmap = [](void* mapped) {
    std::size_t mappedLength = 0;
    std::memcpy(&mappedLength, mapped, sizeof mappedLength);
    ::munmap(mapped, mappedLength);
  };
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(s, &kPages, pages, unmap) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    ::munmap(pages, length);
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  }
  return s;
}

/// A new ARGB32 surface of `width` × `height`, its rows written by `fill(row, y)`, which returns the AND of the row's
/// pixels (so that the picture knows whether it is opaque). The rows go straight into the surface: a picture the
/// size of a window decoded through a copy of its own would hold twice its size at once.
template <typename Fill>
Image filledImage(int width, int height, double scale, Fill&& fill) {
  cairo_surface_t* s = newSurface(width, height);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    throw std::runtime_error("cannot allocate an image of that size");
  }
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  std::uint32_t alpha = 0xFF000000;
  for (int y = 0; y < height; ++y)
    alpha &= fill(reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride), y);
  cairo_surface_mark_dirty(s);
  return ImageSurface::adopt(s, scale, alpha == 0xFF000000);
}

Image fromPixbuf(GdkPixbuf* pb, double scale) {
  const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
  const int channels = gdk_pixbuf_get_n_channels(pb);
  const bool alpha = gdk_pixbuf_get_has_alpha(pb);
  const int inStride = gdk_pixbuf_get_rowstride(pb);
  const guchar* in = gdk_pixbuf_read_pixels(pb);
  return filledImage(w, h, scale, [&](std::uint32_t* out, int y) {
    const guchar* row = in + static_cast<std::ptrdiff_t>(y) * inStride;
    std::uint32_t all = 0xFF000000;
    for (int x = 0; x < w; ++x) {
      const guchar* p = row + x * channels;
      const std::uint32_t a = alpha ? p[3] : 255;
      auto pre = [a](guchar c) { return static_cast<std::uint32_t>((c * a + 127) / 255); };
      out[x] = (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
      all &= out[x];
    }
    return all;
  });
}

/// The size a picture of `w` × `h` takes to fit within the bounds (never enlarged); none when it fits already.
std::optional<std::pair<int, int>> fittedSize(int w, int h, int maxW, int maxH) {
  if ((maxW <= 0 || w <= maxW) && (maxH <= 0 || h <= maxH)) return std::nullopt;
  double f = 1;
  if (maxW > 0) f = std::min(f, static_cast<double>(maxW) / w);
  if (maxH > 0) f = std::min(f, static_cast<double>(maxH) / h);
  return std::pair{std::max(1, static_cast<int>(w * f + 0.5)), std::max(1, static_cast<int>(h * f + 0.5))};
}

GdkPixbuf* fitted(GdkPixbuf* pb, int maxW, int maxH) {
  const auto size = fittedSize(gdk_pixbuf_get_width(pb), gdk_pixbuf_get_height(pb), maxW, maxH);
  if (!size) return pb;
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pb, size->first, size->second, GDK_INTERP_BILINEAR);
  g_object_unref(pb);
  return scaled;
}

}  // namespace

Image Image::fromPixels(int width, int height, std::span<const std::uint32_t> argb, double scale) {
  if (width <= 0 || height <= 0 || argb.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    throw std::invalid_argument("image pixels do not match its size");
  return filledImage(width, height, scale, [&](std::uint32_t* out, int y) {
    const std::uint32_t* row = argb.data() + static_cast<std::ptrdiff_t>(y) * width;
    std::memcpy(out, row, static_cast<std::size_t>(width) * 4);
    std::uint32_t all = 0xFF000000;
    for (int x = 0; x < width; ++x) all &= row[x];
    return all;
  });
}

Image Image::decode(std::span<const std::uint8_t> bytes, int maxWidth, int maxHeight, double scale) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* error = nullptr;
  const bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error) &&
                  gdk_pixbuf_loader_close(loader, error ? nullptr : &error);
  GdkPixbuf* pb = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pb) g_object_ref(pb);
  if (!ok) gdk_pixbuf_loader_close(loader, nullptr);
  g_object_unref(loader);
  if (!pb) {
    std::string message = error ? error->message : "not a picture";
    if (error) g_error_free(error);
    throw std::runtime_error("cannot decode the picture: " + message);
  }
  if (error) g_error_free(error);
  pb = fitted(pb, maxWidth, maxHeight);
  Image img = fromPixbuf(pb, scale);
  g_object_unref(pb);
  return img;
}

Image Image::load(const std::string& path, int maxWidth, int maxHeight, double scale) {
  GError* error = nullptr;
  // A picture larger than the bounds is decoded at its fitted size: decoders that can (WebP's, JPEG's) scale as they
  // read, which costs a fraction of scaling the whole picture afterwards.
  int w = 0, h = 0;
  std::optional<std::pair<int, int>> size;
  if (gdk_pixbuf_get_file_info(path.c_str(), &w, &h)) size = fittedSize(w, h, maxWidth, maxHeight);
  GdkPixbuf* pb = size ? gdk_pixbuf_new_from_file_at_scale(path.c_str(), size->first, size->second, FALSE, &error)
                       : gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (!pb) {
    std::string message = error ? error->message : "not a picture";
    if (error) g_error_free(error);
    throw std::runtime_error("cannot load the picture: " + message);
  }
  pb = fitted(pb, maxWidth, maxHeight);
  Image img = fromPixbuf(pb, scale);
  g_object_unref(pb);
  return img;
}

Image Image::loadCovering(const std::string& path, int width, int height, double scale) {
  int w = 0, h = 0;
  if (width > 0 && height > 0 && gdk_pixbuf_get_file_info(path.c_str(), &w, &h) && w > 0 && h > 0) {
    const double by = std::max(static_cast<double>(width) / w, static_cast<double>(height) / h);
    // The side that fits comes out at its bound exactly; the other is rounded up, so that it still covers.
    auto cover = [by](int side, int bound) { return std::max(bound, static_cast<int>(std::ceil(side * by - 1e-6))); };
    if (by < 1) return load(path, cover(w, width), cover(h, height), scale);
  }
  return load(path, 0, 0, scale);
}

int Image::width() const {
  return surface_ ? cairo_image_surface_get_width(static_cast<cairo_surface_t*>(surface_.get())) : 0;
}

int Image::height() const {
  return surface_ ? cairo_image_surface_get_height(static_cast<cairo_surface_t*>(surface_.get())) : 0;
}

std::size_t Image::bytes() const {
  auto* s = static_cast<cairo_surface_t*>(surface_.get());
  if (!s) return 0;
  return static_cast<std::size_t>(cairo_image_surface_get_stride(s)) *
         static_cast<std::size_t>(cairo_image_surface_get_height(s));
}

std::uint32_t Image::pixel(int x, int y) const {
  auto* s = static_cast<cairo_surface_t*>(surface_.get());
  if (!s || x < 0 || y < 0 || x >= width() || y >= height()) return 0;
  cairo_surface_flush(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  std::uint32_t v;
  std::memcpy(&v, data + static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(s) + x * 4, 4);
  return v;
}

void Image::savePng(const std::string& path) const {
  auto* s = static_cast<cairo_surface_t*>(surface_.get());
  if (!s) throw std::runtime_error("no picture to save");
  if (cairo_surface_write_to_png(s, path.c_str()) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("cannot write " + path);
}

Image ImageSurface::adopt(void* cairoSurface, double scale, bool opaque) {
  Image img;
  img.surface_ = own(static_cast<cairo_surface_t*>(cairoSurface));
  img.scale_ = scale;
  img.opaque_ = opaque;
  return img;
}

Image ImageSurface::wrap(void* cairoSurface, double scale) {
  Image img;
  img.surface_ = own(cairo_surface_reference(static_cast<cairo_surface_t*>(cairoSurface)));
  img.scale_ = scale;
  return img;
}

}  // namespace view
