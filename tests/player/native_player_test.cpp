#include "player/native_player.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "player_fixture.hpp"

namespace player {
namespace {

namespace fs = std::filesystem;
using namespace support;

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

}  // namespace
}  // namespace player
