/*
 * Converts Vorbis comment lists and FLAC pictures between bytes and records, and derives tag items
 * and chapters from the comments. One list reader serves several sources, because it gets its
 * bytes through a callback; parseVorbisComments is the form for data already in memory. A list
 * that breaks off keeps the entries read so far and is marked as not whole, while a broken vendor
 * or count throws. vorbisChapters expects the upper-case keys that vorbisItems produces.
 */
#include "tags/vorbis_comment.hpp"

#include <algorithm>

#include "tags/bytes.hpp"
#include "tags/text.hpp"

namespace tags {

namespace {

// Only this much of an entry is fetched to judge its key, so a false length does not cause a large
// read.
constexpr std::uint64_t kKeyLook = 256;
constexpr std::uint64_t kMaxEntryPastBlock = (1u << 24) - 1;  // what one FLAC block can hold

/// Whether an entry begins as a comment does: a key of printable ASCII other than "=", then "=".
bool looksLikeComment(const Bytes& start) {
  const auto eq = std::find(start.begin(), start.end(), std::uint8_t{'='});
  // An "=" in first place means an empty key, which is refused.
  return eq != start.begin() && eq != start.end() &&
         std::all_of(start.begin(), eq, [](std::uint8_t b) { return b >= 0x20 && b <= 0x7D; });
}

std::uint32_t le32Of(const Bytes& b) { return readLe32(b, 0); }

}  // namespace

// `fetch` returns the bytes at an offset, or nothing when they are not there. Entries that end
// within the first `trusted` bytes are taken as they are; those reaching further must look like a
// comment first.
CommentList readCommentList(const CommentBytes& fetch, std::uint64_t trusted) {
  auto need = [&](std::uint64_t at, std::uint64_t count) {
    auto bytes = fetch(at, count);
    if (!bytes) throw ParseError("The Vorbis comment list ends before its vendor and count");
    return std::move(*bytes);
  };
  CommentList out;
  const std::uint32_t vendorLength = le32Of(need(0, 4));
  const Bytes vendor = need(4, vendorLength);
  out.comments.vendor = validUtf8(std::string_view(reinterpret_cast<const char*>(vendor.data()), vendor.size()));
  // Added in 64 bits, so that a huge vendor length cannot wrap around to a small offset.
  std::uint64_t at = 4 + std::uint64_t{vendorLength};
  const std::uint32_t count = le32Of(need(at, 4));
  at += 4;
  // `length` marks the end of what was accepted. With a 4-byte vendor it is 12 here, and the
  // 7-byte entry "TITLE=A" moves it to 12 + 4 + 7 = 23.
  out.length = at;
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto head = fetch(at, 4);
    if (!head) return out;
    const std::uint32_t length = le32Of(*head);
    const std::uint64_t end = at + 4 + length;
    if (end > trusted) {
      if (length > kMaxEntryPastBlock) return out;
      const auto start = fetch(at + 4, std::min<std::uint64_t>(length, kKeyLook));
      if (!start || !looksLikeComment(*start)) return out;
    }
    const auto entryBytes = fetch(at + 4, length);
    if (!entryBytes) return out;
    const std::string entry =
        validUtf8(std::string_view(reinterpret_cast<const char*>(entryBytes->data()), entryBytes->size()));
    // Moved on before the key is checked, so an entry without a key is skipped but still counts as
    // read.
    at = out.length = end;
    const auto eq = entry.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    // Split at the first "=", so a value may contain more of them.
    out.comments.comments.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
  }
  out.whole = true;
  return out;
}

VorbisComments parseVorbisComments(std::span<const std::uint8_t> data, bool* whole) {
  CommentList list = readCommentList(
      [&](std::uint64_t at, std::uint64_t count) -> std::optional<Bytes> {
        // Subtracting after the first test avoids the overflow that `at + count` could have.
        if (at > data.size() || count > data.size() - at) return std::nullopt;
        auto b = data.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(count));
        return Bytes(b.begin(), b.end());
      },
      data.size());
  if (whole) *whole = list.whole;
  return std::move(list.comments);
}

Bytes renderVorbisComments(const VorbisComments& comments) {
  Bytes out;
  putLe32(out, static_cast<std::uint32_t>(comments.vendor.size()));
  putText(out, comments.vendor);
  putLe32(out, static_cast<std::uint32_t>(comments.comments.size()));
  for (const auto& [key, value] : comments.comments) {
    // The length covers the key, the "=" and the value: "TITLE=A" is 5 + 1 + 1 = 7.
    putLe32(out, static_cast<std::uint32_t>(key.size() + 1 + value.size()));
    putText(out, key);
    out.push_back('=');
    putText(out, value);
  }
  return out;
}

// The cursor moves with each read, so these lines must stay in the order of the format. Each text
// is preceded by its length, which the inner call reads first.
Picture parseFlacPicture(std::span<const std::uint8_t> data) {
  Cursor c(data);
  Picture p;
  p.pictureType = pictureTypeFromNumber(c.be32());
  p.mimetype = validUtf8(c.text(c.be32()));
  p.description = validUtf8(c.text(c.be32()));
  p.width = c.be32();
  p.height = c.be32();
  p.colorDepth = c.be32();
  p.colorCount = c.be32();
  auto bytes = c.take(c.be32());
  p.bytes.assign(bytes.begin(), bytes.end());
  return p;
}

// Writes the fields in the order parseFlacPicture reads them. The eight numbers take 32 bytes, so
// "image/png", no description and 100 bytes of image give 32 + 9 + 100 = 141.
Bytes renderFlacPicture(const Picture& p) {
  Bytes out;
  putBe32(out, static_cast<std::uint32_t>(p.pictureType));
  putBe32(out, static_cast<std::uint32_t>(p.mimetype.size()));
  putText(out, p.mimetype);
  putBe32(out, static_cast<std::uint32_t>(p.description.size()));
  putText(out, p.description);
  putBe32(out, p.width);
  putBe32(out, p.height);
  putBe32(out, p.colorDepth);
  putBe32(out, p.colorCount);
  putBe32(out, static_cast<std::uint32_t>(p.bytes.size()));
  out.insert(out.end(), p.bytes.begin(), p.bytes.end());
  return out;
}

TagItems vorbisItems(const std::vector<std::pair<std::string, std::string>>& comments) {
  TagItems items;
  // Order and repeated keys are kept, as a key may have several values.
  for (const auto& [key, value] : comments) items.push_back({upperAscii(trim(key)), value});
  return items;
}

// Joins CHAPTER001 (the start time) and CHAPTER001NAME (the title) by their three digits; they may
// come in either order.
std::vector<Chapter> vorbisChapters(const TagItems& items) {
  std::vector<std::pair<std::string, Chapter>> found;
  // The reference points into a vector that can grow, so it is valid only until the next call of
  // `slot`.
  auto slot = [&](const std::string& id) -> Chapter& {
    for (auto& [key, chapter] : found)
      if (key == id) return chapter;
    found.emplace_back(id, Chapter{});
    return found.back().second;
  };
  for (const auto& item : items) {
    // Ten characters are "CHAPTER" and three digits, which keeps both substr calls below in range.
    if (!item.key.starts_with("CHAPTER") || item.key.size() < 10) continue;
    const std::string id = item.key.substr(7, 3);
    if (!std::all_of(id.begin(), id.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) continue;
    const std::string rest = item.key.substr(10);
    if (rest == "NAME") {
      slot(id).title = trim(item.value);
    } else if (rest.empty()) {
      // HH:MM:SS.mmm
      const auto parts = splitOn(trim(item.value), ':');
      if (parts.size() != 3) continue;
      auto h = parseInt(parts[0]), m = parseInt(parts[1]);
      auto s = parseReal(parts[2]);
      if (!h || !m || !s) continue;
      // "00:01:02.5" gives 60 * 1000 + 2500 = 62500; adding 0.5 rounds to the nearest millisecond.
      slot(id).startMs =
          (static_cast<std::int64_t>(*h) * 3600 + *m * 60) * 1000 + static_cast<std::int64_t>(*s * 1000 + 0.5);
    }
  }
  // The ids all have three digits, so sorting them as text is sorting by number.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Chapter> out;
  out.reserve(found.size());
  for (auto& [key, chapter] : found) out.push_back(std::move(chapter));
  return out;
}

}  // namespace tags
