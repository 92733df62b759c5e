/*
 * Checks the store that keeps a user's lyrics, and the records of .lrc files written beside audio,
 * in one JSON file. Most tests change it through one store and read it through a fresh one over
 * the same folder, which shows what reached the disk and not just what is in memory. The file is
 * loaded on use, not on construction. Content that makes no sense is set aside, a file that cannot
 * be read blocks changes until it can, and a failed save takes its changes back.
 */
#include "core/lyrics/user_lyrics_store.hpp"

#include <filesystem>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/loop.hpp"
#include "support/temp_folder.hpp"

namespace {

using core::lyrics::SidecarRecord;
using core::lyrics::StoredLyrics;
using core::lyrics::UserKey;
using core::lyrics::UserLyricsFrom;
using core::lyrics::UserLyricsStore;
using core::lyrics::UserLyricsStoreException;
namespace fs = std::filesystem;

using Folder = support::TempFolder;

const UserKey kSong{"s1", "t1", "k1"};
const UserKey kOther{"f", "", "/m/b.flac"};

class Store : public ::testing::Test {
 protected:
  // Each call gives a store that has loaded nothing yet, as after a restart of the program.
  std::shared_ptr<UserLyricsStore> fresh() { return base::make<UserLyricsStore>(home.path() / "support"); }
  fs::path file() const { return home.path() / "support" / "lyrics" / "user.json"; }

  // The flag of the store exception the task ends with.
  template <class T>
  static std::optional<bool> failure(base::Task<T> task) {
    try {
      base::runSync(std::move(task));
    } catch (const UserLyricsStoreException& error) {
      return error.unreadable();
    }
    return std::nullopt;
  }

  // Declared before store, because fresh() builds its path from it.
  Folder home;
  std::shared_ptr<UserLyricsStore> store = fresh();
};

TEST(UserLyricsFingerprint, IsTheLengthAndTheDigest) {
  // The length comes first, then a colon and the SHA-256 digest in hex.
  EXPECT_EQ(core::lyrics::fingerprintOf("abc"), "3:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The id is the text of a JSON array, so quotes and commas within a part can't blur the borders
  // between the parts. The file uses it as a member name.
  EXPECT_EQ(kSong.id(), R"(["s1","t1","k1"])");
}

TEST_F(Store, KeepsLyricsAndRecordsInTheFileInOrder) {
  base::runSync(store->write(kSong, "La \"la\"\n", UserLyricsFrom::pasted));
  base::runSync(store->update({{kOther, StoredLyrics{UserLyricsFrom::file, "Oh"}}},
                              {{"/m/b.flac", SidecarRecord{"/m/b.lrc", "2:x"}},
                               {"/m/a.flac", SidecarRecord{"/m/b.lrc", "2:y"}},
                               {"/m/c.flac", SidecarRecord{"/m/c.lrc", "2:z"}}}));
  // Compared as exact text, since the order counts: "/m/b.flac" stays before "/m/a.flac", as they
  // were added and not sorted.
  EXPECT_EQ(base::readFile(file()),
            R"({"version":1,"lyrics":{"[\"s1\",\"t1\",\"k1\"]":{"text":"La \"la\"\n","from":"pasted"},)"
            R"("[\"f\",\"\",\"/m/b.flac\"]":{"text":"Oh","from":"file"}},"sidecars":{)"
            R"("/m/b.flac":{"path":"/m/b.lrc","print":"2:x"},"/m/a.flac":{"path":"/m/b.lrc","print":"2:y"},)"
            R"("/m/c.flac":{"path":"/m/c.lrc","print":"2:z"}}})");

  const auto again = fresh();
  EXPECT_EQ(base::runSync(again->read(kSong)), (StoredLyrics{UserLyricsFrom::pasted, "La \"la\"\n"}));
  EXPECT_EQ(base::runSync(again->sidecar("/m/a.flac")), (SidecarRecord{"/m/b.lrc", "2:y"}));
  // Looks the records up the other way round: two audio files point to the same .lrc, and both are
  // given in the file's order.
  EXPECT_EQ(base::runSync(again->audioFor("/m/b.lrc")), (std::vector<std::string>{"/m/b.flac", "/m/a.flac"}));

  EXPECT_TRUE(base::runSync(again->remove(kSong)));
  // The first call already took the lyrics out, so the second has nothing to remove and says so.
  EXPECT_FALSE(base::runSync(again->remove(kSong)));
  // Without a record as second argument, the call drops the one that is there, which leaves only
  // "/m/a.flac" for the shared .lrc.
  base::runSync(again->setSidecar("/m/b.flac"));
  EXPECT_EQ(base::runSync(fresh()->read(kSong)), std::nullopt);
  EXPECT_EQ(base::runSync(fresh()->audioFor("/m/b.lrc")), std::vector<std::string>{"/m/a.flac"});
}

TEST_F(Store, SetsAsideAFileItCannotUnderstandAndSkipsBadMembers) {
  // Another version, JSON that breaks off, an array at the top and a byte that is not UTF-8. In
  // each case the store starts empty, which does not count as a failed load, and the old bytes
  // live on under ".bad".
  for (const std::string text :
       {R"({"version":2,"lyrics":{}})", "{\"version\":1", "[1]", "{\"version\":1,\"x\":\"\xff\"}"}) {
    base::writeFileAtomic(file(), text);
    const auto loaded = fresh();
    EXPECT_EQ(base::runSync(loaded->read(kSong)), std::nullopt) << text;
    EXPECT_FALSE(loaded->loadFailed());
    EXPECT_FALSE(fs::exists(file())) << text;
    EXPECT_EQ(base::readFile(fs::path(file()).concat(".bad")), text);
  }

  // A bad member costs only itself. "a" has a number as text, "b" an unknown origin, "c" is no
  // object and "/a" lacks its print, while the good entries beside them load.
  base::writeFileAtomic(file(),
                        R"({"version":1,"lyrics":{"a":{"text":1,"from":"file"},"b":{"text":"x","from":"typed"},)"
                        R"("[\"s1\",\"t1\",\"k1\"]":{"from":"file","text":"Kept"},"c":"x"},)"
                        R"("sidecars":{"/a":{"path":"/a.lrc"},"/b":{"path":"/b.lrc","print":"1:p"}}})");
  const auto loaded = fresh();
  EXPECT_EQ(base::runSync(loaded->read(kSong)), (StoredLyrics{UserLyricsFrom::file, "Kept"}));
  EXPECT_EQ(base::runSync(loaded->sidecar("/a")), std::nullopt);
  EXPECT_EQ(base::runSync(loaded->sidecar("/b")), (SidecarRecord{"/b.lrc", "1:p"}));
}

TEST_F(Store, AnUnreadableStoreFailsChangesAndIsTriedAgain) {
  fs::create_directories(file());  // a folder where the file belongs cannot be read as one
  EXPECT_EQ(base::runSync(store->read(kSong)), std::nullopt);
  EXPECT_TRUE(store->loadFailed());
  // Reads answer as if the store were empty, but the changes below fail, as a save now would
  // replace contents that were never loaded.
  EXPECT_EQ(base::runSync(store->audioFor("/m/b.lrc")), std::vector<std::string>{});
  EXPECT_EQ(failure(store->write(kSong, "La", UserLyricsFrom::pasted)), true);
  EXPECT_EQ(failure(store->remove(kSong)), true);
  EXPECT_TRUE(fs::is_directory(file()));

  fs::remove(file());
  // The failed load is not final: this write loads again, and a missing file counts as an empty
  // store.
  base::runSync(store->write(kSong, "La", UserLyricsFrom::pasted));
  EXPECT_FALSE(store->loadFailed());
  EXPECT_EQ(base::runSync(fresh()->read(kSong)), (StoredLyrics{UserLyricsFrom::pasted, "La"}));
}

TEST_F(Store, AFailedSaveUndoesTheChange) {
  base::runSync(store->write(kSong, "Old", UserLyricsFrom::pasted));
  const std::string saved = base::readFile(file());
  // A file in place of the store's folder takes no file, whoever runs the test.
  const fs::path folder = file().parent_path();
  // The real folder is moved away whole and put back later, so its file can be compared with the
  // bytes saved before.
  fs::rename(folder, fs::path(folder).concat(".kept"));
  base::writeFileAtomic(folder, "not a folder");
  // One update that replaces lyrics, removes some that are not there and adds a record, so undoing
  // it has to cover both kinds of data.
  const auto failed =
      failure(store->update({{kSong, StoredLyrics{UserLyricsFrom::file, "New"}}, {kOther, std::nullopt}},
                            {{"/m/a.flac", SidecarRecord{"/m/a.lrc", "1:a"}}}));
  const auto removed = failure(store->remove(kSong));
  fs::remove(folder);
  fs::rename(fs::path(folder).concat(".kept"), folder);

  // False, since the file had been read well and only the saving failed.
  EXPECT_EQ(failed, false);
  EXPECT_EQ(removed, false);
  EXPECT_EQ(base::runSync(store->read(kSong)), (StoredLyrics{UserLyricsFrom::pasted, "Old"}));
  EXPECT_EQ(base::runSync(store->sidecar("/m/a.flac")), std::nullopt);
  EXPECT_EQ(base::readFile(file()), saved);
}

TEST_F(Store, ChangesMadeWhileASaveWaitsShareIt) {
  // Loads the file first, so the writes below have only the save to wait for.
  base::runSync(store->read(kSong));
  auto first = store->write(kSong, "One", UserLyricsFrom::pasted);
  // Started before the first is waited for, so both changes are in memory when the single save
  // writes them.
  auto second = store->write(kOther, "Two", UserLyricsFrom::file);
  base::runSync(std::move(first));
  base::runSync(std::move(second));
  EXPECT_EQ(store->saves(), 1);
  EXPECT_EQ(base::runSync(fresh()->read(kOther)), (StoredLyrics{UserLyricsFrom::file, "Two"}));

  base::runSync(store->write(kOther, "Two", UserLyricsFrom::file));  // unchanged: nothing to save
  EXPECT_EQ(store->saves(), 1);
}

}  // namespace
