/*
 * Builds a fresh list of name and value texts on each call, so a caller may change its own copy.
 */
#include "player/program_properties.hpp"

namespace player {

std::vector<std::pair<std::string, std::string>> programProperties() {
  return {{"cache-on-disk", "no"},
          {"cache-secs", "60"},
          {"demuxer-readahead-secs", "60"},
          {"demuxer-max-back-bytes", "4MiB"},
          {"demuxer-donate-buffer", "no"},
          {"gapless-audio", "yes"},
          {"volume-max", "200"}};
}

}  // namespace player
