/*
 * Reads a file's tags into an editable record and builds a new file around the changed record. An
 * `Opened` carries the reader and the places of the old tags from the reading step to the writing
 * step, so readRecord has to run before piecesFor. Most formats are then described as a list of
 * pieces, new bytes and runs of the old file, which writePieces copies into a temporary; Ogg files
 * take a path of their own through TagLib. Both paths read the temporary back and end in a
 * StagedUpdate, whose commit moves it over the original.
 */
#include "tags/update.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "base/files.hpp"
#include "tags/av_read.hpp"
#include "tags/bytes.hpp"
#include "tags/errors.hpp"
#include "tags/flac_record.hpp"
#include "tags/format.hpp"
#include "tags/id3_record.hpp"
#include "tags/mp4_record.hpp"
#include "tags/ogg_write.hpp"
#include "tags/read.hpp"
#include "tags/riff.hpp"
#include "tags/taglib_read.hpp"

namespace tags {
namespace {

// Runs of the old file are copied 1 MiB at a time, so memory use does not grow with the length of
// the audio.
constexpr std::uint64_t kCopyChunk = 1u << 20;
constexpr std::uint64_t kRiffPadding = 1024;

/// One piece of the new file: new bytes, or a run of the old file's bytes.
struct Piece {
  // writePieces writes `bytes` first and the run after them; the two helpers below fill only one
  // of the two.
  Bytes bytes;
  std::uint64_t from = 0;
  std::uint64_t count = 0;
};
Piece fresh(Bytes bytes) { return {std::move(bytes), 0, 0}; }
// `to` is exclusive and must not be below `from`, as the unsigned difference would wrap to a huge
// count.
Piece old(std::uint64_t from, std::uint64_t to) { return {{}, from, to - from}; }

/// The state of one file while its record is read and written, over one open reader.
struct Opened {
  std::string path;
  std::unique_ptr<AudioReader> reader;
  SniffedFormat format;
  std::uint64_t length = 0;
  // What the record was made from, for the writer.
  std::optional<Id3Tag> id3;
  bool hasId3v1 = false;
  std::optional<ApeTagPlace> ape;
  bool apeWhole = true;                          // its items fill it exactly, so it can be replaced
  std::optional<std::vector<ApeItem>> apeItems;  // an APE tag beside an ID3v2 tag, as read
  std::optional<FlacLayout> flac;
  std::optional<Mp4File> mp4;
  std::optional<RiffLayout> riff;
  std::optional<RiffChunk> infoChunk;  // the INFO list the record holds, as read
  std::optional<std::vector<RiffInfoItem>> info;
};

// Nothing is parsed here beyond recognising the format; a file of no known format ends in
// NoMetadataParserException.
Opened open(const std::string& path) {
  Opened o;
  o.path = path;
  o.reader = LocalFile(path).open();
  auto format = sniffFormat(*o.reader);
  if (!format) throw NoMetadataParserException(path);
  o.format = *format;
  o.length = o.reader->length();
  return o;
}

// Reads twice: the fixed header tells the size of the tag, and only then is the whole tag fetched.
// Without a tag the result is empty, and piecesFor takes the audio to start at byte 0.
std::optional<Id3Tag> leadingId3(AudioReader& reader) {
  if (reader.length() < kId3HeaderSize) return std::nullopt;
  auto size = id3v2TagSize(readAt(reader, 0, kId3HeaderSize));
  if (!size) return std::nullopt;
  return parseId3v2(readAt(reader, 0, *size));
}

// Empty bytes stand for "no ID3v1 tag"; the callers derive `hasId3v1` from that.
Bytes last128(Opened& o) {
  if (o.length < 128) return {};
  Bytes b = readAt(*o.reader, o.length - 128, 128);
  return isId3v1(b) ? b : Bytes{};
}

// Besides returning the record, this fills the parts of `o` that belong to the format. piecesFor
// relies on them to know which bytes to replace and which values are unchanged.
FormatRecord readRecord(Opened& o) {
  AudioReader& reader = *o.reader;
  switch (o.format.format) {
    case AudioFormat::mp3:
    case AudioFormat::adts: {
      o.id3 = leadingId3(reader);
      const Bytes v1 = last128(o);
      o.hasId3v1 = !v1.empty();
      o.ape = findApeTag(reader);
      std::optional<std::vector<ApeItem>> apeItems;
      if (o.ape) apeItems = readApeItems(reader, *o.ape, &o.apeWhole);
      // Without an ID3v2 tag, an MP3 or ADTS file with an APE tag is treated as an APE-tagged one.
      // Its record is then an ApeMetadata, so piecesFor updates the APE tag and adds no ID3v2 tag.
      if (!o.id3 && apeItems) return ApeMetadata{*apeItems, o.hasId3v1 ? std::optional(id3v1Values(v1)) : std::nullopt};
      Mp3Metadata r = mp3Record(o.id3, v1);
      // The record and `o` start out with equal items, so a later difference means that the caller
      // changed them.
      r.ape = apeItems;
      o.apeItems = std::move(apeItems);
      return r;
    }
    case AudioFormat::flac: {
      o.flac = readFlacLayout(reader, o.format.offset, true);
      VorbisMetadata r;
      for (const auto& b : o.flac->blocks) {
        // The first comment block that yields a vendor or comments wins; later ones are not read
        // into the record.
        if (b.type == static_cast<std::uint8_t>(FlacBlockType::vorbisComment) && r.vendor.empty() &&
            r.comments.empty()) {
          // vorbisRecord returns a whole new record, so pictures from blocks ahead of the comments
          // are set aside and put back.
          auto pictures = std::move(r.pictures);
          r = vorbisRecord(parseVorbisComments(b.data));
          r.pictures = std::move(pictures);
        }
        if (b.type == static_cast<std::uint8_t>(FlacBlockType::picture)) r.pictures.push_back(parseFlacPicture(b.data));
      }
      return r;
    }
    case AudioFormat::ogg: {
      OggTag tag = readOggTag(reader, o.path, static_cast<OggCodec>(o.format.oggCodec));
      VorbisMetadata r = vorbisRecord(tag.comments);
      r.pictures = std::move(tag.pictures);
      return r;
    }
    case AudioFormat::webm:
      // WebM and ASF have no vendor string to pass on. Their records are only for reading, as
      // writesTags turns both formats down.
      return vorbisRecord({"", webmComments(reader)});
    case AudioFormat::asf:
      return vorbisRecord({"", asfComments(reader, o.path)});
    case AudioFormat::mp4: {
      o.mp4 = readMp4File(reader);
      return mp4Record(o.mp4->items);
    }
    case AudioFormat::wav:
    case AudioFormat::aiff: {
      o.riff = readRiffLayout(reader);
      RiffMetadata r;
      for (const auto& c : o.riff->chunks) {
        // The first ID3 chunk that parses is used. The offset is that of the chunk header, so the
        // data begins 8 bytes later, after the id and the size.
        if ((c.id == "id3 " || c.id == "ID3 ") && c.size >= kId3HeaderSize && !o.id3)
          o.id3 = parseId3v2(readAt(reader, c.offset + 8, c.size));
        // INFO lists are looked for in little-endian files only. A LIST chunk of another kind is
        // passed over when infoList returns nothing, and the search goes on.
        if (!o.riff->bigEndian && c.id == "LIST" && c.size >= 4 && !r.info) {
          const Bytes list = readAt(reader, c.offset + 8, c.size);
          if (auto items = infoList(list)) {
            r.info = std::move(items);
            o.infoChunk = c;
          }
        }
      }
      r.id3 = mp3Record(o.id3, {});
      // Kept for riffPieces, which compares it with the edited record to see whether the list must
      // be rendered again.
      o.info = r.info;
      return r;
    }
    case AudioFormat::ape: {
      o.ape = findApeTag(reader);
      const Bytes v1 = last128(o);
      o.hasId3v1 = !v1.empty();
      // A file without an APE tag gives an empty item list, not an error, so that a first tag can
      // be added.
      return ApeMetadata{o.ape ? readApeItems(reader, *o.ape, &o.apeWhole) : std::vector<ApeItem>{},
                         o.hasId3v1 ? std::optional(id3v1Values(v1)) : std::nullopt};
    }
  }
  throw ParseError("Unknown format");
}

// The size field counts the data alone, without the header or the pad byte that keeps chunks at
// even offsets. Five bytes of data give a size field of 5 and a chunk of 8 + 5 + 1 = 14 bytes.
Bytes riffChunk(const std::string& id, const Bytes& data, bool bigEndian) {
  Bytes out;
  putText(out, id);
  if (bigEndian)
    putBe32(out, static_cast<std::uint32_t>(data.size()));
  else
    putLe32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  if (data.size() & 1) out.push_back(0);
  return out;
}

// Lists the chunks in their old order and moves the ID3 chunk to the end. `body` must grow with
// every piece added, since it becomes the size field of the header, which is therefore built last
// and inserted in front.
std::vector<Piece> riffPieces(const Opened& o, const RiffMetadata& record) {
  const RiffLayout& layout = *o.riff;
  std::vector<Piece> pieces;
  std::uint64_t body = 4;  // the form type
  for (const auto& c : layout.chunks) {
    // Old ID3 chunks are all left out, including duplicates; one new chunk is added after the
    // loop.
    if (c.id == "id3 " || c.id == "ID3 ") continue;
    // An unchanged INFO list falls through and is copied byte for byte. A changed one is rendered
    // in the same place, or left out when it has been emptied.
    if (o.infoChunk && c.offset == o.infoChunk->offset && record.info != o.info) {
      if (record.info && !record.info->empty()) {
        Bytes chunk = riffChunk("LIST", renderInfoList(*record.info), false);
        body += chunk.size();
        pieces.push_back(fresh(std::move(chunk)));
      }
      continue;
    }
    // Another chunk after a cut-off one would be taken for its missing data.
    if (c.truncated) throw TagNotRewritableException("The file ends inside its " + c.id + " chunk");
    // A chunk at 36 with size 5 should end at 36 + 8 + 5 + 1 = 50. In a file of 49 bytes the end
    // is clamped to 49, the run of 13 bytes is odd, and a zero byte is added below.
    const std::uint64_t end = std::min(o.length, c.offset + 8 + c.size + (c.size & 1));
    pieces.push_back(old(c.offset, end));
    body += end - c.offset;
    if ((end - c.offset) & 1) {  // the last chunk's pad byte is missing
      pieces.push_back(fresh({0}));
      ++body;
    }
  }
  Bytes chunk = riffChunk(layout.bigEndian ? "ID3 " : "id3 ", renderId3v24(record.id3, kRiffPadding), layout.bigEndian);
  body += chunk.size();
  pieces.push_back(fresh(std::move(chunk)));
  // The header holds the size in 32 bits, so a larger body would be cut off by the casts below.
  if (body > UINT32_MAX) throw TagNotRewritableException("The file would be too large for its RIFF header");
  Bytes head;
  putText(head, layout.bigEndian ? "FORM" : "RIFF");
  if (layout.bigEndian)
    putBe32(head, static_cast<std::uint32_t>(body));
  else
    putLe32(head, static_cast<std::uint32_t>(body));
  putText(head, layout.form);
  pieces.insert(pieces.begin(), fresh(std::move(head)));
  return pieces;
}

/// The ID3v1 tag at the end with the record's values; removed when the record drops it.
Piece id3v1Piece(Opened& o, const std::optional<Id3v1Values>& values) {
  // Only valid when the file has an ID3v1 tag, which also ensures that it is at least 128 bytes
  // long. The old tag goes to the renderer together with the new values.
  const Bytes was = readAt(*o.reader, o.length - 128, 128);
  // A piece without bytes or a run writes nothing, which is how the tag is removed.
  if (!values) return fresh({});
  return fresh(renderId3v1(*values, was));
}

// The pieces are in file order and together make up the whole new file: what is not listed here is
// lost. The branch follows the type of the record, and each relies on what readRecord stored for
// that type.
std::vector<Piece> piecesFor(Opened& o, const FormatRecord& record) {
  const std::uint64_t length = o.length;
  std::vector<Piece> pieces;
  if (const auto* mp3 = std::get_if<Mp3Metadata>(&record)) {
    const std::uint64_t oldTag = o.id3 ? o.id3->totalSize : 0;
    // The end of an MP3 file may hold an APE tag and then the 128 bytes of an ID3v1 tag; the audio
    // stops at the first of them.
    const std::uint64_t tailStart = o.hasId3v1 ? length - 128 : length;
    const std::uint64_t audioEnd = o.ape ? o.ape->start : tailStart;
    pieces.push_back(fresh(renderId3v24(*mp3, oldTag)));
    // An ID3v2 size that reaches past the end of the audio gives an empty run here instead of a
    // wrapped count.
    pieces.push_back(old(oldTag, std::max(oldTag, audioEnd)));
    if (o.ape) {
      // Unchanged items are copied as they stand, even from a damaged tag. Only a change needs a
      // tag that was read in full, because rendering keeps just the items that were read.
      if (mp3->ape == o.apeItems) {
        pieces.push_back(old(o.ape->start, o.ape->end));
      } else {
        if (!o.apeWhole) throw TagNotRewritableException("The APE tag is damaged, so a rewrite could lose part of it");
        if (mp3->ape && !mp3->ape->empty()) pieces.push_back(fresh(renderApeTag(*mp3->ape)));
      }
    }
    if (o.hasId3v1) pieces.push_back(id3v1Piece(o, mp3->id3v1));
  } else if (const auto* vorbis = std::get_if<VorbisMetadata>(&record)) {
    // Only FLAC records get here: stageUpdate sends Ogg files to writeOgg and refuses WebM and
    // ASF, so `o.flac` is set.
    if (o.flac->damaged)
      throw TagNotRewritableException("A metadata block of the FLAC file is damaged, so the audio cannot be found");
    pieces.push_back(old(0, o.flac->start));
    pieces.push_back(fresh(renderFlacMetadata(*o.flac, *vorbis)));
    pieces.push_back(old(o.flac->audioStart, length));
  } else if (const auto* mp4 = std::get_if<Mp4Metadata>(&record)) {
    // Only the moov box is replaced; what lies before and after it is copied, wherever in the file
    // it stands.
    pieces.push_back(old(0, o.mp4->moov.offset));
    pieces.push_back(fresh(rebuildMoov(*o.mp4, renderIlstBody(*mp4))));
    pieces.push_back(old(o.mp4->moov.offset + o.mp4->moov.size, length));
  } else if (const auto* ape = std::get_if<ApeMetadata>(&record)) {
    // `apeWhole` starts out true, so a file without an APE tag passes this check.
    if (!o.apeWhole) throw TagNotRewritableException("The APE tag is damaged, so a rewrite could lose part of it");
    const std::uint64_t tagEnd = o.ape ? o.ape->end : (o.hasId3v1 ? length - 128 : length);
    // Without an APE tag both ends meet at the insertion point. In a file of 1000 bytes with an
    // ID3v1 tag that is 872, so the new tag lands between the audio and the ID3v1 tag.
    const std::uint64_t tagStart = o.ape ? o.ape->start : tagEnd;
    pieces.push_back(old(0, tagStart));
    if (!ape->items.empty()) pieces.push_back(fresh(renderApeTag(ape->items)));
    if (o.hasId3v1) {
      // Keeps bytes that lie between the two tags; the run is empty when they touch.
      pieces.push_back(old(tagEnd, length - 128));
      pieces.push_back(id3v1Piece(o, ape->id3v1));
    } else {
      pieces.push_back(old(tagEnd, length));
    }
  } else if (const auto* riff = std::get_if<RiffMetadata>(&record)) {
    pieces = riffPieces(o, *riff);
  }
  return pieces;
}

// Turns a failed write into a ReplaceException with a sentence for the user. The numbers are
// compared with errno constants only in the generic category, because elsewhere the same number
// can mean something else.
[[noreturn]] void replaceFailed(const std::string& path, const std::exception& error, std::error_code code) {
  if (code.category() == std::generic_category()) {
    const std::string unchanged = "The tags of " + path + " were not written, and the file is as it was: ";
    if (refusesWrites(code.value()))
      throw ReplaceException(unchanged + "the file or its folder is read-only", path, code);
    if (code.value() == ENOSPC) throw ReplaceException(unchanged + "its disk is full", path, code);
    if (code.value() == EDQUOT) throw ReplaceException(unchanged + "the disk quota is used up", path, code);
  }
  throw ReplaceException("The file could not be rewritten: " + std::string(error.what()), path, code);
}

// Wraps an errno value, so that plain system calls and filesystem errors end in the same messages.
[[noreturn]] void replaceFailed(const std::string& path, int error) {
  const std::error_code code(error, std::generic_category());
  replaceFailed(path, std::filesystem::filesystem_error(code.message(), path, code), code);
}

/// The new file replaces the old one by a rename, which only needs the folder writable: a file the user may not
/// write (or one on a read-only disk) is refused here rather than swapped behind its read-only bits.
std::unique_ptr<base::AtomicFile> beginReplacing(const std::string& path, ReplaceOptions options) {
  if (::access(path.c_str(), W_OK) != 0) replaceFailed(path, errno);
  try {
    return std::make_unique<base::AtomicFile>(
        path, base::WriteOptions{.createFolders = false, .flushFolder = options.flushFolder});
  } catch (const std::filesystem::filesystem_error& e) {
    replaceFailed(path, e, e.code());
  }
}

/// The read-back file, left for its commit; the system begins writing it out meanwhile.
StagedUpdate staged(const std::string& path, std::unique_ptr<base::AtomicFile> out) {
  out->startFlush();
  return StagedUpdate(path, std::move(out));
}

// Writes the pieces in order into a temporary and checks it. An exception on the way destroys the
// uncommitted AtomicFile, and the original has not been touched by then.
StagedUpdate writePieces(Opened& o, const std::vector<Piece>& pieces, ReplaceOptions options) {
  std::unique_ptr<base::AtomicFile> file = beginReplacing(o.path, options);
  base::AtomicFile& out = *file;
  std::uint64_t written = 0;
  try {
    // `written` adds up the bytes that should be in the new file; the check after the read-back
    // compares the real length with it.
    for (const auto& piece : pieces) {
      if (!piece.bytes.empty()) {
        out.write(std::string_view(reinterpret_cast<const char*>(piece.bytes.data()), piece.bytes.size()));
        written += piece.bytes.size();
      }
      for (std::uint64_t done = 0; done < piece.count;) {
        const std::uint64_t n = std::min(kCopyChunk, piece.count - done);
        const Bytes chunk = readAt(*o.reader, piece.from + done, n);
        out.write(std::string_view(reinterpret_cast<const char*>(chunk.data()), chunk.size()));
        done += n;
        written += n;
      }
    }
  } catch (const std::filesystem::filesystem_error& e) {
    replaceFailed(o.path, e, e.code());
  } catch (const ParseError&) {
    // The pieces were laid out from the length and places found earlier, so a read that fails now
    // means that the file is no longer the same.
    throw MetadataParserException(o.path, "The file changed while its tags were written");
  }
  // Read the new file back before it replaces the old one: a writer fault must never cost the user a file.
  try {
    // The result is not used; what counts is that parsing does not throw. The length is compared
    // as well, since a file cut off inside its audio could still have readable tags.
    readMetadata(LocalFile(out.temporaryPath().string()));
    auto check = LocalFile(out.temporaryPath().string()).open();
    if (check->length() != written) throw ParseError("the new file has the wrong length");
  } catch (const std::exception& e) {
    throw TagNotRewritableException(std::string("The rewritten file did not read back: ") + e.what());
  }
  return staged(o.path, std::move(file));
}

/// An Ogg file: TagLib rewrites a copy in the hidden temporary, which replaces the file only once it reads back
/// as asked (TagLib's save drops what it cannot write, and does not tell of failed writes).
StagedUpdate writeOgg(Opened& o, const VorbisMetadata& record, ReplaceOptions options) {
  const auto codec = static_cast<OggCodec>(o.format.oggCodec);
  std::unique_ptr<base::AtomicFile> file = beginReplacing(o.path, options);
  base::AtomicFile& out = *file;
  try {
    // The whole file is copied first, since TagLib edits a file in place and must not work on the
    // original.
    for (std::uint64_t done = 0; done < o.length;) {
      const std::uint64_t n = std::min(kCopyChunk, o.length - done);
      const Bytes chunk = readAt(*o.reader, done, n);
      out.write(std::string_view(reinterpret_cast<const char*>(chunk.data()), chunk.size()));
      done += n;
    }
  } catch (const std::filesystem::filesystem_error& e) {
    replaceFailed(o.path, e, e.code());
  } catch (const ParseError&) {
    throw MetadataParserException(o.path, "The file changed while its tags were written");
  }
  const std::string copy = out.temporaryPath().string();
  const VorbisComments comments = vorbisCommentsOf(record);
  // TagLib works on a descriptor of its own, which is closed on both the normal and the throwing
  // path before the copy is checked.
  const int fd = ::open(copy.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) replaceFailed(o.path, errno);
  int error = 0;
  try {
    error = writeOggTag(fd, copy, codec, comments, record.pictures);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  // writeOggTag hands back a failed write as an errno value, with 0 for none.
  if (error != 0) replaceFailed(o.path, error);
  try {
    auto check = LocalFile(copy).open();
    // Compares the copy with the original, which is still open in `o`, and with the comments and
    // pictures that were asked for.
    checkOggCopy(*o.reader, *check, copy, codec, comments, record.pictures);
    readMetadata(LocalFile(copy));
  } catch (const TagNotRewritableException&) {
    // Passed on unchanged, as the handler below would wrap its message in a second one.
    throw;
  } catch (const std::exception& e) {
    throw TagNotRewritableException(std::string("The rewritten file did not read back: ") + e.what());
  }
  return staged(o.path, std::move(file));
}

// Runs `f` and gives a bare ParseError the path of the file. The exceptions that callers know are
// caught ahead of it, so they pass through with their type and message whatever they derive from.
template <class F>
auto parsing(const std::string& path, F&& f) {
  try {
    return f();
  } catch (const MetadataParserException&) {
    throw;
  } catch (const NoMetadataParserException&) {
    throw;
  } catch (const TagNotRewritableException&) {
    throw;
  } catch (const ParseError& e) {
    throw MetadataParserException(path, e.what());
  }
}

}  // namespace

// For Ogg the container alone does not decide: the codec found while sniffing must be one that the
// Ogg writer takes.
bool writesTags(const SniffedFormat& format) {
  if (format.format == AudioFormat::webm || format.format == AudioFormat::asf) return false;
  return format.format != AudioFormat::ogg || writesOggTags(static_cast<OggCodec>(format.oggCodec));
}

bool writesTags(const std::string& path) {
  try {
    Opened o = open(path);
    return writesTags(o.format);
  } catch (const std::exception&) {
    return false;
  }
}

// Does not ask writesTags, so formats that cannot be written are read too.
FormatRecord readAllMetadata(const std::string& path) {
  return parsing(path, [&] {
    Opened o = open(path);
    return readRecord(o);
  });
}

// These members are defined here because the header only declares AtomicFile, and a unique_ptr
// needs the complete type to destroy it.
StagedUpdate::StagedUpdate() = default;
StagedUpdate::StagedUpdate(std::string path, std::unique_ptr<base::AtomicFile> file)
    : path_(std::move(path)), file_(std::move(file)) {}
StagedUpdate::StagedUpdate(StagedUpdate&&) noexcept = default;
StagedUpdate& StagedUpdate::operator=(StagedUpdate&&) noexcept = default;
StagedUpdate::~StagedUpdate() = default;

void StagedUpdate::flush() {
  if (!file_) return;
  try {
    file_->flush();
  } catch (const std::filesystem::filesystem_error& e) {
    // A file that failed to flush is dropped, so pending() turns false and a later commit does
    // nothing.
    file_.reset();
    replaceFailed(path_, e, e.code());
  }
}

void StagedUpdate::commit(bool holdReplaced) {
  if (!file_) return;
  // Taken out of the member first, so that no file waits afterwards, whether the move succeeds or
  // throws.
  auto file = std::move(file_);
  // The old file has to be opened before the move: afterwards the path names the new one.
  if (holdReplaced) {
    // Not held when it cannot be opened: then the move frees it.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) replaced_.reset(new int(fd));
  }
  try {
    file->commit();
  } catch (const std::filesystem::filesystem_error& e) {
    // With the commit failed there is no replaced file to hold back, so the descriptor is closed
    // before the throw.
    replaced_.reset();
    replaceFailed(path_, e, e.code());
  }
}

void StagedUpdate::releaseReplaced() { replaced_.reset(); }

// unique_ptr calls this only for a non-null pointer. It closes the descriptor and then frees the
// int that commit allocated for it.
void StagedUpdate::Close::operator()(const int* fd) const {
  ::close(*fd);
  delete fd;
}

StagedUpdate stageUpdate(const std::string& path, const std::function<void(FormatRecord&)>& change,
                         ReplaceOptions options) {
  // Each step has its own `parsing`, so that `change` runs outside of it and its exceptions reach
  // the caller untouched.
  Opened o = parsing(path, [&] { return open(path); });
  if (!writesTags(o.format))
    throw UnsupportedWriteException("Tag writing is not supported for " + formatName(o.format.format));
  FormatRecord record = parsing(path, [&] { return readRecord(o); });
  // piecesFor picks its branch by the type of the record and uses the parts of `o` stored for that
  // type. A record of another type would lead it to parts that were not filled.
  const std::size_t kind = record.index();
  change(record);
  if (record.index() != kind) throw std::logic_error("A tag change replaced the record with one of another format");
  if (o.format.format == AudioFormat::ogg) return writeOgg(o, std::get<VorbisMetadata>(record), options);
  // The tags are rendered before a temporary exists, so a refusal at this point leaves nothing to
  // clean up.
  const std::vector<Piece> pieces = parsing(path, [&] { return piecesFor(o, record); });
  return writePieces(o, pieces, options);
}

void updateMetadata(const std::string& path, const std::function<void(FormatRecord&)>& change, ReplaceOptions options) {
  stageUpdate(path, change, options).commit();
}

}  // namespace tags
