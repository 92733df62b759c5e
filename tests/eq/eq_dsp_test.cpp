#include "eq/eq_dsp.hpp"

#include <cmath>
#include <fstream>
#include <numbers>

#include <gtest/gtest.h>

#include "eq/eq_curve.hpp"
#include "support/audio_fixtures.hpp"

namespace eq {
namespace {

constexpr double kRate = kEqPcmRate;

// A stereo sine with its own amplitude on each channel.
std::vector<float> sine(double freq, size_t frames, double left, double right) {
  std::vector<float> out(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    const double v = std::sin(2 * std::numbers::pi * freq * static_cast<double>(i) / kRate);
    out[2 * i] = static_cast<float>(left * v);
    out[2 * i + 1] = static_cast<float>(right * v);
  }
  return out;
}

// The level in dB of one channel over the last half of a block, against an amplitude of 1.
double levelDb(const std::vector<float>& samples, int channel) {
  const size_t frames = samples.size() / 2;
  const size_t half = frames / 2;
  double sum = 0;
  for (size_t i = half; i < frames; ++i) sum += samples[2 * i + channel] * samples[2 * i + channel];
  return 10 * std::log10(sum / static_cast<double>(frames - half) * 2);
}

struct Heard {
  double left = 0;
  double right = 0;
};

Heard heard(const EqChainRequest& request, double freq, double left = 0.25, double right = 0.25) {
  EqDsp dsp(request, kRate);
  auto samples = sine(freq, 22050, left, right);
  dsp.process(samples);
  return {levelDb(samples, 0) - 20 * std::log10(left), levelDb(samples, 1) - 20 * std::log10(std::abs(right))};
}

TEST(EqDspTest, FiltersAsTheRequestSays) {
  const EqBand bell{.freq = 1000, .gain = 6, .q = 1.41};
  const EqBand cutAt1k{.freq = 1000, .gain = -6, .q = 1.41};
  const double away = bandResponse(soloBand(bell), std::vector{100.0})[0];
  struct Case {
    const char* name = "";
    EqChainRequest request;
    double freq = 0;
    double left = 0;
    double right = 0;
  };
  const Case cases[] = {
      {"a bell", {.bands = {bell}}, 1000, 6, 6},
      {"preamp and correction", {.bands = {bell}, .correctionBands = {cutAt1k}, .preampDb = -3}, 1000, -3, -3},
      {"bypass", {.bands = {bell}, .preampDb = -3, .bypass = true}, 1000, 0, 0},
      {"an off band", {.bands = {bell.copyWith({.on = false})}}, 1000, 0, 0},
      {"a band on the left", {.bands = {bell.copyWith({.place = EqPlace::left})}}, 1000, 6, 0},
      {"a band on the right", {.bands = {bell.copyWith({.place = EqPlace::right})}}, 1000, 0, 6},
      // A solo equal to the number of bands is no solo.
      {"a solo past the bands", {.bands = {bell}, .preampDb = -3, .solo = 1}, 1000, 3, 3},
      // Soloing plays the band-pass alone, at unity gain, even for a band that is off.
      {"a solo",
       {.bands = {bell.copyWith({.on = false})}, .correctionBands = {cutAt1k}, .preampDb = -3, .solo = 0},
       1000,
       0,
       0},
      {"a solo away from its band", {.bands = {bell}, .solo = 0}, 100, away, away},
  };
  for (const auto& c : cases) {
    const auto h = heard(c.request, c.freq);
    EXPECT_NEAR(h.left, c.left, 0.1) << c.name;
    EXPECT_NEAR(h.right, c.right, 0.1) << c.name;
  }
}

TEST(EqDspTest, MidAndSideBandsActOnTheSumAndDifference) {
  const EqBand mid{.freq = 1000, .gain = 6, .q = 1.41, .place = EqPlace::mid};
  // On the same signal in both channels only the mid is there, so a side band does nothing.
  EXPECT_NEAR(heard({.bands = {mid}}, 1000).left, 6, 0.1);
  EXPECT_NEAR(heard({.bands = {mid.copyWith({.place = EqPlace::side})}}, 1000).left, 0, 0.1);
  // On opposite channels only the side is there.
  EXPECT_NEAR(heard({.bands = {mid}}, 1000, 0.25, -0.25).left, 0, 0.1);
  EXPECT_NEAR(heard({.bands = {mid.copyWith({.place = EqPlace::side})}}, 1000, 0.25, -0.25).right, 6, 0.1);

  // Mid and side sections run after every plain one, wherever they stand in the list.
  EqDsp dsp({.bands = {mid, EqBand{.freq = 200, .gain = 3}, EqBand{.freq = 400, .gain = 3}}}, kRate);
  ASSERT_EQ(dsp.channels().size(), 3u);
  EXPECT_EQ(dsp.channels()[0], EqChannel::both);
  EXPECT_EQ(dsp.channels()[2], EqChannel::mid);
}

TEST(EqDspTest, KeepsItsStateUnlessTheSectionsChange) {
  EqChainRequest request{.bands = {EqBand{.freq = 1000, .gain = 6}, EqBand{.freq = 4000, .gain = 3}}};
  EqDsp dsp(request, kRate);
  auto samples = sine(1000, 512, 0.5, 0.5);
  dsp.process(samples);
  const auto running = dsp.state();
  ASSERT_NE(running, std::vector<double>(running.size(), 0.0));

  request.bands[0].gain = 9;
  dsp.retune(request);
  EXPECT_EQ(dsp.state(), running);

  request.bands[1].on = false;
  dsp.retune(request);
  EXPECT_EQ(dsp.state(), std::vector<double>(4, 0.0));
}

TEST(EqDspTest, SilenceAfterASoundLeavesNoSubnormalState) {
  EqDsp dsp({.bands = {EqBand{.shape = EqShape::lowCut, .freq = 20, .slope = 96}, EqBand{.freq = 30, .q = 8}}}, kRate);
  std::vector<float> samples(kEqPcmRate * 2 * 20, 0.0f);
  samples[0] = 1;
  dsp.process(samples);
  for (const double value : dsp.state()) EXPECT_NE(std::fpclassify(value), FP_SUBNORMAL);
  for (const float value : samples) ASSERT_NE(std::fpclassify(value), FP_SUBNORMAL);
}

// A track of 30 s whose frame n holds the value n on the left and −n on the right, which shows where each read was
// taken from; the reads are recorded.
using Span = std::pair<std::int64_t, std::int64_t>;

struct Track {
  std::vector<std::pair<std::int64_t, std::int64_t>> reads;

  EqPcmRead reader() {
    return [this](double from, double to) {
      const auto a = std::llround(from * kRate);
      const auto b = std::llround(to * kRate);
      reads.emplace_back(a, b);
      std::vector<float> out;
      for (auto n = a; n < b; ++n) {
        const float v = n >= 0 ? static_cast<float>(n % 1000) / 1000 : 0.0f;
        out.push_back(v);
        out.push_back(-v);
      }
      return out;
    };
  }
};

TEST(EqTapTest, ReadsAWindowThatMovesWithPlayback) {
  Track track;
  EqTap tap(track.reader(), EqDsp({}, kRate));
  // The first read settles the filters from 0.2 s before it.
  auto out = tap.read(10.0, 10.1);
  EXPECT_EQ(out.size(), 4410u * 2);
  ASSERT_EQ(track.reads.size(), 1u);
  EXPECT_EQ(track.reads[0], Span(432180, 445410));
  EXPECT_EQ(out[0], static_cast<float>(441000 % 1000) / 1000);

  // Wholly inside the window: nothing is filtered.
  out = tap.read(10.02, 10.05);
  EXPECT_EQ(track.reads.size(), 1u);
  EXPECT_FLOAT_EQ(out[2], 0.883f);  // frame 441883

  // 0.4 s past the window's end: the gap is filtered, and the window grows to keep about a second.
  tap.read(10.5, 10.6);
  ASSERT_EQ(track.reads.size(), 2u);
  EXPECT_EQ(track.reads[1], Span(445410, 467460));
  EXPECT_EQ(tap.windowStart(), 432180);
  tap.read(10.6, 10.9);
  EXPECT_EQ(tap.windowStart(), 480690 - 44100);
  EXPECT_EQ(tap.windowFrames(), 44100);

  // 0.6 s past it: a seek, which starts again.
  tap.read(11.6, 11.7);
  EXPECT_EQ(track.reads.back(), Span(511560 - 8820, 515970));

  // Before the window: a seek back. Near the start the pre-roll reaches before the track, which reads as zeros.
  out = tap.read(0.1, 0.2);
  EXPECT_EQ(track.reads.back(), Span(4410 - 8820, 8820));
  EXPECT_EQ(out.size(), 4410u * 2);

  // A span longer than the kept window starts again instead of extending past what it keeps.
  out = tap.read(0.2, 2.0);
  EXPECT_EQ(track.reads.back(), Span(8820 - 8820, 88200));
  EXPECT_EQ(out.size(), 79380u * 2);
  EXPECT_FLOAT_EQ(out[2], 0.821f);  // frame 8821: the span is filled from its start

  EXPECT_TRUE(tap.read(3, 3).empty());
}

TEST(EqTapTest, ReadsInStepsHearWhatOneRunHears) {
  const EqChainRequest request{.bands = {EqBand{.freq = 300, .gain = 9, .q = 4}},
                               .correctionBands = {EqBand{.shape = EqShape::highCut, .freq = 5000}}};
  Track track;
  EqTap tap(track.reader(), EqDsp(request, kRate));
  std::vector<float> stepped;
  for (int step = 0; step < 40; ++step) {
    const auto part = tap.read(5.0 + step * 0.03, 5.0 + (step + 1) * 0.03);
    stepped.insert(stepped.end(), part.begin(), part.end());
  }
  Track whole;
  auto once = whole.reader()(5.0 - 0.2, 6.2);
  EqDsp dsp(request, kRate);
  dsp.process(once);
  once.erase(once.begin(), once.begin() + 8820 * 2);
  ASSERT_EQ(stepped.size(), once.size());
  for (size_t i = 0; i < once.size(); ++i) ASSERT_FLOAT_EQ(stepped[i], once[i]) << i;
}

EqChainRequest dynamicRequest(EqBand band) {
  band.dyn = true;
  return {.bands = {band}, .dynamicOk = true};
}

TEST(EqDynamicsTest, FollowsOnlyDynamicBellsAndShelvesOnBothChannels) {
  const EqBand bell{.freq = 1000, .gain = -3, .dyn = true};
  EqDynamics dynamics;
  EXPECT_TRUE(dynamics.still());
  EXPECT_FALSE(dynamics.any());

  const EqChainRequest request{
      .bands = {bell, bell.copyWith({.place = EqPlace::left}), bell.copyWith({.shape = EqShape::notch}),
                bell.copyWith({.dyn = false}), bell.copyWith({.on = false}),
                bell.copyWith({.shape = EqShape::lowShelf}), bell.copyWith({.shape = EqShape::highShelf})},
      .dynamicOk = true};
  dynamics.retune(&request);
  EXPECT_TRUE(dynamics.any());
  for (int i = 0; i < 7; ++i) EXPECT_EQ(dynamics.reading(i).has_value(), i == 0 || i >= 5) << i;
  EXPECT_FALSE(dynamics.reading(7));

  // A player whose filters cannot play dynamic bands plays them at their set gain: nothing moves.
  auto unable = request;
  unable.dynamicOk = false;
  dynamics.retune(&unable);
  EXPECT_FALSE(dynamics.any());
  dynamics.retune(nullptr);
  EXPECT_FALSE(dynamics.reading(0));
}

TEST(EqDynamicsTest, GainFollowsTheLevelOverTheThreshold) {
  struct Case {
    double range;
    double level;
    double gain;
  };
  for (const auto& c : {Case{-4, -20, -4}, Case{-4, -28, -2}, Case{-4, -31, 0}, Case{4, -28, 2}, Case{0, -10, 0}})
    EXPECT_DOUBLE_EQ(EqDynamics::gainFor(EqBand{.threshold = -30, .range = c.range}, c.level), c.gain)
        << c.range << " " << c.level;
}

TEST(EqDynamicsTest, MetersTheBandsOwnPartOfTheSpectrumAndSettles) {
  const auto request = dynamicRequest(EqBand{.freq = 1000, .gain = 0, .q = 2});
  EqDynamics dynamics;
  dynamics.retune(&request);

  // A loud tone far from the band hardly reaches its detector.
  dynamics.add(sine(100, 22050, 0.5, 0.5));
  EXPECT_LT(dynamics.reading(0)->left, -30);
  EXPECT_EQ(dynamics.reading(0)->gain, 0);

  // At the band's frequency the level is the tone's and the band moves by its range.
  dynamics.add(sine(1000, 22050, 0.5, 0.01));
  const auto loud = *dynamics.reading(0);
  EXPECT_NEAR(loud.left, -6, 3);
  EXPECT_NEAR(loud.right, -40, 3);
  EXPECT_EQ(loud.gain, -4);

  // Bypassed or soloed, the dynamics do nothing, though the levels stay.
  auto bypassed = request;
  bypassed.bypass = true;
  dynamics.retune(&bypassed);
  EXPECT_EQ(dynamics.reading(0)->gain, 0);
  EXPECT_NEAR(dynamics.reading(0)->left, loud.left, 0.01);

  // The envelopes fall with the band's release time; after long enough they are still.
  EXPECT_FALSE(dynamics.still());
  dynamics.settle(0.2);
  EXPECT_NEAR(dynamics.reading(0)->left, loud.left - 8.69, 0.01);
  dynamics.settle(2);
  EXPECT_TRUE(dynamics.still());
}

TEST(EqDynamicsTest, AFollowerLivesWhileItsShapeStays) {
  auto request = dynamicRequest(EqBand{.freq = 1000, .q = 2});
  EqDynamics dynamics;
  dynamics.retune(&request);
  dynamics.add(sine(1000, 4410, 0.5, 0.5));
  const auto level = dynamics.reading(0)->left;

  request.bands[0].freq = 1100;
  dynamics.retune(&request);
  EXPECT_EQ(dynamics.reading(0)->left, level);

  request.bands[0].shape = EqShape::lowShelf;
  dynamics.retune(&request);
  EXPECT_EQ(dynamics.reading(0)->left, -120);
}

}  // namespace
}  // namespace eq

namespace eq {
namespace {

// The player's filters, as the chain gives them without its limiter, run by FFmpeg over a stereo file of tone
// steps, against the same steps run through the program's own filter: the previews and scans hear what is played.
TEST(EqDspTest, HearsWhatThePlayersFiltersPlay) {
  constexpr int kStep = kEqPcmRate / 2;
  constexpr int kWindow = kEqPcmRate / 4;
  // Each step holds one tone on the left and another on the right, so that mid and side both carry sound.
  const std::vector<std::pair<double, double>> steps = {{100, 3000}, {248, 1000}, {1000, 248}, {3000, 6000}};
  constexpr double kAmplitude = 0.05;
  std::vector<double> stimulus(steps.size() * kStep * 2);
  for (size_t n = 0; n < steps.size() * kStep; ++n) {
    const auto [left, right] = steps[n / kStep];
    const double t = static_cast<double>(n) / kEqPcmRate;
    stimulus[2 * n] = kAmplitude * std::sin(2 * std::numbers::pi * left * t);
    stimulus[2 * n + 1] = 0.5 * kAmplitude * std::sin(2 * std::numbers::pi * right * t);
  }
  const EqChainRequest request{
      .bands = {EqBand{.freq = 1000, .gain = 6, .q = 1.41, .place = EqPlace::left},
                EqBand{.shape = EqShape::highShelf, .freq = 2000, .gain = -6, .q = 0.7, .place = EqPlace::right},
                EqBand{.shape = EqShape::lowShelf, .freq = 200, .gain = 8, .q = 0.7, .place = EqPlace::mid},
                EqBand{.freq = 3000, .gain = 9, .q = 1, .place = EqPlace::side},
                EqBand{.shape = EqShape::lowCut, .freq = 60, .slope = 24}},
      .correctionBands = {EqBand{.freq = 248, .gain = -5, .q = 2}},
      .preampDb = -4,
      .limiterGain = 1.0};
  std::string filters;
  const auto chain = buildEqChain(request);
  for (const auto& filter : chain->filters()) {
    if (filter.label.starts_with("lim")) continue;
    filters += (filters.empty() ? "" : ",") + filter.spec();
  }

  const auto folder = fixtures::testFolder();
  const auto input = folder / "steps.f64";
  const auto output = folder / "played.f64";
  std::ofstream(input, std::ios::binary)
      .write(reinterpret_cast<const char*>(stimulus.data()),
             static_cast<std::streamsize>(stimulus.size() * sizeof(double)));
  std::string errors;
  ASSERT_EQ(fixtures::run(
                {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel",    "error", "-y",    "-f", "f64le", "-ar", "44100",
                 "-ac",    "2",        "-i",           input.string(), "-af",   filters, "-f", "f64le", "-ar", "44100",
                 "-ac",    "2",        output.string()},
                nullptr, &errors),
            0)
      << errors << filters;
  std::vector<double> played(stimulus.size());
  std::ifstream(output, std::ios::binary)
      .read(reinterpret_cast<char*>(played.data()), static_cast<std::streamsize>(played.size() * sizeof(double)));

  std::vector<float> ours(stimulus.begin(), stimulus.end());
  EqDsp(request, kEqPcmRate).process(ours);

  // The level of one channel at one frequency over the settled end of a step.
  const auto level = [&](auto&& samples, size_t step, int channel, double freq) {
    double sine = 0;
    double cosine = 0;
    const size_t start = step * kStep + (kStep - kWindow);
    for (size_t n = start; n < start + kWindow; ++n) {
      const double phase = 2 * std::numbers::pi * freq * static_cast<double>(n) / kEqPcmRate;
      sine += samples[2 * n + static_cast<size_t>(channel)] * std::sin(phase);
      cosine += samples[2 * n + static_cast<size_t>(channel)] * std::cos(phase);
    }
    return 20 * std::log10(2 * std::hypot(sine, cosine) / kWindow);
  };
  for (size_t k = 0; k < steps.size(); ++k)
    for (int channel = 0; channel < 2; ++channel)
      for (const double freq : {steps[k].first, steps[k].second}) {
        const double heard = level(played, k, channel, freq);
        if (heard < -80) continue;
        EXPECT_NEAR(level(ours, k, channel, freq), heard, 0.1)
            << "channel " << channel << " at " << freq << " Hz in step " << k;
      }
}

}  // namespace
}  // namespace eq
