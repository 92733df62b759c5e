/*
 * Walks the chunks of a RIFF or IFF file and turns them into audio properties and tags.
 * readRiffLayout notes the id, place and size of each chunk without loading its data; readRiff
 * then goes over that layout, reads the chunks it knows and works out the duration after the loop,
 * since the chunks it needs may come in either order. INFO lists have two parsers: infoItems is
 * lenient and yields common keys, while infoList is strict and keeps the raw bytes that
 * renderInfoList writes back.
 */
#include "tags/riff.hpp"

#include <algorithm>
#include <cmath>

#include "tags/bytes.hpp"
#include "tags/field_map.hpp"
#include "tags/id3v2.hpp"
#include "tags/source.hpp"
#include "tags/text.hpp"

namespace tags {
namespace {

// Bounds the memory a layout can take: a file made of empty chunks would otherwise add one entry
// for every eight bytes.
constexpr std::size_t kMaxChunks = 100000;

// Does no bounds check, so the caller must hold at least at + 2 bytes. The bytes 44 AC give
// 0xAC44, or 44100.
std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

/// AIFF's 80-bit extended sample rate.
double extended80(std::span<const std::uint8_t> b) {
  // The mask drops the sign bit and 16383 is the exponent's bias. The further 63 is there because
  // the mantissa is read as a whole number, though its binary point stands after the top bit. For
  // 44100 the exponent field is 0x400E, which gives 15 - 63 = -48, and the mantissa 0xAC44 << 48
  // scaled by that is 44100 again.
  const int exponent = ((b[0] & 0x7F) << 8 | b[1]) - 16383 - 63;
  std::uint64_t mantissa = 0;
  for (int i = 2; i < 10; ++i) mantissa = mantissa << 8 | b[i];
  // An exponent this far out is no usable rate; the 0 falls below the range that readRiff accepts.
  if (exponent < -64 || exponent > 64) return 0;
  return std::ldexp(static_cast<double>(mantissa), exponent);
}

TagItems infoItems(std::span<const std::uint8_t> list) {
  static const std::vector<std::pair<std::string_view, std::string_view>> keys = {
      {"INAM", "TITLE"}, {"IART", "ARTIST"},      {"IPRD", "ALBUM"},       {"ICMT", "COMMENT"},  {"ICRD", "DATE"},
      {"IGNR", "GENRE"}, {"ITRK", "TRACKNUMBER"}, {"IPRT", "TRACKNUMBER"}, {"IMUS", "COMPOSER"},
  };
  TagItems items;
  std::size_t at = 4;  // after "INFO"
  while (at + 8 <= list.size()) {
    const std::string id(list.begin() + static_cast<std::ptrdiff_t>(at),
                         list.begin() + static_cast<std::ptrdiff_t>(at + 4));
    const std::uint32_t size = readLe32(list, at + 4);
    // The loop condition guarantees eight bytes from `at`, so the subtraction cannot wrap. An
    // entry that runs past the list ends the parse but keeps the items found so far, where
    // infoList would give up the whole list.
    if (size > list.size() - at - 8) break;
    auto value = list.subspan(at + 8, size);
    // The text stops at the first NUL, or takes the whole value when there is none.
    auto end = std::find(value.begin(), value.end(), std::uint8_t{0});
    const std::string text = validUtf8(
        std::string_view(reinterpret_cast<const char*>(value.data()), static_cast<std::size_t>(end - value.begin())));
    for (auto [from, to] : keys)
      if (id == from) items.push_back({std::string(to), text});
    // The size leaves out the pad byte that follows odd data: 5 bytes of text advance by 8 + 5 + 1
    // = 14.
    at += 8 + size + (size & 1);
  }
  return items;
}

}  // namespace

std::optional<std::vector<RiffInfoItem>> infoList(std::span<const std::uint8_t> list) {
  if (!startsWith(list, "INFO")) return std::nullopt;
  std::vector<RiffInfoItem> items;
  std::size_t at = 4;
  while (at + 8 <= list.size()) {
    const std::uint32_t size = readLe32(list, at + 4);
    if (size > list.size() - at - 8) return std::nullopt;
    items.push_back({std::string(list.begin() + static_cast<std::ptrdiff_t>(at),
                                 list.begin() + static_cast<std::ptrdiff_t>(at + 4)),
                     Bytes(list.begin() + static_cast<std::ptrdiff_t>(at + 8),
                           list.begin() + static_cast<std::ptrdiff_t>(at + 8 + size))});
    at += 8 + size + (size & 1);
  }
  // One to seven bytes left over cannot be an entry, so the list is refused. A missing pad byte
  // after the last entry is accepted, because `at` then stands one past the end.
  if (at < list.size()) return std::nullopt;
  return items;
}

Bytes renderInfoList(const std::vector<RiffInfoItem>& items) {
  Bytes out;
  putText(out, "INFO");
  for (const auto& item : items) {
    putText(out, item.id);
    // The stored size is that of the data alone; the pad byte below is not counted, which is how
    // both parsers read it. The id goes out as it is and must be four characters long for the
    // entry to parse again.
    putLe32(out, static_cast<std::uint32_t>(item.data.size()));
    out.insert(out.end(), item.data.begin(), item.data.end());
    if (item.data.size() & 1) out.push_back(0);
  }
  return out;
}

RiffLayout readRiffLayout(AudioReader& reader) {
  const Bytes head = readAt(reader, 0, 12);
  RiffLayout layout;
  layout.bigEndian = startsWith(head, "FORM");
  if (!layout.bigEndian && !startsWith(head, "RIFF")) throw ParseError("The file is not a RIFF file");
  layout.form = std::string(head.begin() + 8, head.begin() + 12);
  const std::uint64_t length = reader.length();
  std::uint64_t at = 12;
  while (length - at >= 8) {
    const Bytes h = readAt(reader, at, 8);
    RiffChunk chunk;
    chunk.id = std::string(h.begin(), h.begin() + 4);
    chunk.offset = at;
    chunk.size = layout.bigEndian ? readBe32(h, 4) : readLe32(h, 4);
    if (chunk.size > length - at - 8) {
      // Writers that were stopped early leave the data chunk's size too large: take what is there.
      if (chunk.id != "data" && chunk.id != "SSND") throw ParseError("A RIFF chunk runs past the end of the file");
      // With 1000 bytes in the file and a data header at 36, a claimed size of 5000 becomes 1000 -
      // 36 - 8 = 956, so the duration is computed from the bytes present.
      chunk.size = length - at - 8;
      chunk.truncated = true;
    }
    layout.chunks.push_back(chunk);
    at += 8 + chunk.size + (chunk.size & 1);
    if (layout.chunks.size() > kMaxChunks) throw ParseError("The RIFF file has too many chunks");
  }
  return layout;
}

void readRiff(AudioReader& reader, bool pictures, bool ranged, AudioMetadata& out) {
  const RiffLayout layout = readRiffLayout(reader);
  TagItems id3Items, info;
  std::uint32_t byteRate = 0;
  std::uint64_t dataSize = 0, frames = 0;
  double rate = 0;
  for (const auto& chunk : layout.chunks) {
    const std::string id = chunk.id;
    if (!layout.bigEndian && id == "fmt " && chunk.size >= 16) {
      // The first 16 bytes hold all the fields used here; a longer chunk's extension is left
      // unread.
      const Bytes f = readAt(reader, chunk.offset + 8, 16);
      out.channels = le16(f, 2);
      out.sampleRate = static_cast<int>(readLe32(f, 4));
      byteRate = readLe32(f, 8);
      out.bitDepth = le16(f, 14);
    } else if (layout.bigEndian && id == "COMM" && chunk.size >= 18) {
      const Bytes f = readAt(reader, chunk.offset + 8, 18);
      out.channels = static_cast<int>(f[0] << 8 | f[1]);
      frames = readBe32(f, 2);
      out.bitDepth = static_cast<int>(f[6] << 8 | f[7]);
      rate = extended80(std::span(f).subspan(8, 10));
      // The range keeps the cast to int defined. Setting the rate to 0 otherwise also switches off
      // the duration and bitrate at the end.
      if (rate >= 1 && rate < 1e7)
        out.sampleRate = static_cast<int>(rate);
      else
        rate = 0;
    } else if (id == "data" || id == "SSND") {
      dataSize = chunk.size;
    } else if ((id == "id3 " || id == "ID3 ") && chunk.size >= kId3HeaderSize) {
      const Bytes tag = readAt(reader, chunk.offset + 8, chunk.size);
      readId3Into(parseId3v2(tag), id3Items, out, pictures);
    } else if (!layout.bigEndian && id == "LIST" && chunk.size >= 4) {
      const Bytes list = readAt(reader, chunk.offset + 8, chunk.size);
      if (startsWith(list, "INFO")) {
        auto more = infoItems(list);
        info.insert(info.end(), more.begin(), more.end());
      }
    }
  }
  // ID3 items go ahead of INFO items whatever the order of their chunks, and both are applied in
  // one call.
  id3Items.insert(id3Items.end(), info.begin(), info.end());
  applyItems(out, id3Items);
  if (!ranged) {
    if (!layout.bigEndian && byteRate > 0) {
      // 1,764,000 bytes at 176,400 bytes a second give 10,000 ms. The bitrate below multiplies as
      // a double, so a large 32-bit byte rate cannot wrap.
      out.durationMs = static_cast<std::int64_t>(dataSize * 1000 / byteRate);
      out.bitrate = clampedInt(byteRate * 8.0);
    } else if (layout.bigEndian && rate > 0) {
      // AIFF stores no byte rate, so the length comes from the frame count: 441,000 frames at
      // 44,100 Hz are 10,000 ms. Two channels of 16 bits then give 1,411,200 bits a second.
      out.durationMs = static_cast<std::int64_t>(static_cast<double>(frames) * 1000.0 / rate);
      if (out.channels && out.bitDepth) out.bitrate = clampedInt(rate * *out.channels * *out.bitDepth);
    }
  }
}

}  // namespace tags
