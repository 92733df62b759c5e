/*
 * Builds the library filter of catalogue statements and turns result rows into albums, artists and
 * playlists. A filtered query starts with `libFilter`, whose arguments `query` binds first, and
 * ends in a reader that looks its columns up by name once and then steps the statement to its end.
 * A negative column index marks a column the statement did not return, which lets one reader serve
 * statements with different columns. Public ids are a one-character prefix and a row number;
 * `rowNumberOf` takes them apart again.
 */
#include "kz_core/local/local_reads.hpp"

#include <charconv>
#include <stdexcept>

#include "base/json.hpp"
#include "base/text.hpp"
#include "kz_core/ids.hpp"
#include "kz_core/local/local_rows.hpp"

namespace kz::local {

// Drops the first character, whatever it is, and needs the whole rest to be a number: "x12" gives
// 12, while "x", "x12a" and a number too large for 64 bits throw.
std::int64_t rowNumberOf(std::string_view id) {
  // `substr(1)` on an empty text would throw `std::out_of_range`; this way an empty id meets the
  // same `invalid_argument` as other bad ones.
  const std::string_view rest = id.empty() ? id : id.substr(1);
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (rest.empty() || error != std::errc() || end != rest.data() + rest.size())
    throw std::invalid_argument("Not a local id: " + std::string(id));
  return value;
}

// Pieces are trimmed and blank ones dropped, so "Rock; ;Pop " gives "Rock" and "Pop".
std::vector<std::string> splitGenres(std::optional<std::string_view> stored) {
  std::vector<std::string> out;
  if (!stored) return out;
  for (auto piece : base::text::split(*stored, ";")) {
    auto trimmed = base::text::trim(piece);
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  return out;
}

LocalReads::LocalReads(LocalDb& db, std::vector<Library> libraries) : db_(db), libraries_(std::move(libraries)) {}

Library LocalReads::lib(std::int64_t libraryId) const {
  const std::string id = idOf(kLibrary, libraryId);
  for (const auto& library : libraries_)
    if (library.id == id) return library;
  // A library that is not configured still yields a value with its id, so the row keeps a usable
  // library reference.
  return {id, ""};
}

// No list and an empty list differ: none leaves the libraries unrestricted, while an empty one
// gives "library_id IN ()", which SQLite accepts and which matches no row. Ids of rows 3 and 7
// give "library_id IN (?,?)" with the arguments 3 and 7. A malformed id throws.
LibraryFilter LocalReads::libFilter(const std::optional<std::vector<std::string>>& libraryIds, std::string_view extra) {
  LibraryFilter out;
  std::vector<std::string> conditions;
  if (libraryIds) {
    std::string places;
    for (const auto& id : *libraryIds) {
      places += places.empty() ? "?" : ",?";
      out.args.push_back(rowNumberOf(id));
    }
    conditions.push_back("library_id IN (" + places + ")");
  }
  // Joined with AND as it stands, so an `extra` with an OR at its top level must bring its own
  // parentheses. It comes second because callers bind its arguments after the library ones.
  if (!extra.empty()) conditions.emplace_back(extra);
  if (!conditions.empty()) out.where = "WHERE " + base::text::join(conditions, " AND ");
  return out;
}

// Binds the library arguments to places 1 and up; any later "?" is left for the caller to bind
// before the first step.
base::Statement LocalReads::query(const std::string& sql, const LibraryFilter& filter) {
  base::Statement s = db_.db().prepare(sql);
  int index = 0;
  for (auto arg : filter.args) s.bind(++index, arg);
  return s;
}

std::vector<Album> LocalReads::albumsOf(base::Statement& rows) {
  const Columns c(rows);
  const int id = c["id"], title = c["title"], sortTitle = c["sort_title"], artistName = c["artist_name"],
            artistId = c["artist_id"], refs = c["artist_refs"], compilation = c["compilation"],
            libraryId = c["library_id"], art = c["art_path"], year = c["year"], genres = c["genres"],
            rating = c["rating"], summary = c["summary"], added = c["added"], count = c["track_count"],
            narrator = c["narrator"], series = c["series"], releaseType = c["release_type"], label = c["label"],
            seriesPart = c["series_part"], originalYear = c["original_year"];
  RowLibraries libOf(*this);
  std::vector<Album> out;
  while (rows.step()) {
    AlbumData a;
    a.id = idOf(kAlbum, rows.columnInt(id));
    a.title = text(rows, title);
    // Must follow the title, which stands in for a missing sort title.
    a.sortTitle = optText(rows, sortTitle).value_or(a.title);
    a.artistName = text(rows, artistName);
    a.artistId = prefixed(kArtist, optInteger(rows, artistId));
    // The column holds a JSON list of objects with a name and an id. Anything else, be it NULL,
    // broken JSON or another kind of value, leaves the artist list empty instead of failing the
    // whole read.
    if (refs >= 0 && rows.columnType(refs) == base::ColumnType::text)
      if (auto list = base::json::tryParse(rows.columnText(refs)); list && list->is_array())
        for (const auto& ref : *list)
          a.artists.push_back(
              {base::json::str(ref, "name").value_or(""), prefixed(kArtist, base::json::integer(ref, "id"))});
    a.compilation = optInteger(rows, compilation) == 1;
    a.library = libOf(libraryId < 0 ? 0 : rows.columnInt(libraryId));
    a.thumb = optText(rows, art);
    a.year = optYear(rows, year);
    a.genres = splitGenres(optText(rows, genres));
    a.rating = optReal(rows, rating);
    a.summary = optText(rows, summary);
    a.addedMs = optInteger(rows, added);
    a.trackCount = optInt(rows, count);
    a.narrator = optText(rows, narrator);
    a.series = optText(rows, series);
    a.releaseType = optText(rows, releaseType);
    a.label = optText(rows, label);
    a.seriesPart = optReal(rows, seriesPart);
    a.originalYear = optYear(rows, originalYear);
    out.emplace_back(std::move(a));
  }
  return out;
}

std::vector<Artist> LocalReads::artistsOf(base::Statement& rows) {
  const Columns c(rows);
  const int id = c["id"], name = c["name"], sortName = c["sort_name"], libraryId = c["library_id"], art = c["art_path"],
            background = c["background_path"], rating = c["rating"], summary = c["summary"];
  std::vector<Artist> out;
  while (rows.step()) {
    ArtistData a;
    a.id = idOf(kArtist, rows.columnInt(id));
    a.name = text(rows, name);
    a.sortName = optText(rows, sortName).value_or(a.name);
    a.library = lib(libraryId < 0 ? 0 : rows.columnInt(libraryId));
    a.thumb = optText(rows, art);
    a.background = optText(rows, background);
    a.rating = optReal(rows, rating);
    a.summary = optText(rows, summary);
    out.emplace_back(std::move(a));
  }
  return out;
}

std::vector<Playlist> LocalReads::playlistsOf(base::Statement& rows) {
  const Columns c(rows);
  const int id = c["id"], title = c["title"], cover = c["cover_path"], summary = c["summary"];
  std::vector<Playlist> out;
  // Prepared once and run again for each playlist. The join counts only entries whose track still
  // exists.
  base::Statement count = db_.db().prepare(
      "SELECT COUNT(*) AS n, COALESCE(SUM(t.duration_ms), 0) AS ms\n"
      "FROM playlist_items i JOIN tracks t ON t.id = i.track_id WHERE i.playlist_id = ?");
  while (rows.step()) {
    PlaylistData p;
    const std::int64_t row = rows.columnInt(id);
    p.id = idOf(kPlaylist, row);
    p.title = text(rows, title);
    p.thumb = optText(rows, cover);
    p.summary = optText(rows, summary);
    // SQLite refuses to bind to a statement that is still in the middle of a run, so the reset
    // must come first.
    count.reset();
    count.bind(1, row);
    // An aggregate without GROUP BY gives one row even for an empty playlist, and COALESCE makes
    // its duration 0 rather than NULL. Tracks of 180000 and 240000 ms give a count of 2 and 420000
    // ms.
    if (count.step()) {
      p.trackCount = static_cast<int>(count.columnInt(0));
      p.duration = std::chrono::milliseconds(count.columnInt(1));
    }
    out.emplace_back(std::move(p));
  }
  return out;
}

std::vector<PlaylistItem> LocalReads::playlistItems(std::string_view playlistId) {
  // The entry's id is renamed `item_id` so that the name "id" is left to the track. Ordering by
  // `i.id` after the position settles equal positions, so both passes give the same order.
  base::Statement rows = db_.db().prepare(
      "SELECT i.id AS item_id, t.* FROM playlist_items i JOIN tracks t ON t.id = i.track_id\n"
      "WHERE i.playlist_id = ? ORDER BY i.position, i.id");
  rows.bind(1, rowNumberOf(playlistId));
  // The entry ids are read in a first pass over the same snapshot, since tracksOf consumes the rows.
  std::vector<std::string> items;
  while (rows.step()) items.push_back(std::to_string(rows.columnInt(0)));
  // A reset keeps the bound playlist id, so the second pass runs the same query from its start.
  rows.reset();
  auto tracks = tracksOf(rows);
  std::vector<PlaylistItem> out;
  // Entries and tracks are paired by place, so a track that is in the playlist twice gives two
  // items with different entry ids.
  for (std::size_t i = 0; i < tracks.size() && i < items.size(); ++i) out.push_back({items[i], tracks[i]});
  return out;
}

}  // namespace kz::local
