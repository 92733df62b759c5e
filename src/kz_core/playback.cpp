/*
 * Fixed lookups from stream quality and codec to a bit rate or a display text.
 */
#include "kz_core/playback.hpp"

namespace kz {

std::optional<int> bitrateOf(StreamQuality quality) {
  switch (quality) {
    case StreamQuality::original:
      return std::nullopt;
    case StreamQuality::high:
      return 320;
    case StreamQuality::medium:
      return 192;
    case StreamQuality::low:
      return 128;
  }
  // Reached only by a value outside the enumerators, as the switch covers all four.
  return std::nullopt;
}

std::string_view labelOf(StreamQuality quality) {
  switch (quality) {
    case StreamQuality::original:
      return "Original";
    case StreamQuality::high:
      return "High (320 kbps)";
    case StreamQuality::medium:
      return "Medium (192 kbps)";
    case StreamQuality::low:
      return "Low (128 kbps)";
  }
  return "";
}

// Any codec but opus reads "MP3", so a new enumerator needs its own case here.
std::string_view labelOf(StreamCodec codec) { return codec == StreamCodec::opus ? "Opus" : "MP3"; }

}  // namespace kz
