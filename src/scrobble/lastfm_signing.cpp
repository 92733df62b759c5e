#include "scrobble/lastfm_signing.hpp"

#include <algorithm>

#include "base/digest.hpp"

namespace scrobble {

std::string lastFmSignature(const LastFmParams& params, std::string_view secret) {
  std::vector<const std::pair<std::string, std::string>*> sorted;
  for (const auto& param : params) {
    if (param.first != "format" && param.first != "callback") sorted.push_back(&param);
  }
  // Texts compare byte by byte, as unsigned bytes, which is the order the service signs in.
  std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  std::string text;
  for (const auto* param : sorted) text += param->first + param->second;
  text += secret;
  return base::digestHex(base::DigestKind::md5, text);
}

}  // namespace scrobble
