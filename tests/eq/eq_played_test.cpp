// What the real player makes of the equalizer's chains: a sox stepped sine plays through libmpv into a private
// sound server's null sink at the track's rate, and the sink's monitor is recorded, once with the equalizer off and
// once with each chain; each step's difference is what was heard, set against what the plot draws for the bands.
// A full-scale track with a loud boost shows where the limiter holds the peaks.
#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <numbers>

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "eq/eq_chain.hpp"
#include "eq/eq_curve.hpp"
#include "eq/eq_dsp.hpp"
#include "eq/eq_engine.hpp"
#include "eq/wait_for.hpp"
#include "player/bridge.hpp"
#include "player/library.hpp"
#include "support/audio_fixtures.hpp"
#include "support/media_files.hpp"
#include "support/pulse_server.hpp"

namespace eq {
namespace {

using namespace std::chrono_literals;

// Multiples of 5 Hz fill a 200 ms window with whole cycles at both rates.
const std::vector<double> kSteps = {20,   40,   80,    160,   315,   630,   1250, 2500,
                                    5000, 8000, 10000, 12500, 16000, 18000, 20000};
/// Each step lasts 400 ms, the two lowest longer, so that the narrowest bands there have settled when measured.
double stepSeconds(std::size_t k) { return k == 0 ? 1.2 : k == 1 ? 0.8 : 0.4; }
double stepStart(std::size_t k) {
  double at = 0;
  for (std::size_t i = 0; i < k; ++i) at += stepSeconds(i);
  return at;
}
constexpr double kStimulusDb = -30;  // +24 dB of boost stays under the limiter

template <class T>
T await(base::Task<T> task) {
  return base::runSync(std::move(task), 60s);
}

/// The level in dB (against full scale) of each step of the stepped sine recorded in `samples`. The recording is
/// lined up by step `marker`, whose tone must be loud: where it first reaches half its full level, within 10 ms, is
/// its start; each step is then measured over 200 ms ending 50 ms before its end, well clear of its neighbours and
/// of the filters' settling.
std::vector<double> stepLevelsDb(const std::vector<double>& samples, std::size_t marker, int rate) {
  const auto at = [rate](double seconds) { return static_cast<std::size_t>(seconds * rate); };
  const auto window = static_cast<std::size_t>(rate / 5);
  const auto hop = static_cast<std::size_t>(rate / 100);
  const double f = kSteps[marker];
  double full = 0;
  for (std::size_t at = 0; at + window <= samples.size(); at += hop)
    full = std::max(full, support::toneLevel(samples, at, at + window, f, rate));
  std::size_t onset = 0;
  while (onset + hop <= samples.size() && support::toneLevel(samples, onset, onset + hop, f, rate) < full / 2)
    onset += hop;
  std::vector<double> levels;
  if (onset < at(stepStart(marker))) return levels;
  const std::size_t start = onset - at(stepStart(marker));
  for (std::size_t k = 0; k < kSteps.size(); ++k) {
    const std::size_t from = start + at(stepStart(k) + stepSeconds(k) - 0.25);
    if (from + window > samples.size()) return {};
    levels.push_back(20 *
                     std::log10(std::max(support::toneLevel(samples, from, from + window, kSteps[k], rate), 1e-9)));
  }
  return levels;
}

/// The loudest step at or above 315 Hz of a drawn response, whose tone lines a recording up.
std::size_t markerOf(const std::vector<double>& drawn) {
  std::size_t best = 4;
  for (std::size_t k = 4; k < kSteps.size(); ++k)
    if (drawn[k] > drawn[best]) best = k;
  return best;
}

/// The gain in dB at `freq` of the band's sections as designed at `rate`.
double designedDb(const EqBand& band, double freq, double rate) {
  const auto z = std::polar(1.0, -2 * std::numbers::pi * freq / rate);
  double db = 0;
  for (const auto& s : sections(band, rate)) {
    const auto num = s[0] + s[1] * z + s[2] * z * z;
    const auto den = s[3] + s[4] * z + s[5] * z * z;
    db += 20 * std::log10(std::abs(num / den));
  }
  return db;
}

class EqPlayedTest : public ::testing::Test {
 protected:
  void start(int rate) {
    rate_ = rate;
    player::ensureInitialized();
    folder = fixtures::testFolder();
    pulse = std::make_unique<support::PulseServer>();
    sink = "kestrune_" + std::to_string(rate);
    ASSERT_EQ(fixtures::run({"pactl", "--server=" + pulse->address(), "load-module", "module-null-sink",
                             "rate=" + std::to_string(rate), "channels=2", "sink_name=" + sink}),
              0);
    player::BridgeSettings settings;
    settings.title = "test";
    settings.options = {{"audio-format", "s16"},
                        {"audio-samplerate", std::to_string(rate)},
                        {"audio-channels", "stereo"},
                        {"ao", "pulse"},
                        {"audio-device", "pulse/" + sink}};
    settings.mpvProperties = {{"cache-on-disk", "no"}};
    bridge = std::make_shared<player::PlayerBridge>(settings);
    engine = base::make<EqEngine>(bridge);
    bridge->settings().onOutputRebuilt = [weak = std::weak_ptr(engine)] {
      if (auto held = weak.lock()) held->rebuilt();
    };
    main = await(bridge->createPlayer("main"));
    recorder = std::make_unique<support::PulseRecorder>(*pulse, folder / "out.pcm", sink, rate);
  }

  void TearDown() override {
    if (bridge) await(bridge->disposeAllPlayers());
    if (recorder) recorder->stop();
  }

  /// A stereo 16-bit sox file at the rate, made by these effects from nothing.
  std::string sox(const std::string& name, const std::vector<std::string>& synth) {
    const auto path = folder / name;
    std::vector<std::string> argv{"sox", "-n", "-r", std::to_string(rate_), "-c", "2", "-b", "16", path.string()};
    argv.insert(argv.end(), synth.begin(), synth.end());
    EXPECT_EQ(fixtures::run(argv), 0);
    return path.string();
  }

  /// The stepped sine: 200 ms of silence, then each step frequency in turn.
  std::string stepped() {
    const auto gain = std::to_string(std::pow(10, kStimulusDb / 20));
    std::vector<std::string> parts{sox("lead.wav", {"trim", "0", "0.2"})};
    for (std::size_t i = 0; i < kSteps.size(); ++i)
      parts.push_back(sox("s" + std::to_string(i) + ".wav",
                          {"synth", std::to_string(stepSeconds(i)), "sine", std::to_string(kSteps[i]), "vol", gain}));
    const auto path = folder / "steps.wav";
    std::vector<std::string> argv{"sox"};
    argv.insert(argv.end(), parts.begin(), parts.end());
    argv.push_back(path.string());
    EXPECT_EQ(fixtures::run(argv), 0);
    return path.string();
  }

  std::vector<std::int16_t> recordedPcm() const { return support::readPcm(folder / "out.pcm"); }
  /// How many samples (of both channels) have been recorded, without reading them.
  std::size_t recordedCount() const {
    std::error_code error;
    const auto bytes = std::filesystem::file_size(folder / "out.pcm", error);
    return error ? 0 : static_cast<std::size_t>(bytes / 2);
  }

  /// Plays `file` through `chain` (none: the equalizer off) to its end and answers what was recorded meanwhile, as
  /// left and right channels.
  std::pair<std::vector<double>, std::vector<double>> play(const std::string& file, const EqChainPtr& chain) {
    engine->apply(chain);
    if (chain) EXPECT_TRUE(base::runUntil([&] { return !engine->running() && engine->current() == chain; }));
    EXPECT_EQ(bridge->settings().audioFilters, chain ? chain->af() : std::string());
    const std::size_t from = recordedCount();
    await(main->load({player::Source{file, {}, 0}}, std::nullopt, std::nullopt));
    await(main->play());
    EXPECT_TRUE(waitFor([&] { return main->processingState() == player::ProcessingState::completed; }, 30s));
    // What the buffers still hold reaches the monitor a moment later.
    const std::size_t until = recordedCount() + static_cast<std::size_t>(rate_) * 2;
    EXPECT_TRUE(waitFor([&] { return recordedCount() >= until; }));
    const auto pcm = recordedPcm();
    std::vector<double> left, right;
    for (std::size_t i = from - from % 2; i + 1 < pcm.size(); i += 2) {
      left.push_back(pcm[i] / 32768.0);
      right.push_back(pcm[i + 1] / 32768.0);
    }
    return {left, right};
  }

  static EqChainPtr chainOf(const EqBands& bands, const EqBands& correction = {}) {
    return buildEqChain(
        EqChainRequest{.bands = bands, .correctionBands = correction, .preampDb = 0, .limiterGain = 1.0});
  }

  int rate_ = 48000;
  std::filesystem::path folder;
  std::string sink;
  std::unique_ptr<support::PulseServer> pulse;
  std::shared_ptr<player::PlayerBridge> bridge;
  std::shared_ptr<EqEngine> engine;
  std::shared_ptr<player::AudioPlayer> main;
  std::unique_ptr<support::PulseRecorder> recorder;
};

TEST_F(EqPlayedTest, TheHeardCurveIsTheDrawnOneAt48kHz) {
  start(48000);
  const auto file = stepped();
  const auto [offLeft, offRight] = play(file, nullptr);
  const auto reference = stepLevelsDb(offLeft, 6, rate_);
  const auto referenceRight = stepLevelsDb(offRight, 6, rate_);
  ASSERT_EQ(reference.size(), kSteps.size());
  ASSERT_EQ(referenceRight.size(), kSteps.size());
  for (std::size_t k = 0; k < kSteps.size(); ++k) {
    // With the equalizer off the stimulus arrives as it is, on both channels.
    EXPECT_NEAR(reference[k], kStimulusDb, 0.3) << "at " << kSteps[k] << " Hz";
    EXPECT_NEAR(referenceRight[k], reference[k], 0.1) << "at " << kSteps[k] << " Hz";
  }

  const auto alternating = [](int count) {
    std::vector<double> gains;
    for (int i = 0; i < count; ++i) gains.push_back(i % 2 ? -12 : 12);
    return graphicBands(count, gains);
  };
  struct Case {
    std::string name;
    EqBands bands;
    EqBands correction;
  };
  const std::vector<Case> cases{
      {"bell", {{.freq = 1000, .gain = 6, .q = 1.41}}, {}},
      {"low shelf", {{.shape = EqShape::lowShelf, .freq = 200, .gain = 6, .q = 0.7}}, {}},
      {"high shelf", {{.shape = EqShape::highShelf, .freq = 4000, .gain = -6, .q = 1}}, {}},
      {"tilt", {{.shape = EqShape::tilt, .freq = 500, .gain = 8}}, {}},
      {"low cut 12", {{.shape = EqShape::lowCut, .freq = 100, .slope = 12}}, {}},
      {"low cut 24", {{.shape = EqShape::lowCut, .freq = 300, .slope = 24}}, {}},
      {"high cut 48", {{.shape = EqShape::highCut, .freq = 5000, .slope = 48}}, {}},
      {"high cut 96", {{.shape = EqShape::highCut, .freq = 8000, .slope = 96}}, {}},
      {"band pass", {{.shape = EqShape::bandPass, .freq = 1000, .q = 2}}, {}},
      {"notch", {{.shape = EqShape::notch, .freq = 1100, .q = 3}}, {}},
      {"10 graphic bands", alternating(10), {}},
      {"15 graphic bands", alternating(15), {}},
      {"31 graphic bands", alternating(31), {}},
      {"a correction under preset bands",
       {{.freq = 1000, .gain = 4, .q = 1}, {.shape = EqShape::lowShelf, .freq = 120, .gain = 5, .q = 0.7}},
       {{.freq = 3000, .gain = -5, .q = 2},
        {.shape = EqShape::highShelf, .freq = 9000, .gain = 4, .q = 0.7},
        {.freq = 60, .gain = -3, .q = 1.2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // What the plot draws as both layers together.
    const auto model =
        EqCurveModel::of(c.bands, c.correction.empty() ? nullptr : EqCorrection::make("Test", "Yours", c.correction));
    EqBands both = c.bands;
    both.insert(both.end(), c.correction.begin(), c.correction.end());
    const auto drawn = bandsResponse(both, kSteps);
    const auto grid = bandsResponse(both, curveGrid());
    ASSERT_EQ(model->total.size(), grid.size());
    for (std::size_t i = 0; i < grid.size(); ++i) ASSERT_NEAR(model->total[i], grid[i], 1e-6);

    const auto [left, right] = play(file, chainOf(c.bands, c.correction));
    const auto heard = stepLevelsDb(left, markerOf(drawn), rate_);
    const auto heardRight = stepLevelsDb(right, markerOf(drawn), rate_);
    ASSERT_EQ(heard.size(), kSteps.size());
    ASSERT_EQ(heardRight.size(), kSteps.size());
    for (std::size_t k = 0; k < kSteps.size(); ++k) {
      if (drawn[k] < -40) continue;  // too deep to measure against the recording's rounding
      EXPECT_NEAR(heard[k] - reference[k], drawn[k], 0.5) << "at " << kSteps[k] << " Hz";
      EXPECT_NEAR(heardRight[k] - referenceRight[k], drawn[k], 0.5) << "at " << kSteps[k] << " Hz";
    }
  }
}

TEST_F(EqPlayedTest, A44kHzTrackIsFilteredAsDesignedAt44kHz) {
  start(44100);
  const auto file = stepped();
  const auto [off, offRight] = play(file, nullptr);
  const EqBand bell{.freq = 16000, .gain = 12, .q = 1.41};
  const auto [on, onRight] = play(file, chainOf({bell}));
  const auto reference = stepLevelsDb(off, 6, rate_);
  const auto heard = stepLevelsDb(on, 12, rate_);
  ASSERT_EQ(reference.size(), kSteps.size());
  ASSERT_EQ(heard.size(), kSteps.size());
  for (std::size_t k = 0; k < kSteps.size(); ++k)
    EXPECT_NEAR(heard[k] - reference[k], designedDb(bell, kSteps[k], rate_), 0.5) << "at " << kSteps[k] << " Hz";
  // The plot draws at 48 kHz: near the top the two part, as the formulas say.
  const double drawn = bandResponse(bell, std::vector<double>{18000})[0];
  EXPECT_GT(std::abs(drawn - designedDb(bell, 18000, rate_)), 1.0);
}

TEST_F(EqPlayedTest, BandsOnEachChannelAndOnMidAndSideSoundAsThePreviewFilterComputes) {
  start(kEqPcmRate);
  // The stepped sine, quieter by half on the right, so that mid and side both carry every step.
  const auto file = (folder / "unequal.wav").string();
  ASSERT_EQ(fixtures::run({"sox", stepped(), file, "remix", "1", "2v0.5"}), 0);
  const auto raw = folder / "unequal.raw";
  ASSERT_EQ(fixtures::run({"sox", file, "-t", "raw", "-e", "signed", "-b", "16", raw.string()}), 0);

  const EqChainRequest request{
      .bands = {{.freq = 1250, .gain = 6, .q = 1, .place = EqPlace::left},
                {.shape = EqShape::lowShelf, .freq = 160, .gain = -6, .q = 0.7, .place = EqPlace::right},
                {.freq = 5000, .gain = 8, .q = 2, .place = EqPlace::mid},
                {.shape = EqShape::highShelf, .freq = 8000, .gain = -8, .q = 0.7, .place = EqPlace::side},
                {.freq = 315, .gain = 4, .q = 1.41}},
      .preampDb = 0,
      .limiterGain = 1.0};
  const auto [left, right] = play(file, buildEqChain(request));

  const auto stimulus = support::readPcm(raw);
  std::vector<float> computed(stimulus.size());
  std::transform(stimulus.begin(), stimulus.end(), computed.begin(), [](std::int16_t v) { return v / 32768.0F; });
  EqDsp dsp(request, kEqPcmRate);
  dsp.process(computed);
  std::vector<double> computedLeft, computedRight;
  for (std::size_t i = 0; i + 1 < computed.size(); i += 2) {
    computedLeft.push_back(computed[i]);
    computedRight.push_back(computed[i + 1]);
  }

  const auto mix = [](const std::vector<double>& l, const std::vector<double>& r, double sign) {
    std::vector<double> out(std::min(l.size(), r.size()));
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = (l[i] + sign * r[i]) / 2;
    return out;
  };
  struct Channel {
    const char* name;
    std::vector<double> heard, computed;
  };
  const std::vector<Channel> channels{{"left", left, computedLeft},
                                      {"right", right, computedRight},
                                      {"mid", mix(left, right, 1), mix(computedLeft, computedRight, 1)},
                                      {"side", mix(left, right, -1), mix(computedLeft, computedRight, -1)}};
  for (const auto& channel : channels) {
    SCOPED_TRACE(channel.name);
    const auto heard = stepLevelsDb(channel.heard, 6, rate_);
    const auto expected = stepLevelsDb(channel.computed, 6, rate_);
    ASSERT_EQ(heard.size(), kSteps.size());
    ASSERT_EQ(expected.size(), kSteps.size());
    for (std::size_t k = 0; k < kSteps.size(); ++k)
      EXPECT_NEAR(heard[k], expected[k], 0.5) << "at " << kSteps[k] << " Hz";
  }
}

TEST_F(EqPlayedTest, TheLimiterHoldsAFullScaleBoostAtItsCeiling) {
  start(44100);
  const auto file = sox("loud.wav", {"synth", "2", "sine", "1000", "vol", "0.999"});
  const auto [left, right] = play(file, chainOf({{.freq = 1000, .gain = 12, .q = 1}}));
  // The peaks of the last second the tone played, once the limiter has settled.
  std::size_t end = left.size();
  while (end > 0 && std::abs(left[end - 1]) < 0.05) --end;
  ASSERT_GT(end, static_cast<std::size_t>(rate_) * 3 / 2);
  double peak = 0;
  for (std::size_t i = end - static_cast<std::size_t>(rate_); i < end; ++i)
    peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
  const double peakDb = 20 * std::log10(peak);
  EXPECT_NEAR(peakDb, -0.5, 0.2);
}

}  // namespace
}  // namespace eq
