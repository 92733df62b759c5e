/*
 * Adds up the samples the ADTS frame headers declare, taking rate and channels from the first
 * frame, then derives duration and average bit rate from the totals. The file is read in chunks,
 * but each step goes from one header to the next by the frame's stated length. The header check
 * has to pass before the small bit readers are used on the same bytes.
 */
#include "tags/adts.hpp"

#include <algorithm>

#include "tags/bytes.hpp"
#include "tags/source.hpp"

namespace tags {
namespace {

constexpr std::uint32_t kHeaderSize = 7;
constexpr std::uint32_t kSamplesPerBlock = 1024;
/// Bytes read at a time while walking the frames; a frame is at most 8 KiB.
constexpr std::uint64_t kWalkChunk = 65536;
constexpr int kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

// The index can reach 15 but the table ends at 12, so `adtsFrameHeader` must have accepted the
// bytes first.
int rateOf(const std::uint8_t* b) { return kRates[(b[2] >> 2) & 0x0F]; }
int channelsOf(const std::uint8_t* b) {
  const int config = ((b[2] & 1) << 2) | (b[3] >> 6);
  return config == 7 ? 8 : config;  // 0: the channels are set in the stream itself
}
// The two bits hold the block count less one: 0 gives 1024 samples, 3 gives 4096.
std::uint32_t samplesOf(const std::uint8_t* b) { return kSamplesPerBlock * ((b[6] & 3) + 1u); }

}  // namespace

bool adtsFrameHeader(const std::uint8_t* b, std::uint32_t& length) {
  if (b[0] != 0xFF || (b[1] & 0xF6) != 0xF0) return false;  // sync word, layer 0
  if (((b[2] >> 2) & 0x0F) >= 13) return false;
  // Thirteen bits spread over three bytes: low bits 0, then 46, then 3 give 46 * 8 + 3 = 371
  // bytes.
  length = (std::uint32_t(b[3] & 3) << 11) | (std::uint32_t(b[4]) << 3) | (b[5] >> 5);
  const std::uint32_t header = (b[1] & 1) ? kHeaderSize : kHeaderSize + 2;  // a CRC follows unless absent
  return length > header;
}

void readAdtsProperties(AudioReader& reader, std::uint64_t start, AudioMetadata& out) {
  const std::uint64_t end = reader.length();
  std::uint64_t at = start;
  std::uint64_t samples = 0;
  int rate = 0;
  int channels = 0;
  while (at + kHeaderSize <= end) {
    const Bytes chunk = readAt(reader, at, std::min(end - at, kWalkChunk));
    std::size_t i = 0;
    bool stopped = false;
    while (i + kHeaderSize <= chunk.size()) {
      std::uint32_t length = 0;
      if (!adtsFrameHeader(&chunk[i], length) || at + i + length > end) {
        stopped = true;
        break;
      }
      if (rate == 0) {
        rate = rateOf(&chunk[i]);
        channels = channelsOf(&chunk[i]);
      }
      samples += samplesOf(&chunk[i]);
      // This may pass the chunk's end; the next chunk then starts exactly at the following frame.
      i += length;
    }
    // With `i` still 0 the loop would read the same place forever.
    if (stopped || i == 0) {
      at += i;
      break;
    }
    at += i;
  }
  if (rate == 0 || samples == 0) return;
  out.sampleRate = rate;
  if (channels > 0) out.channels = channels;
  // 441 frames of 1024 samples at 44100 Hz last 10240 ms; if they take 163840 bytes, the bit rate
  // is 128000.
  out.durationMs = static_cast<std::int64_t>(samples * 1000 / static_cast<std::uint64_t>(rate));
  if (*out.durationMs > 0)
    out.bitrate = clampedInt(static_cast<double>(at - start) * 8000.0 / static_cast<double>(*out.durationMs));
}

}  // namespace tags
