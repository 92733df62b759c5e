// The index rebuild: artists, albums, their links and the derived album columns of one library, computed from its
// tracks and credits. The plain form works in place in one transaction; the staged form computes the same in
// temporary tables of its own connection and writes only the differences, in one short write transaction, when
// the rebuild generation shows that nothing it read has changed meanwhile.
#include <map>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "kz_core/local/local_db.hpp"

namespace kz::local {
namespace {

/// The six tables a rebuild works on: the real ones, or the connection's staging copies.
struct Tables {
  std::string_view tracks, artists, albums, trackArtists, albumArtists, credits;
};

constexpr Tables kReal{"tracks", "artists", "albums", "track_artists", "album_artists", "track_credits"};
constexpr Tables kStaged{"s_tracks", "s_artists", "s_albums", "s_track_artists", "s_album_artists", "s_credits"};

constexpr int kStagedTries = 3;

constexpr std::string_view kAlbumColumns =
    "library_id, key, artist_id, title, sort_title, artist_name, year, genres, art_path, added, compilation, "
    "artist_refs, narrator, series, series_part, release_type, label, original_year";

constexpr std::string_view kTempTables[] = {"s_tracks",        "s_artists",      "s_albums",        "s_track_artists",
                                            "s_album_artists", "s_credits",      "d_artists_add",   "d_artists_upd",
                                            "d_artists_del",   "d_albums_add",   "d_albums_upd",    "d_albums_del",
                                            "d_links",         "d_ta_add",       "d_ta_del",        "d_aa_add",
                                            "d_aa_del",        "d_credit_links", "credit_rows_once"};

/// The statement's text with the set's table names put in ({t}, {ar}, {al}, {ta}, {aa}, {cr}).
std::string sql(const Tables& set, std::string_view text) {
  return fmt::format(fmt::runtime(text), fmt::arg("t", set.tracks), fmt::arg("ar", set.artists),
                     fmt::arg("al", set.albums), fmt::arg("ta", set.trackArtists), fmt::arg("aa", set.albumArtists),
                     fmt::arg("cr", set.credits));
}

/// Runs one statement with the library id bound to ?1 (when it names it).
void runFor(base::Database& db, const std::string& text, std::int64_t library) {
  base::Statement statement = db.prepare(text);
  if (text.find("?1") != std::string::npos) statement.bind(1, library);
  while (statement.step()) {
  }
}

// A U+001F list split into rows; positions count every part from 0, blank parts are dropped after counting.
constexpr std::string_view kCreditRows = R"sql(
WITH RECURSIVE split(track_id, library_id, pos, part, rest) AS (
  SELECT id, library_id, 0, '', COALESCE(artists, artist) || char(31) FROM {t}
   WHERE library_id = ?1 AND (artists IS NOT NULL OR lower(trim(artist)) <> lower(trim(album_artist)))
  UNION ALL
  SELECT track_id, library_id, pos + 1, substr(rest, 1, instr(rest, char(31)) - 1),
         substr(rest, instr(rest, char(31)) + 1)
    FROM split WHERE rest <> ''
), credit_rows(track_id, library_id, position, name) AS (
  SELECT track_id, library_id, pos - 1, trim(part) FROM split WHERE pos > 0 AND trim(part) <> ''
)
)sql";

// The member rows of the tracks that pass the extra condition {cond}.
constexpr std::string_view kMemberRows = R"sql(
WITH RECURSIVE split(track_id, album_id, library_id, pos, part, rest) AS (
  SELECT id, album_id, library_id, 0, '', album_artists || char(31) FROM {t}
   WHERE library_id = ?1 AND album_artists IS NOT NULL {cond}
  UNION ALL
  SELECT track_id, album_id, library_id, pos + 1, substr(rest, 1, instr(rest, char(31)) - 1),
         substr(rest, instr(rest, char(31)) + 1)
    FROM split WHERE rest <> ''
), member_rows(track_id, album_id, library_id, position, name) AS (
  SELECT track_id, album_id, library_id, pos - 1, trim(part) FROM split WHERE pos > 0 AND trim(part) <> ''
)
)sql";

std::string memberRows(std::string_view condition) {
  return fmt::format(fmt::runtime(kMemberRows), fmt::arg("t", "{t}"), fmt::arg("cond", condition));
}

constexpr std::string_view kTheLess = "CASE WHEN lower({col}) LIKE 'the %' THEN substr({col}, 5) ELSE {col} END";

std::string theLess(std::string_view column) { return fmt::format(fmt::runtime(kTheLess), fmt::arg("col", column)); }

std::string mostCommon(std::string_view column, std::string_view albums) {
  return fmt::format(
      "(SELECT {c} FROM {{t}} WHERE album_id = {al}.id AND {c} IS NOT NULL GROUP BY {c} ORDER BY COUNT(*) DESC, {c} "
      "LIMIT 1)",
      fmt::arg("c", column), fmt::arg("al", albums));
}

void setAlbumArtists(base::Database& db, const Tables& set, std::int64_t library, bool fresh) {
  if (!fresh)
    runFor(db, sql(set, "DELETE FROM {aa} WHERE album_id IN (SELECT id FROM {al} WHERE library_id = ?1)"), library);
  const std::string members = memberRows(
      "AND album_id IS NOT NULL AND id = (SELECT min(t2.id) FROM {t} t2 WHERE t2.album_id = {t}.album_id AND "
      "t2.album_artists IS NOT NULL)");
  runFor(db,
         sql(set, members + "INSERT INTO {aa}(album_id, position, artist_id) SELECT m.album_id, m.position, a.id "
                            "FROM member_rows m JOIN {ar} a ON a.library_id = ?1 AND a.key = lower(m.name) "
                            "WHERE true ON CONFLICT DO NOTHING"),
         library);
  runFor(db, sql(set, "UPDATE {al} SET artist_refs = NULL WHERE library_id = ?1 AND artist_refs IS NOT NULL"), library);
  std::map<std::int64_t, base::Json> refs;
  {
    base::Statement read = db.prepare(
        sql(set,
            "SELECT x.album_id, a.id, a.name FROM {aa} x JOIN {ar} a ON a.id = x.artist_id "
            "WHERE x.album_id IN (SELECT id FROM {al} WHERE library_id = ?1) ORDER BY x.album_id, x.position"));
    read.bind(1, library);
    while (read.step()) {
      auto& list = refs[read.columnInt(0)];
      if (list.is_null()) list = base::Json::array();
      list.push_back({{"name", read.columnText(2)}, {"id", read.columnInt(1)}});
    }
  }
  base::Statement write = db.prepare(sql(set, "UPDATE {al} SET artist_refs = ? WHERE id = ?"));
  for (const auto& [album, list] : refs) {
    write.bindAll(base::json::dump(list), album);
    while (write.step()) {
    }
    write.reset();
  }
}

void setNarrators(base::Database& db, const Tables& set, std::int64_t library) {
  runFor(db, sql(set, "UPDATE {al} SET narrator = NULL WHERE library_id = ?1 AND narrator IS NOT NULL"), library);
  // album -> (joined composer line of one track -> how many tracks give it)
  std::map<std::int64_t, std::map<std::string, int>> counts;
  {
    base::Statement read =
        db.prepare(sql(set,
                       "SELECT t.album_id, c.track_id, c.name FROM {cr} c JOIN {t} t ON t.id = c.track_id "
                       "WHERE t.library_id = ?1 AND t.album_id IS NOT NULL AND c.role = 'composer' "
                       "ORDER BY c.track_id, c.position"));
    read.bind(1, library);
    std::int64_t track = -1, album = 0;
    std::string line;
    auto flush = [&] {
      if (track >= 0) ++counts[album][line];
    };
    while (read.step()) {
      if (read.columnInt(1) != track) {
        flush();
        track = read.columnInt(1);
        album = read.columnInt(0);
        line.clear();
      } else {
        line += ", ";
      }
      line += read.columnText(2);
    }
    flush();
  }
  base::Statement write = db.prepare(sql(set, "UPDATE {al} SET narrator = ? WHERE id = ?"));
  for (const auto& [album, lines] : counts) {
    // std::map walks the texts in byte order, which is character-code order, so the first best count wins ties.
    const std::string* best = nullptr;
    int bestCount = 0;
    for (const auto& [text, count] : lines)
      if (count > bestCount) {
        best = &text;
        bestCount = count;
      }
    write.bindAll(*best, album);
    while (write.step()) {
    }
    write.reset();
  }
}

/// Steps 1 to 19 of a rebuild over one table set. `fresh`: the set's track and album artist tables start empty (the
/// staging copies), so there is nothing of them to delete.
void rebuildOver(base::Database& db, const Tables& set, std::int64_t L, bool fresh) {
  auto run = [&](const std::string& text) { runFor(db, sql(set, text), L); };
  const std::string allMembers = memberRows("");
  // The credit rows split the artist lists of every track, which steps 3 and 5 both read: split once. Nothing
  // between them changes a track.
  db.exec("DROP TABLE IF EXISTS temp.credit_rows_once");
  run("CREATE TEMP TABLE credit_rows_once AS " + std::string(kCreditRows) + "SELECT * FROM credit_rows");
  // A track whose row came back (kept while its file was away) still names the artist it was filed under: when no
  // artist holds that id now and its name has no artist yet, the artist is made again under the id, so that what
  // shows it by its id finds it again. Step 1 then gives it its name as usual.
  run("INSERT INTO {ar}(id, library_id, key, name, sort_name) SELECT artist_id, ?1, lower(name), name, name FROM "
      "(SELECT artist_id, CASE WHEN album_artists IS NULL THEN album_artist ELSE substr(album_artists, 1, "
      "instr(album_artists || char(31), char(31)) - 1) END AS name FROM {t} WHERE library_id = ?1 AND "
      "artist_id IS NOT NULL AND artist_id NOT IN (SELECT id FROM {ar})) WHERE true GROUP BY artist_id "
      "HAVING count(DISTINCT lower(name)) = 1 ON CONFLICT DO NOTHING");
  // 1. Album-artist artists; on a key conflict only the displayed name changes.
  run("INSERT INTO {ar}(library_id, key, name, sort_name) SELECT ?1, lower(album_artist), album_artist, album_artist "
      "FROM {t} WHERE library_id = ?1 AND album_artists IS NULL GROUP BY lower(album_artist) "
      "ON CONFLICT(library_id, key) DO UPDATE SET name = excluded.name");
  // 2. Member artists of album-artist lists.
  run(allMembers +
      "INSERT INTO {ar}(library_id, key, name, sort_name) SELECT ?1, lower(name), name, name FROM member_rows "
      "WHERE true GROUP BY lower(name) ON CONFLICT(library_id, key) DO NOTHING");
  // 3. Artists of track-artist lists.
  run("INSERT INTO {ar}(library_id, key, name, sort_name) SELECT ?1, lower(name), name, name FROM credit_rows_once "
      "WHERE true GROUP BY lower(name) ON CONFLICT(library_id, key) DO NOTHING");
  // 4, 5. Track-artist rows.
  if (!fresh) run("DELETE FROM {ta} WHERE track_id IN (SELECT id FROM {t} WHERE library_id = ?1)");
  run("INSERT INTO {ta}(track_id, position, artist_id) SELECT c.track_id, c.position, a.id FROM credit_rows_once c "
      "JOIN {ar} a ON a.library_id = ?1 AND a.key = lower(c.name) WHERE true ON CONFLICT DO NOTHING");
  db.exec("DROP TABLE temp.credit_rows_once");
  // 6. Every credited person has an artist row.
  run("INSERT INTO {ar}(library_id, key, name, sort_name) SELECT ?1, lower(name), name, name FROM {cr} "
      "WHERE track_id IN (SELECT id FROM {t} WHERE library_id = ?1) GROUP BY lower(name) "
      "ON CONFLICT(library_id, key) DO NOTHING");
  // 7. Credits linked to their artists.
  run("UPDATE {cr} SET artist_id = (SELECT a.id FROM {ar} a WHERE a.library_id = ?1 AND a.key = lower({cr}.name)) "
      "WHERE track_id IN (SELECT id FROM {t} WHERE library_id = ?1) AND artist_id IS NOT "
      "(SELECT a.id FROM {ar} a WHERE a.library_id = ?1 AND a.key = lower({cr}.name))");
  // 8. Artist sort names.
  run("UPDATE {ar} SET sort_name = " + theLess("name") + " WHERE library_id = ?1 AND sort_name IS NOT " +
      theLess("name"));
  // 9. A track's artist is its first album artist.
  const std::string firstAlbumArtist =
      "(SELECT a.id FROM {ar} a WHERE a.library_id = ?1 AND a.key = lower(CASE WHEN {t}.album_artists IS NULL "
      "THEN {t}.album_artist ELSE substr({t}.album_artists, 1, instr({t}.album_artists || char(31), char(31)) - 1) "
      "END))";
  run("UPDATE {t} SET artist_id = x.artist FROM (SELECT id AS track, " + firstAlbumArtist +
      " AS artist FROM {t} WHERE library_id = ?1) x WHERE {t}.id = x.track AND {t}.artist_id IS NOT x.artist");
  // 10. Albums, one per album key; an existing row keeps its id, rating, summary and first added time. Tracks
  // that came back name their album as they name their artist: an album made again takes that id when it is free.
  run("INSERT INTO {al}(id, library_id, key, title, sort_title, artist_name) SELECT album_id, ?1, key, album, album, "
      "album_artist FROM (SELECT album_id, lower(album_artist) || char(0) || lower(album) AS key, album, "
      "album_artist FROM {t} WHERE library_id = ?1 AND album_id IS NOT NULL AND album_id NOT IN (SELECT id FROM "
      "{al})) WHERE true GROUP BY album_id HAVING count(DISTINCT key) = 1 ON CONFLICT DO NOTHING");
  run("INSERT INTO {al}(library_id, key, artist_id, title, sort_title, artist_name, year, genres, art_path, added, "
      "compilation) SELECT ?1, lower(album_artist) || char(0) || lower(album), artist_id, album, album, album_artist, "
      "max(year), max(genres), max(art_path), min(added), max(compilation) FROM {t} WHERE library_id = ?1 "
      "GROUP BY lower(album_artist), lower(album) "
      "ON CONFLICT(library_id, key) DO UPDATE SET title = excluded.title, artist_id = excluded.artist_id, "
      "artist_name = excluded.artist_name, year = excluded.year, genres = excluded.genres, "
      "compilation = excluded.compilation, art_path = COALESCE(excluded.art_path, {al}.art_path), "
      "added = COALESCE({al}.added, excluded.added)");
  // 11. Album sort titles.
  run("UPDATE {al} SET sort_title = " + theLess("title") + " WHERE library_id = ?1 AND sort_title IS NOT " +
      theLess("title"));
  // 12. Track album ids.
  const std::string albumOfTrack =
      "(SELECT b.id FROM {al} b WHERE b.library_id = ?1 AND b.key = lower({t}.album_artist) || char(0) || "
      "lower({t}.album))";
  run("UPDATE {t} SET album_id = x.album FROM (SELECT id AS track, " + albumOfTrack +
      " AS album FROM {t} WHERE library_id = ?1) x WHERE {t}.id = x.track AND {t}.album_id IS NOT x.album");
  // 13. Albums without tracks.
  run("DELETE FROM {al} WHERE library_id = ?1 AND id NOT IN "
      "(SELECT album_id FROM {t} WHERE library_id = ?1 AND album_id IS NOT NULL)");
  // 14. Album artists and their references.
  setAlbumArtists(db, set, L, fresh);
  // 15 and 17 in one pass over the albums, as none of them reads what another sets. 15. Series: the most common
  // series of the tracks, else their most common grouping. 17. Release type, original year and label.
  std::string columns =
      "series = COALESCE(" + mostCommon("series", set.albums) + ", " + mostCommon("grouping_tag", set.albums) + ")";
  for (const char* column : {"release_type", "original_year", "label"})
    columns += fmt::format(", {} = {}", column, mostCommon(column, set.albums));
  run("UPDATE {al} SET " + columns + " WHERE library_id = ?1");
  // 16. Narrators.
  setNarrators(db, set, L);
  // 18. Series part: the lowest part among the tracks of the album's series.
  run("UPDATE {al} SET series_part = (SELECT min(series_part) FROM {t} WHERE album_id = {al}.id AND "
      "series = {al}.series) WHERE library_id = ?1");
  // 19. Artists nothing uses.
  run("DELETE FROM {ar} WHERE library_id = ?1 "
      "AND id NOT IN (SELECT artist_id FROM {t} WHERE library_id = ?1 AND artist_id IS NOT NULL) "
      "AND id NOT IN (SELECT artist_id FROM {ta}) AND id NOT IN (SELECT artist_id FROM {aa}) "
      "AND id NOT IN (SELECT artist_id FROM {cr} WHERE artist_id IS NOT NULL)");
}

void unstage(base::Database& db) {
  for (auto table : kTempTables) db.exec("DROP TABLE IF EXISTS temp." + std::string(table));
}

void stage(base::Database& db, std::int64_t L) {
  unstage(db);
  db.exec(R"sql(
CREATE TEMP TABLE s_tracks(id INTEGER PRIMARY KEY, library_id INTEGER, artist TEXT, artists TEXT, album_artist TEXT,
  album_artists TEXT, album TEXT, year INTEGER, genres TEXT, art_path TEXT, added INTEGER, compilation INTEGER,
  series TEXT, grouping_tag TEXT, series_part REAL, release_type TEXT, original_year INTEGER, label TEXT,
  artist_id INTEGER, album_id INTEGER);
CREATE TEMP TABLE s_artists(id INTEGER PRIMARY KEY, library_id INTEGER NOT NULL, key TEXT NOT NULL,
  name TEXT NOT NULL, sort_name TEXT NOT NULL, UNIQUE(library_id, key));
CREATE TEMP TABLE s_albums(id INTEGER PRIMARY KEY, library_id INTEGER NOT NULL, key TEXT NOT NULL,
  artist_id INTEGER, title TEXT NOT NULL, sort_title TEXT NOT NULL, artist_name TEXT NOT NULL, year INTEGER,
  genres TEXT, art_path TEXT, added INTEGER, compilation INTEGER, artist_refs TEXT, narrator TEXT, series TEXT,
  series_part REAL, release_type TEXT, label TEXT, original_year INTEGER, UNIQUE(library_id, key));
CREATE TEMP TABLE s_track_artists(track_id INTEGER NOT NULL, position INTEGER NOT NULL, artist_id INTEGER NOT NULL,
  PRIMARY KEY(track_id, position));
CREATE TEMP TABLE s_album_artists(album_id INTEGER NOT NULL, position INTEGER NOT NULL, artist_id INTEGER NOT NULL,
  PRIMARY KEY(album_id, position));
CREATE TEMP TABLE s_credits(track_id INTEGER NOT NULL, position INTEGER NOT NULL, role TEXT NOT NULL,
  name TEXT NOT NULL, artist_id INTEGER, PRIMARY KEY(track_id, position));
)sql");
  runFor(db,
         "INSERT INTO s_tracks SELECT id, library_id, artist, artists, album_artist, album_artists, album, year, "
         "genres, art_path, added, compilation, series, grouping_tag, series_part, release_type, original_year, "
         "label, artist_id, album_id FROM main.tracks WHERE library_id = ?1",
         L);
  runFor(db, "INSERT INTO s_artists SELECT id, library_id, key, name, sort_name FROM main.artists", L);
  runFor(db, fmt::format("INSERT INTO s_albums(id, {0}) SELECT id, {0} FROM main.albums", kAlbumColumns), L);
  // The library's tracks are the ones just copied.
  runFor(db,
         "INSERT INTO s_credits SELECT track_id, position, role, name, artist_id FROM main.track_credits "
         "WHERE track_id IN (SELECT id FROM s_tracks)",
         L);
  // The indexes are built once the copies are in, which is quicker than keeping them up to date row by row.
  db.exec(R"sql(
CREATE INDEX temp.s_tracks_album ON s_tracks(album_id);
CREATE INDEX temp.s_tracks_artist ON s_tracks(artist_id);
CREATE INDEX temp.s_track_artists_artist ON s_track_artists(artist_id);
CREATE INDEX temp.s_album_artists_artist ON s_album_artists(artist_id);
CREATE INDEX temp.s_credits_artist ON s_credits(artist_id);
)sql");
}

std::string albumsDiffer() {
  std::string out;
  for (auto column : base::text::split(kAlbumColumns, ", ")) {
    if (!out.empty()) out += " OR ";
    out += fmt::format("b.{0} IS NOT s.{0}", column);
  }
  return out;
}

void listChanges(base::Database& db, std::int64_t L) {
  // Each statement spans several literals.
  // NOLINTBEGIN(bugprone-suspicious-missing-comma)
  const std::string statements[] = {
      "CREATE TEMP TABLE d_artists_add AS SELECT s.* FROM s_artists s WHERE s.library_id = ?1 "
      "AND s.id NOT IN (SELECT id FROM main.artists)",
      "CREATE TEMP TABLE d_artists_upd AS SELECT s.* FROM s_artists s JOIN main.artists a ON a.id = s.id "
      "WHERE s.library_id = ?1 AND (a.name IS NOT s.name OR a.sort_name IS NOT s.sort_name)",
      "CREATE TEMP TABLE d_artists_del AS SELECT id FROM main.artists WHERE library_id = ?1 "
      "AND id NOT IN (SELECT id FROM s_artists)",
      "CREATE TEMP TABLE d_albums_add AS SELECT s.* FROM s_albums s WHERE s.library_id = ?1 "
      "AND s.id NOT IN (SELECT id FROM main.albums)",
      "CREATE TEMP TABLE d_albums_upd AS SELECT s.* FROM s_albums s JOIN main.albums b ON b.id = s.id "
      "WHERE s.library_id = ?1 AND (" +
          albumsDiffer() + ")",
      "CREATE TEMP TABLE d_albums_del AS SELECT id FROM main.albums WHERE library_id = ?1 "
      "AND id NOT IN (SELECT id FROM s_albums)",
      "CREATE TEMP TABLE d_links AS SELECT s.id, s.artist_id, s.album_id FROM s_tracks s JOIN main.tracks t "
      "ON t.id = s.id WHERE t.artist_id IS NOT s.artist_id OR t.album_id IS NOT s.album_id",
      "CREATE TEMP TABLE d_ta_add AS SELECT track_id, position, artist_id FROM s_track_artists EXCEPT "
      "SELECT track_id, position, artist_id FROM main.track_artists WHERE track_id IN "
      "(SELECT id FROM main.tracks WHERE library_id = ?1)",
      "CREATE TEMP TABLE d_ta_del AS SELECT track_id, position, artist_id FROM main.track_artists WHERE track_id IN "
      "(SELECT id FROM main.tracks WHERE library_id = ?1) EXCEPT "
      "SELECT track_id, position, artist_id FROM s_track_artists",
      "CREATE TEMP TABLE d_aa_add AS SELECT album_id, position, artist_id FROM s_album_artists EXCEPT "
      "SELECT album_id, position, artist_id FROM main.album_artists WHERE album_id IN "
      "(SELECT id FROM main.albums WHERE library_id = ?1)",
      "CREATE TEMP TABLE d_aa_del AS SELECT album_id, position, artist_id FROM main.album_artists WHERE album_id IN "
      "(SELECT id FROM main.albums WHERE library_id = ?1) EXCEPT "
      "SELECT album_id, position, artist_id FROM s_album_artists",
      "CREATE TEMP TABLE d_credit_links AS SELECT s.track_id, s.position, s.artist_id FROM s_credits s "
      "JOIN main.track_credits c ON c.track_id = s.track_id AND c.position = s.position "
      "WHERE c.artist_id IS NOT s.artist_id",
  };
  // NOLINTEND(bugprone-suspicious-missing-comma)
  for (const auto& statement : statements) runFor(db, statement, L);
}

std::string albumAssignments() {
  std::string out;
  for (auto column : base::text::split(kAlbumColumns, ", ")) {
    if (!out.empty()) out += ", ";
    out += fmt::format("{0} = d.{0}", column);
  }
  return out;
}

/// Notes, inside the rebuild's transaction and after its own move of the generation, the generation at which the
/// library's index is up to date: while it stays there, nothing a rebuild reads has changed. A change to what a
/// rebuild makes must empty index_stamps in the migration.
void stampIndex(base::Database& db, std::int64_t library) {
  db.run(
      "INSERT OR REPLACE INTO main.index_stamps(library_id, generation) SELECT ?, v FROM main.rebuild_gen WHERE id = 1",
      library);
}

/// Applies the differences when the generation is still `generation`; false when the try is refused.
bool swap(base::Database& db, std::int64_t generation, std::int64_t library) {
  db.exec("BEGIN IMMEDIATE");
  try {
    std::optional<std::int64_t> now;
    {
      auto read = db.prepare("SELECT v FROM main.rebuild_gen WHERE id = 1");
      if (read.step()) now = read.columnInt(0);
    }
    if (now != generation) {
      db.exec("ROLLBACK");
      return false;
    }
    db.exec(fmt::format(
        R"sql(
INSERT INTO main.artists(id, library_id, key, name, sort_name)
  SELECT id, library_id, key, name, sort_name FROM d_artists_add;
UPDATE main.artists SET name = d.name, sort_name = d.sort_name FROM d_artists_upd d WHERE main.artists.id = d.id;
INSERT INTO main.albums(id, {cols}) SELECT id, {cols} FROM d_albums_add;
UPDATE main.albums SET {assign} FROM d_albums_upd d WHERE main.albums.id = d.id;
UPDATE main.tracks SET artist_id = d.artist_id, album_id = d.album_id FROM d_links d WHERE main.tracks.id = d.id;
DELETE FROM main.track_artists WHERE (track_id, position) IN (SELECT track_id, position FROM d_ta_del);
INSERT INTO main.track_artists(track_id, position, artist_id) SELECT track_id, position, artist_id FROM d_ta_add;
DELETE FROM main.album_artists WHERE (album_id, position) IN (SELECT album_id, position FROM d_aa_del);
INSERT INTO main.album_artists(album_id, position, artist_id) SELECT album_id, position, artist_id FROM d_aa_add;
UPDATE main.track_credits SET artist_id = d.artist_id FROM d_credit_links d
  WHERE main.track_credits.track_id = d.track_id AND main.track_credits.position = d.position;
DELETE FROM main.albums WHERE id IN (SELECT id FROM d_albums_del);
DELETE FROM main.artists WHERE id IN (SELECT id FROM d_artists_del);
UPDATE main.rebuild_gen SET v = v + 1 WHERE id = 1;
)sql",
        fmt::arg("cols", kAlbumColumns), fmt::arg("assign", albumAssignments())));
    stampIndex(db, library);
    db.exec("COMMIT");
    return true;
  } catch (...) {
    db.exec("ROLLBACK");
    throw;
  }
}

}  // namespace

void LocalDb::rebuildIndex(std::int64_t libraryId) {
  db().exec("BEGIN");
  try {
    rebuildOver(db(), kReal, libraryId, false);
    db().exec("UPDATE rebuild_gen SET v = v + 1 WHERE id = 1");
    stampIndex(db(), libraryId);
    db().exec("COMMIT");
  } catch (...) {
    db().exec("ROLLBACK");
    throw;
  }
}

void LocalDb::rebuildIndexStaged(std::int64_t libraryId) {
  for (int attempt = 0; attempt < kStagedTries; ++attempt) {
    bool applied = false;
    try {
      const std::int64_t generation = rebuildGeneration();
      stage(db(), libraryId);
      rebuildOver(db(), kStaged, libraryId, true);
      listChanges(db(), libraryId);
      applied = swap(db(), generation, libraryId);
      if (applied) db().exec("PRAGMA wal_checkpoint(PASSIVE)");
    } catch (...) {
      unstage(db());
      throw;
    }
    unstage(db());
    if (applied) return;
  }
  base::log("library db: the staged rebuild of library {} kept meeting changes; rebuilding in place", libraryId);
  rebuildIndex(libraryId);
}

bool LocalDb::indexCurrent(std::int64_t libraryId) {
  auto statement = db().prepare(
      "SELECT 1 FROM index_stamps s JOIN rebuild_gen g ON g.id = 1 WHERE s.library_id = ? AND s.generation = g.v");
  statement.bind(1, libraryId);
  return statement.step();
}

}  // namespace kz::local
