// The writes of track rows and libraries: the scanner's upserts, deletions and renames, the scan stamps, and the
// rows of the libraries themselves. Derived rows are the index rebuild's.
#include <fmt/format.h>

#include "base/clock.hpp"
#include "base/text.hpp"
#include "kz_core/enum_names.hpp"
#include "kz_core/local/local_db.hpp"

namespace kz::local {
namespace {

// The numbers ?1 to ?47 follow the column list and must agree with the bind calls in upsertTrack;
// seen is the literal 1. A conflict on the path updates the row in place, so its id stays. The
// update leaves out `added`, which keeps the time of the first insert, and a NULL art_path keeps
// the stored picture path instead of clearing it.
constexpr std::string_view kUpsert = R"sql(
INSERT INTO tracks(library_id, path, mtime, size, title, sort_title, artist, album_artist, album, track_no, disc_no,
  year, genres, duration_ms, codec, bitrate, sample_rate, bit_depth, gain, album_gain, peak, album_peak, art_path,
  reader_version, added, artists, media_kind, podcast_feed, episode_id, description, chapters, work, movement_name,
  movement_no, movement_count, grouping_tag, series, series_part, album_artists, compilation, disc_subtitle,
  original_year, moods, comment, bpm, release_type, label, seen)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23,
  ?24, ?25, ?26, ?27, ?28, ?29, ?30, ?31, ?32, ?33, ?34, ?35, ?36, ?37, ?38, ?39, ?40, ?41, ?42, ?43, ?44, ?45, ?46,
  ?47, 1)
ON CONFLICT(path) DO UPDATE SET
  library_id = excluded.library_id, mtime = excluded.mtime, size = excluded.size, title = excluded.title,
  sort_title = excluded.sort_title, artist = excluded.artist, album_artist = excluded.album_artist,
  album = excluded.album, track_no = excluded.track_no, disc_no = excluded.disc_no, year = excluded.year,
  genres = excluded.genres, duration_ms = excluded.duration_ms, codec = excluded.codec, bitrate = excluded.bitrate,
  sample_rate = excluded.sample_rate, bit_depth = excluded.bit_depth, gain = excluded.gain,
  album_gain = excluded.album_gain, peak = excluded.peak, album_peak = excluded.album_peak,
  art_path = COALESCE(excluded.art_path, tracks.art_path), reader_version = excluded.reader_version,
  artists = excluded.artists, media_kind = excluded.media_kind, podcast_feed = excluded.podcast_feed,
  episode_id = excluded.episode_id, description = excluded.description, chapters = excluded.chapters,
  work = excluded.work, movement_name = excluded.movement_name, movement_no = excluded.movement_no,
  movement_count = excluded.movement_count, grouping_tag = excluded.grouping_tag, series = excluded.series,
  series_part = excluded.series_part, album_artists = excluded.album_artists, compilation = excluded.compilation,
  disc_subtitle = excluded.disc_subtitle, original_year = excluded.original_year, moods = excluded.moods,
  comment = excluded.comment, bpm = excluded.bpm, release_type = excluded.release_type, label = excluded.label,
  seen = 1
RETURNING id
)sql";
constexpr std::string_view kDeleteCredits = "DELETE FROM track_credits WHERE track_id = ?";
constexpr std::string_view kInsertCredit =
    "INSERT INTO track_credits(track_id, position, role, name, instrument) VALUES (?, ?, ?, ?, ?)";

/// Runs `body`; on a failure the statement is finalised by its owner going out of scope, so nothing stays prepared.
template <class Body>
void withStatement(base::Database& db, std::string_view sql, Body&& body) {
  base::Statement statement = db.prepare(sql);
  body(statement);
}

}  // namespace

// Writes the row in one statement for new and known paths alike, then uses the id it returns to
// replace the track's credits.
void LocalDb::upsertTrack(const TrackWrite& w) {
  const FileTags& t = w.tags;
  base::Statement& s = cached(kUpsert);
  s.bind(1, w.libraryId).bind(2, w.path).bind(3, w.mtimeMs).bind(4, w.size);
  s.bind(5, t.title).bind(6, sortKey(t.title)).bind(7, t.artist).bind(8, t.albumArtist).bind(9, t.album);
  s.bind(10, t.trackNumber).bind(11, t.discNumber).bind(12, t.year);
  s.bind(13, base::text::join(t.genres, "; ")).bind(14, t.durationMs).bind(15, w.codec);
  s.bind(16, t.bitrate).bind(17, t.sampleRate).bind(18, t.bitDepth);
  s.bind(19, t.trackGain).bind(20, t.albumGain).bind(21, t.trackPeak).bind(22, t.albumPeak);
  // Parameter 25, the current time, is bound on each call but takes effect only when the row is
  // new.
  s.bind(23, w.artPath).bind(24, kReaderVersion).bind(25, base::wallMs()).bind(26, joinArtists(t.artists));
  s.bind(27, t.mediaKind).bind(28, t.podcastFeed).bind(29, t.episodeId).bind(30, t.description);
  s.bind(31, t.chaptersJson).bind(32, t.work).bind(33, t.movementName).bind(34, t.movementNumber);
  s.bind(35, t.movementCount).bind(36, t.grouping).bind(37, t.series).bind(38, t.seriesPart);
  s.bind(39, joinArtists(t.albumArtists));
  // A compilation is stored as 1 and anything else as NULL, so this write never stores 0.
  if (t.compilation)
    s.bind(40, 1);
  else
    s.bind(40, nullptr);
  s.bind(41, t.discSubtitle).bind(42, t.originalYear).bind(43, joinMoods(t.moods)).bind(44, t.comment);
  s.bind(45, t.bpm).bind(46, t.releaseType).bind(47, t.label);
  // The row's id comes back from the statement itself: the new one after an insert, the kept one after an update.
  if (!s.step()) throw base::SqliteError("the upserted track has no row", 0);
  // Read before the reset, because the column values belong to the row the statement stands on.
  const std::int64_t trackId = s.columnInt(0);
  // The statement was stepped only to its first row; the reset ends it, so that it does not stay
  // active while the credits are written.
  s.reset();
  replaceCredits(trackId, t.credits);
}

// Deletes the old credits and inserts the new list, so a shorter list leaves no old rows behind.
// Positions restart at 0: three credits get 0, 1 and 2, which keeps their order in the table.
void LocalDb::replaceCredits(std::int64_t trackId, const std::vector<Credit>& credits) {
  base::Statement& remove = cached(kDeleteCredits);
  remove.bind(1, trackId);
  remove.run();
  // The old credits are gone by now, so an empty list means a track without credits.
  if (credits.empty()) return;
  base::Statement& insert = cached(kInsertCredit);
  std::int64_t position = 0;
  for (const auto& credit : credits) {
    insert.bindAll(trackId, position++, nameOf(credit.role), credit.name, credit.instrument);
    insert.run();
  }
}

// One prepared statement is bound again for each id. An id without a row deletes nothing and is no
// error.
void LocalDb::deleteTracks(const std::vector<std::int64_t>& ids) {
  withStatement(db(), "DELETE FROM tracks WHERE id = ?", [&](base::Statement& remove) {
    for (auto id : ids) {
      remove.bind(1, id);
      remove.run();
    }
  });
}

// Only the path changes. The id stays, so playlist places and other rows that name the track by id
// still belong to it.
void LocalDb::renameTrack(std::int64_t id, const std::string& path) {
  db().run("UPDATE tracks SET path = ? WHERE id = ?", path, id);
}

void LocalDb::markScanned(std::int64_t libraryId) {
  db().run("UPDATE libraries SET scanned = ? WHERE id = ?", base::wallMs(), libraryId);
}

// The first stamps added for a path win; a second add of the same path changes nothing.
void StampTable::add(std::string path, TrackStamps stamps) {
  if (index_.count(path)) return;
  rows_.emplace_back(std::move(path), stamps);
  // The key is taken from the stored row because `path` has been moved from. The value is the
  // row's position, 2 for the third row, so rows_ must not be reordered or shortened without
  // rebuilding index_.
  index_.emplace(rows_.back().first, rows_.size() - 1);
}

// The pointer leads into rows_ and is not a copy, so it must not outlive the table. It is null for
// an unknown path.
const TrackStamps* StampTable::get(std::string_view path) const {
  const std::size_t row = rowOf(path);
  return row == npos ? nullptr : &rows_[row].second;
}

std::size_t StampTable::rowOf(std::string_view path) const {
  auto it = index_.find(path);
  return it == index_.end() ? npos : it->second;
}

StampTable LocalDb::trackStamps(std::int64_t libraryId) {
  StampTable out;
  auto s = db().prepare("SELECT id, path, mtime, size, reader_version, seen FROM tracks WHERE library_id = ?");
  s.bind(1, libraryId);
  // Column numbers follow the SELECT while the braces follow the fields of TrackStamps, which is
  // why column 4 (reader_version) stands before column 3 (size).
  while (s.step())
    out.add(s.columnText(1),
            TrackStamps{s.columnInt(0), s.columnInt(2), s.columnInt(4), s.columnInt(3), s.columnInt(5) != 0});
  return out;
}

// Sets the same flag that an upsert sets to 1, without touching the other columns of the rows.
void LocalDb::markReachable(const std::vector<std::int64_t>& ids, bool reachable) {
  withStatement(db(), "UPDATE tracks SET seen = ? WHERE id = ?", [&](base::Statement& mark) {
    for (auto id : ids) {
      mark.bindAll(reachable ? 1 : 0, id);
      mark.run();
    }
  });
}

// Devices are unsigned but SQLite integers are signed, so the cast undoes the one in
// replaceMountPoints: 2^64 - 1 is stored as -1 and read back as 2^64 - 1.
std::map<std::string, std::uint64_t> LocalDb::mountPoints(std::int64_t libraryId) {
  std::map<std::string, std::uint64_t> out;
  auto s = db().prepare("SELECT path, device FROM mount_points WHERE library_id = ?");
  s.bind(1, libraryId);
  while (s.step()) out.emplace(s.columnText(0), static_cast<std::uint64_t>(s.columnInt(1)));
  return out;
}

// The old rows go first, so an empty map leaves the library with no mount points.
void LocalDb::replaceMountPoints(std::int64_t libraryId, const std::map<std::string, std::uint64_t>& mounts) {
  db().run("DELETE FROM mount_points WHERE library_id = ?", libraryId);
  withStatement(db(), "INSERT INTO mount_points(library_id, path, device) VALUES (?, ?, ?)",
                [&](base::Statement& insert) {
                  for (const auto& [path, device] : mounts) {
                    insert.bindAll(libraryId, path, static_cast<std::int64_t>(device));
                    insert.run();
                  }
                });
}

// Clears rows whose library no longer exists, from the same five tables as removeLibrary; a new
// table with a library_id belongs in both lists. A table name cannot be a bound parameter, so it
// is formatted into the SQL from these literals.
void LocalDb::pruneOrphans() {
  for (const char* table : {"tracks", "albums", "artists", "mount_points", "index_stamps"})
    db().exec(fmt::format("DELETE FROM {} WHERE library_id NOT IN (SELECT id FROM libraries)", table));
}

std::int64_t LocalDb::addLibrary(const std::string& name, const std::string& path) {
  db().run("INSERT OR IGNORE INTO libraries(name, path) VALUES (?, ?)", name, path);
  // The id is looked up by path because an ignored insert creates no row to take it from. For a
  // path that is already there this finds the existing library, which keeps its old name.
  auto s = db().prepare("SELECT id FROM libraries WHERE path = ?");
  s.bind(1, path);
  // OR IGNORE can skip a row without an error, so a missing library shows only here.
  if (!s.step()) throw base::SqliteError("the added library has no row", 0);
  return s.columnInt(0);
}

void LocalDb::removeLibrary(std::int64_t libraryId) {
  // A savepoint, unlike BEGIN, also works inside a transaction that is already open. The library
  // and its rows go together or not at all.
  db().exec("SAVEPOINT remove_library");
  try {
    for (const char* table : {"tracks", "albums", "artists", "mount_points", "index_stamps"})
      db().run(fmt::format("DELETE FROM {} WHERE library_id = ?", table), libraryId);
    db().run("DELETE FROM libraries WHERE id = ?", libraryId);
    db().exec("RELEASE remove_library");
  } catch (...) {
    // ROLLBACK TO undoes the deletions but leaves the savepoint open; the RELEASE after it closes
    // it, before the error goes on to the caller.
    db().exec("ROLLBACK TO remove_library");
    db().exec("RELEASE remove_library");
    throw;
  }
}

void LocalDb::renameLibrary(std::int64_t libraryId, const std::string& name) {
  db().run("UPDATE libraries SET name = ? WHERE id = ?", name, libraryId);
}

// Libraries with equal names come in no set order.
std::vector<LibraryRow> LocalDb::libraries() {
  std::vector<LibraryRow> out;
  auto s = db().prepare("SELECT id, name, path FROM libraries ORDER BY name");
  while (s.step()) out.push_back({s.columnInt(0), s.columnText(1), s.columnText(2)});
  return out;
}

}  // namespace kz::local
