// The local-folders source over real files made by ffmpeg: folders, the scan queue, catalogue reads and playlists.
#include "backends/local/local_backend.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "base/error.hpp"
#include "base/loop.hpp"
#include "support/audio_fixtures.hpp"

namespace backends::local {
namespace {

namespace fs = std::filesystem;

// Opens a source with no folders for each test, which then makes its own audio below Music. Most
// checks go through the source's calls; those on row ids, positions and leftovers read the
// database directly.
class LocalBackendTest : public ::testing::Test {
 protected:
  fs::path dir = fixtures::testFolder();
  fs::path music = dir / "Music";
  std::shared_ptr<LocalBackend> source;

  void SetUp() override {
    fs::create_directories(music);
    source = base::runSync(LocalBackend::open((dir / "art").string(), (dir / "data" / "library.db").string()));
  }
  void TearDown() override {
    // The source is null if opening it threw. Some tests dispose of it themselves, so this can be
    // the second call.
    if (source) source->dispose();
  }

  // Makes a short file with the given tags in a folder below Music, creating the folder when
  // needed, and returns its path.
  fs::path audio(const fs::path& folder, const std::string& name, std::vector<std::pair<std::string, std::string>> tags,
                 const std::string& extension = "mp3") {
    fs::create_directories(music / folder);
    return fixtures::makeAudio(music / folder, name, {.extension = extension, .seconds = 0.2, .metadata = tags});
  }

  // Adding a folder and reading it are separate steps, so the rescan is what fills the rows. The
  // library returned is the value from before the scan.
  kz::Library addAndScan(const fs::path& folder) {
    auto library = base::runSync(source->addFolder(folder.string()));
    base::runSync(source->rescanFolder(library.id), std::chrono::seconds(60));
    return library;
  }

  // Here -1 stands for a query without a row; NULL is not told apart.
  std::int64_t scalar(const std::string& sql) {
    auto s = source->db().db().prepare(sql);
    return s.step() ? s.columnInt(0) : -1;
  }
};

TEST_F(LocalBackendTest, ScansAFolderAndReadsItBack) {
  audio("A", "1", {{"title", "One"}, {"artist", "Ann"}, {"album", "First"}, {"track", "1"}, {"composer", "Cole"}});
  audio("A", "2", {{"title", "Two"}, {"artist", "Ann"}, {"album", "First"}, {"track", "2"}}, "flac");
  audio("B", "x", {{"title", "Ex"}, {"artist", "Bob"}, {"album", "Second"}, {"genre", "Jazz"}});
  std::vector<bool> shown;
  // Notes at each notification whether a scan is running. One true among them shows that listeners
  // hear of the scan while it is under way and not just at its end.
  auto sub = source->listen([&] { shown.push_back(source->scanning()); });
  auto library = addAndScan(music);
  EXPECT_EQ(library.name, "Music");
  EXPECT_EQ(source->libraries().size(), 1u);
  EXPECT_EQ(source->filesSeen(), 3);
  EXPECT_EQ(source->contentVersion(), 1);
  EXPECT_EQ(source->revision(), 1);
  EXPECT_FALSE(source->scanning());
  EXPECT_TRUE(std::find(shown.begin(), shown.end(), true) != shown.end());

  auto albums = base::runSync(source->albums(std::nullopt));
  ASSERT_EQ(albums.size(), 2u);
  // The album is looked up by title, so the test does not depend on the order of the list.
  auto first = std::find_if(albums.begin(), albums.end(), [](auto& a) { return a->title == "First"; });
  ASSERT_NE(first, albums.end());
  auto tracks = base::runSync(source->tracksForAlbum((*first)->id));
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(tracks[0]->title, "One");
  EXPECT_EQ(tracks[1]->title, "Two");
  EXPECT_EQ(source->streamUri(tracks[0], kz::StreamQuality{}, std::nullopt), "file://" + tracks[0]->mediaKey);

  EXPECT_EQ(base::runSync(source->artists(std::nullopt)).size(), 2u);
  EXPECT_EQ(base::runSync(source->composers(std::nullopt)).size(), 1u);
  EXPECT_EQ(base::runSync(source->genres(std::nullopt)).size(), 1u);
  EXPECT_EQ(base::runSync(source->trackTotal(std::nullopt)), 3);
  // No set means every library, while an empty set means none, so this total is 0 and not 3.
  EXPECT_EQ(base::runSync(source->trackTotal(std::set<std::string>{})), 0);
  // The search ignores case, so "ex" finds "Ex". A query of blanks finds nothing instead of
  // matching everything.
  EXPECT_EQ(base::runSync(source->search("ex", 10, std::nullopt)).tracks.size(), 1u);
  EXPECT_TRUE(base::runSync(source->search("   ", 10, std::nullopt)).tracks.empty());
  // The genre is named by its lower-case form, though the tag says "Jazz".
  EXPECT_EQ(base::runSync(source->radioTracks({.kind = kz::RadioKind::genre, .id = "jazz"}, std::nullopt, 5)).size(),
            1u);
  EXPECT_TRUE(base::runSync(source->radioTracks({.kind = kz::RadioKind::artist, .id = "r1"}, std::nullopt, 5)).empty());
  // Spaces around the name and its case don't matter: " ann " finds "Ann".
  auto ann = base::runSync(source->artistNamed(" ann ", library));
  ASSERT_TRUE(ann.has_value());
  EXPECT_EQ(base::runSync(source->albumsForArtist((*ann)->id)).size(), 1u);
  EXPECT_EQ(base::runSync(source->tracksForArtist((*ann)->id)).size(), 2u);

  // A rescan that finds nothing new still moves the revision, and not the content version.
  base::runSync(source->rescanFolder(library.id), std::chrono::seconds(60));
  EXPECT_EQ(source->revision(), 2);
  EXPECT_EQ(source->contentVersion(), 1);
  // A deleted file lowers the count, which is a change of content.
  fs::remove(music / "B" / "x.mp3");
  base::runSync(source->rescanFolder(library.id), std::chrono::seconds(60));
  EXPECT_EQ(source->revision(), 3);
  EXPECT_EQ(source->contentVersion(), 2);
}

// A queue entry is a library id with a list of paths, or with no list for the whole folder. A
// library has one entry at most, and later requests are merged into it without losing its place.
TEST_F(LocalBackendTest, QueueMergesEntriesInPlace) {
  // These folders don't exist on disk. That does no harm, as the test looks at the queue and does
  // not run a scan.
  auto a = base::runSync(source->addFolder((music / "a").string()));
  auto b = base::runSync(source->addFolder((music / "b").string()));
  source->enqueue(a.id, std::vector<std::string>{"/x"});
  source->enqueue(b.id, std::nullopt);
  // The new path joins the entry already there, giving /x and /y in first place, instead of making
  // a third entry behind b.
  source->enqueue(a.id, std::vector<std::string>{"/y"});
  ASSERT_EQ(source->queue().size(), 2u);
  EXPECT_EQ(source->queue()[0].second, (std::vector<std::string>{"/x", "/y"}));
  // The entry for b already covers the whole folder, so adding a path must not narrow it down to
  // that path.
  source->enqueue(b.id, std::vector<std::string>{"/z"});
  EXPECT_FALSE(source->queue()[1].second.has_value());
  // The other way round, a request for the whole folder replaces the two paths, and the entry
  // stays in front.
  source->enqueue(a.id, std::nullopt);
  EXPECT_EQ(source->queue()[0].first, a.id);
  EXPECT_FALSE(source->queue()[0].second.has_value());
}

TEST_F(LocalBackendTest, FoldersAddRenameAndRemove) {
  audio("A", "1", {{"title", "One"}, {"album", "First"}});
  auto library = addAndScan(music / "A");
  // Adding a path that is already a library gives back that library and makes no second one.
  auto again = base::runSync(source->addFolder((music / "A").string()));
  EXPECT_EQ(again.id, library.id);
  EXPECT_EQ(source->libraries().size(), 1u);

  base::runSync(source->renameFolder(library.id, "  Mine "));
  EXPECT_EQ(source->libraries()[0].name, "Mine");
  // A name of blanks takes the given name away, so the library is called after its folder again.
  base::runSync(source->renameFolder(library.id, "   "));
  EXPECT_EQ(source->libraries()[0].name, "A");

  EXPECT_EQ(source->trackCountFor(library.id), 1);
  base::runSync(source->removeFolder(library.id));
  EXPECT_TRUE(source->libraries().empty());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tracks"), 0);

  // From here on reads and writes alike must raise ClosedError.
  source->dispose();
  EXPECT_THROW(base::runSync(source->addFolder(music.string())), ClosedError);
  EXPECT_THROW(base::runSync(source->album("b1")), ClosedError) << "nothing touches the closed connection";
  EXPECT_THROW(base::runSync(source->deleteFiles({"t1"}, std::chrono::seconds(8))), ClosedError);
}

TEST_F(LocalBackendTest, AFileAwayForAScanComesBackToItsRowUnlessItsFolderWasRemoved) {
  const auto one = audio("A", "1", {{"title", "One"}});
  // The second file keeps Music from being empty while the first is away; an empty folder would
  // keep its rows, and the row of "One" would not go.
  audio("A", "2", {{"title", "Two"}});
  auto library = addAndScan(music);
  const auto id = scalar("SELECT id FROM tracks WHERE title = 'One'");
  // The rating and the playlist entry can't be read back from the file, so they survive just if
  // the old row itself returns.
  source->db().db().exec("UPDATE tracks SET rating = 7 WHERE title = 'One'");
  base::runSync(source->createPlaylist("Drive", {"t" + std::to_string(id)}, std::nullopt));
  const auto away = dir / "away.mp3";
  // Gives 1 when the track has both its rating and its place in the playlist, and 0 when either is
  // lost.
  const auto given = [&] {
    return scalar(
        "SELECT COUNT(*) FROM tracks t JOIN playlist_items i ON i.track_id = t.id "
        "WHERE t.rating = 7 AND t.title = 'One'");
  };

  fs::rename(one, away);
  base::runSync(source->rescanFolder(library.id), std::chrono::seconds(60));
  // One row left means the row of "One" really went, so what follows is a return and not a row
  // that was there all along.
  ASSERT_EQ(scalar("SELECT COUNT(*) FROM tracks"), 1);
  fs::rename(away, one);
  base::runSync(source->rescanFolder(library.id), std::chrono::seconds(60));
  EXPECT_EQ(scalar("SELECT id FROM tracks WHERE title = 'One'"), id);
  EXPECT_EQ(given(), 1);

  // Removing the folder is the user's word: added again, the file is a new track.
  fs::rename(one, away);
  // The file is away when the folder is removed, so at that moment its row is held merely among
  // the kept rows. Removing the folder must drop it there too.
  base::runSync(source->rescanFolder(library.id), std::chrono::seconds(60));
  base::runSync(source->removeFolder(library.id));
  fs::rename(away, one);
  addAndScan(music);
  // A higher id shows a new row, and that the old number was not handed out again.
  EXPECT_GT(scalar("SELECT id FROM tracks WHERE title = 'One'"), id);
  EXPECT_EQ(given(), 0);
  EXPECT_EQ(source->keptRows()->size(), 0u);
}

TEST_F(LocalBackendTest, AnEmptiedFolderKeepsItsRowsUntilTheUserRescansIt) {
  audio("A", "1", {{"title", "One"}});
  auto library = addAndScan(music);
  const auto away = dir / "away";
  // The subfolder is moved out and Music itself stays, so the scan finds a folder that exists but
  // holds nothing.
  fs::rename(music / "A", away);
  const std::string emptied = music.string() + " is empty. Rescan it to remove its tracks";
  // A scan the source starts itself takes the empty folder for an unmounted share, and says what it found; so does
  // a refresh of every folder, which says nothing of this one.
  for (const bool all : {false, true}) {
    // Rows and messages must come out the same both ways. The first pass queues the folder and
    // runs the queue; the second refreshes all folders.
    if (all) {
      base::runSync(source->rescanAll(), std::chrono::seconds(60));
    } else {
      source->enqueue(library.id, std::nullopt);
      base::runSync(source->run(), std::chrono::seconds(60));
    }
    EXPECT_EQ(source->trackCountFor(library.id), 1) << all;
    EXPECT_EQ(source->folderErrors().at(library.id), emptied);
    EXPECT_EQ(source->scanError(), emptied);
  }
  // The folder's own rescan takes it at its word.
  base::runSync(source->rescanFolder(library.id), std::chrono::seconds(60));
  // The rescan of this one folder removes the rows, and the album without tracks goes with them,
  // as does the message about the empty folder.
  EXPECT_EQ(source->trackCountFor(library.id), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM albums"), 0);
  EXPECT_FALSE(source->folderErrors().contains(library.id));
  EXPECT_EQ(source->scanError(), std::nullopt);
  fs::rename(away, music / "A");
  // Once the folder has files again, an ordinary queued scan is enough to bring the track back.
  source->enqueue(library.id, std::nullopt);
  base::runSync(source->run(), std::chrono::seconds(60));
  ASSERT_EQ(source->trackCountFor(library.id), 1);
}

TEST_F(LocalBackendTest, ABigLibraryVanishesAtOnceAndIsRemovedInTheBackground) {
  auto big = base::runSync(source->addFolder((music / "Big").string()));
  auto small = base::runSync(source->addFolder((music / "Small").string()));
  // Writes rows straight into the table, with no files behind them, as a scan of that many would
  // take too long. The library id is part of the path, so the two libraries don't share one.
  auto fill = [&](const kz::Library& library, int count) {
    auto& db = source->db().db();
    auto insert = db.prepare(
        "INSERT INTO tracks (library_id, path, mtime, size, title, sort_title, artist, album_artist, album) VALUES "
        "(?, ?, 0, 0, 't', 't', 'a', 'a', 'b')");
    for (int i = 0; i < count; ++i) {
      // The prepared statement is used again for each row and has to be reset before new values
      // are bound.
      insert.reset();
      insert.bindAll(kz::local::rowNumberOf(library.id), library.id + "/" + std::to_string(i) + ".mp3");
      insert.step();
    }
  };
  // The two libraries lie on either side of the limit: one holds a track more than it, the other
  // exactly as many.
  fill(big, static_cast<int>(kBigLibrary) + 1);
  fill(small, static_cast<int>(kBigLibrary));
  // The task is kept and not waited for, so the next check sees the state right after the call:
  // the library is already off the list. Waiting for the task then sees its rows go.
  auto removing = source->removeFolder(big.id);
  EXPECT_EQ(source->libraries().size(), 1u) << "hidden before its rows are gone";
  base::runSync(removing, std::chrono::seconds(60));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tracks WHERE library_id = " + std::to_string(kz::local::rowNumberOf(big.id))),
            0);
  base::runSync(source->removeFolder(small.id), std::chrono::seconds(60));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tracks"), 0);
  EXPECT_TRUE(source->libraries().empty());
}

TEST_F(LocalBackendTest, PlaylistPositionsAndMoves) {
  for (auto n : {"1", "2", "3", "4"}) audio("A", n, {{"title", std::string("T") + n}, {"album", "First"}});
  addAndScan(music);
  auto tracks = base::runSync(source->tracks(std::nullopt));
  ASSERT_EQ(tracks.size(), 4u);
  std::vector<std::string> ids;
  for (auto& t : tracks) ids.push_back(t->id);

  // The description goes in with the playlist, as a smart playlist's rules do.
  auto playlist = base::runSync(source->createPlaylist("Mix", {ids[0], ids[1], ids[2]}, "Picked by rules"));
  EXPECT_EQ(playlist->summary, "Picked by rules");
  // Reads the stored positions from the table, which the playlist calls used here don't give.
  auto positions = [&] {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;  // item id, position
    auto s = source->db().db().prepare("SELECT id, position FROM playlist_items ORDER BY position");
    while (s.step()) out.emplace_back(s.columnInt(0), s.columnInt(1));
    return out;
  };
  auto items = base::runSync(source->playlistItems(playlist->id));
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(positions()[2].second, 2);

  base::runSync(source->removeFromPlaylist(playlist->id, items[1].playlistItemID));
  // A new item goes after the highest position and not at the number of items. Removing the middle
  // one leaves 0 and 2, so the new one gets 3; counting the two items would have given 2, which is
  // taken.
  base::runSync(source->addToPlaylist(playlist->id, {ids[3]}));
  EXPECT_EQ(positions().back().second, 3);

  // Third after first, then to the front, then after an item that is not there (front too).
  items = base::runSync(source->playlistItems(playlist->id));
  ASSERT_EQ(items.size(), 3u);
  auto titles = [&] {
    std::vector<std::string> out;
    for (auto& item : base::runSync(source->playlistItems(playlist->id))) out.push_back(item.track->title);
    return out;
  };
  // The order was tracks 0, 2, 3 and becomes 0, 3, 2. The move also closes the gap in the
  // positions, so the last one is 2 again.
  base::runSync(source->movePlaylistItem(playlist->id, items[2].playlistItemID, items[0].playlistItemID));
  EXPECT_EQ(titles(), (std::vector<std::string>{tracks[0]->title, tracks[3]->title, tracks[2]->title}));
  EXPECT_EQ(positions().back().second, 2);
  // No item to follow means the front. The list read above still serves, as a move changes an
  // item's position and not its id.
  base::runSync(source->movePlaylistItem(playlist->id, items[2].playlistItemID, std::nullopt));
  EXPECT_EQ(titles().front(), tracks[3]->title);
  base::runSync(source->movePlaylistItem(playlist->id, items[0].playlistItemID, "999999"));
  EXPECT_EQ(titles().front(), tracks[0]->title);

  base::runSync(source->renamePlaylist(playlist->id, "Mix 2", "notes"));
  // Without a new description the old one stays, so "notes" is still there after the second
  // rename.
  base::runSync(source->renamePlaylist(playlist->id, "Mix 3", std::nullopt));
  auto lists = base::runSync(source->playlists());
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0]->title, "Mix 3");
  EXPECT_EQ(lists[0]->summary, "notes");

  // An unknown track fails on the foreign key, in words for the user rather than SQLite's, and the add is undone
  // whole, as a create is: no playlist holds part of what was asked. A playlist that is gone fails alike.
  const auto refusal = [&](std::string id, std::vector<std::string> tracks) -> std::string {
    try {
      base::runSync(source->addToPlaylist(std::move(id), std::move(tracks)));
    } catch (const base::UserError& e) {
      return e.what();
    }
    return "no user error";
  };
  // The first track is valid and could have been added before the second failed; the count of 3
  // below shows that it was taken back.
  EXPECT_EQ(refusal(playlist->id, {ids[0], "t999999"}),
            "The playlist or one of the tracks is no longer in the library.");
  EXPECT_EQ(base::runSync(source->playlistItems(playlist->id)).size(), 3u);
  // The digits added to the id make one that belongs to no playlist.
  EXPECT_EQ(refusal(playlist->id + "404", {ids[0]}), "The playlist or one of the tracks is no longer in the library.");
  EXPECT_THROW(base::runSync(source->createPlaylist("Half", {ids[0], "t999999"}, std::nullopt)), base::UserError);
  EXPECT_EQ(base::runSync(source->playlists()).size(), 1u);
  // Counts the items of all playlists, including any whose playlist is gone, which the list of
  // playlists would not show.
  auto count = source->db().db().prepare("SELECT COUNT(*) FROM playlist_items");
  ASSERT_TRUE(count.step());
  EXPECT_EQ(count.columnInt(0), 3) << "the refused create left none of its items";

  source->dispose();
  // After closing, deleting a playlist is quietly passed over, while creating one raises.
  EXPECT_NO_THROW(base::runSync(source->deletePlaylist(playlist->id)));
  EXPECT_THROW(base::runSync(source->createPlaylist("x", {}, std::nullopt)), ClosedError);
}

TEST_F(LocalBackendTest, TracksByIdInSlicesAndGoneIds) {
  audio("A", "1", {{"title", "One"}});
  addAndScan(music);
  auto tracks = base::runSync(source->tracks(std::nullopt));
  ASSERT_EQ(tracks.size(), 1u);
  // The one real id comes behind a thousand that match nothing, so the lookup has to get through
  // the long list and leave out what it does not find.
  std::vector<std::string> ids(1000, "t999999");
  ids.push_back(tracks[0]->id);
  EXPECT_EQ(base::runSync(source->tracksById(ids)).size(), 1u);
  // Ids that hold no number, such as "tx" and "t", are not reported as gone, while looking up a
  // track by such an id raises.
  auto gone = base::runSync(source->tracksGone({"t999998", tracks[0]->id, "tx", "t"}));
  EXPECT_EQ(gone, (std::set<std::string>{"t999998"}));
  EXPECT_ANY_THROW(base::runSync(source->tracksById({"tx"})));
}

}  // namespace
}  // namespace backends::local
