// Feeds arbitrary bytes to the readers of lyrics files, as the program reads a sidecar beside a track: the text of
// its bytes, then LRC or plain lines; and the same text as a SubRip file.
#include <string_view>

#include "kz_core/lyrics.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto text = kz::decodeLyricsBytes(bytes);
  kz::parseLyrics(text, kz::LyricsSource::sidecar);
  kz::parseSrt(text, kz::LyricsSource::sidecar);
  return 0;
}
