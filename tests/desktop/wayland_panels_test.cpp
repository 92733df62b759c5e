// The tray popover and the mini player under a Wayland compositor with no X server beside it, where a program can
// neither place its windows nor keep them above others, and the compositor places them: a click on the tray icon
// still opens the popover with the keyboard and a click elsewhere closes it; the mini player comes and goes on its
// shortcut and on a track change while another program has the keyboard, without a slide or a hot corner, and the
// keyboard goes back to where it was; and the program ends cleanly afterwards. Runs only under the test compositor
// (KESTRUNE_TEST_DISPLAY=wayland).
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "desktop/desktop_suite.hpp"
#include "desktop/library_window.hpp"
#include "desktop/panels.hpp"
#include "support/display.hpp"

namespace desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kMini = "Kestrune mini player";
constexpr const char* kPopover = "Kestrune tray";

/// The window the compositor shows titled `title`; none while there is none.
std::optional<support::ShownWindow> shown(const std::string& title) {
  for (const auto& window : support::shownWindows())
    if (window.title == title) return window;
  return std::nullopt;
}

std::string windows() {
  std::ostringstream out;
  for (const auto& w : support::shownWindows())
    out << "\"" << w.title << "\" (" << w.x << ", " << w.y << ") " << w.width << " x " << w.height << "; ";
  out << "keyboard: " << support::keyboardFocus().value_or("none");
  return out.str();
}

bool focusIn(const std::string& title) { return support::keyboardFocus() == title; }

/// Keeps a picture of the screen as `name` in the shots folder (and in the folder KESTRUNE_SHOTS names).
void keep(const fs::path& png, const std::string& name) {
  const auto folder = fs::temp_directory_path() / "shots";
  fs::create_directories(folder);
  fs::copy_file(png, folder / (name + ".png"), fs::copy_options::overwrite_existing);
  if (const char* shots = std::getenv("KESTRUNE_SHOTS"))
    fs::copy_file(png, fs::path(shots) / (name + ".png"), fs::copy_options::overwrite_existing);
}

/// Saves what the compositor shows in the shots folder (and in the folder KESTRUNE_SHOTS names).
void screen(const std::string& name) {
  const auto path = fs::temp_directory_path() / "screen.png";
  ASSERT_TRUE(support::screenshot(path.string()));
  keep(path, name);
}

/// The pixels of the mini player's two lines of words (title and artist), from a picture of the screen: the cover
/// and the progress line, which come and move on their own, left out.
std::string wordsOf(const fs::path& png, const support::ShownWindow& mini) {
  const int scale = support::displayScale();
  const auto raw = fs::temp_directory_path() / "mini-words.rgb";
  const std::string crop = "crop=" + std::to_string(200 * scale) + ":" + std::to_string(44 * scale) + ":" +
                           std::to_string((mini.x + 70) * scale) + ":" + std::to_string((mini.y + 10) * scale);
  commandOutput({"ffmpeg", "-loglevel", "error", "-y", "-i", png.string(), "-vf", crop, "-f", "rawvideo", "-pix_fmt",
                 "rgb24", raw.string()});
  std::ifstream in(raw, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

/// The title of another program's window, which takes the keyboard when it shows.
constexpr const char* kOther = "Flower";

class WaylandPanelsTest : public DesktopSuite {
 protected:
  static void SetUpTestSuite() {
    if (!support::underWayland()) return;
    DesktopSuite::SetUpTestSuite();
    // Enough for the skips of the mini player's test, each to a track after it, and long enough that none ends by
    // itself meanwhile.
    for (int i = 0; i < 9; ++i)
      makeTrack(music(), i,
                {.title = "Tide " + std::to_string(i + 1),
                 .album = "Harbour",
                 .artist = "Ada Lane",
                 .cover = "gradients=s=200x200:c0=0x1f5f8f:c1=0xf0c05d:seed=" + std::to_string(i),
                 .seconds = 120});
  }
  static fs::path music() { return fs::temp_directory_path() / "wayland-panels-music"; }

  void SetUp() override {
    if (!support::underWayland()) GTEST_SKIP() << "runs under the test compositor (KESTRUNE_TEST_DISPLAY=wayland)";
  }

  static void set(const std::string& key, const std::string& value) {
    auto preferences = base::runSync(base::Preferences::open());
    base::runSync(preferences->setText(key, value));
  }
  static void set(const std::string& key, bool value) {
    auto preferences = base::runSync(base::Preferences::open());
    base::runSync(preferences->setBool(key, value));
  }

  /// Waits for the main window to show with the keyboard and its library to play.
  static void mainWindowPlaying(Program& program) {
    ASSERT_TRUE(eventually([] { return shown(kTitle).has_value(); }, 60s)) << program.output();
    ASSERT_TRUE(eventually([] { return focusIn(kTitle); })) << windows();
    // The first start plays the intro, which a press on Play does not reach: pressed again until a track plays.
    ASSERT_TRUE(eventually(
        [] {
          if (nowTitle().empty()) pressButton("Play");
          return !nowTitle().empty();
        },
        60s))
        << program.output();
    // Pictures are taken once the first start's intro has played out over the window.
    eventually([&] { return program.output().find("player intro disposed") != std::string::npos; }, 30s);
  }
};

TEST_F(WaylandPanelsTest, AClickOnTheTrayIconOpensThePopoverWithTheKeyboardAndAClickElsewhereClosesIt) {
  const AddedFolder added(music());
  set("window.tray", true);
  Watcher watcher;
  Program program({});
  mainWindowPlaying(program);
  const auto item = trayItem(program.pid());
  ASSERT_TRUE(eventually([&] { return watcher.saw(item); })) << program.output();

  // The popover is made once the icon is up and may still be on its way: a click again only after a pause longer
  // than a double click's.
  std::optional<support::ShownWindow> popover;
  for (int click = 0; click < 10 && !popover; ++click) {
    activate(item);
    eventually(
        [&] {
          popover = shown(kPopover);
          return popover.has_value();
        },
        3s);
  }
  ASSERT_TRUE(popover) << windows() << "\n" << program.output();
  EXPECT_EQ(popover->width, 300) << windows();
  EXPECT_TRUE(eventually([] { return focusIn(kPopover); }, 5s)) << windows();
  // It stays open while it has the keyboard.
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(shown(kPopover)) << windows();
  screen("wayland-popover");

  // A click in the main window takes the keyboard there, and the popover goes.
  const auto main = shown(kTitle);
  ASSERT_TRUE(main);
  support::clickScreen(main->x + main->width / 2.0, main->y + 12);
  EXPECT_TRUE(eventually([] { return !shown(kPopover); }, 5s)) << windows();
  EXPECT_TRUE(eventually([] { return focusIn(kTitle); }, 5s)) << windows();

  // And it opens again, the same window shown anew.
  popover.reset();
  for (int click = 0; click < 5 && !popover; ++click) {
    std::this_thread::sleep_for(1s);
    activate(item);
    eventually(
        [&] {
          popover = shown(kPopover);
          return popover.has_value();
        },
        3s);
  }
  EXPECT_TRUE(popover) << windows();
  ASSERT_TRUE(pressButton("Close"));
  EXPECT_EQ(program.waitForExit(30s), 0) << program.output();
}

TEST_F(WaylandPanelsTest, TheMiniPlayerComesAndGoesWhereTheCompositorPutsItAndHandsTheKeyboardBack) {
  const AddedFolder added(music());
  set("mini.mode", std::string("off"));
  {
    Program program({});
    mainWindowPlaying(program);
    support::keys("ctrl+shift+p");
    ASSERT_TRUE(eventually([] { return shown(kMini).has_value(); }, 10s)) << windows() << "\n" << program.output();
    const auto mini = shown(kMini);
    EXPECT_EQ(mini->width, 360) << windows();
    EXPECT_EQ(mini->height, 68) << windows();
    std::this_thread::sleep_for(1s);
    screen("wayland-mini");
    // This compositor gives each window it maps the keyboard and has no way for a program to decline it or hand it
    // back, so the keyboard may be the mini player's now: the shortcut turns it off from there as well.
    RecordProperty("keyboard with the mini player out", support::keyboardFocus().value_or("none"));
    support::keys("ctrl+shift+p");
    EXPECT_TRUE(eventually([] { return !shown(kMini); }, 10s)) << windows();
    EXPECT_TRUE(eventually([] { return focusIn(kTitle); }, 5s)) << windows();
    ASSERT_TRUE(pressButton("Close"));
    EXPECT_EQ(program.waitForExit(30s), 0) << program.output();
  }

  // Auto: a track change while another program has the keyboard brings it out where the compositor puts it, with no
  // slide (the program cannot move it) and no hot corner; it leaves after its few seconds, and the keyboard is the
  // other program's again.
  set("mini.mode", std::string("auto"));
  set("mini.hotCorner", true);
  Program program({});
  mainWindowPlaying(program);
  const Background other({"weston-flower"});
  ASSERT_TRUE(eventually([] { return focusIn(kOther); })) << windows();
  const auto before = nowTitle();
  player("Next");
  ASSERT_TRUE(eventually([] { return shown(kMini).has_value(); }, 10s)) << windows() << "\n" << program.output();
  const auto came = std::chrono::steady_clock::now();
  const auto first = shown(kMini);
  EXPECT_NE(nowTitle(), before);
  screen("wayland-mini-auto");
  std::optional<support::ShownWindow> now;
  while ((now = shown(kMini)) && std::chrono::steady_clock::now() - came < 15s) {
    EXPECT_EQ(now->x, first->x) << windows();
    EXPECT_EQ(now->y, first->y) << windows();
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_FALSE(now) << "it never left: " << windows();
  EXPECT_GE(std::chrono::steady_clock::now() - came, 3s);
  EXPECT_TRUE(eventually([] { return focusIn(kOther); }, 5s)) << windows();

  // Each time it comes out it shows the track now playing: the words first seen after a skip are never the words
  // seen before it. This cannot see the blank frame the mini player draws before it hides: here the toolkit
  // destroys a hidden window's surface with its pictures, so a window that comes back is always drawn anew.
  std::string wordsBefore;
  for (int skip = 0; skip < 5; ++skip) {
    ASSERT_TRUE(eventually([] { return !shown(kMini); }, 15s)) << windows();
    const auto title = nowTitle();
    player("Next");
    ASSERT_TRUE(eventually([] { return shown(kMini).has_value(); }, 10s))
        << "skip " << skip << " from " << title << ": " << windows() << "\n"
        << program.output();
    const auto mini = shown(kMini);
    const auto first = fs::temp_directory_path() / "mini-first.png",
               later = fs::temp_directory_path() / "mini-later.png";
    ASSERT_TRUE(support::screenshot(first.string()));
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(support::screenshot(later.string()));
    const auto words = wordsOf(first, *mini), now = wordsOf(later, *mini);
    ASSERT_FALSE(now.empty());
    if (!wordsBefore.empty() && words == wordsBefore) {
      ADD_FAILURE() << "after the skip from \"" << title << "\" the mini player first showed that track again";
      keep(first, "wayland-mini-first-" + std::to_string(skip));
      keep(later, "wayland-mini-later-" + std::to_string(skip));
    }
    EXPECT_NE(now, wordsBefore) << "the words did not change with the track";
    wordsBefore = now;
  }

  // The corner of the screen brings nothing: the program cannot see the pointer there.
  ASSERT_TRUE(eventually([] { return !shown(kMini); }, 15s)) << windows();
  support::pointerToScreen(998, 698);
  std::this_thread::sleep_for(2s);
  EXPECT_FALSE(shown(kMini)) << windows();
  ASSERT_TRUE(pressButton("Close"));
  EXPECT_EQ(program.waitForExit(30s), 0) << program.output();
}

}  // namespace
}  // namespace desktop
