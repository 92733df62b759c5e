// FLAC's metadata blocks, walked without reading the audio, so that a ranged read fetches only the head.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tags/audio_metadata.hpp"

namespace tags {

class AudioReader;

enum class FlacBlockType : std::uint8_t {
  streamInfo = 0,
  padding = 1,
  application = 2,
  seekTable = 3,
  vorbisComment = 4,
  cueSheet = 5,
  picture = 6,
};

struct FlacBlock {
  std::uint8_t type = 0;
  std::uint32_t length = 0;  // as stored; `data` is empty for a block that was skipped
  Bytes data;
};

struct FlacLayout {
  std::uint64_t start = 0;       // offset of "fLaC" (after any ID3v2 tag in front)
  std::uint64_t audioStart = 0;  // the first byte after the last metadata block
  std::vector<FlacBlock> blocks;
  /// A block's end could not be found, so the walk stopped inside the metadata: the blocks after it are not listed
  /// and `audioStart` is only where the readable part ends.
  bool damaged = false;
};

/// Walks the blocks from `start`; picture data is read only with `withPictures`. A comment block whose declared
/// length is shorter than its list (some taggers count wrongly) is taken at the length its entries take, when a
/// block header or the first audio frame follows there. Throws ParseError.
FlacLayout readFlacLayout(AudioReader& reader, std::uint64_t start, bool withPictures);

/// Reads a FLAC file's tags and its audio properties (all from the head: STREAMINFO holds the duration).
void readFlac(AudioReader& reader, std::uint64_t start, bool pictures, AudioMetadata& out);

}  // namespace tags
