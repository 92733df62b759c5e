// The answer of a search: five shared lists.
#pragma once

#include "kz_core/album.hpp"
#include "kz_core/artist.hpp"
#include "kz_core/playlist.hpp"
#include "kz_core/track.hpp"

namespace kz {

/// Five lists in this order: artists, albums, tracks, playlists, composers (credited artists). A
/// default-made value has all five empty.
struct SearchResults {
  ArtistList artists;
  AlbumList albums;
  TrackList tracks;
  PlaylistList playlists;
  ArtistList composers;

  bool empty() const {
    return artists.empty() && albums.empty() && tracks.empty() && playlists.empty() && composers.empty();
  }
  friend bool operator==(const SearchResults&, const SearchResults&) = default;
};

}  // namespace kz
