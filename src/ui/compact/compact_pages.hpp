// The collapsed player's library pages: small lists made for a narrow window. Home, albums, artists and composers,
// tracks, genres, radios and starred items are root pages; one album, artist, genre or playlist is a page pushed
// over them on the nearest navigator (the collapsed player's own). Every page reads the combined library from the
// application state and loads through the library filter's selection. UI thread only.
#pragma once

#include <any>
#include <memory>
#include <optional>
#include <string>

#include "base/task.hpp"
#include "kz_core/album.hpp"
#include "kz_core/artist.hpp"
#include "kz_core/genre.hpp"
#include "kz_core/music_backend.hpp"
#include "kz_core/playlist.hpp"
#include "view/core.hpp"

namespace view {
class NavigatorState;
}

namespace ui::compact {

/// The libraries the library filter above `context` selects (none: all).
kz::LibraryFilter selectionOf(view::Context& context);

/// Pushes `page` on the navigator nearest to `context` with the usual page transition, its route named by the title
/// (which the collapsed player's back row shows); ends when the page is popped.
base::Task<std::any> pushCompact(view::Context& context, std::string title, view::View page);
base::Task<std::any> openCompactArtist(view::Context& context, kz::Artist artist);
base::Task<std::any> openCompactPlaylist(view::Context& context, kz::Playlist playlist);
base::Task<std::any> openCompactAlbum(view::Context& context, kz::Album album);
/// Shows the album's page: when that page is already on top of the nearest navigator it stays (scrolling to
/// `select` when given), else a new one is pushed.
base::Task<std::any> goToCompactAlbum(view::Context& context, kz::Album album, std::optional<std::string> select);

/// The same on a given navigator (the collapsed player's, from views outside it).
base::Task<std::any> pushCompact(view::NavigatorState& navigator, std::string title, view::View page);
base::Task<std::any> openCompactArtist(view::NavigatorState& navigator, kz::Artist artist);
base::Task<std::any> openCompactPlaylist(view::NavigatorState& navigator, kz::Playlist playlist);
base::Task<std::any> openCompactAlbum(view::NavigatorState& navigator, kz::Album album);
base::Task<std::any> goToCompactAlbum(view::NavigatorState& navigator, kz::Album album,
                                      std::optional<std::string> select);

/// "Shuffle everything", the playlists and the recently added and played albums.
struct CompactHome {
  view::View build(view::Context& context) const;
};

/// The albums, newest first.
struct CompactAlbums {
  view::View build(view::Context& context) const;
};

struct CompactArtists {
  /// Lists composers instead of artists.
  bool composers = false;
  view::View build(view::Context& context) const;
};

/// The tracks by title.
struct CompactTracks {
  view::View build(view::Context& context) const;
};

struct CompactGenres {
  view::View build(view::Context& context) const;
};

/// The radios the user started.
struct CompactRadios {
  view::View build(view::Context& context) const;
};

/// The starred tracks, albums or artists, opening on the first kind that has any.
struct CompactFavorites {
  std::shared_ptr<view::StateBase> createState() const;
};

struct CompactGenre {
  kz::Genre genre;
  view::View build(view::Context& context) const;
};

struct CompactArtist {
  kz::Artist artist;
  view::View build(view::Context& context) const;
};

struct CompactPlaylist {
  kz::Playlist playlist;
  view::View build(view::Context& context) const;
};

struct CompactAlbum {
  kz::Album album;
  /// A track to scroll to the middle once the tracks are there.
  std::optional<std::string> select;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace ui::compact
