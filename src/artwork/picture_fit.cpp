/*
 * Works out a picture's size from its first bytes and turns downloaded bytes into the ones to
 * keep. `readPictureSize` picks a reader by signature; each reader checks the length before it
 * touches a byte and returns its numbers through `sized`. `fitPicture` asks it first, so a picture
 * is refused for its stated size before gdk-pixbuf sees it. Only then does `decode` run, either to
 * prove that a small picture opens or to load a large one at its reduced size for writing as JPEG.
 */
#include "artwork/picture_fit.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "artwork/artwork_search.hpp"

namespace artwork {

namespace {

constexpr const char* kUnreadable = "That image could not be read.";

// The cast keeps a byte such as 0xff at 255, where a signed char would widen to a huge unsigned
// value. None of these helpers checks its index, so the caller must have tested the length.
unsigned byteAt(std::string_view b, std::size_t i) { return static_cast<unsigned char>(b[i]); }
unsigned be16(std::string_view b, std::size_t i) { return byteAt(b, i) << 8 | byteAt(b, i + 1); }
unsigned le16(std::string_view b, std::size_t i) { return byteAt(b, i) | byteAt(b, i + 1) << 8; }
unsigned le24(std::string_view b, std::size_t i) { return le16(b, i) | byteAt(b, i + 2) << 16; }
std::uint32_t be32(std::string_view b, std::size_t i) { return std::uint32_t(be16(b, i)) << 16 | be16(b, i + 2); }

HeaderRead needMore() { return {HeaderRead::Kind::NeedMore, {}}; }
HeaderRead unknown() { return {HeaderRead::Kind::Unknown, {}}; }
// The 64-bit parameters take a full `be32` value without wrapping, and the limits make the casts
// to int exact: a `Size` has both sides from 1 to 1,000,000.
HeaderRead sized(std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0 || width > 1'000'000 || height > 1'000'000) return unknown();
  return {HeaderRead::Kind::Size, {static_cast<int>(width), static_cast<int>(height)}};
}

HeaderRead readPng(std::string_view b) {
  // The signature, then the first chunk, which must be the header: length 13, "IHDR", width, height.
  if (b.size() < 24) return needMore();
  if (b.substr(12, 4) != "IHDR") return unknown();
  return sized(be32(b, 16), be32(b, 20));
}

HeaderRead readGif(std::string_view b) {
  if (b.size() < 10) return needMore();
  return sized(le16(b, 6), le16(b, 8));
}

HeaderRead readWebp(std::string_view b) {
  // Byte 29 is the last one read by the chunk kinds below, so this one test covers them all.
  if (b.size() < 30) return needMore();
  const auto chunk = b.substr(12, 4);
  if (chunk == "VP8 ") {
    // A key frame's tag (3 bytes) and start code, then 14-bit width and height.
    if (byteAt(b, 23) != 0x9d || byteAt(b, 24) != 0x01 || byteAt(b, 25) != 0x2a) return unknown();
    // The top two bits of each field are a scaling hint, not part of the size.
    return sized(le16(b, 26) & 0x3fff, le16(b, 28) & 0x3fff);
  }
  if (chunk == "VP8L") {
    if (byteAt(b, 20) != 0x2f) return unknown();
    const std::uint32_t bits =
        byteAt(b, 21) | byteAt(b, 22) << 8 | byteAt(b, 23) << 16 | std::uint32_t(byteAt(b, 24)) << 24;
    // Both sides are stored less one: 800 by 600 is 799 in the low 14 bits and 599 in the next 14.
    return sized((bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1);
  }
  if (chunk == "VP8X") return sized(le24(b, 24) + 1, le24(b, 27) + 1);
  return unknown();
}

bool isFrameHeader(unsigned marker) {
  // The start-of-frame markers; C4 (Huffman tables), C8 (reserved) and CC (arithmetic conditioning) are not.
  return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

// Walks the segments from just after the two start bytes until a frame header gives the size.
HeaderRead readJpeg(std::string_view b) {
  std::size_t at = 2;
  for (;;) {
    // Markers may be padded with any number of 0xff bytes.
    while (at < b.size() && byteAt(b, at) == 0xff && at + 1 < b.size() && byteAt(b, at + 1) == 0xff) ++at;
    if (at + 4 > b.size()) return needMore();
    if (byteAt(b, at) != 0xff) return unknown();
    const unsigned marker = byteAt(b, at + 1);
    if (marker == 0xd8 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
      at += 2;  // markers without a length
      continue;
    }
    if (marker == 0xd9 || marker == 0xda) return unknown();  // the image or its data began before any frame header
    const unsigned length = be16(b, at + 2);
    if (length < 2) return unknown();
    if (isFrameHeader(marker)) {
      if (at + 9 > b.size()) return needMore();
      // After marker, length and a precision byte the height comes first, then the width.
      return sized(be16(b, at + 7), be16(b, at + 5));
    }
    // The length counts its own two bytes but not the marker's: a segment at 2 with length 16
    // leads to 20. A jump past the end is caught by the length test above.
    at += 2 + length;
  }
}

struct PixbufFree {
  void operator()(GObject* object) const { g_object_unref(object); }
};

/// Decodes the picture, at most `longest` pixels on its longer side when given; none when it does not decode.
std::unique_ptr<GObject, PixbufFree> decode(std::string_view bytes, PictureSize target) {
  std::unique_ptr<GObject, PixbufFree> loader(G_OBJECT(gdk_pixbuf_loader_new()));
  auto* l = GDK_PIXBUF_LOADER(loader.get());
  // Must come before the first write, as the loader ignores a size set once it has read the
  // picture's own.
  if (target.width > 0) gdk_pixbuf_loader_set_size(l, target.width, target.height);
  GError* error = nullptr;
  const bool ok = gdk_pixbuf_loader_write(l, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error) &&
                  gdk_pixbuf_loader_close(l, &error);
  if (error) g_error_free(error);
  if (!ok) {
    // A loader has to be closed before its last reference goes, after a failed write too.
    gdk_pixbuf_loader_close(l, nullptr);
    return nullptr;
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(l);
  if (!pixbuf) return nullptr;
  // The loader owns the pixbuf and is released on return, so the caller gets a reference of its
  // own.
  return std::unique_ptr<GObject, PixbufFree>(G_OBJECT(g_object_ref(pixbuf)));
}

}  // namespace

HeaderRead readPictureSize(std::string_view b) {
  static constexpr std::string_view kPng("\x89PNG\r\n\x1a\n", 8);
  if (b.size() < 12) {
    // Too short to tell the kind apart only when it could still become one of the four.
    const bool couldBe = kPng.starts_with(b) || std::string_view("GIF8").starts_with(b.substr(0, 4)) ||
                         std::string_view("RIFF").starts_with(b.substr(0, 4)) ||
                         std::string_view("\xff\xd8", 2).starts_with(b.substr(0, 2));
    if (!couldBe) return unknown();
    // A frame header right after the start bytes is complete at 11 bytes, so even this short a
    // JPEG may give its size.
    if (b.size() >= 3 && b.substr(0, 2) == std::string_view("\xff\xd8", 2)) return readJpeg(b);
    return needMore();
  }
  if (b.starts_with(kPng)) return readPng(b);
  if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return readGif(b);
  if (b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return readWebp(b);
  if (b.starts_with(std::string_view("\xff\xd8", 2))) return readJpeg(b);
  return unknown();
}

kz::Bytes fitPicture(std::string_view bytes) {
  const HeaderRead header = readPictureSize(bytes);
  if (header.kind != HeaderRead::Kind::Size) throw ArtworkSearchError(kUnreadable, false);
  const auto [width, height] = header.size;
  if (std::int64_t(width) * height > kMaxPixels) throw ArtworkSearchError(kUnreadable, false);
  const int longer = std::max(width, height);
  if (longer <= kLongestSide) {
    // Kept as it came, once it is known to decode.
    if (!decode(bytes, {})) throw ArtworkSearchError(kUnreadable, false);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    return kz::Bytes(std::vector<std::uint8_t>(data, data + bytes.size()));
  }
  // 6000 by 4000 gives 0.5 and so 3000 by 2000. For 9000 by 1 the short side would round to 0,
  // hence the least of 1.
  const double factor = double(kLongestSide) / longer;
  const PictureSize target{std::max(1, static_cast<int>(std::lround(width * factor))),
                           std::max(1, static_cast<int>(std::lround(height * factor)))};
  auto pixbuf = decode(bytes, target);
  if (!pixbuf) throw ArtworkSearchError(kUnreadable, false);
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (!gdk_pixbuf_save_to_buffer(GDK_PIXBUF(pixbuf.get()), &buffer, &size, "jpeg", &error, "quality", "90", nullptr)) {
    if (error) g_error_free(error);
    throw ArtworkSearchError(kUnreadable, false);
  }
  std::vector<std::uint8_t> out(reinterpret_cast<std::uint8_t*>(buffer),
                                reinterpret_cast<std::uint8_t*>(buffer) + size);
  g_free(buffer);
  return kz::Bytes(std::move(out));
}

}  // namespace artwork
