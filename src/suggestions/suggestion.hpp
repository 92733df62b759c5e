// What suggestions are made of: an artist like those of a playlist, its top album once known, the album's tracks
// as a listing, and the streaming services an album can be opened on.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "playback/preview_player.hpp"

namespace suggestions {

/// A failure of a lookup, as the user reads it.
class SuggestionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A failure of a clip listing, as the user reads it.
class ApplePreviewError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Suggestion {
  /// The artist's MusicBrainz id: always a UUID.
  std::string artistId;
  std::string artistName;
  /// The playlist artist it is like.
  std::string seed;
  std::optional<std::string> albumTitle;
  /// Always a UUID when set.
  std::optional<std::string> releaseGroupId;
  std::optional<std::string> coverUri;

  /// The MusicBrainz page of the release group, or none without one.
  std::optional<std::string> albumPage() const;
  /// The MusicBrainz page of the artist.
  std::string artistPage() const;

  bool operator==(const Suggestion&) const = default;
};

struct ListedTrack {
  std::string trackName;
  std::optional<int> trackNumber;
  std::optional<int> discNumber;
  /// In seconds.
  std::optional<double> length;
  std::optional<playback::ApplePreview> preview;
};

struct AlbumListing {
  std::optional<std::string> year;
  std::vector<ListedTrack> tracks;
  /// A page on Apple Music.
  std::optional<std::string> link;
};

enum class ListenService { spotify, tidal, appleMusic, youtubeMusic };

inline constexpr ListenService kListenServices[] = {ListenService::spotify, ListenService::tidal,
                                                    ListenService::appleMusic, ListenService::youtubeMusic};

/// "Spotify", "TIDAL", "Apple Music", "YouTube Music".
std::string displayName(ListenService service);

}  // namespace suggestions
