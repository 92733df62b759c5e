// The parts of reading that TagLib does for us: Ogg streams, Windows Media Audio (ASF) files, and the audio
// properties of MP3 and Monkey's Audio.
#pragma once

#include "tags/audio_metadata.hpp"
#include "tags/field_map.hpp"
#include "tags/vorbis_comment.hpp"

namespace tags {

class AudioReader;

enum class OggCodec { vorbis, opus, flac, speex };

/// Tags of an Ogg stream, and its properties unless `ranged` (the duration needs the last page).
void readOgg(AudioReader& reader, const std::string& name, OggCodec codec, bool pictures, bool ranged,
             AudioMetadata& out);
void readMpegProperties(AudioReader& reader, const std::string& name, AudioMetadata& out);
void readApeProperties(AudioReader& reader, const std::string& name, AudioMetadata& out);
/// Tags and pictures of an ASF file, and its properties unless `ranged`.
void readAsf(AudioReader& reader, const std::string& name, bool pictures, bool ranged, AudioMetadata& out);

}  // namespace tags

namespace tags {

/// The tag of an Ogg stream, for the file's full record: its vendor, its comments as (key, value) pairs (keys in
/// upper case, in TagLib's order; each key's values in the file's order) and its pictures.
struct OggTag {
  VorbisComments comments;
  std::vector<Picture> pictures;
};
OggTag readOggTag(AudioReader& reader, const std::string& name, OggCodec codec);

/// The attributes of an ASF file as (key, value) pairs in the common keys, for the file's full record.
std::vector<std::pair<std::string, std::string>> asfComments(AudioReader& reader, const std::string& name);

}  // namespace tags
