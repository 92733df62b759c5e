// The MilkDrop view's driver over the real render plug-in on Mesa's software renderer, fed by the real player
// playing into a private sound server's null sink.
#include "visualizer/milkdrop_driver.hpp"

#include <algorithm>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <thread>

#include <glib.h>

#include "base/clock.hpp"
#include "base/files.hpp"
#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "state/app_settings.hpp"
#include "view/embed/presetview.hpp"
#include "visualizer/analysis_fixture.hpp"

extern "C" const KestrunePresetview* presetview_plugin_channel();

namespace visualizer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kStock = "/usr/share/projectM/presets/presets_stock/Aderrasi - Agitator.milk";

/// The driver's frames, run by the test.
class ManualTicker : public eq::EqTicker {
 public:
  void start() override { active_ = true; }
  void stop() override { active_ = false; }
  bool active() const override { return active_; }

 private:
  bool active_ = false;
};

eq::EqTickers manualTickers() {
  return [](auto) { return std::make_unique<ManualTicker>(); };
}

/// Runs the loop with a display frame every 16 ms until `done` holds (at most 60 s: the software renderer is slow
/// on a busy machine).
bool framesUntil(MilkdropDriver& driver, base::Duration& clock, const std::function<bool()>& done) {
  struct Frames {
    MilkdropDriver* driver;
    base::Duration* clock;
  } frames{&driver, &clock};
  const guint timer = g_timeout_add(
      16,
      [](gpointer data) -> gboolean {
        auto* f = static_cast<Frames*>(data);
        *f->clock += 16ms;
        f->driver->tick(*f->clock);
        return G_SOURCE_CONTINUE;
      },
      &frames);
  const bool held = base::runUntil(done, 60s);
  g_source_remove(timer);
  return held;
}

/// 3,000 random bytes, which the renderer takes and draws nothing with.
void writeJunk(const fs::path& file, unsigned seed) {
  std::string junk(3000, '\0');
  std::mt19937 random(seed);
  for (auto& c : junk) c = static_cast<char>(random());
  std::ofstream(file, std::ios::binary) << junk;
}

std::uint64_t hashOf(const view::Image& image) {
  std::uint64_t h = 1469598103934665603ull;
  for (int y = 0; y < image.height(); y += 7)
    for (int x = 0; x < image.width(); x += 7) h = (h ^ image.pixel(x, y)) * 1099511628211ull;
  return h;
}

/// A render plug-in that draws nothing: it numbers the loads, answers the newest as loaded with the next sound, and
/// keeps the sizes it is asked for.
namespace standin {
std::int64_t requests = 0;
std::string lastLoaded;
std::vector<std::pair<std::int64_t, std::int64_t>> resizes;

void createDefaults(KestrunePresetviewCreate* args) { *args = {}; }
std::int64_t create(const KestrunePresetviewCreate*) {
  requests = 0;
  resizes.clear();
  return 1;
}
int addPcm(std::int64_t, const float*, std::size_t, KestrunePresetviewState* state) {
  *state = {.loaded = requests, .taken = 0, .error = nullptr, .loadError = nullptr};
  return KESTRUNE_PRESETVIEW_OK;
}
int loadPreset(std::int64_t, const std::uint8_t* data, std::size_t size, int, std::int64_t* request) {
  lastLoaded.assign(reinterpret_cast<const char*>(data), size);
  *request = ++requests;
  return KESTRUNE_PRESETVIEW_OK;
}
int noFrame(std::int64_t, KestrunePresetviewFrame* frame) {
  *frame = {};
  return KESTRUNE_PRESETVIEW_OK;
}
void releaseFrame(KestrunePresetviewFrame*) {}
int resize(std::int64_t, std::int64_t width, std::int64_t height) {
  resizes.emplace_back(width, height);
  return KESTRUNE_PRESETVIEW_OK;
}
int dispose(std::int64_t) { return KESTRUNE_PRESETVIEW_OK; }
void stopAll() {}
const char* nothing(int) { return ""; }

constexpr KestrunePresetview kTable{.abi = view::embed::kPresetviewAbi,
                                    .createDefaults = createDefaults,
                                    .create = create,
                                    .addPcm = addPcm,
                                    .loadPreset = loadPreset,
                                    .snapshot = noFrame,
                                    .takeFrame = noFrame,
                                    .releaseFrame = releaseFrame,
                                    .resize = resize,
                                    .dispose = dispose,
                                    .stopAll = stopAll,
                                    .errorCode = nothing,
                                    .errorMessage = nothing};
}  // namespace standin

TEST(MilkdropRenderSizeTest, CapsTheAreaAndKeepsBothSidesEven) {
  struct Case {
    double width, height, ratio;
    std::pair<int, int> size;
  };
  for (const auto& c : std::vector<Case>{{640, 360, 1, {640, 360}},
                                         {1440, 900, 1, {1214, 758}},
                                         {1440, 900, 2, {1214, 758}},
                                         {321, 181, 1, {320, 180}},
                                         {0.4, 0, 1, {2, 2}}}) {
    EXPECT_EQ(milkdropRenderSize(c.width, c.height, c.ratio), c.size) << c.width << " x " << c.height;
    const auto [w, h] = milkdropRenderSize(c.width, c.height, c.ratio);
    EXPECT_LE(w * h, kMilkdropMostPixels);
  }
}

TEST(MilkdropDriverAloneTest, WithoutThePlugInSaysSoInsteadOfThePicture) {
  auto driver = base::make<MilkdropDriver>(nullptr, nullptr, playback::TrackPcm::start);
  driver->appear(nullptr, true, manualTickers());
  driver->want(640, 360);
  ASSERT_TRUE(base::runUntil([&] { return driver->problem().has_value(); }, 10s));
  EXPECT_EQ(*driver->problem(), "MilkDrop is not available on this system yet.");
  EXPECT_FALSE(driver->view());
  driver->close();
}

TEST(MilkdropDriverAloneTest, ClosedWhileStartingDisposesTheNewView) {
  // The start waits for the library's scan, which runs on a worker.
  auto presets = base::make<MilkdropPresets>(
      nullptr, MilkdropSources{.folder = [] { return fixtures::testFolder() / "presets"; }, .archive = {}, .own = {}});
  auto driver = base::make<MilkdropDriver>(nullptr, presetview_plugin_channel(), playback::TrackPcm::start);
  driver->appear(presets, true, manualTickers());
  driver->want(64, 36);
  EXPECT_TRUE(driver->starting());
  driver->close();
  ASSERT_TRUE(base::runUntil([&] { return !driver->starting(); }, 10s));
  EXPECT_FALSE(driver->view());
}

TEST(MilkdropDriverAloneTest, RevealsAfterThreeSecondsChangesEveryThirtyWhileAskedAndResizesAfterTheLastChange) {
  base::TestClock clock;
  const auto folder = fixtures::testFolder() / "walk";
  fs::create_directories(folder);
  for (const char* name : {"A.milk", "B.milk", "C.milk"}) std::ofstream(folder / name) << "name=" << name << "\n";
  auto presets = base::make<MilkdropPresets>(
      nullptr, MilkdropSources{.folder = [folder] { return folder; }, .archive = {}, .own = {}});
  auto driver = base::make<MilkdropDriver>(nullptr, &standin::kTable, playback::TrackPcm::start);
  driver->appear(presets, true, manualTickers());
  driver->want(640, 360);
  ASSERT_TRUE(base::runUntil([&] { return driver->showing() && standin::requests == 1; }));
  const auto tick = [&](base::Duration at) { driver->tick(at); };

  // The renderer answers at the first frame, but the picture waits for 3 s.
  tick(16ms);
  tick(2900ms);
  EXPECT_FALSE(driver->revealDue());
  tick(3000ms);
  EXPECT_TRUE(driver->revealDue());

  // A change only once more than 30 s have passed since the preset was sent.
  const auto first = presets->current();
  tick(30s);
  EXPECT_EQ(presets->current(), first);
  tick(30016ms);
  EXPECT_NE(presets->current(), first);
  ASSERT_TRUE(base::runUntil([&] { return standin::requests == 2; }));

  // Off, it stays however long; on again, the next change comes a full 30 s later.
  driver->setAutoNext(false);
  tick(120s);
  driver->setAutoNext(true);
  tick(150s);
  EXPECT_EQ(presets->history().size(), 2u);
  tick(150016ms);
  EXPECT_EQ(presets->history().size(), 3u);

  // Quick changes of size: one resize, 150 ms after the last of them.
  driver->want(400, 226);
  driver->want(256, 144);
  clock.advance(100ms);
  driver->want(320, 180);
  clock.advance(149ms);
  EXPECT_TRUE(standin::resizes.empty());
  clock.advance(1ms);
  EXPECT_EQ(standin::resizes, (std::vector<std::pair<std::int64_t, std::int64_t>>{{320, 180}}));

  // Two changes while a load is under way: the newer one is loaded after it.
  ASSERT_TRUE(base::runUntil([&] { return standin::requests == 3; }));
  presets->next();
  presets->next();
  // The newer may be the one showing before the two: both are still loaded, the newer last.
  const auto wanted = "name=" + presets->current()->key + "\n";
  EXPECT_TRUE(base::runUntil([&] { return standin::requests == 5 && standin::lastLoaded == wanted; }))
      << standin::requests << " " << standin::lastLoaded;

  // A preset whose file has gone is marked and passed over once asked for (the one showing is not read again).
  const auto listed = presets->presets();
  const auto gone = *std::find_if(listed.begin(), listed.end(), [&](const auto& p) { return presets->current() != p; });
  fs::remove(gone.path);
  presets->go(gone);
  EXPECT_TRUE(base::runUntil([&] { return presets->isFailed(gone) && presets->current() != gone; }));
  driver->close();
}

class MilkdropDriverTest : public PlayingTest {
 protected:
  void SetUp() override {
    PlayingTest::SetUp();
    settings_ = base::make<state::AppSettings>();
    await(settings_->load(base::Preferences::inMemory()));
    folder_ = dir_ / "presets";
    fs::create_directories(folder_);
  }

  void TearDown() override {
    if (driver_) driver_->close();
    driver_.reset();
    PlayingTest::TearDown();
  }

  std::shared_ptr<MilkdropPresets> library() {
    auto presets = base::make<MilkdropPresets>(
        settings_, MilkdropSources{.folder = [f = folder_] { return f; }, .archive = {}, .own = {}});
    await(presets->load());
    return presets;
  }

  void startDriver(std::shared_ptr<MilkdropPresets> presets, int width, int height) {
    driver_ = base::make<MilkdropDriver>(service_, presetview_plugin_channel(), playback::TrackPcm::start);
    driver_->appear(std::move(presets), false, manualTickers());
    driver_->want(width, height);
    ASSERT_TRUE(waitFor([&] { return driver_->view() != nullptr; }));
  }

  void playKicks() {
    const auto kicks = track("kicks", makeKicks(dir_, "kicks", 30), 30);
    await(service_->playContext(source_, {kicks}, "Kicks", {}, {}));
    ASSERT_TRUE(waitFor([&] { return service_->playing(); }));
  }

  std::shared_ptr<state::AppSettings> settings_;
  fs::path folder_;
  std::shared_ptr<MilkdropDriver> driver_;
  base::Duration clock_{0};
};

TEST_F(MilkdropDriverTest, APresetThatDrawsNothingIsMarkedAndTheNextOneShows) {
  fs::copy_file(kStock, folder_ / "Good.milk");
  writeJunk(folder_ / "Junk.milk", 7);
  auto presets = library();
  const auto good = presets->presets()[0];
  const auto bad = presets->presets()[1];
  ASSERT_EQ(bad.key, "Junk.milk");
  // With the good one shown last, the view's fresh pick is the junk, which it loads first.
  presets->go(good);
  playKicks();
  startDriver(presets, 320, 180);
  EXPECT_EQ(presets->current(), bad);
  ASSERT_TRUE(framesUntil(*driver_, clock_, [&] { return presets->isFailed(bad); }));
  EXPECT_FALSE(presets->isFailed(good));
  ASSERT_TRUE(framesUntil(*driver_, clock_, [&] {
    return driver_->showing() == good && driver_->view()->loaded() > 0 && driver_->view()->texture()->latest();
  }));
  EXPECT_TRUE(driver_->revealDue() || clock_ < MilkdropDriver::kRevealNotBefore);
  EXPECT_FALSE(driver_->problem());

  // The picture follows the music, and the size follows the last of several quick changes.
  const auto first = hashOf(driver_->view()->texture()->latest());
  ASSERT_TRUE(framesUntil(*driver_, clock_, [&] { return hashOf(driver_->view()->texture()->latest()) != first; }));
  driver_->want(400, 226);
  driver_->want(256, 144);
  ASSERT_TRUE(framesUntil(*driver_, clock_, [&] { return driver_->view()->texture()->latest().width() == 256; }));
  EXPECT_EQ(driver_->view()->texture()->latest().height(), 144);
  EXPECT_TRUE(framesUntil(*driver_, clock_, [&] { return driver_->revealDue(); }));
}

TEST_F(MilkdropDriverTest, AFailureThatComesAfterTheUserMovedOnMarksThePresetItWasFor) {
  // Well formed, but it draws nothing: the renderer takes it, and only its frames tell.
  std::ofstream(folder_ / "Blank.milk")
      << "[preset00]\nfDecay=0.0\nfVideoEchoAlpha=0.0\nnWaveMode=0\nfWaveAlpha=0.0\nwave_a=0.0\nob_size=0.0\n"
         "ob_a=0.0\nib_size=0.0\nib_a=0.0\nmv_a=0.0\ndecay=0.0\nper_frame_1=wave_a=0;decay=0;\n";
  auto presets = library();
  const auto blank = presets->presets()[0];
  // The next preset's file is a pipe, so that its read waits until the test writes it: the verdict on the blank
  // one comes while the next one is being read.
  const auto pipe = folder_ / "Good.pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const MilkdropPreset good{pipe, "Good.milk"};
  playKicks();
  startDriver(presets, 160, 90);
  presets->go(blank);
  ASSERT_TRUE(framesUntil(*driver_, clock_, [&] { return driver_->view()->loaded() > 0; }));
  presets->go(good);
  ASSERT_TRUE(framesUntil(*driver_, clock_, [&] { return presets->isFailed(blank); }));
  EXPECT_FALSE(presets->isFailed(good));
  EXPECT_EQ(presets->current(), good) << "the user is not moved again";

  const auto bytes = base::readFile(kStock);
  std::thread writer([&] { std::ofstream(pipe, std::ios::binary) << bytes; });
  const bool shown = framesUntil(*driver_, clock_, [&] { return driver_->view()->loaded() > 1; });
  writer.join();
  ASSERT_TRUE(shown);
  EXPECT_FALSE(presets->isFailed(good));
  EXPECT_EQ(driver_->showing(), good);
}

TEST_F(MilkdropDriverTest, JunkThatFollowsAGoodPresetIsJudgedOnWhatItDraws) {
  fs::copy_file(kStock, folder_ / "Good.milk");
  writeJunk(folder_ / "Junk.milk", 11);
  auto presets = library();
  const auto good = presets->presets()[0];
  const auto bad = presets->presets()[1];
  ASSERT_EQ(bad.key, "Junk.milk");
  playKicks();
  startDriver(presets, 160, 90);
  presets->go(good);
  ASSERT_TRUE(framesUntil(*driver_, clock_, [&] {
    return driver_->showing() == good && driver_->view()->loaded() > 0 && driver_->view()->texture()->latest();
  }));
  // Changed to right after a picture that moves: a blend from it would keep the junk's frames changing.
  presets->go(bad);
  ASSERT_TRUE(framesUntil(*driver_, clock_, [&] { return presets->isFailed(bad); }));
  EXPECT_FALSE(presets->isFailed(good));
  ASSERT_TRUE(
      framesUntil(*driver_, clock_, [&] { return driver_->showing() == good && driver_->view()->loaded() > 2; }));
  const auto shown = hashOf(driver_->view()->texture()->latest());
  EXPECT_TRUE(framesUntil(*driver_, clock_, [&] { return hashOf(driver_->view()->texture()->latest()) != shown; }));
}

TEST_F(MilkdropDriverTest, SendsTheSoundOnceWithoutGapsAndSilenceWhileNothingPlays) {
  fs::copy_file(kStock, folder_ / "Good.milk");
  auto presets = library();
  startDriver(presets, 64, 36);
  // Nothing plays: a sixtieth of a second of silence each frame.
  for (int i = 1; i <= 10; ++i) driver_->tick(clock_ += 16ms);
  EXPECT_EQ(driver_->framesSent(), 10 * 735);

  playKicks();
  ASSERT_TRUE(framesUntil(*driver_, clock_, [&] { return service_->positionNow() > 500ms; }));
  const auto sentBefore = driver_->framesSent();
  const double from = std::chrono::duration<double>(service_->positionNow()).count();
  ASSERT_TRUE(framesUntil(*driver_, clock_, [&] { return service_->positionNow() > 2500ms; }));
  const double to = std::chrono::duration<double>(service_->positionNow()).count();
  // Contiguous windows: what was sent matches the time that passed, give or take a frame or two.
  EXPECT_NEAR(static_cast<double>(driver_->framesSent() - sentBefore) / 44100, to - from, 0.1);
}

}  // namespace
}  // namespace visualizer
