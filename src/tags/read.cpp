#include "tags/read.hpp"

#include <algorithm>

#include "tags/adts.hpp"
#include "tags/ape_tag.hpp"
#include "tags/av_read.hpp"
#include "tags/bytes.hpp"
#include "tags/errors.hpp"
#include "tags/flac.hpp"
#include "tags/format.hpp"
#include "tags/id3v2.hpp"
#include "tags/mp4.hpp"
#include "tags/riff.hpp"
#include "tags/taglib_read.hpp"

namespace tags {
namespace {

/// Items of an ID3v1 tag at the end, when there is one after the `headSize` bytes of a tag at the start. It only
/// fills what the file's other tags lack: its fields are copies cut to 30 bytes, which must never read as a second
/// artist or genre beside the whole value.
void addId3v1(AudioReader& reader, std::uint64_t headSize, TagItems& items) {
  const std::uint64_t length = reader.length();
  if (length < 128 + headSize) return;
  const Bytes last = readAt(reader, length - 128, 128);
  if (!isId3v1(last)) return;
  const std::size_t held = items.size();
  for (auto& item : id3v1Items(last)) {
    const bool known = std::any_of(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(held),
                                   [&](const TagItem& other) { return other.key == item.key; });
    if (!known) items.push_back(std::move(item));
  }
}

/// The tags of a stream that has none of its own (MPEG audio, ADTS, Monkey's Audio): an ID3v2 tag in front of its
/// `id3Size` bytes, and an APE or an ID3v1 tag at its end.
void readOuterTags(AudioReader& reader, std::uint64_t id3Size, bool pictures, AudioMetadata& out) {
  TagItems items;
  if (id3Size > 0) readId3Into(readId3v2(reader, id3Size, pictures), items, out, pictures);
  if (auto ape = findApeTag(reader)) apeIntoItems(readApeItems(reader, *ape), items, out, pictures);
  addId3v1(reader, id3Size, items);
  applyItems(out, items);
}

AudioMetadata readWith(AudioReader& reader, const AudioFile& file, ReadOptions options) {
  const auto sniffed = sniffFormat(reader);
  if (!sniffed) throw NoMetadataParserException(file.path());
  AudioMetadata out;
  const bool pictures = options.getImage;
  bool hasChapters = false;
  switch (sniffed->format) {
    case AudioFormat::mp3:
      readOuterTags(reader, sniffed->offset, pictures, out);
      if (!options.ranged) readMpegProperties(reader, file.path(), out);
      break;
    case AudioFormat::adts:
      readOuterTags(reader, sniffed->offset, pictures, out);
      if (!options.ranged) readAdtsProperties(reader, sniffed->offset, out);
      break;
    case AudioFormat::flac:
      readFlac(reader, sniffed->offset, pictures, out);
      break;
    case AudioFormat::ogg:
      readOgg(reader, file.path(), static_cast<OggCodec>(sniffed->oggCodec), pictures, options.ranged, out);
      break;
    case AudioFormat::mp4:
      readMp4(reader, pictures, out, &hasChapters);
      if (!options.ranged && hasChapters) out.chapters = readAvChapters(reader);
      break;
    case AudioFormat::wav:
    case AudioFormat::aiff:
      readRiff(reader, pictures, options.ranged, out);
      break;
    case AudioFormat::ape:
      readOuterTags(reader, 0, pictures, out);
      if (!options.ranged) readApeProperties(reader, file.path(), out);
      break;
    case AudioFormat::webm:
      readWebm(reader, pictures, options.ranged, out);
      break;
    case AudioFormat::asf:
      readAsf(reader, file.path(), pictures, options.ranged, out);
      break;
  }
  return out;
}

}  // namespace

AudioMetadata readMetadata(const AudioFile& file, ReadOptions options) {
  std::unique_ptr<AudioReader> reader = file.open();
  try {
    AudioMetadata out = readWith(*reader, file, options);
    reader->close();
    return out;
  } catch (const MetadataParserException&) {
    reader->close();
    throw;
  } catch (const NoMetadataParserException&) {
    reader->close();
    throw;
  } catch (const std::exception& error) {
    reader->close();
    throw MetadataParserException(file.path(), error.what());
  }
}

AudioMetadata readMetadata(const std::string& path, ReadOptions options) {
  return readMetadata(LocalFile(path), options);
}

}  // namespace tags
