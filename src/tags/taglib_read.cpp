/*
 * Reads tags, pictures and audio properties by handing TagLib a ReaderStream over the caller's
 * reader and copying the results into our own types. Each function builds the stream, constructs
 * the TagLib file, which parses at once, and calls rethrow before it asks isValid, so that a
 * failed read surfaces as itself and not as a malformed file. readOgg and readAsf fill the common
 * metadata; readOggTag and asfComments return the tag's entries and skip the properties. In ranged
 * mode the properties are skipped too, as they may need bytes far from the header.
 */
#include "tags/taglib_read.hpp"

#include <taglib/apefile.h>
#include <taglib/asffile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/oggpageheader.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include "tags/bytes.hpp"
#include "tags/taglib_stream.hpp"
#include "tags/vorbis_comment.hpp"

namespace tags {
namespace {

// The argument asks TagLib for UTF-8; without it the string would come out as Latin-1.
std::string utf8(const TagLib::String& s) { return s.to8Bit(true); }

// Copies just the positive values, so a property TagLib could not find leaves what `out` already
// had. takeOggFlacLength relies on this: an unknown length stays unset instead of becoming 0.
void takeProperties(const TagLib::AudioProperties* p, AudioMetadata& out) {
  if (!p) return;
  if (p->lengthInMilliseconds() > 0) out.durationMs = p->lengthInMilliseconds();
  // TagLib counts in kilobits a second and we keep bits: 320 becomes 320,000.
  if (p->bitrate() > 0) out.bitrate = clampedInt(p->bitrate() * 1000.0);
  if (p->sampleRate() > 0) out.sampleRate = p->sampleRate();
  if (p->channels() > 0) out.channels = p->channels();
}

// The result owns its bytes and strings, so it may outlive the TagLib file that the picture came
// from.
Picture pictureOf(const TagLib::FLAC::Picture& pic) {
  Picture p;
  const TagLib::ByteVector data = pic.data();  // a copy: two calls would give two different buffers
  p.bytes.assign(data.begin(), data.end());
  p.mimetype = utf8(pic.mimeType());
  p.description = utf8(pic.description());
  p.pictureType = pictureTypeFromNumber(static_cast<std::uint32_t>(pic.type()));
  p.width = static_cast<std::uint32_t>(pic.width());
  p.height = static_cast<std::uint32_t>(pic.height());
  p.colorDepth = static_cast<std::uint32_t>(pic.colorDepth());
  p.colorCount = static_cast<std::uint32_t>(pic.numColors());
  return p;
}

void takeXiph(TagLib::Ogg::XiphComment* xiph, bool pictures, AudioMetadata& out) {
  if (!xiph) return;
  std::vector<std::pair<std::string, std::string>> comments;
  for (const auto& [key, values] : xiph->fieldListMap())
    for (const auto& v : values) comments.emplace_back(utf8(key), utf8(v));
  // TagLib sorts the keys; the order within one key is the file's, which is all that matters for reading.
  TagItems items = vorbisItems(comments);
  // The same items serve twice, first for the common fields and then for the chapters.
  applyItems(out, items);
  out.chapters = vorbisChapters(items);
  // Text is taken either way; the flag just spares copying the image data.
  if (!pictures) return;
  for (const auto* pic : xiph->pictureList()) out.pictures.push_back(pictureOf(*pic));
}

/// The length of FLAC in Ogg when its stream header leaves it out, as an encoder that cannot go back to the header
/// does: the last page's granule position counts the samples up to its end.
void takeOggFlacLength(TagLib::Ogg::FLAC::File& file, std::uint64_t fileLength, AudioMetadata& out) {
  // Runs after takeProperties and fills in a duration that it left unset. The sample rate is the
  // divisor below, so without one there is nothing to compute.
  if (out.durationMs || !out.sampleRate) return;
  const auto* last = file.lastPageHeader();
  // Ogg uses a granule position of -1 for a page on which no packet ends, and 0 gives no length
  // either.
  if (!last || last->absoluteGranularPosition() <= 0) return;
  const auto samples = static_cast<std::uint64_t>(last->absoluteGranularPosition());
  // 441,000 samples at 44,100 Hz give 441,000 * 1000 / 44,100 = 10,000 ms.
  out.durationMs = static_cast<std::int64_t>(samples * 1000 / static_cast<std::uint64_t>(*out.sampleRate));
  // A stream shorter than a millisecond rounds down to 0 and must not become a divisor. The 8000
  // is 8 bits times 1000 ms, so 1,000,000 bytes over 10,000 ms give 800,000 bits a second. The
  // size is that of the whole file, tags and pictures included, which makes this an average and
  // slightly high.
  if (*out.durationMs > 0 && !out.bitrate)
    out.bitrate = clampedInt(static_cast<double>(fileLength) * 8000.0 / static_cast<double>(*out.durationMs));
}

template <class F>
void readOggAs(ReaderStream& stream, bool pictures, bool ranged, AudioMetadata& out) {
  // The second argument tells TagLib whether to read the audio properties. A ranged copy may lack
  // the last page, so it is not asked for there.
  F file(&stream, !ranged);
  stream.rethrow();
  if (!file.isValid()) throw ParseError("The Ogg stream is malformed");
  takeXiph(file.tag(), pictures, out);
  if (ranged) return;
  takeProperties(file.audioProperties(), out);
  if constexpr (std::is_same_v<F, TagLib::Ogg::FLAC::File>) {
    takeOggFlacLength(file, static_cast<std::uint64_t>(stream.length()), out);
    // Looking for the last page can read the stream again, after the first check, so errors are
    // checked once more.
    stream.rethrow();
  }
}

/// An ASF file's attributes in the common keys (TagLib names them so), each key's values in the file's order.
TagItems asfItems(const TagLib::ASF::Tag& tag) {
  TagItems items;
  // A key with several values yields one item for each of them, all under the same key.
  for (const auto& [key, values] : tag.properties())
    for (const auto& v : values) items.push_back({utf8(key), utf8(v)});
  return items;
}

}  // namespace

void readOgg(AudioReader& reader, const std::string& name, OggCodec codec, bool pictures, bool ranged,
             AudioMetadata& out) {
  // One stream serves whichever codec is chosen; the caller must already know the codec, as
  // nothing here detects it.
  ReaderStream stream(reader, name);
  switch (codec) {
    case OggCodec::vorbis:
      readOggAs<TagLib::Ogg::Vorbis::File>(stream, pictures, ranged, out);
      break;
    case OggCodec::opus:
      readOggAs<TagLib::Ogg::Opus::File>(stream, pictures, ranged, out);
      break;
    case OggCodec::flac:
      readOggAs<TagLib::Ogg::FLAC::File>(stream, pictures, ranged, out);
      break;
    case OggCodec::speex:
      readOggAs<TagLib::Ogg::Speex::File>(stream, pictures, ranged, out);
      break;
  }
}

// Takes the properties alone and leaves the file's tags to the caller.
void readMpegProperties(AudioReader& reader, const std::string& name, AudioMetadata& out) {
  ReaderStream stream(reader, name);
  TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), true);
  stream.rethrow();
  if (!file.isValid()) return;  // tags without audio frames are still tags
  takeProperties(file.audioProperties(), out);
}

void readApeProperties(AudioReader& reader, const std::string& name, AudioMetadata& out) {
  ReaderStream stream(reader, name);
  TagLib::APE::File file(&stream, true);
  stream.rethrow();
  if (!file.isValid()) return;
  takeProperties(file.audioProperties(), out);
  // takeProperties works on TagLib's common base class, which has no sample depth, so the depth is
  // taken here from the APE type.
  if (const auto* p = file.audioProperties(); p && p->bitsPerSample() > 0) out.bitDepth = p->bitsPerSample();
}

void readAsf(AudioReader& reader, const std::string& name, bool pictures, bool ranged, AudioMetadata& out) {
  reader.setPosition(0);  // TagLib reads the header from where the stream stands
  ReaderStream stream(reader, name);
  TagLib::ASF::File file(&stream, !ranged);
  stream.rethrow();
  if (!file.isValid()) throw ParseError("The ASF header is malformed");
  const TagLib::ASF::Tag* tag = file.tag();
  if (tag) applyItems(out, asfItems(*tag));
  if (tag && pictures && tag->contains("WM/Picture")) {
    for (const auto& attribute : tag->attribute("WM/Picture")) {
      const TagLib::ASF::Picture pic = attribute.toPicture();
      // An attribute under this name need not hold a picture that parses; such a one is skipped
      // and the others are still read.
      if (!pic.isValid()) continue;
      // ASF pictures carry no dimensions or colour data, so those fields keep their defaults,
      // unlike in pictureOf.
      Picture p;
      const TagLib::ByteVector data = pic.picture();
      p.bytes.assign(data.begin(), data.end());
      p.mimetype = utf8(pic.mimeType());
      p.description = utf8(pic.description());
      p.pictureType = pictureTypeFromNumber(static_cast<std::uint32_t>(pic.type()));
      out.pictures.push_back(std::move(p));
    }
  }
  // The tags and pictures are complete by now; what follows needs the properties, which TagLib was
  // not asked to read in ranged mode.
  if (ranged) return;
  const auto* p = file.audioProperties();
  takeProperties(p, out);
  // Only the lossless codec keeps a depth; the others decode to 16 bits whatever was encoded.
  if (p && p->codec() == TagLib::ASF::Properties::WMA9Lossless && p->bitsPerSample() > 0)
    out.bitDepth = p->bitsPerSample();
}

}  // namespace tags

namespace tags {

// Uses the same key mapping as readAsf but returns the pairs unmerged, without passing them
// through applyItems. A file without a tag gives an empty list, while a malformed header throws.
std::vector<std::pair<std::string, std::string>> asfComments(AudioReader& reader, const std::string& name) {
  reader.setPosition(0);  // TagLib reads the header from where the stream stands
  ReaderStream stream(reader, name);
  TagLib::ASF::File file(&stream, false);
  stream.rethrow();
  if (!file.isValid()) throw ParseError("The ASF header is malformed");
  std::vector<std::pair<std::string, std::string>> out;
  if (const auto* tag = file.tag())
    for (auto& item : asfItems(*tag)) out.emplace_back(std::move(item.key), std::move(item.value));
  return out;
}

OggTag readOggTag(AudioReader& reader, const std::string& name, OggCodec codec) {
  // Declared before the file so that it is destroyed after it: the TagLib file holds a plain
  // pointer to the stream.
  ReaderStream stream(reader, name);
  // The codecs share no more than this base class, which is enough here because just the tag is
  // wanted. The `false` given to each constructor skips the audio properties.
  std::unique_ptr<TagLib::File> file;
  switch (codec) {
    case OggCodec::vorbis:
      file = std::make_unique<TagLib::Ogg::Vorbis::File>(&stream, false);
      break;
    case OggCodec::opus:
      file = std::make_unique<TagLib::Ogg::Opus::File>(&stream, false);
      break;
    case OggCodec::flac:
      file = std::make_unique<TagLib::Ogg::FLAC::File>(&stream, false);
      break;
    case OggCodec::speex:
      file = std::make_unique<TagLib::Ogg::Speex::File>(&stream, false);
      break;
  }
  stream.rethrow();
  if (!file->isValid()) throw ParseError("The Ogg stream is malformed");
  OggTag out;
  // Through the base class the tag is a plain TagLib::Tag, so the cast recovers the Xiph comment
  // with its vendor, fields and pictures. If it fails, the result is an empty OggTag.
  if (auto* xiph = dynamic_cast<TagLib::Ogg::XiphComment*>(file->tag())) {
    out.comments.vendor = utf8(xiph->vendorID());
    for (const auto& [key, values] : xiph->fieldListMap())
      for (const auto& v : values) out.comments.comments.emplace_back(utf8(key), utf8(v));
    for (const auto* pic : xiph->pictureList()) out.pictures.push_back(pictureOf(*pic));
  }
  return out;
}

}  // namespace tags
