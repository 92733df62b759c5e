/*
 * Reads ID3v2.2 to 2.4 tags and ID3v1 blocks into frames, texts, pictures and chapters, and builds
 * the picture and text bodies that are written back. A tag comes either whole from memory or
 * piecemeal from the file; both ways wrap their bytes in an area, and layOutFrames finds the
 * frames in it. frameContent then strips what the frame flags added, the decoders take the content
 * apart, and readId3Into turns the frames into named items. The size given to the piecemeal reader
 * is the one that id3v2TagSize computes.
 */
#include "tags/id3v2.hpp"

#include <array>
#include <functional>

#include <taglib/id3v1genres.h>

#include "tags/bytes.hpp"
#include "tags/source.hpp"
#include "tags/text.hpp"

namespace tags {
namespace {

// The same bit means different things in the two versions: 0x0040 is encryption in ID3v2.3 and
// grouping in ID3v2.4. Flags must therefore be tested with the constants of the tag's own version.
constexpr std::uint16_t k23Compression = 0x0080, k23Encryption = 0x0040, k23Grouping = 0x0020;
constexpr std::uint16_t k24Grouping = 0x0040, k24Compression = 0x0008, k24Encryption = 0x0004, k24Unsync = 0x0002,
                        k24Length = 0x0001;

// Joins the low seven bits of four bytes, so 00 00 02 01 is 257. High bits are masked without
// complaint; where they matter the caller checks them.
std::uint32_t syncsafe(std::span<const std::uint8_t> b) {
  return std::uint32_t(b[0] & 0x7F) << 21 | std::uint32_t(b[1] & 0x7F) << 14 | std::uint32_t(b[2] & 0x7F) << 7 |
         (b[3] & 0x7F);
}

// Writers put a zero after FF so that the tag never shows an MPEG sync pattern. That one zero is
// removed, and a zero that follows it is kept as data.
Bytes undoUnsync(std::span<const std::uint8_t> data) {
  Bytes out;
  out.reserve(data.size());
  for (std::size_t i = 0; i < data.size(); ++i) {
    out.push_back(data[i]);
    if (data[i] == 0xFF && i + 1 < data.size() && data[i + 1] == 0x00) ++i;
  }
  return out;
}

// A zero byte is not an id character, so padding never passes for a frame.
bool validId(std::span<const std::uint8_t> id) {
  for (auto c : id)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// Gives an ID3v2.2 frame its four-letter name so that later code knows one set of ids. An id
// outside the table is returned with its three letters.
std::string id22To24(const std::string& id) {
  static const std::vector<std::pair<std::string_view, std::string_view>> map = {
      {"TT1", "TIT1"}, {"TT2", "TIT2"}, {"TT3", "TIT3"}, {"TP1", "TPE1"}, {"TP2", "TPE2"}, {"TP3", "TPE3"},
      {"TP4", "TPE4"}, {"TAL", "TALB"}, {"TRK", "TRCK"}, {"TPA", "TPOS"}, {"TYE", "TYER"}, {"TCO", "TCON"},
      {"TCM", "TCOM"}, {"TXT", "TEXT"}, {"TBP", "TBPM"}, {"TPB", "TPUB"}, {"TOR", "TORY"}, {"TXX", "TXXX"},
      {"COM", "COMM"}, {"ULT", "USLT"}, {"PIC", "APIC"}, {"TCP", "TCMP"}, {"TST", "TSST"},
  };
  for (auto [from, to] : map)
    if (id == from) return std::string(to);
  return id;
}

/// Splits a text run into its NUL-terminated pieces for the given encoding.
std::vector<std::span<const std::uint8_t>> splitTerminated(std::span<const std::uint8_t> data, std::uint8_t encoding,
                                                           std::size_t maxPieces) {
  std::vector<std::span<const std::uint8_t>> out;
  // Encodings 1 and 2 are UTF-16, where the terminator is two zeros at an even offset. In 41 00 00
  // 00 the letter A ends at offset 2; a search byte by byte would find the pair at offset 1 and
  // split the letter.
  const bool wide = encoding == 1 || encoding == 2;
  std::size_t start = 0;
  std::size_t i = 0;
  // The last allowed piece takes all the rest uncut. With a limit of 2, picture data after the
  // description keeps its zero bytes.
  while (i < data.size() && out.size() + 1 < maxPieces) {
    if (wide) {
      if (i + 1 < data.size() && data[i] == 0 && data[i + 1] == 0) {
        out.push_back(data.subspan(start, i - start));
        i += 2;
        start = i;
        continue;
      }
      i += 2;
    } else {
      if (data[i] == 0) {
        out.push_back(data.subspan(start, i - start));
        start = i + 1;
      }
      ++i;
    }
  }
  // Nothing is added when the data ends with a terminator, so callers can tell "nothing follows"
  // from the number of pieces.
  if (start < data.size()) out.push_back(data.subspan(start));
  return out;
}

// Encoding 0 is Latin-1, 1 is UTF-16 with a byte order mark and 2 is big-endian UTF-16. Other
// numbers, not just 3, are read as UTF-8.
std::string decodeText(std::span<const std::uint8_t> bytes, std::uint8_t encoding) {
  switch (encoding) {
    case 0:
      return latin1ToUtf8(bytes);
    case 1:
      return utf16ToUtf8(bytes, false);
    case 2:
      return utf16ToUtf8(bytes, true);
    default:
      return validUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
}

std::string genreName(std::string_view value) {
  // "(13)", "(13)Rock", "13" and "RX"/"CR" of ID3v2.3 and v2.4.
  std::string t = trim(value);
  if (t == "RX") return "Remix";
  if (t == "CR") return "Cover";
  if (t.size() > 2 && t[0] == '(') {
    const auto close = t.find(')');
    if (close != std::string::npos) {
      // A name after the parenthesis wins over the number: "(13)Rock" gives "Rock".
      if (close + 1 < t.size()) return trim(std::string_view(t).substr(close + 1));
      // "(13)" is looked up by its number. Text in parentheses that is no number falls through and
      // is returned as it stands.
      if (auto n = parseInt(std::string_view(t).substr(1, close - 1))) return id3v1Genre(*n);
    }
  }
  // Up to three digits are taken for an index; a longer one such as "1980" stays a name.
  if (!t.empty() && t.size() <= 3 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
    if (auto n = parseInt(t)) return id3v1Genre(*n);
  return t;
}

/// The bytes a tag's frames lie in, from a buffer or straight from the file, for the frame walk below.
class FrameArea {
 public:
  // The known run of zeros starts out empty, at the very end of the area.
  explicit FrameArea(std::uint64_t size) : size_(size), zeroFrom_(size), nonzeroAt_(size) {}
  virtual ~FrameArea() = default;
  FrameArea(const FrameArea&) = delete;
  FrameArea& operator=(const FrameArea&) = delete;

  std::uint64_t size() const { return size_; }
  /// The `count` bytes at `at`; the caller keeps within size().
  virtual Bytes bytesAt(std::uint64_t at, std::size_t count) = 0;

  /// Whether every byte from `at` to the end is zero, as padding is. Remembers the run of zeros it last found, so
  /// that the walk's many questions about one stretch read it once.
  bool zerosFrom(std::uint64_t at) {
    // Inside the known run, or at the byte that ends it, the answer depends only on whether the
    // run reaches the end, and nothing is read.
    if (at >= zeroFrom_ && at <= nonzeroAt_) return nonzeroAt_ == size_;
    std::uint64_t p = at;
    while (p < size_) {
      // The scan has met the run found earlier, so it jumps to where that run stops: a nonzero
      // byte or the end.
      if (p == zeroFrom_) {
        p = nonzeroAt_;
        break;
      }
      // Chunks stop short of the known run, so the scan arrives exactly at its start and can use
      // the jump above.
      const std::uint64_t stop = p < zeroFrom_ ? zeroFrom_ : size_;
      // Reading goes in chunks and ends at the first nonzero byte, so data mistaken for padding
      // costs little.
      const Bytes chunk = bytesAt(p, static_cast<std::size_t>(std::min<std::uint64_t>(4096, stop - p)));
      const auto nonzero = std::find_if(chunk.begin(), chunk.end(), [](std::uint8_t b) { return b != 0; });
      p += static_cast<std::uint64_t>(nonzero - chunk.begin());
      if (nonzero != chunk.end()) break;
    }
    // The new run includes an older one that was jumped over.
    zeroFrom_ = at;
    nonzeroAt_ = p;
    return p == size_;
  }

 private:
  std::uint64_t size_;
  std::uint64_t zeroFrom_, nonzeroAt_;  // [zeroFrom_, nonzeroAt_) is all zeros; nonzeroAt_ is not, or is the end
};

class SpanArea : public FrameArea {
 public:
  // Only refers to the bytes; their owner has to outlive the area.
  explicit SpanArea(std::span<const std::uint8_t> bytes) : FrameArea(bytes.size()), bytes_(bytes) {}
  Bytes bytesAt(std::uint64_t at, std::size_t count) override {
    auto b = bytes_.subspan(static_cast<std::size_t>(at), count);
    return Bytes(b.begin(), b.end());
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

/// The tag's bytes up to `end`, read from the file as the walk asks for them.
class ReaderArea : public FrameArea {
 public:
  // Offsets in this area are file offsets, as the tag stands at the start of the file. The walk
  // therefore begins after the tag header, not at 0.
  ReaderArea(AudioReader& reader, std::uint64_t end) : FrameArea(end), reader_(reader) {}
  Bytes bytesAt(std::uint64_t at, std::size_t count) override { return readAt(reader_, at, count); }

 private:
  AudioReader& reader_;
};

/// How a frame header's size is written: ID3v2.4 says synchsafe and ID3v2.3 plain, but taggers are found that
/// write each in the other's form; ID3v2.2 has three plain bytes.
enum class SizeForm { syncsafe, plain, plain24 };

// ID3v2.2 has a three-letter id and three size bytes. Later versions have four of each and two
// flag bytes.
std::size_t headLengthOf(int major) { return major == 2 ? 6 : 10; }

// The same bytes can give two answers: 00 00 01 00 is 256 in the plain form and 128 in the
// synchsafe one. A set high bit rules the synchsafe form out.
std::optional<std::uint32_t> frameSize(std::span<const std::uint8_t> head, SizeForm form) {
  switch (form) {
    case SizeForm::plain24:
      return std::uint32_t(head[3]) << 16 | std::uint32_t(head[4]) << 8 | head[5];
    case SizeForm::plain:
      return readBe32(head, 4);
    case SizeForm::syncsafe:
      if ((head[4] | head[5] | head[6] | head[7]) & 0x80) return std::nullopt;
      return syncsafe(head.subspan(4, 4));
  }
  return std::nullopt;
}

// walkFrames lists a frame only when its data lies wholly inside the area, so users of a spot can
// slice without checking again.
struct FrameSpot {
  std::uint64_t at = 0;  // the header's offset in the area
  Bytes head;
  std::uint32_t size = 0;  // of the data after the header
};

struct FrameLayout {
  std::vector<FrameSpot> frames;
  bool clean = false;  // the frames end at the area's end or at padding
};

using SizeChoice = std::function<std::optional<std::uint32_t>(std::span<const std::uint8_t> head, std::uint64_t at)>;

/// Walks the frames from `from`, taking each frame's size from `choose`, until the end, padding or a header that is
/// not one.
FrameLayout walkFrames(FrameArea& area, std::uint64_t from, int major, const SizeChoice& choose) {
  const std::size_t headLength = headLengthOf(major), idLength = major == 2 ? 3 : 4;
  FrameLayout out;
  std::uint64_t at = from;
  while (true) {
    // `at` never passes the end, so the subtraction cannot wrap; `from` must keep to that as well.
    // A remainder too short for a header is fine only when it is all zeros or empty.
    if (area.size() - at < headLength) {
      out.clean = area.zerosFrom(at);
      break;
    }
    Bytes head = area.bytesAt(at, headLength);
    // No id begins with a zero, so this must be padding. If something other than zeros follows,
    // the walk counts as unclean.
    if (head[0] == 0) {
      out.clean = area.zerosFrom(at);
      break;
    }
    // Frames found so far are kept, but `clean` stays false.
    if (!validId(std::span(head).subspan(0, idLength))) break;
    const auto size = choose(head, at);
    // A size of zero is accepted. The step below still moves past the header, so the loop comes to
    // an end.
    if (!size || *size > area.size() - at - headLength) break;
    out.frames.push_back({at, std::move(head), *size});
    at += headLength + *size;
  }
  return out;
}

/// Whether a frame that ends at `at` is followed by what may follow a frame: the end, padding, or the header of a
/// frame that fits in the tag with one of the size forms.
bool landsWell(FrameArea& area, std::uint64_t at, int major, std::span<const SizeForm> forms) {
  const std::size_t headLength = headLengthOf(major), idLength = major == 2 ? 3 : 4;
  // The length test comes first, so the single byte is read only when a header's worth is left.
  if (area.size() - at < headLength || area.bytesAt(at, 1)[0] == 0) return area.zerosFrom(at);
  const Bytes head = area.bytesAt(at, headLength);
  if (!validId(std::span(head).subspan(0, idLength))) return false;
  // All forms are allowed for the next frame, since a tag may mix them. The look goes one header
  // ahead and no further.
  return std::any_of(forms.begin(), forms.end(), [&](SizeForm form) {
    const auto size = frameSize(head, form);
    return size && *size <= area.size() - at - headLength;
  });
}

/// Lays out a tag's frames. The form the version names is tried for the whole tag first, then the other form;
/// when neither walks cleanly to the end, each frame takes the form after which the next frame, the padding or the
/// end is found, so that a tag whose writer mixed the two still reads whole.
FrameLayout layOutFrames(FrameArea& area, std::uint64_t from, int major) {
  // With a single size form there is nothing to choose between.
  if (major == 2)
    return walkFrames(area, from, major, [](auto head, auto) { return frameSize(head, SizeForm::plain24); });
  const std::array<SizeForm, 2> forms =
      major >= 4 ? std::array{SizeForm::syncsafe, SizeForm::plain} : std::array{SizeForm::plain, SizeForm::syncsafe};
  std::vector<FrameLayout> tried;
  for (const SizeForm form : forms) {
    tried.push_back(walkFrames(area, from, major, [form](auto head, auto) { return frameSize(head, form); }));
    // A clean walk ends the search, so the version's own form wins when both would work. Frames
    // under 128 bytes look the same in either form, and a tag made up of those is settled at the
    // first try.
    if (tried.back().clean) return std::move(tried.back());
  }
  // Decides frame by frame. In an ID3v2.4 tag the size 00 00 01 00 is tried as 128 first; if that
  // ends in the middle of text, 256 is tried and taken when a header, padding or the end lies
  // there.
  tried.push_back(walkFrames(area, from, major, [&](std::span<const std::uint8_t> head, std::uint64_t at) {
    const std::uint64_t room = area.size() - at - headLengthOf(major);
    std::optional<std::uint32_t> fitting;
    for (const SizeForm form : forms) {
      const auto size = frameSize(head, form);
      if (!size || *size > room) continue;
      if (landsWell(area, at + headLengthOf(major) + *size, major, forms)) return size;
      // The first size that at least fits is kept in reserve, so that one odd spot does not end
      // the walk. If no form fits, the empty result stops it.
      if (!fitting) fitting = size;
    }
    return fitting;
  }));
  if (tried.back().clean) return std::move(tried.back());
  // Nothing walks to the end: the reading that keeps the most frames, the version's own form on a tie.
  return std::move(*std::max_element(tried.begin(), tried.end(), [](const FrameLayout& a, const FrameLayout& b) {
    // Equal counts resolve to the earliest walk, because max_element returns the first of equal
    // elements.
    return a.frames.size() < b.frames.size();
  }));
}

void readChapter(std::span<const std::uint8_t> content, int major, AudioMetadata& out) {
  Cursor c(content);
  // Skips the chapter's element id together with the zero that ends it.
  while (!c.atEnd() && c.u8() != 0) {
  }
  // Four numbers of four bytes each must follow: start and end time, then start and end offset.
  // Only the start time is used, and the next skip passes the other three.
  if (c.remaining() < 16) return;  // a chapter without its times is no chapter
  const std::uint32_t startMs = c.be32();
  c.skip(12);
  std::string title;
  // The area spans the whole content although the walk starts behind the times, so a spot's offset
  // can index `content` directly.
  SpanArea area(content);
  for (const auto& spot : layOutFrames(area, c.offset(), major).frames) {
    if (!startsWith(spot.head, "TIT2")) continue;
    auto texts = decodeTexts(content.subspan(spot.at + spot.head.size(), spot.size));
    if (!texts.empty()) title = texts.front();
    // The first title frame decides. A chapter without one is still added, with an empty title.
    break;
  }
  out.chapters.push_back({startMs, title});
}

}  // namespace

// Gives the size of the whole tag in the file, header included. Size bytes 00 00 02 01 mean 257 +
// 10 = 267, or 277 with an ID3v2.4 footer.
std::optional<std::uint64_t> id3v2TagSize(std::span<const std::uint8_t> h) {
  if (h.size() < kId3HeaderSize || !startsWith(h, "ID3") || h[3] < 2 || h[3] > 4 || h[3] == 0xFF) return std::nullopt;
  // Each size byte has its high bit clear by definition, so a set one means this is no tag.
  for (int i = 6; i < 10; ++i)
    if (h[i] & 0x80) return std::nullopt;
  std::uint64_t size = kId3HeaderSize + syncsafe(h.subspan(6, 4));
  // The footer is a ten-byte copy of the header that the stored size leaves out. The flag is
  // defined for ID3v2.4 alone.
  if (h[3] == 4 && (h[5] & 0x10)) size += kId3HeaderSize;
  return size;
}

Id3Tag parseId3v2(std::span<const std::uint8_t> data) {
  auto total = id3v2TagSize(data);
  if (!total) throw ParseError("The ID3v2 header is malformed");
  // Checked before slicing, since the body below is cut out by the declared size.
  if (*total > data.size()) throw ParseError("The ID3v2 tag runs past the end of the file");
  Id3Tag tag;
  tag.major = data[3];
  tag.revision = data[4];
  tag.flags = data[5];
  tag.totalSize = *total;
  // The body without the footer, which `totalSize` does count.
  const std::size_t bodySize = kId3HeaderSize + syncsafe(data.subspan(6, 4)) - kId3HeaderSize;
  std::span<const std::uint8_t> rawBody = data.subspan(kId3HeaderSize, bodySize);
  Bytes plain;
  // Before ID3v2.4 the scheme covers the whole body, frame headers too, so it has to be undone
  // before the walk. In ID3v2.4 it is undone frame by frame in frameContent.
  if (tag.major < 4 && (tag.flags & 0x80)) {
    plain = undoUnsync(rawBody);
    // The span now points into `plain`, which is declared outside the block so that it lives as
    // long as the span is used.
    rawBody = plain;
  }
  Cursor c(rawBody);
  if (tag.major >= 3 && (tag.flags & 0x40)) {
    if (tag.major == 3) {
      // The ID3v2.3 size does not count its own four bytes, so all of it is skipped.
      const std::uint32_t size = c.be32();
      c.skip(size);
    } else {
      auto sizeBytes = c.take(4);
      const std::uint32_t size = syncsafe(sizeBytes);
      // The ID3v2.4 size is synchsafe and counts its own four bytes, which have been taken
      // already. The lower bound also keeps the subtraction below from wrapping.
      if (size < 6) throw ParseError("The ID3v2 extended header is malformed");
      c.skip(size - 4);
    }
  }
  SpanArea area(rawBody);
  const FrameLayout layout = layOutFrames(area, c.offset(), tag.major);
  // mp3Record refuses a tag that is not complete, while plain reading uses the frames that were
  // found.
  tag.complete = layout.clean;
  const std::size_t idLength = tag.major == 2 ? 3 : 4;
  for (const auto& spot : layout.frames) {
    std::string id(spot.head.begin(), spot.head.begin() + static_cast<std::ptrdiff_t>(idLength));
    if (tag.major == 2) id = id22To24(id);
    // ID3v2.2 frames have no flag bytes, and their shorter header must not be indexed this far.
    const auto flags = tag.major == 2 ? std::uint16_t{0} : static_cast<std::uint16_t>(spot.head[8] << 8 | spot.head[9]);
    const auto body = rawBody.subspan(static_cast<std::size_t>(spot.at) + spot.head.size(), spot.size);
    tag.frames.push_back({std::move(id), flags, Bytes(body.begin(), body.end())});
  }
  return tag;
}

// Walks the tag in the file and leaves picture data unread. The header must already have been
// accepted by id3v2TagSize, which supplies `size`. Tags with the 0x40 header flag also go to the
// whole-tag parser, which knows how to pass the extended header.
Id3Tag readId3v2(AudioReader& reader, std::uint64_t size, bool pictures) {
  const Bytes header = readAt(reader, 0, kId3HeaderSize);
  const std::uint8_t major = header[3], flags = header[5];
  // Unsynchronised ID3v2.3 tags and ID3v2.2 tags are read whole; so is everything when pictures are wanted.
  if (pictures || major < 3 || (major == 3 && (flags & 0x80)) || (flags & 0x40))
    return parseId3v2(readAt(reader, 0, size));
  Id3Tag tag;
  tag.major = major;
  tag.revision = header[4];
  tag.flags = flags;
  tag.totalSize = size;
  // The end of the frames as a file offset, without a footer.
  const std::uint64_t end = kId3HeaderSize + syncsafe(std::span(header).subspan(6, 4));
  if (end > reader.length()) throw ParseError("The ID3v2 tag runs past the end of the file");
  ReaderArea area(reader, end);
  const FrameLayout layout = layOutFrames(area, kId3HeaderSize, major);
  tag.complete = layout.clean;
  for (const auto& spot : layout.frames) {
    std::string id(spot.head.begin(), spot.head.begin() + 4);
    const auto frameFlags = static_cast<std::uint16_t>(spot.head[8] << 8 | spot.head[9]);
    // A picture frame stays in the list with empty data. The offset uses the tag header's length
    // because frame headers of these versions are ten bytes long as well.
    Bytes data = id == "APIC" ? Bytes{} : readAt(reader, spot.at + kId3HeaderSize, spot.size);
    tag.frames.push_back({std::move(id), frameFlags, std::move(data)});
  }
  return tag;
}

// Returns the frame's payload without what its flags put in front, or nothing when it is
// compressed, encrypted or too short for those extras.
std::optional<Bytes> frameContent(const Id3Frame& frame, int major) {
  // ID3v2.2 has no frame flags to honour.
  if (major < 3) return frame.data;
  if (major == 3) {
    if (frame.flags & (k23Compression | k23Encryption)) return std::nullopt;
    if (frame.flags & k23Grouping) {
      if (frame.data.empty()) return std::nullopt;
      // A grouped frame starts with one byte that names its group.
      return Bytes(frame.data.begin() + 1, frame.data.end());
    }
    return frame.data;
  }
  if (frame.flags & (k24Compression | k24Encryption)) return std::nullopt;
  std::span<const std::uint8_t> d = frame.data;
  // The order of these steps follows the layout: group byte, four length bytes, then data. With
  // flags 0x0043 the content of G, four length bytes and FF 00 E0 is FF E0.
  if (frame.flags & k24Grouping) {
    if (d.empty()) return std::nullopt;
    d = d.subspan(1);
  }
  if (frame.flags & k24Length) {
    if (d.size() < 4) return std::nullopt;
    d = d.subspan(4);
  }
  // Undone last, on the data alone.
  if (frame.flags & k24Unsync) return undoUnsync(d);
  return Bytes(d.begin(), d.end());
}

std::vector<std::string> decodeTexts(std::span<const std::uint8_t> content) {
  std::vector<std::string> out;
  if (content.empty()) return out;
  // The first byte gives the encoding for all the texts that follow.
  const std::uint8_t encoding = content[0];
  // Empty texts between others are kept so that positions hold, which matters for lists of pairs.
  // Those at the end come from surplus terminators and are removed below.
  for (auto piece : splitTerminated(content.subspan(1), encoding, SIZE_MAX)) out.push_back(decodeText(piece, encoding));
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

std::optional<TXXXFrame> TXXXFrame::parse(std::span<const std::uint8_t> content) {
  if (content.empty()) return std::nullopt;
  const std::uint8_t encoding = content[0];
  // The first piece is the description and the others are values. An empty description still makes
  // a piece, because its terminator is there.
  auto pieces = splitTerminated(content.subspan(1), encoding, SIZE_MAX);
  if (pieces.empty()) return std::nullopt;
  TXXXFrame f;
  f.description = decodeText(pieces[0], encoding);
  for (std::size_t i = 1; i < pieces.size(); ++i) f.values.push_back(decodeText(pieces[i], encoding));
  while (!f.values.empty() && f.values.back().empty()) f.values.pop_back();
  return f;
}

std::optional<CommentFrame> CommentFrame::parse(std::span<const std::uint8_t> content) {
  // One encoding byte and three for the language must be present; description and text may be
  // missing.
  if (content.size() < 4) return std::nullopt;
  const std::uint8_t encoding = content[0];
  CommentFrame f;
  f.language = latin1ToUtf8(content.subspan(1, 3));
  // Split once only, so that the text stays in one piece whatever zeros it contains. Those at its
  // end are trimmed after decoding.
  auto pieces = splitTerminated(content.subspan(4), encoding, 2);
  if (!pieces.empty()) f.description = decodeText(pieces[0], encoding);
  if (pieces.size() > 1) f.text = decodeText(pieces[1], encoding);
  while (!f.text.empty() && f.text.back() == '\0') f.text.pop_back();
  return f;
}

std::optional<Picture> parseApic(std::span<const std::uint8_t> content, int major) {
  if (content.size() < 2) return std::nullopt;
  Picture p;
  const std::uint8_t encoding = content[0];
  std::size_t at = 1;
  if (major == 2) {
    if (content.size() < 5) return std::nullopt;
    // ID3v2.2 has a three-letter format where later versions have a MIME type. Everything but PNG
    // is taken for JPEG.
    const std::string format = upperAscii(latin1ToUtf8(content.subspan(1, 3)));
    p.mimetype = format == "PNG" ? "image/png" : "image/jpeg";
    at = 4;
  } else {
    // The MIME type is Latin-1 with a single zero at its end, whatever encoding the description
    // uses.
    const auto end = std::find(content.begin() + 1, content.end(), std::uint8_t{0});
    if (end == content.end()) return std::nullopt;
    p.mimetype = lowerAscii(latin1ToUtf8(std::span(content.begin() + 1, end)));
    at = static_cast<std::size_t>(end - content.begin()) + 1;
    // A bare word without a slash becomes a proper type: "png" gives image/png and others
    // image/jpeg. An empty type stays empty.
    if (p.mimetype.find('/') == std::string::npos && !p.mimetype.empty())
      p.mimetype = p.mimetype == "png" ? "image/png" : "image/jpeg";
  }
  if (at >= content.size()) return std::nullopt;
  p.pictureType = pictureTypeFromNumber(content[at]);
  auto pieces = splitTerminated(content.subspan(at + 1), encoding, 2);
  // Without a terminated description, or with no image bytes after it, there is only one piece at
  // most and the frame is refused. mp3Record then keeps the raw frame.
  if (pieces.size() < 2) return std::nullopt;
  p.description = decodeText(pieces[0], encoding);
  p.bytes.assign(pieces[1].begin(), pieces[1].end());
  return p;
}

// The counterpart of parseApic for ID3v2.4. The leading 3 says UTF-8, which is why a single zero
// is enough to end the description.
Bytes renderApic(const Picture& picture) {
  Bytes out{3};
  putText(out, picture.mimetype);
  out.push_back(0);
  out.push_back(static_cast<std::uint8_t>(picture.pictureType));
  putText(out, picture.description);
  out.push_back(0);
  out.insert(out.end(), picture.bytes.begin(), picture.bytes.end());
  return out;
}

// Zeros stand between the values and not after the last, so decodeTexts gives the same list back
// as long as the last value is not empty.
Bytes textFrameData(const std::vector<std::string>& values) {
  Bytes out{3};
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out.push_back(0);
    putText(out, values[i]);
  }
  return out;
}

void readId3Into(const Id3Tag& tag, TagItems& items, AudioMetadata& out, bool pictures) {
  // Looked up ahead of the loop because TIT1 may come before the movement frames, and its meaning
  // depends on them: a work title when there are any, else a grouping.
  const bool movement = std::any_of(tag.frames.begin(), tag.frames.end(),
                                    [](const Id3Frame& f) { return f.id == "MVNM" || f.id == "MVIN"; });
  bool commentSeen = false;
  // An ID3v2.4 header that says the whole tag is unsynchronised means every frame is.
  const bool allUnsynced = tag.major == 4 && (tag.flags & 0x80);
  for (const auto& stored : tag.frames) {
    Id3Frame unsynced;
    // The flag is set on a copy, as the tag is const. Setting a bit that is already there changes
    // nothing, so the data is restored once either way.
    if (allUnsynced) unsynced = {stored.id, static_cast<std::uint16_t>(stored.flags | k24Unsync), stored.data};
    const Id3Frame& frame = allUnsynced ? unsynced : stored;
    auto content = frameContent(frame, tag.major);
    // A frame that cannot be unpacked is passed over and the rest are still read.
    if (!content) continue;
    const std::string& id = frame.id;
    if (id == "TXXX") {
      // The description is part of the key that is looked up. Values whose description has no key
      // are dropped.
      if (auto t = TXXXFrame::parse(*content))
        if (auto key = keyOfId3("TXXX:" + t->description))
          for (const auto& v : t->values) items.push_back({*key, v});
    } else if (id == "COMM") {
      auto c = CommentFrame::parse(*content);
      const std::string d = c ? lowerAscii(trim(c->description)) : "";
      // The first comment with no description, or with just "comment", is taken. Those under
      // another description are left out, as they are often a program's own data.
      if (c && !commentSeen && (d.empty() || d == "comment")) {
        items.push_back({"COMMENT", c->text});
        commentSeen = true;
      }
    } else if (id == "USLT") {
      if (auto c = CommentFrame::parse(*content)) items.push_back({"LYRICS", c->text});
    } else if (id == "APIC") {
      if (pictures)
        if (auto p = parseApic(*content, tag.major)) out.pictures.push_back(std::move(*p));
    } else if (id == "CHAP") {
      readChapter(*content, tag.major, out);
    } else if (id == "TIT1") {
      for (const auto& v : decodeTexts(*content)) items.push_back({movement ? "WORK" : "GROUPING", v});
    } else if (id == "TCON") {
      for (const auto& v : decodeTexts(*content)) items.push_back({"GENRE", genreName(v)});
    } else if (id == "TIPL" || id == "IPLS" || id == "TMCL") {
      auto texts = decodeTexts(*content);
      // The texts alternate between role and name, and an odd one at the end is ignored. "guitar"
      // and "X" in TMCL give the performer "X (guitar)".
      for (std::size_t i = 0; i + 1 < texts.size(); i += 2) {
        const std::string role = lowerAscii(trim(texts[i]));
        if (id == "TMCL") {
          items.push_back({"PERFORMER", texts[i + 1] + " (" + trim(texts[i]) + ")"});
        } else if (role == "producer" || role == "engineer" || role == "arranger" || role == "mix" ||
                   role == "dj-mix" || role == "mixer") {
          // "mix" and "mixer" both end up as MIXER; roles outside the list above are skipped.
          const std::string key = role == "mix" ? "MIXER" : role == "dj-mix" ? "DJMIXER" : upperAscii(role);
          items.push_back({key, texts[i + 1]});
        }
      }
    } else if (id == "WFED" || id == "PCST") {
      // Podcast frames are written as text frames; WFED may also come as a bare address.
      auto texts = decodeTexts(*content);
      // An empty frame still counts, as its presence is the information, and is given as "1". The
      // key is dereferenced unchecked, so keyOfId3 has to know both ids.
      items.push_back({*keyOfId3(id), texts.empty() ? "1" : texts.front()});
    } else if (auto key = keyOfId3(id)) {
      for (const auto& v : decodeTexts(*content)) items.push_back({*key, v});
    }
  }
  // Chapter frames may stand in the tag in any order.
  std::sort(out.chapters.begin(), out.chapters.end(),
            [](const Chapter& a, const Chapter& b) { return a.startMs < b.startMs; });
}

// Both conditions matter to callers: the code that reads the tag uses fixed offsets up to 127.
bool isId3v1(std::span<const std::uint8_t> last) { return last.size() == 128 && startsWith(last, "TAG"); }

TagItems id3v1Items(std::span<const std::uint8_t> b) {
  auto field = [&](std::size_t at, std::size_t length) {
    // A field ends at its first zero or at its full width, and padding with blanks is trimmed
    // away.
    auto s = b.subspan(at, length);
    auto end = std::find(s.begin(), s.end(), std::uint8_t{0});
    return trim(latin1ToUtf8(std::span(s.begin(), end)));
  };
  TagItems items;
  auto add = [&](std::string key, std::string value) {
    // An empty field gives no item, so readers see it as absent.
    if (!value.empty()) items.push_back({std::move(key), std::move(value)});
  };
  add("TITLE", field(3, 30));
  add("ARTIST", field(33, 30));
  add("ALBUM", field(63, 30));
  add("DATE", field(93, 4));
  // A zero at 125 followed by a nonzero byte marks ID3v1.1, where the comment is two bytes shorter
  // and byte 126 is the track. If 125 holds text, the comment runs through all 30 bytes.
  if (b[125] == 0 && b[126] != 0) {
    add("COMMENT", field(97, 28));
    add("TRACKNUMBER", std::to_string(b[126]));
  } else {
    add("COMMENT", field(97, 30));
  }
  // 0xFF means that no genre is set.
  if (b[127] != 0xFF) add("GENRE", id3v1Genre(b[127]));
  return items;
}

std::string id3v1Genre(int index) {
  const TagLib::String name = TagLib::ID3v1::genre(index);
  // The argument asks TagLib for UTF-8, the form used for text throughout.
  return name.to8Bit(true);
}

}  // namespace tags
