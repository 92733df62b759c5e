/*
 * Makes the editable MP3 record from an ID3v2 tag, or from an ID3v1 tag when there is no other,
 * and renders it back in both forms. Frames are first brought to their ID3v2.4 shape; mapped ones
 * fill the fields while their raw frames stay in `source`, and the rest travel in `frames`.
 * Rendering compares the fields with those raw frames and writes them again when the value is the
 * same, so an edit disturbs little else. The ID3v1 side likewise patches only what differs from
 * the old 128 bytes.
 */
#include "tags/id3_record.hpp"

#include "tags/bytes.hpp"
#include "tags/errors.hpp"
#include "tags/text.hpp"

namespace tags {
namespace {

constexpr std::uint64_t kPadding = 1024;
// The size fields hold four groups of seven bits, 28 in all.
constexpr std::uint32_t kMaxSyncsafe = (1u << 28) - 1;
constexpr std::uint16_t k23FormatFlags = 0x00E0;  // compression, encryption, grouping
constexpr std::uint16_t k24Unsync = 0x0002;

// Pairs the plain text frames with their record members. Recognising, reading and writing all go
// through this table, so one row serves the three; the order of the rows is the order in the
// rendered tag.
const std::vector<std::pair<std::string_view, std::optional<std::string> Mp3Metadata::*>>& textFields() {
  static const std::vector<std::pair<std::string_view, std::optional<std::string> Mp3Metadata::*>> fields = {
      {"TIT2", &Mp3Metadata::title},       {"TALB", &Mp3Metadata::album},        {"TPE1", &Mp3Metadata::artist},
      {"TPE2", &Mp3Metadata::albumArtist}, {"TPE3", &Mp3Metadata::conductor},    {"TCOM", &Mp3Metadata::composer},
      {"TEXT", &Mp3Metadata::lyricist},    {"TIT1", &Mp3Metadata::contentGroup}, {"TPUB", &Mp3Metadata::publisher},
      {"TBPM", &Mp3Metadata::bpm},
  };
  return fields;
}

// Mapped frames are rendered from the fields and others are copied from `frames`. An id that is
// rendered from a field but not listed here would end up in the tag twice.
bool isMapped(std::string_view id, int major) {
  for (const auto& [frame, member] : textFields())
    if (frame == id) return true;
  if (id == "TRCK" || id == "TPOS" || id == "TCON" || id == "TORY" || id == "APIC" || id == "TDRC") return true;
  // In an ID3v2.3 tag these two are folded into the date. Under ID3v2.4 they are carried along
  // like an unknown frame.
  return major == 3 && (id == "TYER" || id == "TDAT");
}

// Removes one zero after each FF: FF 00 E0 becomes FF E0, and FF 00 00 becomes FF 00.
Bytes undoUnsyncCopy(std::span<const std::uint8_t> data) {
  Bytes out;
  for (std::size_t i = 0; i < data.size(); ++i) {
    out.push_back(data[i]);
    if (data[i] == 0xFF && i + 1 < data.size() && data[i + 1] == 0) ++i;
  }
  return out;
}

/// The frame as it would stand in an ID3v2.4 tag, or a TagNotRewritableException.
Id3Frame as24(const Id3Frame& frame, const Id3Tag& tag) {
  if (tag.major == 4) {
    // The header flag covers the whole tag, but the rendered header has no flags set. A frame that
    // does not carry the flag itself must therefore be restored here, or its extra zeros would
    // become part of the data.
    if ((tag.flags & 0x80) && !(frame.flags & k24Unsync)) return {frame.id, frame.flags, undoUnsyncCopy(frame.data)};
    return frame;
  }
  // Such frames have transformed data or extra bytes in front, so translating the flags alone
  // would not carry them over.
  if (frame.flags & k23FormatFlags)
    throw TagNotRewritableException("The ID3v2.3 tag has compressed, encrypted or grouped frames");
  // The three status bits sit one place lower in ID3v2.4: 0x8000 becomes 0x4000.
  const auto status = static_cast<std::uint16_t>(((frame.flags >> 8) & 0xE0) >> 1);
  return {frame.id, static_cast<std::uint16_t>(status << 8), frame.data};
}

std::vector<std::string> textsOf(const Id3Frame& frame) {
  // Expects a frame that has been through `as24`, hence the fixed version. Content that cannot be
  // unpacked counts as no texts.
  auto content = frameContent(frame, 4);
  return content ? decodeTexts(*content) : std::vector<std::string>{};
}

// `number` must be set, as it is read unchecked; both callers test it first. A total of 12 with
// track 3 gives "3/12".
std::string numberText(std::optional<int> number, std::optional<int> total) {
  std::string out = std::to_string(*number);
  if (total) out += "/" + std::to_string(*total);
  return out;
}

// Writes the ten-byte ID3v2.4 frame header and the data. The size is spread over four bytes of
// seven bits each, so 257 is written as 00 00 02 01. The id must have four characters for the
// header to keep its length.
void renderFrame(Bytes& out, const Id3Frame& frame) {
  if (frame.data.size() > kMaxSyncsafe) throw TagNotRewritableException("A frame is too large for an ID3v2 tag");
  putText(out, frame.id);
  const auto size = static_cast<std::uint32_t>(frame.data.size());
  out.push_back(static_cast<std::uint8_t>(size >> 21 & 0x7F));
  out.push_back(static_cast<std::uint8_t>(size >> 14 & 0x7F));
  out.push_back(static_cast<std::uint8_t>(size >> 7 & 0x7F));
  out.push_back(static_cast<std::uint8_t>(size & 0x7F));
  out.push_back(static_cast<std::uint8_t>(frame.flags >> 8));
  out.push_back(static_cast<std::uint8_t>(frame.flags));
  out.insert(out.end(), frame.data.begin(), frame.data.end());
}

/// Writes the frames for one mapped id: the frames read, unchanged, when they hold the wanted texts; else a new one.
void renderMapped(Bytes& out, const Mp3Metadata& r, std::string_view id, const std::vector<std::string>& wanted,
                  bool numeric = false) {
  // Leaving here for an empty list also protects the `wanted[0]` below.
  if (wanted.empty()) return;
  auto source = r.source.mappedFrames.find(std::string(id));
  if (source != r.source.mappedFrames.end() && !source->second.empty()) {
    // The field was filled from the first frame with this id, so that one is compared. When it
    // matches, all frames stored for the id go out again, duplicates included.
    const std::vector<std::string> had = textsOf(source->second.front());
    bool same = had == wanted;
    // Parsed pairs are compared, so another spelling of the same number and total is no change and
    // keeps its frame.
    if (!same && numeric && had.size() == 1) same = numberAndTotal(had[0]) == numberAndTotal(wanted[0]);
    if (same) {
      for (const auto& frame : source->second) renderFrame(out, frame);
      return;
    }
  }
  renderFrame(out, {std::string(id), 0, textFrameData(wanted)});
}

// Converts UTF-8 to at most `width` Latin-1 bytes, one per character, so a cut never falls inside
// a character.
std::string latin1(std::string_view utf8, std::size_t width) {
  std::string out;
  std::size_t i = 0;
  while (i < utf8.size() && out.size() < width) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      // C3 A9 gives 3 << 6 | 0x29, which is E9. Two-byte characters from 0x100 up have no Latin-1
      // byte and become a question mark.
      const unsigned cp = (c & 0x1Fu) << 6 | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
      out.push_back(cp < 0x100 ? static_cast<char>(cp) : '?');
      i += 2;
    } else {
      // One mark stands for the whole character, so its continuation bytes are skipped too.
      out.push_back('?');
      ++i;
      while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) ++i;
    }
  }
  return out;
}

}  // namespace

Mp3Metadata mp3Record(const std::optional<Id3Tag>& tag, std::span<const std::uint8_t> id3v1) {
  Mp3Metadata r;
  if (tag) {
    if (tag->major == 2) throw TagNotRewritableException("ID3v2.2 tags cannot be rewritten");
    // The frames behind the damage were not read, so a rewrite would drop them.
    if (!tag->complete) throw TagNotRewritableException("The ID3v2 tag has a damaged frame");
    r.source.major = tag->major;
    r.source.hadId3v2 = true;
    // TDAT can come before or after TYER, so it waits here until the loop is done.
    std::string tdat;
    for (const auto& raw : tag->frames) {
      Id3Frame frame = as24(raw, *tag);
      const std::string& id = frame.id;
      if (!isMapped(id, tag->major)) {
        // The value is only looked up for the record. The frame itself still goes to `frames`, and
        // that is what renderId3v24 writes.
        if (id == "TDOR" && r.originalDate.empty()) r.originalDate = textsOf(frame).empty() ? "" : textsOf(frame)[0];
        if (id == "MVNM" && r.movementName.empty()) r.movementName = textsOf(frame).empty() ? "" : textsOf(frame)[0];
        if (id == "MVIN" && r.movementNumber.empty())
          r.movementNumber = textsOf(frame).empty() ? "" : textsOf(frame)[0];
        r.frames.push_back(std::move(frame));
        continue;
      }
      if (id == "APIC") {
        if (auto content = frameContent(frame, 4))
          if (auto picture = parseApic(*content, 4)) {
            // The picture is copied here and moved on the next line, so the two must stay in this
            // order. The pair with its frame lets an unchanged picture be written back as it was.
            r.pictures.push_back(*picture);
            r.source.pictures.emplace_back(std::move(*picture), frame);
            continue;
          }
        r.frames.push_back(std::move(frame));  // a picture we cannot parse is kept as it is
        continue;
      }
      const std::vector<std::string> texts = textsOf(frame);
      // Only the first frame with an id sets the field; later ones are just stored. The test works
      // because a frame is added to the map after it.
      if (r.source.mappedFrames.count(id) == 0) {
        const std::string first = texts.empty() ? "" : texts.front();
        if (id == "TRCK")
          std::tie(r.trackNumber, r.trackTotal) = numberAndTotal(first);
        else if (id == "TPOS")
          std::tie(r.discNumber, r.discTotal) = numberAndTotal(first);
        else if (id == "TDRC" || id == "TYER") {
          r.date = trim(first);
          r.year = leadingYear(first);
        } else if (id == "TDAT")
          tdat = trim(first);
        else if (id == "TORY")
          r.toryYear = leadingYear(first);
        else if (id == "TCON")
          r.genres = texts;
        else
          for (const auto& [fid, member] : textFields())
            if (fid == id) {
              r.*member = first;
              // The member holds the first text alone, so the full list is kept beside it when
              // there are more.
              if (texts.size() > 1) r.multiValues[id] = texts;
            }
      }
      // `id` refers into `frame`. That is fine here because the map entry is looked up before
      // push_back moves the frame away.
      r.source.mappedFrames[id].push_back(std::move(frame));
    }
    // TDAT holds day and month: year "2004" with "2503" becomes "2004-03-25". Anything but a
    // four-character year and a four-character TDAT leaves the date as it is.
    if (tag->major == 3 && tdat.size() == 4 && r.year && r.date.size() == 4)
      r.date += "-" + tdat.substr(2, 2) + "-" + tdat.substr(0, 2);
    if (tag->major == 3) {
      // ID3v2.3 dates are rendered anew as TDRC.
      r.source.mappedFrames.erase("TYER");
      r.source.mappedFrames.erase("TDAT");
    }
    // The state as read, against which renderId3v24 tells whether the genres were edited.
    r.source.genres = r.genres;
  }
  if (isId3v1(id3v1)) r.id3v1 = id3v1Values(id3v1);
  // The ID3v1 values fill the record's fields only when there is no ID3v2 tag; beside one they are
  // kept apart in `id3v1`.
  if (!tag && isId3v1(id3v1)) {
    for (const auto& item : id3v1Items(id3v1)) {
      if (item.key == "TITLE") r.title = item.value;
      if (item.key == "ARTIST") r.artist = item.value;
      if (item.key == "ALBUM") r.album = item.value;
      if (item.key == "DATE") {
        r.date = item.value;
        r.year = leadingYear(item.value);
      }
      if (item.key == "TRACKNUMBER") r.trackNumber = parseInt(item.value);
      if (item.key == "GENRE") r.genres = {item.value};
      if (item.key == "COMMENT") {
        // A comment frame's body: 3 for UTF-8, the language, and a zero that ends an empty
        // description. The text follows.
        Bytes data{3, 'e', 'n', 'g', 0};
        putText(data, item.value);
        r.frames.push_back({"COMM", 0, std::move(data)});
      }
    }
  }
  return r;
}

Bytes renderId3v24(const Mp3Metadata& r, std::uint64_t minSize) {
  Bytes body;
  for (const auto& [id, member] : textFields()) {
    const auto& value = r.*member;
    if (!value) continue;
    std::vector<std::string> wanted{*value};
    auto multi = r.multiValues.find(std::string(id));
    // The list is written only while its first entry still equals the field. If the field was
    // changed from the first of two texts to another, the new text alone replaces both.
    if (multi != r.multiValues.end() && multi->second.size() >= 2 && multi->second.front() == *value)
      wanted = multi->second;
    renderMapped(body, r, id, wanted);
  }
  if (r.trackNumber) renderMapped(body, r, "TRCK", {numberText(r.trackNumber, r.trackTotal)}, true);
  if (r.discNumber) renderMapped(body, r, "TPOS", {numberText(r.discNumber, r.discTotal)}, true);
  if (r.year) {
    // The year decides: a full date is kept only when it begins with that year. With year 2005 and
    // date "2004-03-25", plain "2005" is written.
    const std::string date = leadingYear(r.date) == r.year ? r.date : std::to_string(*r.year);
    renderMapped(body, r, "TDRC", {date});
  }
  if (!r.genres.empty()) {
    // Unchanged genres go back as their original frames; edited ones become one text such as
    // "Rock; Pop".
    if (r.genres == r.source.genres) {
      renderMapped(body, r, "TCON", r.genres);
    } else {
      std::string joined;
      for (const auto& g : r.genres) joined += (joined.empty() ? "" : "; ") + g;
      renderFrame(body, {"TCON", 0, textFrameData({joined})});
    }
  }
  if (r.toryYear) renderMapped(body, r, "TORY", {std::to_string(*r.toryYear)});
  for (const auto& frame : r.frames) renderFrame(body, frame);
  std::vector<bool> used(r.source.pictures.size(), false);
  for (const auto& picture : r.pictures) {
    bool done = false;
    for (std::size_t i = 0; i < r.source.pictures.size() && !done; ++i)
      if (!used[i] && r.source.pictures[i].first == picture) {
        renderFrame(body, r.source.pictures[i].second);
        used[i] = done = true;
      }
    if (!done) renderFrame(body, {"APIC", 0, renderApic(picture)});
  }
  std::uint64_t total = kId3HeaderSize + body.size();
  // A body of 5000 bytes makes 5010 with the header. With `minSize` 6000 the tag is exactly 6000
  // bytes, zeros at the end; with 4000 it does not fit and becomes 5010 + 1024 = 6034.
  total = total <= minSize ? minSize : total + kPadding;
  if (total - kId3HeaderSize > kMaxSyncsafe) throw TagNotRewritableException("The tag is too large for ID3v2");
  const auto size = static_cast<std::uint32_t>(total - kId3HeaderSize);
  // Version 2.4.0 with no header flags, followed by the size without these ten bytes.
  Bytes out{'I', 'D', '3', 4, 0, 0};
  out.push_back(static_cast<std::uint8_t>(size >> 21 & 0x7F));
  out.push_back(static_cast<std::uint8_t>(size >> 14 & 0x7F));
  out.push_back(static_cast<std::uint8_t>(size >> 7 & 0x7F));
  out.push_back(static_cast<std::uint8_t>(size & 0x7F));
  out.insert(out.end(), body.begin(), body.end());
  out.resize(total, 0);
  return out;
}

Id3v1Values id3v1Values(std::span<const std::uint8_t> old) {
  Id3v1Values v;
  for (auto& item : id3v1Items(old)) {
    if (item.key == "TITLE") v.title = std::move(item.value);
    if (item.key == "ARTIST") v.artist = std::move(item.value);
    if (item.key == "ALBUM") v.album = std::move(item.value);
    if (item.key == "DATE") v.year = std::move(item.value);
    if (item.key == "COMMENT") v.comment = std::move(item.value);
    if (item.key == "TRACKNUMBER") v.track = parseInt(item.value);
    if (item.key == "GENRE") v.genre = std::move(item.value);
  }
  return v;
}

// `old` must be a full 128-byte tag, as the offsets are fixed. Fields are compared in decoded
// form, and those that are equal are not touched.
Bytes renderId3v1(const Id3v1Values& v, std::span<const std::uint8_t> old) {
  const Id3v1Values was = id3v1Values(old);
  Bytes out(old.begin(), old.end());
  auto put = [&](std::size_t at, std::size_t width, const std::string& value) {
    const std::string text = latin1(value, width);
    // The field is cleared first so that a shorter text leaves no tail of the old one.
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(at), out.begin() + static_cast<std::ptrdiff_t>(at + width), 0);
    std::copy(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
  };
  if (v.title != was.title) put(3, 30, v.title);
  if (v.artist != was.artist) put(33, 30, v.artist);
  if (v.album != was.album) put(63, 30, v.album);
  if (v.year != was.year) put(93, 4, v.year);
  // A track number takes the comment's last two bytes (ID3v1.1).
  const bool withTrack = v.track.has_value() && *v.track > 0 && *v.track < 256;
  // A comment shares its room with the track number. Adding a track to a tag without one rewrites
  // the comment at 28 bytes even when its text is unchanged, which frees the two bytes set next.
  if (v.comment != was.comment || (withTrack && !was.track)) put(97, withTrack || was.track ? 28 : 30, v.comment);
  if (v.track != was.track) {
    out[125] = 0;
    // A missing track or one outside 1 to 255 is stored as 0, which id3v1Items reads as no track.
    out[126] = static_cast<std::uint8_t>(withTrack ? *v.track : 0);
  }
  if (v.genre != was.genre) {
    // 255 stands for no genre, and is also the result for a name that the list does not have.
    std::uint8_t genre = 255;
    for (int i = 0; i < 192 && !v.genre.empty(); ++i)
      if (lowerAscii(id3v1Genre(i)) == lowerAscii(v.genre)) {
        genre = static_cast<std::uint8_t>(i);
        break;
      }
    out[127] = genre;
  }
  return out;
}

}  // namespace tags
