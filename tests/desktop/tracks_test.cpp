// Tracks and Starred in the real program: the sidebar opens them over a folder of tracks with long and non-Latin
// titles, a row's menu opens on a right-click, and both show at wide and narrow sizes.
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/library_window.hpp"
#include "support/keyring.hpp"
#include "support/pulse_server.hpp"

namespace desktop {
namespace {

TEST(TracksDesktopTest, TheSidebarOpensTracksAndStarred) {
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
    auto track = tracks[i];
    track.tone = 330;
    track.seconds = 3;
    makeTrack(music, static_cast<int>(i), track);
  }
  const AddedFolder added(music);

  Program program({});
  const auto id = openWideWindow();
  ASSERT_FALSE(id.empty()) << program.output();
  const std::uint32_t before = pixelAt(700, 250);
  ASSERT_TRUE(eventually([] { return pressButton("Tracks"); })) << program.output();
  ASSERT_TRUE(eventually([&] { return pixelAt(700, 250) != before; })) << program.output();
  settled(1440, 900, "tracks-wide");
  // A right-click on the first row opens its menu over the page.
  commandOutput({"xdotool", "mousemove", "--sync", "600", "255", "click", "3"});
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  settled(1440, 900, "tracks-menu");
  commandOutput({"xdotool", "key", "Escape"});
  commandOutput({"xdotool", "windowsize", "--sync", id, "800", "600"});
  settled(800, 600, "tracks-narrow");
  ASSERT_TRUE(eventually([] { return pressButton("Starred"); })) << program.output();
  settled(800, 600, "starred-narrow");
  closeWindow(kTitle);
  program.waitForExit(std::chrono::seconds(10));
}

}  // namespace
}  // namespace desktop
