// Albums in the real program: the sidebar opens it over a folder of albums with their own covers, and the covers
// show at wide and narrow sizes.
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/program.hpp"
#include "support/keyring.hpp"
#include "support/pulse_server.hpp"

namespace desktop {
namespace {

constexpr std::chrono::seconds kLimit{30};
constexpr const char* kTitle = "Kestrune";

struct AlbumSpec {
  std::string title;
  std::string artist;
  std::string genre;
  std::string year;
  /// An ffmpeg picture source for the cover.
  std::string cover;
};

/// One short track per album, with the cover embedded, as a tagger leaves it.
void makeAlbum(const std::filesystem::path& root, int n, const AlbumSpec& spec) {
  const auto dir = root / ("album" + std::to_string(n));
  std::filesystem::create_directories(dir);
  const auto cover = (dir / "cover.png").string();
  commandOutput({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", spec.cover, "-frames:v", "1", cover});
  commandOutput({"ffmpeg",
                 "-loglevel",
                 "error",
                 "-y",
                 "-f",
                 "lavfi",
                 "-i",
                 "sine=frequency=440:duration=2",
                 "-i",
                 cover,
                 "-map",
                 "0",
                 "-map",
                 "1",
                 "-c:v",
                 "png",
                 "-disposition:v",
                 "attached_pic",
                 "-metadata",
                 "title=Opening",
                 "-metadata",
                 "album=" + spec.title,
                 "-metadata",
                 "artist=" + spec.artist,
                 "-metadata",
                 "album_artist=" + spec.artist,
                 "-metadata",
                 "genre=" + spec.genre,
                 "-metadata",
                 "date=" + spec.year,
                 (dir / "01.flac").string()});
}

/// Saves what the display shows of the window's top-left `width` × `height` as a PNG in the shots folder.
std::string shot(int width, int height, const std::string& name) {
  const auto folder = std::filesystem::temp_directory_path() / "shots";
  std::filesystem::create_directories(folder);
  const auto path = (folder / (name + ".png")).string();
  commandOutput({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", "0", "-video_size",
                 std::to_string(width) + "x" + std::to_string(height), "-i", std::string(getenv("DISPLAY")) + "+0,0",
                 "-frames:v", "1", path});
  if (const char* keep = getenv("KESTRUNE_SHOTS"))
    std::filesystem::copy_file(path, std::filesystem::path(keep) / (name + ".png"),
                               std::filesystem::copy_options::overwrite_existing);
  return path;
}

/// The colour at (x, y) of the display, as packed RGB.
std::uint32_t pixelAt(int x, int y) {
  const auto raw = std::filesystem::temp_directory_path() / "albums-pixel.rgb";
  commandOutput({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", "0", "-video_size", "1x1", "-i",
                 std::string(getenv("DISPLAY")) + "+" + std::to_string(x) + "," + std::to_string(y), "-frames:v", "1",
                 "-f", "rawvideo", "-pix_fmt", "rgb24", raw.string()});
  std::ifstream in(raw, std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  if (bytes.size() < 3) return 0xFFFFFFFF;
  return (std::uint32_t(std::uint8_t(bytes[0])) << 16) | (std::uint32_t(std::uint8_t(bytes[1])) << 8) |
         std::uint8_t(bytes[2]);
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = kLimit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return condition();
}

constexpr std::uint32_t kPanel = 0x16151A;

/// Saves the shot once two in a row show the same.
void settled(int width, int height, const std::string& name) {
  std::string last;
  for (int i = 0; i < 50; ++i) {
    std::ifstream in(shot(width, height, name), std::ios::binary);
    std::string now(std::istreambuf_iterator<char>(in), {});
    if (now == last) return;
    last = std::move(now);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

TEST(AlbumsDesktopTest, TheSidebarOpensAlbumsWithTheirCovers) {
  support::PrivateKeyring keyring;
  support::PulseServer pulse;
  const auto music = std::filesystem::temp_directory_path() / "albums-music";
  const std::vector<AlbumSpec> albums = {
      {"Blue Hours", "Ada Lane", "Jazz", "1994", "gradients=s=500x500:c0=0x3b1f8f:c1=0xf08a5d:seed=1"},
      {"夜の雨", "佐藤 健", "Rock", "2003", "gradients=s=500x500:c0=0x0f5257:c1=0x9be564:seed=2"},
      {"A Very Long Album Title That Keeps Going Well Past The Edge Of Its Card", "The Longest Named Ensemble",
       "Classical", "2011", "mandelbrot=s=500x500"},
      {"Кино и музыка", "Группа", "Rock", "1988", "gradients=s=500x500:c0=0x6a0572:c1=0xab83a1:seed=4"},
      {"Ünïcødé Dreams", "Zoë", "Electronic", "2020", "testsrc2=s=500x500"},
      {"موسيقى الليل", "فرقة", "World", "1975", "gradients=s=500x500:c0=0x1b998b:c1=0xfffd82:seed=6"},
      {"Quiet", "Mira", "Ambient", "2016", "gradients=s=500x500:c0=0x2e294e:c1=0xd90368:seed=7"},
      {"Harbour Lights", "North Sea", "Folk", "1999", "gradients=s=500x500:c0=0x541388:c1=0xf1e9da:seed=8"},
  };
  for (std::size_t i = 0; i < albums.size(); ++i) makeAlbum(music, static_cast<int>(i), albums[i]);
  // The desktop tests share one user's library: take these albums out again once the program has ended, so that
  // the tests after this one see only their own music.
  struct RemovedAfter {
    std::string id;
    ~RemovedAfter() { removeMusicFolder(id); }
  } added{addMusicFolder(music.string())};

  Program program({});
  ASSERT_TRUE(waitForWindow(kTitle, kLimit)) << program.output();
  const auto id = visibleWindows(kTitle).front();
  commandOutput({"xdotool", "windowmove", "--sync", id, "0", "0"});
  commandOutput({"xdotool", "windowsize", "--sync", id, "1440", "900"});
  // The shell is up once the sidebar's card and the page's card show.
  ASSERT_TRUE(
      eventually([] { return pixelAt(120, 450) == kPanel && pixelAt(250, 450) == kPanel; }, std::chrono::seconds(60)))
      << program.output();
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
