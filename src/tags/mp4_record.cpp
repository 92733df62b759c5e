/*
 * Turns a parsed item list into an editable record, and an edited record back into bytes spliced
 * into the movie atom. mp4Record fills the fields and keeps the source items beside them.
 * renderIlstBody derives a second record from those items and compares the two, so that an item
 * whose field was not edited goes back as its raw bytes. rebuildMoov then wraps that body in an
 * ilst, puts it in place of the old one or builds the atoms that should hold it, and corrects the
 * sizes above it. If the movie atom's length changes and media data follows it, the chunk offsets
 * are moved last, on the finished copy.
 */
#include "tags/mp4_record.hpp"

#include <algorithm>

#include "tags/bytes.hpp"
#include "tags/errors.hpp"
#include "tags/text.hpp"

namespace tags {
namespace {

constexpr std::string_view kMean = "com.apple.iTunes";
constexpr std::uint32_t kUtf8 = 1, kInteger = 21, kJpeg = 13, kPng = 14, kBinary = 0;

using TextField = std::optional<std::string> Mp4Metadata::*;
// Pairs an item type with the record member that holds its text. Reading, rendering and the change
// check all go through this table, so a plain text field added here must also be added to
// `standard` in renderIlstBody, or its items would pass through there as unknown ones.
const std::vector<std::pair<std::string_view, TextField>>& textItems() {
  static const std::vector<std::pair<std::string_view, TextField>> items = {
      {"\xa9nam", &Mp4Metadata::title},
      {"\xa9"
       "ART",
       &Mp4Metadata::artist},
      {"aART", &Mp4Metadata::albumArtist},
      {"\xa9"
       "alb",
       &Mp4Metadata::album},
      {"\xa9"
       "day",
       &Mp4Metadata::day},
      {"\xa9gen", &Mp4Metadata::genre},
      {"\xa9wrt", &Mp4Metadata::composer},
      {"\xa9grp", &Mp4Metadata::grouping},
      {"\xa9"
       "cmt",
       &Mp4Metadata::comment},
      {"\xa9mvn", &Mp4Metadata::movementName},
  };
  return items;
}

// Reads one to four bytes as a big-endian number: 00 78 gives 120. Shorter values are not
// sign-extended, so a single FF is 255, while four FF bytes become -1. An empty or longer value
// gives nothing.
std::optional<int> integerOf(const Mp4Data& d) {
  if (d.value.empty() || d.value.size() > 4) return std::nullopt;
  std::uint32_t v = 0;
  for (auto b : d.value) v = v << 8 | b;
  return static_cast<int>(v);
}

// Skips two bytes, then reads two 16-bit big-endian numbers: 00 00 00 03 00 0C is 3 of 12. A
// stored zero means "not given" and comes back empty, as do both halves when there are fewer than
// six bytes.
std::pair<std::optional<int>, std::optional<int>> pairOf(const Mp4Data& d) {
  if (d.value.size() < 6) return {};
  const int n = d.value[2] << 8 | d.value[3];
  const int t = d.value[4] << 8 | d.value[5];
  return {n > 0 ? std::optional(n) : std::nullopt, t > 0 ? std::optional(t) : std::nullopt};
}

// The size field counts its own eight header bytes, so a 10-byte body is written with size 18.
Bytes box(std::string_view type, std::span<const std::uint8_t> body) {
  Bytes out;
  putBe32(out, static_cast<std::uint32_t>(body.size() + 8));
  putText(out, type);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The value follows eight bytes, the type code and a zero locale, so with the box header a data
// atom is 16 bytes longer than its value: "Abc" takes 19 bytes, and 27 once textItem has wrapped
// it.
Bytes dataBox(std::uint32_t typeCode, std::span<const std::uint8_t> value) {
  Bytes body;
  putBe32(body, typeCode);
  putBe32(body, 0);
  body.insert(body.end(), value.begin(), value.end());
  return box("data", body);
}

Bytes textItem(std::string_view type, const std::string& text) {
  return box(type, dataBox(kUtf8, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
}

// Writes the low `bytes` bytes of the value, most significant first: 120 in two bytes is 00 78.
Bytes integerItem(std::string_view type, std::uint32_t value, int bytes) {
  Bytes v;
  for (int i = bytes - 1; i >= 0; --i) v.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return box(type, dataBox(kInteger, v));
}

// The inverse of pairOf: a missing half is written as zero, which pairOf reads back as missing.
// `trailing` adds two zero bytes, making the eight-byte value used for trkn; disk stays at six.
Bytes pairItem(std::string_view type, std::optional<int> number, std::optional<int> total, bool trailing) {
  Bytes v{0,
          0,
          static_cast<std::uint8_t>(number.value_or(0) >> 8),
          static_cast<std::uint8_t>(number.value_or(0)),
          static_cast<std::uint8_t>(total.value_or(0) >> 8),
          static_cast<std::uint8_t>(total.value_or(0))};
  if (trailing) v.insert(v.end(), {0, 0});
  return box(type, dataBox(kBinary, v));
}

Bytes freeformItem(std::string_view mean, std::string_view name, const std::string& value) {
  Bytes body;
  // Unlike the data atom, mean and name carry four zero bytes of version and flags and then their
  // text directly.
  Bytes meanBody{0, 0, 0, 0};
  putText(meanBody, mean);
  Bytes nameBody{0, 0, 0, 0};
  putText(nameBody, name);
  auto add = [&](const Bytes& b) { body.insert(body.end(), b.begin(), b.end()); };
  add(box("mean", meanBody));
  add(box("name", nameBody));
  add(dataBox(kUtf8, std::span(reinterpret_cast<const std::uint8_t*>(value.data()), value.size())));
  return box("----", body);
}

// All covers share one covr item with a data atom for each, in the order of the vector; coversOf
// reads them back in that order.
Bytes coverItem(const std::vector<Picture>& covers) {
  Bytes body;
  for (const auto& p : covers) {
    const Bytes d = dataBox(p.mimetype == "image/png" ? kPng : kJpeg, p.bytes);
    body.insert(body.end(), d.begin(), d.end());
  }
  return box("covr", body);
}

std::vector<Picture> coversOf(const Mp4Item& item) {
  std::vector<Picture> out;
  for (const auto& d : item.data) {
    Picture p;
    p.bytes = d.value;
    // A code other than PNG's or 27 is taken as JPEG, so a picture stored with code 0 still gets a
    // MIME type.
    p.mimetype = d.typeCode == kPng ? "image/png" : d.typeCode == 27 ? "image/bmp" : "image/jpeg";
    p.pictureType = PictureType::coverFront;
    out.push_back(std::move(p));
  }
  return out;
}

// Adds `delta`, which may be negative, to a box's size field in place. `box.size` must be the size
// before the change, and `box.offset` must still be valid in `bytes`.
void patchSize(Bytes& bytes, const Mp4Box& box, std::int64_t delta) {
  const auto size = static_cast<std::uint64_t>(static_cast<std::int64_t>(box.size) + delta);
  // With a 16-byte header the real size is the 64-bit field after the four-byte size and the
  // four-byte type, hence the offset of 8.
  if (box.headerSize == 16) {
    for (int i = 0; i < 8; ++i) bytes[box.offset + 8 + i] = static_cast<std::uint8_t>(size >> (56 - 8 * i));
    return;
  }
  if (size > UINT32_MAX) throw TagNotRewritableException("The MP4 movie atom would outgrow its 32-bit size");
  for (int i = 0; i < 4; ++i) bytes[box.offset + i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
}

// Rewrites the chunk offsets in place, descending from the movie atom through the track
// containers. `from` and `to` bound the children to walk inside `moov`, whereas `after` is a
// position in the file as it was before the change.
void shiftChunkOffsets(Bytes& moov, std::uint64_t from, std::uint64_t to, std::uint64_t after, std::int64_t delta,
                       int depth) {
  // The tables normally sit four levels down, below trak, mdia, minf and stbl; the limit bounds
  // the recursion on deeper nesting.
  if (depth > 8) return;
  auto holdsTables = [](const Mp4Box& b) {
    return b.type == "trak" || b.type == "mdia" || b.type == "minf" || b.type == "stbl";
  };
  const auto boxes = childBoxes(moov, from, to);
  // What the walk does not look into (the rest after an atom that is not one, or an atom cut to its parent's end
  // that may have swallowed its siblings) must hold no chunk offset table, which would be left pointing at the old
  // places.
  std::uint64_t walked = from;
  // The search below starts at the end of the last child, or at its beginning if it was cut and is
  // not a container this walk enters. A cut container is left out of the search because the
  // recursion examines its contents itself.
  if (!boxes.empty())
    walked = boxes.back().clamped && !holdsTables(boxes.back()) ? boxes.back().offset
                                                                : boxes.back().offset + boxes.back().size;
  for (std::string_view table : {"stco", "co64"})
    if (std::search(moov.begin() + static_cast<std::ptrdiff_t>(walked), moov.begin() + static_cast<std::ptrdiff_t>(to),
                    table.begin(), table.end(), [](std::uint8_t a, char b) {
                      return a == static_cast<std::uint8_t>(b);
                    }) != moov.begin() + static_cast<std::ptrdiff_t>(to))
      throw TagNotRewritableException("The MP4 file's track atoms are damaged, so its tag cannot grow");
  for (const auto& b : boxes) {
    if (holdsTables(b)) {
      shiftChunkOffsets(moov, b.offset + b.headerSize, b.offset + b.size, after, delta, depth + 1);
    } else if (b.type == "stco" || b.type == "co64") {
      const bool wide = b.type == "co64";
      // The body holds four bytes of version and flags, a 32-bit count, then the entries, so the
      // count is at `body + 4` and the first entry at `body + 8`.
      const std::uint64_t body = b.offset + b.headerSize;
      // Must come before the count check, whose unsigned subtraction would wrap around on a
      // shorter atom.
      if (b.size < b.headerSize + 8) throw ParseError("An MP4 chunk offset table is truncated");
      const std::uint32_t count = readBe32(moov, body + 4);
      // Keeps the loop inside the atom. A 24-byte stco with an 8-byte header has room for (24 - 8
      // - 8) / 4 = 2 entries, so a count of 3 is refused.
      if (count > (b.size - b.headerSize - 8) / (wide ? 8 : 4))
        throw ParseError("An MP4 chunk offset table is truncated");
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t at = body + 8 + std::uint64_t(i) * (wide ? 8 : 4);
        std::uint64_t v = 0;
        for (int k = 0; k < (wide ? 8 : 4); ++k) v = v << 8 | moov[at + k];
        // Data that lies before the end of the old movie atom does not move, so its offset stays.
        if (v < after) continue;
        const std::int64_t moved = static_cast<std::int64_t>(v) + delta;
        // Entries keep their width, so an stco offset that would pass 32 bits is an error; the
        // table is not converted to co64.
        if (moved < 0 || (!wide && moved > static_cast<std::int64_t>(UINT32_MAX)))
          throw TagNotRewritableException("An MP4 chunk offset would not fit after the tag grows");
        // Stores the bytes big-endian: in a four-byte entry, k = 3 takes the highest byte to index
        // 0 and k = 0 the lowest to index 3.
        for (int k = (wide ? 8 : 4) - 1; k >= 0; --k)
          moov[at + static_cast<std::uint64_t>((wide ? 7 : 3) - k)] =
              static_cast<std::uint8_t>(static_cast<std::uint64_t>(moved) >> (8 * k));
      }
    }
  }
}

}  // namespace

Mp4Metadata mp4Record(const std::vector<Mp4Item>& items) {
  Mp4Metadata r;
  // The copy is what renderIlstBody later compares against and takes raw bytes from, so a record
  // has to keep it through editing.
  r.sourceItems = items;
  for (const auto& item : items) {
    if (item.data.empty()) continue;
    // Only the first data atom supplies a value, except for covr, where coversOf reads them all.
    const Mp4Data& d = item.data.front();
    if (item.type == "----") {
      if (!item.name.empty()) r.freeform.emplace_back(item.name, d.text());
      continue;
    }
    bool text = false;
    for (const auto& [type, member] : textItems())
      if (type == item.type) {
        // The first item of a text type wins; for the numeric types and covers below, a later item
        // replaces an earlier one.
        if (!(r.*member)) r.*member = d.text();
        text = true;
      }
    if (text) continue;
    if (item.type == "trkn")
      std::tie(r.trackNumber, r.trackTotal) = pairOf(d);
    else if (item.type == "disk")
      std::tie(r.discNumber, r.discTotal) = pairOf(d);
    else if (item.type == "tmpo")
      r.bpm = integerOf(d);
    else if (item.type == "cpil")
      r.compilation = integerOf(d).value_or(0) != 0;
    else if (item.type == "\xa9mvi")
      r.movementNumber = integerOf(d);
    else if (item.type == "covr")
      r.covers = coversOf(item);
    else if (item.type == "gnre" && !r.genre) {
      // gnre counts from one and the ID3v1 list from zero, so a stored 18 looks up entry 17. It
      // shares the genre field with the text item, and whichever comes first in the list supplies
      // it.
      if (auto n = integerOf(d); n && *n > 0) r.genre = id3v1Genre(*n - 1);
    }
  }
  return r;
}

Bytes renderIlstBody(const Mp4Metadata& r) {
  // Comparing with a fresh reading of the same items, not with their bytes, lets an unedited field
  // keep its original encoding, even one this code would write differently.
  const Mp4Metadata before = mp4Record(r.sourceItems);
  Bytes out;
  auto add = [&](const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); };
  std::vector<std::string> placed;
  auto isPlaced = [&](const std::string& key) { return std::find(placed.begin(), placed.end(), key) != placed.end(); };

  // The new item for one standard key, or nothing when the record leaves it empty.
  auto render = [&](const std::string& type) -> std::optional<Bytes> {
    for (const auto& [t, member] : textItems())
      if (t == type) {
        const auto& v = r.*member;
        // An empty string counts as no value, so setting a text field to "" removes its item.
        if (!v || v->empty()) return std::nullopt;
        return textItem(t, *v);
      }
    if (type == "trkn")
      return r.trackNumber ? std::optional(pairItem("trkn", r.trackNumber, r.trackTotal, true)) : std::nullopt;
    if (type == "disk")
      return r.discNumber ? std::optional(pairItem("disk", r.discNumber, r.discTotal, false)) : std::nullopt;
    if (type == "tmpo")
      return r.bpm && *r.bpm > 0 ? std::optional(integerItem("tmpo", static_cast<std::uint32_t>(*r.bpm), 2))
                                 : std::nullopt;
    if (type == "cpil") return r.compilation ? std::optional(integerItem("cpil", 1, 1)) : std::nullopt;
    if (type == "\xa9mvi")
      return r.movementNumber ? std::optional(integerItem("\xa9mvi", static_cast<std::uint32_t>(*r.movementNumber), 2))
                              : std::nullopt;
    if (type == "covr") return r.covers.empty() ? std::nullopt : std::optional(coverItem(r.covers));
    return std::nullopt;
  };
  auto changed = [&](const std::string& type) {
    for (const auto& [t, member] : textItems())
      if (t == type) return r.*member != before.*member;
    if (type == "trkn") return r.trackNumber != before.trackNumber || r.trackTotal != before.trackTotal;
    if (type == "disk") return r.discNumber != before.discNumber || r.discTotal != before.discTotal;
    if (type == "tmpo") return r.bpm != before.bpm;
    if (type == "cpil") return r.compilation != before.compilation;
    if (type == "\xa9mvi") return r.movementNumber != before.movementNumber;
    if (type == "covr") return r.covers != before.covers;
    return false;
  };
  // "\xa9" stands alone before a name that begins with a hex digit, which would otherwise join the escape.
  // NOLINTBEGIN(bugprone-suspicious-missing-comma)
  static const std::vector<std::string> standard = {"\xa9nam",
                                                    "\xa9"
                                                    "ART",
                                                    "aART",
                                                    "\xa9"
                                                    "alb",
                                                    "\xa9"
                                                    "day",
                                                    "trkn",
                                                    "disk",
                                                    "\xa9gen",
                                                    "\xa9wrt",
                                                    "\xa9grp",
                                                    "\xa9"
                                                    "cmt",
                                                    "tmpo",
                                                    "cpil",
                                                    "\xa9mvn",
                                                    "\xa9mvi",
                                                    "covr"};
  // NOLINTEND(bugprone-suspicious-missing-comma)
  auto freeformValue = [&](const std::string& name) -> const std::string* {
    for (const auto& [n, v] : r.freeform)
      if (n == name) return &v;
    return nullptr;
  };

  for (const auto& item : r.sourceItems) {
    if (item.type == "----") {
      const std::string key = "----:" + item.name;
      if (item.name.empty()) {
        add(item.raw);
        continue;
      }
      const std::string* value = freeformValue(item.name);
      const bool first = !isPlaced(key);
      // Marked even when the item is then dropped, so that the closing loop over the freeform
      // values does not add that name again.
      placed.push_back(key);
      if (!value || value->empty()) continue;
      const std::string was = item.data.empty() ? "" : item.data.front().text();
      if (*value == was)
        add(item.raw);
      else if (first)
        add(freeformItem(item.mean.empty() ? kMean : item.mean, item.name, *value));
      continue;
    }
    // Both genre forms count as one key. After a genre edit, the first of them in the list becomes
    // a text genre item and the other is dropped.
    const std::string type = item.type == "gnre" ? "\xa9gen" : item.type;
    if (std::find(standard.begin(), standard.end(), type) == standard.end()) {
      add(item.raw);  // not ours: unchanged
      continue;
    }
    const bool first = !isPlaced(type);
    placed.push_back(type);
    // Unchanged duplicates are all kept. After an edit the new item takes the place of the first
    // and the rest disappear; if the field was cleared, render gives nothing and they all go.
    if (!changed(type)) {
      add(item.raw);
    } else if (first) {
      if (auto b = render(type)) add(*b);
    }
  }
  // Fields that had no source item are appended in the order of `standard`, after the items that
  // kept their places.
  for (const auto& type : standard)
    if (!isPlaced(type))
      if (auto b = render(type)) add(*b);
  for (const auto& [name, value] : r.freeform)
    if (!isPlaced("----:" + name) && !value.empty()) {
      add(freeformItem(kMean, name, value));
      // Recording the name here means that a name repeated in the record is appended once.
      placed.push_back("----:" + name);
    }
  return out;
}

Bytes rebuildMoov(const Mp4File& file, const Bytes& ilstBody) {
  const Bytes& moov = file.moovBytes;
  const Bytes ilst = box("ilst", ilstBody);
  // The offset is 0, not the atom's place in the file, because the ancestors' offsets index into
  // moovBytes.
  const Mp4Box root{"moov", 0, moov.size(), file.moov.headerSize};
  const auto path = findPath(moov, {"udta", "meta", "ilst"});
  std::vector<Mp4Box> ancestors{root};
  std::uint64_t at = 0, remove = 0;
  Bytes insert;
  // A 25-byte body: eight zero bytes, the handler type "mdir", "appl", then nine zeros that fill
  // the reserved space and end an empty name.
  static const Bytes hdlr = [] {
    Bytes body(8, 0);
    putText(body, "mdir");
    putText(body, "appl");
    body.resize(body.size() + 9, 0);
    return box("hdlr", body);
  }();
  auto meta = [&] {
    Bytes body{0, 0, 0, 0};
    body.insert(body.end(), hdlr.begin(), hdlr.end());
    body.insert(body.end(), ilst.begin(), ilst.end());
    return box("meta", body);
  };
  // The number of boxes found tells how much of udta, meta and ilst exists. With all three, the
  // ilst is replaced; otherwise the missing part is built and appended at the end of the deepest
  // box present, or of the movie atom itself.
  if (path.size() == 3) {
    ancestors.push_back(path[0]);
    ancestors.push_back(path[1]);
    at = path[2].offset;
    remove = path[2].size;
    insert = ilst;
    // Padding right after the ilst takes up a change in its size, so that nothing else moves.
    const auto siblings = childBoxes(moov, metaChildrenStart(moov, path[1]), path[1].offset + path[1].size);
    for (std::size_t i = 0; i + 1 < siblings.size(); ++i) {
      if (siblings[i].offset != path[2].offset || siblings[i + 1].type != "free") continue;
      const Mp4Box& freeBox = siblings[i + 1];
      const std::int64_t room =
          static_cast<std::int64_t>(path[2].size + freeBox.size) - static_cast<std::int64_t>(ilst.size());
      // A free atom needs eight bytes for its header, so less room than that cannot be padded.
      // With an old ilst of 500, padding of 1000 and a new ilst of 700, room is 800: the new free
      // atom has 792 zero bytes, 1500 bytes replace 1500, and delta is 0.
      if (freeBox.headerSize == 8 && room >= 8 && room <= static_cast<std::int64_t>(UINT32_MAX)) {
        remove += freeBox.size;
        const Bytes padding = box("free", Bytes(static_cast<std::size_t>(room - 8), 0));
        insert.insert(insert.end(), padding.begin(), padding.end());
      }
    }
  } else if (path.size() == 2) {
    ancestors.push_back(path[0]);
    ancestors.push_back(path[1]);
    at = path[1].offset + path[1].size;
    insert = ilst;
  } else if (path.size() == 1) {
    ancestors.push_back(path[0]);
    at = path[0].offset + path[0].size;
    insert = meta();
  } else {
    at = moov.size();
    insert = box("udta", meta());
  }
  const std::int64_t delta = static_cast<std::int64_t>(insert.size()) - static_cast<std::int64_t>(remove);
  Bytes out(moov.begin(), moov.begin() + static_cast<std::ptrdiff_t>(at));
  out.insert(out.end(), insert.begin(), insert.end());
  out.insert(out.end(), moov.begin() + static_cast<std::ptrdiff_t>(at + remove), moov.end());
  // The ancestors all start before the splice, so their old offsets still hold in `out`. Their
  // sizes must be right before the chunk offsets are shifted, since that walk steps from atom to
  // atom by size and would miss a trak that follows a stale udta.
  for (const auto& a : ancestors) patchSize(out, a, delta);

  bool mdatAfter = false, fragments = false;
  for (const auto& b : file.top) {
    // Growth pushes back what follows the movie atom; with the media data wholly in front of it,
    // the offsets stay correct.
    if (b.type == "mdat" && b.offset > file.moov.offset) mdatAfter = true;
    if (b.type == "moof") fragments = true;
  }
  if (delta != 0 && mdatAfter) {
    // Fragments can carry file positions in atoms other than stco and co64, which the walk does
    // not adjust. The refusal covers shrinking as well, as any nonzero delta gets here.
    if (fragments) throw TagNotRewritableException("A fragmented MP4 file's tag cannot grow");
    // The boundary is the old end of the movie atom, as the stored offsets still describe the old
    // file. With the atom at 32, a size of 5000 and a delta of 100, an offset of 5040 becomes
    // 5140.
    shiftChunkOffsets(out, root.headerSize, out.size(), file.moov.offset + file.moov.size, delta, 0);
  }
  return out;
}

}  // namespace tags
