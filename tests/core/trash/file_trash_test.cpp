#include "core/trash/file_trash.hpp"

#include <cerrno>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/loop.hpp"
#include "support/audio_fixtures.hpp"

namespace core {
namespace {

namespace fs = std::filesystem;

class FileTrashTest : public ::testing::Test {
 protected:
  fs::path dir = fixtures::testFolder();
  fs::path trash = fs::path(g_get_user_data_dir()) / "Trash";

  /// The error number of the refusal, or none when the trash took the file.
  std::optional<int> refusal(const fs::path& file) {
    try {
      base::runSync(FileTrash().trash(file));
      return std::nullopt;
    } catch (const fs::filesystem_error& error) {
      EXPECT_EQ(error.path1(), file);
      EXPECT_NE(std::string(error.what()).find("The Recycle Bin did not take it ("), std::string::npos);
      return error.code().value();
    }
  }
};

TEST_F(FileTrashTest, TheDesktopTrashTakesTheFile) {
  const auto file = dir / "gone.flac";
  base::writeFileAtomic(file, "audio");
  EXPECT_EQ(refusal(file), std::nullopt);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(fs::exists(trash / "files" / "gone.flac"));
  EXPECT_TRUE(fs::exists(trash / "info" / "gone.flac.trashinfo"));
}

TEST_F(FileTrashTest, RefusalsAreFileSystemErrorsThatKeepTheFile) {
  EXPECT_EQ(refusal(dir / "never there.mp3"), ENOENT);

  // A trash folder that cannot be made: the file stays where it was. The test program's home is its own.
  ASSERT_EQ(trash, fs::path(g_get_home_dir()) / "data" / "Trash");
  ASSERT_NE(fs::path(g_get_home_dir()), fs::path("/root"));
  const auto file = dir / "kept.mp3";
  base::writeFileAtomic(file, "audio");
  fs::remove_all(trash);
  fs::create_directories(trash.parent_path());
  base::writeFileAtomic(trash, "not a folder");
  EXPECT_TRUE(refusal(file).has_value());
  EXPECT_TRUE(fs::exists(file));
  fs::remove(trash);

  EXPECT_EQ(errnoOfTrashError(G_IO_ERROR_PERMISSION_DENIED), EACCES);
  EXPECT_EQ(errnoOfTrashError(G_IO_ERROR_READ_ONLY), EROFS);
  EXPECT_EQ(errnoOfTrashError(G_IO_ERROR_BUSY), EBUSY);
}

}  // namespace
}  // namespace core
