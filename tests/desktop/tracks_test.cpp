// Tracks and Starred in the real program: the sidebar opens them over a folder of tracks with long and non-Latin
// titles, a row's menu opens on a right-click, and both show at wide and narrow sizes.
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
constexpr std::uint32_t kPanel = 0x16151A;

struct TrackSpec {
  std::string title;
  std::string album;
  std::string artist;
  std::string cover;
};

void makeTrack(const std::filesystem::path& root, int n, const TrackSpec& spec) {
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
                 "sine=frequency=330:duration=3",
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
                 "title=" + spec.title,
                 "-metadata",
                 "album=" + spec.album,
                 "-metadata",
                 "artist=" + spec.artist,
                 "-metadata",
                 "album_artist=" + spec.artist,
                 (dir / "01.flac").string()});
}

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

std::uint32_t pixelAt(int x, int y) {
  const auto raw = std::filesystem::temp_directory_path() / "tracks-pixel.rgb";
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

TEST(TracksDesktopTest, TheSidebarOpensTracksAndStarred) {
  support::PrivateKeyring keyring;
  support::PulseServer pulse;
  const auto music = std::filesystem::temp_directory_path() / "tracks-music";
  const std::vector<TrackSpec> tracks = {
      {"Morning Light", "Blue Hours", "Ada Lane", "gradients=s=400x400:c0=0x3b1f8f:c1=0xf08a5d:seed=1"},
      {"夜の雨に濡れて", "夜の雨", "佐藤 健", "gradients=s=400x400:c0=0x0f5257:c1=0x9be564:seed=2"},
      {"A Very Long Track Title That Keeps Going Well Past The Edge Of Its Column And Further Still",
       "A Very Long Album Title That Keeps Going Well Past The Edge Of Its Card", "The Longest Named Ensemble",
       "mandelbrot=s=400x400"},
      {"Песня о море", "Кино и музыка", "Группа", "gradients=s=400x400:c0=0x6a0572:c1=0xab83a1:seed=4"},
      {"أغنية الليل", "موسيقى الليل", "فرقة", "gradients=s=400x400:c0=0x1b998b:c1=0xfffd82:seed=6"},
      {"Ünïcødé Dreams", "Zoë Sessions", "Zoë", "testsrc2=s=400x400"},
  };
  for (std::size_t i = 0; i < tracks.size(); ++i) makeTrack(music, static_cast<int>(i), tracks[i]);
  struct RemovedAfter {
    std::string id;
    ~RemovedAfter() { removeMusicFolder(id); }
  } added{addMusicFolder(music.string())};

  Program program({});
  ASSERT_TRUE(waitForWindow(kTitle, kLimit)) << program.output();
  const auto id = visibleWindows(kTitle).front();
  commandOutput({"xdotool", "windowmove", "--sync", id, "0", "0"});
  commandOutput({"xdotool", "windowsize", "--sync", id, "1440", "900"});
  ASSERT_TRUE(
      eventually([] { return pixelAt(120, 450) == kPanel && pixelAt(250, 450) == kPanel; }, std::chrono::seconds(60)))
      << program.output();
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
