// The application header: which buttons each user gets, Back and Forward, the word mark's room, the Collapse
// tip's key, and the drag area that moves and maximises the window without stealing its buttons' clicks.
#include "ui/shell/app_header.hpp"

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "commands/keymap.hpp"
#include "state/app_settings.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/layout.hpp"
#include "view/overlay.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/testing/tester.hpp"

namespace ui::shell {
namespace {

using namespace std::chrono_literals;
using view::By;

// Puts the header at the top of a column and lets an empty box take the remaining height, so the
// header keeps its own height in windows of different sizes.
view::View hosted(view::View header) {
  return view::Overlay{.child = view::Column{.children = {header, view::Expanded{.child = view::Box{}}}}};
}

TEST(AppHeader, ShowsOnlyTheButtonsItIsGiven) {
  int backs = 0, searches = 0;
  view::Tester t(hosted(AppHeader{.canGoBack = true,
                                  .onBack = [&] { ++backs; },
                                  .onForward = [] {},
                                  .onSearch = [&] { ++searches; },
                                  .onSettings = [] {},
                                  .onCollapse = [] {},
                                  .showBrand = true}),
                 {.size = {1440, 120}});
  for (auto label : {"Back", "Forward", "Search", "Collapse the window", "Settings", "Minimize", "Maximize", "Close"})
    EXPECT_TRUE(t.exists(By::label(label))) << label;
  EXPECT_FALSE(t.exists(By::label("Send feedback")));
  EXPECT_TRUE(t.exists(By::label("Kestrune")));

  t.tap(By::label("Back"));
  t.tap(By::label("Forward"));  // disabled: canGoForward is off
  t.tap(By::label("Search"));
  // The tap on the disabled Forward lies between these two, so it neither went back nor kept the
  // next button from working.
  EXPECT_EQ(backs, 1);
  EXPECT_EQ(searches, 1);
  t.savePng("header.png");

  // The sign-in screen's header: feedback and the window's buttons only.
  t.setRoot(hosted(AppHeader{.onFeedback = [] {}}));
  t.pump();
  EXPECT_TRUE(t.exists(By::label("Send feedback")));
  // Buttons without a handler are left out altogether, and the word mark is off unless asked for.
  for (auto label : {"Back", "Search", "Settings", "Kestrune"}) EXPECT_FALSE(t.exists(By::label(label))) << label;
  EXPECT_TRUE(t.exists(By::label("Close")));
}

TEST(AppHeader, TabReachesEveryButtonUpToTheWindowsOwn) {
  struct Case {
    AppHeader header;
    std::vector<std::string> stops;
  };
  // Forward has no handler in either case and is not among the stops. The order of each list
  // matters, as it is compared with the order in which Tab moves.
  const std::vector<Case> cases{
      {AppHeader{.canGoBack = true, .onBack = [] {}, .onSearch = [] {}, .onSettings = [] {}, .onCollapse = [] {}},
       {"Back", "Search", "Collapse the window", "Settings", "Minimize", "Maximize", "Close"}},
      // The sign-in screen's.
      {AppHeader{.onFeedback = [] {}}, {"Send feedback", "Minimize", "Maximize", "Close"}}};
  for (const auto& c : cases) {
    view::Tester t(hosted(c.header), {.size = {1440, 120}});
    EXPECT_EQ(t.tabCycle(), c.stops);
  }
  // Without handlers only Minimize, Maximize and Close remain, so the third Tab lands on Close and
  // Return asks the window to close.
  view::Tester t(hosted(AppHeader{}), {.size = {1440, 120}});
  for (int i = 0; i < 3; ++i) t.key("Tab");
  t.key("Return");
  EXPECT_EQ(t.windowRequests(), std::vector<std::string>{"close"});
}

TEST(AppHeader, DropsTheWordMarkBelowItsRoom) {
  // The limit is tested from both sides: 746 is the narrowest window that keeps the word mark and
  // 745, one pixel less, drops it.
  view::Tester t(hosted(AppHeader{.showBrand = true}), {.size = {746, 120}});
  EXPECT_TRUE(t.exists(By::label("Kestrune")));
  t.resize({745, 120});
  t.pump();
  EXPECT_FALSE(t.exists(By::label("Kestrune")));
}

TEST(AppHeader, BackStartsWhereTheContentCardStarts) {
  view::Tester t(hosted(AppHeader{.onBack = [] {}, .leadWidth = 248, .showBrand = true}), {.size = {1440, 120}});
  EXPECT_NEAR(t.rectOf(By::label("Back")).left(), 248, 0.5);
  // The sidebar narrowing alone glides Back to its new place.
  t.setRoot(hosted(AppHeader{.onBack = [] {}, .leadWidth = 400, .showBrand = true}));
  t.advance(110ms);
  // Taken 110 ms into the glide, the position has to lie strictly between 248 and 400. A jump
  // would already be at 400, and a glide that never began still at 248.
  const double midway = t.rectOf(By::label("Back")).left();
  EXPECT_GT(midway, 248);
  EXPECT_LT(midway, 400);
  t.settle();
  EXPECT_NEAR(t.rectOf(By::label("Back")).left(), 400, 0.5);
  // A window resize that changes it moves it at once.
  t.setRoot(view::LayoutBuilder{.builder = [](view::Context&, const view::Constraints& limits) {
    return hosted(AppHeader{.onBack = [] {}, .leadWidth = limits.maxWidth > 1350 ? 400 : 248, .showBrand = true});
  }});
  t.pump();
  t.resize({1300, 120});
  t.pump();
  // No time is advanced after the resize, so a glide would still be near 400 here.
  EXPECT_NEAR(t.rectOf(By::label("Back")).left(), 248, 0.5);
}

TEST(AppHeader, ANarrowLeadDropsTheWordMarkSoThatBackStillLinesUp) {
  // The narrow sidebar's lead in a window wide enough for the word mark.
  view::Tester t(hosted(AppHeader{.onBack = [] {}, .leadWidth = 72, .showBrand = true}), {.size = {800, 120}});
  EXPECT_FALSE(t.exists(By::label("Kestrune")));
  // Back can start at 72 only if the word mark leaves that space, even though an 800-wide window
  // has room for it under the limit of 746.
  EXPECT_NEAR(t.rectOf(By::label("Back")).left(), 72, 0.5);
}

TEST(AppHeader, CollapseTipFollowsTheKeymap) {
  auto settings = base::make<state::AppSettings>();
  base::runSync(settings->load(base::Preferences::inMemory()));
  auto header = [&] {
    return view::ProvideService<state::AppSettings>{.service = settings,
                                                    .child = hosted(AppHeader{.onCollapse = [] {}})};
  };
  view::Tester t(header(), {.size = {1000, 300}});
  t.hover(By::label("Collapse the window"));
  // The tip appears only after the pointer has rested for a while, so time has to pass before
  // looking.
  t.advance(600ms);
  // With a key assigned the tip has the short word as a text of its own. `By::text` compares whole
  // texts, so "Collapse the window" would not match.
  EXPECT_TRUE(t.exists(By::text("Collapse")));
  t.leaveWindow();
  t.advance(300ms);

  // Takes the key combinations away from this one command. Without a key to show, the tip falls
  // back to the full name, and the header picks up the change without being rebuilt by the test.
  base::runSync(settings->setKeymap(commands::clearCombos({}, "view.collapse")));
  t.pump();
  t.hover(By::label("Collapse the window"));
  t.advance(600ms);
  EXPECT_TRUE(t.exists(By::text("Collapse the window")));
  EXPECT_FALSE(t.exists(By::text("Collapse")));
}

TEST(DragToMove, MovesAndMaximisesFromEmptyPartsOnly) {
  int backs = 0;
  view::Tester t(hosted(AppHeader{.canGoBack = true, .onBack = [&] { ++backs; }}), {.size = {1000, 120}});
  // Between Back on the left and the window's buttons on the right, where nothing takes the press.
  const view::Point empty{500, 24};
  t.tapAt(empty);
  t.advance(50ms);
  // 50 ms after the first tap, so the two count as a double click. A single request in the list
  // shows that neither tap asked for something by itself.
  t.tapAt(empty);
  t.advance(400ms);
  EXPECT_EQ(t.windowRequests(), std::vector<std::string>{"maximize"});
  // Maximised by any means, the window offers Restore.
  EXPECT_TRUE(t.exists(By::label("Restore")));
  EXPECT_FALSE(t.exists(By::label("Maximize")));
  t.tap(By::label("Restore"));
  EXPECT_TRUE(t.exists(By::label("Maximize")));

  t.doubleTap(By::label("Back"));
  t.advance(400ms);
  // The two requests are the maximise and the restore from before. The double click on Back
  // belongs to the button and adds none.
  EXPECT_EQ(t.windowRequests().size(), 2u);
  // The double click has pressed Back, so the count starts afresh for the drag.
  backs = 0;

  // A drag that starts on Back moves the window; the press is forgotten and the next click works.
  t.drag(By::label("Back"), {40, 20});
  t.pump();
  EXPECT_EQ(t.windowRequests().back(), "move");
  // The drag began on the button, but its press must not end as a click once the window has taken
  // over the movement.
  EXPECT_EQ(backs, 0);
  t.tap(By::label("Back"));
  // Exactly one: the press that became a drag neither counts late nor blocks this click.
  EXPECT_EQ(backs, 1);
}

// The compact header offers Minimize and Close but no Maximize, and Close sends the same window
// request as in the full header.
TEST(CompactHeader, HasTheTitleAndNoMaximise) {
  view::Tester t(hosted(CompactHeader{.title = "Kestrune"}), {.size = {400, 100}});
  EXPECT_TRUE(t.exists(By::text("Kestrune")));
  EXPECT_TRUE(t.exists(By::label("Minimize")));
  EXPECT_FALSE(t.exists(By::label("Maximize")));
  t.tap(By::label("Close"));
  EXPECT_EQ(t.windowRequests(), std::vector<std::string>{"close"});
}

}  // namespace
}  // namespace ui::shell
