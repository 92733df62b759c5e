/*
 * Locates an APE tag from its footer, cuts the bytes before that footer into items, and turns
 * items into tag fields and pictures or back into a whole tag. `findApeTag` comes first, since the
 * place it returns bounds what `readApeItems` reads. Sizes stored in the tag count the items and
 * the footer but not the header, and the offset arithmetic here depends on that.
 */
#include "tags/ape_tag.hpp"

#include <algorithm>

#include "tags/bytes.hpp"
#include "tags/source.hpp"
#include "tags/text.hpp"

namespace tags {
namespace {

constexpr std::uint32_t kHasHeader = 0x80000000u, kIsHeader = 0x20000000u;
constexpr std::uint32_t kMaxApeSize = 64u << 20;
constexpr std::uint64_t kSearchPiece = 64u << 10;
constexpr std::size_t kItemHead = 8;  // value size and flags
constexpr std::size_t kMaxKey = 255;

// Header and footer are the same 32 bytes but for the `kIsHeader` bit; `size` must already include
// the footer's 32.
Bytes apeHeaderOrFooter(std::uint32_t size, std::uint32_t count, bool header) {
  Bytes out;
  putText(out, "APETAGEX");
  putLe32(out, 2000);
  putLe32(out, size);
  putLe32(out, count);
  putLe32(out, kHasHeader | (header ? kIsHeader : 0));
  out.resize(out.size() + 8, 0);
  return out;
}

bool isHeader(std::span<const std::uint8_t> b) {
  return b.size() >= 32 && startsWith(b, "APETAGEX") && (readLe32(b, 20) & kIsHeader);
}

/// The offset of the nearest APE header that ends at or before `footerAt`, looked for backwards in pieces.
std::optional<std::uint64_t> headerBefore(AudioReader& reader, std::uint64_t footerAt) {
  // Stops the search 64 MiB before the footer, or at the file's start when that is nearer, without
  // wrapping below zero.
  const std::uint64_t floor = footerAt - std::min<std::uint64_t>(footerAt, kMaxApeSize);
  std::uint64_t to = footerAt;  // headers start before `to` - 31 in the piece being searched
  while (to >= floor + 32) {
    const std::uint64_t from = to - std::min<std::uint64_t>(to - floor, kSearchPiece);
    const Bytes piece = readAt(reader, from, to - from);
    // Going from the last possible offset down to 0 makes the first match the one nearest the
    // footer.
    for (std::size_t i = piece.size() - 32 + 1; i-- > 0;)
      if (piece[i] == 'A' && isHeader(std::span(piece).subspan(i))) return from + i;
    if (from == floor) break;
    // A header starting one byte before `from` ends at `from` + 31, so it fits whole in the next
    // piece.
    to = from + 31;  // a header across the cut is found in the next piece
  }
  return std::nullopt;
}

}  // namespace

std::optional<ApeTagPlace> findApeTag(AudioReader& reader) {
  const std::uint64_t length = reader.length();
  // The very end is tried first; the place 128 bytes earlier counts only when an ID3v1 tag fills
  // those bytes.
  for (std::uint64_t skip : {std::uint64_t{0}, std::uint64_t{128}}) {
    if (length < skip + 32) continue;
    if (skip == 128) {
      const Bytes v1 = readAt(reader, length - 128, 3);
      if (!startsWith(v1, "TAG")) continue;
    }
    const std::uint64_t footerAt = length - skip - 32;
    const Bytes footer = readAt(reader, footerAt, 32);
    if (!startsWith(footer, "APETAGEX")) continue;
    ApeTagPlace place{.end = footerAt + 32, .version = readLe32(footer, 8)};
    const std::uint32_t size = readLe32(footer, 12);
    const bool hasHeader = readLe32(footer, 20) & kHasHeader;
    // The lower bound is tested first because `size - 32` would wrap for smaller values. With the
    // footer at 968 and a size of 232, the items start at 768 and a header would be at 736.
    const bool sizeFits = size >= 32 && size - 32 <= footerAt && size <= kMaxApeSize;
    // Without a size that fits and a header, nothing tells where the items begin: the tag reads as empty.
    place.itemsStart = place.start = sizeFits ? footerAt + 32 - size : footerAt;
    place.found = sizeFits;
    // A header found by searching overrides the footer's size. If none is found, the start worked
    // out from the size stays, and `found` still tells whether that size fitted.
    if (hasHeader) {
      if (sizeFits && place.itemsStart >= 32 && isHeader(readAt(reader, place.itemsStart - 32, 32))) {
        place.start = place.itemsStart - 32;
      } else if (auto header = headerBefore(reader, footerAt)) {
        place.start = *header;
        place.itemsStart = *header + 32;
        place.found = true;
      }
    }
    return place;
  }
  return std::nullopt;
}

// Relies on `itemsStart` not lying past the footer, which `findApeTag` ensures. When no start was
// found the two are equal, so the body is empty and `*whole` is false.
std::vector<ApeItem> readApeItems(AudioReader& reader, const ApeTagPlace& place, bool* whole) {
  const std::uint64_t footerAt = place.end - 32;
  const Bytes body = readAt(reader, place.itemsStart, footerAt - place.itemsStart);
  std::vector<ApeItem> items;
  std::size_t at = 0;
  // The smallest item is the eight-byte head, a key of one character and its NUL.
  while (body.size() - at >= kItemHead + 2) {
    const std::uint32_t valueSize = readLe32(body, at);
    const std::uint32_t flags = readLe32(body, at + 4);
    const auto keyStart = body.begin() + static_cast<std::ptrdiff_t>(at + kItemHead);
    // The extra byte leaves room for the NUL after a key of 255 characters; reaching the limit
    // means no NUL was found.
    const auto keyLimit =
        body.begin() + static_cast<std::ptrdiff_t>(std::min(body.size(), at + kItemHead + kMaxKey + 1));
    const auto keyEnd = std::find(keyStart, keyLimit, std::uint8_t{0});
    if (keyEnd == keyStart || keyEnd == keyLimit ||
        !std::all_of(keyStart, keyEnd, [](std::uint8_t b) { return b >= 0x20 && b <= 0x7E; }))
      break;
    const std::size_t valueAt = static_cast<std::size_t>(keyEnd - body.begin()) + 1;
    // Compared with what remains rather than added to `valueAt`, so a huge size cannot overflow
    // the sum.
    if (valueSize > body.size() - valueAt) break;
    ApeItem item;
    item.key.assign(keyStart, keyEnd);
    item.flags = flags;
    item.value.assign(body.begin() + static_cast<std::ptrdiff_t>(valueAt),
                      body.begin() + static_cast<std::ptrdiff_t>(valueAt + valueSize));
    items.push_back(std::move(item));
    at = valueAt + valueSize;
  }
  // Even a few bytes left over, too short for an item, make this false.
  if (whole) *whole = place.found && at == body.size();
  return items;
}

// Items are written in the order given, with flags and keys unchanged, so what `readApeItems`
// returned comes back with the same content.
Bytes renderApeTag(const std::vector<ApeItem>& items) {
  Bytes body;
  for (const auto& item : items) {
    putLe32(body, static_cast<std::uint32_t>(item.value.size()));
    putLe32(body, item.flags);
    putText(body, item.key);
    body.push_back(0);
    body.insert(body.end(), item.value.begin(), item.value.end());
  }
  const auto size = static_cast<std::uint32_t>(body.size() + 32);
  const auto count = static_cast<std::uint32_t>(items.size());
  Bytes out = apeHeaderOrFooter(size, count, true);
  out.insert(out.end(), body.begin(), body.end());
  Bytes footer = apeHeaderOrFooter(size, count, false);
  out.insert(out.end(), footer.begin(), footer.end());
  return out;
}

// Text goes to `out` under the trimmed, upper-cased key, while `meta` receives just the pictures.
// External items and other binary ones are skipped.
void apeIntoItems(const std::vector<ApeItem>& items, TagItems& out, AudioMetadata& meta, bool pictures) {
  for (const auto& item : items) {
    const std::string key = upperAscii(trim(item.key));
    // Flags of 2 give kind 1, binary; flags of 0 give text.
    const std::uint32_t kind = (item.flags >> 1) & 3;
    if (kind == 1) {
      if (!pictures || !key.starts_with("COVER ART")) continue;
      // The image starts after the first NUL, so "cover.jpg", a NUL and the image data yield the
      // data alone; a value without a NUL is passed over.
      const auto nul = std::find(item.value.begin(), item.value.end(), std::uint8_t{0});
      if (nul == item.value.end()) continue;
      Picture p;
      p.bytes.assign(nul + 1, item.value.end());
      // Anything without the PNG signature is labelled JPEG, whatever its bytes are.
      p.mimetype = startsWith(p.bytes, "\x89PNG") ? "image/png" : "image/jpeg";
      p.pictureType = key == "COVER ART (FRONT)"  ? PictureType::coverFront
                      : key == "COVER ART (BACK)" ? PictureType::coverBack
                                                  : PictureType::other;
      meta.pictures.push_back(std::move(p));
      continue;
    }
    if (kind != 0) continue;
    const std::string text =
        validUtf8(std::string_view(reinterpret_cast<const char*>(item.value.data()), item.value.size()));
    // One item can hold several values: "A", NUL, "B" becomes two entries with the same key.
    for (auto& v : splitOn(text, '\0')) out.push_back({key, v});
  }
}

}  // namespace tags
