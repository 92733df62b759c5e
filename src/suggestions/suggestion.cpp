/*
 * Builds a suggestion's MusicBrainz addresses and the services' display names from the given
 * values alone, without a request.
 */
#include "suggestions/suggestion.hpp"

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
  // Reached only by a value outside the enum, such as one cast from a number.
  return {};
}

}  // namespace suggestions
