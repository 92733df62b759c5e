// The tag sheet in the real program: twelve tracks selected on the Tracks page and edited at once, first as a dialog
// over the window, then, once its view menu says so, in a window "Edit tracks" of its own, where a paste from
// xclip lands in the files; the window's bounds are kept over a restart.
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/library_window.hpp"
#include "support/keyring.hpp"
#include "support/pulse_server.hpp"

namespace desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

/// Selects every track of the Tracks page and opens their editing with E.
bool editEveryTrack() {
  if (!eventually([] { return pressButton("Tracks"); })) return false;
  std::this_thread::sleep_for(600ms);
  commandOutput({"xdotool", "mousemove", "--sync", "600", "255", "click", "1"});
  std::this_thread::sleep_for(300ms);
  key("ctrl+a");
  key("e");
  return true;
}

bool sheetShows() {
  return eventually([] {
    for (const auto& name : accessibleNames())
      if (name == "Tracks, 12 rows") return true;
    return false;
  });
}

/// The frame of the window titled `title`: x, y, width and height.
std::vector<int> geometryOf(const std::string& title) {
  const auto ids = visibleWindows(title);
  if (ids.empty()) return {};
  const auto out = commandOutput({"xdotool", "getwindowgeometry", "--shell", ids.front()}).value_or("");
  std::vector<int> values(4, -1);
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    for (auto [name, index] : {std::pair{"X=", 0}, {"Y=", 1}, {"WIDTH=", 2}, {"HEIGHT=", 3}})
      if (line.starts_with(name))
        values[static_cast<std::size_t>(index)] = std::stoi(line.substr(std::string(name).size()));
  }
  return values;
}

std::string titleOf(const fs::path& file) {
  return commandOutput({"/usr/bin/python3", "-c",
                        "import mutagen, sys\nf = mutagen.File(sys.argv[1], easy=True)\nprint((f.get('title') or "
                        "[''])[0], end='')",
                        file.string()})
      .value_or("?");
}

TEST(TagSheetDesktopTest, TheSheetOpensInItsOwnWindowTakesAPasteAndKeepsItsBounds) {
  support::PrivateKeyring keyring;
  support::PulseServer pulse;
  const auto music = fs::temp_directory_path() / "sheet-music";
  for (int i = 0; i < 12; ++i)
    makeTrack(music, i,
              {.title = "Take " + std::to_string(i + 1),
               .album = "Sessions",
               .artist = "Ada Lane",
               .cover = "gradients=s=200x200:c0=0x3b1f8f:c1=0xf08a5d:seed=" + std::to_string(i),
               .seconds = 1});
  const AddedFolder added(music);
  std::vector<int> kept;
  {
    Program program({});
    ASSERT_FALSE(openWideWindow().empty()) << program.output();
    ASSERT_TRUE(editEveryTrack()) << program.output();
    ASSERT_TRUE(sheetShows()) << program.output();
    EXPECT_TRUE(visibleWindows("Edit tracks").empty()) << "a dialog over the window at first";
    settled(1440, 900, "tag-sheet-dialog");

    // The view menu moves the sheet into a window of its own from the next opening on.
    ASSERT_TRUE(eventually([] { return pressButton("View"); })) << program.output();
    ASSERT_TRUE(eventually([] { return pressEntry("Open in its own window"); })) << program.output();
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(eventually([] { return pressButton("Cancel"); })) << program.output();
    ASSERT_TRUE(eventually([] {
      for (const auto& name : accessibleNames())
        if (name == "Tracks, 12 rows") return false;
      return true;
    })) << program.output();

    key("e");
    ASSERT_TRUE(waitForWindow("Edit tracks", kLimit)) << program.output();
    ASSERT_TRUE(sheetShows()) << program.output();
    const auto window = visibleWindows("Edit tracks").front();
    commandOutput({"xdotool", "windowactivate", "--sync", window});
    // A click on the first title, as a user starts.
    commandOutput({"xdotool", "mousemove", "--window", window, "--sync", "120", "175", "click", "1"});
    // Three titles from another program's clipboard, pasted at the first title and saved with Ctrl+S.
    commandOutput({"sh", "-c", "printf 'First\\nSecond\\nThird\\n' | xclip -selection clipboard >/dev/null 2>&1"});
    std::this_thread::sleep_for(300ms);
    key("ctrl+v");
    std::this_thread::sleep_for(500ms);
    shot(1440, 900, "tag-sheet-pasted");
    key("ctrl+s");
    ASSERT_TRUE(eventually([] { return visibleWindows("Edit tracks").empty(); })) << program.output();
    // The files take the titles (mutagen reads them).
    std::multiset<std::string> titles;
    EXPECT_TRUE(eventually([&] {
      titles.clear();
      for (int i = 0; i < 12; ++i) titles.insert(titleOf(music / ("album" + std::to_string(i)) / "01.flac"));
      return titles.count("First") + titles.count("Second") + titles.count("Third") == 3;
    })) << ::testing::PrintToString(titles);
    EXPECT_EQ(titles.size(), 12u);

    // Opened again, moved and made smaller, then closed by the desktop's close button.
    key("e");
    ASSERT_TRUE(waitForWindow("Edit tracks", kLimit)) << program.output();
    const auto again = visibleWindows("Edit tracks").front();
    commandOutput({"xdotool", "windowsize", "--sync", again, "900", "560"});
    commandOutput({"xdotool", "windowmove", "--sync", again, "220", "160"});
    std::this_thread::sleep_for(500ms);
    kept = geometryOf("Edit tracks");
    settled(1440, 900, "tag-sheet-window");
    closeWindow("Edit tracks");
    ASSERT_TRUE(eventually([] { return visibleWindows("Edit tracks").empty(); })) << program.output();
    closeWindow(kTitle);
    program.waitForExit(10s);
  }
  ASSERT_EQ(kept.size(), 4u);
  {
    Program program({});
    ASSERT_FALSE(openWideWindow().empty()) << program.output();
    ASSERT_TRUE(editEveryTrack()) << program.output();
    ASSERT_TRUE(waitForWindow("Edit tracks", kLimit)) << program.output();
    ASSERT_TRUE(eventually([&] { return geometryOf("Edit tracks") == kept; }, 10s))
        << "kept " << kept[0] << "," << kept[1] << " " << kept[2] << "x" << kept[3] << "\n"
        << program.output();
    closeWindow("Edit tracks");
    closeWindow(kTitle);
    program.waitForExit(10s);
  }
}

TEST(TagSheetDesktopTest, ClosingTheWindowWhileTheCoverChooserIsOpenQuits) {
  support::PrivateKeyring keyring;
  support::PulseServer pulse;
  const auto music = fs::temp_directory_path() / "sheet-chooser-music";
  for (int i = 0; i < 12; ++i)
    makeTrack(music, i,
              {.title = "Take " + std::to_string(i + 1),
               .album = "Sessions",
               .artist = "Ada Lane",
               .cover = "color=c=0x3b1f8f:s=64x64",
               .seconds = 1});
  const AddedFolder added(music);
  Program program({});
  ASSERT_FALSE(openWideWindow().empty()) << program.output();
  ASSERT_TRUE(editEveryTrack()) << program.output();
  ASSERT_TRUE(sheetShows()) << program.output();
  ASSERT_TRUE(eventually([] { return pressButton("Cover"); })) << program.output();
  ASSERT_TRUE(eventually([] { return pressEntry("From a file\u2026"); })) << program.output();
  ASSERT_TRUE(waitForWindow("Choose a cover", kLimit)) << program.output();
  // The menu key opens the chooser's file list menu, a popover that takes the toolkit's grab.
  const auto chooser = visibleWindows("Choose a cover").front();
  commandOutput({"xdotool", "windowactivate", "--sync", chooser});
  ASSERT_TRUE(eventually([&] { return commandOutput({"xdotool", "getactivewindow"}) == chooser + "\n"; }));
  // A key sent before the chooser's list has the focus is lost; the menu's entries show once it opens.
  const auto menuOpens = [] {
    key("Menu");
    return eventually([] { return shows("Show Hidden Files"); }, 5s);
  };
  ASSERT_TRUE(menuOpens() || menuOpens()) << program.output();
  // The desktop's close of the main window, as a person gives it with the chooser still open over the sheet.
  closeWindow(kTitle);
  EXPECT_TRUE(program.waitForExit(15s)) << "the program stays after its window was closed\n" << program.output();
  EXPECT_TRUE(visibleWindows("Choose a cover").empty());
}

}  // namespace
}  // namespace desktop
