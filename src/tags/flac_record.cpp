/*
 * Sorts a FLAC file's Vorbis comments into the typed fields of a record, flattens such a record
 * back into comments, and renders the metadata blocks again from a walked layout and a record.
 * Both conversions also run over the old comment block during rendering, which is how an unchanged
 * record is recognised and its bytes kept. The layout must have been read with its pictures, since
 * old picture blocks are parsed and compared with those of the record.
 */
#include "tags/flac_record.hpp"

#include "tags/bytes.hpp"
#include "tags/errors.hpp"
#include "tags/text.hpp"
#include "tags/vorbis_comment.hpp"

namespace tags {
namespace {

// The block header holds the length in 24 bits, so nothing longer can be expressed.
constexpr std::uint32_t kMaxBlock = (1u << 24) - 1;
constexpr std::uint32_t kPadding = 4096;

// Returns false without appending anything when part of the value would be lost, and the caller
// then keeps the raw text. "3/12" gives 3 and 12, "3" gives a number alone, and a slash with no
// readable total after it is refused.
bool numbers(const std::string& value, std::vector<int>& numberOut, std::vector<int>& totalOut) {
  auto [number, total] = numberAndTotal(value);
  if (!number) return false;
  if (value.find('/') != std::string::npos && !total) return false;
  numberOut.push_back(*number);
  if (total) totalOut.push_back(*total);
  return true;
}

// Writes the type byte and a big-endian 24-bit length, so 4096 bytes of data get the length 00 10
// 00. The size is checked before the first byte goes out.
void block(Bytes& out, std::uint8_t type, std::span<const std::uint8_t> data) {
  if (data.size() > kMaxBlock) throw TagNotRewritableException("A FLAC metadata block would be larger than 16 MB");
  out.push_back(type);
  const auto size = static_cast<std::uint32_t>(data.size());
  out.push_back(static_cast<std::uint8_t>(size >> 16));
  out.push_back(static_cast<std::uint8_t>(size >> 8));
  out.push_back(static_cast<std::uint8_t>(size));
  out.insert(out.end(), data.begin(), data.end());
}

}  // namespace

// Keys are matched trimmed and in upper case, but a comment that fits no field keeps its key as
// written. A number that does not parse falls through the whole chain to the last branch, so its
// text survives there. Repeated keys gather in one field in their order.
VorbisMetadata vorbisRecord(const VorbisComments& comments) {
  VorbisMetadata r;
  r.vendor = comments.vendor;
  for (const auto& [key, value] : comments.comments) {
    const std::string k = upperAscii(trim(key));
    if (k == "TITLE")
      r.title.push_back(value);
    else if (k == "ALBUM")
      r.album.push_back(value);
    else if (k == "ARTIST")
      r.artist.push_back(value);
    else if (k == "ALBUMARTIST")
      r.albumArtist.push_back(value);
    else if (k == "DATE")
      r.dates.push_back(value);
    else if (k == "GENRE")
      r.genres.push_back(value);
    else if (k == "ORGANIZATION")
      r.organization.push_back(value);
    else if (k == "COMPOSER")
      r.composers.push_back(value);
    else if ((k == "TRACKNUMBER" && numbers(value, r.trackNumber, r.trackTotal)) ||
             (k == "DISCNUMBER" && numbers(value, r.discNumber, r.discTotal)))
      continue;
    else if (k == "TRACKTOTAL" && parseInt(value))
      r.trackTotal.push_back(*parseInt(value));
    else if (k == "DISCTOTAL" && parseInt(value))
      r.discTotal.push_back(*parseInt(value));
    else
      r.comments.emplace_back(key, value);
  }
  return r;
}

VorbisComments vorbisCommentsOf(const VorbisMetadata& r) {
  VorbisComments out;
  out.vendor = r.vendor;
  auto add = [&](std::string_view key, const std::vector<std::string>& values) {
    for (const auto& v : values) out.comments.emplace_back(std::string(key), v);
  };
  auto addNumbers = [&](std::string_view key, const std::vector<int>& values) {
    for (int v : values) out.comments.emplace_back(std::string(key), std::to_string(v));
  };
  add("TITLE", r.title);
  add("ALBUM", r.album);
  addNumbers("TRACKNUMBER", r.trackNumber);
  add("ARTIST", r.artist);
  add("ALBUMARTIST", r.albumArtist);
  add("ORGANIZATION", r.organization);
  add("COMPOSER", r.composers);
  add("GENRE", r.genres);
  add("DATE", r.dates);
  // A total read from "3/12" is written as its own comment.
  addNumbers("TRACKTOTAL", r.trackTotal.empty() ? r.trackTotal : std::vector<int>{r.trackTotal.front()});
  addNumbers("DISCNUMBER", r.discNumber);
  // One total is written even if several were read: "1/2" together with a separate DISCTOTAL of 2
  // comes out as a single DISCTOTAL.
  addNumbers("DISCTOTAL", r.discTotal.empty() ? r.discTotal : std::vector<int>{r.discTotal.front()});
  for (const auto& c : r.comments) out.comments.push_back(c);
  return out;
}

Bytes renderFlacMetadata(const FlacLayout& layout, const VorbisMetadata& record) {
  // The comment block is kept byte for byte when the record still says what it said.
  std::optional<Bytes> oldComments;
  // The pointers lead into `layout.blocks`, which stays untouched for the whole call.
  std::vector<std::pair<Picture, const FlacBlock*>> oldPictures;
  for (const auto& b : layout.blocks) {
    if (b.type == static_cast<std::uint8_t>(FlacBlockType::vorbisComment) && !oldComments) oldComments = b.data;
    if (b.type == static_cast<std::uint8_t>(FlacBlockType::picture))
      oldPictures.emplace_back(parseFlacPicture(b.data), &b);
  }
  Bytes comments;
  if (oldComments) {
    // Both sides pass through the same flattening, so an old block that merely orders its mapped
    // keys differently still counts as unchanged.
    const VorbisMetadata before = vorbisRecord(parseVorbisComments(*oldComments));
    if (vorbisCommentsOf(before).comments == vorbisCommentsOf(record).comments && before.vendor == record.vendor)
      comments = *oldComments;
  }
  if (comments.empty()) comments = renderVorbisComments(vorbisCommentsOf(record));

  struct Out {
    std::uint8_t type;
    Bytes data;
  };
  std::vector<Out> blocks;
  bool commentsPlaced = false;
  for (const auto& b : layout.blocks) {
    const auto type = static_cast<FlacBlockType>(b.type);
    // Padding is made anew at the end, and pictures are added below from the record, so copying
    // either here would double them.
    if (type == FlacBlockType::padding || type == FlacBlockType::picture) continue;
    if (type == FlacBlockType::vorbisComment) {
      // The new block takes the place of the first old one; further comment blocks are dropped.
      if (!commentsPlaced) blocks.push_back({b.type, comments});
      commentsPlaced = true;
      continue;
    }
    blocks.push_back({b.type, b.data});
    if (type == FlacBlockType::streamInfo && !oldComments && !commentsPlaced) {
      blocks.push_back({static_cast<std::uint8_t>(FlacBlockType::vorbisComment), comments});
      commentsPlaced = true;
    }
  }
  std::vector<bool> used(oldPictures.size(), false);
  for (const auto& picture : record.pictures) {
    std::optional<Bytes> data;
    // An old block serves one picture at most, so two equal pictures in the record take two
    // separate old blocks.
    for (std::size_t i = 0; i < oldPictures.size() && !data; ++i)
      if (!used[i] && oldPictures[i].first == picture) {
        data = oldPictures[i].second->data;
        used[i] = true;
      }
    blocks.push_back({static_cast<std::uint8_t>(FlacBlockType::picture), data ? *data : renderFlacPicture(picture)});
  }

  Bytes out{'f', 'L', 'a', 'C'};
  for (const auto& b : blocks) block(out, b.type, b.data);
  const std::uint64_t oldSize = layout.audioStart - layout.start;
  std::uint64_t padding = kPadding;
  // The 4 is the padding block's own header. With 1000 bytes rendered and 9000 of old room, the
  // padding is 7996 and the audio stays put; 8996 rendered bytes still fit, with empty padding,
  // while 8997 do not and get the default padding.
  if (out.size() + 4 <= oldSize) padding = oldSize - out.size() - 4;
  padding = std::min<std::uint64_t>(padding, kMaxBlock);
  // The top bit of the type marks the last metadata block, so nothing may be written after this
  // one.
  block(out, static_cast<std::uint8_t>(FlacBlockType::padding) | 0x80, Bytes(padding, 0));
  return out;
}

}  // namespace tags
