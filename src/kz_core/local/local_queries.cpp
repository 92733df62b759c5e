// The catalogue queries of the local library: fixed statement texts, the library filter and "?" arguments.
#include <algorithm>
#include <unordered_map>

#include "base/ordered_map.hpp"
#include "base/text.hpp"
#include "kz_core/ids.hpp"
#include "kz_core/local/local_reads.hpp"
#include "kz_core/local/search_fold.hpp"

namespace kz::local {
namespace {

constexpr int kGenreRadioSize = 100;

/// The columns of `tracks` that `tracksOf` makes a track of.
constexpr std::string_view kTrackFields =
    "id, title, sort_title, artist, artist_id, album_artist, album_artists, artists, album, album_id, duration_ms, "
    "path, library_id, art_path, track_no, disc_no, year, codec, bitrate, sample_rate, bit_depth, rating, gain, "
    "album_gain, peak, album_peak, last_played, play_count, added, genres, work, movement_name, movement_no, "
    "movement_count, grouping_tag, series, series_part, disc_subtitle, original_year, moods, comment, bpm";

/// Binds the remaining arguments after the library ones.
template <class... More>
void bindAfter(base::Statement& s, const LibraryFilter& filter, const More&... more) {
  // SQLite numbers parameters from 1 and the library ids come first: with two ids in the filter,
  // the first further argument goes to place 3. This holds because `libFilter` puts the library
  // condition ahead of the extra one.
  int index = static_cast<int>(filter.args.size());
  (s.bind(++index, more), ...);
}

/// The records in the order of `ORDER BY lower(sort_title)` as SQLite sorts it (ASCII lower case, bytes compared,
/// ties in table order), which costs far less here than the database's sort of a large library.
template <class R>
std::vector<R> bySortTitle(std::vector<R> records) {
  // The place in each pair settles equal titles, which keeps them in their incoming order although
  // `std::sort` is not stable. Sorting the keys also lets each record be moved just once, at the
  // end.
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) keys.emplace_back(base::text::asciiLower(records[i]->sortTitle), i);
  std::sort(keys.begin(), keys.end());
  std::vector<R> out;
  out.reserve(records.size());
  for (const auto& key : keys) out.push_back(std::move(records[key.second]));
  return out;
}

// Turns "WHERE library_id IN (?,?)" into "WHERE b.library_id IN (?,?)", which a join needs when
// both tables have the column. Every occurrence is replaced, so a condition that already carries a
// prefix must not be passed in.
std::string withPrefix(std::string where, std::string_view prefix) {
  return base::text::replaceAll(where, "library_id", std::string(prefix) + "library_id");
}

}  // namespace

// `extra` becomes part of the statement's text and only the library arguments are bound, so it
// must hold no "?" of its own: SQLite reads an unbound parameter as NULL.
std::vector<Track> LocalReads::allTracks(const LibraryIds& libraryIds, std::string_view extra) {
  const auto filter = libFilter(libraryIds, extra);
  // Only the columns a track is made of, in the table's own order, sorted once read.
  auto s = query("SELECT " + std::string(kTrackFields) + " FROM tracks " + filter.where, filter);
  return bySortTitle(tracksOf(s));
}

// A negative count means no limit to SQLite and gives all matching tracks in random order.
std::vector<Track> LocalReads::randomTracks(int count, const LibraryIds& libraryIds) {
  const auto filter = libFilter(libraryIds);
  auto s = query("SELECT * FROM tracks " + filter.where + " ORDER BY RANDOM() LIMIT ?", filter);
  bindAfter(s, filter, count);
  return tracksOf(s);
}

// Both sides are wrapped in separators so that only whole genres match: "; rock; pop; " contains
// "; pop; ", while "; pop rock; " does not. A track without genres gives NULL in the condition and
// is left out. The genre's "?" stands in the WHERE text, ahead of the one for LIMIT, so it is
// bound first.
std::vector<Track> LocalReads::genreRadio(std::string_view genre, const LibraryIds& libraryIds) {
  const auto filter = libFilter(libraryIds, "instr('; ' || lower(genres) || '; ', lower(?)) > 0");
  auto s = query("SELECT * FROM tracks " + filter.where + " ORDER BY RANDOM() LIMIT ?", filter);
  bindAfter(s, filter, "; " + std::string(genre) + "; ", kGenreRadioSize);
  return tracksOf(s);
}

// The join gives one row per track and the grouping folds them back into one per album, dated by
// its latest play. MAX skips NULL, so `lp` is NULL only for albums of which no track was played,
// and HAVING drops those.
std::vector<Album> LocalReads::recentlyPlayed(int limit, const LibraryIds& libraryIds) {
  const auto filter = libFilter(libraryIds);
  auto s = query("SELECT b.*, MAX(t.last_played) AS lp FROM albums b JOIN tracks t ON t.album_id = b.id\n" +
                     withPrefix(filter.where, "b.") + "\nGROUP BY b.id HAVING lp IS NOT NULL ORDER BY lp DESC LIMIT ?",
                 filter);
  bindAfter(s, filter, limit);
  return albumsOf(s);
}

// The count is named `track_count` because `albumsOf` finds its columns by name. The subquery
// keeps albums without tracks in the result, with a count of 0, where a plain join would lose
// them.
std::vector<Album> LocalReads::albumsWhere(const LibraryIds& libraryIds, std::string_view extra) {
  const auto filter = libFilter(libraryIds, extra);
  auto s = query(
      "SELECT albums.*, (SELECT COUNT(*) FROM tracks t WHERE t.album_id = albums.id) AS track_count FROM albums " +
          filter.where,
      filter);
  return bySortTitle(albumsOf(s));
}

std::vector<Artist> LocalReads::artistsWhere(const LibraryIds& libraryIds, std::string_view extra) {
  const auto filter = libFilter(libraryIds, extra);
  auto s = query("SELECT * FROM artists " + filter.where + " ORDER BY lower(sort_name)", filter);
  return artistsOf(s);
}

// Compares whole names from the split genre list, ignoring case, so "Rock" does not bring in "Pop
// Rock". The albums keep the title order of `albumsWhere`; moving them out is fine since that list
// is discarded afterwards.
std::vector<Album> LocalReads::albumsForGenre(std::string_view genre, const LibraryIds& libraryIds) {
  const std::string wanted = base::text::toLower(genre);
  std::vector<Album> out;
  for (auto& album : albumsWhere(libraryIds))
    if (std::any_of(album->genres.begin(), album->genres.end(),
                    [&](const std::string& g) { return base::text::toLower(g) == wanted; }))
      out.push_back(std::move(album));
  return out;
}

// Takes the artist's own tracks and also every track on albums credited to the artist, whoever
// performs it. The IN test keeps a track that meets both conditions from appearing twice. The join
// leaves out tracks without an album. A missing disc number sorts as disc 1 and a missing track
// number ahead of track 1. `?1` stands in two places, so one bind serves both.
std::vector<Track> LocalReads::tracksForArtist(std::string_view artistId) {
  auto s = db_.db().prepare(
      "SELECT t.* FROM tracks t JOIN albums b ON b.id = t.album_id\n"
      "WHERE t.artist_id = ?1 OR b.id IN (SELECT album_id FROM album_artists WHERE artist_id = ?1)\n"
      "ORDER BY b.year, lower(b.sort_title), COALESCE(t.disc_no, 1), COALESCE(t.track_no, 0)");
  s.bind(1, rowNumberOf(artistId));
  return tracksOf(s);
}

std::vector<Genre> LocalReads::genres(const LibraryIds& libraryIds) {
  const auto filter = libFilter(libraryIds);
  // DISTINCT cuts the rows down to the different genre texts of each library before they are
  // split.
  auto s = query("SELECT DISTINCT library_id, genres FROM tracks " + filter.where, filter);
  base::OrderedMap<std::string, std::vector<std::string>> seen;  // name -> library ids noted for it
  while (s.step()) {
    const std::string library = idOf(kLibrary, s.columnInt(0));
    for (auto& name : splitGenres(s.columnOptionalText(1))) {
      // Names are told apart by exact spelling here, so "Rock" and "rock" stay two genres. "Rock;
      // Pop" in library 1 and "Pop" in library 2 end up as Pop with both libraries, then Rock with
      // library 1.
      auto& libraries = seen[name];
      if (std::find(libraries.begin(), libraries.end(), library) == libraries.end()) libraries.push_back(library);
    }
  }
  std::vector<std::pair<std::string, Genre>> keyed;
  for (const auto& [name, ids] : seen) {
    Genre genre{name, {}};
    // Walking `libraries_` rather than the noted ids gives each genre its libraries in the
    // configured order and skips ids that are not configured.
    for (const auto& library : libraries_)
      if (std::find(ids.begin(), ids.end(), library.id) != ids.end()) genre.libraries.push_back(library);
    keyed.emplace_back(base::text::toLower(name), std::move(genre));
  }
  std::sort(keyed.begin(), keyed.end(),
            [](const auto& a, const auto& b) { return base::text::compareUtf16(a.first, b.first) < 0; });
  std::vector<Genre> out;
  out.reserve(keyed.size());
  for (auto& [key, genre] : keyed) out.push_back(std::move(genre));
  return out;
}

// Fills five lists one after another, each with its own `limit`, so the total can reach five times
// that number.
SearchResults LocalReads::search(std::string_view text, int limit, const LibraryIds& libraryIds) {
  // Both sides are folded with Unicode case folding, so "é" finds a stored "É" and the other way round.
  const std::string pattern = "%" + searchFold(text) + "%";
  const std::string fold(kFoldFunction);
  // Each call adds one "?", so the pattern must be bound once per call and before the limit. For
  // albums in two libraries, places 1 and 2 are the ids, 3 and 4 the pattern, and 5 the limit.
  auto like = [&](std::string_view column) { return fold + "(" + std::string(column) + ") LIKE ?"; };
  SearchResults out;
  {
    // Only artists tied to an album or a track as artist are listed here; someone known just from
    // a credit, such as a composer, is left to the next list. An artist who is both appears in
    // both.
    const auto filter = libFilter(
        libraryIds, like("name") +
                        " AND ((id IN (SELECT artist_id FROM albums WHERE artist_id IS NOT NULL) OR id IN (SELECT "
                        "artist_id FROM album_artists)) OR id IN (SELECT artist_id FROM track_artists))");
    auto s = query("SELECT * FROM artists " + filter.where + " ORDER BY lower(sort_name) LIMIT ?", filter);
    bindAfter(s, filter, pattern, limit);
    out.artists = artistsOf(s);
  }
  {
    const auto filter = libFilter(
        libraryIds, like("name") +
                        " AND id IN (SELECT artist_id FROM track_credits WHERE role = 'composer' AND artist_id IS "
                        "NOT NULL)");
    auto s = query("SELECT * FROM artists " + filter.where + " ORDER BY lower(sort_name) LIMIT ?", filter);
    bindAfter(s, filter, pattern, limit);
    out.composers = artistsOf(s);
  }
  {
    // The outer parentheses are needed because AND binds tighter than OR: without them the library
    // condition would cover only the title match.
    const auto filter = libFilter(libraryIds, "(" + like("title") + " OR " + like("artist_name") + ")");
    auto s = query("SELECT * FROM albums " + filter.where + " ORDER BY lower(sort_title) LIMIT ?", filter);
    bindAfter(s, filter, pattern, pattern, limit);
    out.albums = albumsOf(s);
  }
  {
    const auto filter =
        libFilter(libraryIds, "(" + like("title") + " OR " + like("artist") + " OR " + like("album") + ")");
    auto s = query("SELECT * FROM tracks " + filter.where + " ORDER BY lower(sort_title) LIMIT ?", filter);
    bindAfter(s, filter, pattern, pattern, pattern, limit);
    out.tracks = tracksOf(s);
  }
  {
    // Playlists are searched without the library filter, so `libraryIds` does not narrow them and
    // the pattern takes place 1.
    auto s = db_.db().prepare("SELECT * FROM playlists WHERE " + like("title") + " ORDER BY lower(title) LIMIT ?");
    s.bindAll(pattern, limit);
    out.playlists = playlistsOf(s);
  }
  return out;
}

}  // namespace kz::local
