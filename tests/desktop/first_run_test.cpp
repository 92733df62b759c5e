// A first run in the real program: it offers the kinds of sources, takes a folder through the desktop's folder chooser
// and shows the folder's albums on Home; the next start goes straight to Home.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "desktop/program.hpp"
#include "support/audio_fixtures.hpp"
#include "support/keyring.hpp"

namespace desktop {
namespace {

constexpr std::chrono::seconds kLimit{40};
constexpr const char* kTitle = "Kestrune";
constexpr const char* kChooser = "Choose a music folder";
/// The first run's button that adds a folder.
constexpr const char* kChooseFolder = "Choose folder";
/// The fill of the first run's buttons.
constexpr std::uint32_t kButtonFill = 0xEFFF3D;
/// The colours of the covers the albums carry.
const std::vector<std::pair<std::string, std::uint32_t>> kCovers = {
    {"0x1E90FF", 0x1E90FF}, {"0xFF4500", 0xFF4500}, {"0x32CD32", 0x32CD32}};

/// What the display shows, as packed RGB; saved as a PNG under `name` in the shots folder (and in $KESTRUNE_SHOTS).
class Screen {
 public:
  explicit Screen(const std::string& name) {
    const auto folder = std::filesystem::temp_directory_path() / "shots";
    std::filesystem::create_directories(folder);
    const auto raw = folder / (name + ".rgb");
    const auto geometry = commandOutput({"xdotool", "getdisplaygeometry"}).value_or("");
    std::sscanf(geometry.c_str(), "%d %d", &width_, &height_);
    const std::string size = std::to_string(width_) + "x" + std::to_string(height_);
    commandOutput({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", size, "-i",
                   std::string(getenv("DISPLAY")) + "+0,0", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24",
                   raw.string()});
    std::ifstream in(raw, std::ios::binary);
    pixels_.assign(std::istreambuf_iterator<char>(in), {});
    const auto png = folder / (name + ".png");
    commandOutput({"ffmpeg", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-video_size", size,
                   "-i", raw.string(), png.string()});
    if (const char* keep = getenv("KESTRUNE_SHOTS"))
      std::filesystem::copy_file(png, std::filesystem::path(keep) / (name + ".png"),
                                 std::filesystem::copy_options::overwrite_existing);
  }

  /// How many pixels are within a small distance of the colour, and the centre of those.
  std::pair<int, std::pair<int, int>> find(std::uint32_t colour) const {
    long sx = 0, sy = 0;
    int count = 0;
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) {
        if (near(x, y, colour)) ++count, sx += x, sy += y;
      }
    return {count, count ? std::pair{int(sx / count), int(sy / count)} : std::pair{0, 0}};
  }

 private:
  bool near(int x, int y, std::uint32_t colour) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width_ + x) * 3;
    if (i + 2 >= pixels_.size()) return false;
    const int r = std::uint8_t(pixels_[i]), g = std::uint8_t(pixels_[i + 1]), b = std::uint8_t(pixels_[i + 2]);
    return std::abs(r - int(colour >> 16 & 0xFF)) < 12 && std::abs(g - int(colour >> 8 & 0xFF)) < 12 &&
           std::abs(b - int(colour & 0xFF)) < 12;
  }

  int width_ = 1440;
  int height_ = 900;
  std::string pixels_;
};

/// The covers of the folder's albums are on screen.
bool coversShown(const std::string& shot) {
  Screen screen(shot);
  for (const auto& [name, colour] : kCovers)
    if (screen.find(colour).first < 2000) return false;
  return true;
}

class FirstRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { keyring_ = new support::PrivateKeyring; }
  static void TearDownTestSuite() {
    delete keyring_;
    keyring_ = nullptr;
  }

  /// The test's home has the music in its Music folder and nothing in its library.
  void SetUp() override {
    music_ = std::filesystem::path(getenv("HOME")) / "Music";
    int n = 0;
    const std::vector<std::pair<std::string, std::string>> albums = {
        {"Blue Hours", "Ada Lane"},
        {"夜の雨", "佐藤 花子"},
        {"A Very Long Album Title That Does Not Fit Anywhere", "Ørjan"}};
    for (const auto& [title, artist] : albums) {
      const auto dir = music_ / ("album" + std::to_string(n));
      std::filesystem::create_directories(dir);
      const auto cover = dir / "cover.png";
      commandOutput({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                     "color=c=" + kCovers[static_cast<std::size_t>(n)].first + ":s=300x300", "-frames:v", "1",
                     cover.string()});
      const auto file = fixtures::makeAudio(
          dir, "track",
          {.metadata = {
               {"title", "Song of " + title}, {"album", title}, {"artist", artist}, {"album_artist", artist}}});
      fixtures::embedPicture(file, fixtures::readBytes(cover), "image/png");
      std::filesystem::remove(cover);
      ++n;
    }
  }
  std::filesystem::path music_;
  static support::PrivateKeyring* keyring_;
};

support::PrivateKeyring* FirstRunTest::keyring_ = nullptr;

TEST_F(FirstRunTest, OffersTheSourcesTakesAFolderAndShowsItsAlbumsOnHomeThenStartsThere) {
  {
    Program program({});
    ASSERT_TRUE(waitForWindow(kTitle, kLimit)) << program.output();
    // The first run offers the kinds of sources, each on a card with its button; the folder's opens the chooser.
    ASSERT_TRUE(eventually([] { return pressButton(kChooseFolder); })) << program.output();
    ASSERT_TRUE(waitForWindow(kChooser, kLimit)) << program.output();
    const auto chooser = visibleWindows(kChooser).front();
    // The window behind the chooser keeps drawing: moved aside, the chooser uncovers the cards' buttons.
    commandOutput({"xdotool", "windowmove", "--sync", chooser, "1000", "600"});
    EXPECT_TRUE(eventually([] { return Screen("first-run-behind-chooser").find(kButtonFill).first > 2000; }))
        << program.output();
    // The desktop's folder chooser: the folder's path typed into its location field.
    ASSERT_TRUE(chooseFolder(kChooser, music_.string())) << focusedText(kChooser).value_or("(no field)") << "\n"
                                                         << program.output();
    EXPECT_TRUE(eventually([] { return coversShown("first-run-home"); })) << program.output();
    closeWindow(kTitle);
    EXPECT_EQ(program.waitForExit(std::chrono::seconds(30)), 0) << program.output();
    // Nothing the toolkit warned of on the way.
    const auto log = program.output();
    EXPECT_EQ(log.find("-CRITICAL **"), std::string::npos) << log;
    EXPECT_EQ(log.find("-WARNING **"), std::string::npos) << log;
  }
  // The next start goes straight to Home with the same albums.
  Program again({});
  ASSERT_TRUE(waitForWindow(kTitle, kLimit)) << again.output();
  EXPECT_TRUE(eventually([] { return coversShown("next-start-home"); })) << again.output();
  EXPECT_TRUE(visibleWindows(kChooser).empty());
  // A narrow window keeps the covers in view.
  commandOutput({"xdotool", "windowsize", visibleWindows(kTitle).front(), "820", "640"});
  EXPECT_TRUE(eventually([] { return coversShown("next-start-narrow"); })) << again.output();
  closeWindow(kTitle);
  EXPECT_EQ(again.waitForExit(std::chrono::seconds(30)), 0) << again.output();
}

}  // namespace
}  // namespace desktop
