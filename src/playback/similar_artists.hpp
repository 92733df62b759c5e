// The radio's finder of similar artists in the library: names of artists like the seed's from an online service,
// mapped to the library's own artists of the radio's selection. It asks the service only while the user allows it;
// otherwise it answers at once with nothing. UI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/task.hpp"
#include "kz_core/artist.hpp"
#include "kz_core/music_backend.hpp"
#include "playback/radio_mix.hpp"

namespace playback {

struct SimilarArtistSources {
  /// Whether similar artists may be looked up online now ("radio.online" and a library to map them to).
  std::function<bool()> allowed;
  /// Names of artists like the named one; empty when none are known.
  std::function<base::Task<std::vector<std::string>>(std::string)> namesLike;
  /// The library's artists within a selection.
  std::function<base::Task<kz::ArtistList>(kz::LibraryFilter)> artistsOf;
};

/// The radio hook over those sources.
SimilarArtists similarLibraryArtists(SimilarArtistSources sources);

}  // namespace playback
