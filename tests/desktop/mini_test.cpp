// The mini player in the real program under X with a window manager and a 40 px panel along the bottom of the
// screen: auto mode slides it in at the corner without taking the focus and out again, the hot corner brings it,
// always mode keeps a dragged place across starts, Ctrl+Shift+P toggles it, a files-only start quits when it is
// dismissed, and without second windows there is none. Positions are worked out from the screen's size; the
// registration at 1920 x 1080 gives the figures of the issue (1544, 956).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include <glib.h>
#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "desktop/desktop_suite.hpp"
#include "desktop/library_window.hpp"
#include "desktop/panels.hpp"
#include "support/child_process.hpp"

namespace desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kMini = "Kestrune mini player";
constexpr int kPanel = 40;

/// A plain X client window of another program, titled `title`; it ends with the test.
class OtherWindow {
 public:
  OtherWindow(const std::string& title, const std::string& geometry)
      : program_({"xmessage", "-title", title, "-geometry", geometry, " "}) {
    EXPECT_TRUE(eventually([&] { return !visibleWindows(title).empty(); }));
    const auto ids = visibleWindows(title);
    if (!ids.empty()) id = ids.front();
  }
  std::string id;

 private:
  Background program_;
};

/// The panel along the bottom: a window that reserves 40 px of the screen as a panel does.
class BottomPanel {
 public:
  BottomPanel() {
    const auto [w, h] = screenSize();
    window_.emplace("panel", std::to_string(w) + "x" + std::to_string(kPanel) + "+0+" + std::to_string(h - kPanel));
    const std::string partial = "0,0,0," + std::to_string(kPanel) + ",0,0,0,0,0,0,0," + std::to_string(w - 1);
    commandOutput(
        {"xprop", "-id", window_->id, "-f", "_NET_WM_STRUT_PARTIAL", "32c", "-set", "_NET_WM_STRUT_PARTIAL", partial});
    commandOutput({"xprop", "-id", window_->id, "-f", "_NET_WM_STRUT", "32c", "-set", "_NET_WM_STRUT",
                   "0,0,0," + std::to_string(kPanel)});
    const std::string wanted = std::to_string(h - kPanel);
    EXPECT_TRUE(eventually([&] {
      const auto area = commandOutput({"xprop", "-root", "_NET_WORKAREA"}).value_or("");
      return area.find(", " + wanted) != std::string::npos;
    })) << commandOutput({"xprop", "-root", "_NET_WORKAREA"}).value_or("");
  }

 private:
  std::optional<OtherWindow> window_;
};

class MiniDesktopTest : public DesktopSuite {
 protected:
  static void SetUpTestSuite() {
    DesktopSuite::SetUpTestSuite();
    for (int i = 0; i < 3; ++i)
      makeTrack(music(), i,
                {.title = "Drift " + std::to_string(i + 1),
                 .album = "Corners",
                 .artist = "Ada Lane",
                 .cover = "gradients=s=200x200:c0=0x3b1f8f:c1=0xf08a5d:seed=" + std::to_string(i),
                 .seconds = 30});
  }
  static fs::path music() { return fs::temp_directory_path() / "mini-music"; }

  void SetUp() override {
    const auto [w, h] = screenSize();
    width_ = w;
    height_ = h;
    // 16 px in from the work area's bottom right.
    target_ = {w - 16 - 360, h - kPanel - 16 - 68, 360, 68};
  }

  /// Where the always mini player stands with no dragged place: in the corner, unless there it would cover the main
  /// window's bar (the window's lowest 78 px), then 16 px above the bar.
  Place alwaysPlace() const {
    const auto main = placeOf(kTitle);
    if (!main) return target_;
    const int barTop = main->y + main->height - 78;
    const bool covers = target_.x < main->x + main->width && main->x < target_.x + target_.width &&
                        target_.y < main->y + main->height && barTop < target_.y + target_.height;
    if (!covers) return target_;
    return {target_.x, barTop - 16 - target_.height, target_.width, target_.height};
  }

  static void set(const std::string& key, const std::string& value) {
    auto preferences = base::runSync(base::Preferences::open());
    base::runSync(preferences->setText(key, value));
  }
  static void set(const std::string& key, bool value) {
    auto preferences = base::runSync(base::Preferences::open());
    base::runSync(preferences->setBool(key, value));
  }

  static void quit(Program& program) {
    commandOutput({"wmctrl", "-F", "-c", kTitle});
    EXPECT_EQ(program.waitForExit(30s), 0) << program.output();
  }

  int width_ = 0, height_ = 0;
  Place target_;
  BottomPanel panel_;
};

TEST_F(MiniDesktopTest, AutoSlidesInAtTheCornerWithoutTakingTheFocusLeavesAndComesBackAtTheHotCorner) {
  const AddedFolder added(music());
  set("mini.mode", std::string("auto"));
  set("mini.hotCorner", true);
  Program program({});
  ASSERT_FALSE(openWideWindow().empty()) << program.output();
  ASSERT_TRUE(eventually([] { return pressButton("Play"); })) << program.output();
  ASSERT_TRUE(eventually([] { return !nowTitle().empty(); })) << program.output();
  // Playing with the main window focused: nothing comes out.
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(placeOf(kMini));

  OtherWindow other("Other app", "300x200+200+200");
  commandOutput({"xdotool", "windowactivate", "--sync", other.id});
  ASSERT_TRUE(eventually([&] { return activeWindow() == other.id; }));
  pointerAt(width_ / 2, height_ / 3);
  const auto before = nowTitle();
  player("Next");

  // It slides in from beyond the right edge to its corner, stays 4.5 s and leaves: what the display shows of it,
  // looked at as often as the tools allow.
  struct Look {
    std::chrono::steady_clock::time_point at;
    std::optional<Place> place;
  };
  std::vector<Look> looks;
  const auto began = std::chrono::steady_clock::now();
  bool came = false;
  while (std::chrono::steady_clock::now() - began < kLimit) {
    const auto place = placeOf(kMini);
    looks.push_back({std::chrono::steady_clock::now(), place});
    if (place) came = true;
    if (came && !place) break;
  }
  std::ostringstream trail;
  for (const auto& look : looks) {
    trail << std::chrono::duration_cast<std::chrono::milliseconds>(look.at - began).count() << " ms: ";
    if (look.place)
      trail << *look.place << "\n";
    else
      trail << "none\n";
  }
  ASSERT_TRUE(came) << program.output();
  ASSERT_FALSE(looks.back().place) << "it never left\n" << trail.str();
  // The last arrival at the target after a step beyond it, and how long it stayed there.
  std::optional<std::chrono::steady_clock::time_point> arrived;
  bool sliding = false;
  for (const auto& look : looks) {
    if (look.place && look.place->x > target_.x && look.place->y == target_.y) sliding = true;
    if (sliding && look.place == target_ && !arrived) arrived = look.at;
  }
  ASSERT_TRUE(arrived) << "no slide in seen\n" << trail.str();
  // The 4.5 s count from when it was asked out, which is when it first shows (cloaked where windows are
  // composited, at the target here, where they are not).
  const auto first = std::ranges::find_if(looks, [](const Look& look) { return look.place.has_value(); });
  const auto stayed = looks.back().at - first->at;
  EXPECT_GE(stayed, 4s) << trail.str();
  EXPECT_LE(stayed, 8s) << trail.str();
  EXPECT_NE(nowTitle(), before);
  EXPECT_EQ(activeWindow(), other.id) << "the mini player took the focus";

  // Resting the pointer in the corner brings it out; on it, it stays; away, it leaves.
  pointerAt(width_ - 5, height_ - kPanel - 5);
  ASSERT_TRUE(eventually([&] { return placeOf(kMini) == target_; }, 10s)) << program.output();
  pointerAt(target_.x + 60, target_.y + 30);
  std::this_thread::sleep_for(6s);
  EXPECT_EQ(placeOf(kMini), target_);
  settled(width_, height_, "mini-auto-hover");
  pointerAt(width_ / 2, height_ / 3);
  EXPECT_TRUE(eventually([] { return !placeOf(kMini); }, 10s));
  quit(program);
}

TEST_F(MiniDesktopTest, AlwaysSitsAtTheBottomRightClearOfTheBarAndKeepsADraggedPlaceAcrossStarts) {
  const AddedFolder added(music());
  set("mini.mode", std::string("always"));
  Place dragged;
  {
    Program program({});
    ASSERT_TRUE(waitForWindow(kTitle, kLimit)) << program.output();
    ASSERT_TRUE(eventually([&] { return placeOf(kMini) == alwaysPlace(); })) << placeOf(kMini).value_or(Place{});
    const auto shown = alwaysPlace();
    dragged = {shown.x - 600, shown.y - 400, 360, 68};
    const auto main = visibleWindows(kTitle);
    ASSERT_FALSE(main.empty());
    EXPECT_EQ(activeWindow(), main.front()) << "the mini player took the focus";
    settled(width_, height_, "mini-always");

    // Dragged by its text by 600 left and 400 up.
    pointerAt(shown.x + 120, shown.y + 34);
    commandOutput({"xdotool", "mousedown", "1"});
    for (int step = 1; step <= 10; ++step) {
      pointerAt(shown.x + 120 - 60 * step, shown.y + 34 - 40 * step);
      std::this_thread::sleep_for(30ms);
    }
    commandOutput({"xdotool", "mouseup", "1"});
    EXPECT_TRUE(eventually([&] { return placeOf(kMini) == dragged; })) << placeOf(kMini).value_or(Place{});
    quit(program);
  }
  Program again({});
  ASSERT_TRUE(waitForWindow(kTitle, kLimit)) << again.output();
  EXPECT_TRUE(eventually([&] { return placeOf(kMini) == dragged; })) << placeOf(kMini).value_or(Place{});
  quit(again);
}

TEST_F(MiniDesktopTest, CtrlShiftPTogglesItAndAFilesOnlyStartQuitsWhenItIsDismissed) {
  const AddedFolder added(music());
  set("mini.mode", std::string("off"));
  {
    Program program({});
    const auto window = openWideWindow();
    ASSERT_FALSE(window.empty()) << program.output();
    commandOutput({"xdotool", "windowactivate", "--sync", window});
    commandOutput({"xdotool", "key", "--clearmodifiers", "ctrl+shift+p"});
    EXPECT_TRUE(eventually([&] { return placeOf(kMini) == alwaysPlace(); })) << program.output();
    commandOutput({"xdotool", "key", "--clearmodifiers", "ctrl+shift+p"});
    EXPECT_TRUE(eventually([] { return !placeOf(kMini); })) << program.output();
    quit(program);
  }
  // Opened from the desktop with the mini player as their view: no main window, and closing it ends the program.
  set("mini.mode", std::string("off"));
  const auto file = music() / "album0" / "01.flac";
  ASSERT_TRUE(fs::exists(file)) << file;
  Program program({file.string()});
  ASSERT_TRUE(eventually([&] { return placeOf(kMini) == target_; })) << program.output();
  EXPECT_TRUE(visibleWindows(kTitle).empty());
  EXPECT_TRUE(eventually([] { return !nowTitle().empty(); }));
  // Its close button shows under the pointer, at its right end.
  pointerAt(target_.x + 200, target_.y + 34);
  std::this_thread::sleep_for(500ms);
  settled(width_, height_, "mini-files-hover");
  pointerAt(target_.x + 360 - 6 - 13, target_.y + 34);
  commandOutput({"xdotool", "click", "1"});
  EXPECT_EQ(program.waitForExit(30s), 0) << program.output();
}

TEST_F(MiniDesktopTest, WithoutSecondWindowsOpenedFilesShowInTheMainWindow) {
  const AddedFolder added(music());
  setenv("KESTRUNE_SECOND_WINDOWS", "off", 1);
  const auto file = music() / "album1" / "01.flac";
  Program program({file.string()});
  unsetenv("KESTRUNE_SECOND_WINDOWS");
  const auto window = openWideWindow();
  ASSERT_FALSE(window.empty()) << program.output();
  commandOutput({"xdotool", "windowactivate", "--sync", window});
  commandOutput({"xdotool", "key", "--clearmodifiers", "ctrl+shift+p"});
  std::this_thread::sleep_for(2s);
  EXPECT_FALSE(placeOf(kMini));
  quit(program);
}

TEST_F(MiniDesktopTest, AClickOnTheTrayIconOpensThePopoverBesideItFocusedAndAClickElsewhereHidesIt) {
  const AddedFolder added(music());
  set("window.tray", true);
  Watcher watcher;
  Program program({});
  const auto window = openWideWindow();
  ASSERT_FALSE(window.empty()) << program.output();
  const std::string item = trayItem(program.pid());
  ASSERT_TRUE(eventually([&] { return watcher.saw(item); })) << program.output();

  // The protocol gives no icon geometry: the popover goes by the pointer, here over the panel at the bottom right,
  // 12 px above the work area and 12 px in from the screen's edge.
  pointerAt(width_ - 20, height_ - 20);
  constexpr const char* kPopover = "Kestrune tray";
  std::optional<Place> popover;
  ASSERT_TRUE(eventually([&] {
    activate(item);
    popover = placeOf(kPopover);
    return popover.has_value();
  })) << program.output();
  std::this_thread::sleep_for(1s);
  popover = placeOf(kPopover);
  ASSERT_TRUE(popover);
  EXPECT_EQ(popover->width, 300);
  EXPECT_EQ(popover->x, width_ - 12 - 300) << *popover;
  EXPECT_EQ(popover->y + popover->height, height_ - kPanel - 12) << *popover;
  const auto ids = visibleWindows(kPopover);
  ASSERT_FALSE(ids.empty());
  EXPECT_TRUE(eventually([&] { return activeWindow() == ids.front(); })) << "the popover did not take the focus";
  settled(width_, height_, "tray-popover");

  // A click elsewhere takes the focus away, and the popover goes.
  pointerAt(300, 300);
  commandOutput({"xdotool", "click", "1"});
  EXPECT_TRUE(eventually([&] { return !placeOf(kPopover); }, 5s)) << program.output();

  quit(program);
}

}  // namespace
}  // namespace desktop
