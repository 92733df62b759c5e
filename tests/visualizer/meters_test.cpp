#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <regex>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/audio_fixtures.hpp"
#include "visualizer/meter_bars.hpp"
#include "visualizer/sound_window.hpp"
#include "visualizer/stereo_meters.hpp"

namespace visualizer {
namespace {

/// Interleaved stereo sine frames, both channels alike.
std::vector<float> sine(double frequency, double amplitude, std::size_t frames, std::size_t from = 0) {
  std::vector<float> out(2 * frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const auto v = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * (i + from) / 44100));
    out[2 * i] = out[2 * i + 1] = v;
  }
  return out;
}

std::size_t highest(const MeterBars& bars) {
  const auto values = bars.targets();
  return static_cast<std::size_t>(std::max_element(values.begin(), values.end()) - values.begin());
}

TEST(Spectrum, BandTableSizesAndATonesBar) {
  EXPECT_EQ(Spectrum::sizeFor(20), 2048);
  for (int bars : {32, 48, 64}) EXPECT_EQ(Spectrum::sizeFor(bars), 4096);
  Spectrum twenty(20);
  // Band 0 covers 50 to about 66.7 Hz, bins 2.32 to 3.10.
  EXPECT_EQ(twenty.startBins()[0], 2);
  ASSERT_EQ(twenty.weights(0).size(), 2u);
  EXPECT_NEAR(twenty.weights(0)[0], 0.178, 0.005);
  EXPECT_NEAR(twenty.weights(0)[1], 0.597, 0.005);
  EXPECT_NEAR(twenty.tilt(0), 2.5 * std::log2(50 * std::pow(320, 0.5 / 20) / 1000), 1e-9);
  EXPECT_NEAR(Spectrum(64).tilt(0) - 2.5 * std::log2(50 * std::pow(320, 0.5 / 64) / 1000), 5.05, 0.01);

  // A 997 Hz tone lights the band that holds it (band 10, counted from 0), at 64 bars likewise; 5 kHz moves it.
  twenty.measure(sine(997, 0.5, 2048));
  EXPECT_EQ(highest(twenty), 10u);
  EXPECT_GT(twenty.targets()[10], 0.5);
  Spectrum many(64);
  many.measure(sine(997, 0.5, 4096));
  const double band = std::log(997.0 / 50) / std::log(320.0) * 64;
  EXPECT_EQ(highest(many), static_cast<std::size_t>(band));
  twenty.measure(sine(5000, 0.5, 2048));
  EXPECT_GT(highest(twenty), 14u);

  // Silence, and a window too short, measure as silence and padding.
  twenty.measure(std::vector<float>(4096, 0.0f));
  EXPECT_TRUE(std::ranges::all_of(twenty.targets(), [](double v) { return v == 0; }));
  twenty.measure({});
  EXPECT_TRUE(std::ranges::all_of(twenty.targets(), [](double v) { return v == 0; }));
}

TEST(SoundWindow, AnEqualizerCutLowersTheBarOnlyAfterTheEqualizer) {
  // Two tones, 997 Hz and 5 kHz, as a track's decode gives them; the equalizer cuts 12 dB at 1 kHz.
  const SoundWindow::Read pcm = [](double from, double to) {
    const auto first = static_cast<std::size_t>(std::llround(from * 44100));
    auto a = sine(997, 0.03, static_cast<std::size_t>(std::llround((to - from) * 44100)), first);
    const auto b = sine(5000, 0.03, a.size() / 2, first);
    for (std::size_t i = 0; i < a.size(); ++i) a[i] += b[i];
    return a;
  };
  // Each look a little later, as the displays read while the track plays.
  double at = 1.0;
  const auto bands = [&](SoundWindow& window) {
    Spectrum spectrum(20);
    at += 0.5;
    spectrum.measure(window.read(at, at + 2048 / 44100.0));
    return std::vector<double>(spectrum.targets().begin(), spectrum.targets().end());
  };
  SoundWindow window(pcm);
  const auto before = bands(window);
  EXPECT_FALSE(window.filtered());
  const eq::EqChainRequest cut{.bands = {eq::EqBand{.shape = eq::EqShape::bell, .freq = 1000, .gain = -12, .q = 2}}};
  window.setChain(cut);
  EXPECT_TRUE(window.filtered());
  const auto after = bands(window);
  const auto tone = static_cast<std::size_t>(std::log(997.0 / 50) / std::log(320.0) * 20);
  const auto high = static_cast<std::size_t>(std::log(5000.0 / 50) / std::log(320.0) * 20);
  EXPECT_LT(after[tone], before[tone] - 0.15);  // 12 dB is about a quarter of the bar's 45 dB
  EXPECT_NEAR(after[high], before[high], 0.02);
  // Retuned to no cut, and with no chain at all, the bar is back.
  window.setChain(eq::EqChainRequest{.bands = {eq::EqBand{.freq = 1000, .gain = 0}}});
  EXPECT_NEAR(bands(window)[tone], before[tone], 0.02);
  window.setChain(std::nullopt);
  EXPECT_FALSE(window.filtered());
  const auto plain = bands(window);
  for (std::size_t i = 0; i < plain.size(); ++i) EXPECT_NEAR(plain[i], before[i], 0.02) << i;
}

class Bars : public MeterBars {
 public:
  Bars() : MeterBars(1) {}
  void set(double v) { targets_[0] = v; }
};

TEST(MeterBars, JumpUpFallAtTheirSpeedAndCapsHoldThenAccelerate) {
  Bars bars;
  bars.set(0.2);
  bars.step(1 / 60.0);
  bars.set(0.8);
  bars.step(1 / 60.0);
  EXPECT_DOUBLE_EQ(bars.values()[0], 0.8);
  bars.silence();
  bars.step(1 / 60.0);
  EXPECT_NEAR(bars.values()[0], 0.77, 1e-12);
  EXPECT_DOUBLE_EQ(bars.peaks()[0], 0.8);  // held
  double t = 1 / 60.0;
  while (t < 0.4 - 1e-9) {
    bars.step(1 / 60.0);
    t += 1 / 60.0;
    EXPECT_DOUBLE_EQ(bars.peaks()[0], 0.8) << t;
  }
  EXPECT_FALSE(bars.still());
  // After half a second of falling the cap moves at 1.5 heights per second; it never goes under the bar.
  double before = bars.peaks()[0];
  for (int i = 0; i < 30; ++i) {
    before = bars.peaks()[0];
    bars.step(1 / 60.0);
    EXPECT_GE(bars.peaks()[0], bars.values()[0]);
  }
  EXPECT_NEAR((before - bars.peaks()[0]) * 60, 1.5, 0.06);
  // A long pause counts as a tenth of a second.
  Bars paused;
  paused.set(1);
  paused.step(0.01);
  paused.silence();
  paused.step(5);
  EXPECT_NEAR(paused.values()[0], 1 - 0.18, 1e-12);
  for (int i = 0; i < 100; ++i) paused.step(0.1);
  EXPECT_TRUE(paused.still());
}

TEST(StereoLevels, MapTheRangeToTheBars) {
  StereoLevels levels;
  levels.measure(36, -36.0, 3.0);
  EXPECT_DOUBLE_EQ(levels.targets()[0], 0);
  EXPECT_DOUBLE_EQ(levels.targets()[1], 1);
  levels.measure(36, -18.0, -INFINITY);
  EXPECT_DOUBLE_EQ(levels.targets()[0], 18.0 / 39);
  EXPECT_DOUBLE_EQ(levels.targets()[1], 0);
}

TEST(ScopeTrace, StartsOnARisingCrossingOrStaysCentred) {
  ScopeTrace scope;
  // A sine that starts falling in the middle: the trace starts where it next rises through zero.
  const auto wave = sine(441, 0.5, 2048, 50);  // 100 frames a period
  scope.measure(wave);
  EXPECT_GE(scope.left[0], 0.0f);
  EXPECT_LT(scope.left[0], 0.05f);
  EXPECT_GT(scope.left[3], scope.left[0]);
  // No crossing: a constant stays centred.
  std::vector<float> flat(2 * 2048, 0.25f);
  flat[2 * 768] = 0.75f;  // the centred start, (2048 − 512) / 2
  scope.measure(flat);
  EXPECT_EQ(scope.left[0], 0.75f);
  scope.measure(std::vector<float>(2 * 1000, 0.5f));
  EXPECT_EQ(scope.left[100], 0.0f);
  EXPECT_EQ(scope.right[511], 0.0f);
}

TEST(StereoMeters, AFullScaleToneAndTheWindowsThatCountSilence) {
  StereoMeters fresh;
  for (auto meter : {LevelMeter::truePeak, LevelMeter::vu, LevelMeter::rms, LevelMeter::momentary,
                     LevelMeter::shortTerm, LevelMeter::integrated})
    EXPECT_EQ(fresh.reading(meter, 0), -INFINITY);

  StereoMeters constant;
  constant.add(std::vector<float>(2 * 441, 0.5f));
  EXPECT_NEAR(constant.reading(LevelMeter::rms, 0), 20 * std::log10(std::sqrt(0.25 / 300)), 1e-9);
  EXPECT_EQ(constant.reading(LevelMeter::integrated, 0), -INFINITY);

  StereoMeters meters;
  auto tone = sine(997, 1.0, 3 * 44100);
  for (std::size_t i = 1; i < tone.size(); i += 2) tone[i] *= 0.5f;  // the right channel 6 dB lower
  tone.push_back(1.0f);                                              // an odd value is dropped
  meters.add(tone);
  EXPECT_NEAR(meters.reading(LevelMeter::rms, 0), -3.01, 0.02);
  EXPECT_NEAR(meters.reading(LevelMeter::vu, 0), 0, 0.2);
  EXPECT_NEAR(meters.reading(LevelMeter::truePeak, 0), 0, 0.05);
  EXPECT_NEAR(meters.reading(LevelMeter::momentary, 0), -3.0, 0.1);
  EXPECT_NEAR(meters.reading(LevelMeter::shortTerm, 0), -3.0, 0.1);
  EXPECT_NEAR(meters.reading(LevelMeter::integrated, 0), -3.0, 0.1);
  // Each channel on its own.
  EXPECT_NEAR(meters.reading(LevelMeter::rms, 1), -9.03, 0.02);
  EXPECT_NEAR(meters.reading(LevelMeter::momentary, 1), -9.0, 0.1);
  meters.reset();
  EXPECT_EQ(meters.reading(LevelMeter::integrated, 0), -INFINITY);
  EXPECT_EQ(meters.reading(LevelMeter::truePeak, 1), -INFINITY);
}

/// The amplitude of a 997 Hz sine that reads `lufs` on one channel.
double amplitudeFor(double lufs) { return std::pow(10.0, (lufs + 3.0) / 20); }

TEST(StereoMeters, IntegratedLoudnessGatesAsFfmpegDoes) {
  // 10 s near −62 LUFS, then 10 s at −71: the quiet stretch is under the absolute gate, though above the
  // relative one (−72), and must not count.
  const auto folder = fixtures::testFolder();
  const auto wav = folder / "programme.wav";
  const auto raw = folder / "programme.f32";
  const auto expression = fmt::format("if(lt(t\\,10)\\,{}\\,{})*sin(2*PI*997*t)", amplitudeFor(-62), amplitudeFor(-71));
  ASSERT_EQ(fixtures::run({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                           "aevalsrc=" + expression + ":s=44100:d=20", "-c:a", "pcm_f32le", wav.string()}),
            0);
  std::string report;
  ASSERT_EQ(
      fixtures::run({"ffmpeg", "-nostats", "-i", wav.string(), "-af", "ebur128", "-f", "null", "-"}, nullptr, &report),
      0);
  std::smatch found;
  const std::string summary = report.substr(report.rfind("Summary:"));
  ASSERT_TRUE(std::regex_search(summary, found, std::regex(R"(I:\s+(-?[0-9.]+) LUFS)"))) << report;
  const double expected = std::stod(found[1]);
  ASSERT_EQ(fixtures::run({"ffmpeg", "-loglevel", "error", "-y", "-i", wav.string(), "-f", "f32le", raw.string()}), 0);
  std::ifstream in(raw, std::ios::binary);
  std::vector<float> mono(std::filesystem::file_size(raw) / sizeof(float));
  in.read(reinterpret_cast<char*>(mono.data()), static_cast<std::streamsize>(mono.size() * sizeof(float)));
  std::vector<float> stereo;
  for (float v : mono) stereo.insert(stereo.end(), {v, v});

  StereoMeters meters;
  meters.add(stereo);
  EXPECT_NEAR(meters.reading(LevelMeter::integrated, 0), expected, 0.3);
  EXPECT_NEAR(expected, -62, 0.5);
}

}  // namespace
}  // namespace visualizer
