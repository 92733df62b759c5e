#include <filesystem>

#include <gtest/gtest.h>

#include "base/async.hpp"
#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "start/intro_reveal.hpp"
#include "start/launch_screen.hpp"
#include "start/splash.hpp"
#include "view/testing/tester.hpp"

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

TEST(Intro, ASilentIntroFadesAtItsTimeAndLeavesAfterNineSeconds) {
  const auto folder = std::filesystem::temp_directory_path() / "intro-frames";
  std::filesystem::create_directories(folder);
  for (int i = 0; i < 8; ++i) {
    const auto file = introFrameFile(folder.string(), i);
    const auto command = "ffmpeg -loglevel error -y -f lavfi -i color=c=0x241260:s=32x18:d=0.04 -frames:v 1 " + file;
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  // Without a sound, and with one that cannot play, the intro runs on its own clock.
  const std::vector<std::function<std::shared_ptr<IntroSound>()>> sounds = {
      nullptr, [] { return std::make_shared<DeadOutputSound>(); }};
  for (const auto& makeSound : sounds) {
    int fades = 0, done = 0;
    view::Tester t(IntroReveal{.framesFolder = folder.string(),
                               .makeSound = makeSound,
                               .onFade = [&] { ++fades; },
                               .onDone = [&] { ++done; }});
    // Frame 0 is decoded on a worker before the clock starts.
    ASSERT_TRUE(base::runUntil([&] {
      t.pump();
      return t.framesDrawn() > 1;
    }));
    t.advance(8700ms, 100ms);
    EXPECT_EQ(fades, 0);
    t.advance(200ms, 100ms);
    EXPECT_EQ(fades, 1);
    t.advance(1100ms, 100ms);
    EXPECT_EQ(done, 1);
  }
}

}  // namespace
}  // namespace start
