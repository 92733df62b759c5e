// WAV (RIFF) and AIFF (IFF) chunks: audio properties from the format chunk, tags from the INFO list and the
// ID3v2 chunk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tags/audio_metadata.hpp"
#include "tags/records.hpp"

namespace tags {

class AudioReader;

struct RiffChunk {
  std::string id;
  std::uint64_t offset = 0;  // of the chunk header
  std::uint64_t size = 0;    // of the data, as stored (without the pad byte)
  bool truncated = false;    // the file ends before the size its header gives
};

struct RiffLayout {
  bool bigEndian = false;  // AIFF
  std::string form;        // "WAVE", "AIFF" or "AIFC"
  std::vector<RiffChunk> chunks;
};

RiffLayout readRiffLayout(AudioReader& reader);

/// The entries of a LIST chunk's data when it is an INFO list that parses to its end; none otherwise, so that a
/// list we could not render again is left as it is.
std::optional<std::vector<RiffInfoItem>> infoList(std::span<const std::uint8_t> list);
/// A LIST chunk's data: "INFO" and the entries, each padded to an even size.
Bytes renderInfoList(const std::vector<RiffInfoItem>& items);
void readRiff(AudioReader& reader, bool pictures, bool ranged, AudioMetadata& out);

}  // namespace tags
