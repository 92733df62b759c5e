#include <gtest/gtest.h>

#include "playback/loudness_scan.hpp"
#include "service_fixture.hpp"
#include "support/loudness_meter.hpp"

namespace playback {
namespace {

/// A bridge whose player writes what it plays, as fast as it decodes, to a PCM file.
class RecordedTest : public ServiceTest {
 protected:
  void SetUp() override {
    player::ensureInitialized();
    dir_ = std::filesystem::temp_directory_path() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    player::BridgeSettings settings;
    settings.title = "test";
    settings.options = {{"audio-format", "s16"},
                        {"audio-samplerate", "44100"},
                        {"audio-channels", "stereo"},
                        {"ao", "pcm"},
                        {"ao-pcm-file", (dir_ / "out.pcm").string()},
                        {"ao-pcm-waveheader", "no"}};
    bridge_ = std::make_shared<player::PlayerBridge>(settings);
    service_ = makeService("main");
  }
};

TEST_F(RecordedTest, AnUntaggedTrackIsMeasuredAndLevelledToTheReference) {
  const auto file = dir_ / "loud.flac";
  support::makeChord(file, {220, 330, 440, 3000}, 8);
  const auto original = support::ebur128Lufs(file);
  ASSERT_GT(original, -16.0);  // far enough from the reference that levelling shows
  const kz::Track track({.id = "f~loud",
                         .title = "Loud",
                         .duration = std::chrono::seconds(8),
                         .mediaKey = file.string(),
                         .file = file.string()});
  source_->setTracks({track});

  auto store = base::make<LoudnessStore>(dir_ / "loudness.json");
  auto scan = base::make<LoudnessScan>(service_, store);
  scan->attach();
  await(service_->restore(source_, {.items = {{track, false}}}));
  ASSERT_TRUE(waitFor([&] { return store->has(track); }));
  ASSERT_TRUE(waitFor([&] { return !service_->measuringId(); }));
  ASSERT_TRUE(service_->currentLevelDb());
  EXPECT_NEAR(*service_->currentLevelDb(), -18 - original, 0.3);

  await(service_->play());
  ASSERT_TRUE(waitFor([&] { return service_->player().processingState() == player::ProcessingState::completed; }));
  EXPECT_NEAR(support::ebur128LufsOfPcm(dir_ / "out.pcm"), -18.0, 0.3);

  // The measurement is kept with three decimals and read back by a new store.
  store->save();
  LoudnessStore again(dir_ / "loudness.json");
  again.load();
  EXPECT_TRUE(again.has(track));
  EXPECT_NEAR(*again.fill(track)->gain, *store->fill(track)->gain, 0.001);
}

}  // namespace
}  // namespace playback
