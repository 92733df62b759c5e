// Watching the libraries' folders: which changes count, how a batch settles, a real tree copied in, the walk that
// watches a large tree, and folders past the system's limit on watches.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sys/stat.h>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "backends/local/local_backend.hpp"
#include "base/clock.hpp"
#include "base/files.hpp"
#include "base/loop.hpp"
#include "support/audio_fixtures.hpp"
#include "support/leftovers.hpp"

namespace backends::local {
namespace {

namespace fs = std::filesystem;
using Kind = FolderChange::Kind;

TEST(OutermostTest, KeepsOnlyTheOuterPaths) {
  struct Case {
    std::vector<std::string> in, out;
  };
  for (const auto& c : std::vector<Case>{
           {{"/m/a", "/m/a/x.flac", "/m/b/y.flac"}, {"/m/a", "/m/b/y.flac"}},
           {{"/m/a/b/c.mp3", "/m/a"}, {"/m/a"}},
           {{"/m/ab", "/m/a/x.mp3"}, {"/m/ab", "/m/a/x.mp3"}},
           {{"/"}, {"/"}},
       })
    EXPECT_EQ(outermost(c.in), c.out);
}

class WatchingTest : public ::testing::Test {
 protected:
  fs::path dir = fixtures::testFolder();
  fs::path music = dir / "Music";
  std::shared_ptr<LocalBackend> source;
  kz::Library library;

  void SetUp() override {
    fs::create_directories(music);
    source = base::runSync(LocalBackend::open((dir / "art").string(), (dir / "library.db").string()));
    library = base::runSync(source->addFolder(music.string()));
  }
  void TearDown() override { source->dispose(); }

  std::string at(const std::string& rest) { return (music / rest).string(); }
};

TEST_F(WatchingTest, ChangesThatCountSettleIntoOneUpdate) {
  base::TestClock clock;
  // The drain waits here, so the queued update can be looked at.
  base::Completer<> signIn;
  std::vector<std::string> signedIn;
  source->setSignIn([&](std::string path) {
    signedIn.push_back(path);
    return signIn.task();
  });
  source->watches().changed(library.id, {Kind::modified, at("Folder"), true});   // a folder's modification
  source->watches().changed(library.id, {Kind::created, music.string(), true});  // the root itself
  source->watches().changed(library.id, {Kind::created, (dir / "elsewhere.mp3").string(), false});  // outside
  source->watches().changed(library.id, {Kind::modified, at("cover.jpg"), false});  // an ignored kind of file
  source->watches().changed(library.id, {Kind::deleted, at("old.JPG"), true});      // a deleted folder of that name
  clock.advance(std::chrono::seconds(5));
  EXPECT_TRUE(source->queue().empty());

  source->watches().changed(library.id, {Kind::created, at("cover.jpg"), true});  // a new folder of any name counts
  clock.advance(std::chrono::milliseconds(2900));
  source->watches().changed(library.id, {Kind::deleted, at("song.mp3"), false});
  source->watches().changed(library.id, {Kind::moved, (dir / "out.flac").string(), false, at("cover.jpg/in.flac")});
  EXPECT_TRUE(source->queue().empty());
  clock.advance(std::chrono::milliseconds(100));
  ASSERT_EQ(source->queue().size(), 1u);
  EXPECT_EQ(source->queue()[0].second, (std::vector<std::string>{at("cover.jpg"), at("song.mp3")}));
  signIn.fail(std::make_exception_ptr(std::runtime_error("no share")));
  ASSERT_TRUE(base::runUntil([&] { return source->queue().empty() && !signedIn.empty(); }));
}

TEST_F(WatchingTest, AnAlbumCopiedIntoANewNestedFolderAppearsByItself) {
  base::runSync(source->resume(), std::chrono::seconds(60));
  ASSERT_TRUE(base::runUntil([&] { return source->watches().watching(library.id); }));
  auto staging = dir / "staging" / "Album";
  fs::create_directories(staging);
  for (auto n : {"1", "2"})
    fixtures::makeAudio(staging, n, {.seconds = 0.2, .metadata = {{"title", n}, {"album", "Copied"}}});
  fs::create_directories(music / "New" / "Deeper");
  fs::copy(dir / "staging", music / "New" / "Deeper", fs::copy_options::recursive);
  const auto start = source->revision();
  ASSERT_TRUE(
      base::runUntil([&] { return source->revision() > start && base::runSync(source->trackTotal(std::nullopt)) == 2; },
                     std::chrono::seconds(30)));
  auto albums = base::runSync(source->albums(std::nullopt));
  ASSERT_EQ(albums.size(), 1u);
  EXPECT_EQ(albums[0]->title, "Copied");

  // A file touched in place keeps its id, rating and plays.
  auto before = base::runSync(source->tracks(std::nullopt));
  auto& db = source->db().db();
  db.run("UPDATE tracks SET rating = 8, play_count = 3 WHERE id = ?", kz::local::rowNumberOf(before[0]->id));
  const auto revision = source->revision();
  fs::last_write_time(before[0]->mediaKey, fs::last_write_time(before[0]->mediaKey) + std::chrono::seconds(5));
  ASSERT_TRUE(base::runUntil([&] { return source->revision() > revision; }, std::chrono::seconds(30)));
  EXPECT_GT(source->filesChanged(), 0);
  auto after = base::runSync(source->tracksById({before[0]->id}));
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0]->rating, 8);
  EXPECT_EQ(after[0]->playCount, 3);
}

TEST_F(WatchingTest, AnAlbumFolderRenamedWhileWatchedKeepsItsTracksRatingsAndPlaylistPlaces) {
  fs::create_directories(music / "Tidal");
  fixtures::makeAudio(music / "Tidal", "drift", {.seconds = 0.2, .metadata = {{"title", "Drift"}}});
  base::runSync(source->resume(), std::chrono::seconds(60));
  ASSERT_TRUE(base::runUntil([&] { return source->watches().watching(library.id); }));
  ASSERT_TRUE(
      base::runUntil([&] { return base::runSync(source->trackTotal(std::nullopt)) == 1; }, std::chrono::seconds(30)));
  const auto drift = base::runSync(source->tracks(std::nullopt))[0];
  base::runSync(source->setRating(drift->id, 8));
  const auto playlist = base::runSync(source->createPlaylist("Kept", {drift->id}, std::nullopt));

  const auto revision = source->revision();
  fs::rename(music / "Tidal", music / "Tidal (2021)");
  ASSERT_TRUE(base::runUntil([&] { return source->revision() > revision; }, std::chrono::seconds(30)));
  const auto after = base::runSync(source->tracks(std::nullopt));
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0]->id, drift->id);
  EXPECT_EQ(after[0]->mediaKey, (music / "Tidal (2021)" / "drift.mp3").string());
  EXPECT_EQ(after[0]->rating, 8);
  const auto items = base::runSync(source->playlistItems(playlist->id));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].track->id, drift->id);
}

TEST_F(WatchingTest, AStartThatScansNothingStillRemovesWhatCutWritesLeft) {
  fs::create_directories(music / "Album");
  const auto song = fixtures::makeAudio(music / "Album", "song", {.seconds = 0.2});
  base::runSync(source->resume(), std::chrono::seconds(60));
  ASSERT_TRUE(base::runUntil([&] { return source->watches().watching(library.id); }));
  source->dispose();

  // A tag write killed before its rename, then the next start: the folder is known and needs no scan.
  const auto left = support::leftoverOfEndedWrite(song, base::readFile(song));
  source = base::runSync(LocalBackend::open((dir / "art").string(), (dir / "library.db").string()));
  base::runSync(source->resume(), std::chrono::seconds(60));
  EXPECT_TRUE(base::runUntil([&] { return !fs::exists(left); }, std::chrono::seconds(30)));
  EXPECT_TRUE(fs::exists(song));
}

TEST_F(WatchingTest, AMissingFolderIsRetriedAndCaughtUpWhenItComesBack) {
  base::TestClock clock;
  fs::remove_all(music);
  auto resumed = source->resume();
  ASSERT_TRUE(base::runUntil([&] { return source->watches().missed().contains(library.id); }));
  EXPECT_FALSE(source->watches().watching(library.id));
  fs::create_directories(music);
  clock.advance(std::chrono::seconds(60));
  ASSERT_TRUE(base::runUntil([&] { return source->watches().watching(library.id); }));
  EXPECT_TRUE(source->queue().empty());
  clock.advance(std::chrono::seconds(10));
  ASSERT_TRUE(base::runUntil([&] { return !source->watches().missed().contains(library.id); }));
}

/// The inode numbers of the folders this process watches, as the kernel lists them.
std::set<std::uint64_t> watchedInodes() {
  std::set<std::uint64_t> inodes;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (fs::read_symlink(fd.path(), error) != "anon_inode:inotify") continue;
    std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
    for (std::string line; std::getline(info, line);)
      if (auto at = line.find(" ino:"); line.starts_with("inotify wd:") && at != std::string::npos)
        inodes.insert(std::stoull(line.substr(at + 5), nullptr, 16));
  }
  return inodes;
}

TEST(FolderWatchTest, TheTreeIsWalkedInAWorkerAndHandedOverInSlices) {
  auto root = fixtures::testFolder() / "big";
  fs::remove_all(root);
  for (int i = 0; i < 700; ++i) fs::create_directories(root / std::to_string(i) / "cd");
  const auto before = watchedInodes().size();
  std::vector<FolderChange> seen;
  FolderWatch watch(root.string(), [&](const FolderChange& c) { seen.push_back(c); }, [](const std::string&) {});
  // The constructor is back at once with the root alone; while this thread stays away from the loop, a worker
  // watches the 1400 folders below it, and none of them is handed over before the loop runs.
  EXPECT_EQ(watch.folders(), 1u);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (watchedInodes().size() < before + 1401 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(watchedInodes().size(), before + 1401);
  EXPECT_EQ(watch.folders(), 1u);
  base::runSync(watch.ready(), std::chrono::seconds(60));
  EXPECT_EQ(watch.folders(), 1401u);
  EXPECT_TRUE(watch.takeUnwatched().empty());
  std::ofstream(root / "699" / "cd" / "x.mp3") << "x";
  ASSERT_TRUE(base::runUntil([&] {
    return std::any_of(seen.begin(), seen.end(), [&](auto& c) { return c.path == (root / "699/cd/x.mp3").string(); });
  }));
}

// Runs the current test again inside a user namespace whose limit on watches is 24, the real limit set low; true
// when this is that run. Outside it, the test is judged by the run inside, or skipped where no such namespace can
// be made.
bool insideLowWatchLimit() {
  constexpr const char* kInside = "KESTRUNE_LOW_WATCH_LIMIT";
  if (std::getenv(kInside)) return true;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string out;
  std::string errors;
  const int status = fixtures::run(
      {"unshare", "-r", "sh", "-c",
       "echo 24 > /proc/sys/user/max_inotify_watches || exit 77; " + std::string(kInside) +
           "=24 exec \"$0\" --gtest_filter=\"$1\"",
       fs::read_symlink("/proc/self/exe").string(), std::string(info->test_suite_name()) + "." + info->name()},
      &out, &errors);
  if (status == 77 || (status != 0 && errors.find("unshare") != std::string::npos)) {
    std::cout << "no user namespace with its own limit on watches here: " << errors << "\n";
    return false;
  }
  EXPECT_EQ(status, 0) << out << errors;
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
  return false;
}

TEST(WatchLimitTest, FoldersPastTheSystemsLimitAreNamedOnceAndRescannedAtEachStart) {
  // The limit is the real one, set low in a user namespace of its own: the test runs itself again inside one.
  if (!insideLowWatchLimit()) return;
  const auto dir = fixtures::testFolder() / "inside";
  fs::remove_all(dir);
  const auto music = dir / "Music";
  // 61 folders to watch, past the 24 allowed: some "cd" folders are watched and some are not.
  for (int i = 0; i < 30; ++i) fs::create_directories(music / fmt::format("F{:02}", i) / "cd");
  const auto song = fixtures::makeAudio(music / "F00", "song", {.seconds = 0.2});
  auto open = [&] { return base::runSync(LocalBackend::open((dir / "art").string(), (dir / "library.db").string())); };
  auto source = open();
  const auto library = base::runSync(source->addFolder(music.string()));
  base::runSync(source->rescanFolder(library.id), std::chrono::seconds(60));
  ASSERT_EQ(base::runSync(source->trackTotal(std::nullopt)), 1);
  std::int64_t expected = 1;
  for (int start = 0; start < 2; ++start) {
    source->dispose();
    // Files that arrive while the program is not running, one in each "cd" folder.
    for (int i = 0; i < 30; ++i)
      fs::copy_file(song, music / fmt::format("F{:02}", i) / "cd" / fmt::format("new{}.mp3", start));
    source = open();
    EXPECT_FALSE(source->watchNote());
    base::runSync(source->resume(), std::chrono::seconds(60));
    ASSERT_TRUE(base::runUntil([&] { return source->watches().watching(library.id); }, std::chrono::seconds(30)));
    EXPECT_EQ(source->watchNote(), std::string(kWatchLimitNote));
    // A watched folder's new file waits for a change there; an unwatched one's is read by the start's rescan.
    const auto watched = watchedInodes();
    int unwatched = 0;
    for (int i = 0; i < 30; ++i) {
      struct stat st{};
      ASSERT_EQ(::stat((music / fmt::format("F{:02}", i) / "cd").c_str(), &st), 0);
      unwatched += watched.contains(st.st_ino) ? 0 : 1;
    }
    ASSERT_GT(unwatched, 0);
    ASSERT_LT(unwatched, 30);
    expected += unwatched;
    ASSERT_TRUE(base::runUntil(
        [&] {
          return source->queue().empty() && !source->scanning() &&
                 base::runSync(source->trackTotal(std::nullopt)) == expected;
        },
        std::chrono::seconds(60)))
        << base::runSync(source->trackTotal(std::nullopt)) << " tracks, not " << expected;
  }
  source->dispose();
}

TEST(WatchLimitTest, FoldersMadeWhileWatchingThatMeetTheLimitAreNamedToo) {
  if (!insideLowWatchLimit()) return;
  const auto dir = fixtures::testFolder() / "later";
  fs::remove_all(dir);
  const auto music = dir / "Music";
  for (int i = 0; i < 5; ++i) fs::create_directories(music / fmt::format("F{:02}", i));
  auto source = base::runSync(LocalBackend::open((dir / "art").string(), (dir / "library.db").string()));
  const auto library = base::runSync(source->addFolder(music.string()));
  base::runSync(source->rescanFolder(library.id), std::chrono::seconds(60));
  base::runSync(source->resume(), std::chrono::seconds(60));
  ASSERT_TRUE(base::runUntil([&] { return source->watches().watching(library.id); }, std::chrono::seconds(30)));
  EXPECT_FALSE(source->watchNote()) << "six folders are within the limit";
  // A tree of 40 folders made in one go, past the 24 allowed: the walk of the new folder meets the limit.
  const auto staged = dir / "staged";
  for (int i = 0; i < 20; ++i) fs::create_directories(staged / fmt::format("G{:02}", i) / "cd");
  fs::rename(staged, music / "New");
  ASSERT_TRUE(base::runUntil([&] { return source->watchNote().has_value(); }, std::chrono::seconds(30)));
  EXPECT_EQ(source->watchNote(), std::string(kWatchLimitNote));
  source->dispose();
}

}  // namespace
}  // namespace backends::local
