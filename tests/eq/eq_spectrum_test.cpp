#include "eq/eq_spectrum.hpp"

#include <cmath>
#include <fstream>
#include <numbers>

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/log_tap.hpp"
#include "base/loop.hpp"
#include "eq/eq_curve.hpp"
#include "live_stand_ins.hpp"
#include "support/audio_fixtures.hpp"

namespace eq {
namespace {

using testing::HandTickers;
using testing::StandInController;
using testing::StandInPlayer;
using Spectrum = EqSpectrumOf<StandInPlayer, StandInController>;
using Meter = EqBandMeterOf<StandInPlayer, StandInController>;

// A decoded track as the shared decoder writes it: 16-bit stereo at 44,100 frames a second, here a sine.
std::filesystem::path writePcm(const std::string& name, double freq, double amplitude, double seconds) {
  const auto path = fixtures::testFolder() / (name + ".pcm");
  std::ofstream out(path, std::ios::binary);
  const auto frames = static_cast<size_t>(seconds * kEqPcmRate);
  for (size_t i = 0; i < frames; ++i) {
    const double v = amplitude * std::sin(2 * std::numbers::pi * freq * static_cast<double>(i) / kEqPcmRate);
    const auto s = static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 32767.0 / 32768) * 32768));
    out.put(static_cast<char>(s & 0xff)).put(static_cast<char>((s >> 8) & 0xff));
    out.put(static_cast<char>(s & 0xff)).put(static_cast<char>((s >> 8) & 0xff));
  }
  return path;
}

// The player, the controller and the decode of the one track they play; the opener counts its calls.
struct Live {
  std::shared_ptr<StandInPlayer> player = std::make_shared<StandInPlayer>();
  std::shared_ptr<StandInController> eq = std::make_shared<StandInController>();
  HandTickers tickers;
  std::filesystem::path pcm;
  int opened = 0;
  base::Duration elapsed{0};
  int seenStarts = 0;

  explicit Live(std::filesystem::path file) : pcm(std::move(file)) {
    player->track = kz::Track({.id = "f~tone", .file = pcm.string()});
    player->at = 1.0;
  }

  EqPcmStart opener() {
    return [this](playback::PcmKey key, std::string) {
      ++opened;
      return base::make<playback::TrackPcm>(std::move(key), pcm);
    };
  }

  // Runs the ticker for `count` frames `ms` apart, while it runs; playback moves on with them when playing.
  void frames(int count, int ms = 16) {
    for (int i = 0; i < count && tickers.last && tickers.last->on; ++i) {
      if (tickers.last->starts != seenStarts) {
        seenStarts = tickers.last->starts;
        elapsed = base::Duration(0);
      }
      tickers.last->onTick(elapsed);
      elapsed += base::Duration(ms);
      if (player->isPlaying) player->at += ms / 1000.0;
    }
  }
  bool ticking() const { return tickers.last && tickers.last->on; }
};

size_t loudestBand(const std::vector<double>& levels) {
  return static_cast<size_t>(std::ranges::max_element(levels) - levels.begin());
}

TEST(EqSpectrumTest, MeasuresBandsOfASixthOfAnOctave) {
  const auto& bands = EqSpectrumMeasure::bands();
  ASSERT_EQ(bands.size(), 160u);
  // 20 Hz covers part of bin 2 only; 20 kHz ends at bin 1968.
  EXPECT_EQ(bands.front().first, 2);
  ASSERT_EQ(bands.front().weights.size(), 1u);
  EXPECT_NEAR(bands.front().weights[0], 0.215, 0.001);
  EXPECT_EQ(bands.back().first + static_cast<int>(bands.back().weights.size()) - 1, 1968);

  EXPECT_EQ(EqSpectrumMeasure::measure(std::vector<float>(8192, 0.0f)), std::vector<double>(160, -120.0));
  // A full-scale sine reads about 0 dB at its own frequency; a short block is padded with silence.
  std::vector<float> tone(8192);
  for (size_t i = 0; i < 4096; ++i)
    tone[2 * i] = tone[2 * i + 1] = static_cast<float>(std::sin(2 * std::numbers::pi * 1000 * i / kEqPcmRate));
  const auto levels = EqSpectrumMeasure::measure(tone);
  EXPECT_NEAR(curveGrid()[loudestBand(levels)], 1000, 30);
  EXPECT_NEAR(levels[loudestBand(levels)], 0, 1.5);
  EXPECT_LT(levels[20], -60);
  EXPECT_EQ(EqSpectrumMeasure::measure(std::span(tone).first(200)).size(), 160u);

  EXPECT_FALSE(EqSpectrumMeasure::overDbOf(tone, 1.0));
  EXPECT_NEAR(*EqSpectrumMeasure::overDbOf(tone, 2.0), 6.02, 0.01);
  const auto clip = *EqSpectrumMeasure::clipBands(tone, 2.0);
  EXPECT_EQ(clip[loudestBand(levels)], 1.0);
  EXPECT_EQ(clip[20], 0.0);
  EXPECT_FALSE(EqSpectrumMeasure::clipBands(tone, 0.5));
}

TEST(EqSpectrumTest, AToneAtOneKilohertzPeaksThere) {
  Live live(writePcm("tone", 1000, 0.5, 4));
  auto spectrum = base::make<Spectrum>(live.player, live.eq, live.opener());
  live.player->isPlaying = true;
  spectrum->follow(live.tickers.maker(), true);
  ASSERT_TRUE(live.ticking());
  live.frames(20);
  ASSERT_TRUE(spectrum->levels());
  const auto& levels = *spectrum->levels();
  EXPECT_NEAR(curveGrid()[loudestBand(levels)], 1000, 30);
  EXPECT_NEAR(levels[loudestBand(levels)], -6.5, 1.5);
  EXPECT_LT(levels[0], -80);
  EXPECT_FALSE(spectrum->over());
  EXPECT_EQ(live.opened, 1);

  // Stopping to follow lets go of the decode, which deletes it.
  spectrum->follow(live.tickers.maker(), false);
  EXPECT_FALSE(live.ticking());
  base::runUntil([&] { return !std::filesystem::exists(live.pcm); });
  EXPECT_FALSE(std::filesystem::exists(live.pcm));
}

TEST(EqSpectrumTest, AnOverIsHeldForASecondAndAHalfAndItsHighlightFadesInHalfOne) {
  Live live(writePcm("over", 1000, 0.5, 6));
  // +12 dB at the tone lifts 0.5 to 1.995: 5.998 dB over full scale, rounded up to a tenth.
  live.eq->request = EqChainRequest{.bands = {EqBand{.freq = 1000, .gain = 12, .q = 1}}};
  auto spectrum = base::make<Spectrum>(live.player, live.eq, live.opener());
  int overChanges = 0;
  const auto overs = spectrum->overLevel()->listen([&] { ++overChanges; });
  live.player->isPlaying = true;
  spectrum->follow(live.tickers.maker(), true);
  live.frames(4, 40);
  ASSERT_TRUE(spectrum->over());
  EXPECT_DOUBLE_EQ(*spectrum->over(), 6.0);
  EXPECT_EQ(std::round(*spectrum->over() * 10), *spectrum->over() * 10);
  ASSERT_TRUE(spectrum->clip());
  EXPECT_EQ(*std::ranges::max_element(*spectrum->clip()), 1.0);
  EXPECT_EQ(overChanges, 1);

  // A smaller over keeps the held value; the controller's change is taken on the next measured frame.
  live.eq->request = EqChainRequest{.bands = {EqBand{.freq = 1000, .gain = 9, .q = 1}}};
  live.eq->changed();
  live.frames(2, 40);
  EXPECT_DOUBLE_EQ(*spectrum->over(), 6.0);
  EXPECT_EQ(overChanges, 1);

  // No more overs once the tap's window has moved past what the old curve filtered (under 0.1 s): the highlight
  // then fades out over half a second, and the level clears 1.5 s after the last over.
  live.eq->request = EqChainRequest{};
  live.eq->changed();
  const auto weight = [&] { return spectrum->clip() ? *std::ranges::max_element(*spectrum->clip()) : 0.0; };
  int stale = 0;
  for (; weight() == 1.0 && stale < 5; ++stale) live.frames(1, 40);
  EXPECT_LE(stale, 4);
  EXPECT_NEAR(weight(), 1 - 0.04 / 0.5, 1e-9);
  live.frames(5, 40);
  EXPECT_NEAR(weight(), 1 - 0.24 / 0.5, 1e-9);
  live.frames(7, 40);
  EXPECT_FALSE(spectrum->clip());
  EXPECT_TRUE(spectrum->over());
  live.frames(24, 40);  // 1.48 s after the last over
  EXPECT_TRUE(spectrum->over());
  live.frames(1, 40);
  EXPECT_FALSE(spectrum->over());
  EXPECT_EQ(overChanges, 2);

  // With the equalizer off nothing is heard through it, so nothing goes over.
  live.eq->request = std::nullopt;
  live.eq->changed();
  live.frames(10, 40);
  EXPECT_FALSE(spectrum->over());
  spectrum->dispose();
}

TEST(EqSpectrumTest, TheTickerRunsOnlyWhileTheSpectrumCanMove) {
  Live live(writePcm("pause", 440, 0.5, 4));
  auto spectrum = base::make<Spectrum>(live.player, live.eq, live.opener());
  // Not playing and nothing drawn: following starts no ticker.
  spectrum->follow(live.tickers.maker(), true);
  EXPECT_FALSE(live.ticking());
  live.player->isPlaying = true;
  live.player->changed();
  ASSERT_TRUE(live.ticking());
  // At 60 frames a second every other frame is measured once the first two have set the pace: a frame 16 ms
  // after the last measured one changes nothing.
  int notices = 0;
  const auto listening = spectrum->listen([&] { ++notices; });
  live.frames(10);
  EXPECT_EQ(notices, 6);

  // Paused: the levels fall with the release, and once all are below −80 dB the spectrum is gone and stops.
  live.player->isPlaying = false;
  live.player->changed();
  live.frames(6);
  EXPECT_TRUE(spectrum->levels());
  live.frames(200);
  EXPECT_FALSE(spectrum->levels());
  EXPECT_FALSE(live.ticking());
  spectrum->dispose();
}

TEST(EqSpectrumTest, ATrackThatCannotBeDecodedShowsTheFloorAndIsLogged) {
  Live live(writePcm("unused", 440, 0.5, 1));
  std::vector<std::string> lines;
  const base::LogTap tap([&](std::string_view line) { lines.emplace_back(line); }, [](const std::exception_ptr&) {});
  int opened = 0;
  auto spectrum = base::make<Spectrum>(live.player, live.eq, [&](playback::PcmKey, std::string) {
    ++opened;
    throw std::runtime_error("no private folder");
    return std::shared_ptr<playback::TrackPcm>();
  });
  live.player->isPlaying = true;
  spectrum->follow(live.tickers.maker(), true);
  live.frames(10);
  ASSERT_TRUE(spectrum->levels());
  EXPECT_LT(*std::ranges::max_element(*spectrum->levels()), -119);
  // Tried once for the track, not again on every frame.
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(std::ranges::any_of(
      lines, [](const auto& l) { return l.find("equalizer spectrum: no private folder") != std::string::npos; }));
  spectrum->dispose();
}

TEST(EqSpectrumTest, TheFixedKindsNeverMeasure) {
  HandTickers tickers;
  auto spectrum = Spectrum::fixed();
  spectrum->follow(tickers.maker(), true);
  auto meter = Meter::fixed();
  meter->follow(tickers.maker(), true);
  EXPECT_EQ(tickers.last, nullptr);
  EXPECT_FALSE(spectrum->levels());
  EXPECT_FALSE(meter->reading(0));
}

EqChainRequest dynamicRequest(bool dynamicOk = true) {
  return EqChainRequest{.bands = {EqBand{.freq = 1000, .gain = 0, .q = 2, .dyn = true, .threshold = -30}},
                        .dynamicOk = dynamicOk};
}

TEST(EqBandMeterTest, MetersDynamicBandsWhilePlayingAndSettlesWhenPaused) {
  Live live(writePcm("meter", 1000, 0.5, 6));
  live.eq->request = EqChainRequest{};
  auto meter = base::make<Meter>(live.player, live.eq, live.opener());
  live.player->isPlaying = true;
  meter->follow(live.tickers.maker(), true);
  // No dynamic band: nothing to meter, no ticker.
  EXPECT_FALSE(live.ticking());
  // A player that cannot play dynamic bands plays them at their set gain: nothing to meter either.
  live.eq->request = dynamicRequest(false);
  live.eq->changed();
  EXPECT_FALSE(live.ticking());

  // Adding a dynamic band while music plays starts the meter.
  live.eq->request = dynamicRequest();
  live.eq->changed();
  ASSERT_TRUE(live.ticking());
  live.frames(30);
  ASSERT_TRUE(meter->reading(0));
  EXPECT_EQ(meter->reading(0)->gain, -4);
  EXPECT_GT(meter->reading(0)->left, -12);
  EXPECT_FALSE(meter->reading(1));

  // While another output is edited its followers are not that output's: no readings.
  live.eq->another = true;
  EXPECT_FALSE(meter->reading(0));
  live.eq->another = false;

  // Paused, the band falls back with its release time and the meter stops once every follower is still.
  live.player->isPlaying = false;
  live.player->changed();
  live.frames(15);
  EXPECT_LT(meter->reading(0)->left, -12);
  live.frames(600);
  EXPECT_FALSE(live.ticking());
  EXPECT_EQ(meter->reading(0)->gain, 0);
  EXPECT_EQ(live.opened, 1);
  meter->dispose();
}

TEST(EqBandMeterTest, AJumpReadsOnlyTheLastSixtiethOfASecond) {
  // Silence for five seconds, then a loud tone at the band's frequency.
  const auto path = fixtures::testFolder() / "jump.pcm";
  {
    const auto tone = writePcm("jump-tone", 1000, 0.5, 10);
    auto bytes = base::readFile(tone);
    std::fill(bytes.begin(), bytes.begin() + 5 * kEqPcmRate * 4, '\0');
    base::writeFileAtomic(path, bytes);
  }
  Live live(path);
  live.eq->request = dynamicRequest();
  live.player->at = 4.0;
  auto meter = base::make<Meter>(live.player, live.eq, live.opener());
  live.player->isPlaying = true;
  meter->follow(live.tickers.maker(), true);
  live.frames(10);
  EXPECT_LT(meter->reading(0)->left, -60);

  // Two seconds ahead, into the tone: the meter reads the last 1/60 s, not the whole jump, so its 20 ms attack has
  // not yet reached the tone's level.
  live.player->at = 7.0;
  live.frames(1);
  const double first = meter->reading(0)->left;
  live.frames(30);
  const double settled = meter->reading(0)->left;
  EXPECT_GT(first, -60);
  EXPECT_LT(first, settled - 2);
  meter->dispose();
}

}  // namespace
}  // namespace eq
