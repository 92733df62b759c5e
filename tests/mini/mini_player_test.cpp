// The mini player's behaviour on the test clock, over a recording window that stands in for the second window: the
// auto mode's slide in and out, the hold, the pointer keeping it out, the hot corner, reduced motion, always mode's
// place and drag, dismissing in each mode, and files presented in it when it cannot show them.
#include "mini/mini_player.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include "base/async.hpp"
#include "base/loop.hpp"
#include "commands/keymap.hpp"
#include "state/app_settings.hpp"

namespace mini {
namespace {

using namespace std::chrono_literals;
using state::MiniPlayerMode;
using view::Point;

/// A window that records what is done to it, on one 1920 x 1080 display with a 40 px panel at the bottom.
class RecordingSurface : public MiniSurface {
 public:
  bool opens = true;
  bool motion = true;
  bool focusedMain = false;
  bool isLive = false;
  /// A busy window manager: moves asked for are not carried out yet.
  bool lagging = false;
  bool visible = false;
  bool cloaked = false;
  bool onTop = false;
  int opened = 0;
  std::optional<Point> at;
  std::optional<Point> pointer;
  std::vector<windows::DisplayInfo> screens{
      {.name = "A", .frame = {0, 0, 1920, 1080}, .workArea = {0, 0, 1920, 1040}, .primary = true}};
  std::function<void()> gone;

  bool available() const override { return true; }
  base::Task<std::optional<view::Size>> open(Builder, std::function<void()>, std::function<void()> onGone) override {
    ++opened;
    if (!opens) return base::completed(std::optional<view::Size>());
    isLive = true;
    gone = std::move(onGone);
    return base::completed(std::optional<view::Size>(kMiniSize));
  }
  bool live() const override { return isLive; }
  base::Task<> close() override {
    isLive = visible = false;
    return base::completed();
  }
  void showAt(Point p) override {
    visible = true;
    at = p;
  }
  void moveTo(Point p) override {
    if (!lagging) at = p;
  }
  void hide() override { visible = false; }
  void cloak(bool on) override { cloaked = on; }
  void setOnTop(bool on) override { onTop = on; }
  void redraw() override {}
  base::Task<> frameDone(base::Duration) override { return base::completed(); }
  std::optional<Point> position() const override { return at; }
  bool reduceMotion() const override { return !motion; }
  std::vector<windows::DisplayInfo> displays() const override { return screens; }
  std::optional<Point> cursor() const override { return pointer; }
  std::optional<windows::MainWindowFrame> mainWindow() const override { return std::nullopt; }
  bool mainFocused() const override { return focusedMain; }

  /// On screen and opaque at `p`.
  bool showsAt(Point p) const { return visible && !cloaked && at == p; }
};

const Point kTarget{1544, 956};
const Point kStart{1920, 956};

class MiniPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    player_ = base::make<MiniPlayer>(nullptr, nullptr, settings_,
                                     MiniMain{.bringForward = [] { return base::completed(); },
                                              .quit =
                                                  [this] {
                                                    ++quits_;
                                                    return base::completed();
                                                  },
                                              .hiddenAtStart = [this] { return hiddenAtStart_; }},
                                     surface_);
    player_->onGiveUp = [this] { ++givenUp_; };
  }
  void TearDown() override {
    auto closing = player_->close();
    settle();
    EXPECT_TRUE(closing.ready());
  }

  /// Runs what the loop holds, then moves the clock by `by`, running what each timer wakes.
  void advance(base::Duration by) {
    drain();
    clock_.advance(by);
    drain();
  }
  /// Everything the loop has to do now: posted work and GLib's idle callbacks (a turn of the loop).
  static void drain() {
    for (int turn = 0; turn < 100; ++turn) {
      const bool posted = base::detail::runPosted() > 0;
      const bool dispatched = g_main_context_iteration(nullptr, FALSE);
      if (!posted && !dispatched) return;
    }
  }
  void settle() { advance(0ms); }

  void setMode(MiniPlayerMode mode) {
    auto set = settings_->setMiniMode(mode);
    settle();
    ASSERT_TRUE(set.ready());
    settle();
  }

  /// Starts in auto mode with the window ready and hidden.
  void startAuto() {
    player_->start();
    setMode(MiniPlayerMode::automatic);
    ASSERT_TRUE(player_->ready());
    ASSERT_EQ(player_->appliedMode(), MiniPlayerMode::automatic);
  }

  base::TestClock clock_;
  std::shared_ptr<state::AppSettings> settings_ = base::make<state::AppSettings>();
  std::shared_ptr<RecordingSurface> surface_ = std::make_shared<RecordingSurface>();
  std::shared_ptr<MiniPlayer> player_;
  int givenUp_ = 0;
  int quits_ = 0;
  bool hiddenAtStart_ = false;
};

TEST_F(MiniPlayerTest, AutoSlidesInAtTheCornerAndOutAfterTheHold) {
  startAuto();
  EXPECT_TRUE(surface_->onTop);
  EXPECT_FALSE(surface_->visible);

  player_->peek();
  settle();
  // Its first frame is drawn at the target, cloaked.
  EXPECT_TRUE(surface_->visible);
  EXPECT_TRUE(surface_->cloaked);
  EXPECT_EQ(surface_->at, kTarget);
  advance(40ms);
  EXPECT_TRUE(surface_->showsAt(kStart));
  EXPECT_EQ(player_->phase(), MiniPhase::entering);
  // Every 16 ms a step of an ease-out curve; the step at 288 ms is the first past 280 ms.
  advance(48ms);
  ASSERT_TRUE(surface_->at);
  EXPECT_GT(surface_->at->x, kTarget.x + 100);
  EXPECT_LT(surface_->at->x, kStart.x - 100);
  EXPECT_EQ(surface_->at->y, kTarget.y);
  advance(224ms);
  EXPECT_EQ(player_->phase(), MiniPhase::entering);
  advance(16ms);
  EXPECT_TRUE(surface_->showsAt(kTarget));
  EXPECT_EQ(player_->phase(), MiniPhase::shown);

  // 4.5 s after it was asked out, it slides back beyond the edge and hides.
  advance(4500ms - 328ms - 1ms);
  EXPECT_EQ(player_->phase(), MiniPhase::shown);
  advance(1ms);
  EXPECT_EQ(player_->phase(), MiniPhase::leaving);
  advance(224ms);
  EXPECT_EQ(player_->phase(), MiniPhase::hidden);
  EXPECT_FALSE(surface_->visible);
  EXPECT_FALSE(player_->shown()->value());
}

TEST_F(MiniPlayerTest, ThePointerKeepsItOutAndItLeaves700MsAfterThePointerDoes) {
  startAuto();
  player_->peek();
  advance(400ms);
  ASSERT_EQ(player_->phase(), MiniPhase::shown);
  player_->hover()->set(true);
  advance(6000ms);
  EXPECT_TRUE(surface_->showsAt(kTarget));

  player_->hover()->set(false);
  advance(699ms);
  EXPECT_EQ(player_->phase(), MiniPhase::shown);
  advance(1ms);
  EXPECT_EQ(player_->phase(), MiniPhase::leaving);
  // Coming back onto it while it leaves brings it in again from where it is.
  advance(100ms);
  player_->hover()->set(true);
  settle();
  EXPECT_EQ(player_->phase(), MiniPhase::entering);
  advance(300ms);
  EXPECT_TRUE(surface_->showsAt(kTarget));
  EXPECT_EQ(player_->phase(), MiniPhase::shown);
}

TEST_F(MiniPlayerTest, WithReducedMotionItShowsAndHidesInPlace) {
  surface_->motion = false;
  startAuto();
  player_->peek();
  advance(40ms);
  EXPECT_TRUE(surface_->showsAt(kTarget));
  EXPECT_EQ(player_->phase(), MiniPhase::shown);
  advance(4460ms);
  EXPECT_EQ(player_->phase(), MiniPhase::hidden);
  EXPECT_FALSE(surface_->visible);
}

TEST_F(MiniPlayerTest, TheHotCornerBringsItOutAfterResting200MsAndDismissingDisarmsIt) {
  base::runSync(settings_->setMiniHotCorner(true));
  startAuto();
  // Far from the corner, then in its 40 px square.
  surface_->pointer = Point{900, 500};
  advance(500ms);
  surface_->pointer = Point{1910, 1030};
  // The next poll sees it there; 200 ms later (and within a 33 ms poll of that) it comes out.
  advance(150ms);
  EXPECT_EQ(player_->phase(), MiniPhase::hidden);
  advance(240ms);
  EXPECT_NE(player_->phase(), MiniPhase::hidden);
  advance(400ms);
  EXPECT_TRUE(surface_->showsAt(kTarget));

  // Onto the mini player itself: it stays, well past the hold.
  surface_->pointer = Point{1600, 980};
  advance(6000ms);
  EXPECT_TRUE(surface_->showsAt(kTarget));

  // Dismissed while the pointer is in the corner: hidden, and it does not come back until the pointer has left.
  surface_->pointer = Point{1910, 1030};
  advance(100ms);
  player_->dismiss();
  EXPECT_FALSE(surface_->visible);
  advance(1000ms);
  EXPECT_EQ(player_->phase(), MiniPhase::hidden);
  surface_->pointer = Point{900, 500};
  advance(200ms);
  surface_->pointer = Point{1910, 1030};
  advance(500ms);
  EXPECT_NE(player_->phase(), MiniPhase::hidden);
  // Dismissing in auto mode only hides it.
  EXPECT_EQ(settings_->miniMode(), MiniPlayerMode::automatic);
}

TEST_F(MiniPlayerTest, AlwaysSits16PxInAtTheBottomRightKeepsADraggedPlaceAndTurnsOffWhenClosed) {
  player_->start();
  setMode(MiniPlayerMode::always);
  advance(40ms);
  EXPECT_TRUE(surface_->showsAt(kTarget));
  EXPECT_TRUE(surface_->onTop);

  // A drag follows the pointer and stores where it ended, without moving the window again.
  surface_->pointer = Point{1600, 980};
  player_->dragStart();
  surface_->pointer = Point{1000, 480};
  player_->dragUpdate();
  EXPECT_EQ(surface_->at, (Point{944, 456}));
  player_->dragEnd();
  settle();
  ASSERT_TRUE(settings_->miniPosition());
  EXPECT_EQ(*settings_->miniPosition(), (state::ScreenPoint{944, 456}));
  // Changing the corner does not move it in always mode.
  base::runSync(settings_->setMiniCorner(state::ScreenCorner::topLeft));
  advance(100ms);
  EXPECT_TRUE(surface_->showsAt({944, 456}));
  // Where a drag ends is kept even while the window manager has yet to move the window there.
  surface_->lagging = true;
  surface_->pointer = Point{1000, 480};
  player_->dragStart();
  surface_->pointer = Point{900, 380};
  player_->dragUpdate();
  player_->dragEnd();
  settle();
  EXPECT_EQ(*settings_->miniPosition(), (state::ScreenPoint{844, 356}));

  player_->dismiss();
  settle();
  EXPECT_EQ(settings_->miniMode(), MiniPlayerMode::off);
  EXPECT_FALSE(surface_->live());
}

// Where the desktop gives the mini player the keyboard, the shortcut that brought it out turns it off again, by the
// user's keymap; other keys are left to the window.
TEST_F(MiniPlayerTest, ItsShortcutTurnsItOffWhenItHasTheKeyboard) {
  player_->start();
  setMode(MiniPlayerMode::always);
  const view::KeyEvent plain{.key = "p", .modifiers = {.shift = true}};
  const view::KeyEvent released{
      .action = view::KeyAction::up, .key = "p", .modifiers = {.shift = true, .control = true}};
  EXPECT_FALSE(player_->handleKey(plain));
  EXPECT_FALSE(player_->handleKey(released));
  settle();
  EXPECT_EQ(settings_->miniMode(), MiniPlayerMode::always);

  const view::KeyEvent shortcut{.key = "p", .modifiers = {.shift = true, .control = true}};
  EXPECT_TRUE(player_->handleKey(shortcut));
  settle();
  EXPECT_EQ(settings_->miniMode(), MiniPlayerMode::off);

  // Bound to another key, the old one no longer does.
  setMode(MiniPlayerMode::always);
  base::runSync(settings_->setKeymap(commands::assignCombo({}, "view.mini", "Ctrl+Alt+M")));
  EXPECT_FALSE(player_->handleKey(shortcut));
  EXPECT_TRUE(player_->handleKey({.key = "m", .modifiers = {.control = true, .alt = true}}));
  settle();
  EXPECT_EQ(settings_->miniMode(), MiniPlayerMode::off);
}

TEST_F(MiniPlayerTest, DraggingInAutoModeDoesNothing) {
  startAuto();
  player_->peek();
  advance(400ms);
  EXPECT_FALSE(player_->mayDrag());
}

TEST_F(MiniPlayerTest, OpenedFilesGoToTheMainWindowWhenItCannotShowThem) {
  surface_->opens = false;
  player_->start();
  player_->presentForFiles();
  settle();
  EXPECT_TRUE(player_->failed());
  EXPECT_EQ(givenUp_, 1);
  // Once it has failed, a later presentation gives up at once instead of waiting for a window that never comes.
  player_->presentForFiles();
  settle();
  EXPECT_EQ(givenUp_, 2);
  EXPECT_FALSE(player_->forced());
  EXPECT_EQ(surface_->opened, 1);
}

TEST_F(MiniPlayerTest, DismissingFilesOpenedAtStartQuitsAndLaterOnesGoBackToTheMode) {
  player_->start();
  hiddenAtStart_ = true;
  player_->presentForFiles();
  advance(40ms);
  EXPECT_TRUE(surface_->showsAt(kTarget));
  player_->dismiss();
  settle();
  EXPECT_EQ(quits_, 1);

  // Once the main window has been shown, dismissing only ends the presentation; the mode (off) closes it.
  hiddenAtStart_ = false;
  player_->dismiss();
  settle();
  EXPECT_EQ(quits_, 1);
  EXPECT_FALSE(player_->forced());
  EXPECT_FALSE(surface_->live());
  EXPECT_EQ(givenUp_, 0);
}

TEST_F(MiniPlayerTest, AWindowThatVanishesGivesTheFilesToTheMainWindowAndStaysOff) {
  player_->start();
  player_->presentForFiles();
  advance(40ms);
  ASSERT_TRUE(surface_->gone);
  surface_->isLive = false;
  surface_->gone();
  EXPECT_EQ(givenUp_, 1);
  setMode(MiniPlayerMode::always);
  EXPECT_EQ(surface_->opened, 1);
  EXPECT_EQ(player_->effectiveMode(), MiniPlayerMode::off);
}

}  // namespace
}  // namespace mini
