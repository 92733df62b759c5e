/*
 * Finds the movie atom of an MP4 file and turns its tags and first sound track into metadata. Both
 * entry points walk the top-level atoms, then fill moovBytes, either with the whole atom or with a
 * compacted copy lacking what takeOf skips, and end in parseMoov, which reads tracks and ilst
 * items from that buffer. Box offsets found there count from the start of moovBytes, not of the
 * file. moovBytes and moov.headerSize must both be right before parseMoov runs.
 */
#include "tags/mp4.hpp"

#include <algorithm>

#include "tags/bytes.hpp"
#include "tags/field_map.hpp"
#include "tags/id3v2.hpp"
#include "tags/source.hpp"
#include "tags/text.hpp"

namespace tags {
namespace {

constexpr std::size_t kMaxTopAtoms = 100000;

/// The atom whose header starts `head` at `offset`, inside a parent that ends at `limit`: a size past the parent is
/// cut to it (some taggers write sizes their atoms do not have); none when the header is not one.
std::optional<Mp4Box> boxAt(std::span<const std::uint8_t> head, std::uint64_t offset, std::uint64_t limit) {
  if (head.size() < 8 || offset > limit || limit - offset < 8) return std::nullopt;
  Mp4Box box;
  box.offset = offset;
  std::uint64_t size = readBe32(head, 0);
  box.type.assign(head.begin() + 4, head.begin() + 8);
  // Size 1 means the real size is in the eight bytes after the type. Size 0 means the atom runs to
  // its parent's end; that sets clamped as well, so a caller that must tell it from a cut size
  // looks at the stored field.
  if (size == 1) {
    if (head.size() < 16) return std::nullopt;
    size = std::uint64_t{readBe32(head, 8)} << 32 | readBe32(head, 12);
    box.headerSize = 16;
  } else if (size == 0) {
    size = limit - offset;
    box.clamped = true;
  }
  // At offset 40 with limit 100, a stored size of 500 becomes 60.
  if (size > limit - offset) {
    size = limit - offset;
    box.clamped = true;
  }
  // Callers subtract headerSize from size and step forward by size, so a smaller value would wrap
  // the one and could stall the other.
  if (size < box.headerSize) return std::nullopt;
  box.size = size;
  return box;
}

// The pointer aims into the vector, so callers must keep that vector alive while they use it.
// Among duplicates the first wins.
const Mp4Box* find(const std::vector<Mp4Box>& boxes, std::string_view type) {
  for (const auto& b : boxes)
    if (b.type == type) return &b;
  return nullptr;
}

std::optional<std::int64_t> dataInteger(const Mp4Data& d) {
  if (d.value.empty() || d.value.size() > 8) return std::nullopt;
  // Big-endian, with the sign bit spread for type 21 alone: FF FE gives -2 there and 65534 under
  // another code.
  std::int64_t v = (d.value[0] & 0x80) && d.typeCode == 21 ? -1 : 0;
  for (auto b : d.value) v = static_cast<std::int64_t>(static_cast<std::uint64_t>(v) << 8 | b);
  return v;
}

// Fills the audio fields from a trak whose handler is soun, going down through mdia, minf and stbl
// to stsd. A missing atom ends the walk quietly and leaves what was already set.
void readTrack(std::span<const std::uint8_t> moov, const Mp4Box& trak, Mp4File& out) {
  auto kids = childBoxes(moov, trak.offset + trak.headerSize, trak.offset + trak.size);
  const Mp4Box* mdia = find(kids, "mdia");
  if (!mdia) return;
  auto mdiaKids = childBoxes(moov, mdia->offset + mdia->headerSize, mdia->offset + mdia->size);
  const Mp4Box* hdlr = find(mdiaKids, "hdlr");
  if (!hdlr || hdlr->size < hdlr->headerSize + 12) return;
  if (!startsWith(moov, "soun", hdlr->offset + hdlr->headerSize + 8)) return;
  // codec doubles as the done mark: it is set only once the sample entry is reached, so a sound
  // track that ends sooner leaves the next one its turn.
  if (!out.codec.empty()) return;  // the first sound track describes the file
  if (const Mp4Box* mdhd = find(mdiaKids, "mdhd")) {
    Cursor c(std::span(moov).subspan(mdhd->offset + mdhd->headerSize, mdhd->size - mdhd->headerSize));
    const std::uint8_t version = c.u8();
    c.skip(3);
    std::uint64_t timescale = 0, duration = 0;
    if (version == 1) {
      c.skip(16);
      timescale = c.be32();
      duration = c.be64();
    } else {
      c.skip(8);
      timescale = c.be32();
      duration = c.be32();
    }
    // Below 2^50 the product with 1000 fits in 64 bits. A duration of 441000 at timescale 44100
    // gives 10000 ms.
    if (timescale > 0 && duration < (std::uint64_t(1) << 50))
      out.durationMs = static_cast<std::int64_t>(duration * 1000 / timescale);
  }
  const Mp4Box* minf = find(mdiaKids, "minf");
  if (!minf) return;
  auto minfKids = childBoxes(moov, minf->offset + minf->headerSize, minf->offset + minf->size);
  const Mp4Box* stbl = find(minfKids, "stbl");
  if (!stbl) return;
  auto stblKids = childBoxes(moov, stbl->offset + stbl->headerSize, stbl->offset + stbl->size);
  const Mp4Box* stsd = find(stblKids, "stsd");
  // Version, flags and entry count take 8 bytes, then the first entry needs 8 for its header and
  // 28 for its fixed sound fields.
  if (!stsd || stsd->size < stsd->headerSize + 8 + 8 + 28) return;
  const std::uint64_t entryAt = stsd->offset + stsd->headerSize + 8;
  // Given a head of only 8 bytes, boxAt refuses a 64-bit size, so the entry's header is 8 bytes
  // long and the fixed offsets 8 and 36 below hold.
  const auto found = boxAt(std::span(moov).subspan(entryAt, 8), entryAt, stsd->offset + stsd->size);
  if (!found || found->size < 8 + 28) return;
  const Mp4Box& entry = *found;
  Cursor c(std::span(moov).subspan(entry.offset + 8, 28));
  c.skip(16);
  out.channels = c.be16();
  out.bitDepth = c.be16();
  c.skip(4);
  // The rate is 16.16 fixed point: 0xAC440000 gives 44100.
  out.sampleRate = static_cast<int>(c.be32() >> 16);
  if (entry.type == "alac") {
    out.codec = "alac";
    auto inner = childBoxes(moov, entry.offset + 36, entry.offset + entry.size);
    // The inner alac atom has its own depth and rate, which replace the entry's; the 16.16 field
    // can't hold a rate such as 96000. A zero rate here keeps the entry's.
    if (const Mp4Box* alac = find(inner, "alac"); alac && alac->size >= alac->headerSize + 28) {
      Cursor a(std::span(moov).subspan(alac->offset + alac->headerSize, 28));
      a.skip(4 + 4 + 1);
      out.bitDepth = a.u8();
      a.skip(14);
      if (const std::uint32_t rate = a.be32()) out.sampleRate = static_cast<int>(rate);
    }
  } else if (entry.type == "mp4a") {
    out.codec = "aac";
    out.bitDepth.reset();
  } else {
    out.codec = lowerAscii(trim(entry.type));
  }
}

TagItems mp4Items(const std::vector<Mp4Item>& items, AudioMetadata& out, bool pictures) {
  TagItems result;
  for (const auto& item : items) {
    if (item.data.empty()) continue;
    const Mp4Data& first = item.data.front();
    if (item.type == "trkn" || item.type == "disk") {
      if (first.value.size() < 6) continue;
      // Bytes 2-3 are the number and 4-5 the total: 00 00 00 03 00 0C gives "3/12". Number 0 adds
      // nothing, even when there is a total.
      const int number = first.value[2] << 8 | first.value[3];
      const int total = first.value[4] << 8 | first.value[5];
      std::string v = std::to_string(number);
      if (total > 0) v += "/" + std::to_string(total);
      if (number > 0) result.push_back({item.type == "trkn" ? "TRACKNUMBER" : "DISCNUMBER", v});
      continue;
    }
    if (item.type == "covr") {
      if (!pictures) continue;
      for (const auto& d : item.data) {
        Picture p;
        p.bytes = d.value;
        p.mimetype = d.typeCode == 14 ? "image/png" : d.typeCode == 27 ? "image/bmp" : "image/jpeg";
        p.pictureType = PictureType::coverFront;
        out.pictures.push_back(std::move(p));
      }
      continue;
    }
    if (item.type == "gnre") {
      // gnre counts from 1 and the ID3v1 list from 0, so 18 asks for index 17.
      if (auto n = dataInteger(first); n && *n > 0) result.push_back({"GENRE", id3v1Genre(static_cast<int>(*n - 1))});
      continue;
    }
    // A freeform item is looked up by its name alone; its mean plays no part. Each text or integer
    // data atom then adds a value of its own under the key.
    std::optional<std::string> key = item.type == "----" ? keyOfMp4("----:" + item.name) : keyOfMp4(item.type);
    if (!key) continue;
    for (const auto& d : item.data) {
      if (d.typeCode == 1 || d.typeCode == 2) {
        result.push_back({*key, d.text()});
      } else if (d.typeCode == 21 || d.typeCode == 0) {
        if (auto n = dataInteger(d)) result.push_back({*key, std::to_string(*n)});
      }
    }
  }
  return result;
}

}  // namespace

std::string Mp4Data::text() const {
  if (typeCode == 2) return utf16ToUtf8(value, true);
  return validUtf8(std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
}

// Lists the atoms between from and to, with offsets counted from the start of bytes. A cut child
// is still returned, as the last one; an unreadable header ends the list. Both set damaged when it
// is given. Fewer than 8 trailing bytes are ignored.
std::vector<Mp4Box> childBoxes(std::span<const std::uint8_t> bytes, std::uint64_t from, std::uint64_t to,
                               bool* damaged) {
  std::vector<Mp4Box> out;
  if (to > bytes.size() || from > to) throw ParseError("An MP4 atom runs past its parent");
  std::uint64_t at = from;
  while (to - at >= 8) {
    const std::size_t headLength = to - at >= 16 ? 16 : 8;
    const auto box = boxAt(bytes.subspan(at, headLength), at, to);
    if (!box || box->clamped) {
      if (damaged) *damaged = true;
      if (!box) break;
    }
    out.push_back(*box);
    at += box->size;
  }
  return out;
}

std::vector<Mp4Box> readTopAtoms(AudioReader& reader) {
  std::vector<Mp4Box> out;
  const std::uint64_t length = reader.length();
  std::uint64_t at = 0;
  while (length - at >= 8) {
    const Bytes head = readAt(reader, at, std::min<std::uint64_t>(16, length - at));
    // The file's own atoms are taken at their word: one that runs past the end means the file is cut short. A
    // last atom of size 0 runs to the end, as it may.
    const auto box = boxAt(head, at, length);
    if (!box || (box->clamped && readBe32(head, 0) != 0)) throw ParseError("An MP4 atom's size runs past its parent");
    out.push_back(*box);
    at += box->size;
    if (out.size() > kMaxTopAtoms) throw ParseError("The MP4 file has too many top-level atoms");
  }
  return out;
}

// Follows the types downwards from the atom at the start of moov. It stops at the first one
// missing and returns the boxes met so far, so callers must compare the result's size with the
// path's.
std::vector<Mp4Box> findPath(std::span<const std::uint8_t> moov, const std::vector<std::string>& path) {
  std::vector<Mp4Box> found;
  const auto root = boxAt(moov.subspan(0, std::min<std::size_t>(16, moov.size())), 0, moov.size());
  if (!root) throw ParseError("The MP4 movie atom is malformed");
  std::uint64_t from = root->headerSize, to = root->size;
  for (const auto& type : path) {
    const Mp4Box* hit = nullptr;
    auto kids = childBoxes(moov, from, to);
    hit = find(kids, type);
    if (!hit) break;
    found.push_back(*hit);
    from = hit->type == "meta" ? metaChildrenStart(moov, *hit) : hit->offset + hit->headerSize;
    to = hit->offset + hit->size;
  }
  return found;
}

// For a meta at 100 with an 8-byte header, the type hdlr at 112 puts the children at 108;
// otherwise they start at 112. The min keeps a meta with under 4 bytes of content from starting
// past its end, where childBoxes would throw.
std::uint64_t metaChildrenStart(std::span<const std::uint8_t> bytes, const Mp4Box& meta) {
  const std::uint64_t at = meta.offset + meta.headerSize;
  // A QuickTime meta has no version and flags: its first child's type follows at once.
  if (meta.size >= meta.headerSize + 8 && startsWith(bytes, "hdlr", at + 4)) return at;
  return std::min(at + 4, meta.offset + meta.size);
}

std::vector<Mp4Item> parseIlst(std::span<const std::uint8_t> body) {
  std::vector<Mp4Item> items;
  std::uint64_t at = 0;
  while (body.size() - at >= 8) {
    auto found = boxAt(body.subspan(at, std::min<std::uint64_t>(16, body.size() - at)), at, body.size());
    if (!found) break;
    Mp4Box box = *found;
    // A first item that claims 1000 bytes in a body of 100 but starts with one 24-byte data atom
    // is cut to 8 + 24 = 32, so the next item is read at 32. With no such leading atom it keeps
    // the rest of the body.
    if (box.clamped) {
      // The item ends where its leading data, mean and name atoms end; what follows is the next item.
      std::uint64_t end = box.offset + box.headerSize;
      for (const auto& child : childBoxes(body, end, body.size())) {
        if (child.clamped || (child.type != "data" && child.type != "mean" && child.type != "name")) break;
        end = child.offset + child.size;
      }
      if (end > box.offset + box.headerSize) box.size = end - box.offset;
    }
    Mp4Item item;
    item.type = box.type;
    item.raw.assign(body.begin() + static_cast<std::ptrdiff_t>(box.offset),
                    body.begin() + static_cast<std::ptrdiff_t>(box.offset + box.size));
    // raw must state the size it now has, so the new size is written into its header: at byte 8
    // for a 64-bit header, whose first field stays 1, otherwise at byte 0.
    if (box.clamped) {
      Bytes size;
      if (box.headerSize == 16) {
        putBe32(size, static_cast<std::uint32_t>(box.size >> 32));
        putBe32(size, static_cast<std::uint32_t>(box.size));
      } else {
        putBe32(size, static_cast<std::uint32_t>(box.size));
      }
      std::copy(size.begin(), size.end(), item.raw.begin() + (box.headerSize == 16 ? 8 : 0));
    }
    for (const auto& child : childBoxes(body, box.offset + box.headerSize, box.offset + box.size)) {
      auto content = body.subspan(child.offset + child.headerSize, child.size - child.headerSize);
      if (child.type == "data") {
        if (content.size() < 8) continue;
        Mp4Data d;
        d.typeCode = readBe32(content, 0) & 0xFFFFFF;
        d.value.assign(content.begin() + 8, content.end());
        item.data.push_back(std::move(d));
      } else if ((child.type == "mean" || child.type == "name") && content.size() >= 4) {
        std::string text =
            validUtf8(std::string_view(reinterpret_cast<const char*>(content.data()) + 4, content.size() - 4));
        (child.type == "mean" ? item.mean : item.name) = std::move(text);
      }
    }
    items.push_back(std::move(item));
    at += box.size;
  }
  return items;
}

namespace {

enum class Take { skip, keep, descend };

// Whatever readTrack, parseMoov or the chapter search in readMp4 looks for must be kept or
// descended into here, or readMp4 won't see it. tref is kept for its chap reference.
Take takeOf(std::string_view parent, std::string_view type, bool pictures) {
  if (parent == "moov")
    return type == "trak" || type == "udta" ? Take::descend : type == "mvhd" ? Take::keep : Take::skip;
  if (parent == "trak") return type == "mdia" ? Take::descend : type == "tref" ? Take::keep : Take::skip;
  if (parent == "mdia")
    return type == "minf" ? Take::descend : type == "mdhd" || type == "hdlr" ? Take::keep : Take::skip;
  if (parent == "minf") return type == "stbl" ? Take::descend : Take::skip;
  if (parent == "stbl") return type == "stsd" ? Take::keep : Take::skip;
  if (parent == "udta") return type == "meta" ? Take::descend : type == "free" ? Take::skip : Take::keep;
  if (parent == "meta") return type == "ilst" ? Take::descend : type == "free" ? Take::skip : Take::keep;
  if (parent == "ilst") return type == "covr" && !pictures ? Take::skip : Take::keep;
  return Take::skip;
}

/// The children of a box between `from` and `to`, with only what tags and audio properties need: the sample tables
/// (megabytes in a long audiobook) and, without pictures, the cover stay unread.
Bytes compactChildren(AudioReader& reader, std::uint64_t from, std::uint64_t to, std::string_view parent, bool pictures,
                      int depth) {
  // takeOf leads down no further than stbl, at depth 4; the limit matters only if a type is ever
  // made to descend into itself.
  if (depth > 8) return {};
  Bytes out;
  std::uint64_t at = from;
  while (to - at >= 8) {
    const Bytes head = readAt(reader, at, std::min<std::uint64_t>(16, to - at));
    const auto found = boxAt(head, at, to);
    if (!found) break;
    const Mp4Box& box = *found;
    at += box.size;
    const Take take = takeOf(parent, box.type, pictures);
    if (take == Take::keep) {
      // Copied with its stored header. A cut box reached its parent's end, so it is also the last
      // one in the copy and is cut again when that is parsed.
      const Bytes whole = readAt(reader, box.offset, box.size);
      out.insert(out.end(), whole.begin(), whole.end());
    } else if (take == Take::descend) {
      std::uint64_t childrenAt = box.offset + box.headerSize;
      Bytes body;
      if (box.type == "meta" && box.size >= box.headerSize + 8) {
        const Bytes start = readAt(reader, childrenAt, 8);
        // The same test as in metaChildrenStart; keeping the four bytes lets that function come to
        // the same answer on the copy.
        if (!startsWith(start, "hdlr", 4)) {
          body.assign(start.begin(), start.begin() + 4);  // version and flags of the full box
          childrenAt += 4;
        }
      }
      const Bytes children = compactChildren(reader, childrenAt, box.offset + box.size, box.type, pictures, depth + 1);
      body.insert(body.end(), children.begin(), children.end());
      putBe32(out, static_cast<std::uint32_t>(body.size() + 8));
      putText(out, box.type);
      out.insert(out.end(), body.begin(), body.end());
    }
  }
  return out;
}

void parseMoov(Mp4File& file) {
  const std::span<const std::uint8_t> bytes = file.moovBytes;
  for (const auto& box : childBoxes(bytes, file.moov.headerSize, bytes.size())) {
    if (box.type != "trak") continue;
    try {
      readTrack(bytes, box, file);
    } catch (const ParseError&) {
      // A track whose headers are cut short tells nothing of the audio; the tags are read all the same.
    }
  }
  auto path = findPath(bytes, {"udta", "meta", "ilst"});
  if (path.size() == 3) {
    const Mp4Box& ilst = path[2];
    file.items = parseIlst(bytes.subspan(ilst.offset + ilst.headerSize, ilst.size - ilst.headerSize));
  }
}

Mp4File readTop(AudioReader& reader) {
  Mp4File file;
  file.top = readTopAtoms(reader);
  const Mp4Box* moov = find(file.top, "moov");
  if (!moov) throw ParseError("The MP4 file has no movie atom");
  file.moov = *moov;
  for (const auto& b : file.top)
    if (b.type == "mdat") file.mdatBytes += b.size - b.headerSize;
  return file;
}

}  // namespace

// Keeps the movie atom byte for byte, so an offset in moovBytes plus moov.offset is a place in the
// file. That does not hold for the copy readMp4 builds.
Mp4File readMp4File(AudioReader& reader) {
  Mp4File file = readTop(reader);
  file.moovBytes = readAt(reader, file.moov.offset, file.moov.size);
  parseMoov(file);
  return file;
}

void readMp4(AudioReader& reader, bool pictures, AudioMetadata& out, bool* hasChapters) {
  Mp4File file = readTop(reader);
  const Bytes children = compactChildren(reader, file.moov.offset + file.moov.headerSize,
                                         file.moov.offset + file.moov.size, "moov", pictures, 0);
  putBe32(file.moovBytes, static_cast<std::uint32_t>(children.size() + 8));
  putText(file.moovBytes, "moov");
  file.moovBytes.insert(file.moovBytes.end(), children.begin(), children.end());
  // The rebuilt atom has an 8-byte header even where the file's had 16, and parseMoov starts the
  // children there. moov.offset and moov.size still describe the file.
  file.moov.headerSize = 8;
  parseMoov(file);
  if (hasChapters) {
    const auto& m = file.moovBytes;
    auto has = [&](std::string_view tag) {
      return std::search(m.begin(), m.end(), tag.begin(), tag.end(),
                         [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }) != m.end();
    };
    *hasChapters = has("chpl") || has("chap");
  }
  TagItems items = mp4Items(file.items, out, pictures);
  applyItems(out, items);
  out.codec = file.codec;
  out.durationMs = file.durationMs;
  out.sampleRate = file.sampleRate;
  out.bitDepth = file.bitDepth;
  out.channels = file.channels;
  // Media bytes times 8000 over milliseconds gives bits per second: 4,800,000 bytes over 300,000
  // ms is 128000. Without a positive duration the bitrate is left alone.
  if (file.durationMs && *file.durationMs > 0)
    out.bitrate = clampedInt(static_cast<double>(file.mdatBytes) * 8000.0 / static_cast<double>(*file.durationMs));
}

}  // namespace tags
