// Last.fm's request signature: every parameter but "format" and "callback", sorted by name byte by byte
// ("artist[10]" comes before "artist[1]", since "0" is below "]"), names and values run
// together, the shared secret after them, as an MD5 digest in lower-case hex.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace scrobble {

using LastFmParams = std::vector<std::pair<std::string, std::string>>;

std::string lastFmSignature(const LastFmParams& params, std::string_view secret);

}  // namespace scrobble
