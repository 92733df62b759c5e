// Tracks and Starred in the real program: the sidebar opens them over a folder of tracks with long and non-Latin
// titles, a row's menu opens on a right-click, and both show at wide and narrow sizes.
#include <array>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "desktop/library_window.hpp"
#include "desktop/program.hpp"
#include "support/keyring.hpp"
#include "support/pulse_server.hpp"
#include "support/supysonic_server.hpp"

namespace desktop {
namespace {

// Walks one running program through both pages and both sizes in sequence, so each step starts
// from the state the step before left: the menu opens on the Tracks page, and Starred is opened
// while the window is already narrow.
TEST(TracksDesktopTest, TheSidebarOpensTracksAndStarred) {
  // The keyring, the sound server and the added folder are declared before the program, so they
  // are destroyed after it and exist for its whole run.
  support::PrivateKeyring keyring;
  support::PulseServer pulse;
  const auto music = std::filesystem::temp_directory_path() / "tracks-music";
  const std::vector<TaggedTrack> tracks = {
      {.title = "Morning Light",
       .album = "Blue Hours",
       .artist = "Ada Lane",
       .cover = "gradients=s=400x400:c0=0x3b1f8f:c1=0xf08a5d:seed=1"},
      {.title = "夜の雨に濡れて",
       .album = "夜の雨",
       .artist = "佐藤 健",
       .cover = "gradients=s=400x400:c0=0x0f5257:c1=0x9be564:seed=2"},
      {.title = "A Very Long Track Title That Keeps Going Well Past The Edge Of Its Column And Further Still",
       .album = "A Very Long Album Title That Keeps Going Well Past The Edge Of Its Card",
       .artist = "The Longest Named Ensemble",
       .cover = "mandelbrot=s=400x400"},
      {.title = "Песня о море",
       .album = "Кино и музыка",
       .artist = "Группа",
       .cover = "gradients=s=400x400:c0=0x6a0572:c1=0xab83a1:seed=4"},
      {.title = "أغنية الليل",
       .album = "موسيقى الليل",
       .artist = "فرقة",
       .cover = "gradients=s=400x400:c0=0x1b998b:c1=0xfffd82:seed=6"},
      {.title = "Ünïcødé Dreams", .album = "Zoë Sessions", .artist = "Zoë", .cover = "testsrc2=s=400x400"},
  };
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    // A copy, since the list is const; the tone and length are the same for all the tracks, and
    // the index passed to makeTrack tells them apart.
    auto track = tracks[i];
    track.tone = 330;
    track.seconds = 3;
    makeTrack(music, static_cast<int>(i), track);
  }
  // Added once the tracks are written and before the program starts, so the first start already
  // has a library.
  const AddedFolder added(music);

  Program program({});
  const auto id = openWideWindow();
  ASSERT_FALSE(id.empty()) << program.output();
  // One pixel inside the page area stands for the whole page: it is read before the press, and a
  // different colour there afterwards means that the page has changed. It has to be read before
  // Tracks is pressed, or there would be nothing to compare with.
  const std::uint32_t before = pixelAt(700, 250);
  ASSERT_TRUE(eventually([] { return pressButton("Tracks"); })) << program.output();
  ASSERT_TRUE(eventually([&] { return pixelAt(700, 250) != before; })) << program.output();
  settled(1440, 900, "tracks-wide");
  // A right-click on the first row opens its menu over the page.
  commandOutput({"xdotool", "mousemove", "--sync", "600", "255", "click", "3"});
  // A fixed pause gives the menu time to open, as no condition is polled for it here.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  settled(1440, 900, "tracks-menu");
  // The menu is dismissed before the resize, so that it does not cover the narrow page.
  commandOutput({"xdotool", "key", "Escape"});
  commandOutput({"xdotool", "windowsize", "--sync", id, "800", "600"});
  settled(800, 600, "tracks-narrow");
  ASSERT_TRUE(eventually([] { return pressButton("Starred"); })) << program.output();
  settled(800, 600, "starred-narrow");
  closeWindow(kTitle);
  program.waitForExit(std::chrono::seconds(10));
}

/// The start of a script that finds the first accessible node named by its first argument, as `hit`, in each
/// program's tree in turn.
constexpr const char* kFindNode = R"(
import sys, pyatspi
def walk(node, depth):
    if node is None or depth > 60: return None
    if node.name == sys.argv[1]: return node
    for i in range(node.childCount):
        hit = walk(node.getChildAtIndex(i), depth + 1)
        if hit: return hit
    return None
for app in pyatspi.Registry.getDesktop(0):
    hit = walk(app, 0)
)";

/// The window-relative centre of the first accessible node named `name`.
std::optional<std::array<int, 2>> centreOf(const std::string& name) {
  // The added text continues the loop that kFindNode ends in: its four spaces put the test inside
  // the loop, while the unindented exit with 1 runs only after every program's tree was searched
  // without a hit. Halves are rounded down: x = 100 with a width of 41 prints 120.
  const auto out = commandOutput({"/usr/bin/python3", "-c", std::string(kFindNode) + R"(    if hit:
        e = hit.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
        print(e.x + e.width // 2, e.y + e.height // 2)
        sys.exit(0)
sys.exit(1)
)",
                                  name});
  if (!out) return std::nullopt;
  std::array<int, 2> at{};
  // The script prints the two numbers with a space between, so "120 45" becomes {120, 45}.
  std::istringstream in(*out);
  in >> at[0] >> at[1];
  return at;
}

/// Whether the first accessible node named `name` is selected.
bool selected(const std::string& name) {
  // The script's exit status carries the answer, and has_value() turns it into a bool. The first
  // node of that name decides: if it is not selected the script exits with 1 at once, even if a
  // later node has the same name.
  return commandOutput({"/usr/bin/python3", "-c",
                        std::string(kFindNode) +
                            R"(    if hit: sys.exit(0 if hit.getState().contains(pyatspi.STATE_SELECTED) else 1)
sys.exit(1)
)",
                        name})
      .has_value();
}

TEST(TracksDesktopTest, AfterASignInTypedInTheLettersOfTheTrackListReachIt) {
  support::PrivateKeyring keyring;
  support::PulseServer pulse;
  support::SupysonicServer subsonic(std::filesystem::path(getenv("HOME")) / "tracks-supysonic", "alice", "s3cret-pass",
                                    {{.album = "Blue Hours", .artist = "Ada Lane", .title = "Morning", .track = 1},
                                     {.album = "Blue Hours", .artist = "Ada Lane", .title = "Noon", .track = 2},
                                     {.album = "Blue Hours", .artist = "Ada Lane", .title = "Evening", .track = 3}});
  Program program({});
  ASSERT_TRUE(eventuallyServing([] { return shows("Where is your music?"); })) << program.output();
  // front() needs a visible window, so this comes after the wait for the first page.
  const auto window = visibleWindows(kTitle).front();
  ASSERT_TRUE(signInToSubsonic(window, subsonic.url(), "alice", "s3cret-pass")) << program.output();
  // centreOf gives positions relative to the window, while xdotool moves the pointer in screen
  // coordinates; with the window at 0, 0 the two agree, and the clicks below rely on that.
  commandOutput({"xdotool", "windowmove", "--sync", window, "0", "0"});
  commandOutput({"xdotool", "windowsize", "--sync", window, "1440", "900"});
  ASSERT_TRUE(eventuallyServing(shellShows)) << program.output();
  ASSERT_TRUE(eventuallyServing([] { return pressButton("Tracks"); })) << program.output();
  std::optional<std::array<int, 2>> morning;
  std::optional<std::array<int, 2>> noon;
  // Both rows have to be found in the same pass, and each retry reads both positions again, so
  // neither is left over from an earlier layout.
  ASSERT_TRUE(eventuallyServing([&] {
    morning = centreOf("Morning, Ada Lane");
    noon = centreOf("Noon, Ada Lane");
    return morning && noon;
  })) << program.output();
  commandOutput(
      {"xdotool", "mousemove", "--sync", std::to_string((*morning)[0]), std::to_string((*morning)[1]), "click", "1"});
  ASSERT_TRUE(eventuallyServing([] { return selected("Morning, Ada Lane"); }));
  // Ctrl is held only around the click, which adds Noon to the selection instead of replacing
  // Morning, and is released before the plain "e" is sent below.
  commandOutput({"xdotool", "mousemove", "--sync", std::to_string((*noon)[0]), std::to_string((*noon)[1]), "keydown",
                 "ctrl", "click", "1", "keyup", "ctrl"});
  ASSERT_TRUE(eventuallyServing([] { return selected("Noon, Ada Lane") && selected("Morning, Ada Lane"); }));
  settled(1440, 900, "tracks-subsonic-selected");
  // E reaches the list, not the input method that the sign-in's fields left on, and edits the two tracks.
  key("e");
  ASSERT_TRUE(eventuallyServing([] { return shows("Edit tracks"); })) << shown();
  // The server holds three tracks, so a count of 2 shows that the sheet took the selection and not
  // the whole list.
  EXPECT_TRUE(shows("Tracks, 2 rows")) << shown();
  settled(1440, 900, "tracks-subsonic-sheet");
  closeWindow(kTitle);
  program.waitForExit(std::chrono::seconds(10));
}

}  // namespace
}  // namespace desktop
