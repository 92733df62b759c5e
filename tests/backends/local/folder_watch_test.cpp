// The recursive folder watch over a real tree: new folders are watched as they come, moves keep their pairs.
#include "backends/local/folder_watch.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "support/audio_fixtures.hpp"

namespace backends::local {
namespace {

namespace fs = std::filesystem;
using Kind = FolderChange::Kind;

// The steps build on one another: each wait lets the loop deliver the reports of one change before
// the next change is made to the tree.
TEST(FolderWatchTest, SeesChangesBelowNewFoldersAndPairsMoves) {
  auto root = fixtures::testFolder() / "root";
  fs::create_directories(root / "old");
  std::vector<FolderChange> seen;
  std::optional<std::string> ended;
  auto watch = std::make_unique<FolderWatch>(
      root.string(), [&](const FolderChange& c) { seen.push_back(c); }, [&](const std::string& why) { ended = why; });
  auto has = [&](Kind kind, const fs::path& path) {
    return std::any_of(seen.begin(), seen.end(), [&](auto& c) { return c.kind == kind && c.path == path.string(); });
  };
  fs::create_directories(root / "a" / "b");
  // Four folders are root, old, a and a/b. The wait makes sure the new ones are watched before a
  // file is written there.
  ASSERT_TRUE(base::runUntil([&] { return watch->folders() == 4; }));
  std::ofstream(root / "a" / "b" / "x.mp3") << "x";
  ASSERT_TRUE(base::runUntil([&] { return has(Kind::modified, root / "a" / "b" / "x.mp3"); }));
  fs::last_write_time(root / "a" / "b" / "x.mp3", fs::file_time_type::clock::now() - std::chrono::hours(1));
  // Forgets the reports of the first write, so the next wait needs a fresh one.
  seen.clear();
  ASSERT_TRUE(base::runUntil([&] { return has(Kind::modified, root / "a" / "b" / "x.mp3"); }));
  fs::rename(root / "a" / "b" / "x.mp3", root / "old" / "y.mp3");
  ASSERT_TRUE(base::runUntil([&] {
    return std::any_of(seen.begin(), seen.end(), [&](auto& c) {
      return c.kind == Kind::moved && c.destination == (root / "old" / "y.mp3").string();
    });
  }));
  // The folder is renamed and written to at once; the report must carry the new path under c, not
  // the old one under a.
  fs::rename(root / "a", root / "c");
  std::ofstream(root / "c" / "b" / "z.mp3") << "z";
  ASSERT_TRUE(base::runUntil([&] { return has(Kind::modified, root / "c" / "b" / "z.mp3"); }));
  EXPECT_FALSE(ended);
  // Removing the root itself is what ends the watch and calls the second callback.
  fs::remove_all(root);
  ASSERT_TRUE(base::runUntil([&] { return ended.has_value(); }));
}

}  // namespace
}  // namespace backends::local
