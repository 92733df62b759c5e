/*
 * Tests how temporary files are named after the process writing them, and how cleanup uses that
 * name to remove what ended processes left behind. The tests set up leftovers of dead writers,
 * files of live ones and look-alikes, then check both the returned counts and what is still on
 * disk. Some of them create, kill or reap child processes, since the outcome depends on whether a
 * pid is still in use.
 */
#include "base/temporary_files.hpp"

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/log.hpp"
#include "support/leftovers.hpp"

namespace base {
namespace {

namespace fs = std::filesystem;

class TemporaryFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(std::getenv("HOME")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }

  static void touch(const fs::path& file) { writeFileAtomic(file, "bytes"); }

  fs::path folder_;
};

TEST_F(TemporaryFilesTest, TemporariesAreHiddenAndNameTheirWriter) {
  AtomicFile file(folder_ / "song.flac");
  const auto name = file.temporaryPath().filename().string();
  EXPECT_TRUE(name.starts_with(".song.flac.kestrune-")) << name;
  EXPECT_EQ(temporaryWriter(name), getpid());

  // A name at the length limit is cut between characters so that its temporary still fits.
  std::string longName;
  while (longName.size() < 240) longName += "\xC3\xA9";  // é
  // The name is now 240 + 5 = 245 bytes. The leading dot, the mark, the pid, eight hex digits and
  // the ending add at least 25 more, which would pass the 255-byte limit without a cut.
  longName += ".flac";
  AtomicFile longOne(folder_ / longName);
  const auto cut = longOne.temporaryPath().filename().string();
  EXPECT_LE(cut.size(), 255u);
  EXPECT_TRUE(g_utf8_validate(cut.data(), static_cast<gssize>(cut.size()), nullptr)) << cut;
  EXPECT_EQ(temporaryWriter(cut), getpid());

  // The rows without a remark each break one detail: seven hex digits instead of eight, capital
  // hex digits, a pid that is not a number, pid 0, and text after the .tmp ending. In the second
  // row the target's own name starts with a dot, hence the two dots.
  const struct {
    const char* name = nullptr;
    std::optional<long> writer;
  } cases[] = {
      {".song.flac.kestrune-4242-1a2b3c4d.tmp", 4242},
      {"..hidden.kestrune-7-00000000.tmp", 7},
      {"song.tmp", std::nullopt},
      {"song.flac.1a2b3c.tmp", std::nullopt},                  // another program's (or an older) temporary
      {"song.flac.kestrune-4242-1a2b3c4d.tmp", std::nullopt},  // not hidden
      {".kestrune-4242-1a2b3c4d.tmp", std::nullopt},           // names no file
      {".song.kestrune-4242-1a2b3c4.tmp", std::nullopt},
      {".song.kestrune-4242-1A2B3C4D.tmp", std::nullopt},
      {".song.kestrune-42x-1a2b3c4d.tmp", std::nullopt},
      {".song.kestrune-0-1a2b3c4d.tmp", std::nullopt},
      {".song.kestrune-4242-1a2b3c4d.tmp.bak", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(temporaryWriter(c.name), c.writer) << c.name;
}

TEST_F(TemporaryFilesTest, ALeftoverGoesOnlyOnceItsWriterHasEnded) {
  const auto album = folder_ / "album";
  touch(album / "song.flac");
  touch(album / "song.tmp");  // the user's own
  touch(album / "song.flac.1a2b3c.tmp");
  const auto dead = support::leftoverOfEndedWrite(album / "deeper" / "old.flac");
  // A link that bears our name is not ours to remove, nor what it points to.
  const auto link = album / ".song.flac.kestrune-99999-12345678.tmp";
  fs::create_symlink(album / "song.flac", link);

  support::LiveWriter writer(album / "song.flac");
  // An empty path would mean that the helper has no write under way, and the inUse check below
  // would prove nothing.
  ASSERT_FALSE(writer.temporary().empty());
  AtomicFile ours(album / "song.flac");  // this process's own write, under way

  EXPECT_EQ(removeLeftover(writer.temporary()), Leftover::inUse);
  EXPECT_EQ(removeLeftover(ours.temporaryPath()), Leftover::inUse);
  EXPECT_EQ(removeLeftover(album / "song.tmp"), Leftover::notOurs);
  // The one removal is the dead writer's file in the nested folder, so the sweep must descend into
  // subfolders. Both writes under way, the user's files and the link stay.
  EXPECT_EQ(removeLeftovers(folder_), 1u);
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(writer.temporary()));
  EXPECT_TRUE(fs::exists(ours.temporaryPath()));

  // Nothing but the writer's death changes between the two sweeps, so the file that was in use
  // before is now the single one removed.
  writer.kill();
  EXPECT_EQ(removeLeftovers(folder_), 1u);
  EXPECT_FALSE(fs::exists(writer.temporary()));
  EXPECT_TRUE(fs::exists(ours.temporaryPath()));
  for (const auto* kept : {"song.flac", "song.tmp", "song.flac.1a2b3c.tmp"})
    EXPECT_EQ(readFile(album / kept), "bytes") << kept;
  // Asks about the link itself; fs::exists would follow it and report on the song instead.
  EXPECT_TRUE(fs::is_symlink(link));

  // The program's own folders, with the list of files being deleted that a killed process left beside the library.
  const auto list = support::leftoverOfEndedWrite(dataDir() / "library.db.deleting");
  const auto cover = support::leftoverOfEndedWrite(cacheDir() / "art" / "cover.jpg");
  touch(configDir() / "keep.tmp");
  // Counts the deletion list in the data folder and the cover in the cache folder. The file in the
  // configuration folder lacks the writer's mark and stays.
  EXPECT_EQ(removeProgramLeftovers(), 2u);
  EXPECT_FALSE(fs::exists(list));
  EXPECT_FALSE(fs::exists(cover));
  EXPECT_TRUE(fs::exists(configDir() / "keep.tmp"));
}

TEST_F(TemporaryFilesTest, WhatAnEndedCopyLeftGoesAndWhatALiveOneHasStays) {
  // A process that has ended: its pid names no live process now.
  const pid_t gone = ::fork();
  // Leaves by _exit so that the child does not run the test program's exit handlers. The parent
  // then reaps it, because an unreaped child would still occupy its pid.
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  const auto name = [](long pid, const char* rest) { return "presetview-" + std::to_string(pid) + rest; };
  fs::create_directories(folder_ / name(gone, "-a1b2c3"));
  touch(folder_ / name(gone, "-a1b2c3") / "preset.milk");
  touch(folder_ / name(gone, "-d4e5f6"));
  // Names that must survive: those of this process and its live parent, one with nothing after the
  // pid, two whose pid part is not a valid number, and one with another prefix.
  const std::vector<std::string> kept = {
      name(::getpid(), "-ours"), name(::getppid(), "-alive"), name(gone, ""),
      "presetview--1-x",         "presetview-x1-y",           "other-" + std::to_string(gone) + "-x"};
  for (const auto& file : kept) touch(folder_ / file);

  // A folder goes with its contents but counts once, so the folder and the plain file make two.
  EXPECT_EQ(removeWhatEndedCopiesLeft(folder_, "presetview-"), 2u);
  EXPECT_FALSE(fs::exists(folder_ / name(gone, "-a1b2c3")));
  EXPECT_FALSE(fs::exists(folder_ / name(gone, "-d4e5f6")));
  for (const auto& file : kept) EXPECT_TRUE(fs::exists(folder_ / file)) << file;
  // A folder that does not exist is simply nothing to clean, not an error.
  EXPECT_EQ(removeWhatEndedCopiesLeft(folder_ / "missing", "presetview-"), 0u);
}

TEST_F(TemporaryFilesTest, ALeftoverThatCannotBeRemovedIsToldOnce) {
  const auto leftover = support::leftoverOfEndedWrite(folder_ / "song.flac");
  // Deleting a file needs write permission on its folder; with read and execute alone the leftover
  // can be found but not removed.
  fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
  // A privileged user can write regardless of the mode bits. The permissions are restored before
  // skipping so that a later run can empty the folder.
  if (access(folder_.c_str(), W_OK) == 0) {
    fs::permissions(folder_, fs::perms::owner_all);
    GTEST_SKIP() << "the system does not enforce a read-only folder for this user";
  }
  LogCapture log;
  EXPECT_EQ(removeLeftovers(folder_), 0u);
  EXPECT_EQ(removeLeftover(leftover), Leftover::unremoved);
  fs::permissions(folder_, fs::perms::owner_all);
  // Removal would succeed now, so this result shows that the earlier failure is remembered for the
  // file.
  EXPECT_EQ(removeLeftover(leftover), Leftover::unremoved) << "not tried again in this run";
  EXPECT_TRUE(fs::exists(leftover));
  std::size_t told = 0;
  // Each comparison adds 0 or 1, giving the number of log lines that mention the file: one in
  // total for the three calls above.
  for (const auto& line : log.lines()) told += line.find(leftover.filename().string()) != std::string::npos;
  EXPECT_EQ(told, 1u);
}

}  // namespace
}  // namespace base
