// The chain engine on the real player: a 1 kHz tone from sox plays into a private sound server's null sink, whose
// monitor is recorded, while the engine changes a bell on it; what was recorded shows whether, when and for how long
// each change was heard.
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/loop.hpp"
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

constexpr int kRate = 44100;
constexpr double kTone = 1000;
constexpr double kToneLevel = 0.5;            // the files' tone, half of full scale
constexpr std::size_t kWindow = kRate / 100;  // 10 ms, whole cycles of the tone

template <class T>
T await(base::Task<T> task) {
  return base::runSync(std::move(task), 60s);
}

// A 1 kHz bell of `gain` dB, in a chain that shares its graph with every other gain.
EqChainPtr bell(double gain) {
  return buildEqChain(EqChainRequest{.bands = {EqBand{.freq = kTone, .gain = gain, .q = 1}}, .limiterGain = 1.0});
}

class EqEngineLiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    player::ensureInitialized();
    folder = fixtures::testFolder();
    pulse = std::make_unique<support::PulseServer>();
    player::BridgeSettings settings;
    settings.title = "test";
    // A small output buffer, so that what is heard follows what is filtered closely.
    settings.options = {{"audio-format", "s16"}, {"audio-samplerate", "44100"}, {"audio-channels", "stereo"},
                        {"ao", "pulse"},         {"audio-buffer", "0.02"},      {"pulse-buffer", "20"}};
    settings.mpvProperties = {{"gapless-audio", "yes"}, {"cache-on-disk", "no"}};
    bridge = std::make_shared<player::PlayerBridge>(settings);
    engine = base::make<EqEngine>(bridge);
    bridge->settings().onOutputRebuilt = [weak = std::weak_ptr(engine)] {
      if (auto engine = weak.lock()) engine->rebuilt();
    };
    main = await(bridge->createPlayer("main"));
    recording = folder / "out.pcm";
    recorder = std::make_unique<support::PulseRecorder>(*pulse, recording);
  }

  void TearDown() override {
    await(bridge->disposeAllPlayers());
    recorder->stop();
  }

  // A file of the tone, after `lead` seconds of silence.
  std::string tone(const std::string& name, double seconds, double lead = 0) {
    const auto path = folder / name;
    EXPECT_EQ(fixtures::run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", path.string(), "synth",
                             std::to_string(seconds), "sine", "1000", "vol", "0.5", "pad", std::to_string(lead)}),
              0);
    return path.string();
  }

  static std::vector<player::Source> sources(const std::vector<std::string>& paths) {
    std::vector<player::Source> out;
    for (std::size_t i = 0; i < paths.size(); ++i) out.push_back(player::Source{paths[i], {}, static_cast<int>(i)});
    return out;
  }

  std::vector<double> recorded() const { return support::leftChannel(support::readPcm(recording)); }

  // The tone's level over the last 50 ms recorded, once at least `ahead` more has been recorded than now.
  double levelAfter(base::Duration ahead) {
    const std::size_t from = recorded().size();
    const std::size_t wanted = from + static_cast<std::size_t>(ahead.count()) * kRate / 1000;
    std::vector<double> samples;
    EXPECT_TRUE(waitFor([&] { return (samples = recorded()).size() >= wanted; }));
    return support::toneLevel(samples, samples.size() - 5 * kWindow, samples.size(), kTone);
  }

  // Whether the tone's level over the last 50 ms recorded comes to hold `holds` within `within`: the recorder runs
  // behind the player by what the machine's load makes of its buffers, so the level is followed until it changes
  // rather than read at one moment.
  bool levelWithin(const std::function<bool(double)>& holds, base::Duration within = 3s) {
    return waitFor(
        [&] {
          const auto samples = recorded();
          return samples.size() > 5 * kWindow &&
                 holds(support::toneLevel(samples, samples.size() - 5 * kWindow, samples.size(), kTone));
        },
        within);
  }

  // Whether the tone is heard cut within `within`.
  bool cutWithin(double full, base::Duration within = 3s) {
    return levelWithin([&](double level) { return level < full / 5; }, within);
  }

  // Waits until the recorder has caught up with a pause: its last 200 ms are silent.
  void quietRecorded() {
    ASSERT_TRUE(waitFor([&] {
      const auto samples = recorded();
      return samples.size() > 20 * kWindow &&
             support::toneLevel(samples, samples.size() - 20 * kWindow, samples.size(), kTone) < 0.01;
    }));
  }

  // Waits for the engine to be at rest with `chain` reached.
  void reach(const EqChainPtr& chain) {
    ASSERT_TRUE(base::runUntil([&] { return !engine->running() && engine->current() == chain; }));
  }

  std::filesystem::path folder;
  std::unique_ptr<support::PulseServer> pulse;
  std::shared_ptr<player::PlayerBridge> bridge;
  std::shared_ptr<EqEngine> engine;
  std::shared_ptr<player::AudioPlayer> main;
  std::filesystem::path recording;
  std::unique_ptr<support::PulseRecorder> recorder;
};

TEST_F(EqEngineLiveTest, AGainChangedWhileATonePlaysIsHeardAtOnceWithoutAGap) {
  const auto flat = bell(0);
  const auto cut = bell(-20);
  // The recording of a stream's first milliseconds is not to be trusted: the sound server mixes a new stream into
  // what the null sink has already rendered ahead, and its monitor has sent that on (5 ms of a tone that paplay
  // plays, up to 30 ms of the player's under load). A lead of silence takes that loss, so that the tone's own edges
  // in the recording say how long it was heard.
  constexpr double kLead = 0.5;
  const std::string track = tone("a.wav", 3, kLead);

  // What one playing of the tone with the cut made about a second in sounded like.
  struct Heard {
    double span = 0;  // seconds from the tone's first sample to its last
    double full = 0;
    double sentAt = 0;  // the place in the tone, as every place below
    std::optional<double> changedAt;
    std::size_t quiet = 0;      // 10 ms windows without the tone
    std::size_t quietAway = 0;  // of those, the ones well away from the change
    double after = 0;
  };
  const auto play = [&](int attempt) {
    Heard heard;
    engine->apply(flat);
    reach(flat);
    recording = folder / fmt::format("cut-{}.pcm", attempt);
    recorder = std::make_unique<support::PulseRecorder>(*pulse, recording);
    await(main->play());
    await(main->load(sources({track}), std::nullopt, std::nullopt));
    EXPECT_TRUE(waitFor([&] { return main->position() > std::chrono::duration<double>(1 + kLead); }));

    heard.sentAt = std::stod(await(main->property("time-pos"))) - kLead;
    engine->apply(cut);
    reach(cut);
    EXPECT_EQ(bridge->settings().audioFilters, cut->af());
    EXPECT_TRUE(waitFor([&] { return main->processingState() == player::ProcessingState::completed; }));
    (void)levelAfter(300ms);
    recorder->stop();

    // From where the tone starts, each 10 ms window is a place in the tone.
    const auto samples = recorded();
    std::size_t start = 0;
    while (start < samples.size() && std::abs(samples[start]) < 0.02) ++start;
    std::size_t end = samples.size();
    while (end > start && std::abs(samples[end - 1]) < 0.02) --end;
    heard.span = static_cast<double>(end - start) / kRate;
    if (end < start + kRate) return heard;
    heard.full = support::toneLevel(samples, start + kRate / 2, start + kRate, kTone);
    for (std::size_t at = start + kWindow; at + kWindow < std::min(end, start + 3 * kRate) - kWindow; at += kWindow) {
      const double level = support::toneLevel(samples, at, at + kWindow, kTone);
      const double place = static_cast<double>(at - start) / kRate;
      if (level < heard.full / 100) {
        ++heard.quiet;
        if (std::abs(place - heard.sentAt) > 0.15) ++heard.quietAway;
      }
      if (!heard.changedAt && level < heard.full / 5) heard.changedAt = place;
    }
    if (end >= start + 2 * kRate + kRate / 2)
      heard.after = support::toneLevel(samples, start + 2 * kRate, start + 2 * kRate + kRate / 2, kTone);
    return heard;
  };

  // A machine busy enough starves the sound server: the null sink plays silence where the player's data came late,
  // or its recorder loses some, so the 3 s tone lasts longer or shorter in the recording, falls silent away from the
  // change, or its first second is quieter than the tone. Such a recording says nothing about the engine and is made
  // again; a gap of the engine's making, which lies at the change, would be in every one of them, and the last is
  // judged in full.
  Heard heard;
  for (int attempt = 1; attempt <= 6; ++attempt) {
    heard = play(attempt);
    if (std::abs(heard.span - 3) < 0.02 && heard.quietAway == 0 && std::abs(heard.full - kToneLevel) < 0.05) break;
    std::cout << "the recording lasted " << heard.span << " s of a 3 s tone at level " << heard.full << ", "
              << heard.quietAway << " windows silent away from the change (attempt " << attempt << ")\n";
  }
  EXPECT_NEAR(heard.span, 3, 0.02);
  EXPECT_NEAR(heard.full, kToneLevel, 0.05);
  ASSERT_TRUE(heard.changedAt);
  EXPECT_LT(*heard.changedAt - heard.sentAt, 0.1)
      << "heard at " << *heard.changedAt << " s, sent at " << heard.sentAt << " s";
  EXPECT_EQ(heard.quiet, 0u);  // no gap: the graph was changed, not rebuilt
  EXPECT_NEAR(20 * std::log10(heard.after / heard.full), -20, 1);
}

TEST_F(EqEngineLiveTest, ALiveGainSurvivesSeeksTrackChangesLapsAndThePause) {
  const auto flat = bell(0);
  engine->apply(flat);
  reach(flat);
  await(main->play());
  await(main->load(sources({tone("a.flac", 3), tone("b.flac", 3)}), std::nullopt, std::nullopt));
  ASSERT_TRUE(waitFor([&] { return main->position() > 500ms; }));
  const double full = levelAfter(100ms);
  ASSERT_GT(full, 0.4);
  const auto cut = bell(-20);
  engine->apply(cut);
  reach(cut);
  EXPECT_TRUE(cutWithin(full));

  await(main->seek(200ms));
  (void)levelAfter(1s);  // a revert would be heard by then, and for good
  EXPECT_TRUE(cutWithin(full)) << "after a seek";

  ASSERT_TRUE(waitFor([&] { return main->currentIndex() == 1; }));
  (void)levelAfter(1s);  // a revert would be heard by then, and for good
  EXPECT_TRUE(cutWithin(full)) << "after a track change";

  // libmpv goes round the entry again by itself.
  await(main->setLoopMode(player::LoopMode::one));
  ASSERT_TRUE(waitFor([&] { return main->position() > 2500ms; }));
  ASSERT_TRUE(waitFor([&] { return main->position() < 1s; }));
  (void)levelAfter(1s);  // a revert would be heard by then, and for good
  EXPECT_TRUE(cutWithin(full)) << "after a lap";

  // Paused, the live values are folded into the text, which the players then start from.
  await(main->pause());
  ASSERT_TRUE(base::runUntil([&] { return engine->lastAf() == cut->af(); }, 5s));
  quietRecorded();
  const std::size_t folded = recorded().size();
  await(main->play());
  (void)levelAfter(1s);  // a revert would be heard by then, and for good
  EXPECT_TRUE(cutWithin(full)) << "after the pause";
  await(main->seek(100ms));
  (void)levelAfter(1s);  // a revert would be heard by then, and for good
  EXPECT_TRUE(cutWithin(full)) << "after a seek from the new text";

  // Until then each graph built again from the old text was heard uncut until every live value reached it again
  // (about an output buffer); built from the folded text, not at all.
  const auto samples = recorded();
  std::size_t loudAfterFolding = 0;
  for (std::size_t at = folded; at + kWindow <= samples.size(); at += kWindow)
    if (support::toneLevel(samples, at, at + kWindow, kTone) > full / 2) ++loudAfterFolding;
  EXPECT_EQ(loudAfterFolding, 0u);

  // Off takes every filter away.
  engine->apply(EqChain::empty());
  reach(EqChain::empty());
  EXPECT_EQ(await(main->property("af")), "");
  // Heard whole again: at the tone's own level (a first reading of `full` can be low when the sound server starved
  // the recording then).
  EXPECT_TRUE(levelWithin([](double level) { return std::abs(level - kToneLevel) < kToneLevel * 0.1; }));
}

TEST_F(EqEngineLiveTest, TheProbeAsksThePlayersLibmpv) {
  const auto capabilities = await(EqCapabilities::probe(false));
  ASSERT_TRUE(capabilities.ffmpeg);
  EXPECT_EQ(capabilities, EqCapabilities::forFfmpeg(*capabilities.ffmpeg));
  EXPECT_EQ(await(EqCapabilities::probe(true)), EqCapabilities::permissive());
}

}  // namespace
}  // namespace eq
