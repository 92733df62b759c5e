// The library shell in the real program: with a folder of music it opens on the shell, the sidebar follows the
// window's width and its own collapse button, and keys run the player's commands.
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/desktop_suite.hpp"
#include "desktop/program.hpp"

namespace desktop {
namespace {

constexpr std::chrono::seconds kLimit{30};
constexpr const char* kTitle = "Kestrune";

/// The colours the shell paints: the window behind the cards, and the cards.
constexpr std::uint32_t kWindow = 0x0B0A0E;
constexpr std::uint32_t kPanel = 0x16151A;

/// What the display shows of the window's top-left `width` × `height`, as packed RGB, saved as PNG beside it.
class Shot {
 public:
  Shot(int width, int height, const std::string& name) : width_(width) {
    const auto folder = std::filesystem::temp_directory_path() / "shots";
    std::filesystem::create_directories(folder);
    const auto raw = folder / (name + ".rgb");
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string display = std::string(getenv("DISPLAY")) + "+0,0";
    commandOutput({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", "0", "-video_size", size, "-i",
                   display, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", raw.string()});
    std::ifstream in(raw, std::ios::binary);
    pixels_.assign(std::istreambuf_iterator<char>(in), {});
    path_ = (folder / (name + ".png")).string();
    commandOutput({"ffmpeg", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-video_size", size,
                   "-i", raw.string(), path_});
    if (const char* keep = getenv("KESTRUNE_SHOTS")) {
      std::filesystem::copy_file(path_, std::filesystem::path(keep) / (name + ".png"),
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
  std::uint32_t at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width_ + x) * 3;
    if (i + 2 >= pixels_.size()) return 0xFFFFFFFF;
    return (std::uint32_t(std::uint8_t(pixels_[i])) << 16) | (std::uint32_t(std::uint8_t(pixels_[i + 1])) << 8) |
           std::uint8_t(pixels_[i + 2]);
  }
  const std::string& path() const { return path_; }
  /// The pixels of rows `top` to `bottom` from column `left` on, for comparing what two shots show.
  std::string rows(int top, int bottom, int left) const {
    std::string out;
    for (int y = top; y < bottom; ++y) {
      const std::size_t start = (static_cast<std::size_t>(y) * width_ + left) * 3;
      if (start < pixels_.size()) out += pixels_.substr(start, (width_ - left) * 3);
    }
    return out;
  }

 private:
  int width_;
  std::string pixels_;
  std::string path_;
};

/// The page area once it has stopped moving: two shots in a row that show the same.
std::string settledPage(const std::string& name) {
  std::string last;
  for (int i = 0; i < 100; ++i) {
    auto now = Shot(1440, 900, name).rows(60, 880, 250);
    if (now == last) return now;
    last = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  return last;
}

void clickAt(int x, int y) {
  commandOutput({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
}

class ShellTest : public DesktopSuite {
 protected:
  /// The user's folder of music, added to each test's library before the program starts, as a first run leaves it.
  void SetUp() override { addMusicFolder(oneTrackMusic().string()); }

  std::string window() {
    auto ids = visibleWindows(kTitle);
    return ids.empty() ? std::string() : ids.front();
  }

  void place(const std::string& id, int width, int height) {
    commandOutput({"xdotool", "windowmove", "--sync", id, "0", "0"});
    commandOutput({"xdotool", "windowsize", "--sync", id, std::to_string(width), std::to_string(height)});
  }
};

TEST_F(ShellTest, TheSidebarFollowsTheWidthAndKeysRunThePlayer) {
  Program program({});
  ASSERT_TRUE(waitForWindow(kTitle, kLimit)) << program.output();
  const auto id = window();
  place(id, 1440, 900);

  // Wide: the sidebar's card ends 4 px before the content card, and the window shows between them.
  ASSERT_TRUE(eventually([] {
    Shot shot(1440, 900, "shell-1440");
    return shot.at(120, 450) == kPanel && shot.at(242, 450) == kWindow && shot.at(250, 450) == kPanel;
  })) << program.output();

  // Keys of the window run the player's commands: Space plays the library, and pauses it again.
  commandOutput({"xdotool", "windowactivate", "--sync", id});
  auto status = [] {
    auto out = commandOutput({"playerctl", "--player=kestrune", "status"});
    return out ? out->substr(0, out->find('\n')) : std::string();
  };
  commandOutput({"xdotool", "key", "space"});
  EXPECT_TRUE(eventually([&] { return status() == "Playing"; })) << status();
  commandOutput({"xdotool", "key", "space"});
  EXPECT_TRUE(eventually([&] { return status() == "Paused"; })) << status();

  // Back and Forward: Home's "See all" opens a page in the page area; Back returns, Forward brings it back. A page
  // that holds still right after a click may be the one the program has not left yet, so each step waits for the
  // page it should reach.
  const auto home = settledPage("shell-home");
  std::string recent;
  clickAt(468, 423);
  EXPECT_TRUE(eventually([&] { return (recent = settledPage("shell-recent")) != home; }));
  clickAt(262, 24);
  EXPECT_TRUE(eventually([&] { return settledPage("shell-back") == home; }));
  clickAt(292, 24);
  EXPECT_TRUE(eventually([&] { return settledPage("shell-forward") == recent; }));
  clickAt(262, 24);
  EXPECT_TRUE(eventually([&] { return settledPage("shell-back-again") == home; }));

  // Settings open as a dialog over the page, and Escape closes it.
  clickAt(1277, 24);
  EXPECT_TRUE(eventually([&] { return settledPage("shell-settings") != home; }));
  commandOutput({"xdotool", "key", "Escape"});
  // The pointer still rests on the settings button, which now shows its tip: move it off to compare the page.
  commandOutput({"xdotool", "mousemove", "--sync", "700", "24"});
  EXPECT_TRUE(eventually([&] { return settledPage("shell-settings-back") == home; }));

  // Narrow window: the sidebar narrows at once and the content card widens into its place.
  place(id, 800, 600);
  EXPECT_TRUE(eventually([] {
    Shot shot(800, 600, "shell-800");
    return shot.at(66, 300) == kWindow && shot.at(76, 300) == kPanel;
  }));

  // The foot's button, above the now-playing bar, collapses the sidebar in a wide window too.
  place(id, 1440, 900);
  ASSERT_TRUE(eventually([] { return Shot(1440, 900, "shell-wide-again").at(242, 450) == kWindow; }));
  commandOutput({"xdotool", "mousemove", "--sync", "212", "785", "click", "1"});
  EXPECT_TRUE(eventually([] {
    Shot shot(1440, 900, "shell-collapsed");
    return shot.at(66, 450) == kWindow && shot.at(76, 450) == kPanel;
  }));

  commandOutput({"wmctrl", "-F", "-c", kTitle});
  EXPECT_EQ(program.waitForExit(std::chrono::seconds(30)), 0) << program.output();
}

}  // namespace
}  // namespace desktop
