// The file format of library.db and the migration that every full open runs. The database only moves forward:
// tables and columns are added, triggers replaced when their text differs, and the tracks table converted once
// so that a track id is never given twice.
#include <string>
#include <string_view>
#include <vector>

#include <glib.h>

#include "base/clock.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "kz_core/local/local_db.hpp"

namespace kz::local {
namespace {

// Creates what is missing in a library database and brings older files up to the current form,
// whatever state they start from. The schema text runs first, then absent columns are added and
// filled where needed, then the change counter and its triggers are set up, and the copy of the
// tracks table comes last. That order matters, since each step relies on tables, columns or
// triggers left by the ones before it. What has been done is read from the database itself: its
// column lists, its stored SQL text and its user version.
constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS libraries(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  path TEXT NOT NULL UNIQUE
);
CREATE TABLE IF NOT EXISTS artists(
  id INTEGER PRIMARY KEY,
  library_id INTEGER NOT NULL,
  key TEXT NOT NULL,
  name TEXT NOT NULL,
  sort_name TEXT NOT NULL,
  rating REAL,
  summary TEXT,
  art_path TEXT,
  UNIQUE(library_id, key)
);
CREATE TABLE IF NOT EXISTS albums(
  id INTEGER PRIMARY KEY,
  library_id INTEGER NOT NULL,
  key TEXT NOT NULL,
  artist_id INTEGER,
  title TEXT NOT NULL,
  sort_title TEXT NOT NULL,
  artist_name TEXT NOT NULL,
  year INTEGER,
  genres TEXT,
  art_path TEXT,
  rating REAL,
  summary TEXT,
  added INTEGER,
  UNIQUE(library_id, key)
);
CREATE TABLE IF NOT EXISTS tracks(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  library_id INTEGER NOT NULL,
  path TEXT NOT NULL UNIQUE,
  mtime INTEGER NOT NULL,
  size INTEGER NOT NULL,
  title TEXT NOT NULL,
  sort_title TEXT NOT NULL,
  artist TEXT NOT NULL,
  album_artist TEXT NOT NULL,
  album TEXT NOT NULL,
  track_no INTEGER,
  disc_no INTEGER,
  year INTEGER,
  genres TEXT,
  duration_ms INTEGER NOT NULL DEFAULT 0,
  codec TEXT,
  bitrate INTEGER,
  sample_rate INTEGER,
  bit_depth INTEGER,
  gain REAL,
  album_gain REAL,
  peak REAL,
  album_peak REAL,
  added INTEGER,
  art_path TEXT,
  artist_id INTEGER,
  album_id INTEGER,
  rating REAL,
  play_count INTEGER NOT NULL DEFAULT 0,
  last_played INTEGER,
  seen INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX IF NOT EXISTS idx_tracks_album ON tracks(album_id);
CREATE INDEX IF NOT EXISTS idx_tracks_artist ON tracks(artist_id);
CREATE INDEX IF NOT EXISTS idx_tracks_library ON tracks(library_id);
CREATE TABLE IF NOT EXISTS playlists(
  id INTEGER PRIMARY KEY,
  title TEXT NOT NULL,
  summary TEXT,
  cover_path TEXT,
  created INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS playlist_items(
  id INTEGER PRIMARY KEY,
  playlist_id INTEGER NOT NULL REFERENCES playlists(id) ON DELETE CASCADE,
  track_id INTEGER NOT NULL REFERENCES tracks(id) ON DELETE CASCADE,
  position INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_playlist_items ON playlist_items(playlist_id, position);
CREATE TABLE IF NOT EXISTS waiting_tags(
  track_id INTEGER PRIMARY KEY REFERENCES tracks(id) ON DELETE CASCADE,
  changes TEXT NOT NULL,
  cover BLOB
);
CREATE TABLE IF NOT EXISTS track_artists(
  track_id INTEGER NOT NULL REFERENCES tracks(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  artist_id INTEGER NOT NULL,
  PRIMARY KEY(track_id, position)
);
CREATE INDEX IF NOT EXISTS idx_track_artists_artist ON track_artists(artist_id);
CREATE TABLE IF NOT EXISTS album_artists(
  album_id INTEGER NOT NULL REFERENCES albums(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  artist_id INTEGER NOT NULL,
  PRIMARY KEY(album_id, position)
);
CREATE INDEX IF NOT EXISTS idx_album_artists_artist ON album_artists(artist_id);
CREATE TABLE IF NOT EXISTS track_credits(
  track_id INTEGER NOT NULL REFERENCES tracks(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  role TEXT NOT NULL,
  name TEXT NOT NULL,
  instrument TEXT,
  artist_id INTEGER,
  PRIMARY KEY(track_id, position)
);
CREATE INDEX IF NOT EXISTS idx_track_credits_artist ON track_credits(artist_id, role);
CREATE INDEX IF NOT EXISTS idx_track_credits_role ON track_credits(role, track_id, position);
CREATE TABLE IF NOT EXISTS mount_points(
  library_id INTEGER NOT NULL,
  path TEXT NOT NULL,
  device INTEGER NOT NULL,
  PRIMARY KEY(library_id, path)
);
CREATE TABLE IF NOT EXISTS index_stamps(
  library_id INTEGER PRIMARY KEY,
  generation INTEGER NOT NULL
);
)sql";

// One column to add with ALTER TABLE. SQLite accepts a NOT NULL column there only with a default
// that is not null, which is why `type` can carry more than a type name, as in "INTEGER NOT NULL
// DEFAULT 0".
struct AddedColumn {
  std::string_view table;
  std::string_view column;
  std::string_view type;
};

// In the order the columns were added over the file's history; columns the schema above has are skipped.
constexpr AddedColumn kAddedColumns[] = {
    {"tracks", "artists", "TEXT"},
    {"tracks", "album_artists", "TEXT"},
    {"tracks", "compilation", "INTEGER"},
    {"albums", "compilation", "INTEGER"},
    {"albums", "artist_refs", "TEXT"},
    {"tracks", "work", "TEXT"},
    {"tracks", "movement_name", "TEXT"},
    {"tracks", "movement_no", "INTEGER"},
    {"tracks", "movement_count", "INTEGER"},
    {"tracks", "sample_rate", "INTEGER"},
    {"libraries", "reader_version", "INTEGER"},
    {"tracks", "bit_depth", "INTEGER"},
    {"tracks", "added", "INTEGER"},
    {"albums", "added", "INTEGER"},
    {"artists", "art_path", "TEXT"},
    {"artists", "background_path", "TEXT"},
    {"tracks", "gain", "REAL"},
    {"tracks", "album_gain", "REAL"},
    {"tracks", "peak", "REAL"},
    {"tracks", "album_peak", "REAL"},
    {"tracks", "media_kind", "TEXT"},
    {"tracks", "podcast_feed", "TEXT"},
    {"tracks", "episode_id", "TEXT"},
    {"tracks", "description", "TEXT"},
    {"tracks", "chapters", "TEXT"},
    {"tracks", "grouping_tag", "TEXT"},
    {"tracks", "series", "TEXT"},
    {"tracks", "series_part", "REAL"},
    {"albums", "narrator", "TEXT"},
    {"albums", "series", "TEXT"},
    {"albums", "series_part", "REAL"},
    {"tracks", "disc_subtitle", "TEXT"},
    {"tracks", "moods", "TEXT"},
    {"tracks", "comment", "TEXT"},
    {"tracks", "release_type", "TEXT"},
    {"tracks", "label", "TEXT"},
    {"tracks", "original_year", "INTEGER"},
    {"tracks", "bpm", "INTEGER"},
    {"albums", "release_type", "TEXT"},
    {"albums", "label", "TEXT"},
    {"albums", "original_year", "INTEGER"},
    {"tracks", "reader_version", "INTEGER NOT NULL DEFAULT 0"},
    {"libraries", "scanned", "INTEGER"},
};

// `name` and `timing` are joined with kTriggerBody into the full statement, so changing the timing
// text here is enough for ensureTrigger to replace the trigger in existing files.
struct TriggerDef {
  std::string_view name;
  std::string_view timing;
};

// An UPDATE OF trigger fires when a listed column is named in the SET clause, even if its value
// stays the same. Writes that set only columns such as play_count, rating or seen therefore leave
// the counter alone. The list names columns that exist only through kAddedColumns.
constexpr TriggerDef kTriggers[] = {
    {"tracks_gen_insert", "AFTER INSERT ON tracks"},
    {"tracks_gen_delete", "AFTER DELETE ON tracks"},
    {"tracks_gen_update",
     "AFTER UPDATE OF library_id, artist, artists, album_artist, album_artists, album, year, genres, art_path, added, "
     "compilation, series, grouping_tag, series_part, release_type, original_year, label ON tracks"},
    {"albums_gen_art", "AFTER UPDATE OF art_path ON albums"},
    {"credits_gen_insert", "AFTER INSERT ON track_credits"},
    {"credits_gen_delete", "AFTER DELETE ON track_credits"},
    {"credits_gen_update", "AFTER UPDATE OF role, name ON track_credits"},
};

// SQLite triggers run once per row, so inserting 500 tracks in one statement raises `v` by 500. A
// different value means that something changed, not how many operations there were. Without the
// row with id 1 the update would match nothing and raise no error.
constexpr std::string_view kTriggerBody = "BEGIN UPDATE rebuild_gen SET v = v + 1 WHERE id = 1; END";

bool hasColumn(base::Database& db, std::string_view table, std::string_view column) {
  auto info = db.prepare("PRAGMA table_info(" + std::string(table) + ")");
  while (info.step())
    if (info.columnText(1) == column) return true;
  return false;
}

// Gives the CREATE statement as SQLite keeps it, or none when there is no such object or it has no
// text, as with the indexes SQLite makes by itself for UNIQUE.
std::optional<std::string> storedSql(base::Database& db, std::string_view type, std::string_view name) {
  auto statement = db.prepare("SELECT sql FROM sqlite_master WHERE type = ? AND name = ?");
  statement.bindAll(type, name);
  if (!statement.step() || statement.isNull(0)) return std::nullopt;
  return statement.columnText(0);
}

void ensureTrigger(base::Database& db, const TriggerDef& trigger) {
  // Written without IF NOT EXISTS because SQLite drops those words from the text it stores; with
  // them the comparison below would never match and the trigger would be replaced at every run.
  const std::string wanted = "CREATE TRIGGER " + std::string(trigger.name) + " " + std::string(trigger.timing) + " " +
                             std::string(kTriggerBody);
  const auto stored = storedSql(db, "trigger", trigger.name);
  if (stored && base::text::squeezeSpaces(*stored) == wanted) return;
  if (stored) db.exec("DROP TRIGGER IF EXISTS " + std::string(trigger.name));
  // Cuts off the 14 characters of "CREATE TRIGGER" and keeps the space after them, so the rest
  // joins on as "CREATE TRIGGER IF NOT EXISTS tracks_gen_insert AFTER INSERT ON tracks ...".
  db.exec("CREATE TRIGGER IF NOT EXISTS" + wanted.substr(std::string_view("CREATE TRIGGER").size()));
}

/// A GRegex match of a caseless pattern: the start and end of the whole match, or none.
std::optional<std::pair<std::size_t, std::size_t>> findCaseless(const std::string& text, const char* pattern) {
  GRegex* regex = g_regex_new(pattern, G_REGEX_CASELESS, GRegexMatchFlags(0), nullptr);
  // A pattern that does not compile gives the same answer as one that does not match.
  if (!regex) return std::nullopt;
  GMatchInfo* info = nullptr;
  std::optional<std::pair<std::size_t, std::size_t>> out;
  if (g_regex_match(regex, text.c_str(), GRegexMatchFlags(0), &info)) {
    int start = 0, end = 0;
    // Group 0 is the whole match, and the positions are byte offsets, so callers can pass them
    // straight to substr.
    if (g_match_info_fetch_pos(info, 0, &start, &end)) out.emplace(std::size_t(start), std::size_t(end));
  }
  // GLib fills in the match info even when nothing matched, so it is freed on both paths.
  g_match_info_free(info);
  g_regex_unref(regex);
  return out;
}

std::int64_t countRows(base::Database& db, std::string_view sql) {
  auto statement = db.prepare(sql);
  std::int64_t n = 0;
  while (statement.step()) ++n;
  return n;
}

/// Older files declared the track id without AUTOINCREMENT, which lets SQLite give a deleted track's id to a new
/// one; the table is copied once into the AUTOINCREMENT form with every id, index and trigger kept.
void keepTrackIdsUnique(base::Database& db) {
  const auto stored = storedSql(db, "table", "tracks");
  if (!stored) return;
  std::string upper = *stored;
  for (auto& c : upper) c = static_cast<char>(g_ascii_toupper(c));
  // The converted table has this word in its stored text, so this is what makes later runs stop
  // here.
  if (upper.find("AUTOINCREMENT") != std::string::npos) return;
  const auto idColumn = findCaseless(*stored, "\\bid\\s+INTEGER\\s+PRIMARY\\s+KEY\\b");
  const auto head = findCaseless(*stored, "^\\s*CREATE\\s+TABLE\\s+(IF\\s+NOT\\s+EXISTS\\s+)?(\"tracks\"|tracks)\\b");
  // Both edits below cut the text by position and need the id column to come after the table name.
  // A declaration of another shape is left as it is, before anything has been changed.
  if (!idColumn || !head || idColumn->first < head->second) return;
  // For "CREATE TABLE tracks(id INTEGER PRIMARY KEY, path TEXT)" the head is 0 to 19 and the id
  // column 20 to 42. The id part is replaced first; as it lies behind the head, offset 19 still
  // holds for the next cut, which gives "CREATE TABLE tracks_kz_new(id INTEGER PRIMARY KEY
  // AUTOINCREMENT, path TEXT)".
  std::string created =
      stored->substr(0, idColumn->first) + "id INTEGER PRIMARY KEY AUTOINCREMENT" + stored->substr(idColumn->second);
  created = "CREATE TABLE tracks_kz_new" + created.substr(head->second);

  std::vector<std::string> extras;
  {
    // Dropping the table drops its indexes and triggers too, so their text is collected
    // beforehand. Those without text belong to constraints such as UNIQUE and come back with the
    // new table. The block ends the statement's life before the tables are changed.
    auto statement = db.prepare(
        "SELECT sql FROM sqlite_master WHERE tbl_name = 'tracks' AND type IN ('index', 'trigger') AND sql IS NOT NULL");
    while (statement.step()) extras.push_back(statement.columnText(0));
  }
  const std::int64_t violationsBefore = countRows(db, "PRAGMA foreign_key_check");
  db.exec("PRAGMA foreign_keys=OFF");
  try {
    db.exec("BEGIN IMMEDIATE");
    try {
      db.exec(created);
      // SELECT * fits because the new table is made from the old one's own text and has the same
      // columns in the same order.
      db.exec("INSERT INTO tracks_kz_new SELECT * FROM tracks");
      db.exec("DROP TABLE tracks");
      db.exec("ALTER TABLE tracks_kz_new RENAME TO tracks");
      // Only after the rename, since these statements name `tracks`.
      for (const auto& sql : extras) db.exec(sql);
      auto highest = db.prepare("SELECT COALESCE(MAX(id), 0) FROM tracks");
      highest.step();
      const std::int64_t top = highest.columnInt(0);
      // Leaves exactly one sequence row for the table, set to the highest id present: with 41 as
      // the highest, the next track gets 42, and an empty table starts at 1.
      db.exec("DELETE FROM sqlite_sequence WHERE name IN ('tracks', 'tracks_kz_new')");
      db.run("INSERT INTO sqlite_sequence(name, seq) VALUES ('tracks', ?)", top);
      // Compared with the count from before, so a file that already had 2 violations can still be
      // converted, while a third undoes everything.
      if (countRows(db, "PRAGMA foreign_key_check") > violationsBefore)
        throw std::runtime_error("The change would break what refers to tracks");
      db.exec("COMMIT");
    } catch (...) {
      db.exec("ROLLBACK");
      throw;
    }
  } catch (...) {
    db.exec("PRAGMA foreign_keys=ON");
    throw;
  }
  db.exec("PRAGMA foreign_keys=ON");
}

// Readers before this one stored FLAC in Ogg, WMA and raw AAC files with no length, at the current reader
// version. Those rows are put one version back, once (the database's user version records that it was done), so
// that the next scan reads them again; a file that really has no length is not read again at every start.
void rereadMissedLengths(base::Database& db) {
  auto version = db.prepare("PRAGMA user_version");
  if (version.step() && version.columnInt(0) >= 1) return;
  // Rows already below the lowered version keep their own number, so none is raised by this.
  db.run(
      "UPDATE tracks SET reader_version = ? WHERE duration_ms = 0 AND reader_version >= ? AND "
      "(lower(path) LIKE '%.ogg' OR lower(path) LIKE '%.oga' OR lower(path) LIKE '%.wma' OR lower(path) LIKE "
      "'%.aac')",
      kReaderVersion - 1, kReaderVersion - 1);
  // Set even when no row matched, so a new file is marked as done at its first run.
  db.exec("PRAGMA user_version = 1");
}

}  // namespace

void migrateLibraryDb(base::Database& db) {
  // IF NOT EXISTS leaves an existing table in its old shape, so a column written only into kSchema
  // never reaches older files; it needs an entry in kAddedColumns as well. An index on such a
  // column cannot stand in kSchema, which runs before the column is added.
  db.exec(kSchema);
  bool addedReaderVersion = false, addedScanned = false;
  for (const auto& added : kAddedColumns) {
    if (hasColumn(db, added.table, added.column)) continue;
    db.exec("ALTER TABLE " + std::string(added.table) + " ADD COLUMN " + std::string(added.column) + " " +
            std::string(added.type));
    if (added.table == "tracks" && added.column == "reader_version") addedReaderVersion = true;
    if (added.table == "libraries" && added.column == "scanned") addedScanned = true;
  }
  // Tracks take over the version once kept for their whole library, or 0 if there is none. This
  // happens only in the run that adds the column, as later it would overwrite the versions of
  // single rows.
  if (addedReaderVersion)
    db.exec(
        "UPDATE tracks SET reader_version = COALESCE((SELECT l.reader_version FROM libraries l "
        "WHERE l.id = tracks.library_id), 0)");
  // Libraries that already have tracks count as scanned now; those without any keep NULL.
  if (addedScanned)
    db.run("UPDATE libraries SET scanned = ? WHERE id IN (SELECT DISTINCT library_id FROM tracks)", base::wallMs());
  db.exec("CREATE TABLE IF NOT EXISTS rebuild_gen(id INTEGER PRIMARY KEY CHECK (id = 1), v INTEGER NOT NULL)");
  // The CHECK allows a single row, and OR IGNORE keeps the count it has reached.
  db.exec("INSERT OR IGNORE INTO rebuild_gen(id, v) VALUES (1, 0)");
  rereadMissedLengths(db);
  for (const auto& trigger : kTriggers) ensureTrigger(db, trigger);
  // Last, so that the copy takes along the added columns and current triggers. A failure here is
  // only logged and the conversion is tried again at the next run, while an error in an earlier
  // step goes to the caller.
  try {
    keepTrackIdsUnique(db);
  } catch (const std::exception& error) {
    base::log("library db: track ids stay in the old form for now: {}", error.what());
  }
}

}  // namespace kz::local
