// Which audio format a file holds, told by its content (magic bytes), never by its name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tags {

class AudioReader;

enum class AudioFormat { mp3, flac, ogg, mp4, wav, aiff, ape, webm, adts, asf };
enum class OggCodec;

struct SniffedFormat {
  AudioFormat format = AudioFormat::mp3;
  std::uint64_t offset = 0;  // where the stream starts (after an ID3v2 tag in front of FLAC or ADTS)
  int oggCodec = 0;          // an OggCodec for Ogg files
};

/// "MP3", "FLAC", "Ogg", "MP4", "WAV", "AIFF", "APE", "WebM", "AAC", "WMA".
std::string formatName(AudioFormat format);

/// The file's format, or none when no reader takes it.
std::optional<SniffedFormat> sniffFormat(AudioReader& reader);

/// True when the four bytes start a plausible MPEG audio frame; `length` gets the frame's length.
bool mpegFrameHeader(const std::uint8_t* b, std::uint32_t& length);

}  // namespace tags
