// The tray icon under a real Xfce panel along the bottom of a 1920 x 1080 screen, whose Status Tray plugin is the
// desktop's StatusNotifier watcher and draws the icon: the icon shows, a click on it opens the popover beside it
// with the focus and a click elsewhere hides it, the panel's menu of the icon pauses and quits the program, and a
// panel that starts again shows the icon again; with "Close to system tray", closing the window keeps the music
// playing, a double click on the icon or a second start brings the window back, and the menu's "Quit Kestrune"
// clicked over the bus, as any host of the menu sends it, quits. A start at login kept away goes into the tray only
// once the icon is up, and stays minimised without a watcher.
#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "desktop/desktop_suite.hpp"
#include "desktop/library_window.hpp"
#include "desktop/panels.hpp"

namespace desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kPopover = "Kestrune tray";
/// Whether the panel's menu of the icon at `x` shows above the panel (over the black of the bare screen, where
/// nothing else is).
bool panelMenuShows(int x) { return pixelAt(x - 60, workAreaBottom() - 20) != 0; }

/// Opens the panel's menu of the icon at (x, y) with a right click, and waits until it shows; whether it did.
bool openPanelMenu(int x, int y) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    pointerAt(x, y);
    commandOutput({"xdotool", "click", "3"});
    if (eventually([&] { return panelMenuShows(x); }, 3s)) return true;
    commandOutput({"xdotool", "key", "Escape"});
    eventually([&] { return !panelMenuShows(x); }, 3s);
  }
  return false;
}

/// The whole menu the item exports, as a host reads it; none when it cannot be read.
std::optional<std::string> menuLayout(const std::string& item) {
  // "--" ends the options: the depth of -1 (every level) is an argument.
  return commandOutput({"gdbus", "call", "--session", "--dest", item, "--object-path", "/MenuBar", "--method",
                        "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]"});
}

/// The id of the entry labelled `label` in the menu the item exports; none without one.
std::optional<std::string> menuEntryId(const std::string& item, const std::string& label) {
  const auto layout = menuLayout(item);
  std::smatch found;
  const std::regex entry("\\((\\d+), \\{[^}]*'label': <'" + label + "'>");
  if (!layout || !std::regex_search(*layout, found, entry)) return std::nullopt;
  return found[1].str();
}

/// The main window's state as the window manager keeps it: "Iconic" while minimised, "Normal" while on screen, and
/// "Withdrawn" or "" once the program has hidden it.
std::string mainWindowState() {
  std::istringstream ids(commandOutput({"xdotool", "search", "--name", std::string("^") + kTitle + "$"}).value_or(""));
  for (std::string id; std::getline(ids, id);) {
    const auto state = commandOutput({"xprop", "-id", id, "WM_STATE"}).value_or("");
    const auto at = state.find("window state: ");
    if (at == std::string::npos) continue;
    const auto from = at + std::string_view("window state: ").size();
    return state.substr(from, state.find('\n', from) - from);
  }
  return "";
}

class TrayPanelTest : public DesktopSuite {
 protected:
  static void SetUpTestSuite() {
    DesktopSuite::SetUpTestSuite();
    for (int i = 0; i < 3; ++i)
      makeTrack(music(), i,
                {.title = "Lantern " + std::to_string(i + 1),
                 .album = "Night Shift",
                 .artist = "Ada Lane",
                 .cover = "gradients=s=200x200:c0=0x2f1f6f:c1=0x5df0c0:seed=" + std::to_string(i),
                 .seconds = 60});
  }
  static fs::path music() { return fs::temp_directory_path() / "tray-panel-music"; }

  static void set(const std::string& key, bool value) {
    auto preferences = base::runSync(base::Preferences::open());
    base::runSync(preferences->setBool(key, value));
  }
};

TEST_F(TrayPanelTest, TheIconShowsAClickOpensThePopoverBesideItAndThePanelsMenuPausesAndQuits) {
  const AddedFolder added(music());
  set("window.tray", true);
  XfcePanel panel;
  ASSERT_TRUE(panel.start()) << commandOutput({"xprop", "-root", "_NET_WORKAREA"}).value_or("");
  Program program({});
  ASSERT_FALSE(openWideWindow().empty()) << program.output();
  ASSERT_TRUE(eventually([] { return pressButton("Play"); })) << program.output();
  ASSERT_TRUE(eventually([] { return playbackStatus() == "Playing"; })) << program.output();
  const auto [width, height] = screenSize();

  std::optional<Place> icon;
  ASSERT_TRUE(eventually([&] { return (icon = trayIcon()).has_value(); })) << program.output();
  EXPECT_GE(icon->width, 12) << *icon;
  EXPECT_LE(icon->width, XfcePanel::kSize) << *icon;
  settled(width, height, "xfce-tray-icon");

  // A click on the icon: the panel asks the item to activate at the pointer, and the popover opens above it, 12 px
  // above the work area, centred on the pointer as far as the screen's edge allows.
  const int cx = icon->x + icon->width / 2, cy = icon->y + icon->height / 2;
  std::optional<Place> popover;
  for (int click = 0; click < 10 && !popover; ++click) {
    if (click > 0) std::this_thread::sleep_for(1s);  // longer than a double click
    pointerAt(cx, cy);
    commandOutput({"xdotool", "click", "1"});
    eventually([&] { return (popover = placeOf(kPopover)).has_value(); }, 3s);
  }
  ASSERT_TRUE(popover) << program.output();
  std::this_thread::sleep_for(500ms);
  popover = placeOf(kPopover);
  ASSERT_TRUE(popover);
  EXPECT_EQ(popover->width, 300);
  EXPECT_EQ(popover->x, std::min(cx - 150, width - 12 - 300)) << *popover;
  EXPECT_EQ(popover->y + popover->height, workAreaBottom() - 12) << *popover;
  const auto ids = visibleWindows(kPopover);
  ASSERT_FALSE(ids.empty());
  EXPECT_TRUE(eventually([&] { return activeWindow() == ids.front(); }, 5s)) << "the popover did not take the focus";
  settled(width, height, "xfce-tray-popover");
  pointerAt(300, 300);
  commandOutput({"xdotool", "click", "1"});
  EXPECT_TRUE(eventually([] { return !placeOf(kPopover); }, 5s)) << program.output();

  // A skip: the icon's tooltip names the new track, and the panel's menu of it, fetched again, heads with it.
  {
    const auto before = nowTitle();
    player("Next");
    ASSERT_TRUE(eventually([&] { return nowTitle() != before; }));
    const std::string item = trayItem(program.pid());
    EXPECT_TRUE(eventually([&] {
      const auto tip =
          commandOutput({"gdbus", "call", "--session", "--dest", item, "--object-path", "/StatusNotifierItem",
                         "--method", "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "ToolTip"});
      return tip && tip->find("'" + nowTitle() + " · Ada Lane'") != std::string::npos;
    }));
    ASSERT_TRUE(openPanelMenu(cx, cy));
    settled(width, height, "xfce-tray-menu-skipped");
    // Gone before the next right click, which a menu still open would take as a click outside it and close on.
    commandOutput({"xdotool", "key", "Escape"});
    ASSERT_TRUE(eventually([&] { return !panelMenuShows(cx); }, 10s)) << "Escape left the panel's menu open";
  }

  // The panel's own menu of the icon, from the item's exported menu: its first enabled entry pauses.
  ASSERT_TRUE(openPanelMenu(cx, cy));
  settled(width, height, "xfce-tray-menu");
  // Keys that came before the menu took the keyboard leave it open: they are sent again then.
  bool paused = false;
  for (int attempt = 0; attempt < 3 && !paused; ++attempt) {
    commandOutput({"xdotool", "key", "Down", "Return"});
    paused = eventually([] { return playbackStatus() == "Paused"; }, 10s);
    if (!paused && !panelMenuShows(cx)) break;
  }
  EXPECT_TRUE(paused) << playbackStatus();

  // A panel that starts again finds the item again.
  panel.stop();
  EXPECT_TRUE(eventually([] { return !trayIcon(); }, 10s));
  ASSERT_TRUE(panel.start());
  EXPECT_TRUE(eventually([] { return trayIcon().has_value(); })) << program.output();

  // Its last entry quits.
  ASSERT_TRUE(openPanelMenu(cx, cy));
  commandOutput({"xdotool", "key", "Up", "Return"});
  EXPECT_EQ(program.waitForExit(30s), 0) << program.output();
}

TEST_F(TrayPanelTest, CloseKeepsPlayingAndADoubleClickASecondStartAndTheMenuOverTheBusFollow) {
  const AddedFolder added(music());
  set("window.tray", false);
  set("window.closeToTray", true);
  XfcePanel panel;
  ASSERT_TRUE(panel.start());
  Program program({});
  ASSERT_FALSE(openWideWindow().empty()) << program.output();
  ASSERT_TRUE(eventually([] { return pressButton("Play"); })) << program.output();
  ASSERT_TRUE(eventually([] { return playbackStatus() == "Playing"; })) << program.output();
  std::optional<Place> icon;
  ASSERT_TRUE(eventually([&] { return (icon = trayIcon()).has_value(); })) << program.output();
  const int cx = icon->x + icon->width / 2, cy = icon->y + icon->height / 2;
  const auto mainShown = [] { return !visibleWindows(kTitle).empty(); };

  // Closing the window puts it away into the tray: the program runs on and the music with it.
  const auto closeIntoTray = [&] {
    closeWindow(kTitle);
    EXPECT_TRUE(eventually([&] { return !mainShown(); }, 10s)) << program.output();
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(program.running());
    EXPECT_EQ(playbackStatus(), "Playing");
  };
  closeIntoTray();

  // A double click on the icon brings it back, and neither of the double click's own clicks leaves the popover.
  for (int attempt = 0; attempt < 3 && !mainShown(); ++attempt) {
    if (attempt > 0) {
      // Two clicks that reached the program too far apart were two single clicks: the popover, open, goes first.
      commandOutput({"xdotool", "key", "Escape"});
      std::this_thread::sleep_for(1s);
    }
    pointerAt(cx, cy);
    commandOutput({"xdotool", "click", "--repeat", "2", "--delay", "80", "1"});
    eventually(mainShown, 5s);
  }
  ASSERT_TRUE(mainShown()) << program.output();
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(placeOf(kPopover)) << "the popover stayed after a double click";
  settled(1440, 900, "xfce-tray-double-click");

  // A second start brings the put-away window back and ends itself.
  closeIntoTray();
  {
    Program second({});
    EXPECT_EQ(second.waitForExit(30s), 0) << second.output();
  }
  EXPECT_TRUE(eventually(mainShown, 10s)) << program.output();
  EXPECT_EQ(playbackStatus(), "Playing");

  // The menu's last entry, clicked by a bus call of any host's with the id it read before the menu changed (as a
  // host does that shows the menu while the music pauses or the track changes): the program quits, though the
  // window is away.
  closeIntoTray();
  const auto item = trayItem(program.pid());
  const auto quit = menuEntryId(item, "Quit Kestrune");
  ASSERT_TRUE(quit) << menuLayout(item).value_or("no layout");
  player("Pause");
  ASSERT_TRUE(eventually([&] { return menuEntryId(item, "Play").has_value(); }, 10s))
      << menuLayout(item).value_or("no layout");
  const auto sent =
      commandOutput({"gdbus", "call", "--session", "--dest", item, "--object-path", "/MenuBar", "--method",
                     "com.canonical.dbusmenu.Event", "--", *quit, "'clicked'", "<int32 0>", "0"});
  EXPECT_TRUE(sent) << "the menu refused the event";
  EXPECT_EQ(program.waitForExit(30s), 0) << program.output();
}

TEST_F(TrayPanelTest, AStartAtLoginGoesIntoTheTrayOnlyOnceTheIconIsUpAndStaysMinimisedWithoutOne) {
  set("window.tray", true);
  set("window.closeToTray", false);
  set("startup.minimised", true);
  // A start brought forward by a second one, then closed: it quits, as "Close to system tray" is off.
  const auto bringBackAndClose = [](Program& program) {
    {
      Program second({});
      EXPECT_EQ(second.waitForExit(30s), 0) << second.output();
    }
    ASSERT_TRUE(eventually([] { return !visibleWindows(kTitle).empty(); })) << program.output();
    closeWindow(kTitle);
    EXPECT_EQ(program.waitForExit(30s), 0) << program.output();
  };
  {
    // No panel, so no watcher and no icon: the window stays minimised, where the user finds it.
    SCOPED_TRACE("no watcher");
    Program program({"--at-login"});
    ASSERT_TRUE(eventually([&] {
      return program.output().find("Tray: the icon could not be put up") != std::string::npos;
    })) << program.output();
    ASSERT_TRUE(eventually([] { return mainWindowState() == "Iconic"; })) << mainWindowState();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(mainWindowState(), "Iconic");
    bringBackAndClose(program);
  }
  {
    // Under the panel the icon comes up, and the window goes into the tray: neither on screen nor minimised.
    SCOPED_TRACE("under the panel");
    XfcePanel panel;
    ASSERT_TRUE(panel.start());
    Program program({"--at-login"});
    ASSERT_TRUE(eventually([] { return trayIcon().has_value(); })) << program.output();
    // Whichever came first, the icon or the window's first frame, the window ends up in the tray.
    std::this_thread::sleep_for(2s);
    const auto state = mainWindowState();
    EXPECT_TRUE(state != "Iconic" && state != "Normal") << state;
    EXPECT_TRUE(visibleWindows(kTitle).empty());
    bringBackAndClose(program);
  }
  set("startup.minimised", false);
  set("window.tray", false);
}

}  // namespace
}  // namespace desktop
