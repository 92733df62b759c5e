/*
 * Tests file helpers that replace a file whole or leave it alone. New content goes to a temporary
 * file, which takes the target's name only on commit, so most tests check two things: what the
 * target holds, and that no temporary is left in the folder. Small guard objects change
 * process-wide state, the file-size limit or an environment variable, and put it back when their
 * block ends. The later tests cover damaged files moved aside and the folders for data, settings,
 * cache and temporary files.
 */
#include "base/files.hpp"

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace base {
namespace {

namespace fs = std::filesystem;

// A fresh folder for each test inside the test program's private home.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(std::getenv("HOME")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(folder_);  // a repeated run starts clean
    fs::create_directories(folder_);
  }

  std::vector<std::string> namesInFolder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }

  static unsigned modeOf(const fs::path& path) {
    struct stat info{};
    EXPECT_EQ(stat(path.c_str(), &info), 0);
    // Keeps the permission bits and drops those that tell the file type.
    return info.st_mode & 07777;
  }

  fs::path folder_;
};

// Lowers the file-size limit for the life of the object, so that writes past it fail with EFBIG as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // By default this signal ends the process when a write passes the limit; ignored, it lets the
    // write fail with an error instead.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit lowered = previous_;
    // Only the soft limit is lowered. The hard one stays, so the destructor may raise the soft
    // limit again without privileges.
    lowered.rlim_cur = bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0);
  }
  // Raises the limit before the old handler returns, so there is no moment in which a write could
  // end the process.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
};

TEST_F(FilesTest, ReplacesAWholeFileAndKeepsItsMode) {
  const fs::path file = folder_ / "settings.json";
  writeFileAtomic(file, "first");
  chmod(file.c_str(), 0640);
  writeFileAtomic(file, "second, longer");
  EXPECT_EQ(readFile(file), "second, longer");
  // The replacement is a new file, so it has to take over the mode of the one it replaces.
  EXPECT_EQ(modeOf(file), 0640u);
  EXPECT_EQ(namesInFolder(), std::vector<std::string>{"settings.json"});

  writeFileAtomic(folder_ / "new" / "deeper" / "secret", "x", {.mode = 0600});
  EXPECT_EQ(modeOf(folder_ / "new" / "deeper" / "secret"), 0600u);
  // Folders missing on the way are created too, open to their owner alone.
  EXPECT_EQ(modeOf(folder_ / "new" / "deeper"), 0700u);
}

TEST_F(FilesTest, AWriteThatFailsHalfWayLeavesTheOldFileWhole) {
  const fs::path file = folder_ / "library.json";
  const std::string old = "{\"old\": true}";
  writeFileAtomic(file, old);
  {
    FileSizeLimit limit(64 * 1024);
    try {
      AtomicFile replacement(file);
      replacement.write(std::string(16 * 1024, 'a'));  // fits
      // 16 KiB were accepted under the limit of 64 KiB; another 1024 KiB can't fit, so this write
      // fails with part of the content already out.
      replacement.write(std::string(1024 * 1024, 'b'));
      ADD_FAILURE() << "a write past the limit succeeded";
    } catch (const fs::filesystem_error& error) {
      EXPECT_EQ(error.code(), std::errc::file_too_large);
      // The error names the file the caller asked for, not the temporary one.
      EXPECT_EQ(error.path1(), file);
    }
  }
  EXPECT_EQ(readFile(file), old);
  EXPECT_EQ(namesInFolder(), std::vector<std::string>{"library.json"});
}

TEST_F(FilesTest, FailedOrAbandonedWritesRemoveTheirTemporary) {
  // Renaming over a folder fails after every byte was written and flushed.
  fs::create_directories(folder_ / "taken" / "inside");
  // The target is a folder with something in it, which a file can't replace.
  EXPECT_THROW(writeFileAtomic(folder_ / "taken", "bytes"), fs::filesystem_error);

  const fs::path file = folder_ / "kept";
  writeFileAtomic(file, "old");
  {
    AtomicFile abandoned(file);
    abandoned.write("never committed");
    // Shows that there is a temporary to clean up; leaving the block without a commit must remove
    // it.
    EXPECT_TRUE(fs::exists(abandoned.temporaryPath()));
  }
  EXPECT_EQ(readFile(file), "old");
  EXPECT_EQ(namesInFolder(), (std::vector<std::string>{"kept", "taken"}));
}

TEST_F(FilesTest, AWriteThatMustNotReplaceLeavesTheFileThatCameFirst) {
  const fs::path file = folder_ / "lyrics.srt";
  // Both are opened while the name is still free, so a check at opening would not do: the commit
  // itself must notice that the name is taken.
  AtomicFile first(file), second(file);
  first.write("first");
  second.write("second");
  EXPECT_TRUE(first.commitUnlessTaken());
  EXPECT_FALSE(second.commitUnlessTaken());
  EXPECT_EQ(readFile(file), "first");
  // Both objects are still alive here, so the refused commit has removed its temporary without
  // waiting for the destructor.
  EXPECT_EQ(namesInFolder(), std::vector<std::string>{"lyrics.srt"});
}

TEST_F(FilesTest, WritesThroughALinkAndTakesAnyNameBytes) {
  const fs::path real = folder_ / "real.conf", link = folder_ / "link.conf";
  writeFileAtomic(real, "a");
  fs::create_symlink("real.conf", link);
  writeFileAtomic(link, "b");
  // Renaming onto the link itself would have turned it into a plain file and left real.conf at
  // "a".
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(readFile(real), "b");

  const fs::path latin1 = folder_ / "caf\xE9.json";
  writeFileAtomic(latin1, "bytes");
  EXPECT_EQ(readFile(latin1), "bytes");
  // The byte E9 alone is not valid UTF-8. The file keeps it in its name, while the text for
  // display shows U+FFFD, the bytes EF BF BD, in its place.
  EXPECT_TRUE(displayPath(latin1).ends_with("/caf\xEF\xBF\xBD.json")) << displayPath(latin1);
  EXPECT_EQ(readFileIfExists(folder_ / "missing"), std::nullopt);
  EXPECT_THROW(readFile(folder_ / "missing"), fs::filesystem_error);
}

TEST_F(FilesTest, MovesAnUnreadableFileAside) {
  const fs::path file = folder_ / "store.json";
  writeFileAtomic(file, "older damage");
  EXPECT_EQ(moveAside(file), folder_ / "store.json.bad");
  writeFileAtomic(file, "newer damage");
  EXPECT_EQ(moveAside(file), folder_ / "store.json.bad");  // replaces the older one
  EXPECT_EQ(readFile(folder_ / "store.json.bad"), "newer damage");
  EXPECT_FALSE(fs::exists(file));
  // The file has already been moved, so there is nothing to put aside and no error either.
  EXPECT_EQ(moveAside(file), std::nullopt);

  writeFileAtomic(folder_ / "secrets.json", "{");
  EXPECT_EQ(moveAside(folder_ / "secrets.json", ".unreadable"), folder_ / "secrets.json.unreadable");
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied before the change, as setenv may invalidate the pointer that getenv gave. An empty
    // old_ means the variable was not set, and the destructor then unsets it.
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(FilesTest, FindsTheXdgFolders) {
  const fs::path home = std::getenv("HOME");
  EXPECT_EQ(dataDir(), home / "data" / "kestrune");
  EXPECT_EQ(configDir(), home / "config" / "kestrune");
  EXPECT_EQ(cacheDir(), home / "cache" / "kestrune");
  // Asking for the folder is enough to create it.
  EXPECT_TRUE(fs::is_directory(configDir()));
  EXPECT_EQ(modeOf(configDir()), 0700u);
  {
    ScopedEnv unset("XDG_DATA_HOME", nullptr);
    ScopedEnv relative("XDG_CACHE_HOME", "relative/cache");  // not absolute: ignored
    // With the variable unset or not absolute, the standard places under the home folder are used.
    EXPECT_EQ(dataDir(), home / ".local/share/kestrune");
    EXPECT_EQ(cacheDir(), home / ".cache/kestrune");
  }
}

TEST_F(FilesTest, TheTemporaryFolderIsPrivate) {
  const ScopedEnv tmp("TMPDIR", folder_.c_str());
  const fs::path usual = folder_ / ("kestrune-" + std::to_string(getuid()));
  EXPECT_EQ(privateTempDir(), usual);
  EXPECT_EQ(modeOf(usual), 0700u);
  chmod(usual.c_str(), 0777);
  EXPECT_EQ(privateTempDir(), usual);  // our own folder, closed again
  // Asking again must tighten the mode, not just accept a folder that exists.
  EXPECT_EQ(modeOf(usual), 0700u);

  // Someone put a link in its place: a fresh folder is used instead.
  fs::remove(usual);
  fs::create_directories(folder_ / "elsewhere");
  fs::create_directory_symlink(folder_ / "elsewhere", usual);
  const fs::path replacement = privateTempDir();
  EXPECT_NE(replacement, usual);
  EXPECT_EQ(replacement.parent_path(), folder_);
  EXPECT_FALSE(fs::is_symlink(replacement));
  EXPECT_EQ(modeOf(replacement), 0700u);
  // The replacement is remembered: a second call gives the same folder, not another new one.
  EXPECT_EQ(privateTempDir(), replacement);
}

}  // namespace
}  // namespace base
