// The collapsed player in the real program: the window collapses from its header, the player's pages open from its
// menu and Escape unwinds them one at a time, at a phone's size and with two panes from 660 px.
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/desktop_suite.hpp"
#include "desktop/program.hpp"

namespace desktop {
namespace {

constexpr std::chrono::seconds kLimit{30};
constexpr const char* kTitle = "Kestrune";

bool named(const std::string& name) {
  const auto names = accessibleNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

/// Saves what the display shows of the window at the top left as a PNG (into KESTRUNE_SHOTS too when set).
void shot(int width, int height, const std::string& name) {
  const auto folder = std::filesystem::temp_directory_path() / "shots";
  std::filesystem::create_directories(folder);
  const auto path = folder / (name + ".png");
  const std::string display = std::string(getenv("DISPLAY")) + "+0,0";
  commandOutput({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", "0", "-video_size",
                 std::to_string(width) + "x" + std::to_string(height), "-i", display, "-frames:v", "1", path.string()});
  if (const char* keep = getenv("KESTRUNE_SHOTS"))
    std::filesystem::copy_file(path, std::filesystem::path(keep) / (name + ".png"),
                               std::filesystem::copy_options::overwrite_existing);
}

class CollapsedTest : public DesktopSuite {
 protected:
  static void SetUpTestSuite() {
    DesktopSuite::SetUpTestSuite();
    const auto music = std::filesystem::temp_directory_path() / "collapsed-music";
    std::filesystem::create_directories(music);
    const std::vector<std::tuple<std::string, std::string, std::string>> albums{
        {"Morning", "Ada Lane", "orange"},
        {"夜の海", "佐藤 花子", "teal"},
        {"A Very Long Album Title That Goes On", "Bo", "purple"}};
    int n = 0;
    for (const auto& [album, artist, colour] : albums) {
      // Each album in a folder of its own, with its own cover.
      const auto folder = music / ("album" + std::to_string(n));
      std::filesystem::create_directories(folder);
      const auto cover = folder / "cover.png";
      commandOutput({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=c=" + colour + ":s=300x300",
                     "-frames:v", "1", cover.string()});
      for (int track = 1; track <= 2; ++track) {
        const auto file = folder / ("track" + std::to_string(track) + ".flac");
        commandOutput({"ffmpeg",
                       "-loglevel",
                       "error",
                       "-y",
                       "-f",
                       "lavfi",
                       "-i",
                       "sine=frequency=330:duration=20",
                       "-i",
                       cover.string(),
                       "-map",
                       "0",
                       "-map",
                       "1",
                       "-c:v",
                       "png",
                       "-disposition:v",
                       "attached_pic",
                       "-metadata",
                       "title=Song " + std::to_string(track) + " of " + album,
                       "-metadata",
                       "album=" + album,
                       "-metadata",
                       "artist=" + artist,
                       "-metadata",
                       "album_artist=" + artist,
                       "-metadata",
                       "track=" + std::to_string(track),
                       file.string()});
      }
      ++n;
    }
  }

  /// Each test's home has the music in its library, as a first run leaves it.
  void SetUp() override { addMusicFolder((std::filesystem::temp_directory_path() / "collapsed-music").string()); }

  std::string window() {
    auto ids = visibleWindows(kTitle);
    return ids.empty() ? std::string() : ids.front();
  }

  void place(int width, int height) {
    const auto id = window();
    commandOutput({"xdotool", "windowmove", "--sync", id, "0", "0"});
    commandOutput({"xdotool", "windowsize", "--sync", id, std::to_string(width), std::to_string(height)});
    commandOutput({"xdotool", "windowactivate", "--sync", id});
  }
};

TEST_F(CollapsedTest, PagesOpenFromTheMenuAndEscapeUnwindsThem) {
  Program program({});
  ASSERT_TRUE(waitForWindow(kTitle, kLimit)) << program.output();
  place(1440, 900);
  // The library is on screen once its sidebar lists the sections.
  ASSERT_TRUE(eventually([] { return named("Artists"); })) << program.output();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ASSERT_TRUE(pressEntry("Collapse the window")) << program.output();
  ASSERT_TRUE(eventually([] { return named("Back to the full library"); })) << program.output();
  place(360, 640);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  shot(360, 640, "collapsed-now-playing-360");
  ASSERT_TRUE(eventually([] { return named("Menu"); })) << ::testing::PrintToString(accessibleNames());

  ASSERT_TRUE(pressEntry("Menu"));
  ASSERT_TRUE(eventually([] { return pressEntry("Albums"); })) << program.output();
  ASSERT_TRUE(eventually([] { return named("Morning") && named("Back"); })) << program.output();
  shot(360, 640, "collapsed-albums-360");
  ASSERT_TRUE(pressEntry("Morning"));
  ASSERT_TRUE(eventually([] { return named("Song 2 of Morning"); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  shot(360, 640, "collapsed-album-360");

  // Escape goes back to the albums, then to now playing, and then stays there.
  key("Escape");
  ASSERT_TRUE(eventually([] { return !named("Song 2 of Morning") && named("Morning"); }));
  key("Escape");
  ASSERT_TRUE(eventually([] { return !named("Back") && !named("Morning"); }))
      << ::testing::PrintToString(accessibleNames());
  key("Escape");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(named("Back"));
  EXPECT_TRUE(named("Menu"));

  // The queue and history keys open their pages in the player, and Escape leaves them.
  for (const char* command : {"q", "h"}) {
    key(command);
    ASSERT_TRUE(eventually([] { return named("Back"); })) << command;
    key("Escape");
    ASSERT_TRUE(eventually([] { return !named("Back"); })) << command;
  }

  // Playing shows on the page and in the strip over the other pages.
  ASSERT_TRUE(pressEntry("Menu"));
  ASSERT_TRUE(eventually([] { return pressEntry("Shuffle everything"); }));
  ASSERT_TRUE(eventually([] { return named("Pause"); })) << ::testing::PrintToString(accessibleNames());
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  shot(360, 640, "collapsed-playing-360");

  ASSERT_TRUE(pressEntry("Menu"));
  ASSERT_TRUE(eventually([] { return pressEntry("Artists"); }));
  ASSERT_TRUE(eventually([] { return named("佐藤 花子"); }));
  place(660, 640);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  shot(660, 640, "collapsed-artists-660");
  place(800, 640);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  shot(800, 640, "collapsed-artists-800");
  ASSERT_TRUE(pressEntry("Ada Lane"));
  ASSERT_TRUE(eventually([] { return named("Morning"); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  shot(800, 640, "collapsed-artist-800");
  key("Escape");
  key("Escape");
  ASSERT_TRUE(eventually([] { return !named("佐藤 花子"); }));
  shot(800, 640, "collapsed-wide-800");

  ASSERT_TRUE(pressEntry("Back to the full library"));
  ASSERT_TRUE(eventually([] { return named("Collapse the window"); })) << program.output();
}

}  // namespace
}  // namespace desktop
