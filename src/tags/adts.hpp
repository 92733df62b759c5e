// Raw AAC in ADTS frames (".aac"): no tags of its own (an ID3v2 tag in front, APE or ID3v1 at the end carry them),
// and no header that says how long it is, so its length is counted frame by frame.
#pragma once

#include <cstdint>

#include "tags/audio_metadata.hpp"

namespace tags {

class AudioReader;

/// True when the seven bytes start a plausible ADTS frame; `length` gets the frame's length, header included.
bool adtsFrameHeader(const std::uint8_t* b, std::uint32_t& length);

/// Sample rate, channels, duration and bit rate of the ADTS frames from `start`, up to the first bytes that are not
/// a frame (a tag at the end).
void readAdtsProperties(AudioReader& reader, std::uint64_t start, AudioMetadata& out);

}  // namespace tags
