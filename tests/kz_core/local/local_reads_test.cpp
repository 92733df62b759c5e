// Reading library rows into records, and the catalogue queries over them.
#include "kz_core/local/local_reads.hpp"

#include <gtest/gtest.h>

#include "base/text.hpp"

namespace kz::local {
namespace {

// Checks how rows of an in-memory library become records and what the catalogue queries return for
// them. Tests write rows through add, upsertTrack or raw SQL, call rebuildIndex for a library
// before asking about its albums, artists or genres, and read back through one LocalReads over the
// same database. Library ids come in two forms that must agree: row 1 is "l1" and row 2 is "l2".
class LocalReadsTest : public ::testing::Test {
 protected:
  LocalDb db = LocalDb::open(":memory:");
  std::vector<Library> libraries{{"l1", "Music"}, {"l2", "Books"}};
  // Members are built in declaration order, so db and libraries must stay above reads, which is
  // constructed from both.
  LocalReads reads{db, libraries};

  void SetUp() override {
    // The order counts: the first library added to the empty database gets row 1 and the second
    // row 2, matching "l1" and "l2" above.
    db.addLibrary("Music", "/m");
    db.addLibrary("Books", "/b");
  }

  void add(std::int64_t library, const std::string& path, const std::string& title, const std::string& album,
           const std::string& albumArtist, const std::vector<std::string>& genres = {}) {
    TrackWrite w;
    w.libraryId = library;
    w.path = path;
    w.tags.title = title;
    w.tags.album = album;
    w.tags.albumArtist = albumArtist;
    w.tags.artist = albumArtist;
    w.tags.genres = genres;
    db.upsertTrack(w);
  }

  // The condition is pasted into the SQL as it stands, so "1" selects every row. Passing true asks
  // tracksOf for credits of every role, not just composers.
  std::vector<Track> tracksWhere(const std::string& condition) {
    auto s = db.db().prepare("SELECT * FROM tracks WHERE " + condition + " ORDER BY id");
    return reads.tracksOf(s, true);
  }
};

TEST_F(LocalReadsTest, TrackRowsBecomeRecords) {
  add(1, "/m/a.mp3", "A", "Al", "A");
  // Names in a list are joined by character 31, genres by semicolons. Artist id 7 becomes "r7" on
  // "A" and "a" but not on the second names. The blank genre is dropped and "Jazz " loses its
  // space. Year 0 and a year that is not a number both read as no year.
  db.db().exec(
      "UPDATE tracks SET album_artists = 'A' || char(31) || 'B', artists = 'a' || char(31) || 'C', artist_id = 7, "
      "genres = 'Rock; ;Jazz ', year = 0, original_year = 'about 1999', rating = 8, added = 5");
  db.replaceCredits(1, {{CreditRole::composer, "Bach"}, {CreditRole::conductor, "Solti"}});
  db.db().exec("UPDATE track_credits SET artist_id = 3 WHERE role = 'composer'");
  const auto tracks = tracksWhere("1");
  ASSERT_EQ(tracks.size(), 1u);
  const auto& t = *tracks[0];
  EXPECT_EQ(t.id, "t1");
  EXPECT_EQ(t.albumArtists, (std::vector<ArtistRef>{{"A", "r7"}, {"B", std::nullopt}}));
  EXPECT_EQ(t.artists, (std::vector<ArtistRef>{{"a", "r7"}, {"C", std::nullopt}}));
  EXPECT_EQ(t.genres, (std::vector<std::string>{"Rock", "Jazz"}));
  EXPECT_EQ(t.year, std::nullopt);
  EXPECT_EQ(t.originalYear, std::nullopt);
  EXPECT_EQ(t.rating, 8.0);
  EXPECT_EQ(t.addedMs, 5);
  EXPECT_EQ(t.library, (Library{"l1", "Music"}));
  ASSERT_EQ(t.contributors.size(), 2u);
  EXPECT_EQ(t.contributors[0], (Credit{CreditRole::composer, "Bach", "r3"}));
  // Without the second argument tracksOf reads composers only, so the conductor drops out and one
  // credit of two is left.
  auto composersOnly = db.db().prepare("SELECT * FROM tracks");
  EXPECT_EQ(reads.tracksOf(composersOnly)[0]->contributors.size(), 1u);

  // With no artist id on the row the names still become entries, but none of them carries an id.
  db.db().exec("UPDATE tracks SET artist_id = NULL");
  const auto plain = tracksWhere("1");
  EXPECT_EQ(plain[0]->artistId, std::nullopt);
  EXPECT_EQ(plain[0]->albumArtists[0].id, std::nullopt);
  EXPECT_EQ(plain[0]->artists[0].id, std::nullopt);
}

TEST_F(LocalReadsTest, CreditsOfManyTracksAreReadInSlicesOrOneSweep) {
  for (int i = 0; i < 2001; ++i)
    db.db().run(
        "INSERT INTO tracks(id, library_id, path, mtime, size, title, sort_title, artist, "
        "album_artist, album) VALUES (?, 1, ?, 0, 0, 't', 't', 'a', 'a', 'b')",
        i + 1, "/m/" + std::to_string(i));
  // The position column orders a track's credits: the composer at 0 and the mixer at 1, which is
  // why index 1 is expected to be the mixer below.
  db.db().exec("INSERT INTO track_credits(track_id, position, role, name) SELECT id, 0, 'composer', 'C' FROM tracks");
  db.db().exec("INSERT INTO track_credits(track_id, position, role, name) SELECT id, 1, 'mixer', 'M' FROM tracks");
  std::vector<std::int64_t> ids;
  for (int i = 1; i <= 2001; ++i) ids.push_back(i);
  const auto composers = reads.creditsOf(ids, false);
  const auto all = reads.creditsOf(ids, true);
  ASSERT_EQ(composers.size(), 2001u);
  // Looking up the last id shows that the tail of a long list is not lost.
  EXPECT_EQ(composers.at(2001).size(), 1u);
  EXPECT_EQ(all.at(2001).size(), 2u);
  EXPECT_EQ(all.at(1)[1].role, CreditRole::mixer);
}

TEST_F(LocalReadsTest, LongListsGiveTheSameRecordsInTheDatabasesOrder) {
  // One transaction around the 5000 writes spares a commit for each of them.
  db.db().exec("BEGIN");
  for (int i = 0; i < 5000; ++i) {
    TrackWrite w;
    w.libraryId = 1 + i % 2;
    w.path = "/m/" + std::to_string(i) + ".mp3";
    // Numbers fall while ids rise, so insertion order cannot pass for title order: i = 0 gives
    // "A4999" and i = 1 gives "b4998". Each number occurs once, so no two titles tie and the
    // expected order is fully fixed.
    w.tags.title = (i % 3 ? "b" : "A") + std::to_string(4999 - i);
    // This touches twenty titles: i = 0 starts with the small letter, i = 250 with the capital. In
    // UTF-8 the capital's bytes sort before the small letter's, and both come after the ASCII
    // letters.
    if (i % 250 == 0) w.tags.title = (i % 500 ? "\u00c9" : "\u00e9") + w.tags.title;  // beyond ASCII: bytes decide
    w.tags.album = "Album " + std::to_string(i / 10);
    w.tags.albumArtist = w.tags.artist = "Artist " + std::to_string(i / 100);
    w.tags.genres = {"G" + std::to_string(i % 7)};
    w.tags.year = 1990 + i % 20;
    if (i % 4 == 0) w.tags.credits = {{CreditRole::composer, "C" + std::to_string(i)}, {CreditRole::mixer, "M"}};
    db.upsertTrack(w);
  }
  db.db().exec("COMMIT");
  db.rebuildIndex(1);
  db.rebuildIndex(2);
  const auto all = reads.allTracks(std::nullopt);
  ASSERT_EQ(all.size(), 5000u);
  auto order = db.db().prepare("SELECT id FROM tracks ORDER BY lower(sort_title)");
  // The size check above keeps all[i] in range while this statement steps through the same 5000
  // rows.
  for (std::size_t i = 0; order.step(); ++i) {
    ASSERT_EQ(all[i]->id, "t" + std::to_string(order.columnInt(0))) << i;
    // Each record equals the one a single-row read makes.
    if (i % 997 == 0)
      EXPECT_EQ(all[i], tracksWhere("id = " + std::to_string(order.columnInt(0)))[0].copyWith([](auto& t) {
        std::erase_if(t.contributors, [](const Credit& c) { return c.role != CreditRole::composer; });
      }));
  }
  // Every fourth of the 5000 tracks was given a composer, hence 1250.
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const Track& t) { return !t->contributors.empty(); }), 1250);
}

TEST_F(LocalReadsTest, FilterPlaylistAndAlbumsWithoutCount) {
  EXPECT_EQ(LocalReads::libFilter(std::nullopt).where, "");
  // No list means no filter, while an empty list means no library at all: SQLite accepts IN () and
  // it is false for every row.
  EXPECT_EQ(LocalReads::libFilter(std::vector<std::string>{}).where, "WHERE library_id IN ()");
  const auto two = LocalReads::libFilter(std::vector<std::string>{"l1", "l2"}, "rating > 0");
  EXPECT_EQ(two.where, "WHERE library_id IN (?,?) AND rating > 0");
  EXPECT_EQ(two.args, (std::vector<std::int64_t>{1, 2}));
  EXPECT_THROW(rowNumberOf("tx"), std::invalid_argument);

  add(1, "/m/a.mp3", "A", "Al", "X");
  db.rebuildIndex(1);
  EXPECT_TRUE(reads.allTracks(std::vector<std::string>{}).empty());
  EXPECT_EQ(reads.allTracks(std::nullopt).size(), 1u);
  db.db().exec("INSERT INTO playlists(title, created) VALUES ('Gone', 0)");
  // One track takes two places, so its credits must reach both items and not be doubled or used up
  // by the first.
  db.db().exec("INSERT INTO playlist_items(playlist_id, track_id, position) VALUES (1, 1, 0), (1, 1, 1)");
  db.replaceCredits(1, {{CreditRole::composer, "C"}});
  const auto items = reads.playlistItems("p1");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].playlistItemID, "1");
  for (const auto& item : items) EXPECT_EQ(item.track->contributors.size(), 1u) << "a track listed twice";
  db.deleteTracks({1});
  auto lists = db.db().prepare("SELECT * FROM playlists");
  const auto playlists = reads.playlistsOf(lists);
  // The playlist outlives its only track, and its totals then read as zero rather than as absent.
  EXPECT_EQ(playlists[0]->trackCount, 0);
  EXPECT_EQ(playlists[0]->duration.count(), 0);
  auto albums = db.db().prepare("SELECT * FROM albums");
  // A plain album row has no count column, and that is reported as unknown, not as 0.
  EXPECT_EQ(reads.albumsOf(albums)[0]->trackCount, std::nullopt);
}

TEST_F(LocalReadsTest, SearchFoldsUnicodeCaseOnBothSides) {
  add(1, "/m/1.mp3", "Élan", "Écoute", "Émile");
  add(1, "/m/2.mp3", "élan vital", "x", "y");
  add(2, "/b/3.mp3", "100% Pure", "x", "y");
  db.rebuildIndex(1);
  db.rebuildIndex(2);
  // Each spelling must find both "Élan" and "élan vital", so query and stored title are both
  // folded beyond ASCII.
  for (const char* query : {"élan", "ÉLAN", "Élan"}) {
    const auto found = reads.search(query, 10, std::nullopt);
    EXPECT_EQ(found.tracks.size(), 2u) << query;
  }
  EXPECT_EQ(reads.search("émile", 10, std::nullopt).artists.size(), 1u);
  EXPECT_EQ(reads.search("écoute", 10, std::nullopt).albums.size(), 1u);
  EXPECT_EQ(reads.search("%", 10, std::nullopt).tracks.size(), 3u);
  EXPECT_EQ(reads.search("élan", 1, std::nullopt).tracks.size(), 1u);
  EXPECT_EQ(reads.search("élan", 10, std::vector<std::string>{"l2"}).tracks.size(), 0u);
}

TEST_F(LocalReadsTest, GenresRadioRecentAndArtistTracks) {
  add(1, "/m/1.mp3", "One", "First", "Band", {"Jazz"});
  add(1, "/m/2.mp3", "Two", "First", "Band", {"Rock", "jazz", "Pop"});
  add(1, "/m/3.mp3", "Three", "Second", "Band", {"Hard Rock"});
  add(2, "/b/4.mp3", "Four", "Other", "Solo", {"rock"});
  db.rebuildIndex(1);
  db.rebuildIndex(2);
  // A genre matches as a whole and without regard to case: "Jazz" finds tracks 1 and 2, and "Rock"
  // finds tracks 2 and 4 but not "Hard Rock".
  EXPECT_EQ(reads.genreRadio("Jazz", std::nullopt).size(), 2u);
  EXPECT_EQ(reads.genreRadio("Rock", std::nullopt).size(), 2u);
  const auto genres = reads.genres(std::nullopt);
  std::vector<std::string> names;
  for (const auto& g : genres) names.push_back(g.name);
  // The list keeps spellings apart: Hard Rock, Jazz, jazz, Pop, Rock and rock make six.
  ASSERT_EQ(names.size(), 6u);
  EXPECT_EQ(names[0], "Hard Rock");
  // Lowercasing leaves open which of the two spellings comes first.
  EXPECT_EQ(base::text::toLower(names[4]), "rock");
  EXPECT_EQ(base::text::toLower(names[5]), "rock");
  EXPECT_EQ(genres[0].libraries, (std::vector<Library>{{"l1", "Music"}}));
  // Both jazz tracks are on the album "First", so two matching tracks give one album.
  EXPECT_EQ(reads.albumsForGenre("JAZZ", std::nullopt).size(), 1u);

  db.db().exec("UPDATE tracks SET last_played = 10 WHERE path = '/m/1.mp3'");
  db.db().exec("UPDATE tracks SET last_played = 20 WHERE path = '/m/3.mp3'");
  const auto recent = reads.recentlyPlayed(10, std::nullopt);
  ASSERT_EQ(recent.size(), 2u);
  // The result holds albums, latest play first: "Second" was played at 20 and "First" at 10.
  // "Other" was never played and is left out.
  EXPECT_EQ(recent[0]->title, "Second");
  const auto band = reads.artistsWhere(std::vector<std::string>{"l1"}, "name = 'Band'");
  ASSERT_EQ(band.size(), 1u);
  EXPECT_EQ(reads.tracksForArtist(band[0]->id).size(), 3u);
}

}  // namespace
}  // namespace kz::local
