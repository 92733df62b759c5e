// The sidebar's foot: its heights, the analyzer's button opening and closing it, and the analyzer's menu in the
// wide and the narrow sidebar.
#include "ui/shell/sidebar_foot.hpp"

#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "state/app_settings.hpp"
#include "theme/colors.hpp"
#include "view/box.hpp"
#include "view/overlay.hpp"
#include "view/provide.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace ui::shell {
namespace {

using namespace std::chrono_literals;

// Loads from empty in-memory preferences before setting the analyzer, so each test starts from the
// defaults and no choice carries over from another test.
std::shared_ptr<state::AppSettings> settingsWith(bool open) {
  auto settings = base::make<state::AppSettings>();
  base::runSync(settings->load(base::Preferences::inMemory()), 5s);
  base::runSync(settings->setAnalyzerOpen(open), 5s);
  return settings;
}

// Copies the labels in menu order and leaves dividers out, so comparisons check the order of the
// entries but not their grouping.
std::vector<std::string> labels(const std::vector<fx::FxMenuEntry>& menu) {
  std::vector<std::string> out;
  for (const auto& entry : menu)
    if (!entry.divider) out.push_back(entry.label);
  return out;
}

// The label must be one the menu has. The result refers into the menu, so a menu that is used over
// several statements needs a name of its own.
const fx::FxMenuEntry& entry(const std::vector<fx::FxMenuEntry>& menu, const std::string& label) {
  return *std::ranges::find_if(menu, [&](const auto& e) { return e.label == label; });
}

TEST(SidebarFoot, HeightsFollowTheSidebar) {
  struct Case {
    bool narrow;
    double pad, available, closed, open;
  };
  // In the short cases half of 140 is 70, which is under the full 84 and so becomes the open
  // height; half of 80 is 40, which is under the closed 54, so open stays at 54.
  for (const auto& c : {Case{false, 12, 800, 54, 84}, Case{true, 8, 800, 84, 120},
                        // Short sidebars: half the height, never less than closed.
                        Case{false, 12, 140, 54, 70}, Case{false, 12, 80, 54, 54}}) {
    const auto h = footHeights(c.narrow, c.pad, c.available);
    EXPECT_EQ(h.closed, c.closed) << c.available;
    EXPECT_EQ(h.open, c.open) << c.available;
  }
}

TEST(SidebarFoot, TheAnalyzerButtonOpensTheAnalyzerAndTheListMakesRoom) {
  auto settings = settingsWith(false);
  // Declared before the tester, which is destroyed first, because the body writes to it through a
  // reference on every build.
  double footHeight = 0;
  view::Tester t(view::Overlay{.child =
                                   view::ProvideService<state::AppSettings>{
                                       .service = settings,
                                       .child = view::Box{.child = SidebarFoot{.pad = 12,
                                                                               .body =
                                                                                   [&](view::Context&, double f) {
                                                                                     footHeight = f;
                                                                                     return view::View(view::Box{});
                                                                                   }}}}},
                 {.size = {240, 700}});
  // The tester has built the tree once by now, so the body has already been handed the closed
  // height.
  EXPECT_EQ(footHeight, 54);
  t.tap(view::By::label("Spectrum analyzer"));
  EXPECT_TRUE(settings->analyzerOpen());
  // The setting has changed by the end of the tap, but the height is read only after 300 ms, once
  // the foot has had time to open.
  t.advance(300ms);
  // Half of the 700 available is far above 84, so the wide foot opens to its full height.
  EXPECT_EQ(footHeight, 84);
  EXPECT_TRUE(t.exists(view::By::label("Hide the analyzer")));
  EXPECT_TRUE(t.exists(view::By::label("Collapse the sidebar")));
}

TEST(SidebarFoot, TheMenuOffersWhatEachWidthShows) {
  auto settings = settingsWith(true);
  const auto wide = analyzerMenu(settings, false);
  EXPECT_EQ(labels(wide), (std::vector<std::string>{"Spectrum", "Scope", "Pre EQ", "Post EQ", "Bands", "Speed",
                                                    "Peak hold", "Color"}));
  const auto narrow = analyzerMenu(settings, true);
  const auto shown = labels(narrow);
  // The narrow menu has no choice between spectrum and scope, so it starts at the entry that comes
  // third in the wide one.
  EXPECT_EQ(shown.front(), "Pre EQ");
  for (const char* absent : {"Spectrum", "Scope", "Bands", "Speed"})
    EXPECT_EQ(std::ranges::count(shown, absent), 0) << absent;
  // A count of exactly one also catches an entry that is listed twice.
  for (const char* present : {"Meters", "True peak", "Integrated", "Range", "24 dB", "60 dB", "Peak hold", "Color"})
    EXPECT_EQ(std::ranges::count(shown, present), 1) << present;

  // The values beside the entries are small and faint, in the wide and the narrow menu.
  for (const auto* withValue : {&entry(wide, "Bands"), &entry(wide, "Speed"), &entry(narrow, "VU")}) {
    const auto* value = withValue->trailing.as<view::Text>();
    // The cast gives null when the trailing view is not a text, so this stops the test before the
    // style is read.
    ASSERT_NE(value, nullptr) << withValue->label;
    EXPECT_EQ(value->style.size, 12) << withValue->label;
    EXPECT_EQ(value->style.color, theme::FxColors{}.faint) << withValue->label;
  }
  // Nothing has set the bands yet, so this is the default, read before the taps below change it.
  EXPECT_EQ(entry(wide, "Bands").trailing.as<view::Text>()->text, "20");
  EXPECT_EQ(entry(narrow, "VU").trailing.as<view::Text>()->text, "VU");

  // Choices store their setting and show it chosen next time.
  EXPECT_EQ(entry(wide, "Post EQ").checked, true);
  entry(wide, "Pre EQ").onTap();
  // The tap only starts the storing, so the loop has to run until the setting has changed.
  ASSERT_TRUE(base::runUntil([&] { return !settings->analyzerPostEq(); }, 5s));
  // An entry's check mark is fixed when its menu is built, so the menu is made again to see the
  // new choice. The older one still serves for its callbacks.
  EXPECT_EQ(entry(analyzerMenu(settings, false), "Pre EQ").checked, true);
  // The submenu is built on request and kept in a variable, since the entry looked up next refers
  // into it.
  const auto bands = entry(wide, "Bands").submenu();
  entry(bands, "64").onTap();
  ASSERT_TRUE(base::runUntil([&] { return settings->analyzerBands() == 64; }, 5s));
  const auto range = entry(narrow, "48 dB");
  range.onTap();
  ASSERT_TRUE(base::runUntil([&] { return settings->analyzerRange() == 48; }, 5s));
  const auto colors = entry(wide, "Color").submenu();
  EXPECT_EQ(labels(colors), (std::vector<std::string>{"Kestrune", "Classic", "Ice", "Ember", "Mono", "Stealth"}));
  entry(colors, "Ember").onTap();
  ASSERT_TRUE(base::runUntil([&] { return settings->analyzerColors() == state::AnalyzerColors::ember; }, 5s));
}

}  // namespace
}  // namespace ui::shell
