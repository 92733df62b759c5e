#include "eq/eq_track_scan.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "eq/eq_dsp.hpp"
#include "eq/eq_spectrum.hpp"
#include "live_stand_ins.hpp"
#include "player/library.hpp"
#include "support/audio_fixtures.hpp"
#include "support/media_files.hpp"

namespace eq {
namespace {

using testing::StandInController;
using testing::StandInPlayer;
using Scan = EqTrackScanOf<StandInPlayer, StandInController>;

// A decoded track as the shared decoder writes it; `level` gives each frame's amplitude of a 1 kHz sine.
std::filesystem::path writePcm(const std::string& name, size_t frames, const std::function<double(size_t)>& level) {
  const auto path = fixtures::testFolder() / (name + ".pcm");
  std::ofstream out(path, std::ios::binary);
  for (size_t i = 0; i < frames; ++i) {
    const double v = level(i) * std::sin(2 * std::numbers::pi * 1000 * static_cast<double>(i) / kEqPcmRate);
    const auto s = static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 32767.0 / 32768) * 32768));
    for (int c = 0; c < 2; ++c) out.put(static_cast<char>(s & 0xff)).put(static_cast<char>((s >> 8) & 0xff));
  }
  return path;
}

const EqChainRequest kBoost{.bands = {EqBand{.freq = 1000, .gain = 6, .q = 1}}};

TEST(EqTrackPeaksTest, FindsThePeaksBeforeAndAfterTheFiltersAndTheLoudestBlocks) {
  // Quiet at 0.05, with a burst at 0.25 from frame 100,000 for 3,000 frames.
  const auto pcm = writePcm("burst", 3 * kEqPcmRate, [](size_t i) { return i >= 100000 && i < 103000 ? 0.25 : 0.05; });
  const auto peaks = trackPeaks(pcm, kBoost);
  EXPECT_NEAR(peaks.flat, 0.25, 0.001);
  EXPECT_NEAR(peaks.filtered, 0.5, 0.02);
  ASSERT_FALSE(peaks.loud.empty());
  EXPECT_LE(peaks.loud.size(), 96u);
  EXPECT_TRUE(std::ranges::is_sorted(peaks.loud));
  for (const auto at : peaks.loud) EXPECT_EQ(at % 2048, 0);
  // The burst's blocks are among the loudest, and filtering those alone finds the same peak.
  EXPECT_NE(std::ranges::find(peaks.loud, 98304), peaks.loud.end());
  EXPECT_NE(std::ranges::find(peaks.loud, 100352), peaks.loud.end());
  EXPECT_NEAR(loudestPeak(pcm, kBoost, peaks.loud), peaks.filtered, 0.01);
  EXPECT_NEAR(loudestPeak(pcm, kBoost, {100352}), peaks.filtered, 0.01);
  // A block at the start reads what there is before it, and one past the end what remains.
  EXPECT_NEAR(loudestPeak(pcm, kBoost, {0}), 0.1, 0.01);
  EXPECT_NEAR(loudestPeak(pcm, kBoost, {3 * kEqPcmRate - 1000}), 0.1, 0.01);
  EXPECT_EQ(loudestPeak(pcm, kBoost, {}), 0);
}

TEST(EqTrackPeaksTest, SilenceAndShortTracksHaveNoPeaks) {
  const auto silence = writePcm("silence", kEqPcmRate + 500, [](size_t) { return 0.0; });
  const auto quiet = trackPeaks(silence, kBoost);
  EXPECT_EQ(quiet.flat, 0);
  EXPECT_EQ(quiet.filtered, 0);
  EXPECT_EQ(eqPeakDb(quiet.filtered), -120);
  EXPECT_EQ(quiet.loud.size(), 21u);  // every whole block ties at 0: the first 21 of each list, all alike

  const auto tiny = writePcm("tiny", 2000, [](size_t) { return 0.5; });
  const auto brief = trackPeaks(tiny, kBoost);
  EXPECT_NEAR(brief.flat, 0.5, 0.001);
  EXPECT_TRUE(brief.loud.empty());
  EXPECT_EQ(loudestPeak(tiny, kBoost, brief.loud), 0);

  EXPECT_THROW(trackPeaks(fixtures::testFolder() / "missing.pcm", kBoost), std::runtime_error);
}

TEST(EqTrackPeaksTest, TheRequestIsTheCurveAlone) {
  const auto correction = EqCorrection::make("Model", "file", {EqBand{.freq = 100, .gain = -3}});
  const auto profile = EqProfile::make("Rock", {EqBand{.gain = 4}}, correction, false, 6);
  const auto request = eqScanRequest(*profile);
  EXPECT_EQ(request.bands, profile->bands);
  EXPECT_EQ(request.correctionBands, correction->bands);
  EXPECT_EQ(request.preampDb, 0);
  EXPECT_FALSE(request.limiterGain);
  EXPECT_FALSE(request.solo);
  EXPECT_FALSE(request.bypass);
  EXPECT_TRUE(
      eqScanRequest(*profile->copyWith({.correction = correction->copyWith({.on = false})})).correctionBands.empty());
}

class EqTrackScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    player::ensureInitialized();
    const auto dir = fixtures::testFolder();
    for (int i = 1; i <= 2; ++i) {
      const auto path = dir / ("t" + std::to_string(i) + ".flac");
      support::makeTone(path, 1000, 3);
      tracks.push_back(kz::Track({.id = "f~t" + std::to_string(i), .file = path.string()}));
    }
    eq->profile = EqProfile::make("Custom", {EqBand{.freq = 1000, .gain = 6, .q = 1}});
    player->track = tracks[0];
  }

  // Waits until the controller has `count` whole scans.
  bool scansReach(size_t count) {
    return base::runUntil([&] { return eq->scans.size() >= count && !scan->scanning(); }, base::Duration(60000));
  }

  std::vector<kz::Track> tracks;
  std::shared_ptr<StandInPlayer> player = std::make_shared<StandInPlayer>();
  std::shared_ptr<StandInController> eq = std::make_shared<StandInController>();
  int started = 0;
  std::shared_ptr<Scan> scan = base::make<Scan>(player, eq, [this](playback::PcmKey key, std::string uri) {
    ++started;
    return playback::TrackPcm::start(std::move(key), std::move(uri));
  });
};

TEST_F(EqTrackScanTest, ScansTheDecodedTrackThenEstimatesEachNewCurveFirst) {
  scan->attach();
  ASSERT_TRUE(scan->pcm());
  // The spectrum and the meters of the same track share this one decode.
  auto shared = playback::TrackPcm::start(player->pcmKeyOf(tracks[0]), *tracks[0]->file);
  EXPECT_EQ(shared, scan->pcm());
  shared->dispose();

  ASSERT_TRUE(scansReach(1));
  const auto& first = eq->scans[0];
  EXPECT_EQ(first.trackId, "f~t1");
  EXPECT_EQ(first.profile, eq->profile);
  // The tone of the test files, lifted 6 dB by the curve; the quick peak of the loud blocks is the same.
  EXPECT_NEAR(first.db[0] - first.db[2], 6, 0.2);
  EXPECT_NEAR(first.db[1], first.db[0], 0.1);
  EXPECT_TRUE(eq->estimates.empty());

  // Five changes of the curve within 200 ms: one estimate runs at once and the others fold into one more; the
  // whole scan runs once, 250 ms after the last.
  for (int gain = 1; gain <= 5; ++gain) {
    eq->profile = EqProfile::make("Custom", {EqBand{.freq = 1000, .gain = static_cast<double>(gain), .q = 1}});
    eq->changed();
    base::runUntil([] { return false; }, base::Duration(40));
  }
  ASSERT_TRUE(scansReach(2));
  EXPECT_GE(eq->estimates.size(), 1u);
  EXPECT_LE(eq->estimates.size(), 5u);
  EXPECT_EQ(eq->scans.size(), 2u);
  EXPECT_EQ(eq->scans[1].profile, eq->profile);
  EXPECT_NEAR(eq->scans[1].db[0] - eq->scans[1].db[2], 5, 0.2);
  EXPECT_EQ(started, 1);
}

TEST_F(EqTrackScanTest, ATrackChangeLetsGoOfTheOldDecodeOnceNoScanReadsIt) {
  scan->attach();
  ASSERT_TRUE(scansReach(1));
  const auto old = scan->pcm()->path();
  ASSERT_TRUE(std::filesystem::exists(old));

  player->track = tracks[1];
  player->changed();
  EXPECT_TRUE(base::runUntil([&] { return !std::filesystem::exists(old); }));
  ASSERT_TRUE(scansReach(2));
  EXPECT_EQ(eq->scans[1].trackId, "f~t2");

  // With a manual preamp no scan is wanted: the next track is not even decoded.
  eq->wanted = false;
  player->track = tracks[0];
  player->changed();
  EXPECT_FALSE(scan->pcm());
  EXPECT_EQ(started, 2);
}

TEST_F(EqTrackScanTest, TheSpectrumMetersAndScansShareOneDecodeDeletedAtTheLastRelease) {
  scan->attach();
  ASSERT_TRUE(scan->pcm());
  const auto path = scan->pcm()->path();
  testing::HandTickers tickers;
  std::vector<std::shared_ptr<playback::TrackPcm>> opened;
  const EqPcmStart start = [&](playback::PcmKey key, std::string uri) {
    opened.push_back(playback::TrackPcm::start(std::move(key), std::move(uri)));
    return opened.back();
  };
  auto spectrum = base::make<EqSpectrumOf<StandInPlayer, StandInController>>(player, eq, start);
  auto meter = base::make<EqBandMeterOf<StandInPlayer, StandInController>>(player, eq, start);
  eq->request = EqChainRequest{.bands = {EqBand{.freq = 1000, .gain = 0, .dyn = true}}, .dynamicOk = true};
  eq->changed();
  player->isPlaying = true;
  spectrum->follow(tickers.maker(), true);
  tickers.last->onTick(base::Duration(0));
  meter->follow(tickers.maker(), true);
  tickers.last->onTick(base::Duration(0));
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], scan->pcm());
  EXPECT_EQ(opened[1], scan->pcm());
  ASSERT_TRUE(scansReach(1));

  // The views let go of their holds; the scan's keeps the file until the track changes.
  spectrum->dispose();
  meter->dispose();
  base::runUntil([] { return false; }, base::Duration(100));
  EXPECT_TRUE(std::filesystem::exists(path));
  player->track = tracks[1];
  player->changed();
  EXPECT_TRUE(base::runUntil([&] { return !std::filesystem::exists(path); }));
}

}  // namespace
}  // namespace eq
