// What libavformat reads for us: WebM (Matroska) files whole, and the chapters of MP4 files.
#pragma once

#include "tags/audio_metadata.hpp"

namespace tags {

class AudioReader;

void readWebm(AudioReader& reader, bool pictures, bool ranged, AudioMetadata& out);
/// The chapters of an MP4 file (Nero chapter lists and QuickTime chapter tracks).
std::vector<Chapter> readAvChapters(AudioReader& reader);

}  // namespace tags

namespace tags {
/// The tags of a WebM file as (key, value) pairs, for the file's full record.
std::vector<std::pair<std::string, std::string>> webmComments(AudioReader& reader);
}  // namespace tags
