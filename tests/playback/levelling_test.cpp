#include <gtest/gtest.h>

#include "playback/loudness_scan.hpp"
#include "player/native_player.hpp"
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

namespace playback {
namespace {

using std::chrono::milliseconds;

/// The player's volume for a level in dB at full user volume.
double volumeAt(double levelDb) { return engineVolume(levelDb, 1.0); }

TEST_F(ServiceTest, ByAlbumOnlyTheUntaggedTracksOfTheAlbumAreMeasured) {
  auto t = tones(3, 3);
  for (auto& track : t)
    track = track.copyWith([](kz::TrackData& d) {
      d.albumId = "al";
      d.albumPeak.reset();
    });
  t[0] = t[0].copyWith([](kz::TrackData& d) { d.gain = -5.0; });
  source_->setTracks(t);
  service_->setLoudness({.byAlbum = true});
  auto store = base::make<LoudnessStore>();
  auto scan = base::make<LoudnessScan>(service_, store);
  std::vector<PlayerService::MeasuringAlbum> seen;
  auto watching = service_->listen([&] {
    if (auto album = service_->measuringAlbum(); album && (seen.empty() || seen.back() != *album))
      seen.push_back(*album);
  });
  scan->attach();
  await(service_->restore(source_, {.items = {{t[0], false}}}));
  ASSERT_TRUE(waitFor([&] { return store->hasAlbum("al"); }));
  EXPECT_EQ(seen, (std::vector<PlayerService::MeasuringAlbum>{{"al", 1, 3}, {"al", 2, 3}}));
  EXPECT_FALSE(store->has(t[0]));
  EXPECT_TRUE(store->has(t[1]));
  EXPECT_TRUE(store->fill(t[0])->albumGain);
  EXPECT_EQ(*store->fill(t[0])->gain, -5.0);
}

TEST_F(ServiceTest, AtQuitTheScanStopsAndBeginsNoOtherMeasurement) {
  // Long enough that no measurement can finish while the quit fades out, however slow the machine.
  const auto t = tones(3, 600);
  source_->setTracks(t);
  auto store = base::make<LoudnessStore>();
  auto scan = base::make<LoudnessScan>(service_, store);
  scan->attach();
  await(service_->restore(source_, {.items = {{t[0], false}, {t[1], false}, {t[2], false}}}));
  ASSERT_TRUE(waitFor([&] { return service_->measuringId() == t[0]->id; }));
  await(service_->fadeOutAndStop());
  await(TrackPcm::closeAll());
  // A scan that went on would be measuring the next track the moment this one failed.
  EXPECT_TRUE(waitFor([&] { return !service_->measuringId(); }));
  EXPECT_TRUE(player::NativePlayer::disposalsEnded().ready());
  EXPECT_FALSE(store->has(t[0]));
}

TEST_F(ServiceTest, LevelChangesGlideWhilePlayingAndApplyAtOnceOtherwise) {
  base::TestClock clock;
  auto tracks = tones(1);
  const auto tagged = tracks[0].copyWith([](kz::TrackData& d) { d.gain = -6.0; });
  source_->setTracks({tagged});
  await(service_->playContext(source_, {tagged}, "Album", {}, {}));
  auto reaches = [&](double levelDb) {
    return waitFor([&] { return std::abs(service_->player().local().volume() - volumeAt(levelDb)) < 1e-3; });
  };
  ASSERT_TRUE(waitFor([&] { return service_->playing(); }));
  ASSERT_TRUE(reaches(-6));  // a new entry's level applies at once

  // 3 dB more glides over 1.5 s, eased: half way at half time.
  service_->setLoudness({.preampDb = 3});
  EXPECT_TRUE(reaches(-6));
  clock.advance(milliseconds(750));
  EXPECT_TRUE(reaches(-4.5));
  clock.advance(milliseconds(750));
  EXPECT_TRUE(reaches(-3));

  // A change of 0.005 dB applies at once; so does every change while paused.
  service_->setLoudness({.preampDb = 3.005});
  EXPECT_TRUE(reaches(-2.995));
  await(service_->pause());
  service_->setLoudness({.preampDb = 0});
  EXPECT_TRUE(reaches(-6));
  EXPECT_NEAR(*service_->currentGainDb(), -6, 1e-9);
}

TEST_F(ServiceTest, AtQuitAPlayingTrackFadesOutInFortyStepsAndStops) {
  base::TestClock clock;
  const auto t = tones(1);
  await(service_->playContext(source_, t, "Album", {}, {}));
  ASSERT_TRUE(waitFor([&] { return service_->playing(); }));
  auto quit = service_->fadeOutAndStop();
  // Each step waits for its volume to be set before its 20 ms begin.
  auto step = [&] {
    ASSERT_TRUE(waitFor([&] { return clock.pendingTimers() > 0; }));
    clock.advance(milliseconds(20));
  };
  for (int i = 0; i < 39; ++i) step();
  EXPECT_TRUE(waitFor([&] { return service_->player().local().volume() < 0.04; }));
  EXPECT_FALSE(quit.ready());
  step();
  await(std::move(quit));
  EXPECT_FALSE(service_->hasQueue());

  // A paused player only stops.
  await(service_->playContext(source_, t, "Album", {}, {}));
  await(service_->pause());
  await(service_->fadeOutAndStop());
  EXPECT_FALSE(service_->hasQueue());
}

TEST(Loudness, HeadroomFollowsThePeakOfTheChosenGain) {
  const auto track = [](std::optional<double> gain, std::optional<double> peak, std::optional<double> albumGain,
                        std::optional<double> albumPeak) {
    return kz::Track({.id = "t", .gain = gain, .albumGain = albumGain, .peak = peak, .albumPeak = albumPeak});
  };
  struct Case {
    LoudnessSettings settings;
    kz::Track track;
    double headroom;
  };
  const double half = -20 * std::log10(0.5);  // 6.02 dB below full scale
  for (const auto& c : std::vector<Case>{
           {{}, track(-3, 0.5, std::nullopt, std::nullopt), half + 3},
           {{.preventClipping = false}, track(+9, 0.5, std::nullopt, std::nullopt), 0},
           {{.byAlbum = true}, track(-3, 0.5, -1, 0.25), 2 * half + 1},
           {{}, track(std::nullopt, std::nullopt, -2, 0.5), half + 2},
           {{.on = false}, track(-3, 0.5, -1, 0.25), half},
           {{}, track(std::nullopt, std::nullopt, std::nullopt, std::nullopt), 0},
       })
    EXPECT_NEAR(c.settings.headroomDbFor(c.track), c.headroom, 1e-9);
}

}  // namespace
}  // namespace playback
