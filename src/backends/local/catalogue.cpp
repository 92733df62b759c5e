// Catalogue reads of the local-folders source: whole-library lists in the background, single items on the main
// connection.
#include <algorithm>

#include "backends/local/background_read.hpp"
#include "backends/local/local_backend.hpp"
#include "base/text.hpp"
#include "base/uri.hpp"
#include "kz_core/ids.hpp"
#include "kz_core/local/local_lyrics.hpp"

namespace backends::local {

using kz::local::LocalReads;
using kz::local::rowNumberOf;

namespace {

// Keeps a missing filter apart from an empty one: no filter becomes nullopt, while a filter that
// names no library becomes an empty list. The copy also gives the background lambdas ids of their
// own, independent of the caller's filter.
LocalReads::LibraryIds idsOf(const kz::LibraryFilter& filter) {
  if (!filter) return std::nullopt;
  return std::vector<std::string>(filter->begin(), filter->end());
}

// Wraps a value that is already worked out in a task, so that a method which is no coroutine
// itself, such as recentlyAdded, can still answer one.
template <class T>
base::Task<T> now(T value) {
  co_return value;
}

// Leaves out artists known only from credits: a guest on one track is listed through
// track_artists, a producer with nothing but a track_credits row is not. The outer parentheses
// keep the ORs together when the condition is joined to others.
constexpr std::string_view kArtistsWithAlbumsOrTracks =
    "((id IN (SELECT artist_id FROM albums WHERE artist_id IS NOT NULL) OR id IN (SELECT artist_id FROM "
    "album_artists)) OR id IN (SELECT artist_id FROM track_artists))";
constexpr std::string_view kComposers =
    "id IN (SELECT artist_id FROM track_credits WHERE role = 'composer' AND artist_id IS NOT NULL)";

// Albums where the artist plays on a track but is not an album artist. IS NOT also compares nulls,
// so an album without an artist_id stays in, where <> would drop it. DISTINCT folds the join: an
// artist on three tracks of an album gives it once, and track_count still counts all the album's
// tracks.
constexpr std::string_view kAppearsOn =
    "SELECT DISTINCT b.*, (SELECT COUNT(*) FROM tracks x WHERE x.album_id = b.id) AS track_count\n"
    "  FROM track_artists ta JOIN tracks t ON t.id = ta.track_id JOIN albums b ON b.id = t.album_id\n"
    "  WHERE ta.artist_id = ? AND b.artist_id IS NOT ta.artist_id\n"
    "  AND NOT EXISTS (SELECT 1 FROM album_artists aa WHERE aa.album_id = b.id AND aa.artist_id = ta.artist_id)\n"
    "  ORDER BY b.year, lower(b.sort_title)";

// The role is part of the row, so DISTINCT folds tracks but not roles: someone credited as
// composer on three tracks and as producer on one of them gives the album two rows, one for each
// role.
constexpr std::string_view kCreditedOn =
    "SELECT DISTINCT c.role AS credit_role, b.*, (SELECT COUNT(*) FROM tracks x WHERE x.album_id = b.id) AS "
    "track_count\n"
    "  FROM track_credits c JOIN tracks t ON t.id = c.track_id JOIN albums b ON b.id = t.album_id\n"
    "  WHERE c.artist_id = ?\n"
    "  ORDER BY b.year, lower(b.sort_title)";

}  // namespace

// The whole-library lists from here on share one shape: the filter is copied into the lambda,
// read() runs it against a reader, in a worker unless the database is in memory, and the rows
// become a list type once the task resumes. The lambdas capture by value because they may run on
// another thread.
base::Task<kz::AlbumList> LocalBackend::albums(kz::LibraryFilter libraryIds) {
  auto list = co_await read([ids = idsOf(libraryIds)](LocalReads& r) { return r.albumsWhere(ids); });
  co_return kz::AlbumList(std::move(list));
}

base::Task<kz::ArtistList> LocalBackend::artists(kz::LibraryFilter libraryIds) {
  auto list = co_await read(
      [ids = idsOf(libraryIds)](LocalReads& r) { return r.artistsWhere(ids, kArtistsWithAlbumsOrTracks); });
  co_return kz::ArtistList(std::move(list));
}

base::Task<kz::ArtistList> LocalBackend::composers(kz::LibraryFilter libraryIds) {
  auto list = co_await read([ids = idsOf(libraryIds)](LocalReads& r) { return r.artistsWhere(ids, kComposers); });
  co_return kz::ArtistList(std::move(list));
}

base::Task<kz::TrackList> LocalBackend::tracks(kz::LibraryFilter libraryIds) {
  auto list = co_await read([ids = idsOf(libraryIds)](LocalReads& r) { return r.allTracks(ids); });
  co_return kz::TrackList(std::move(list));
}

base::Task<kz::GenreList> LocalBackend::genres(kz::LibraryFilter libraryIds) {
  auto list = co_await read([ids = idsOf(libraryIds)](LocalReads& r) { return r.genres(ids); });
  co_return kz::GenreList(std::move(list));
}

// In SQL a null rating is not greater than 0, so unrated rows drop out together with those rated
// 0. The same holds for favorite albums and tracks below.
base::Task<kz::ArtistList> LocalBackend::favoriteArtists(kz::LibraryFilter libraryIds) {
  auto list = co_await read([ids = idsOf(libraryIds)](LocalReads& r) { return r.artistsWhere(ids, "rating > 0"); });
  co_return kz::ArtistList(std::move(list));
}

base::Task<kz::AlbumList> LocalBackend::favoriteAlbums(kz::LibraryFilter libraryIds) {
  auto list = co_await read([ids = idsOf(libraryIds)](LocalReads& r) { return r.albumsWhere(ids, "rating > 0"); });
  co_return kz::AlbumList(std::move(list));
}

base::Task<kz::TrackList> LocalBackend::favoriteTracks(kz::LibraryFilter libraryIds) {
  auto list = co_await read([ids = idsOf(libraryIds)](LocalReads& r) { return r.allTracks(ids, "rating > 0"); });
  co_return kz::TrackList(std::move(list));
}

base::Task<kz::SearchResults> LocalBackend::search(std::string query, int limit, kz::LibraryFilter libraryIds) {
  auto text = std::string(base::text::trim(query));
  // A query of nothing but blanks answers empty results here, before any worker or connection is
  // opened.
  if (text.empty()) co_return kz::SearchResults{};
  co_return co_await read([text, limit, ids = idsOf(libraryIds)](LocalReads& r) { return r.search(text, limit, ids); });
}

base::Task<kz::TrackList> LocalBackend::radioTracks(kz::RadioSeed seed, kz::LibraryFilter libraryIds, int) {
  // Only a genre can seed a radio here; a seed of another kind gives an empty list, not an error.
  if (seed.kind != kz::RadioKind::genre) co_return kz::TrackList{};
  auto list =
      co_await read([genre = seed.id, ids = idsOf(libraryIds)](LocalReads& r) { return r.genreRadio(genre, ids); });
  co_return kz::TrackList(std::move(list));
}

base::Task<kz::TrackList> LocalBackend::randomTracks(kz::LibraryFilter libraryIds, int limit) {
  auto list = co_await read([limit, ids = idsOf(libraryIds)](LocalReads& r) { return r.randomTracks(limit, ids); });
  co_return kz::TrackList(std::move(list));
}

base::Task<kz::AlbumList> LocalBackend::recentlyPlayed(kz::LibraryFilter libraryIds, int limit) {
  auto list = co_await read([limit, ids = idsOf(libraryIds)](LocalReads& r) { return r.recentlyPlayed(limit, ids); });
  co_return kz::AlbumList(std::move(list));
}

base::Task<kz::TrackList> LocalBackend::tracksForArtist(std::string artistId) {
  auto list = co_await read([artistId](LocalReads& r) { return r.tracksForArtist(artistId); });
  co_return kz::TrackList(std::move(list));
}

base::Task<kz::AlbumList> LocalBackend::albumsForGenre(std::string genre, kz::LibraryFilter libraryIds) {
  auto list = co_await read([genre, ids = idsOf(libraryIds)](LocalReads& r) { return r.albumsForGenre(genre, ids); });
  co_return kz::AlbumList(std::move(list));
}

base::Task<kz::PlaylistItemList> LocalBackend::playlistItems(std::string playlistId) {
  auto list = co_await read([playlistId](LocalReads& r) { return r.playlistItems(playlistId); });
  co_return kz::PlaylistItemList(std::move(list));
}

// ---- on the main connection ----

base::Task<kz::AlbumList> LocalBackend::recentlyAdded(kz::LibraryFilter libraryIds, int limit) {
  // The filter comes as SQL text and its arguments, which have to be bound in the same order:
  // first those of the where clause, then the limit, whose placeholder stands last. With two
  // filter arguments the limit is number 3.
  auto filter = LocalReads::libFilter(idsOf(libraryIds));
  // The id settles ties, so albums added at the same moment keep a fixed order, the highest id
  // first.
  auto s = main().db().prepare("SELECT * FROM albums " + filter.where + " ORDER BY added DESC, id DESC LIMIT ?");
  int index = 0;
  for (auto arg : filter.args) s.bind(++index, arg);
  s.bind(++index, limit);
  return now(kz::AlbumList(reads().albumsOf(s)));
}

// Answers nullopt when no row has the id. An id that is not in this source's form makes
// rowNumberOf throw instead, here and in the other reads by id.
base::Task<std::optional<kz::Album>> LocalBackend::album(std::string albumId) {
  auto s = main().db().prepare(
      "SELECT albums.*, (SELECT COUNT(*) FROM tracks t WHERE t.album_id = albums.id) AS track_count FROM albums "
      "WHERE albums.id = ?");
  s.bind(1, rowNumberOf(albumId));
  auto list = reads().albumsOf(s);
  co_return list.empty() ? std::nullopt : std::optional<kz::Album>(list.front());
}

// The key is looked up within one library, since the same artist name may have a row in several.
// The name is trimmed here and lowered by SQL, so " ABBA " finds the key "abba".
base::Task<std::optional<kz::Artist>> LocalBackend::artistNamed(std::string name, kz::Library library) {
  auto s = main().db().prepare("SELECT * FROM artists WHERE library_id = ? AND key = lower(?)");
  s.bindAll(rowNumberOf(library.id), std::string(base::text::trim(name)));
  auto list = reads().artistsOf(s);
  co_return list.empty() ? std::nullopt : std::optional<kz::Artist>(list.front());
}

base::Task<kz::TrackList> LocalBackend::tracksForAlbum(std::string albumId) {
  // A track without a disc number sorts with disc 1, and one without a track number counts as 0
  // and so comes before track 1 of its disc. The title orders tracks whose numbers are equal.
  auto s = main().db().prepare(
      "SELECT * FROM tracks WHERE album_id = ? ORDER BY COALESCE(disc_no, 1), COALESCE(track_no, 0), lower(title)");
  s.bind(1, rowNumberOf(albumId));
  co_return kz::TrackList(reads().tracksOf(s, true));
}

base::Task<kz::AlbumList> LocalBackend::albumsForArtist(std::string artistId) {
  // Joins the albums whose main artist this is with those that list the artist in album_artists.
  // An album found both ways comes once, because the two are conditions on one row and not a join.
  // ?1 stands twice but is bound once.
  auto s = main().db().prepare(
      "SELECT * FROM albums WHERE artist_id = ?1 OR id IN (SELECT album_id FROM album_artists WHERE artist_id = ?1) "
      "ORDER BY year, lower(sort_title)");
  s.bind(1, rowNumberOf(artistId));
  co_return kz::AlbumList(reads().albumsOf(s));
}

base::Task<kz::AlbumList> LocalBackend::appearsOn(std::string artistId) {
  auto s = main().db().prepare(kAppearsOn);
  s.bind(1, rowNumberOf(artistId));
  co_return kz::AlbumList(reads().albumsOf(s));
}

// Works in two passes: first the pairs of role and album row, then each album read by its id and
// put under its role. Albums keep the query's order, by year and then sort title, within each
// role.
base::Task<kz::CreditedAlbums> LocalBackend::creditedOn(std::string artistId) {
  auto s = main().db().prepare(kCreditedOn);
  s.bind(1, rowNumberOf(artistId));
  // The role is kept as text here and only turned into a CreditRole in the second pass.
  std::vector<std::pair<std::string, std::int64_t>> rows;  // role text, album row id
  int roleColumn = 0;
  int idColumn = -1;
  // The album's columns come from b.*, so the position of its id is found by name and not fixed
  // here; the first column called "id" counts. The role is column 0 because the query selects it
  // first.
  for (int c = 0; c < s.columnCount(); ++c)
    if (s.columnName(c) == "id" && idColumn < 0) idColumn = c;
  while (s.step()) rows.emplace_back(s.isNull(roleColumn) ? "" : s.columnText(roleColumn), s.columnInt(idColumn));
  std::map<kz::CreditRole, std::vector<kz::Album>> byRole;
  auto reader = reads();
  for (const auto& [roleText, albumRow] : rows) {
    // The text is trimmed and lowered before it is matched, so " Composer " reads as "composer".
    // Text that names no known role is filed under other, so the album still shows.
    auto role = kz::enumNamed<kz::CreditRole>(base::text::asciiLower(base::text::trim(roleText)))
                    .value_or(kz::CreditRole::other);
    auto one = main().db().prepare("SELECT * FROM albums WHERE id = ?");
    one.bind(1, albumRow);
    for (auto& album : reader.albumsOf(one)) byRole[role].push_back(album);
  }
  kz::CreditedAlbums out;
  for (auto& [role, list] : byRole) out[role] = kz::AlbumList(std::move(list));
  co_return out;
}

// Rows come back in the order SQL gives them, not in that of trackIds. Ids without a row are
// simply missing, and an id repeated within one statement gives one track; a caller that needs the
// order must restore it.
base::Task<kz::TrackList> LocalBackend::tracksById(std::vector<std::string> trackIds) {
  std::vector<kz::Track> out;
  auto reader = reads();
  // The ids go in blocks of at most kIdsPerStatement, because SQLite limits the bound parameters
  // of one statement. The last block may be shorter, and an empty input runs no statement.
  for (std::size_t start = 0; start < trackIds.size(); start += kIdsPerStatement) {
    auto end = std::min(trackIds.size(), start + kIdsPerStatement);
    std::string places;
    // Builds one placeholder for each id of the block: three ids give "?,?,?".
    for (auto i = start; i < end; ++i) places += i == start ? "?" : ",?";
    auto s = main().db().prepare("SELECT * FROM tracks WHERE id IN (" + places + ")");
    int index = 0;
    for (auto i = start; i < end; ++i) s.bind(++index, rowNumberOf(trackIds[i]));
    for (auto& track : reader.tracksOf(s, true)) out.push_back(std::move(track));
  }
  co_return kz::TrackList(std::move(out));
}

// Answers the ids that are well formed but have no row any more. Ids of another form are left out
// of the answer, since this source cannot tell whether such tracks are gone.
base::Task<std::set<std::string>> LocalBackend::tracksGone(std::vector<std::string> trackIds) {
  std::vector<std::string> kept;
  for (const auto& id : trackIds) {
    try {
      // Called only for its throw; the row number itself is not needed here.
      rowNumberOf(id);
      kept.push_back(id);
    } catch (const std::invalid_argument&) {
    }
  }
  auto found = co_await tracksById(kept);
  // Starts with every well-formed id as gone and strikes out those found, so when ids 1, 2 and 3
  // are asked for and 1 and 3 have rows, 2 is left.
  std::set<std::string> gone(kept.begin(), kept.end());
  for (const auto& track : found) gone.erase(track->id);
  co_return gone;
}

base::Task<std::int64_t> LocalBackend::trackTotal(kz::LibraryFilter libraryIds) {
  auto filter = LocalReads::libFilter(idsOf(libraryIds));
  auto s = main().db().prepare("SELECT COUNT(*) AS n FROM tracks " + filter.where);
  int index = 0;
  for (auto arg : filter.args) s.bind(++index, arg);
  co_return s.step() ? s.columnInt(0) : 0;
}

base::Task<kz::PlaylistList> LocalBackend::playlists() {
  auto s = main().db().prepare("SELECT * FROM playlists ORDER BY lower(title)");
  co_return kz::PlaylistList(reads().playlistsOf(s));
}

base::Task<std::optional<kz::Lyrics>> LocalBackend::lyrics(kz::Track track) {
  co_return co_await lyricsReads()->read(track->mediaKey, revision_);
}

// ---- addresses ----

std::string LocalBackend::streamUri(const kz::Track& track, kz::StreamQuality, std::optional<kz::StreamCodec>) const {
  // The media key of a local track is its file path, so the address is that of the file itself,
  // whatever quality or codec is asked for.
  return base::uri::fromPath(track->mediaKey);
}

std::optional<std::string> LocalBackend::imageUri(const std::string& imageId, int) const {
  // Without this an empty id would be made into an address although there is no picture.
  if (imageId.empty()) return std::nullopt;
  return base::uri::fromPath(imageId);
}

}  // namespace backends::local
