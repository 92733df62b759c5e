// The visualizer in the real program, driven by keys as a user drives it: the tunnel's keys open it, Escape and its
// own key close it and bring it back, and a choice in the sidebar shows the page chosen.

#include <gtest/gtest.h>

#include "desktop/desktop_suite.hpp"
#include "desktop/program.hpp"

namespace desktop {
namespace {

constexpr std::chrono::seconds kLimit{30};
constexpr const char* kTitle = "Kestrune";
/// What the bar's visualizer button is named while the visualizer shows.
constexpr const char* kShowing = "Close visualizer";

class VisualizerDesktopTest : public DesktopSuite {
 protected:
  void SetUp() override { addMusicFolder(oneTrackMusic().string()); }

  static void key(const std::string& keys) { commandOutput({"xdotool", "key", "--clearmodifiers", keys}); }
  static bool showing() { return shows(kShowing); }
};

TEST_F(VisualizerDesktopTest, EscapeItsKeyAndTheSidebarCloseTheTunnelAndTheKeyStillWorksAfterwards) {
  Program program({});
  ASSERT_TRUE(waitForWindow(kTitle, kLimit)) << program.output();
  const auto id = visibleWindows(kTitle).front();
  commandOutput({"xdotool", "windowmove", "--sync", id, "0", "0"});
  commandOutput({"xdotool", "windowsize", "--sync", id, "1440", "900"});
  commandOutput({"xdotool", "windowactivate", "--sync", id});
  ASSERT_TRUE(eventually([] { return shows("Visualizer"); })) << shown();

  // The tunnel's keys open it, and Escape closes it.
  key("ctrl+alt+shift+v");
  ASSERT_TRUE(eventually(showing)) << shown();
  key("Escape");
  EXPECT_TRUE(eventually([] { return !showing(); })) << "Escape left the tunnel up";

  // After that its own key brings it back and takes it away again.
  key("v");
  EXPECT_TRUE(eventually(showing)) << "V after Escape did not open it";
  key("v");
  EXPECT_TRUE(eventually([] { return !showing(); })) << "V did not close it";

  // A section chosen in the sidebar shows its page in place of the visualizer.
  key("ctrl+alt+shift+v");
  ASSERT_TRUE(eventually(showing));
  ASSERT_TRUE(pressButton("Albums")) << shown();
  EXPECT_TRUE(eventually([] { return !showing(); })) << "the sidebar's choice left the visualizer over the page";

  commandOutput({"wmctrl", "-F", "-c", kTitle});
  EXPECT_EQ(program.waitForExit(std::chrono::seconds(30)), 0) << program.output();
}

}  // namespace
}  // namespace desktop
