// The library database: a fresh file's form, the migration of an older file, the track and library writes and
// the index rebuild in both forms.
#include "kz_core/local/local_db.hpp"

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

namespace kz::local {
namespace {

namespace fs = std::filesystem;

// Each test works in a folder under HOME named after itself, so tests do not meet in one database
// file. A second call inside the same test would delete what the first one made, so a test calls
// this once and keeps the path.
fs::path testDir() {
  fs::path dir = fs::path(getenv("HOME")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
  fs::remove_all(dir);  // a repeated run starts clean
  fs::create_directories(dir);
  return dir;
}

// Column 1 of a table_info row is the name, and the rows come in declaration order, so front() and
// back() are the first and last columns of the table. The name is pasted into the SQL and must be
// a plain identifier.
std::vector<std::string> columnsOf(base::Database& db, const std::string& table) {
  std::vector<std::string> out;
  auto s = db.prepare("PRAGMA table_info(" + table + ")");
  while (s.step()) out.push_back(s.columnText(1));
  return out;
}

// Answers the first column of the first row. No row gives -1, which cannot be mistaken for a count
// of zero.
std::int64_t scalar(base::Database& db, const std::string& sql) {
  auto s = db.prepare(sql);
  return s.step() ? s.columnInt(0) : -1;
}

// No row and a NULL value both come back as "<null>". An aggregate such as group_concat over no
// rows yields one NULL row, so an empty selection reads the same way.
std::string text(base::Database& db, const std::string& sql) {
  auto s = db.prepare(sql);
  return s.step() && !s.isNull(0) ? s.columnText(0) : "<null>";
}

// Builds a write with fixed stamps (time 1000, size 10) and the file's stem as title:
// "/music/a/01.mp3" is titled "01". Without artists the album artist is also the track artist.
TrackWrite track(std::int64_t library, const std::string& path, const std::string& album,
                 const std::string& albumArtist, std::vector<std::string> artists = {}) {
  TrackWrite w;
  w.libraryId = library;
  w.path = path;
  w.mtimeMs = 1000;
  w.size = 10;
  w.codec = "mp3";
  w.tags.title = fs::path(path).stem().string();
  w.tags.album = album;
  w.tags.albumArtist = albumArtist;
  w.tags.artist = artists.empty() ? albumArtist : artists.front();
  // The list is filled only for two or more names. {"The Band", "Guest"} gives artist "The Band"
  // plus both in the list, while a single name lives in artist alone.
  if (artists.size() > 1) w.tags.artists = artists;
  return w;
}

TEST(LocalDbTest, FreshFileHasTheWholeSchemaAndOpensTwiceUnchanged) {
  const auto path = testDir() / "library.db";
  {
    auto db = LocalDb::open(path);
    const auto tracks = columnsOf(db.db(), "tracks");
    // The positions matter as well as the count: kOldSchema below has 34 columns with seen at 30
    // and artists at 31, the same places as here, so a migrated and a fresh table agree on them.
    ASSERT_EQ(tracks.size(), 54u);
    EXPECT_EQ(tracks.front(), "id");
    EXPECT_EQ(tracks[30], "seen");
    EXPECT_EQ(tracks[31], "artists");
    EXPECT_EQ(tracks.back(), "reader_version");
    EXPECT_EQ(columnsOf(db.db(), "albums").back(), "original_year");
    EXPECT_EQ(columnsOf(db.db(), "libraries").back(), "scanned");
    EXPECT_EQ(scalar(db.db(), "SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"), 7);
    EXPECT_EQ(scalar(db.db(), "SELECT v FROM rebuild_gen WHERE id = 1"), 0);
    db.close();
  }
  std::string before;
  {
    // The text is taken at the second opening and compared with the third, so a table, index or
    // trigger that an opening adds or rewrites shows up as a difference.
    auto db = LocalDb::open(path);
    before = text(db.db(), "SELECT group_concat(sql, ';') FROM sqlite_master");
  }
  auto again = LocalDb::open(path);
  EXPECT_EQ(text(again.db(), "SELECT group_concat(sql, ';') FROM sqlite_master"), before);
  EXPECT_EQ(scalar(again.db(), "SELECT v FROM rebuild_gen WHERE id = 1"), 0);
}

TEST(LocalDbTest, EncodingsAndSortKeys) {
  // One artist needs no list and is stored as nothing, unlike a single mood below, which is kept.
  EXPECT_EQ(LocalDb::joinArtists({"A"}), std::nullopt);
  // The literal is split because a hex escape swallows every hex digit after it: "\x1fB" would be
  // read as one escape, 1fB.
  EXPECT_EQ(LocalDb::joinArtists({"A", "B"}),
            "A\x1f"
            "B");
  EXPECT_EQ(LocalDb::joinMoods({"calm"}), "calm");
  EXPECT_TRUE(LocalDb::splitArtists(std::nullopt).empty());
  EXPECT_TRUE(LocalDb::splitArtists("").empty());
  EXPECT_EQ(LocalDb::splitArtists("A\x1f"
                                  "B"),
            (std::vector<std::string>{"A", "B"}));
  // Outer blanks go, then a leading "The" in either case, but only when a space and more text
  // follow. "Theatre" therefore stays whole, and "The" alone is kept rather than becoming an empty
  // key.
  const std::pair<const char*, const char*> keys[] = {
      {"  The Beatles ", "Beatles"}, {"Theatre", "Theatre"}, {"THE WHO", "WHO"}, {"The", "The"}};
  for (const auto& [in, out] : keys) EXPECT_EQ(LocalDb::sortKey(in), out) << in;
}

TEST(LocalDbTest, UpsertKeepsIdAddedRatingAndPlays) {
  auto db = LocalDb::open(testDir() / "library.db");
  const auto lib = db.addLibrary("Music", "/music");
  // The path identifies a library: adding it again under another name answers the existing id.
  EXPECT_EQ(db.addLibrary("Other name", "/music"), lib);
  // The first write carries art and credits and the second has neither, which separates what an
  // upsert keeps from what it replaces.
  auto first = track(lib, "/music/a/01.mp3", "A", "X");
  first.artPath = "/art/1.jpg";
  first.tags.credits = {{CreditRole::composer, "Bach"}, {CreditRole::performer, "Gould", std::nullopt, "piano"}};
  db.upsertTrack(first);
  const auto id = scalar(db.db(), "SELECT id FROM tracks");
  const auto added = scalar(db.db(), "SELECT added FROM tracks");
  db.db().exec("UPDATE tracks SET rating = 8, play_count = 3, last_played = 5");
  auto second = track(lib, "/music/a/01.mp3", "A", "X", {"P", "Q"});
  second.tags.title = "New";
  second.mtimeMs = 2000;
  db.upsertTrack(second);
  EXPECT_EQ(scalar(db.db(), "SELECT count(*) FROM tracks"), 1);
  EXPECT_EQ(scalar(db.db(), "SELECT id FROM tracks"), id);
  EXPECT_EQ(scalar(db.db(), "SELECT added FROM tracks"), added);
  // 8 + 3 + 5 = 16: the rating, play count and last play set by hand all survive the second write.
  EXPECT_EQ(scalar(db.db(), "SELECT rating + play_count + last_played FROM tracks"), 16);
  // Title and time come from the second write. The art path stays from the first, since a write
  // without art does not clear it.
  EXPECT_EQ(text(db.db(), "SELECT title || mtime || art_path FROM tracks"), "New2000/art/1.jpg");
  EXPECT_EQ(text(db.db(), "SELECT artists FROM tracks"), "P\x1fQ");
  // Absent compilation and moods are stored as NULL but absent genres as an empty string. A NULL
  // there would turn the whole concatenation into NULL and the answer into "<null>".
  EXPECT_EQ(text(db.db(), "SELECT quote(compilation) || '|' || quote(moods) || '|' || genres FROM tracks"),
            "NULL|NULL|");
  // Credits are replaced as a set, so a write that has none removes both earlier rows.
  EXPECT_EQ(scalar(db.db(), "SELECT count(*) FROM track_credits"), 0);
  const auto stamps = db.trackStamps(lib);
  ASSERT_EQ(stamps.size(), 1u);
  ASSERT_NE(stamps.get("/music/a/01.mp3"), nullptr);
  // The fields are id, file time, reader version and size. The upsert stamps the row with the
  // current reader version, though track() sets none.
  EXPECT_EQ(*stamps.get("/music/a/01.mp3"), (TrackStamps{id, 2000, kReaderVersion, 10}));
}

TEST(LocalDbTest, DeletingATrackEmptiesItsPlacesAndRemovalIsAllOrNothing) {
  auto db = LocalDb::open(testDir() / "library.db");
  const auto lib = db.addLibrary("Music", "/music");
  db.upsertTrack(track(lib, "/music/a/01.mp3", "A", "X"));
  db.upsertTrack(track(lib, "/music/a/02.mp3", "A", "X"));
  // Without a rebuild there would be no album or artist rows, and the count after the failed
  // removal below relies on one of each.
  db.rebuildIndex(lib);
  db.db().exec("INSERT INTO playlists(title, created) VALUES ('P', 0)");
  db.db().exec("INSERT INTO playlist_items(playlist_id, track_id, position) SELECT 1, id, id FROM tracks");
  db.db().exec("INSERT INTO waiting_tags(track_id, changes) SELECT id, '{}' FROM tracks");
  // The first track of a fresh file has id 1. Its playlist place and waiting change go with it,
  // leaving one of two in each table.
  db.deleteTracks({1});
  EXPECT_EQ(scalar(db.db(), "SELECT count(*) FROM playlist_items"), 1);
  EXPECT_EQ(scalar(db.db(), "SELECT count(*) FROM waiting_tags"), 1);

  // A trigger that refuses the library row's deletion makes the removal fail half-way.
  db.db().exec("CREATE TEMP TRIGGER refuse BEFORE DELETE ON libraries BEGIN SELECT RAISE(ABORT, 'no'); END");
  EXPECT_THROW(db.removeLibrary(lib), base::SqliteError);
  // One remaining track, one album, one artist and one library make 4. A removal that kept its
  // earlier deletions after the refusal would leave fewer.
  EXPECT_EQ(scalar(db.db(), "SELECT count(*) FROM tracks") + scalar(db.db(), "SELECT count(*) FROM albums") +
                scalar(db.db(), "SELECT count(*) FROM artists") + scalar(db.db(), "SELECT count(*) FROM libraries"),
            4);
  db.db().exec("DROP TRIGGER temp.refuse");
  db.removeLibrary(lib);
  EXPECT_EQ(scalar(db.db(), "SELECT count(*) FROM tracks") + scalar(db.db(), "SELECT count(*) FROM albums"), 0);

  db.addLibrary("abc", "/a");
  db.addLibrary("Abd", "/b");
  const auto libraries = db.libraries();
  ASSERT_EQ(libraries.size(), 2u);
  // The order goes by bytes: "A" sorts before "a", so "Abd" leads. Ignoring case, or keeping the
  // order of adding, would put "abc" first.
  EXPECT_EQ(libraries[0].name, "Abd");
}

/// The index of a library as text, for comparing the two rebuild forms.
std::string indexOf(base::Database& db) {
  // quote() spells NULL out as text, as a bare NULL would blank its whole line and group_concat
  // would skip it. The zero character inside album keys becomes "|" so that it cannot cut the text
  // short. The final ORDER BY sorts all the kinds together, so row order does not matter, but ids
  // are part of the lines and must be equal too.
  return text(db,
              "SELECT group_concat(x, '\n') FROM ("
              "SELECT 'ar ' || id || ' ' || key || ' ' || name || ' ' || sort_name AS x FROM artists UNION ALL "
              "SELECT 'al ' || id || ' ' || replace(key, char(0), '|') || ' ' || quote(artist_id) || ' ' || "
              "sort_title || ' ' || quote(artist_refs) || ' ' || quote(narrator) || ' ' || quote(series) || ' ' "
              "|| quote(series_part) FROM albums UNION ALL "
              "SELECT 'tr ' || id || ' ' || quote(artist_id) || ' ' || quote(album_id) FROM tracks UNION ALL "
              "SELECT 'ta ' || track_id || ' ' || position || ' ' || artist_id FROM track_artists UNION ALL "
              "SELECT 'aa ' || album_id || ' ' || position || ' ' || artist_id FROM album_artists UNION ALL "
              "SELECT 'cr ' || track_id || ' ' || position || ' ' || quote(artist_id) FROM track_credits "
              "ORDER BY 1)");
}

// In a fresh database the tracks get ids 1 to 8 in the order written, matching their file names.
// The tests below address tracks 1 and 3 by id, so new cases belong at the end.
void fillMixedLibrary(LocalDb& db, std::int64_t lib) {
  db.upsertTrack(track(lib, "/m/1.mp3", "The Album", "The Band"));
  // Differs from track 1 in ASCII case only, so both fall into one album. It also has a guest,
  // while track 1 has no artists beyond its album artist.
  db.upsertTrack(track(lib, "/m/2.mp3", "the album", "the band", {"The Band", "Guest"}));
  auto blank = track(lib, "/m/3.mp3", "Duo", "A", {"A", "B"});
  blank.tags.albumArtists = {"A", "B"};
  // Replaces the list track() made from {"A", "B"}, putting a blank name between two real ones.
  blank.tags.artists = {"A", " ", "C"};
  db.upsertTrack(blank);
  auto book1 = track(lib, "/m/4.mp3", "Book", "Reader");
  book1.tags.credits = {{CreditRole::composer, "X"}};
  book1.tags.grouping = "Saga";
  // Copied after the credit and grouping are set, so both books credit X under "Saga". With only
  // book3 crediting Y, X leads two to one.
  auto book2 = book1;
  book2.path = "/m/5.mp3";
  auto book3 = track(lib, "/m/6.mp3", "Book", "Reader");
  book3.tags.credits = {{CreditRole::composer, "Y"}};
  db.upsertTrack(book1);
  db.upsertTrack(book2);
  db.upsertTrack(book3);
  db.upsertTrack(track(lib, "/m/7.mp3", "Écho", "Z"));
  db.upsertTrack(track(lib, "/m/8.mp3", "écho", "Z"));
}

TEST(LocalDbTest, RebuildDerivesAlbumsArtistsAndLinks) {
  auto db = LocalDb::open(":memory:");
  const auto lib = db.addLibrary("Music", "/m");
  fillMixedLibrary(db, lib);
  db.rebuildIndex(lib);
  auto& d = db.db();
  // ASCII case makes one album; a non-ASCII capital makes two.
  EXPECT_EQ(scalar(d, "SELECT count(*) FROM albums WHERE key = 'the band' || char(0) || 'the album'"), 1);
  // An album key is the lowered album artist, a zero character and the lowered title. Only ASCII
  // letters are lowered, so "Écho" and "écho" keep different keys.
  EXPECT_EQ(scalar(d, "SELECT count(*) FROM albums WHERE artist_name = 'Z'"), 2);
  // LIKE ignores ASCII case, so this finds the album whichever track's spelling became its title.
  // Skipping the four characters of "The " leaves the expected sort title, "Album" or "album".
  EXPECT_EQ(text(d, "SELECT sort_title FROM albums WHERE title LIKE 'the album'"),
            text(d, "SELECT substr(title, 5) FROM albums WHERE title LIKE 'the album'"));
  // Track artists: none for a track whose artist is its album artist; a blank middle name leaves a gap.
  EXPECT_EQ(scalar(d, "SELECT count(*) FROM track_artists WHERE track_id = 1"), 0);
  // The names are "A", " " and "C": the blank at position 1 gets no row, and C keeps position 2
  // instead of moving up.
  EXPECT_EQ(text(d, "SELECT group_concat(position) FROM track_artists WHERE track_id = 3"), "0,2");
  EXPECT_EQ(text(d, "SELECT artist_refs FROM albums WHERE title = 'Duo'"),
            text(d,
                 "SELECT json_array(json_object('name', 'A', 'id', (SELECT id FROM artists WHERE key = 'a')), "
                 "json_object('name', 'B', 'id', (SELECT id FROM artists WHERE key = 'b')))"));
  // Two tracks credit X, one Y: X narrates; the grouping stands in for the missing series.
  EXPECT_EQ(text(d, "SELECT narrator || '/' || series || '/' || quote(series_part) FROM albums WHERE title = 'Book'"),
            "X/Saga/NULL");
  // A composer who never performs keeps an artist row, linked from the credit.
  EXPECT_EQ(scalar(d, "SELECT count(*) FROM track_credits c JOIN artists a ON a.id = c.artist_id AND a.key = 'y'"), 1);
  // An album whose last track is gone is deleted with its album artists.
  db.deleteTracks({3});
  // The album is dropped by the rebuild, so deleting the tracks must be followed by one.
  db.rebuildIndex(lib);
  EXPECT_EQ(scalar(d, "SELECT count(*) FROM albums WHERE title = 'Duo'"), 0);
  // The whole table is empty because the other albums here, each with a single album artist, have
  // no rows in it.
  EXPECT_EQ(scalar(d, "SELECT count(*) FROM album_artists"), 0);
}

TEST(LocalDbTest, StagedRebuildGivesThePlainResultAndWritesNothingTheSecondTime) {
  const auto dir = testDir();
  auto plain = LocalDb::open(dir / "plain.db");
  auto staged = LocalDb::open(dir / "staged.db");
  for (auto* db : {&plain, &staged}) {
    const auto lib = db->addLibrary("Music", "/m");
    fillMixedLibrary(*db, lib);
    // An artist that no track names, with a rating of its own. The test asks only that both forms
    // treat it alike. Library id 1 can be written out because each file is fresh.
    db->db().exec(
        "INSERT INTO artists(library_id, key, name, sort_name, rating) VALUES (1, 'gone', 'Gone', 'Gone', 3)");
  }
  plain.rebuildIndex(1);
  staged.rebuildIndexStaged(1);
  EXPECT_EQ(indexOf(staged.db()), indexOf(plain.db()));
  // Values that no tag supplies. A rebuild that deleted albums and inserted them again would lose
  // them, even if the index text came out equal.
  staged.db().exec("UPDATE albums SET rating = 9, summary = 'kept'");
  const auto generation = staged.rebuildGeneration();
  staged.rebuildIndexStaged(1);
  // The generation rises by exactly one even when the rebuild finds nothing to change.
  EXPECT_EQ(staged.rebuildGeneration(), generation + 1);
  EXPECT_EQ(indexOf(staged.db()), indexOf(plain.db()));
  EXPECT_EQ(scalar(staged.db(), "SELECT count(*) FROM albums WHERE rating = 9 AND summary = 'kept'"),
            scalar(staged.db(), "SELECT count(*) FROM albums"));
  // Whatever temporary tables the staged form uses must be gone afterwards, since they would
  // otherwise stay with the connection.
  EXPECT_EQ(scalar(staged.db(), "SELECT count(*) FROM sqlite_temp_master"), 0);

  // A later change reaches the staged form like the plain one.
  plain.db().exec("UPDATE tracks SET album = 'Moved' WHERE id = 1");
  // Track 1 leaves the album it shared with track 2, so a new album appears while the old one
  // stays.
  plain.rebuildIndex(1);
  staged.db().exec("UPDATE tracks SET album = 'Moved' WHERE id = 1");
  staged.rebuildIndexStaged(1);
  EXPECT_EQ(indexOf(staged.db()), indexOf(plain.db()));
}

// A file of the previous schema: track ids without AUTOINCREMENT, the reader version kept per library, fewer
// columns, and a generation trigger of an older text.
constexpr const char* kOldSchema = R"sql(
CREATE TABLE libraries(id INTEGER PRIMARY KEY, name TEXT NOT NULL, path TEXT NOT NULL UNIQUE, reader_version INTEGER);
CREATE TABLE artists(id INTEGER PRIMARY KEY, library_id INTEGER NOT NULL, key TEXT NOT NULL, name TEXT NOT NULL,
  sort_name TEXT NOT NULL, rating REAL, summary TEXT, art_path TEXT, UNIQUE(library_id, key));
CREATE TABLE albums(id INTEGER PRIMARY KEY, library_id INTEGER NOT NULL, key TEXT NOT NULL, artist_id INTEGER,
  title TEXT NOT NULL, sort_title TEXT NOT NULL, artist_name TEXT NOT NULL, year INTEGER, genres TEXT, art_path TEXT,
  rating REAL, summary TEXT, added INTEGER, compilation INTEGER, artist_refs TEXT, UNIQUE(library_id, key));
CREATE TABLE tracks(id INTEGER PRIMARY KEY, library_id INTEGER NOT NULL, path TEXT NOT NULL UNIQUE,
  mtime INTEGER NOT NULL, size INTEGER NOT NULL, title TEXT NOT NULL, sort_title TEXT NOT NULL, artist TEXT NOT NULL,
  album_artist TEXT NOT NULL, album TEXT NOT NULL, track_no INTEGER, disc_no INTEGER, year INTEGER, genres TEXT,
  duration_ms INTEGER NOT NULL DEFAULT 0, codec TEXT, bitrate INTEGER, sample_rate INTEGER, bit_depth INTEGER,
  gain REAL, album_gain REAL, peak REAL, album_peak REAL, added INTEGER, art_path TEXT, artist_id INTEGER,
  album_id INTEGER, rating REAL, play_count INTEGER NOT NULL DEFAULT 0, last_played INTEGER,
  seen INTEGER NOT NULL DEFAULT 1, artists TEXT, album_artists TEXT, compilation INTEGER);
CREATE INDEX idx_tracks_album ON tracks(album_id);
CREATE INDEX idx_tracks_library ON tracks(library_id);
CREATE TABLE playlists(id INTEGER PRIMARY KEY, title TEXT NOT NULL, summary TEXT, cover_path TEXT,
  created INTEGER NOT NULL);
CREATE TABLE playlist_items(id INTEGER PRIMARY KEY,
  playlist_id INTEGER NOT NULL REFERENCES playlists(id) ON DELETE CASCADE,
  track_id INTEGER NOT NULL REFERENCES tracks(id) ON DELETE CASCADE, position INTEGER NOT NULL);
CREATE TABLE rebuild_gen(id INTEGER PRIMARY KEY CHECK (id = 1), v INTEGER NOT NULL);
INSERT INTO rebuild_gen VALUES (1, 7);
CREATE TRIGGER tracks_gen_update AFTER UPDATE OF artist, album ON tracks
  BEGIN UPDATE rebuild_gen SET v = v + 1 WHERE id = 1; END;
CREATE TRIGGER   tracks_gen_delete  AFTER DELETE ON tracks
  BEGIN   UPDATE rebuild_gen SET v = v + 1 WHERE id = 1;   END;
INSERT INTO libraries VALUES (1, 'Music', '/music', 15), (2, 'Empty', '/empty', NULL);
INSERT INTO tracks(id, library_id, path, mtime, size, title, sort_title, artist, album_artist, album, rating,
  play_count) VALUES (3, 1, '/music/a.mp3', 1, 1, 'A', 'A', 'X', 'X', 'Al', 9, 4),
  (7, 1, '/music/b.mp3', 1, 1, 'B', 'B', 'X', 'X', 'Al', NULL, 0);
INSERT INTO playlists VALUES (1, 'Mix', NULL, NULL, 100);
INSERT INTO playlist_items(playlist_id, track_id, position) VALUES (1, 7, 0), (1, 3, 1);
)sql";

TEST(LocalDbTest, OldFileMigratesWithItsPlaylistsAndNeverReusesAnId) {
  const auto path = testDir() / "library.db";
  // The temporary connection closes at the end of this statement, before LocalDb opens the file.
  base::Database::open(path).exec(kOldSchema);
  std::string deleteTrigger;
  {
    auto db = LocalDb::open(path);
    auto& d = db.db();
    // SQLite cannot add AUTOINCREMENT to an existing table, so the tracks table has to be made
    // anew and its rows, indexes and triggers carried over. The checks below cover what could get
    // lost on the way.
    EXPECT_NE(text(d, "SELECT sql FROM sqlite_master WHERE name = 'tracks'").find("AUTOINCREMENT"), std::string::npos);
    EXPECT_EQ(columnsOf(d, "tracks").back(), "reader_version");
    // Version 15 was stored on the library and now stands on the track, next to its old id, rating
    // and play count.
    EXPECT_EQ(text(d,
                   "SELECT group_concat(id || ':' || reader_version || ':' || rating || ':' || play_count) FROM "
                   "(SELECT * FROM tracks WHERE rating IS NOT NULL)"),
              "3:15:9.0:4");
    // playlist_items refers to tracks with ON DELETE CASCADE, so dropping the old table with
    // foreign keys on would have emptied the playlist.
    EXPECT_EQ(text(d, "SELECT group_concat(track_id) FROM (SELECT track_id FROM playlist_items ORDER BY position)"),
              "7,3");
    // "Music", with a reader version and tracks, counts as scanned. "Empty", with neither, does
    // not.
    EXPECT_EQ(scalar(d, "SELECT count(*) FROM libraries WHERE scanned IS NOT NULL"), 1);
    EXPECT_EQ(scalar(d, "SELECT count(*) FROM sqlite_master WHERE name IN ('idx_tracks_album', 'idx_tracks_library')"),
              2);
    // The stored 7 is kept: moving the rows to the new table does not count as a change to the
    // library.
    EXPECT_EQ(scalar(d, "SELECT v FROM rebuild_gen"), 7);
    // The trigger of another column list is replaced; the one differing only in white space stays as stored.
    EXPECT_NE(text(d, "SELECT sql FROM sqlite_master WHERE name = 'tracks_gen_update'").find("album_artists"),
              std::string::npos);
    deleteTrigger = text(d, "SELECT sql FROM sqlite_master WHERE name = 'tracks_gen_delete'");
    EXPECT_NE(deleteTrigger.find("  AFTER"), std::string::npos);
    // Removes the highest id, which sets up the check of the next id after reopening.
    db.deleteTracks({7});
  }
  auto db = LocalDb::open(path);
  EXPECT_EQ(text(db.db(), "SELECT sql FROM sqlite_master WHERE name = 'tracks_gen_delete'"), deleteTrigger);
  db.upsertTrack(track(1, "/music/c.mp3", "Al", "X"));
  // The highest id left is 3, so a plain INTEGER PRIMARY KEY would hand out 4. AUTOINCREMENT
  // remembers 7 across the reopening and gives 8, so an old id never comes to mean another track.
  EXPECT_EQ(scalar(db.db(), "SELECT id FROM tracks WHERE path = '/music/c.mp3'"), 8);
}

TEST(LocalDbTest, RowsStoredWithoutTheLengthOfFormatsOnceMissedAreReadAgainOnce) {
  const auto path = testDir() / "library.db";
  {
    auto db = LocalDb::open(path);
    const auto library = db.addLibrary("Music", "/music");
    // The capitals in "b.WMA" check that the extension is matched without regard to case.
    for (const char* file : {"/music/a.oga", "/music/b.WMA", "/music/c.aac", "/music/d.mp3", "/music/e.ogg"}) {
      auto w = track(library, file, "Al", "X");
      // Only e.ogg has a length. d.mp3 has none either, but its format is not among those read
      // again.
      w.tags.durationMs = std::string(file) == "/music/e.ogg" ? 1000 : 0;
      db.upsertTrack(w);
    }
    db.db().exec("PRAGMA user_version = 0");  // a file the earlier readers wrote
  }
  const auto stale = "SELECT group_concat(path) FROM (SELECT path FROM tracks WHERE reader_version < 16 ORDER BY path)";
  {
    auto db = LocalDb::open(path);
    // Opening lowered the reader version of these three rows, which marks them for another
    // reading.
    EXPECT_EQ(text(db.db(), stale), "/music/a.oga,/music/b.WMA,/music/c.aac");
    db.db().exec("UPDATE tracks SET reader_version = 16");  // read again, and still no length
  }
  auto db = LocalDb::open(path);
  // Marking them at each opening would have files that truly yield no length read again forever.
  // With no stale row left, group_concat gives NULL.
  EXPECT_EQ(text(db.db(), stale), "<null>");
}

TEST(LocalDbTest, OpenBesideABusyConnectionWaitsForIt) {
  const auto path = testDir() / "library.db";
  // Another program's connection, in the old journal mode, in the middle of a write.
  auto other = base::Database::open(path, {.wal = false});
  // BEGIN IMMEDIATE takes the write lock at once and holds it until the thread commits, 300 ms
  // later.
  other.exec("CREATE TABLE t(x); BEGIN IMMEDIATE; INSERT INTO t VALUES (1)");
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.exec("COMMIT");
  });
  // The opening starts while the lock is held and must wait instead of failing as busy. The macro
  // also catches an exception, so join() is still reached; destroying an unjoined thread would end
  // the program.
  EXPECT_NO_THROW(LocalDb::open(path));
  release.join();
}

TEST(LocalDbTest, ReaderRefusesWrites) {
  const auto path = testDir() / "library.db";
  // Creates the file with its tables first, so the insert below fails because the reader may not
  // write and not because a table is absent.
  LocalDb::open(path).close();
  auto reader = LocalDb::openReader(path);
  EXPECT_THROW(reader.db().exec("INSERT INTO libraries(name, path) VALUES ('a', 'b')"), base::SqliteError);
}

}  // namespace
}  // namespace kz::local
