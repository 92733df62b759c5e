#include "suggestions/suggestion.hpp"

#include "base/uri.hpp"

namespace suggestions {

std::optional<std::string> Suggestion::albumPage() const {
  if (!releaseGroupId) return std::nullopt;
  return "https://musicbrainz.org/release-group/" + *releaseGroupId;
}

std::string Suggestion::artistPage() const { return "https://musicbrainz.org/artist/" + artistId; }

std::string displayName(ListenService service) {
  switch (service) {
    case ListenService::spotify:
      return "Spotify";
    case ListenService::tidal:
      return "TIDAL";
    case ListenService::appleMusic:
      return "Apple Music";
    case ListenService::youtubeMusic:
      return "YouTube Music";
  }
  return {};
}

bool openableLink(const std::string& uri) {
  const auto parsed = base::Uri::parse(uri);
  return parsed && (parsed->scheme == "https" || parsed->scheme == "http") && !parsed->host.empty();
}

}  // namespace suggestions
