/*
 * Decodes generated tones to PCM files on disk and follows them from start to removal. Starting
 * with an equal key hands out the decode already running, and each start is matched by one
 * dispose; the file goes with the last holder, or at once for everyone through closeAll. The
 * outcome arrives through done(), as true or false, while read() keeps answering with silence
 * after the release. The last test covers files left by other runs and needs no decode.
 */
#include "playback/track_pcm.hpp"

#include <fstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "player/native_player.hpp"
#include "service_fixture.hpp"

namespace playback {
namespace {

using PcmTest = ServiceTest;

TEST_F(PcmTest, OneDecodePerTrackQualityAndCodecRemovedWithTheLastHolder) {
  const auto t = tones(1, 2);
  const PcmKey key{.trackId = "f~t1"};
  // Two addresses of one track (a server gives a fresh token each time) share one decode.
  auto first = TrackPcm::start(key, *t[0]->file);
  auto second = TrackPcm::start(key, "file://" + *t[0]->file);
  EXPECT_EQ(first, second);
  // Quality is part of the key, so the same track and address still get a decode of their own. It
  // is dropped at once and leaves the shared one untouched.
  auto other = TrackPcm::start(PcmKey{.trackId = "f~t1", .quality = kz::StreamQuality::low}, *t[0]->file);
  EXPECT_NE(other, first);
  other->dispose();

  // The file grows until the decode is done, so its size means nothing before this. Two seconds at
  // 44100 frames of 4 bytes make 352800 bytes.
  EXPECT_TRUE(await(first->done()));
  const auto path = first->path();
  // The whole track, but for what the output still buffers (a few milliseconds).
  EXPECT_NEAR(static_cast<double>(std::filesystem::file_size(path)), 2.0 * 44100 * 4, 0.05 * 44100 * 4);
  EXPECT_EQ(path.parent_path(), base::privateTempDir());
  struct stat info{};
  ASSERT_EQ(::stat(path.parent_path().c_str(), &info), 0);
  // Only the owner may list or enter the folder.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // Spans read as interleaved stereo; what lies before the start or past the end is silence.
  auto loud = [](const std::vector<float>& values, std::size_t from, std::size_t to) {
    float peak = 0;
    for (std::size_t i = from; i < to; ++i) peak = std::max(peak, std::abs(values[i]));
    return peak;
  };
  // One second is 44100 frames of two values, 88200 in all; the first 44100 values lie before the
  // track's start.
  const auto around = first->read(-0.5, 0.5);
  ASSERT_EQ(around.size(), 88200u);
  EXPECT_EQ(loud(around, 0, 44100), 0.0f);
  EXPECT_GT(loud(around, 44100, 88200), 0.1f);
  EXPECT_LT(loud(around, 44100, 88200), 1.0f);
  // A span that ends before it begins is empty, not padded with silence.
  EXPECT_TRUE(first->read(2.0, 1.0).empty());
  const auto before = first->read(-2.0, -1.0);
  EXPECT_EQ(before.size(), 88200u);
  EXPECT_EQ(loud(before, 0, before.size()), 0.0f);
  // The span is 1.5 s, or 66150 frames. The tone ends 0.5 s into it, at value 44100; silence is
  // checked from value 97020, 2.6 s into the track, well clear of that edge.
  const auto pastEnd = first->read(1.5, 3.0);
  ASSERT_EQ(pastEnd.size(), 2u * 66150u);
  EXPECT_GT(loud(pastEnd, 0, 44100), 0.1f);
  EXPECT_EQ(loud(pastEnd, 2 * 44100 + 8820, pastEnd.size()), 0.0f);

  // One of two holders lets go: the file stays and the other can still read.
  first->dispose();
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_GT(loud(second->read(0.5, 0.6), 0, 8820), 0.1f);
  second->dispose();
  // With the file released, a read keeps its length, 0.1 s or 8820 values, and holds only zeros.
  const auto released = second->read(0.5, 0.6);
  EXPECT_EQ(released.size(), 8820u);
  EXPECT_EQ(loud(released, 0, released.size()), 0.0f);
  // The removal may come after dispose() has returned, hence the wait.
  EXPECT_TRUE(waitFor([&] { return !std::filesystem::exists(path); }));
  second->dispose();  // after the last, nothing
}

TEST_F(PcmTest, UndecodableOrStoppedDecodesAreFailures) {
  const auto broken = dir_ / "broken.flac";
  support::makeBroken(broken);
  auto decode = TrackPcm::start(PcmKey{.trackId = "f~broken"}, broken.string());
  EXPECT_FALSE(await(decode->done()));
  decode->dispose();

  // A minute of sound, so that the decode is still under way when it is stopped. Its done() must
  // answer false then, not leave the caller waiting.
  const auto t = tones(1, 60);
  auto stopped = TrackPcm::start(PcmKey{.trackId = "f~long"}, *t[0]->file);
  stopped->dispose();
  EXPECT_FALSE(await(stopped->done()));
}

TEST_F(PcmTest, ClosingAllStopsEveryDecodeWhoeverHoldsItAndEndsOnceItsPlayerIsGone) {
  const auto t = tones(2, 60);
  const PcmKey key{.trackId = "f~t1"};
  auto under = TrackPcm::start(key, *t[0]->file);
  auto held = TrackPcm::start(key, *t[0]->file);
  const auto path = under->path();
  // Without this wait the file might not exist yet, and its absence after the closing would prove
  // nothing.
  ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(path); }));
  // The second one is still making its player.
  auto making = TrackPcm::start(PcmKey{.trackId = "f~t2"}, *t[1]->file);

  await(TrackPcm::closeAll());
  // Asked without waiting: closeAll() may end only after the players' disposal has.
  EXPECT_TRUE(player::NativePlayer::disposalsEnded().ready());
  EXPECT_FALSE(await(under->done()));
  EXPECT_FALSE(await(making->done()));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(under->read(0.0, 0.1) == std::vector<float>(8820, 0.0f));
  // The holders letting go afterwards changes nothing; the track is decoded afresh when asked again.
  under->dispose();
  held->dispose();
  making->dispose();
  auto again = TrackPcm::start(key, *t[0]->file);
  // The old decode is still referenced here, so a new one cannot happen to get its address.
  EXPECT_NE(again, under);
  again->dispose();
  EXPECT_FALSE(await(again->done()));
}

TEST(PcmSweep, RemovesOnlyOldPcmFilesOfOtherRuns) {
  const auto folder = std::filesystem::temp_directory_path() / "pcm-sweep";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  for (const char* name : {"1-1.pcm", "1-2.txt", "1-3.pcm"}) {
    // The stream is a temporary and closes at the end of this statement, so no late write can undo
    // the old time set next. Of the two old files only the .pcm one may go.
    std::ofstream(folder / name) << "x";
    if (std::string(name) != "1-3.pcm") std::filesystem::last_write_time(folder / name, old);
  }
  sweepStalePcm(folder);
  EXPECT_FALSE(std::filesystem::exists(folder / "1-1.pcm"));
  EXPECT_TRUE(std::filesystem::exists(folder / "1-2.txt"));
  EXPECT_TRUE(std::filesystem::exists(folder / "1-3.pcm"));  // recent
}

}  // namespace
}  // namespace playback
