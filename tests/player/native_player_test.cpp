#include "player/native_player.hpp"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>

#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "player_fixture.hpp"

namespace player {
namespace {

namespace fs = std::filesystem;
using namespace support;

/// The threads of libmpv in this process: libmpv names each of its own "mpv/...", and the decoders' threads that
/// they start take that name too. Other threads (GLib's pools, left by earlier tests) come and go on their own.
/// libmpv runs each Lua script of a player (the only scripts it loads here) on a detached thread, which ends on its
/// own just after it has let its player go; `scripts` says whether those are counted.
std::size_t libmpvThreadCount(bool scripts = true) {
  std::size_t count = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name.starts_with("mpv/") && (scripts || !name.starts_with("mpv/lua"))) ++count;
  }
  return count;
}

PlayerConfiguration pcmConfiguration(const fs::path& out) {
  PlayerConfiguration configuration;
  configuration.title = "test";
  configuration.options = pcmOutput(out);
  configuration.options.emplace_back("gapless-audio", "yes");
  return configuration;
}

class NativePlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureInitialized();
    dir_ = fs::temp_directory_path() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir_);
  }
  fs::path dir_;
  std::shared_ptr<PlayerShared> shared_ = std::make_shared<PlayerShared>();
};

TEST_F(NativePlayerTest, ToneSplitOverTwoFlacFilesPlaysWithoutAGap) {
  makeTone(dir_ / "a.flac", 440, 2.0, 0);
  makeTone(dir_ / "b.flac", 440, 2.0, 2.0);
  auto player = NativePlayer::make(pcmConfiguration(dir_ / "out.pcm"), shared_);
  await(player->created());
  std::vector<int> indexes;
  auto subscription = player->signals().playlist.listen([&](const Playlist& p) { indexes.push_back(p.index); });
  await(player->open(Playlist{{Media((dir_ / "a.flac").string()), Media((dir_ / "b.flac").string())}, 0}, true));
  ASSERT_TRUE(base::runUntil([&] { return player->state().completed && player->state().playlist.index == 1; },
                             std::chrono::seconds(20)));
  EXPECT_EQ(player->state().playlist.index, 1);
  await(player->dispose());

  const auto left = leftChannel(readPcm(dir_ / "out.pcm"));
  EXPECT_NEAR(static_cast<double>(left.size()), 4.0 * 44100, 64);
  // A continuous sine moves at most 2*pi*f*A/rate per sample; a gap or a jump at the seam breaks that.
  const double slope = 2 * std::numbers::pi * 440 * 0.5 / 44100;
  double worst = 0;
  for (std::size_t i = 1; i < left.size(); ++i) worst = std::max(worst, std::abs(left[i] - left[i - 1]));
  EXPECT_LT(worst, slope * 1.2);
  EXPECT_GT(rms(left, 2 * 44100 - 2205, 2 * 44100 + 2205), 0.3);
}

TEST_F(NativePlayerTest, LocalFilesGetTheirBitRateFromTheirSizeOnceForEveryPlayer) {
  makeTone(dir_ / "a.flac", 440, 2.5);
  const auto size = static_cast<double>(fs::file_size(dir_ / "a.flac"));
  auto first = NativePlayer::make(pcmConfiguration(dir_ / "1.pcm"), shared_);
  await(first->open(Playlist{{Media((dir_ / "a.flac").string())}, 0}, false));
  ASSERT_TRUE(base::runUntil([&] { return first->state().audioBitrate.has_value(); }));
  EXPECT_DOUBLE_EQ(*first->state().audioBitrate, size * 8 / 2);  // whole seconds of the length

  // The first value found stands for the run, in every player: a changed file is not read again.
  makeTone(dir_ / "a.flac", 440, 2.5, 0, 22050);
  auto second = NativePlayer::make(pcmConfiguration(dir_ / "2.pcm"), shared_);
  await(second->open(Playlist{{Media((dir_ / "a.flac").string())}, 0}, false));
  ASSERT_TRUE(base::runUntil([&] { return second->state().audioBitrate.has_value(); }));
  EXPECT_DOUBLE_EQ(*second->state().audioBitrate, size * 8 / 2);
  await(first->dispose());
  await(second->dispose());
  EXPECT_THROW(await(first->play()), std::logic_error);
}

// Bounds belong to their entry: the whole file after a bounded one plays from its start to its end.
TEST_F(NativePlayerTest, BoundsOfAnEntryDoNotCarryOverToTheNext) {
  using namespace std::chrono_literals;
  makeTone(dir_ / "a.flac", 440, 2.0);
  makeTone(dir_ / "b.flac", 440, 1.0);
  auto player = NativePlayer::make(pcmConfiguration(dir_ / "out.pcm"), shared_);
  await(player->open(
      Playlist{
          {Media((dir_ / "a.flac").string(), {}, Micros{500ms}, Micros{1000ms}), Media((dir_ / "b.flac").string())}, 0},
      true));
  ASSERT_TRUE(base::runUntil([&] { return player->state().completed && player->state().playlist.index == 1; },
                             std::chrono::seconds(20)));
  await(player->dispose());
  EXPECT_NEAR(static_cast<double>(leftChannel(readPcm(dir_ / "out.pcm")).size()), 1.5 * 44100, 2205);
}

TEST_F(NativePlayerTest, DisposalsEndWithTheLastOfLibmpvsThreads) {
  makeTone(dir_ / "a.flac", 440, 30.0);
  EXPECT_TRUE(NativePlayer::disposalsEnded().ready());
  const auto before = libmpvThreadCount();
  const auto beforeJoined = libmpvThreadCount(false);
  std::vector<std::shared_ptr<NativePlayer>> players;
  for (int i = 0; i < 2; ++i) {
    players.push_back(NativePlayer::make(pcmConfiguration(dir_ / (std::to_string(i) + ".pcm")), shared_));
    await(players.back()->created());
    await(players.back()->open(Playlist{{Media((dir_ / "a.flac").string())}, 0}, true));
  }
  ASSERT_TRUE(base::runUntil([&] { return players[1]->state().duration > Micros{0}; }));
  ASSERT_GT(libmpvThreadCount(), before);
  // Begun and let go of, as a holder of a player does; the players go too.
  for (auto& player : players) base::spawn(player->dispose());
  players.clear();
  auto ended = NativePlayer::disposalsEnded();
  EXPECT_FALSE(ended.ready());
  await(std::move(ended));
  // Fewer is fine: a player of an earlier test may have finished going meanwhile. The scripts' detached threads may
  // still be on their way out: those are waited for, looked at often, since their end wakes nothing.
  EXPECT_LE(libmpvThreadCount(false), beforeJoined);
  const auto look = base::every(std::chrono::milliseconds(5), [] {});
  EXPECT_TRUE(base::runUntil([&] { return libmpvThreadCount() <= before; }));
}

// A seek that reaches libmpv while it unloads an entry that played to its end makes libmpv take the entry for one
// still playing, and it aborts on its own thread; it can only reach it there while a client holds the unload.
// Here the loop is not run from the entry's end to the seek, as when the UI thread is busy while a file ends.
// Run in a fresh copy of the test program: before the player stopped holding the unload, this aborted it.
TEST_F(NativePlayerTest, SeekAsAnEntryEndsGoesOnToTheNextEntry) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  makeTone(dir_ / "a.flac", 440, 0.5);
  makeTone(dir_ / "b.flac", 440, 0.5);
  EXPECT_EXIT(
      {
        PlayerConfiguration configuration;
        configuration.title = "test";
        configuration.options = pcmOutput(dir_ / "out.pcm");
        auto player = NativePlayer::make(configuration, shared_);
        await(player->created());
        // Opened paused, and loaded: the first entry cannot end while the loop runs.
        await(player->open(Playlist{{Media((dir_ / "a.flac").string()), Media((dir_ / "b.flac").string())}, 0}, false));
        if (!base::runUntil([&] { return player->state().duration > Micros{0}; })) std::_Exit(2);
        if (player->commandNow({"set", "pause", "no"}) < 0) std::_Exit(3);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // At its end, or past it once libmpv is opening the next entry (which waits for the load hook).
        while (player->propertyNow("eof-reached") != "yes" && player->propertyNow("playlist-playing-pos") != "1")
          if (std::chrono::steady_clock::now() > deadline) std::_Exit(4);
        player->commandNow({"seek", "0", "absolute"});
        if (!base::runUntil(
                [&] { return player->state().playlist.index == 1 && player->propertyNow("eof-reached") == "yes"; },
                std::chrono::seconds(20)))
          std::_Exit(5);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace player
