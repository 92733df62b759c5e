// Side files on disk: writes one at a time per path, siblings, fingerprints.
#include <filesystem>

#include <gtest/gtest.h>

#include "backends/local/local_sidecars.hpp"
#include "base/files.hpp"
#include "base/loop.hpp"
#include "support/audio_fixtures.hpp"

namespace backends::local {
namespace {

namespace fs = std::filesystem;

class SidecarsTest : public ::testing::Test {
 protected:
  fs::path dir = fixtures::testFolder();
  std::shared_ptr<DiskSidecarFiles> files = base::make<DiskSidecarFiles>(base::make<kz::local::LyricsReads>());
  static kz::Bytes bytes(std::string_view text) {
    return kz::Bytes(std::vector<std::uint8_t>(text.begin(), text.end()));
  }
};

TEST_F(SidecarsTest, WritesOfOnePathRunInOrderAndShareOneChainHoweverNamed) {
  fs::create_directories(dir / "a");
  const auto path = (dir / "song.lrc").string();
  // The same file spelled by way of "a/..": both spellings must land on one chain, so busy()
  // counts 1 here and not 2.
  auto first = files->write((dir / "a" / ".." / "song.lrc").string(), bytes("one"));
  auto second = files->write(path, bytes("two"));
  EXPECT_EQ(files->busy(), 1u);
  base::runSync(first);
  base::runSync(second);
  EXPECT_EQ(base::readFile(path), "two");
  // The count is waited for, since a chain need not be gone at the moment its last write
  // completes.
  ASSERT_TRUE(base::runUntil([&] { return files->busy() == 0; }));
  for (auto& entry : fs::directory_iterator(dir)) EXPECT_FALSE(entry.path().string().ends_with(".tmp"));

  // A failed write lets the next operation on the path run.
  auto failed = files->write((dir / "missing" / "x.lrc").string(), bytes("x"));
  // The folder "missing" is never made, so the write has nowhere to go and the removal nothing to
  // remove: both throw.
  auto removed = files->remove((dir / "missing" / "x.lrc").string());
  EXPECT_ANY_THROW(base::runSync(failed));
  EXPECT_ANY_THROW(base::runSync(removed));
  base::runSync(files->remove(path));
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(SidecarsTest, SiblingsAreAudioFilesOfTheSameName) {
  // Letter case is ignored in the name: "SONG.opus" and "song.mp3" match "Song.flac", which is
  // itself left out of its own siblings. "song.lrc" fails as no audio file, "other.mp3" by its
  // name.
  for (auto name : {"Song.flac", "song.mp3", "SONG.opus", "song.lrc", "other.mp3"})
    fixtures::writeBytes(dir / name, {1});
  // A folder named like an audio file must not be taken for one.
  fs::create_directories(dir / "song.wav");
  auto found = base::runSync(files->siblings((dir / "Song.flac").string()));
  // Sorted by bytes, so capitals come first: "SONG.opus" before "song.mp3".
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{(dir / "SONG.opus").string(), (dir / "song.mp3").string()}));
}

TEST_F(SidecarsTest, FingerprintsUpToEightMebibytes) {
  const auto path = dir / "f.lrc";
  // A file that does not exist gives no fingerprint and does not throw.
  EXPECT_EQ(base::runSync(files->fingerprint(path.string())), std::nullopt);
  fixtures::writeBytes(path, std::vector<std::uint8_t>(kLongSidecar, 'a'));
  auto print = base::runSync(files->fingerprint(path.string()));
  ASSERT_TRUE(print);
  EXPECT_TRUE(print->starts_with("8388608:"));
  // Seven digits of size and the colon make 8, followed by 64 characters.
  EXPECT_EQ(print->size(), 8 + 64u);
  // The limit itself still gets a full fingerprint; one byte more gives only the fixed word.
  fixtures::writeBytes(path, std::vector<std::uint8_t>(kLongSidecar + 1, 'a'));
  EXPECT_EQ(base::runSync(files->fingerprint(path.string())), "long");
}

}  // namespace
}  // namespace backends::local
