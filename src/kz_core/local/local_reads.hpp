// The read side of the local library: rows of library.db made into the model's records, the library filter every
// catalogue query shares, and the catalogue queries themselves. A LocalReads runs where its connection lives (a
// background worker on a read-only connection, inside one read transaction, or the UI thread for a database in
// memory); it keeps no cache.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kz_core/album.hpp"
#include "kz_core/artist.hpp"
#include "kz_core/genre.hpp"
#include "kz_core/library.hpp"
#include "kz_core/local/local_db.hpp"
#include "kz_core/playlist.hpp"
#include "kz_core/search_results.hpp"
#include "kz_core/track.hpp"

namespace kz::local {

/// The library condition of a query: the SQL text ("WHERE ..." or empty) and its arguments, which come first.
struct LibraryFilter {
  std::string where;
  std::vector<std::int64_t> args;
};

/// The row id of a local id ("t42" gives 42); throws std::invalid_argument when the rest is no integer.
std::int64_t rowNumberOf(std::string_view id);

/// Genre names of a stored genres text: split at ";", each trimmed, empty ones dropped.
std::vector<std::string> splitGenres(std::optional<std::string_view> stored);

class LocalReads {
 public:
  /// `db` must outlive the reader; `libraries` give each record its library.
  LocalReads(LocalDb& db, std::vector<Library> libraries);

  // ---- rows to records ----

  /// The tracks of a statement's rows (all columns of `tracks`), in row order, with composer credits only unless
  /// `allCredits`. The statement is stepped to its end.
  std::vector<Track> tracksOf(base::Statement& rows, bool allCredits = false);
  /// The albums of a statement's rows (all columns of `albums`, and `track_count` when the query adds it).
  std::vector<Album> albumsOf(base::Statement& rows);
  std::vector<Artist> artistsOf(base::Statement& rows);
  std::vector<Playlist> playlistsOf(base::Statement& rows);

  /// The entries of a playlist ("p" + row id) in order; entries whose track is gone are left out.
  std::vector<PlaylistItem> playlistItems(std::string_view playlistId);
  /// The credits of tracks by track row id, in (track, position) order; composers only unless `allRoles`.
  std::map<std::int64_t, std::vector<Credit>> creditsOf(const std::vector<std::int64_t>& trackIds, bool allRoles);
  /// The library of a `library_id`; one with an empty name when the reader does not know it.
  Library lib(std::int64_t libraryId) const;

  /// The condition for a set of library ids ("l3" ...) or none for all, with an extra condition joined by AND.
  static LibraryFilter libFilter(const std::optional<std::vector<std::string>>& libraryIds,
                                 std::string_view extra = {});

  // ---- catalogue queries ----

  using LibraryIds = std::optional<std::vector<std::string>>;

  std::vector<Track> allTracks(const LibraryIds& libraryIds, std::string_view extra = {});
  std::vector<Track> randomTracks(int count, const LibraryIds& libraryIds);
  /// At most 100 random tracks whose genre list holds the name whole, in any ASCII case.
  std::vector<Track> genreRadio(std::string_view genre, const LibraryIds& libraryIds);
  /// Albums by the latest play of any of their tracks, newest first; albums never played are left out.
  std::vector<Album> recentlyPlayed(int limit, const LibraryIds& libraryIds);
  std::vector<Album> albumsWhere(const LibraryIds& libraryIds, std::string_view extra = {});
  std::vector<Artist> artistsWhere(const LibraryIds& libraryIds, std::string_view extra = {});
  /// Albums with a genre equal to the name under full Unicode lower-casing.
  std::vector<Album> albumsForGenre(std::string_view genre, const LibraryIds& libraryIds);
  /// The artist's tracks and those of albums that name it among their album artists, album by album.
  std::vector<Track> tracksForArtist(std::string_view artistId);
  std::vector<Genre> genres(const LibraryIds& libraryIds);
  /// Artists, composers, albums, tracks and playlists like the text, at most `limit` of each; letter case is folded
  /// on both sides with Unicode case folding, and "%" and "_" in the text act as wildcards.
  SearchResults search(std::string_view text, int limit, const LibraryIds& libraryIds);

 private:
  /// Every composer credit by track: the one sweep that serves long lists.
  std::map<std::int64_t, std::vector<Credit>> allComposerCredits();
  /// Prepares a query with the library arguments bound first, then `more` (texts and numbers).
  base::Statement query(const std::string& sql, const LibraryFilter& filter);

  LocalDb& db_;
  std::vector<Library> libraries_;
};

}  // namespace kz::local
