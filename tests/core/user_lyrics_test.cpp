/*
 * Checks adding and removing a user's own lyrics for a track. They go into a .lrc beside a local
 * audio file when that can be written and would be shown, else into the store. For each .lrc
 * written, the store keeps a record of its path and fingerprint; a removal compares that with the
 * file on disk and deletes it only when it is unchanged and no other audio file reads it. The
 * tests run on real audio files in a temporary folder.
 */
#include "core/lyrics/user_lyrics.hpp"

#include <filesystem>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backends/local/local_sidecars.hpp"
#include "base/files.hpp"
#include "base/loop.hpp"
#include "core/combined_ids.hpp"
#include "support/audio_fixtures.hpp"
#include "support/media_files.hpp"
#include "support/temp_folder.hpp"

namespace {

using namespace core::lyrics;
namespace fs = std::filesystem;

using Folder = support::TempFolder;

// No time stamps, so these count as plain lyrics, which matters where the tags hold synced ones.
constexpr const char* kPlain = "First line\nSecond line\n";

class AddedLyricsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(music);
    support::makeTone(song, 440, 0.2);
  }

  // A local track has its path as mediaKey, and keyOf builds the store's key from that same path,
  // so the two always fit together.
  kz::Track local(const fs::path& audio) const {
    return kz::Track(
        {.id = core::ids::tag("f", audio.filename().string()), .title = "Song", .mediaKey = audio.string()});
  }
  static UserKey keyOf(const kz::Track& track) { return {"f", "", track->mediaKey}; }

  // Adds pasted text and notes each question about replacing a file; accept is the answer given to
  // it.
  std::optional<AddedLyrics> add(const kz::Track& track, const std::string& text, bool accept = true) {
    return base::runSync(user->add(keyOf(track), track, text, UserLyricsFrom::pasted,
                                   [this, accept](std::string name, std::vector<std::string> readers) {
                                     asked.emplace_back(std::move(name), std::move(readers));
                                     // The answer is passed as a parameter, so it lives in the
                                     // coroutine's frame and not in a lambda that is soon gone.
                                     return [](bool yes) -> base::Task<bool> { co_return yes; }(accept);
                                   }));
  }
  RemovedLyrics remove(const kz::Track& track) { return base::runSync(user->remove(keyOf(track), track)); }
  bool canRemove(const kz::Track& track) { return base::runSync(user->canRemove(keyOf(track), track)); }

  Folder home;
  fs::path music = home.path() / "music";
  fs::path song = music / "Song.flac";
  // The tests hold the same store that user works on, so they can look at the records behind its
  // answers.
  std::shared_ptr<UserLyricsStore> store = base::make<UserLyricsStore>(home.path() / "support");
  std::shared_ptr<UserLyrics> user =
      base::make<UserLyrics>(store, base::make<backends::local::DiskSidecarFiles>(nullptr));
  // One entry per question: the name of the .lrc and the audio files that would read it. Empty
  // means nobody was asked.
  std::vector<std::pair<std::string, std::vector<std::string>>> asked;
};

TEST_F(AddedLyricsTest, WritesALrcBesideTheFileThatItsSiblingsReadToo) {
  // It has the same stem as Song.flac, so both read Song.lrc.
  support::makeTone(music / "Song.wav", 440, 0.2);
  const auto added = add(local(song), kPlain);
  ASSERT_TRUE(added);
  EXPECT_EQ(added->to, AddedTo::folder);
  EXPECT_EQ(added->name, "Song.lrc");
  // The other readers come with their full paths and without the track itself; a removal names
  // them by file name alone.
  EXPECT_EQ(added->readers, std::vector<std::string>{(music / "Song.wav").string()});
  EXPECT_EQ(base::readFile(music / "Song.lrc"), kPlain);
  // The text is only in the .lrc; the store holds just the record of it.
  EXPECT_EQ(base::runSync(store->read(keyOf(local(song)))), std::nullopt);
  EXPECT_EQ(base::runSync(store->sidecar(song.string())),
            (SidecarRecord{(music / "Song.lrc").string(), fingerprintOf(kPlain)}));
  EXPECT_TRUE(asked.empty());

  // Shared with the other file: the .lrc stays and only the record goes.
  EXPECT_FALSE(canRemove(local(song)));
  const auto removed = remove(local(song));
  EXPECT_FALSE(removed.removed);
  EXPECT_EQ(removed.keptName, "Song.lrc");
  EXPECT_EQ(removed.keptFor, std::vector<std::string>{"Song.wav"});
  EXPECT_TRUE(fs::exists(music / "Song.lrc"));
  EXPECT_EQ(base::runSync(store->sidecar(song.string())), std::nullopt);
}

TEST_F(AddedLyricsTest, AnExistingLrcIsReplacedOnlyWhenTheUserSaysSo) {
  base::writeFileAtomic(music / "Song.lrc", "mine");
  // A refusal ends the add with no result, and neither the file nor the records change.
  EXPECT_EQ(add(local(song), kPlain, false), std::nullopt);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].first, "Song.lrc");
  EXPECT_EQ(base::readFile(music / "Song.lrc"), "mine");
  EXPECT_EQ(base::runSync(store->sidecar(song.string())), std::nullopt);
  EXPECT_FALSE(canRemove(local(song)));

  // Removing never touches a .lrc the program did not write.
  EXPECT_FALSE(remove(local(song)).removed);
  EXPECT_EQ(base::readFile(music / "Song.lrc"), "mine");
}

TEST_F(AddedLyricsTest, AFileEditedAfterwardsIsNeverRemoved) {
  ASSERT_EQ(add(local(song), kPlain)->to, AddedTo::folder);
  EXPECT_TRUE(canRemove(local(song)));
  base::writeFileAtomic(music / "Song.lrc", "edited by hand");
  // The fingerprint in the record no longer fits the file, so the text now counts as the user's
  // own work.
  EXPECT_FALSE(canRemove(local(song)));
  EXPECT_FALSE(remove(local(song)).removed);
  EXPECT_EQ(base::readFile(music / "Song.lrc"), "edited by hand");
  // The record is dropped although the file stays, so later calls no longer treat this .lrc as
  // written by the program.
  EXPECT_EQ(base::runSync(store->sidecar(song.string())), std::nullopt);
}

TEST_F(AddedLyricsTest, AFileThatCannotBeReadKeepsItsRecordUntilItCan) {
  ASSERT_EQ(add(local(song), kPlain)->to, AddedTo::folder);
  const fs::path lrc = music / "Song.lrc";
  fs::rename(lrc, music / "kept");
  // Failing to read is not the same as finding other text: the removal throws and the record
  // stays, as it may still be right.
  fs::create_directory(lrc);  // cannot be read as a file, whoever runs the test
  EXPECT_FALSE(canRemove(local(song)));
  EXPECT_THROW(remove(local(song)), std::filesystem::filesystem_error);
  EXPECT_TRUE(base::runSync(store->sidecar(song.string())));

  fs::remove(lrc);
  fs::rename(music / "kept", lrc);
  EXPECT_TRUE(canRemove(local(song)));
  // With the file back unchanged, its fingerprint fits again and the removal goes through.
  EXPECT_TRUE(remove(local(song)).removed);
  EXPECT_FALSE(fs::exists(lrc));
  EXPECT_EQ(base::runSync(store->sidecar(song.string())), std::nullopt);
}

TEST_F(AddedLyricsTest, OtherTracksAndUnwritableFoldersKeepTheLyricsInTheStore) {
  // The track has a path to a real file here, but it belongs to a server, so nothing is written
  // beside that file.
  const kz::Track served({.id = "s1~t7", .title = "Song", .mediaKey = "item-7", .file = song.string()});
  const UserKey key{"s1", "t7", "item-7"};
  // The callback is empty, which works because this path has no .lrc to replace and so nothing to
  // ask.
  const auto added = base::runSync(user->add(key, served, kPlain, UserLyricsFrom::file, {}));
  ASSERT_TRUE(added);
  EXPECT_EQ(added->to, AddedTo::device);
  EXPECT_FALSE(fs::exists(music / "Song.lrc"));
  ASSERT_TRUE(base::runSync(user->lyrics(key)));
  EXPECT_EQ((*base::runSync(user->lyrics(key)))->source, kz::LyricsSource::user);
  EXPECT_TRUE(base::runSync(user->canRemove(key, served)));
  EXPECT_TRUE(base::runSync(user->remove(key, served)).removed);
  EXPECT_FALSE(base::runSync(user->canRemove(key, served)));

  // A .lrc whose place is taken by a folder cannot be written: the lyrics go to the store, records unchanged.
  const fs::path other = music / "Other.flac";
  support::makeTone(other, 440, 0.2);
  // The folder inside keeps Other.lrc from being empty, so it can't simply be swapped for a file.
  fs::create_directories(music / "Other.lrc" / "x");
  const auto stored = add(local(other), "[00:01.00]Sung\n");
  ASSERT_TRUE(stored);
  // Tells the caller that the store was used because the write failed, unlike device, where none
  // was tried.
  EXPECT_EQ(stored->to, AddedTo::unwritable);
  EXPECT_EQ(base::runSync(store->read(keyOf(local(other))))->text, "[00:01.00]Sung\n");
  EXPECT_EQ(base::runSync(store->sidecar(other.string())), std::nullopt);
}

TEST_F(AddedLyricsTest, PlainLyricsThatSyncedTagsWouldHideGoToTheStore) {
  const auto tagged = fixtures::makeAudio(music, "Tagged", {.extension = "mp3", .seconds = 0.2});
  // Writes time-stamped text into the tag for plain lyrics, so the audio file itself now carries
  // synced lyrics.
  fixtures::mutagen(tagged,
                    "from mutagen.id3 import ID3, USLT\nt = ID3(path)\n"
                    "t.add(USLT(encoding=3, lang='eng', desc='', text='[00:01.00]Tagged line'))\nt.save(path)\n");
  const auto plain = add(local(tagged), kPlain);
  ASSERT_TRUE(plain);
  // The tags' synced lines would win over a plain .lrc, so none is written and the text is kept in
  // the store.
  EXPECT_EQ(plain->to, AddedTo::outranked);
  EXPECT_FALSE(fs::exists(music / "Tagged.lrc"));
  EXPECT_EQ(base::runSync(store->read(keyOf(local(tagged))))->text, kPlain);

  // Synced lyrics show over the tags' own, so they go beside the file and the stored copy goes.
  const auto synced = add(local(tagged), "[00:02.00]Mine\n");
  ASSERT_TRUE(synced);
  EXPECT_EQ(synced->to, AddedTo::folder);
  EXPECT_EQ(base::readFile(music / "Tagged.lrc"), "[00:02.00]Mine\n");
  // The earlier plain text is gone, so a track's added lyrics are held in one place and not in two
  // that differ.
  EXPECT_EQ(base::runSync(store->read(keyOf(local(tagged)))), std::nullopt);
}

}  // namespace
