// The sidebar analyzer on real tones played by the real player into a private sound server's null sink, read from
// the track's own decode.
#include "ui/visualizer/spectrum_analyzer.hpp"

#include <algorithm>
#include <cmath>

#include <glib.h>

#include "eq/eq_output_watcher.hpp"
#include "visualizer/analysis_fixture.hpp"

namespace ui::visualizer {
namespace {

using ::visualizer::await;
using ::visualizer::waitFor;

/// Stands in for the view's frame ticker; the test runs the frames itself.
class ManualTicker : public eq::EqTicker {
 public:
  explicit ManualTicker(bool* active) : active_(active) {}
  void start() override { *active_ = true; }
  void stop() override { *active_ = false; }
  bool active() const override { return *active_; }

 private:
  bool* active_;
};

class FixedWatcher : public eq::EqOutputWatcher {
 public:
  FixedWatcher() : EqOutputWatcher({.id = "default", .name = "Speakers", .kind = eq::EqOutputKind::speakers}) {}
  void dispose() override {}
};

std::filesystem::path makeTone(const std::filesystem::path& dir, int hz) {
  const auto path = dir / fmt::format("tone{}.flac", hz);
  if (std::filesystem::exists(path)) return path;
  std::string errors;
  const int status = fixtures::run(
      {"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
       fmt::format("sine=frequency={}:sample_rate=44100:duration=30", hz), "-ac", "2", "-c:a", "flac", path.string()},
      nullptr, &errors);
  EXPECT_EQ(status, 0) << errors;
  return path;
}

/// The band of the spectrum whose bins hold `hz`.
int bandOf(const ::visualizer::Spectrum& spectrum, double hz) {
  const double bin = hz * spectrum.size() / ::visualizer::Spectrum::kRate;
  const auto starts = spectrum.startBins();
  int band = 0;
  for (int i = 0; i < spectrum.bars(); ++i)
    if (starts[static_cast<std::size_t>(i)] <= bin) band = i;
  return band;
}

int highestBar(const ::visualizer::Spectrum& spectrum) {
  const auto values = spectrum.values();
  return static_cast<int>(std::ranges::max_element(values) - values.begin());
}

class AnalyzerTest : public ::visualizer::PlayingTest {
 protected:
  void makeFeed(std::shared_ptr<eq::EqController> eq = nullptr) {
    feed_ = base::make<AnalyzerFeed>(service_, std::move(eq), playback::TrackPcm::start);
    feed_->follow([this](auto) { return std::make_unique<ManualTicker>(&ticking_); }, true);
  }

  void TearDown() override {
    if (feed_) feed_->dispose();
    feed_.reset();
    PlayingTest::TearDown();
  }

  void play(const kz::Track& track) {
    await(service_->playContext(source_, {track}, "Tones", {}, {}));
    ASSERT_TRUE(waitFor([&] { return service_->playing(); }));
  }

  /// Runs frames 1/60 s apart while the ticker runs, until `done`.
  bool framesUntil(const std::function<bool()>& done) {
    // The frame clock: wakes the loop at the display's rate, as a window's frames would.
    const guint clock = g_timeout_add(16, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    const bool met = waitFor([&] {
      if (ticking_) {
        elapsed_ += std::chrono::microseconds(16'667);
        feed_->tick(std::chrono::duration_cast<base::Duration>(elapsed_));
      }
      return done();
    });
    g_source_remove(clock);
    return met;
  }

  /// Frames until the highest bar has stayed in `band` for a second of frames.
  bool settlesIn(int band) {
    int run = 0;
    return framesUntil([&] {
      run = highestBar(feed_->spectrum()) == band && feed_->spectrum().values()[band] > 0.3 ? run + 1 : 0;
      return run >= 60;
    });
  }

  std::shared_ptr<AnalyzerFeed> feed_;
  bool ticking_ = false;
  std::chrono::microseconds elapsed_{0};
};

TEST_F(AnalyzerTest, TheHighestBarHoldsTheToneAndFollowsTheTrack) {
  const auto low = track("997", makeTone(dir_, 997), 30);
  const auto high = track("5000", makeTone(dir_, 5000), 30);
  makeFeed();
  struct Case {
    int bands;
    const kz::Track* track;
    double hz;
  };
  for (const auto& [bands, tone, hz] : {Case{20, &low, 997}, Case{64, &low, 997}, Case{20, &high, 5000}}) {
    SCOPED_TRACE(fmt::format("{} Hz in {} bands", hz, bands));
    feed_->setInputs({.bands = bands});
    // The new band table starts empty.
    EXPECT_TRUE(feed_->spectrum().still());
    play(*tone);
    ASSERT_TRUE(ticking_);
    const int band = bandOf(feed_->spectrum(), hz);
    if (bands == 20 && hz == 997) EXPECT_EQ(band, 10);
    EXPECT_TRUE(settlesIn(band)) << "highest " << highestBar(feed_->spectrum());
  }
  EXPECT_GT(bandOf(feed_->spectrum(), 5000), bandOf(feed_->spectrum(), 997));
}

TEST_F(AnalyzerTest, PausingLetsTheBarsFallAndStopsTheTicker) {
  const auto tone = track("997", makeTone(dir_, 997), 30);
  makeFeed();
  feed_->setInputs({.speed = AnalyzerSpeed::fast, .peaks = PeakHold::shortHold});
  play(tone);
  const int band = bandOf(feed_->spectrum(), 997);
  ASSERT_TRUE(settlesIn(band));
  await(service_->pause());
  ASSERT_TRUE(waitFor([&] { return !service_->playing(); }));
  const double before = feed_->spectrum().values()[band];
  const auto frames = feed_->frames();
  // Falling at 3.2 bar heights a second, with a short hold, everything is down within a second of frames.
  ASSERT_TRUE(framesUntil([&] { return !ticking_; }))
      << "playing " << service_->playing() << " still " << feed_->spectrum().still() << " frames "
      << feed_->frames() - frames;
  EXPECT_TRUE(feed_->spectrum().still());
  EXPECT_LT(before, 1.01);
  EXPECT_LE(feed_->frames() - frames, 90);
  EXPECT_GT(feed_->frames() - frames, 10);
  // Play wakes it.
  await(service_->play());
  ASSERT_TRUE(waitFor([&] { return ticking_; }));
}

TEST_F(AnalyzerTest, AnEqualizerCutLowersTheBarOnlyAfterTheEqualizer) {
  const auto tone = track("997", makeTone(dir_, 997), 30);
  auto eq = base::make<eq::EqController>(base::Preferences::inMemory(), eq::EqCapabilities::permissive(),
                                         eq::EqChainTarget([](eq::EqChainPtr) {}), std::make_shared<FixedWatcher>());
  eq->setOn(true);
  while (!eq->editedBands().empty()) eq->removeBand(0);
  makeFeed(eq);
  play(tone);
  const int band = bandOf(feed_->spectrum(), 997);
  ASSERT_TRUE(settlesIn(band));
  const double open = feed_->spectrum().values()[band];
  EXPECT_TRUE(feed_->filtered());

  eq->addBand(eq::EqBand{.shape = eq::EqShape::bell, .freq = 1000, .gain = -18, .q = 1.0});
  // Before the equalizer the bar stays where it was.
  feed_->setInputs({.postEq = false});
  int frames = 0;
  ASSERT_TRUE(framesUntil([&] { return ++frames > 60; }));
  EXPECT_FALSE(feed_->filtered());
  EXPECT_NEAR(feed_->spectrum().values()[band], open, 0.05);
  // After it, the cut lowers it by 18 dB of the bar's scale.
  feed_->setInputs({.postEq = true});
  frames = 0;
  ASSERT_TRUE(framesUntil([&] { return ++frames > 120; }));
  EXPECT_TRUE(feed_->filtered());
  EXPECT_LT(feed_->spectrum().values()[band], open - 0.1);
  eq->dispose();
}

}  // namespace
}  // namespace ui::visualizer
