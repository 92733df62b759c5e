#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include <gtest/gtest.h>

#include "base/async.hpp"
#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "start/intro_reveal.hpp"
#include "start/launch_screen.hpp"
#include "start/splash.hpp"
#include "start/start_stages.hpp"
#include "ui/sources/add_server.hpp"
#include "view/semantics.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace start {
namespace {

using namespace std::chrono_literals;

std::vector<SplashStep> instantSteps() {
  auto now = [] { return base::yieldToLoop(); };
  return startSplashSteps(now, now, now);
}

TEST(Splash, EveryStepShowsForItsTimeAndReadyIsHeldBeforeTheFade) {
  int loads = 0, done = 0;
  // With less motion the still lockup shows, and its first frame starts the load.
  view::Tester t(Splash{.steps = instantSteps(), .onLoad = [&] { ++loads; }, .onDone = [&] { ++done; }},
                 {.size = {1200, 800}, .reduceMotion = true});
  t.pump();
  EXPECT_EQ(loads, 1);
  EXPECT_TRUE(t.exists(view::By::text("Loading the interface")));
  t.advance(650ms);
  EXPECT_TRUE(t.exists(view::By::text("Finding your music")));
  t.advance(1200ms);
  EXPECT_TRUE(t.exists(view::By::text("Ready")));
  t.advance(1100ms);
  EXPECT_EQ(done, 0);
  t.advance(500ms);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(loads, 1);
}

TEST(Splash, ALateOptionalStepIsGivenFourSeconds) {
  int done = 0;
  auto now = [] { return base::yieldToLoop(); };
  auto never = [] { return base::sleepFor(std::chrono::hours(1)); };
  view::Tester t(Splash{.steps = startSplashSteps(now, now, never), .onDone = [&] { ++done; }}, {.reduceMotion = true});
  t.pump();
  t.advance(5000ms);
  EXPECT_FALSE(t.exists(view::By::text("Ready")));
  t.advance(500ms);
  EXPECT_TRUE(t.exists(view::By::text("Ready")));
  t.advance(1600ms);
  EXPECT_EQ(done, 1);
}

TEST(Splash, TheLockupDrawsItselfInBeforeTheStepsBeginAndTheMarkFollows) {
  int loads = 0;
  view::Tester t(Splash{.steps = instantSteps(), .onLoad = [&] { ++loads; }}, {.size = {1200, 800}});
  t.pump();
  EXPECT_TRUE(t.exists(view::By::label("Kestrune")));
  t.advance(2400ms, 50ms);
  EXPECT_EQ(loads, 0);
  t.advance(150ms, 50ms);
  EXPECT_EQ(loads, 1);
  EXPECT_TRUE(t.exists(view::By::text("Loading the interface")));
  // From there the walk goes on as with the still lockup.
  t.advance(700ms, 50ms);
  EXPECT_TRUE(t.exists(view::By::text("Finding your music")));
}

TEST(Launch, AWindowThatGetsNoFramesStartsTheLoadWithoutTheLockup) {
  auto settings = base::make<state::AppSettings>();
  base::runSync(settings->load(base::Preferences::inMemory()));
  bool frames = true;
  base::Signal<> lifecycle;
  int loads = 0;
  auto launch = [&](bool drawing) {
    frames = drawing;
    return LaunchScreen{.settings = settings,
                        .steps = instantSteps(),
                        .onLoad = [&] { ++loads; },
                        .drawsFrames = [&] { return frames; },
                        .onLifecycle = [&](std::function<void()> changed) { return lifecycle.listen(changed); }};
  };
  {
    // Kept away from the start on: the load starts at once.
    view::Tester t(launch(false));
    t.pump();
    EXPECT_EQ(loads, 1);
  }
  {
    // Put away before the lockup has drawn in: the load starts then, once.
    view::Tester t(launch(true));
    t.pump();
    t.advance(500ms, 50ms);
    EXPECT_EQ(loads, 1);
    frames = false;
    lifecycle.emit();
    EXPECT_EQ(loads, 2);
    lifecycle.emit();
    t.advance(3000ms, 50ms);
    EXPECT_EQ(loads, 2);
  }
}

TEST(Launch, APairingLinkOpensTheOwnServerStepsOneDialogAtATime) {
  auto settings = base::make<state::AppSettings>();
  base::runSync(settings->load(base::Preferences::inMemory()));
  const std::string key(64, 'c');
  const auto pairing = [&](const std::string& secret) {
    return "kestrune:pair?id=" + key + "&s=" + secret + "&a=127.0.0.1:3650";
  };
  auto inbox = base::make<links::LinkInbox>(links::parseAppLink(pairing("first-secret-0001")), nullptr);
  view::Tester t(windowRoot(LaunchScreen{.filesGiven = true,
                                         .settings = settings,
                                         .links = inbox,
                                         .steps = instantSteps(),
                                         .router = view::Text{"Library"}}),
                 {.size = {1000, 800}});
  t.advance(1000ms, 100ms);
  const auto dialog = view::By::type<sources::AddServerDialog>();
  ASSERT_TRUE(t.exists(dialog));
  // Only the own server is offered, picked, with the link in the address field.
  EXPECT_TRUE(t.exists(view::By::text("KZ Server").within(dialog)));
  EXPECT_FALSE(t.exists(view::By::text("Navidrome")));
  EXPECT_TRUE(t.exists(view::By::text("Next").within(dialog)));
  const auto addressOf = [&] {
    for (auto* element : t.all(view::By::label("Server address")))
      if (const auto* said = element->semantics(); said && !said->value.empty()) return said->value;
    return std::string();
  };
  EXPECT_EQ(addressOf(), pairing("first-secret-0001"));

  // A second link waits for the first dialog to close, then opens its own.
  ASSERT_TRUE(inbox->deliver(pairing("second-secret-02")));
  t.advance(500ms, 100ms);
  EXPECT_EQ(t.all(dialog).size(), 1U);
  t.tap(view::By::text("Cancel"));
  t.advance(1500ms, 100ms);
  ASSERT_TRUE(t.exists(dialog));
  EXPECT_EQ(addressOf(), pairing("second-secret-02"));
}

TEST(Intro, WithoutItsFirstFrameItIsSkipped) {
  int fades = 0, done = 0;
  view::Tester t(IntroReveal{.framesFolder = "/nonexistent", .onFade = [&] { ++fades; }, .onDone = [&] { ++done; }});
  // The decode fails on a worker; its answer comes through the loop.
  EXPECT_TRUE(base::runUntil([&] { return fades == 1; }));
  t.advance(650ms);
  EXPECT_EQ(done, 0);
  t.advance(100ms);
  EXPECT_EQ(done, 1);
}

base::Task<> noOutput() {
  throw std::runtime_error("no audio device");
  co_return;
}

/// A sound whose player has no output: it tells its end while it loads, and then fails.
class DeadOutputSound : public IntroSound {
 public:
  base::Task<> play() override {
    ended_.emit();
    return noOutput();
  }
  bool playing() const override { return false; }
  base::Duration position() const override { return base::Duration(0); }
  base::Subscription onEnd(std::function<void()> fn) override { return ended_.listen(std::move(fn)); }

 private:
  base::Signal<> ended_;
};

/// A folder of `count` intro frames of `size` pixels ("320x180"), each of the colour `colourOf` gives its index.
std::filesystem::path introFrames(const std::string& name, int count, const std::string& size,
                                  const std::function<std::string(int)>& colourOf) {
  const auto folder = std::filesystem::temp_directory_path() / name;
  std::filesystem::create_directories(folder);
  for (int i = 0; i < count; ++i) {
    const auto command = "ffmpeg -loglevel error -y -f lavfi -i color=c=" + colourOf(i) + ":s=" + size +
                         ":d=0.04 -frames:v 1 " + introFrameFile(folder.string(), i);
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
  return folder;
}

/// The colour at the middle of what the tester shows.
std::uint32_t centreOf(view::Tester& t) {
  const auto image = t.image();
  return image.pixel(image.width() / 2, image.height() / 2);
}

/// Pumps until the intro shows a red first frame.
bool redFirstFrameShows(view::Tester& t) {
  return base::runUntil([&] {
    t.pump();
    return (centreOf(t) >> 16 & 0xFF) > 0xC0;
  });
}

TEST(Intro, ASilentIntroFadesAtItsTimeAndLeavesAfterNineSeconds) {
  const auto folder = introFrames("intro-frames", 8, "32x18", [](int) { return "0x241260"; });
  // Without a sound, and with one that cannot play, the intro runs on its own clock.
  const std::vector<std::function<std::shared_ptr<IntroSound>()>> sounds = {
      nullptr, [] { return std::make_shared<DeadOutputSound>(); }};
  for (const auto& makeSound : sounds) {
    int fades = 0, done = 0;
    view::Tester t(IntroReveal{.framesFolder = folder.string(),
                               .makeSound = makeSound,
                               .onFade = [&] { ++fades; },
                               .onDone = [&] { ++done; }});
    // Frame 0 is decoded on a worker before the clock starts; until then the view shows its near-black ground.
    ASSERT_TRUE(base::runUntil([&] {
      t.pump();
      const auto image = t.image();
      return image.pixel(image.width() / 2, image.height() / 2) != 0xFF050507u;
    }));
    t.advance(8700ms, 100ms);
    EXPECT_EQ(fades, 0);
    t.advance(200ms, 100ms);
    EXPECT_EQ(fades, 1);
    t.advance(1100ms, 100ms);
    EXPECT_EQ(done, 1);
  }
}

/// Frames decoded on the intro's worker, each held back until the test opens the gate (all but the first).
struct DecodeLog {
  struct Decoded {
    int index;
    int width, height;  // the device size asked for
    int madeWidth, madeHeight;
  };
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  std::vector<Decoded> decoded;

  std::vector<Decoded> seen() {
    std::lock_guard lock(mutex);
    return decoded;
  }
  int count(int index) {
    const auto all = seen();
    return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const Decoded& d) { return d.index == index; }));
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    opened.notify_all();
  }
};

/// A decoder that writes each frame into `log`, every one after the first only once the gate is open.
IntroFrameDecoder gatedDecoder(const std::shared_ptr<DecodeLog>& log) {
  return [log](const std::string& file, int width, int height, double scale) {
    const int index = std::stoi(std::filesystem::path(file).stem().string().substr(1)) - 1;
    auto image = view::Image::loadCovering(file, width, height, scale);
    std::unique_lock lock(log->mutex);
    if (index > 0) log->opened.wait(lock, [&] { return log->open; });
    log->decoded.push_back({index, width, height, image.width(), image.height()});
    return image;
  };
}

TEST(Intro, ItStartsOnItsFirstFrameAndDecodesEachAtTheSizeShown) {
  // A red first frame and blue ones after it, larger than the view shows them.
  const auto folder = introFrames("intro-sized-frames", 8, "320x180", [](int i) { return i == 0 ? "red" : "blue"; });
  auto log = std::make_shared<DecodeLog>();
  auto decodeFrame = gatedDecoder(log);
  const std::shared_ptr<void> releaseAtEnd(nullptr, [log](void*) { log->release(); });
  view::Tester t(IntroReveal{.framesFolder = folder.string(), .decodeFrame = decodeFrame},
                 {.size = {100, 50}, .scale = 2});
  auto redAtCentre = [&] {
    const auto image = t.image();
    return (image.pixel(image.width() / 2, image.height() / 2) >> 16 & 0xFF) > 0xC0;
  };
  ASSERT_TRUE(base::runUntil([&] {
    t.pump();
    return redAtCentre();
  }));
  // The first frame shows while the second is still being decoded, decoded to cover the view's 200 x 100 device
  // pixels: 200 x 113 in the frame's shape, not its own 320 x 180.
  ASSERT_EQ(log->seen().size(), 1u);
  EXPECT_EQ(log->seen()[0].index, 0);
  EXPECT_EQ(std::pair(log->seen()[0].width, log->seen()[0].height), std::pair(200, 100));
  EXPECT_EQ(std::pair(log->seen()[0].madeWidth, log->seen()[0].madeHeight), std::pair(200, 113));

  // The next two frames are decoded ahead meanwhile, at the same size, and shown in their time; none further, so that
  // what the intro holds stays three frames the size of the window while its clock stands still.
  constexpr int kLastAhead = 2;
  log->release();
  ASSERT_TRUE(base::runUntil([&] {
    t.pump();
    return log->count(kLastAhead) == 1;
  }));
  EXPECT_FALSE(base::runUntil(
      [&] {
        t.pump();
        return log->count(kLastAhead + 1) > 0;
      },
      500ms));
  t.advance(40ms);
  EXPECT_FALSE(redAtCentre());
  // With the second frame shown, the one after the last decoded is decoded in its turn.
  ASSERT_TRUE(base::runUntil([&] {
    t.pump();
    return log->count(kLastAhead + 1) == 1;
  }));
  for (const auto& d : log->seen()) EXPECT_EQ(d.width, 200) << d.index;

  // A window grown by a pixel keeps the frames decoded ahead; one grown to twice its size has them decoded again, at
  // the size it now shows them (here the whole frame: it is never enlarged).
  const auto before = log->seen().size();
  t.resize({101, 50}, 2);
  t.pump();
  t.pump();
  EXPECT_EQ(log->seen().size(), before);
  t.resize({200, 100}, 2);
  ASSERT_TRUE(base::runUntil([&] {
    t.pump();
    return log->count(kLastAhead + 1) == 2;
  }));
  const auto all = log->seen();
  for (std::size_t i = before; i < all.size(); ++i) {
    EXPECT_EQ(std::pair(all[i].width, all[i].height), std::pair(400, 200)) << all[i].index;
    EXPECT_EQ(std::pair(all[i].madeWidth, all[i].madeHeight), std::pair(320, 180)) << all[i].index;
  }
}

TEST(Intro, ADecodeThatFallsBehindTheClockSkipsTheFramesWhoseMomentPassed) {
  // Frame 0 red, frames 1 to 59 blue, the rest green: copies of three decoded pictures.
  const auto folder = introFrames("intro-late-frames", 3, "32x18", [](int i) {
    return std::vector<std::string>{"red", "blue", "green"}[static_cast<std::size_t>(i)];
  });
  constexpr int kGreenFrom = 60;
  const auto green = folder / "green.webp";
  std::filesystem::rename(introFrameFile(folder.string(), 2), green);
  for (int i = 2; i < 100; ++i)
    std::filesystem::copy_file(i < kGreenFrom ? introFrameFile(folder.string(), 1) : green.string(),
                               introFrameFile(folder.string(), i), std::filesystem::copy_options::overwrite_existing);
  auto log = std::make_shared<DecodeLog>();
  auto decodeFrame = gatedDecoder(log);
  const std::shared_ptr<void> releaseAtEnd(nullptr, [log](void*) { log->release(); });
  view::Tester t(IntroReveal{.framesFolder = folder.string(), .decodeFrame = decodeFrame}, {.size = {64, 36}});
  auto centre = [&] { return centreOf(t); };
  ASSERT_TRUE(redFirstFrameShows(t));
  // The decode of frame 1 is held while the clock runs on to frame 60, as a worker on a busy machine can be.
  t.advance(2000ms, 100ms);
  log->release();
  // The clock goes on, but not past the green frames: a worker slower than that under load would see the intro end
  // before its decode came back.
  auto ran = 0ms;
  ASSERT_TRUE(base::runUntil([&] {
    if (ran < 800ms) {
      t.advance(10ms);
      ran += 10ms;
    } else {
      t.pump();
    }
    return (centre() >> 8 & 0xFF) > 0x60 && (centre() & 0xFF) < 0x40;
  })) << "frames decoded: "
      << log->seen().size();
  // What the clock had passed was neither decoded nor kept: the intro went on from where the clock was.
  for (const auto& d : log->seen()) EXPECT_TRUE(d.index <= 1 || d.index >= kGreenFrom) << d.index;
}

/// Decodes on the intro's worker that each wait, all but the first, until the test lets one through.
struct SlowDecodes {
  std::mutex mutex;
  std::condition_variable changed;
  int waiting = 0;
  int through = 0;
  bool ended = false;

  /// Lets one waiting decode end; false when none waits.
  bool letOneThrough() {
    std::lock_guard lock(mutex);
    if (waiting == 0) return false;
    --waiting;
    ++through;
    changed.notify_all();
    return true;
  }
  bool anyWaiting() {
    std::lock_guard lock(mutex);
    return waiting > 0;
  }
  /// Lets every decode through, those still to come too, so that none holds a thread of the shared pool.
  void end() {
    std::lock_guard lock(mutex);
    ended = true;
    changed.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex);
    ++waiting;
    changed.wait(lock, [&] { return through > 0 || ended; });
    if (through > 0) --through;
  }
};

TEST(Intro, ADecodeSlowerThanTheFramesKeptAheadStillMovesItOn) {
  // Frame 0 red, every other blue.
  const auto folder = introFrames("intro-slow-frames", 2, "32x18", [](int i) { return i == 0 ? "red" : "blue"; });
  for (int i = 2; i < 100; ++i)
    std::filesystem::copy_file(introFrameFile(folder.string(), 1), introFrameFile(folder.string(), i),
                               std::filesystem::copy_options::overwrite_existing);
  auto slow = std::make_shared<SlowDecodes>();
  view::Tester t(IntroReveal{.framesFolder = folder.string(),
                             .decodeFrame =
                                 [slow](const std::string& file, int width, int height, double scale) {
                                   if (file != introFrameFile(std::filesystem::path(file).parent_path().string(), 0))
                                     slow->wait();
                                   return view::Image::loadCovering(file, width, height, scale);
                                 }},
                 {.size = {64, 36}});
  const std::shared_ptr<void> releaseAtEnd(nullptr, [slow](void*) { slow->end(); });
  auto centre = [&] { return centreOf(t); };
  ASSERT_TRUE(redFirstFrameShows(t));
  // Each decode ends only once the clock has run 200 ms (six frames) on from its start, as on a machine too busy for
  // the frames kept ahead: each lands after its moment, and is shown all the same. The clock moves only while a
  // decode waits, so that a worker slow to begin one does not see the intro run out meanwhile.
  ASSERT_TRUE(base::runUntil(
      [&] {
        if (slow->anyWaiting()) {
          t.advance(200ms);
          slow->letOneThrough();
        }
        t.pump();
        return (centre() & 0xFF) > 0xC0 && (centre() >> 16 & 0xFF) < 0x40;
      },
      std::chrono::seconds(60)));
}

}  // namespace
}  // namespace start
