// The folder scanner over real files made by ffmpeg and tagged with mutagen: what a tree becomes, what a rescan
// reads, and which rows survive vanished or unreachable folders.
#include "kz_core/local/scanner.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utime.h>

#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "base/files.hpp"
#include "base/loop.hpp"
#include "kz_core/local/audio_files.hpp"
#include "kz_core/local/kept_rows.hpp"
#include "kz_core/local/local_db.hpp"
#include "kz_core/local/local_reads.hpp"
#include "support/audio_fixtures.hpp"
#include "support/leftovers.hpp"

namespace kz::local {
namespace {

namespace fs = std::filesystem;
using fixtures::AudioSpec;

/// A mount namespace of this thread's own, with nothing shared back, which the threads it starts (a scan's worker
/// among them) are in too; left again at the end when nothing else holds it.
class PrivateMounts {
 public:
  PrivateMounts() : original_(::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC)) {
    if (::unshare(CLONE_NEWNS) != 0) {
      problem_ = std::string("no mount namespace could be made: ") + std::strerror(errno);
      return;
    }
    entered_ = true;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      problem_ = std::string("the mounts could not be made private: ") + std::strerror(errno);
  }
  ~PrivateMounts() {
    for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    if (entered_ && original_ >= 0) (void)::setns(original_, CLONE_NEWNS);
    if (original_ >= 0) ::close(original_);
  }
  const std::optional<std::string>& problem() const { return problem_; }

  void tmpfs(const fs::path& at) { check(::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=16m"), at); }
  void bind(const fs::path& from, const fs::path& at) {
    check(::mount(from.c_str(), at.c_str(), nullptr, MS_BIND, nullptr), at);
  }
  void unmount(const fs::path& at) {
    ASSERT_EQ(::umount2(at.c_str(), 0), 0) << std::strerror(errno);
    std::erase(mounted_, at.string());
  }

 private:
  void check(int result, const fs::path& at) {
    ASSERT_EQ(result, 0) << at << ": " << std::strerror(errno);
    mounted_.push_back(at.string());
  }

  int original_;
  bool entered_ = false;
  std::optional<std::string> problem_;
  std::vector<std::string> mounted_;
};

/// Takes from this thread, and the threads it starts, the capabilities that let root list any folder, so that a
/// folder without permissions fails to list as it does for everyone else; gives them back at the end.
class WithoutReadOverride {
 public:
  WithoutReadOverride() {
    if (::syscall(SYS_capget, &header_, saved_) != 0) {
      problem_ = std::strerror(errno);
      return;
    }
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    if (::syscall(SYS_capset, &header_, lowered) != 0) problem_ = std::strerror(errno);
  }
  ~WithoutReadOverride() {
    if (!problem_) (void)::syscall(SYS_capset, &header_, saved_);
  }
  const std::optional<std::string>& problem() const { return problem_; }

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  std::optional<std::string> problem_;
};

class ScannerTest : public ::testing::Test {
 protected:
  fs::path dir = fs::path(getenv("HOME")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
  fs::path music = dir / "Music";
  fs::path dbPath = dir / "library.db";
  fs::path art = dir / "art";
  std::int64_t library = 0;
  std::shared_ptr<KeptRows> kept = std::make_shared<KeptRows>();

  void SetUp() override {
    fs::remove_all(dir);  // a repeated run starts clean
    fs::create_directories(music);
    auto db = LocalDb::open(dbPath);
    library = db.addLibrary("Music", music.string());
  }

  fs::path audio(const fs::path& folder, const std::string& name, AudioSpec spec) {
    fs::create_directories(music / folder);
    spec.seconds = 0.2;
    return fixtures::makeAudio(music / folder, name, spec);
  }

  /// Runs a scan to its end and answers every message it sent.
  std::vector<ScanProgress> scan(std::optional<std::vector<std::string>> paths = std::nullopt, ScanCancel cancel = {},
                                 bool trustEmpty = false) {
    std::vector<ScanProgress> messages;
    ScanRequest request{dbPath.string(), library,          music.string(), art.string(),
                        cancel,          std::move(paths), kept,           trustEmpty};
    base::runSync(scanLibrary(request, [&](ScanProgress p) { messages.push_back(p); }), std::chrono::seconds(60));
    return messages;
  }

  std::int64_t scalar(const std::string& sql) {
    auto db = LocalDb::openReader(dbPath);
    auto s = db.db().prepare(sql);
    return s.step() ? s.columnInt(0) : -1;
  }

  std::vector<Track> tracks() {
    auto db = LocalDb::openReader(dbPath);
    LocalReads reads(db, {{"l1", "Music"}});
    auto s = db.db().prepare("SELECT * FROM tracks ORDER BY path");
    return reads.tracksOf(s, true);
  }
};

TEST_F(ScannerTest, MixedTreeGivesAlbumsArtistsCreditsAndCovers) {
  const std::vector<std::pair<std::string, std::string>> band = {
      {"artist", "The Band"}, {"album_artist", "The Band"}, {"album", "First Light"},
      {"date", "2001"},       {"composer", "Ann Writer"},   {"genre", "Rock"}};
  auto first = band;
  first.push_back({"title", "Opening"});
  first.push_back({"track", "1"});
  audio("The Band/First Light", "01", {.extension = "mp3", .metadata = first});
  auto second = band;
  second.push_back({"title", "Closing"});
  second.push_back({"track", "2"});
  audio("The Band/First Light", "02", {.extension = "flac", .metadata = second});
  fixtures::writeBytes(music / "The Band/First Light/cover.jpg", fixtures::makeJpeg(dir));
  fixtures::writeBytes(music / "The Band/First Light/Cover.png", fixtures::makePng(dir));

  // A folder without a cover file: the first front cover found is extracted once for both files.
  const auto loose1 = audio("Solo/Demos", "a", {.extension = "mp3", .metadata = {{"artist", "Solo"}}});
  const auto loose2 = audio("Solo/Demos", "b", {.extension = "mp3", .metadata = {{"artist", "Solo"}}});
  fixtures::embedPicture(loose1, fixtures::makeJpeg(dir, 8, "green"), "image/jpeg", 4);
  fixtures::embedPicture(loose1, fixtures::makePng(dir, 8, "yellow"), "image/png", 3);
  fixtures::embedPicture(loose2, fixtures::makePng(dir, 8, "blue"), "image/png", 3);

  audio("Mix", "Song", {.extension = "m4a", .metadata = {{"title", "Mixed"}, {"artist", "X"}}});
  fs::rename(music / "Mix/Song.m4a", music / "Mix/Song.M4A");
  // A damaged file is listed under its file and folder names; names that are no audio files are left alone.
  fs::create_directories(music / "Broken Band/Broken Album");
  fixtures::writeBytes(music / "Broken Band/Broken Album/bad.mp3", std::vector<std::uint8_t>(4096, 0x55));
  fixtures::writeBytes(music / "Broken Band/.mp3", {1, 2, 3});
  fixtures::writeBytes(music / "Broken Band/notes.txt", {1, 2, 3});

  const auto messages = scan();
  ASSERT_FALSE(messages.empty());
  const auto& last = messages.back();
  EXPECT_TRUE(last.done);
  EXPECT_EQ(last.error, std::nullopt);
  EXPECT_EQ(last.found, 6);
  EXPECT_EQ(last.changed, 6);
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(), [](auto& m) { return m.rebuilding; }), 1);

  const auto all = tracks();
  ASSERT_EQ(all.size(), 6u);
  const auto& bad = *all[0];
  EXPECT_EQ(bad.title, "bad");
  EXPECT_EQ(bad.albumTitle, "Broken Album");
  EXPECT_EQ(bad.artistName, "Broken Band");
  EXPECT_EQ(bad.codec, "mp3");
  EXPECT_EQ(bad.duration.count(), 0);
  const auto& mixed = *all[1];
  EXPECT_EQ(mixed.title, "Mixed");
  EXPECT_EQ(mixed.codec, "aac");
  EXPECT_EQ(mixed.albumTitle, "Mix");
  const auto& demoA = *all[2];
  const auto& demoB = *all[3];
  ASSERT_TRUE(demoA.thumb.has_value());
  EXPECT_EQ(demoA.thumb, demoB.thumb);
  EXPECT_EQ(fs::path(*demoA.thumb).filename().string(), extractedCoverName((music / "Solo/Demos").string(), "png"));
  EXPECT_EQ(fixtures::readBytes(*demoA.thumb), fixtures::makePng(dir, 8, "yellow"));
  const auto& opening = *all[4];
  EXPECT_EQ(opening.title, "Opening");
  EXPECT_EQ(opening.thumb, (music / "The Band/First Light/cover.jpg").string());
  EXPECT_EQ(opening.year, 2001);
  EXPECT_EQ(opening.index, 1);
  EXPECT_EQ(opening.genres, (std::vector<std::string>{"Rock"}));
  ASSERT_EQ(opening.contributors.size(), 1u);
  EXPECT_EQ(opening.contributors[0].role, CreditRole::composer);
  EXPECT_EQ(opening.contributors[0].name, "Ann Writer");
  EXPECT_TRUE(opening.contributors[0].id.has_value());
  EXPECT_EQ(all[5]->codec, "flac");
  EXPECT_EQ(opening.albumId, all[5]->albumId);

  auto db = LocalDb::openReader(dbPath);
  LocalReads reads(db, {{"l1", "Music"}});
  const auto albums = reads.albumsWhere(std::nullopt);
  ASSERT_EQ(albums.size(), 4u);
  const auto firstLight = std::find_if(albums.begin(), albums.end(), [](auto& a) { return a->title == "First Light"; });
  ASSERT_NE(firstLight, albums.end());
  EXPECT_EQ((*firstLight)->trackCount, 2);
  EXPECT_EQ((*firstLight)->sortTitle, "First Light");
  EXPECT_EQ((*firstLight)->narrator, "Ann Writer");
  std::vector<std::string> artists;
  for (const auto& a : reads.artistsWhere(std::nullopt)) artists.push_back(a->name + "/" + a->sortName);
  EXPECT_EQ(artists, (std::vector<std::string>{"Ann Writer/Ann Writer", "The Band/Band", "Broken Band/Broken Band",
                                               "Solo/Solo", "X/X"}));
  EXPECT_EQ(scalar("SELECT count(*) FROM libraries WHERE scanned IS NOT NULL"), 1);
}

TEST_F(ScannerTest, RescanReadsNothingAndATouchedFileKeepsItsIdRatingAndPlays) {
  audio("A/B", "one", {.extension = "mp3", .metadata = {{"title", "One"}}});
  const auto two = audio("A/B", "two", {.extension = "mp3", .metadata = {{"title", "Two"}}});
  scan();
  const auto id = scalar("SELECT id FROM tracks WHERE title = 'Two'");
  LocalDb::openWriter(dbPath).db().exec("UPDATE tracks SET rating = 8, play_count = 5 WHERE title = 'Two'");

  const auto again = scan();
  EXPECT_EQ(again.back().found, 2);
  EXPECT_EQ(again.back().changed, 0);
  const auto rebuilt = [](const std::vector<ScanProgress>& messages) {
    return std::any_of(messages.begin(), messages.end(), [](auto& m) { return m.rebuilding; });
  };
  EXPECT_FALSE(rebuilt(again)) << "nothing a rebuild reads has changed since the last one";
  // A change that the index is made from, made outside the scans, is rebuilt by the next one all the same.
  LocalDb::openWriter(dbPath).db().exec("UPDATE tracks SET album = 'Renamed' WHERE title = 'One'");
  EXPECT_TRUE(rebuilt(scan()));
  EXPECT_EQ(scalar("SELECT count(*) FROM albums WHERE title = 'Renamed'"), 1);

  struct utimbuf times{1700000000, 1700000000};
  ASSERT_EQ(utime(two.c_str(), &times), 0);
  const auto touched = scan();
  EXPECT_EQ(touched.back().changed, 1);
  EXPECT_EQ(scalar("SELECT id FROM tracks WHERE title = 'Two'"), id);
  EXPECT_EQ(scalar("SELECT rating + play_count FROM tracks WHERE id = " + std::to_string(id)), 13);
  EXPECT_EQ(scalar("SELECT mtime FROM tracks WHERE id = " + std::to_string(id)), 1700000000000);

  // Rows of an older reader are read again by a limited scan with no paths, which marks nothing scanned.
  LocalDb::openWriter(dbPath).db().exec("UPDATE tracks SET reader_version = 15 WHERE title = 'One'");
  LocalDb::openWriter(dbPath).db().exec("UPDATE libraries SET scanned = NULL");
  const auto reader = scan(std::vector<std::string>{});
  EXPECT_EQ(reader.back().changed, 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM tracks WHERE reader_version = 16"), 2);
  EXPECT_EQ(scalar("SELECT count(*) FROM libraries WHERE scanned IS NULL"), 1);

  // A file that the named folder's walk has read is not read again by the reader pass.
  LocalDb::openWriter(dbPath).db().exec("UPDATE tracks SET reader_version = 15 WHERE title = 'One'");
  const auto named = scan(std::vector<std::string>{(music / "A").string()});
  EXPECT_EQ(named.back().found, 2);
  EXPECT_EQ(named.back().changed, 1);
}

TEST_F(ScannerTest, VanishedFilesLoseTheirRowsButAnUnreachableRootLosesNothing) {
  audio("A", "keep", {.extension = "mp3"});
  const auto gone = audio("A", "gone", {.extension = "mp3"});
  const auto later = audio("B", "later", {.extension = "mp3"});
  scan();
  ASSERT_EQ(scalar("SELECT count(*) FROM tracks"), 3);

  fs::remove(gone);
  scan();
  EXPECT_EQ(scalar("SELECT count(*) FROM tracks"), 2);

  // A limited scan removes a named file that is gone, and keeps rows it was not asked about.
  fs::remove(later);
  const auto limited = scan(std::vector<std::string>{later.string(), music.string(), "/elsewhere/x.mp3"});
  EXPECT_EQ(limited.back().error, std::nullopt);
  EXPECT_EQ(scalar("SELECT count(*) FROM tracks"), 1);

  // An unmounted share lists as an empty folder: unless the scan trusts that, it says so and deletes nothing.
  LocalDb::openWriter(dbPath).db().exec("UPDATE tracks SET rating = 6");
  const auto keep = scalar("SELECT id FROM tracks");
  const auto away = dir / "keep.mp3";
  fs::rename(music / "A/keep.mp3", away);
  fs::remove_all(music);
  fs::create_directories(music);
  const std::string emptied = music.string() + " is empty. Rescan it to remove its tracks";
  const auto empty = scan();
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty.back().error, emptied);
  EXPECT_EQ(scalar("SELECT count(*) FROM tracks"), 1);
  EXPECT_EQ(scan(std::vector<std::string>{(music / "A/keep.mp3").string()}).back().error, emptied);
  EXPECT_EQ(scalar("SELECT count(*) FROM tracks"), 1);

  fs::remove_all(music);
  const auto missing = scan();
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing.back(), (ScanProgress{0, 0, true, false, "Can't reach " + music.string()}));
  EXPECT_EQ(scalar("SELECT count(*) FROM tracks"), 1);
  EXPECT_EQ(scan({}, {}, true).back().error, "Can't reach " + music.string()) << "a missing folder is never trusted";
  EXPECT_EQ(scalar("SELECT count(*) FROM tracks"), 1);

  // Trusted, the empty folder loses its rows; the file coming back gets its row back, rating and all.
  fs::create_directories(music);
  EXPECT_EQ(scan({}, {}, true).back().error, std::nullopt);
  EXPECT_EQ(scalar("SELECT count(*) FROM tracks"), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM albums"), 0);
  fs::create_directories(music / "A");
  fs::rename(away, music / "A/keep.mp3");
  EXPECT_EQ(scan().back().error, std::nullopt);
  EXPECT_EQ(scalar("SELECT id FROM tracks WHERE rating = 6"), keep);
}

TEST_F(ScannerTest, AFolderWhoseDiskIsNotMountedKeepsItsRowsWhereAnEmptiedFolderLosesThem) {
  PrivateMounts mounts;
  if (mounts.problem()) GTEST_SKIP() << *mounts.problem();
  const fs::path disk = dir / "disk", nas = music / "nas";
  fs::create_directories(disk);
  fs::create_directories(nas);
  mounts.tmpfs(disk);
  audio("Here", "local", {.extension = "mp3"});
  const auto emptied = audio("Emptied", "soon gone", {.extension = "mp3"});
  mounts.bind(disk, nas);
  audio("nas/Band", "one", {.extension = "mp3"});
  audio("nas/Band", "two", {.extension = "mp3"});
  ASSERT_EQ(scan().back().error, std::nullopt);
  ASSERT_EQ(scalar("SELECT count(*) FROM tracks"), 4);
  LocalDb::openWriter(dbPath).db().exec("UPDATE tracks SET rating = 8 WHERE path LIKE '%/nas/%'");
  const auto ids = scalar("SELECT sum(id) FROM tracks WHERE rating = 8");

  // Not mounted, the mount point is an empty folder on its parent's disk: out of reach, not empty. A folder on the
  // same disk that was emptied loses its rows all the same.
  mounts.unmount(nas);
  fs::remove(emptied);
  const std::string away = "Can't reach " + nas.string();
  EXPECT_EQ(scan().back().error, away);
  EXPECT_EQ(scalar("SELECT count(*) FROM tracks"), 3);
  EXPECT_EQ(scalar("SELECT count(*) FROM tracks WHERE path LIKE '%/Emptied/%'"), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM tracks WHERE seen = 0 AND rating = 8"), 2) << "marked out of reach";
  // Nor do an update naming its files, nor the rescan the user asks for, nor files left in the folder underneath.
  EXPECT_EQ(scan(std::vector<std::string>{(nas / "Band/one.mp3").string(), (nas / "Band").string()}).back().error,
            away);
  EXPECT_EQ(scan(std::nullopt, {}, true).back().error, away);
  audio("nas", "underneath", {.extension = "mp3"});
  EXPECT_EQ(scan().back().error, away);
  EXPECT_EQ(scalar("SELECT count(*) FROM tracks"), 3);

  // Mounted again, the rows are back in reach with their ids and ratings.
  mounts.bind(disk, nas);
  EXPECT_EQ(scan().back().error, std::nullopt);
  EXPECT_EQ(scalar("SELECT sum(id) FROM tracks WHERE rating = 8 AND seen = 1"), ids);
  EXPECT_EQ(scalar("SELECT count(*) FROM tracks"), 3);

  // Taken out for good, with files of its own in the folder: a rescan the user asks for takes it at its word.
  mounts.unmount(nas);
  EXPECT_EQ(scan().back().error, away);
  EXPECT_EQ(scan(std::nullopt, {}, true).back().error, std::nullopt);
  EXPECT_EQ(scalar("SELECT count(*) FROM tracks"), 2);
  EXPECT_EQ(scalar("SELECT count(*) FROM tracks WHERE path LIKE '%/nas/underneath.mp3'"), 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM mount_points"), 0);
}

TEST_F(ScannerTest, ALibraryOnADiskThatIsNotMountedIsOutOfReachEvenToARescanTheUserAsksFor) {
  PrivateMounts mounts;
  if (mounts.problem()) GTEST_SKIP() << *mounts.problem();
  const fs::path disk = dir / "disk";
  fs::create_directories(disk);
  mounts.tmpfs(disk);
  mounts.bind(disk, music);
  audio("Band", "one", {.extension = "mp3"});
  ASSERT_EQ(scan().back().error, std::nullopt);
  mounts.unmount(music);
  const auto away = ScanProgress{0, 0, true, false, "Can't reach " + music.string()};
  EXPECT_EQ(scan().back(), away);
  EXPECT_EQ(scan(std::nullopt, {}, true).back(), away) << "an empty folder that was a disk is not taken at its word";
  EXPECT_EQ(scalar("SELECT count(*) FROM tracks"), 1);
}

TEST_F(ScannerTest, AFolderThatCannotBeListedLosesNothingBelowIt) {
  const auto locked = music / "Locked";
  audio("Locked/Album", "a", {.extension = "mp3"});
  audio("Locked/Album", "b", {.extension = "mp3"});
  audio("Locked/Open", "c", {.extension = "mp3"});
  const auto loose = audio("Loose", "d", {.extension = "mp3"});
  scan();
  ASSERT_EQ(scalar("SELECT count(*) FROM tracks"), 4);
  fs::remove(loose);
  ::chmod((locked / "Album").c_str(), 0);
  ::chmod((music / "Locked/Open").c_str(), 0);
  {
    WithoutReadOverride user;
    if (user.problem()) GTEST_SKIP() << "the capabilities could not be lowered: " << *user.problem();
    EXPECT_EQ(scan().back().error, "Couldn't read 2 folders");
    EXPECT_EQ(scalar("SELECT count(*) FROM tracks"), 3) << "only the loose file is gone";
    EXPECT_EQ(scalar("SELECT count(*) FROM tracks WHERE seen = 0"), 3);
    ::chmod((music / "Locked/Open").c_str(), 0755);
    EXPECT_EQ(scan(std::vector<std::string>{(locked / "Album/a.mp3").string()}).back().error, std::nullopt);
    EXPECT_EQ(scan().back().error, "Couldn't read " + (locked / "Album").string());
    EXPECT_EQ(scalar("SELECT count(*) FROM tracks"), 3);
    EXPECT_EQ(scalar("SELECT count(*) FROM tracks WHERE seen = 0"), 2);
  }
  ::chmod((locked / "Album").c_str(), 0755);
  EXPECT_EQ(scan().back().error, std::nullopt);
  EXPECT_EQ(scalar("SELECT count(*) FROM tracks WHERE seen = 1"), 3);
}

TEST_F(ScannerTest, AMovedFileKeepsItsRowUnlessTheMatchIsAmbiguous) {
  audio("Tidal", "drift", {.metadata = {{"title", "Drift"}}});
  const auto twin = audio("Twins", "a", {.metadata = {{"title", "Twin"}}});
  fs::copy_file(twin, music / "Twins/b.mp3");
  fs::last_write_time(music / "Twins/b.mp3", fs::last_write_time(twin));  // two copies alike in size and time
  scan();
  LocalDb::openWriter(dbPath).db().exec("UPDATE tracks SET rating = 8, play_count = 2 WHERE title = 'Drift'");
  const auto drift = scalar("SELECT id FROM tracks WHERE title = 'Drift'");
  const auto lastId = scalar("SELECT max(id) FROM tracks");

  // Renamed while nothing watched: the next full scan finds the file under its new path.
  fs::rename(music / "Tidal", music / "Tidal (2021)");
  fs::rename(music / "Twins", music / "Twins (copy)");
  const auto full = scan();
  EXPECT_EQ(full.back().error, std::nullopt);
  EXPECT_EQ(scalar("SELECT count(*) FROM tracks"), 3);
  EXPECT_EQ(scalar("SELECT id FROM tracks WHERE title = 'Drift'"), drift);
  EXPECT_EQ(scalar("SELECT rating + play_count FROM tracks WHERE id = " + std::to_string(drift)), 10);
  EXPECT_EQ(scalar("SELECT count(*) FROM tracks WHERE album = 'Tidal (2021)' AND id = " + std::to_string(drift)), 1)
      << "the row carried over is read from the file again";
  EXPECT_EQ(scalar("SELECT count(*) FROM tracks WHERE title = 'Twin' AND id <= " + std::to_string(lastId)), 0)
      << "two files that match two vanished rows carry neither over";

  // A limited scan naming the old and the new folder, as the watcher does for a rename.
  fs::rename(music / "Tidal (2021)", music / "Tidal");
  scan(std::vector<std::string>{(music / "Tidal (2021)").string(), (music / "Tidal").string()});
  EXPECT_EQ(scalar("SELECT id FROM tracks WHERE path = '" + (music / "Tidal/drift.mp3").string() + "'"), drift);
  EXPECT_EQ(scalar("SELECT count(*) FROM tracks"), 3);
}

TEST_F(ScannerTest, AnAlbumWhoseFolderComesBackKeepsItsIdAndItsArtistsId) {
  const std::vector<std::pair<std::string, std::string>> tags = {{"artist", "Ada"}, {"album", "Drift"}};
  audio("Ada/Drift", "1", {.metadata = tags});
  audio("Ada/Drift", "2", {.metadata = tags});
  audio("Bea/Stay", "1", {.metadata = {{"artist", "Bea"}, {"album", "Stay"}}});
  scan();
  const auto album = scalar("SELECT id FROM albums WHERE title = 'Drift'");
  const auto artist = scalar("SELECT id FROM artists WHERE name = 'Ada'");
  ASSERT_LT(album, scalar("SELECT max(id) FROM albums")) << "a later album would take a free last id by itself";

  // Moved out, seen by the watch's update of its path; meanwhile another album arrives.
  fs::rename(music / "Ada", dir / "Ada");
  scan(std::vector<std::string>{(music / "Ada").string()});
  ASSERT_EQ(scalar("SELECT count(*) FROM albums WHERE title = 'Drift'"), 0);
  ASSERT_EQ(scalar("SELECT count(*) FROM artists WHERE id = " + std::to_string(artist)), 0);
  audio("Cleo/New", "1", {.metadata = {{"artist", "Cleo"}, {"album", "New"}}});
  scan(std::vector<std::string>{(music / "Cleo").string()});

  fs::rename(dir / "Ada", music / "Ada");
  scan(std::vector<std::string>{(music / "Ada").string()});
  EXPECT_EQ(scalar("SELECT id FROM albums WHERE title = 'Drift'"), album);
  EXPECT_EQ(scalar("SELECT id FROM artists WHERE name = 'Ada'"), artist);
  EXPECT_EQ(scalar("SELECT count(*) FROM tracks WHERE album_id = " + std::to_string(album)), 2);
  EXPECT_EQ(scalar("SELECT count(*) FROM albums"), 3);
}

TEST_F(ScannerTest, ARowRemovedForAVanishedFileComesBackWithTheFile) {
  const auto night = audio("Polar", "01 Night", {.metadata = {{"title", "Night"}}});
  audio("Polar", "02 Day", {.metadata = {{"title", "Day"}}});
  const auto lost = audio("Polar", "03 Lost", {.metadata = {{"title", "Lost"}}});
  scan();
  LocalDb::openWriter(dbPath).db().exec(
      "UPDATE tracks SET rating = 7, play_count = 3 WHERE title IN ('Night', 'Lost');"
      "INSERT INTO playlists(id, title, created) VALUES (1, 'Drive', 0);"
      "INSERT INTO playlist_items(playlist_id, track_id, position) SELECT 1, id, track_no FROM "
      "(SELECT id, CASE title WHEN 'Day' THEN 0 WHEN 'Night' THEN 2 ELSE 5 END AS track_no FROM tracks);");
  const auto id = std::to_string(scalar("SELECT id FROM tracks WHERE title = 'Night'"));
  const auto idAt = [&](const fs::path& path) {
    return scalar("SELECT id FROM tracks WHERE path = '" + path.string() + "'");
  };
  const auto given = [&] {
    return scalar("SELECT rating + play_count FROM tracks WHERE id = " + id) * 10 +
           scalar("SELECT position FROM playlist_items WHERE track_id = " + id);
  };
  const fs::path away = dir / "away.mp3";

  // Moved out of the folder and back a few seconds later, each seen by the watch's update of its path.
  fs::rename(night, away);
  fs::remove(lost);
  scan(std::vector<std::string>{night.string(), lost.string()});
  ASSERT_EQ(scalar("SELECT count(*) FROM tracks"), 1);
  ASSERT_EQ(scalar("SELECT count(*) FROM playlist_items"), 1);
  fs::rename(away, night);
  const auto back = scan(std::vector<std::string>{night.string()});
  EXPECT_EQ(back.back().changed, 1) << "the file is read again";
  EXPECT_EQ(std::to_string(idAt(night)), id);
  EXPECT_EQ(given(), 102) << "rating, plays and playlist place are back";

  // Deleted and written again with other content, each seen by a full scan: the row comes back, read anew.
  fs::remove(night);
  scan();
  ASSERT_EQ(idAt(night), -1);
  audio("Polar", "01 Night", {.extension = "flac", .metadata = {{"title", "Night (remaster)"}}});
  fs::rename(music / "Polar/01 Night.flac", night);
  scan();
  EXPECT_EQ(std::to_string(scalar("SELECT id FROM tracks WHERE title = 'Night (remaster)'")), id);
  EXPECT_EQ(given(), 102);

  // Taken away, then put back under another name: the one kept row of its size and time follows it.
  fs::rename(night, away);
  scan();
  const auto renamed = music / "Polar/01 Polar Night.mp3";
  fs::rename(away, renamed);
  scan();
  EXPECT_EQ(std::to_string(idAt(renamed)), id);
  EXPECT_EQ(given(), 102);

  // The file that never came back stays gone with its playlist place, and nothing is left waiting for the others.
  EXPECT_EQ(scalar("SELECT count(*) FROM tracks"), 2);
  EXPECT_EQ(scalar("SELECT count(*) FROM playlist_items"), 2);
  EXPECT_EQ(kept->size(), 1u);
}

TEST_F(ScannerTest, AKeptRowGoesBackOnlyToItsOwnPlaylistsAndBringsNoWaitingTagChanges) {
  const auto night = audio("Polar", "01 Night", {.metadata = {{"title", "Night"}}});
  scan();
  LocalDb::openWriter(dbPath).db().exec(
      "INSERT INTO playlists(id, title, created) VALUES (1, 'Drive', 100), (2, 'Kept', 150);"
      "INSERT INTO playlist_items(playlist_id, track_id, position) SELECT 1, id, 0 FROM tracks;"
      "INSERT INTO playlist_items(playlist_id, track_id, position) SELECT 2, id, 4 FROM tracks;"
      "INSERT INTO waiting_tags(track_id, changes, cover) SELECT id, '{\"title\":\"Day\"}', NULL FROM tracks;");
  const fs::path away = dir / "away.mp3";
  fs::rename(night, away);
  scan(std::vector<std::string>{night.string()});
  ASSERT_EQ(scalar("SELECT count(*) FROM tracks"), 0);
  // Meanwhile the first playlist is deleted and another made, which SQLite gives the same id.
  LocalDb::openWriter(dbPath).db().exec(
      "DELETE FROM playlists WHERE id = 1; INSERT INTO playlists(id, title, created) VALUES (1, 'Other', 200);");
  fs::rename(away, night);
  scan(std::vector<std::string>{night.string()});
  ASSERT_EQ(scalar("SELECT count(*) FROM tracks"), 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM playlist_items WHERE playlist_id = 1"), 0) << "not into the new playlist";
  EXPECT_EQ(scalar("SELECT position FROM playlist_items WHERE playlist_id = 2"), 4);
  // The file at the path may be another one by now: nothing that was waiting is written to it.
  EXPECT_EQ(scalar("SELECT count(*) FROM waiting_tags"), 0);
}

TEST_F(ScannerTest, LinksAreNotFollowedAndACancelWritesNothing) {
  const auto file = audio("Real", "song", {.extension = "mp3"});
  fs::create_directories(music / "Links");
  fs::create_symlink(file, music / "Links/song.mp3");
  fs::create_directory_symlink(music / "Real", music / "Linked folder");
  EXPECT_EQ(scan().back().found, 1);

  ScanCancel cancel;
  cancel.cancel();
  audio("Real", "new", {.extension = "mp3"});
  const auto cancelled = scan(std::nullopt, cancel);
  ASSERT_EQ(cancelled.size(), 1u);
  EXPECT_TRUE(cancelled.back().done);
  EXPECT_EQ(cancelled.back().error, std::nullopt);
  EXPECT_EQ(scalar("SELECT count(*) FROM tracks"), 1);
}

TEST_F(ScannerTest, AScanRemovesWhatCutWritesLeftAndListsNoTemporary) {
  const auto song = audio("A", "song", {.extension = "mp3"});
  const auto bytes = base::readFile(song);
  // Whole copies of the audio, each of which would play: one a killed write left, one being written now, and
  // the user's own.
  const auto left = support::leftoverOfEndedWrite(song, bytes);
  base::AtomicFile writing(song);
  writing.write(bytes);
  fs::copy_file(song, music / "A" / "song.tmp");

  EXPECT_EQ(scan().back().found, 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM tracks"), 1);
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(writing.temporaryPath()));
  EXPECT_TRUE(fs::exists(music / "A" / "song.tmp"));
}

TEST_F(ScannerTest, DatabaseThatCannotBeOpenedEndsTheScanWithItsError) {
  dbPath = dir / "no such folder" / "library.db";
  const auto messages = scan();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages.back().done);
  EXPECT_NE(messages.back().error.value_or("").find("cannot open database"), std::string::npos);
}

TEST(KeptRowsTest, RowsWaitAnHourAtMostAndTheNewestGoLast) {
  base::TestClock clock;
  const auto row = [](std::int64_t id, std::int64_t library = 1) {
    return TrackSnapshot{.id = id, .libraryId = library, .path = "/m/" + std::to_string(id), .mtimeMs = 5, .size = 9};
  };
  KeptRows kept(3);
  kept.keep({row(1), row(2)}, 0);
  clock.advance(std::chrono::minutes(30));
  kept.keep({row(3), row(4), row(5, 2)}, 0);
  EXPECT_EQ(kept.size(), 3u);
  EXPECT_FALSE(kept.takeAt(1, "/m/1")) << "the oldest went beyond the limit";
  EXPECT_FALSE(kept.takeMatching(1, 9, 5)) << "two rows match";
  EXPECT_EQ(kept.takeMatching(2, 9, 5)->id, 5);
  clock.advance(std::chrono::minutes(31));
  EXPECT_EQ(kept.stampsOf(1).size(), 1u);
  EXPECT_EQ(kept.takeAt(1, "/m/4")->id, 4);
  clock.advance(std::chrono::minutes(30));
  EXPECT_FALSE(kept.takeAt(1, "/m/3")) << "an hour has passed";

  // A removed library keeps nothing, also from a scan that began before it was removed.
  kept.keep({row(6)}, 0);
  kept.forgetLibrary(1);
  kept.keep({row(7)}, 0);
  EXPECT_EQ(kept.size(), 0u);
  kept.keep({row(8)}, kept.epochOf(1));
  EXPECT_EQ(kept.size(), 1u);

  // A file the user deleted keeps no row at its path, also when a scan removes it later, until the hour is over.
  kept.forget(1, "/m/9");
  kept.keep({row(9)}, kept.epochOf(1));
  EXPECT_FALSE(kept.takeAt(1, "/m/9"));
  clock.advance(std::chrono::minutes(61));
  kept.keep({row(9)}, kept.epochOf(1));
  EXPECT_EQ(kept.takeAt(1, "/m/9")->id, 9);
}

TEST(ScannerPartsTest, PathSetAudioNamesAndCodecs) {
  PathSet set({"/a/b"});
  EXPECT_TRUE(set.covers("/a/b"));
  EXPECT_TRUE(set.covers("/a/b/c/d.mp3"));
  EXPECT_FALSE(set.covers("/a/bc"));
  EXPECT_FALSE(PathSet().covers("/"));
  EXPECT_TRUE(isAudioFile("/x/Song.MP3"));
  EXPECT_TRUE(isAudioFile("/x/.hidden.flac"));
  EXPECT_FALSE(isAudioFile("/x/.mp3"));
  EXPECT_FALSE(isAudioFile("/x/cover.jpg"));
  ::tags::AudioMetadata alac;
  alac.codec = "alac";
  EXPECT_EQ(codecFor("/x/a.m4a", &alac), "alac");
  EXPECT_EQ(codecFor("/x/a.M4B", nullptr), "aac");
  EXPECT_EQ(codecFor("/x/a.oga", nullptr), "ogg");
  EXPECT_EQ(codecFor("/x/a.aif", nullptr), "aiff");
  EXPECT_EQ(codecFor("/x/a.Opus", nullptr), "opus");
  // Modification times in whole milliseconds, rounded towards minus infinity also before 1970.
  EXPECT_EQ(mtimeMsOf(1, 999'999'999), 1999);
  EXPECT_EQ(mtimeMsOf(-1, 999'000), -1000);
  EXPECT_EQ(mtimeMsOf(-1, 500'000'000), -500);
}

}  // namespace
}  // namespace kz::local
