// The Window page's mini player group and its position picker: the group only with second windows, the screen
// choice only with two displays (a display unplugged since reads as the main window's), the caption, a corner
// picked on the drawing, and the picker's two layouts either side of 448 px.
#include "ui/settings/mini_picker.hpp"

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "ui/settings/pages.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/provide.hpp"
#include "view/testing/tester.hpp"

namespace settings {
namespace {

using state::ScreenCorner;
using view::By;
using view::View;

// Each display has the same name and size, so only the left edge tells two apart: display(1920)
// spans 1920 to 3840. The work area ends 40 px above the bottom of the frame.
windows::DisplayInfo display(double left) {
  return {.name = "DP", .frame = {left, 0, left + 1920, 1080}, .workArea = {left, 0, left + 1920, 1040}};
}

// The pointer leads into the page's own groups, so the page must outlive it. Null means that no
// group has the id.
const SettingGroup* groupOf(const SettingPageDef& page, const std::string& id) {
  for (const auto& group : page.groups)
    if (group.id == id) return &group;
  return nullptr;
}

/// The position row of the mini player group.
Row positionRow(const SettingsFacts& facts) {
  // The position row is nested: it is the first child of the group's first row. It is returned by
  // value because the group is local.
  const auto group = miniGroup(facts);
  return group.rows.at(0).info().children.at(0);
}

TEST(MiniPlayerGroup, ShowsOnlyWithSecondWindowsAndOffersScreensOnlyWithTwoDisplays) {
  // Default facts have neither second windows nor an installed copy, and either one would bring
  // the openFile group in.
  EXPECT_FALSE(groupOf(windowPage({}), "mini"));
  EXPECT_FALSE(groupOf(windowPage({}), "openFile"));
  const SettingsFacts one{.secondWindows = true, .displays = {display(0)}};
  ASSERT_TRUE(groupOf(windowPage(one), "mini"));
  EXPECT_TRUE(groupOf(windowPage(one), "openFile"));
  EXPECT_EQ(positionRow(one).parts().size(), 1u);
  EXPECT_EQ(positionRow(one).info().description, "Pick the corner it appears at.");

  const SettingsFacts two{.secondWindows = true, .displays = {display(0), display(1920)}};
  const auto position = positionRow(two);
  // Guards the parts()[1] accesses below, which exist only with two displays.
  ASSERT_EQ(position.parts().size(), 2u);
  EXPECT_EQ(position.info().description, "Pick a corner, then the screen it appears on.");
  std::vector<std::string> labels;
  for (const auto& option : position.parts()[1].choice()->options()) labels.push_back(option.label);
  // Both displays are called DP, so their labels need the side added to be told apart.
  EXPECT_EQ(labels, (std::vector<std::string>{"The main window\u2019s", "DP, left", "DP, right"}));

  // A display stored and since unplugged reads as the main window's, and counts as unchanged.
  auto settings = base::make<state::AppSettings>();
  // The stored form is the name, then the left and top edge. HDMI-2@3840,0 matches neither
  // display, while DP@1920,0 below is display(1920). runSync finishes the write before the row
  // reads it.
  base::runSync(settings->setMiniDisplay("HDMI-2@3840,0"));
  const auto& screen = *position.parts()[1].as<ChoiceRow<std::string>>();
  EXPECT_EQ(screen.get(*settings), "");
  EXPECT_FALSE(position.parts()[1].isModified(*settings));
  base::runSync(settings->setMiniDisplay("DP@1920,0"));
  EXPECT_TRUE(position.parts()[1].isModified(*settings));
}

TEST(OpeningAudioFilesGroup, HoldsTheFileManagerSwitchesOnlyForAnInstalledCopy) {
  struct Case {
    bool secondWindows;
    bool installed;
    std::vector<std::string> keys;
  };
  // Second windows add the view row and an installed copy adds the two shell rows, independently
  // of each other. Keys are compared in order, so with both the shell rows must come first.
  for (const auto& [secondWindows, installed, keys] :
       std::vector<Case>{{false, false, {}},
                         {true, false, {"openFile.view"}},
                         {false, true, {"shell.openWith", "shell.listedOpenWith"}},
                         {true, true, {"shell.openWith", "shell.listedOpenWith", "openFile.view"}}}) {
    const SettingsFacts facts{.secondWindows = secondWindows, .installedCopy = installed};
    const auto page = windowPage(facts);
    const auto* group = groupOf(page, "openFile");
    // Stays empty when the group is missing, which is what the first case expects.
    std::vector<std::string> found;
    if (group)
      for (const auto& row : group->rows) found.push_back(row.key());
    EXPECT_EQ(found, keys) << secondWindows << installed;
    // Startup is there on every machine; it is the launch row that says when it cannot be used.
    EXPECT_TRUE(groupOf(page, "startup"));
  }
}

class MiniPickerTest : public ::testing::Test {
 protected:
  View picker(bool screens, double width) {
    const SettingsFacts facts{.secondWindows = true,
                              .displays = screens ? std::vector{display(0), display(1920)} : std::vector{display(0)}};
    const auto position = positionRow(facts);
    MiniPositionPicker view{.corner = *position.parts()[0].as<ChoiceRow<ScreenCorner>>()};
    // With one display the row has no second part to read, so the picker's screen stays unset.
    if (screens) view.screen = *position.parts()[1].as<ChoiceRow<std::string>>();
    // The box fixes the picker's width whatever the tester's size, which lets the layout test
    // compare 448 and 447 px inside the same 600 px surface.
    return view::ProvideService<state::AppSettings>{
        .service = settings_,
        .child = view::Row{.children = {view::Box{.width = width, .child = view}}, .cross = view::CrossAxis::start}};
  }
  // Shared by every picker a test builds, so a corner tapped in one shows in the next. Each test
  // gets a new fixture and so starts from defaults.
  std::shared_ptr<state::AppSettings> settings_ = base::make<state::AppSettings>();
};

TEST_F(MiniPickerTest, TheCaptionNamesTheCornerAndTheScreenAndACellPicksItsCorner) {
  view::Tester t(picker(true, 600), {.size = {600, 300}});
  EXPECT_TRUE(t.exists(By::text("Bottom right \u00b7 the main window\u2019s screen")));
  EXPECT_TRUE(t.exists(By::text("Slides in on that screen, as it does on a track change.")));
  t.tap(By::label("Top left"));
  t.advance(base::Duration(200));
  EXPECT_EQ(settings_->miniCorner(), ScreenCorner::topLeft);
  // This change is made behind the picker's back, and its caption must still follow.
  base::runSync(settings_->setMiniDisplay("DP@1920,0"));
  t.advance(base::Duration(200));
  EXPECT_TRUE(t.exists(By::text("Top left \u00b7 DP, right")));

  view::Tester single(picker(false, 600), {.size = {600, 300}});
  // The settings still hold the top left corner and DP@1920,0 from above, yet with one display the
  // caption names the corner alone.
  EXPECT_TRUE(single.exists(By::text("Top left")));
  EXPECT_TRUE(single.exists(By::text("Slides in, as it does on a track change.")));
  EXPECT_FALSE(single.exists(By::text("Screen")));
}

TEST_F(MiniPickerTest, FromA448PxWidthTheSideColumnStandsBesideTheDrawing) {
  // The two widths sit on either side of the switch, so moving it by a single pixel fails one of
  // the layouts.
  view::Tester wide(picker(false, 448), {.size = {600, 400}});
  view::Tester narrow(picker(false, 447), {.size = {600, 400}});
  const auto caption = wide.rectOf(By::text("Bottom right"));
  const auto beside = wide.rectOf(By::text("Preview"));
  // Beside means that Preview starts past the caption's right edge and also sits higher than it.
  // In the narrow layout it comes below the caption instead.
  EXPECT_GT(beside.x, caption.x + caption.width);
  EXPECT_LT(beside.y, caption.y);
  const auto under = narrow.rectOf(By::text("Preview"));
  EXPECT_GT(under.y, narrow.rectOf(By::text("Bottom right")).y);
  // Preview without a mini player runs the drawing's slide alone.
  narrow.tap(By::text("Preview"));
  narrow.advance(base::Duration(800));
  // The label finds a corner cell rather than the caption, so this checks that the drawing is
  // still there after the slide.
  EXPECT_TRUE(narrow.exists(By::label("Bottom right")));
}

}  // namespace
}  // namespace settings
