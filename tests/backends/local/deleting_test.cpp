// Deleting files with undo over real files: held names, undo with playlist places, the trash at the end of the
// hold, refusals, and holds left by a run that ended.
#include <filesystem>

#include <gtest/gtest.h>

#include "backends/local/held_files.hpp"
#include "backends/local/local_backend.hpp"
#include "base/clock.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/loop.hpp"
#include "base/text.hpp"
#include "core/trash/file_trash.hpp"
#include "support/audio_fixtures.hpp"

namespace backends::local {
namespace {

namespace fs = std::filesystem;

/// A trash that refuses, as the desktop's does, with the system's error number.
base::Task<> refused(fs::path path, int code) {
  throw fs::filesystem_error("The Recycle Bin did not take it", path, std::error_code(code, std::generic_category()));
  // Never reached, yet needed: it makes this function a coroutine, so the error is thrown when the
  // task is awaited, as a real trash's would be, and not at the call. The path is taken by value
  // so that it lives in the coroutine's frame.
  co_return;
}

// Sets up a scanned library of three short tracks whose titles equal their file names, 1 to 3.
// Deleting a track renames its file with .kz-deleted added and lists it in a file beside the
// database, library.db.deleting; the tests follow both names and that list on disk. The tracks
// member is a snapshot, so the id and path of a deleted track stay at hand.
class DeletingTest : public ::testing::Test {
 protected:
  fs::path dir = fixtures::testFolder();
  fs::path music = dir / "Music";
  fs::path dbPath = dir / "library.db";
  std::shared_ptr<LocalBackend> source;
  kz::Library library;
  std::vector<kz::Track> tracks;

  void SetUp() override {
    fs::create_directories(music / "A");
    for (auto n : {"1", "2", "3"})
      fixtures::makeAudio(music / "A", n, {.seconds = 0.2, .metadata = {{"title", n}, {"album", "First"}}});
    open();
    library = base::runSync(source->addFolder(music.string()));
    base::runSync(source->rescanFolder(library.id), std::chrono::seconds(60));
    readTracks();
  }
  void TearDown() override { source->dispose(); }

  // Uses the same art folder and database each time, so calling it again after dispose acts as the
  // next start of the program.
  void open() { source = base::runSync(LocalBackend::open((dir / "art").string(), dbPath.string())); }
  void readTracks() {
    auto list = base::runSync(source->tracks(std::nullopt));
    tracks.assign(list.begin(), list.end());
    // Sorting by title fixes what the indexes mean: tracks[0] is file 1, and a track titled
    // "Latin" added later lands at index 3, since letters sort after digits.
    std::sort(tracks.begin(), tracks.end(), [](auto& a, auto& b) { return a->title < b->title; });
  }
  // Where the desktop trash keeps a file, by its last name alone. XDG_DATA_HOME has to be set,
  // because the path is built from it.
  static fs::path trashed(const fs::path& file) {
    return fs::path(getenv("XDG_DATA_HOME")) / "Trash" / "files" / file.filename();
  }
  // Gives -1 when the query has no row, which keeps that apart from a count of 0.
  std::int64_t scalar(const std::string& sql) {
    auto s = source->db().db().prepare(sql);
    return s.step() ? s.columnInt(0) : -1;
  }
};

TEST_F(DeletingTest, OneCallHoldsWhatItCanAndReportsTheFirstFailure) {
  ASSERT_EQ(tracks.size(), 3u);
  const fs::path third = tracks[2]->mediaKey;
  fixtures::writeBytes(third.string() + ".kz-deleted", {1, 2, 3});  // the third's held name is taken
  // One id that can be held, one that no track has, and one whose held name is taken. A failure
  // does not stop the ids after it, and the message reported belongs to the first failure in the
  // order given, here t999999.
  auto result = base::runSync(source->deleteFiles({tracks[0]->id, "t999999", tracks[2]->id}, std::chrono::seconds(8)),
                              std::chrono::seconds(60));
  EXPECT_EQ(result.held, (std::vector<std::string>{tracks[0]->id}));
  EXPECT_EQ(result.firstFailure, "The file is gone already.");
  EXPECT_TRUE(fs::exists(third));
  EXPECT_FALSE(fs::exists(tracks[0]->mediaKey));
  EXPECT_TRUE(fs::exists(tracks[0]->mediaKey + ".kz-deleted"));
  // The held track leaves the library at once, while the refused third keeps its row: 3 - 1 = 2.
  EXPECT_EQ(base::runSync(source->trackTotal(std::nullopt)), 2);

  // Asked for alone, the third shows its own reason, which the earlier failure had covered.
  auto alone = base::runSync(source->deleteFiles({tracks[2]->id}, std::chrono::seconds(8)));
  EXPECT_EQ(alone.firstFailure, "A file of that name is in the way");
  EXPECT_TRUE(alone.held.empty());
}

TEST_F(DeletingTest, AFileIsListedAsHeldBeforeItTakesItsHeldName) {
  // A folder where the list must go makes writing it fail: the file keeps its name rather than being held unlisted,
  // as a process killed between the two steps would have left it.
  fs::create_directories(dbPath.string() + ".deleting");
  auto result = base::runSync(source->deleteFiles({tracks[0]->id}, std::chrono::seconds(8)), std::chrono::seconds(60));
  EXPECT_TRUE(result.held.empty());
  EXPECT_TRUE(result.firstFailure.has_value());
  EXPECT_TRUE(fs::exists(tracks[0]->mediaKey));
  EXPECT_FALSE(fs::exists(tracks[0]->mediaKey + ".kz-deleted"));
  EXPECT_EQ(base::runSync(source->trackTotal(std::nullopt)), 3);
}

TEST_F(DeletingTest, UndoPutsTheFileBackWithItsRowPlaylistPlacesAndWaitingTags) {
  // Stands in for real time, so the eight-second hold ends when the test advances the clock. It is
  // made before the delete so that the hold is counted on it from the start.
  base::TestClock clock;
  // The track to delete sits between two places of another one, so undo has to restore its
  // position and not merely its membership: three items, then two, then three with it at index 1
  // again.
  auto playlist =
      base::runSync(source->createPlaylist("Mix", {tracks[1]->id, tracks[0]->id, tracks[1]->id}, std::nullopt));
  const auto row = kz::local::rowNumberOf(tracks[0]->id);
  // Written straight into the table, as a tag edit still waiting for its file; undo has to bring
  // this row back along with the track's.
  source->db().db().run("INSERT INTO waiting_tags (track_id, changes, cover) VALUES (?, '{\"title\":\"New\"}', NULL)",
                        row);
  auto result = base::runSync(source->deleteFiles({tracks[0]->id}, std::chrono::seconds(8)), std::chrono::seconds(60));
  ASSERT_EQ(result.held.size(), 1u);
  EXPECT_EQ(base::runSync(source->playlistItems(playlist->id)).size(), 2u);
  EXPECT_TRUE(fs::exists(dbPath.string() + ".deleting"));

  // Five of the eight seconds, so the hold is still open.
  clock.advance(std::chrono::seconds(5));
  auto restored = base::runSync(source->restoreFiles({tracks[0]->id}), std::chrono::seconds(60));
  EXPECT_EQ(restored.notRestored, 0);
  EXPECT_TRUE(fs::exists(tracks[0]->mediaKey));
  EXPECT_FALSE(fs::exists(dbPath.string() + ".deleting"));
  auto items = base::runSync(source->playlistItems(playlist->id));
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1].track->id, tracks[0]->id);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM waiting_tags WHERE changes LIKE '%New%'"), 1);
  auto back = base::runSync(source->tracksById({tracks[0]->id}));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_TRUE(back[0]->albumId.has_value());
  // Undo also completes the gone task, with no error text, so whoever awaits it is not left
  // waiting.
  ASSERT_TRUE(base::runSync(result.gone.value(), std::chrono::seconds(5)) == std::nullopt);

  // The hold is over for good: nothing reaches the trash later.
  clock.advance(std::chrono::seconds(10));
  EXPECT_FALSE(fs::exists(trashed(tracks[0]->mediaKey)));
}

TEST_F(DeletingTest, AtTheEndOfTheHoldTheFileGoesToTheTrash) {
  base::TestClock clock;
  auto result = base::runSync(source->deleteFiles({tracks[0]->id}, std::chrono::seconds(8)), std::chrono::seconds(60));
  clock.advance(std::chrono::seconds(9));
  EXPECT_EQ(base::runSync(result.gone.value(), std::chrono::seconds(30)), std::nullopt);
  // The file arrives in the trash under its own name, without the .kz-deleted ending it had while
  // held.
  EXPECT_TRUE(fs::exists(trashed(tracks[0]->mediaKey)));
  EXPECT_FALSE(fs::exists(tracks[0]->mediaKey + ".kz-deleted"));
  EXPECT_FALSE(fs::exists(dbPath.string() + ".deleting"));
  auto late = base::runSync(source->restoreFiles({tracks[0]->id}));
  EXPECT_EQ(late.notRestored, 1);
  EXPECT_EQ(late.firstFailure, "It has gone to the Recycle Bin.");
}

TEST_F(DeletingTest, ARefusedTrashPutsTheFileBack) {
  base::TestClock clock;
  source->deletions().setTrash([](fs::path path) { return refused(path, EACCES); });
  auto result = base::runSync(source->deleteFiles({tracks[0]->id}, std::chrono::seconds(8)), std::chrono::seconds(60));
  clock.advance(std::chrono::seconds(9));
  EXPECT_EQ(base::runSync(result.gone.value(), std::chrono::seconds(30)), "That file can't be changed.");
  EXPECT_TRUE(fs::exists(tracks[0]->mediaKey));
  // The file is back by the time gone completes, but its row may follow later, so the total is
  // polled.
  ASSERT_TRUE(base::runUntil([&] { return base::runSync(source->trackTotal(std::nullopt)) == 3; }));
}

TEST_F(DeletingTest, ARefusedTrashWhileANewFileHoldsTheNameKeepsTheHeldFileListed) {
  base::TestClock clock;
  source->deletions().setTrash([](fs::path path) { return refused(path, EBUSY); });
  // The rating marks the old row. If the new file were given that row at the rescan, the rating
  // would turn up again in the last query.
  base::runSync(source->setRating(tracks[0]->id, 8));
  auto result = base::runSync(source->deleteFiles({tracks[0]->id}, std::chrono::seconds(8)), std::chrono::seconds(60));
  // A one-octet file now sits at the old name, so the refused file cannot go back there without
  // overwriting it. It keeps its held name and its entry in the list.
  fixtures::writeBytes(tracks[0]->mediaKey, {9});
  clock.advance(std::chrono::seconds(9));
  EXPECT_EQ(base::runSync(result.gone.value(), std::chrono::seconds(30)),
            "The file is in use, perhaps playing. Try again in a moment.");
  EXPECT_EQ(fixtures::readBytes(tracks[0]->mediaKey), (std::vector<std::uint8_t>{9}));
  EXPECT_TRUE(fs::exists(tracks[0]->mediaKey + ".kz-deleted"));
  const auto list = base::readFile(dbPath.string() + ".deleting");
  EXPECT_NE(list.find(".kz-deleted"), std::string::npos) << "a held file the trash refused stays listed";
  base::runSync(source->rescanFolder(library.id), std::chrono::seconds(60));
  // Two untouched tracks and the new file make three; the held file is not scanned as a fourth.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tracks"), 3);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tracks WHERE rating IS NOT NULL"), 0)
      << "the deleted track's row is not given to the new file";
}

TEST_F(DeletingTest, UndoWhenANewFileTookTheNameSendsTheHeldFileToTheTrash) {
  auto result = base::runSync(source->deleteFiles({tracks[0]->id}, std::chrono::seconds(8)), std::chrono::seconds(60));
  fixtures::writeBytes(tracks[0]->mediaKey, {9});
  auto restored = base::runSync(source->restoreFiles({tracks[0]->id}));
  EXPECT_EQ(restored.notRestored, 1);
  EXPECT_EQ(restored.firstFailure, "A file is at its old place again");
  EXPECT_EQ(base::runSync(result.gone.value(), std::chrono::seconds(30)), std::nullopt);
  // Here the held name is what reaches the trash, because the file's own name belongs to the new
  // file, which keeps its content.
  EXPECT_TRUE(fs::exists(trashed(tracks[0]->mediaKey + ".kz-deleted")));
  EXPECT_EQ(fixtures::readBytes(tracks[0]->mediaKey), (std::vector<std::uint8_t>{9}));
}

TEST_F(DeletingTest, FilesHeldWhenTheSourceClosedReachTheTrashAtTheNextStart) {
  base::runSync(source->deleteFiles({tracks[0]->id, tracks[1]->id}, std::chrono::seconds(8)), std::chrono::seconds(60));
  // Closing with holds open neither restores the files nor sends them off: they keep their held
  // names, and the list is what lets the next start find them.
  source->dispose();
  ASSERT_TRUE(fs::exists(tracks[0]->mediaKey + ".kz-deleted"));
  open();
  // The first refusal does not stop the rest: that file gets its name back and is scanned again.
  int calls = 0;
  // Set before resume, because resume is what takes up the files left in the list. The files come
  // in the order they were deleted, so the refusal hits the first and the second goes to the real
  // trash.
  source->deletions().setTrash([&calls](fs::path path) {
    if (++calls == 1) return refused(path, EBUSY);
    return core::FileTrash().trash(path);
  });
  base::runSync(source->resume(), std::chrono::seconds(60));
  ASSERT_TRUE(base::runUntil([&] { return !fs::exists(dbPath.string() + ".deleting"); }, std::chrono::seconds(30)));
  EXPECT_TRUE(fs::exists(tracks[0]->mediaKey));
  EXPECT_TRUE(fs::exists(trashed(tracks[1]->mediaKey)));
  // The third track was never deleted and the first is scanned in again, which makes two; the
  // second is in the trash.
  ASSERT_TRUE(base::runUntil([&] { return base::runSync(source->trackTotal(std::nullopt)) == 2; }));
}

TEST_F(DeletingTest, ANameThatIsNotUtf8IsHeldListedAndPutBackByteForByte) {
  // A hex escape runs on for as long as hex digits follow. Here a space, a t and a dot end the
  // three escapes, so each stands for one octet.
  const std::string name = "caf\xFF \xE9t\xE9.mp3";  // Latin-1 bytes, as an old copy from another system leaves
  fixtures::makeAudio(music / "A", "latin", {.seconds = 0.2, .metadata = {{"title", "Latin"}}});
  fs::rename(music / "A" / "latin.mp3", music / "A" / name);
  const auto file = (music / "A" / name).string();
  base::runSync(source->rescanFolder(library.id), std::chrono::seconds(60));
  readTracks();
  ASSERT_EQ(tracks.size(), 4u);
  ASSERT_EQ(tracks[3]->mediaKey, file);
  const auto id = tracks[3]->id;

  ASSERT_EQ(base::runSync(source->deleteFiles({id}, std::chrono::seconds(8)), std::chrono::seconds(60)).held.size(),
            1u);
  // The entries read back from the list have to equal the paths octet for octet; a replaced
  // character would name a file that does not exist.
  EXPECT_EQ(heldListEntries(base::readFile(dbPath.string() + ".deleting")),
            (std::vector<HeldNames>{{file, file + ".kz-deleted"}}));
  auto restored = base::runSync(source->restoreFiles({id}), std::chrono::seconds(60));
  EXPECT_EQ(restored.notRestored, 0);
  EXPECT_TRUE(fs::exists(file));
  ASSERT_EQ(base::runSync(source->tracksById({id})).size(), 1u);

  // Held when the source closes: the next start finds it by the list and sends it to the trash.
  base::runSync(source->deleteFiles({id}, std::chrono::seconds(8)), std::chrono::seconds(60));
  source->dispose();
  open();
  base::runSync(source->resume(), std::chrono::seconds(60));
  ASSERT_TRUE(base::runUntil([&] { return !fs::exists(dbPath.string() + ".deleting"); }, std::chrono::seconds(30)));
  EXPECT_TRUE(fs::exists(trashed(file)));
  EXPECT_FALSE(fs::exists(file + ".kz-deleted"));
}

TEST_F(DeletingTest, AListWrittenByAnEarlierVersionStillFinishesItsFiles) {
  // Earlier lists were JSON text alone, with U+FFFD for each byte that is not UTF-8; plain names read as they were.
  const std::vector<std::string> names = {"plain.mp3", "\xFFodd.mp3"};
  base::Json list = base::Json::array();
  for (const auto& name : names) {
    const auto path = (music / "A" / name).string();
    // These files are made by hand and never scanned, so no track stands behind them: the list
    // alone has to be enough to finish them.
    fixtures::writeBytes(path + ".kz-deleted", {1, 2, 3});
    // For the second name the listed text differs from the name on disk: the FF octet has become
    // U+FFFD. The file still has to be found and to reach the trash under its true octets.
    list.push_back({{"path", base::text::repairUtf8(path)}, {"held", base::text::repairUtf8(path + ".kz-deleted")}});
  }
  // The source is closed before the list is written, so the one opened next is the first to see
  // it.
  source->dispose();
  base::writeFileAtomic(dbPath.string() + ".deleting", base::json::dump(list));
  open();
  base::runSync(source->resume(), std::chrono::seconds(60));
  ASSERT_TRUE(base::runUntil([&] { return !fs::exists(dbPath.string() + ".deleting"); }, std::chrono::seconds(30)));
  for (const auto& name : names) {
    EXPECT_TRUE(fs::exists(trashed(music / "A" / name))) << name;
    EXPECT_FALSE(fs::exists(music / "A" / (name + ".kz-deleted"))) << name;
  }
}

}  // namespace
}  // namespace backends::local
