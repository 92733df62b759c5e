// The program starts, shows its window and quits cleanly, also while the sound server holds its player; files on the
// command line play at once; a second start hands its files to the first, and a plain second start opens a second
// copy while the window shows and brings it back otherwise; the window keeps its bounds.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "desktop/desktop_suite.hpp"
#include "desktop/program.hpp"
#include "support/display.hpp"
#include "support/session_bus.hpp"
#include "support/window_manager.hpp"

namespace desktop {
namespace {

static auto* const display = ::testing::AddGlobalTestEnvironment(new support::PrivateDisplay);
static auto* const manager = ::testing::AddGlobalTestEnvironment(new support::PrivateWindowManager);
static auto* const bus = ::testing::AddGlobalTestEnvironment(new support::PrivateSessionBus);

constexpr std::chrono::seconds kStartLimit{30};
constexpr std::chrono::seconds kQuitLimit{30};
constexpr const char* kTitle = "Kestrune";
/// Further off than any part of a window lies from its corner.
constexpr int kFarOff = 100000;

/// Waits until `condition` holds, trying again every 50 ms.
std::string mediaControl(const std::string& what) {
  auto out = commandOutput(
      {"playerctl", "--player=kestrune", what == "status" ? "status" : "metadata", what == "status" ? "" : what});
  if (!out) return "";
  while (!out->empty() && (out->back() == '\n' || out->back() == ' ')) out->pop_back();
  return *out;
}

/// The position the program answers over D-Bus, in microseconds. playerctl's own `position` is no such answer:
/// while the status is Playing it adds the time since it read the property, so it is above 0 before anything moved.
std::optional<long long> answeredPosition() {
  const auto out = commandOutput({"gdbus", "call", "--session", "--dest", "org.mpris.MediaPlayer2.kestrune",
                                  "--object-path", "/org/mpris/MediaPlayer2", "--method",
                                  "org.freedesktop.DBus.Properties.Get", "org.mpris.MediaPlayer2.Player", "Position"});
  const auto at = out ? out->find("int64 ") : std::string::npos;
  if (at == std::string::npos) return std::nullopt;
  return std::strtoll(out->c_str() + at + 6, nullptr, 10);
}

class StartTest : public DesktopSuite {
 protected:
  void SetUp() override {
    // Files given at the start open in the main window here, where these tests look for them; the mini player's own
    // tests start them there.
    auto preferences = base::runSync(base::Preferences::open());
    base::runSync(preferences->setText("openFile.view", "window"));
  }

  /// A tone file with a title tag, in the test's folder.
  std::string tone(const std::string& name, const std::string& title) {
    const auto folder = std::filesystem::temp_directory_path() / "tones";
    std::filesystem::create_directories(folder);
    const auto path = (folder / name).string();
    EXPECT_TRUE(commandOutput({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                               "sine=frequency=440:duration=60", "-metadata", "title=" + title, path}));
    return path;
  }

  void closeAndExpectCleanExit(Program& program) {
    closeWindow(kTitle);
    EXPECT_EQ(program.waitForExit(kQuitLimit), 0) << program.output();
  }
};

TEST_F(StartTest, ShowsItsWindowAndQuitsCleanlyWhenClosed) {
  Program program({});
  ASSERT_TRUE(waitForWindow(kTitle, kStartLimit)) << program.output();
  EXPECT_EQ(visibleWindows(kTitle).size(), 1u);
  closeAndExpectCleanExit(program);
}

// The toolkit chooses its OpenGL visuals when it opens a display no earlier program left that choice on, loading
// the driver (without a graphics processor the software one, with its compiler: about 45 MB for the whole run).
TEST_F(StartTest, LoadsNoOpenGLDriverOnADisplayNoProgramChoseVisualsOn) {
  commandOutput({"xprop", "-root", "-remove", "GDK_VISUALS"});
  Program program({});
  ASSERT_TRUE(waitForWindow(kTitle, kStartLimit)) << program.output();
  std::ifstream maps("/proc/" + std::to_string(program.pid()) + "/maps");
  std::string line;
  std::vector<std::string> drivers;
  while (std::getline(maps, line))
    if (line.find("_dri.so") != std::string::npos || line.find("libGLX_mesa") != std::string::npos ||
        line.find("libLLVM") != std::string::npos)
      drivers.push_back(line.substr(line.find('/')));
  EXPECT_TRUE(drivers.empty()) << "mapped: " << drivers.front();
  closeAndExpectCleanExit(program);
}

TEST_F(StartTest, ClosingTheWindowWhileTheFolderChooserIsOpenEndsTheProgram) {
  // The desktop's chooser is a window of the toolkit's own, over the main window: the main window's close takes it
  // along, and the process ends with nothing left behind.
  Program program({});
  ASSERT_TRUE(waitForWindow(kTitle, kStartLimit)) << program.output();
  ASSERT_TRUE(eventually([] { return pressButton("Choose folder"); })) << program.output();
  ASSERT_TRUE(waitForWindow("Choose a music folder", kStartLimit)) << program.output();
  closeAndExpectCleanExit(program);
  EXPECT_TRUE(visibleWindows("Choose a music folder").empty());
}

/// Every node of the program's accessibility tree but the application's own, as "x y width height showing name": its
/// place within the window, and 1 when it says it shows on screen; empty while the program exports no window.
std::vector<std::string> accessiblePlaces() {
  static const char* const script = R"(
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi
def walk(node, depth=0):
    if node is None or depth > 60: return
    if node.get_role() != Atspi.Role.APPLICATION:
        box = node.get_extents(Atspi.CoordType.WINDOW)
        showing = 1 if node.get_state_set().contains(Atspi.StateType.SHOWING) else 0
        print(box.x, box.y, box.width, box.height, showing, (node.get_name() or "").replace("\n", " "))
    for i in range(node.get_child_count()):
        walk(node.get_child_at_index(i), depth + 1)
desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    walk(desktop.get_child_at_index(i))
)";
  std::vector<std::string> places;
  const auto out = commandOutput({"/usr/bin/python3", "-c", script});
  if (!out) return places;
  std::istringstream lines(*out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) places.push_back(line);
  return places;
}

TEST_F(StartTest, EveryNodeItShowsAssistiveTechnologyLiesInItsWindow) {
  // Under Wayland too (a run of its own), where a toolkit's title bar kept hidden in the window would have none.
  Program program({});
  std::vector<std::string> places;
  ASSERT_TRUE(eventually([&] {
    places = accessiblePlaces();
    return std::any_of(places.begin(), places.end(),
                       [](const std::string& place) { return place.ends_with(" Choose folder"); });
  })) << program.output();
  // The window is the first node, at its own corner; what says it shows lies in it.
  int width = 0, height = 0;
  ASSERT_EQ(std::sscanf(places.front().c_str(), "%*d %*d %d %d", &width, &height), 2) << places.front();
  for (const auto& place : places) {
    int x = 0, y = 0, w = 0, h = 0, showing = 0;
    ASSERT_EQ(std::sscanf(place.c_str(), "%d %d %d %d %d", &x, &y, &w, &h, &showing), 5) << place;
    EXPECT_GT(x, -kFarOff) << place;
    EXPECT_GT(y, -kFarOff) << place;
    if (showing)
      EXPECT_TRUE(x < width && y < height && x + w > 0 && y + h > 0) << place << " in " << width << "x" << height;
  }
  // Nor does the toolkit complain in the log of an ordinary start, under any display (one without a seat too).
  const std::string log = program.output();
  for (const char* complaint : {"-CRITICAL **", "-WARNING **"})
    EXPECT_EQ(log.find(complaint), std::string::npos) << log;
}

TEST_F(StartTest, FilesPlayAtOnceAndASecondStartHandsItsFilesOver) {
  const auto first = tone("first.flac", "First Tone");
  const auto second = tone("second.flac", "Second Tone");
  Program program({first, "--at-login-never-a-file"});
  ASSERT_TRUE(waitForWindow(kTitle, kStartLimit)) << program.output();
  EXPECT_TRUE(eventually([] { return mediaControl("status") == "Playing"; })) << program.output();
  EXPECT_EQ(mediaControl("xesam:title"), "First Tone");

  Program handOver({second});
  EXPECT_EQ(handOver.waitForExit(kQuitLimit), 0) << handOver.output();
  // While music plays, the handed files come next in the queue.
  EXPECT_TRUE(eventually([] {
    commandOutput({"playerctl", "--player=kestrune", "next"});
    return mediaControl("xesam:title") == "Second Tone";
  })) << program.output();
  EXPECT_EQ(visibleWindows(kTitle).size(), 1u);
  closeAndExpectCleanExit(program);
}

TEST_F(StartTest, APlayedFileIsInThePlayLogAndTheHistoryAfterTheQuit) {
  const auto file = tone("heard.flac", "Heard Tone");
  {
    Program program({file});
    ASSERT_TRUE(waitForWindow(kTitle, kStartLimit)) << program.output();
    // A play counts once the file has opened and its position moved.
    ASSERT_TRUE(eventually([] {
      const auto at = answeredPosition();
      return mediaControl("status") == "Playing" && at && *at > 0;
    })) << program.output();
    // Closed at once, so the writes still pending are the quit's to make.
    closeAndExpectCleanExit(program);
  }
  auto preferences = base::runSync(base::Preferences::open());
  const auto log = preferences->getText("playback.playLog").value_or("");
  const auto history = preferences->getText("playback.history").value_or("");
  EXPECT_NE(log.find("heard.flac"), std::string::npos) << log;
  EXPECT_NE(history.find("Heard Tone"), std::string::npos) << history;
}

TEST_F(StartTest, QuitsCleanlyWhileTheSoundServerHoldsThePlayer) {
  // A sound server that stops answering can hold the player's fade and stop: the quit then gives up on them at its
  // cap. Whether the stopped server holds them depends on where the player's output is when it stops (often it does
  // not), so the test asks only what must hold either way: the process ends, cleanly, with nothing left behind.
  const auto file = tone("held.flac", "Held Tone");
  // GLib's slices would hide from the leak check what is lost on this path: their blocks hold stale pointers.
  const char* slices = std::getenv("G_SLICE");
  const std::optional<std::string> before = slices ? std::optional<std::string>(slices) : std::nullopt;
  setenv("G_SLICE", "always-malloc", 1);
  Program program({file});
  if (before)
    setenv("G_SLICE", before->c_str(), 1);
  else
    unsetenv("G_SLICE");
  ASSERT_TRUE(waitForWindow(kTitle, kStartLimit)) << program.output();
  ASSERT_TRUE(eventually([] {
    const auto at = answeredPosition();
    return mediaControl("status") == "Playing" && at && *at > 0;
  })) << program.output();
  std::optional<int> status;
  {
    const auto frozen = pulse_->freeze();
    closeWindow(kTitle);
    status = program.waitForExit(kQuitLimit);
  }
  EXPECT_EQ(status, 0) << program.output();
}

TEST_F(StartTest, ATrackLeftInTheMiddleStartsThereAtTheNextStart) {
  const auto file = tone("left.flac", "Left Tone");
  {
    auto preferences = base::runSync(base::Preferences::open());
    base::runSync(preferences->setText("playback.tracksFrom", "lastPlace"));
  }
  const auto seconds = [] {
    const auto out = commandOutput({"playerctl", "--player=kestrune", "position"});
    return out ? std::stod(*out) : -1.0;
  };
  {
    Program program({file});
    ASSERT_TRUE(waitForWindow(kTitle, kStartLimit)) << program.output();
    ASSERT_TRUE(eventually([] { return mediaControl("status") == "Playing"; })) << program.output();
    commandOutput({"playerctl", "--player=kestrune", "position", "20"});
    ASSERT_TRUE(eventually([&] { return seconds() >= 20; })) << program.output();
    closeAndExpectCleanExit(program);
  }
  auto preferences = base::runSync(base::Preferences::open());
  EXPECT_TRUE(preferences->getText("playback.trackPlaces").has_value());

  Program again({file});
  ASSERT_TRUE(waitForWindow(kTitle, kStartLimit)) << again.output();
  EXPECT_TRUE(eventually([&] { return seconds() >= 19; })) << again.output();
  EXPECT_LT(seconds(), 40);
  closeAndExpectCleanExit(again);
}

TEST_F(StartTest, APlainSecondStartWhileTheWindowShowsOpensASecondCopy) {
  Program one({});
  ASSERT_TRUE(waitForWindow(kTitle, kStartLimit)) << one.output();
  Program two({});
  EXPECT_TRUE(eventually([] { return visibleWindows(kTitle).size() == 2; })) << two.output();
  EXPECT_TRUE(two.running());
  closeWindow(kTitle);
  EXPECT_TRUE(eventually([] { return visibleWindows(kTitle).size() == 1; }, kQuitLimit));
  closeWindow(kTitle);
  EXPECT_EQ(one.waitForExit(kQuitLimit), 0) << one.output();
  EXPECT_EQ(two.waitForExit(kQuitLimit), 0) << two.output();

  // Both wrote their settings into the same store; the next start reads it whole.
  Program three({});
  ASSERT_TRUE(waitForWindow(kTitle, kStartLimit)) << three.output();
  closeAndExpectCleanExit(three);
}

/// True once a running copy of the program takes later starts' requests on the session bus.
bool takesLaterStarts() {
  const auto out = commandOutput({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                                  "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
                                  "audio.tolvaren.kestrune"});
  return out && out->find("true") != std::string::npos;
}

/// The id of the window that has the keyboard, as the window manager says; empty when none has.
std::string activeWindow() {
  auto out = commandOutput({"xdotool", "getactivewindow"}).value_or("");
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

TEST_F(StartTest, APlainSecondStartWhileTheWindowIsAwayBringsItBackForward) {
  // Minimised by the user, or started minimised at login: the window never showed.
  for (const bool atLogin : {false, true}) {
    SCOPED_TRACE(atLogin ? "started minimised at login" : "minimised");
    {
      auto preferences = base::runSync(base::Preferences::open());
      base::runSync(preferences->setBool("startup.minimised", atLogin));
    }
    Program one(atLogin ? std::vector<std::string>{"--at-login"} : std::vector<std::string>{});
    ASSERT_TRUE(eventually(takesLaterStarts)) << one.output();
    if (atLogin) {
      // Away from the start on: no window shows.
      ASSERT_TRUE(visibleWindows(kTitle).empty()) << one.output();
    } else {
      ASSERT_TRUE(waitForWindow(kTitle, kStartLimit)) << one.output();
      commandOutput({"xdotool", "windowminimize", "--sync", visibleWindows(kTitle).front()});
      ASSERT_TRUE(eventually([] { return visibleWindows(kTitle).empty(); })) << one.output();
    }

    Program two({});
    EXPECT_EQ(two.waitForExit(kQuitLimit), 0) << two.output();
    std::vector<std::string> shown;
    ASSERT_TRUE(eventually([&] {
      shown = visibleWindows(kTitle);
      return shown.size() == 1;
    })) << one.output();
    EXPECT_TRUE(eventually([&] { return activeWindow() == shown.front(); })) << activeWindow();
    closeAndExpectCleanExit(one);
  }
  auto preferences = base::runSync(base::Preferences::open());
  base::runSync(preferences->setBool("startup.minimised", false));
}

TEST_F(StartTest, TheMediaControlsAreOnTheBusBeforeLibmpvStartsAndTheirRaiseBringsTheWindowForward) {
  Program program({});
  ASSERT_TRUE(eventually([] { return mediaControl("status") == "Stopped"; })) << program.output();
  ASSERT_TRUE(waitForWindow(kTitle, kStartLimit)) << program.output();
  // The name came back before the player was made, whose making holds the start for a while on a cold disk.
  const auto log = program.output();
  const auto named = log.find("MPRIS: on the bus as org.mpris.MediaPlayer2.kestrune");
  const auto made = log.find("player: instantiating new player main");
  ASSERT_NE(named, std::string::npos) << log;
  EXPECT_LT(named, made) << log;
  const auto window = visibleWindows(kTitle).front();
  commandOutput({"xdotool", "windowminimize", "--sync", window});
  ASSERT_TRUE(eventually([] { return visibleWindows(kTitle).empty(); })) << program.output();

  ASSERT_TRUE(commandOutput({"gdbus", "call", "--session", "--dest", "org.mpris.MediaPlayer2.kestrune", "--object-path",
                             "/org/mpris/MediaPlayer2", "--method", "org.mpris.MediaPlayer2.Raise"}));
  EXPECT_TRUE(eventually([&] { return visibleWindows(kTitle) == std::vector<std::string>{window}; }))
      << program.output();
  EXPECT_TRUE(eventually([&] { return activeWindow() == window; })) << activeWindow();
  closeAndExpectCleanExit(program);
}

TEST_F(StartTest, TheWindowKeepsItsBoundsAndTheVolumeAcrossStarts) {
  {
    Program program({});
    ASSERT_TRUE(waitForWindow(kTitle, kStartLimit)) << program.output();
    const auto id = visibleWindows(kTitle).front();
    commandOutput({"xdotool", "windowmove", "--sync", id, "210", "120"});
    commandOutput({"xdotool", "windowsize", "--sync", id, "1000", "700"});
    ASSERT_TRUE(
        eventually([] { return commandOutput({"playerctl", "--player=kestrune", "volume", "0.4"}).has_value(); }));
    closeAndExpectCleanExit(program);
  }
  Program again({});
  ASSERT_TRUE(waitForWindow(kTitle, kStartLimit)) << again.output();
  const auto id = visibleWindows(kTitle).front();
  std::string geometry;
  EXPECT_TRUE(eventually(
      [&] {
        geometry = commandOutput({"xdotool", "getwindowgeometry", id}).value_or("");
        return geometry.find("Position: 210,120") != std::string::npos &&
               geometry.find("Geometry: 1000x700") != std::string::npos;
      },
      std::chrono::seconds(5)))
      << geometry;
  closeAndExpectCleanExit(again);
}

TEST_F(StartTest, TheLibrarysQueueComesBackPausedWhereItWasOnceTheLibraryOpens) {
  const auto music = std::filesystem::temp_directory_path() / "start-music";
  std::filesystem::create_directories(music);
  commandOutput({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=330:duration=60",
                 "-metadata", "title=Kept Tone", (music / "kept.flac").string()});
  addMusicFolder(music.string());
  const auto seconds = [] {
    const auto out = commandOutput({"playerctl", "--player=kestrune", "position"});
    return out ? std::stod(*out) : -1.0;
  };
  std::string title;
  double leftAt = 0;
  {
    // Space plays the library once the shell shows it; a press before that is not heard.
    Program program({});
    ASSERT_TRUE(waitForWindow(kTitle, kStartLimit)) << program.output();
    const auto id = visibleWindows(kTitle).front();
    ASSERT_TRUE(eventually(
        [&] {
          commandOutput({"xdotool", "windowactivate", "--sync", id});
          commandOutput({"xdotool", "key", "space"});
          return eventually([] { return mediaControl("status") == "Playing"; }, std::chrono::seconds(4));
        },
        std::chrono::seconds(60)))
        << program.output();
    title = mediaControl("xesam:title");
    commandOutput({"playerctl", "--player=kestrune", "position", "12"});
    ASSERT_TRUE(eventually([&] { return seconds() >= 12; })) << program.output();
    commandOutput({"playerctl", "--player=kestrune", "pause"});
    ASSERT_TRUE(eventually([] { return mediaControl("status") == "Paused"; })) << program.output();
    leftAt = seconds();
    closeAndExpectCleanExit(program);
  }
  Program again({});
  ASSERT_TRUE(waitForWindow(kTitle, kStartLimit)) << again.output();
  // The library opens behind the splash first, which takes its time under load, and the media controls may learn
  // the track, its position and that it is paused one after the other; it never plays on its own meanwhile.
  bool played = false;
  std::string status;
  double at = -1;
  EXPECT_TRUE(eventually(
      [&] {
        status = mediaControl("status");
        played = played || status == "Playing";
        at = seconds();
        return mediaControl("xesam:title") == title && status == "Paused" && std::abs(at - leftAt) <= 1.5;
      },
      std::chrono::seconds(60)))
      << title << " " << status << " at " << at << " s, left at " << leftAt << " s\n"
      << again.output();
  EXPECT_FALSE(played);
  closeAndExpectCleanExit(again);
}

}  // namespace
}  // namespace desktop
