// Albums in the real program: the sidebar opens it over a folder of albums with their own covers, and the covers
// show at wide and narrow sizes.
#include <filesystem>

#include <gtest/gtest.h>

#include "desktop/library_window.hpp"
#include "support/keyring.hpp"
#include "support/pulse_server.hpp"

namespace desktop {
namespace {

TEST(AlbumsDesktopTest, TheSidebarOpensAlbumsWithTheirCovers) {
  support::PrivateKeyring keyring;
  support::PulseServer pulse;
  const auto music = std::filesystem::temp_directory_path() / "albums-music";
  // Each album one track, as a tagger leaves it: title "Opening", the album, artist, genre, year and cover.
  const std::vector<TaggedTrack> albums = {
      {"Opening", "Blue Hours", "Ada Lane", "Jazz", "1994", "gradients=s=500x500:c0=0x3b1f8f:c1=0xf08a5d:seed=1"},
      {"Opening", "夜の雨", "佐藤 健", "Rock", "2003", "gradients=s=500x500:c0=0x0f5257:c1=0x9be564:seed=2"},
      {"Opening", "A Very Long Album Title That Keeps Going Well Past The Edge Of Its Card",
       "The Longest Named Ensemble", "Classical", "2011", "mandelbrot=s=500x500"},
      {"Opening", "Кино и музыка", "Группа", "Rock", "1988", "gradients=s=500x500:c0=0x6a0572:c1=0xab83a1:seed=4"},
      {"Opening", "Ünïcødé Dreams", "Zoë", "Electronic", "2020", "testsrc2=s=500x500"},
      {"Opening", "موسيقى الليل", "فرقة", "World", "1975", "gradients=s=500x500:c0=0x1b998b:c1=0xfffd82:seed=6"},
      {"Opening", "Quiet", "Mira", "Ambient", "2016", "gradients=s=500x500:c0=0x2e294e:c1=0xd90368:seed=7"},
      {"Opening", "Harbour Lights", "North Sea", "Folk", "1999", "gradients=s=500x500:c0=0x541388:c1=0xf1e9da:seed=8"},
  };
  for (std::size_t i = 0; i < albums.size(); ++i) makeTrack(music, static_cast<int>(i), albums[i]);
  const AddedFolder added(music);

  Program program({});
  const auto id = openWideWindow();
  ASSERT_FALSE(id.empty()) << program.output();
  shot(1440, 900, "albums-home");
  // The row the sidebar shows under Home.
  const std::uint32_t before = pixelAt(700, 250);
  commandOutput({"xdotool", "mousemove", "--sync", "83", "194", "click", "1"});
  ASSERT_TRUE(eventually([&] { return pixelAt(700, 250) != before; })) << program.output();
  // The covers are the page's own pictures: the grid's first cover starts under the header.
  EXPECT_TRUE(eventually([] { return pixelAt(300, 250) != kPanel; })) << program.output();
  settled(1440, 900, "albums-wide");
  commandOutput({"xdotool", "windowsize", "--sync", id, "760", "700"});
  settled(760, 700, "albums-narrow");
  closeWindow(kTitle);
  program.waitForExit(std::chrono::seconds(10));
}

}  // namespace
}  // namespace desktop
