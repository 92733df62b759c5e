// The source switcher, the source menu and the libraries menu over a real folder library: what they say, what
// choosing does to the library filter, the keys, and where the panel and the card go.
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "base/loop.hpp"
#include "support/folder_library.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/menu.hpp"
#include "ui/scope/library_menu.hpp"
#include "ui/scope/source_menu.hpp"
#include "ui/scope/source_switcher.hpp"
#include "ui/scope/source_tokens.hpp"
#include "ui/shell/screens.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/focus.hpp"
#include "view/navigator.hpp"
#include "view/overlay.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/testing/tester.hpp"

namespace ui::scope {
namespace {

// The rects read x, y, width, height. An anchor at y 40 that is 56 high ends at 96, and the menu
// starts 6 below it, at 102. Its height may run to 8 above the window's bottom: 700 - 102 - 8 =
// 590.
TEST(SourceMenuPlace, KeepsInsideTheWindowUnderItsAnchor) {
  const view::Size window{1000, 700};
  auto p = placeSourceMenu({20, 40, 220, 56}, window);
  EXPECT_EQ(p.left, 20);
  EXPECT_EQ(p.top, 102);
  EXPECT_EQ(p.maxHeight, 700 - 102 - 8);
  // An anchor too far right pulls the menu back to 296 from the window's right edge, so x 900
  // becomes 704. One too far left is pushed in to the margin of 8.
  EXPECT_EQ(placeSourceMenu({900, 40, 100, 56}, window).left, 1000 - 296);
  EXPECT_EQ(placeSourceMenu({2, 40, 100, 56}, window).left, 8);
  // Here the anchor ends at 690, so the room below would be 700 - 696 - 8 = -4. The height has a
  // floor of 120, so the menu keeps a usable size even when it cannot fit under its anchor.
  EXPECT_EQ(placeSourceMenu({20, 600, 100, 90}, window).maxHeight, 120);
  // In a window 200 wide the right-hand limit is 200 - 296 = -96, which is less than the left
  // margin. The margin of 8 wins, so the menu's start stays visible.
  EXPECT_EQ(placeSourceMenu({20, 40, 100, 56}, {200, 300}).left, 8);
}

TEST(SourceLine, AShortenedDetailKeepsItsOfflineSuffix) {
  const auto style = SourceTokens::triggerLine2(0xFFFF9F43);
  const std::string detail = "A very long server name that will never fit here +2 offline";
  // The width is measured from a shortened text in the same style, so the test holds whatever font
  // is in use. The extra 1 leaves room for rounding.
  const auto width = view::measureText("A very long… +2 offline", style).width + 1;
  const auto fitted = fitKeepingSuffix(detail, " +2 offline", style, width);
  EXPECT_TRUE(fitted.ends_with("\u2026 +2 offline")) << fitted;
  EXPECT_TRUE(fitted.starts_with("A very")) << fitted;
  EXPECT_LE(view::measureText(fitted, style).width, width);
  // A text that fits comes back unchanged, with no ellipsis put before its suffix. With an empty
  // suffix there is nothing to keep, so the text also comes back whole, even at a width of 10.
  EXPECT_EQ(fitKeepingSuffix("NAS offline", " offline", style, 500), "NAS offline");
  EXPECT_EQ(fitKeepingSuffix(detail, "", style, 10), detail);
}

}  // namespace
}  // namespace ui::scope

namespace ui::scope {
namespace {

using namespace std::chrono_literals;
using view::By;

// Every test starts from a fresh library of two folders, each of which counts as one source, with
// all of them selected. Tests that count sources or index the libraries depend on this setup and
// on its order: Records first, Tapes second.
class ScopeViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    music_.addFolder("Records", {{"Blue Hours", "Ada Lane"}});
    music_.addFolder("Tapes", {{"夜の雨", "佐藤"}});
  }

  // Wraps a view from the inside out: a panel-coloured column 244 wide, then an overlay, then the
  // services. The overlay has to lie below the services, because the menu and the card shown in it
  // look them up from there.
  view::View provided(view::View child) {
    child = view::Box{.padding = view::Insets::all(16),
                      .align = view::Alignment::topLeft(),
                      .fill = theme::builtInTheme().colors.panel,
                      .child = view::Box{.width = 244, .child = std::move(child)}};
    child = view::Overlay{.child = std::move(child)};
    child = view::ProvideService<state::LibraryFilter>{.service = music_.filter, .child = std::move(child)};
    child = view::ProvideService<state::AppSettings>{.service = music_.settings, .child = std::move(child)};
    return view::ProvideService<app::AppState>{.service = music_.appState, .child = std::move(child)};
  }

  support::FolderLibrary music_;
};

TEST_F(ScopeViewsTest, TheSwitcherSummarisesAndItsCardWaitsHalfASecond) {
  view::Tester t(provided(SourceSwitcher{}), {.size = {700, 500}});
  t.pump();
  EXPECT_TRUE(t.exists(By::text("All 2 sources")));
  EXPECT_TRUE(t.exists(By::text("Folders")));
  EXPECT_TRUE(t.exists(By::label("All 2 sources. Folders")));

  // Away within half a second: no card.
  t.hover(By::text("All 2 sources"));
  // The pointer leaves after 300 ms, and the wait then goes on to 700 ms in all. A timer that
  // leaving did not cancel would have passed its half second by then and shown the card.
  t.advance(300ms);
  t.moveTo({650, 450});
  t.advance(400ms);
  EXPECT_FALSE(t.exists(By::text("Tapes")));
  // Resting: the card lists the libraries in view; a press hides it.
  t.hover(By::text("All 2 sources"));
  t.advance(550ms);
  EXPECT_TRUE(t.exists(By::text("Records")));
  // One "Folder" line for each of the two libraries on the card.
  EXPECT_EQ(t.count(By::text("Folder")), 2u);
  t.savePng("switcher_card.png");
  // Only a press, not a whole tap. The menu lists Records too, so the check below fails if the
  // card stays and also if the menu has already opened.
  t.press(t.rectOf(By::text("All 2 sources")).center());
  t.pump();
  EXPECT_FALSE(t.exists(By::text("Records")));

  // With one library selected the second line describes that library's kind, "Local folder", in
  // place of the group name "Folders".
  music_.filter->only({music_.appState->library()->libraries().front()}, music_.appState->library()->libraries());
  t.pump();
  EXPECT_TRUE(t.exists(By::text("Local folder")));
}

TEST_F(ScopeViewsTest, TheMenuTogglesLibrariesKeepsOneAndClosesWithEscapeOnce) {
  view::Tester t(provided(SourceSwitcher{}), {.size = {700, 600}});
  t.pump();
  t.tap(By::text("All 2 sources"));
  t.settle();
  ASSERT_TRUE(t.exists(By::text("Select all")));
  EXPECT_TRUE(t.exists(By::text("Rescan folders")));
  EXPECT_TRUE(t.exists(By::label("Records")));
  t.savePng("source_menu.png");

  // A click turns a library off; the last one stays on; Alt-click chooses only that one.
  t.tap(By::label("Records"));
  t.pump();
  // The list follows the order of SetUp, so index 0 is Records and index 1 is Tapes.
  const auto libraries = music_.appState->library()->libraries();
  EXPECT_FALSE(music_.filter->isSelected(libraries[0]));
  t.tap(By::label("Tapes"));
  t.pump();
  // Records is already off, so this tap would have emptied the selection. The filter refuses that
  // and Tapes stays selected.
  EXPECT_TRUE(music_.filter->isSelected(libraries[1]));
  EXPECT_TRUE(t.exists(By::text("Tapes")));
  t.tap(By::text("Select all"));
  t.pump();
  // No selection at all stands for "everything", which differs from a selection that happens to
  // name both libraries. Select all has to go back to this state.
  EXPECT_EQ(music_.filter->selection(), std::nullopt);

  // A second click on the trigger does nothing while the menu is open; Escape closes it and is used up.
  EXPECT_TRUE(t.key("Escape"));
  t.settle();
  EXPECT_FALSE(t.exists(By::text("Select all")));

  // From the keyboard: Down on the focused trigger opens it with the first header focused; Down walks the stops.
  t.key("Tab");
  EXPECT_TRUE(t.key("Down"));
  t.settle();
  ASSERT_TRUE(t.exists(By::text("Select all")));
  // The header has the focus when the menu opens, so one Down reaches Records, and Space then
  // turns it off.
  t.key("Down");
  t.key("space");
  t.pump();
  EXPECT_FALSE(music_.filter->isSelected(libraries[0]));
  t.key("Escape");
  t.settle();
  EXPECT_FALSE(t.exists(By::text("Select all")));
}

// What assistive technology reads as focused: the nearest labelled node around the focus.
std::string focusedLabel(view::Tester& t) {
  // The focused element itself may carry no label, so the walk goes up through its parents to the
  // first label that is not empty. The result is empty when nothing has the focus or no ancestor
  // is labelled.
  auto* focus = t.stage().focused();
  for (view::Element* e = focus ? focus->element() : nullptr; e; e = e->parent())
    if (const auto* said = e->semantics(); said && !said->label.empty()) return said->label;
  return {};
}

TEST_F(ScopeViewsTest, AssistiveTechnologyPressesEveryLineAndHearsWhereTheKeysAre) {
  view::Tester t(provided(SourceSwitcher{}), {.size = {700, 600}});
  t.pump();
  t.key("Tab");
  t.key("Down");
  t.settle();
  ASSERT_TRUE(t.exists(By::text("Select all")));
  EXPECT_EQ(focusedLabel(t), "Folders");
  t.key("Down");
  EXPECT_EQ(focusedLabel(t), "Records");
  t.key("Down");
  EXPECT_EQ(focusedLabel(t), "Tapes");

  // A library is a check box that a press toggles; the footer's entries press as a click does.
  const auto libraries = music_.appState->library()->libraries();
  // Looks the element up again on each call, because a toggle may rebuild the line and leave an
  // earlier reference stale.
  const auto checked = [&](const std::string& name) { return t.one(By::label(name)).semantics()->checked; };
  EXPECT_EQ(checked("Records"), true);
  t.activate(By::label("Records"));
  EXPECT_FALSE(music_.filter->isSelected(libraries[0]));
  EXPECT_EQ(checked("Records"), false);
  t.activate(By::label("Select all"));
  EXPECT_EQ(music_.filter->selection(), std::nullopt);
  EXPECT_EQ(checked("Records"), true);
  // With all on, Select all can do nothing and says so.
  EXPECT_FALSE(t.one(By::label("Select all")).semantics()->enabled);
  // Activating a disabled element throws, so a press that assistive technology should not be
  // offered cannot pass unnoticed here.
  EXPECT_THROW(t.activate(By::label("Select all")), std::exception);
}

TEST_F(ScopeViewsTest, InALongMenuDownInTheFilterGoesToTheFirstHeader) {
  // Five more folders and the two from SetUp make the 7 sources named on the trigger, which is
  // enough for the menu to show its filter field.
  for (int i = 1; i <= 5; ++i) music_.addFolder("Shelf " + std::to_string(i), {{"Song", "Ada Lane"}});
  view::Tester t(provided(SourceSwitcher{}), {.size = {700, 700}});
  t.pump();
  t.tap(By::text("All 7 sources"));
  t.settle();
  ASSERT_TRUE(t.exists(By::label("Filter sources")));
  EXPECT_TRUE(t.exists(By::label("Shelf 3")));
  // Down leaves the field for the folders' header, which Space folds.
  t.tap(By::label("Filter sources"));
  t.key("Down");
  // Space proves where the focus went: in the field it would be typed as text, while on the header
  // it folds the group and hides Shelf 3.
  t.key("space");
  t.settle();
  EXPECT_FALSE(t.exists(By::label("Shelf 3")));
  EXPECT_TRUE(t.exists(By::text("Select all")));
  // Assistive technology hears the header closed and opens it with a press.
  const auto header = By::matching(
      [](const view::Element& e) {
        // Matches the role as well as the label, so that only the header's button is found and its
        // expanded state can be read.
        const auto* said = e.semantics();
        return said && said->role == view::Role::button && said->label == "Folders";
      },
      "the folders' header");
  EXPECT_EQ(t.one(header).semantics()->expanded, false);
  t.activate(header);
  t.settle();
  EXPECT_TRUE(t.exists(By::label("Shelf 3")));
  EXPECT_EQ(t.one(header).semantics()->expanded, true);
}

TEST_F(ScopeViewsTest, ManageSourcesOpensTheSettingsOnTheSourcesOnlyWhenTheProgramHasThem) {
  // No Screens service is provided here, so the menu has nothing to open the settings with and
  // leaves the entry out.
  view::Tester bare(provided(SourceSwitcher{}), {.size = {700, 600}});
  bare.pump();
  bare.tap(By::text("All 2 sources"));
  bare.settle();
  EXPECT_FALSE(bare.exists(By::text("Manage sources\u2026")));
  bare.key("Escape");
  bare.settle();

  // As in the window, the menu lies in the overlay over the root navigator, on which the settings open.
  std::optional<std::string> opened;
  auto screens = std::make_shared<ui::shell::Screens>();
  screens->openSettings = [&](view::Context& from, std::optional<std::string> row) {
    // The settings are pushed on the root navigator, so the context handed over must be able to
    // reach it. The menu's own place in the overlay is not enough for that, since the overlay lies
    // above the navigator.
    EXPECT_NO_THROW(view::navigatorOf(from, true));
    // A call without a row is recorded as an empty string, which keeps it apart from no call at
    // all, where the value stays unset.
    opened = row.value_or("");
  };
  // The builder holds its own copy of the page, so it can return the same view each time it runs.
  auto page = provided(SourceSwitcher{});
  view::Tester t(
      view::ProvideService<ui::shell::Screens>{
          .service = screens,
          .child =
              view::Overlay{.child = view::Navigator{.initial = {.builder = [page](view::Context&) { return page; },
                                                                 .duration = base::Duration(0)},
                                                     .root = true}}},
      {.size = {700, 600}});
  t.pump();
  t.tap(By::text("All 2 sources"));
  t.settle();
  t.tap(By::text("Manage sources\u2026"));
  t.settle();
  EXPECT_EQ(opened, "sources");
  EXPECT_FALSE(t.exists(By::text("Select all")));
}

TEST(ScopeOffline, AnOfflineServerWarnsInTheSwitcherAndItsNoticeOffersRetry) {
  support::FolderLibrary music;
  auto server = base::json::parse(R"([{"id":"subsonic:127.0.0.1:9/","kind":"subsonic","tag":"s","name":"Attic",
      "url":"http://ann:pw@127.0.0.1:9/music/library/share","user":"ann"}])");
  // The server has to be saved before the reload, which is what makes the library read it.
  base::runSync(music.preferences()->setText("servers", server.dump()));
  music.reload();
  music.addFolder("Records", {{"Blue Hours", "Ada Lane"}});
  auto all = music.appState->library()->libraries();
  // The server cannot be reached to name its libraries, so one is written by hand. Its id starts
  // with "s", the tag in the saved entry, which ties it to that server. Selecting it brings the
  // server into the switcher's scope.
  all.push_back({.id = "s~1", .name = "Music"});
  music.filter->only({{.id = "s~1", .name = "Music"}, all.front()}, all);
  // Shows the switcher twice side by side, at full width and in its narrow form, so both take part
  // in the offline state.
  view::Tester t(
      view::ProvideService<app::AppState>{
          .service = music.appState,
          .child =
              view::ProvideService<state::AppSettings>{
                  .service = music.settings,
                  .child =
                      view::ProvideService<state::LibraryFilter>{
                          .service = music.filter,
                          .child = view::Overlay{.child = view::Box{.padding = view::Insets::all(16),
                                                                    .align = view::Alignment::topLeft(),
                                                                    .fill = theme::builtInTheme().colors.panel,
                                                                    .child = view::Row{.children = {view::Box{.width = 244, .child = SourceSwitcher{}}, view::Gap{16},
                                                                                                    view::Box{
                                                                                                        .width = 68,
                                                                                                        .child = SourceSwitcher{.narrow =
                                                                                                                                    true}}},
                                                                                       .cross = view::CrossAxis::start,
                                                                                       .shrink = true}}}}}},
      {.size = {700, 600}});
  // The connection fails on the loop some time later, so each round pumps the view and looks
  // again. On a timeout the message prints the texts that were on screen.
  ASSERT_TRUE(base::runUntil([&] {
    t.pump();
    return t.exists(By::text("Attic on 127.0.0.1 offline"));
  })) << ::testing::PrintToString(t.texts());
  t.tap(By::text("Attic on 127.0.0.1 offline"));
  t.settle();
  EXPECT_TRUE(t.exists(By::textContaining("Not reachable since")));
  EXPECT_TRUE(t.exists(By::label("Retry Attic on 127.0.0.1")));
  // The saved url holds the user name and password in front of the host. The shown name takes only
  // the host from it, and this check keeps the password out of the notice.
  EXPECT_FALSE(t.exists(By::textContaining("pw@")));
  t.savePng("source_menu_offline.png");
}

TEST(ScopeOffline, AServerThatSignedOutSendsTheUserToManageSourcesInsteadOfRetrying) {
  support::FolderLibrary music;
  // The entry has neither a url nor anything to sign in with, so trying again could not succeed.
  // The notice therefore has to offer signing in, and the Retry button must be absent.
  auto server = base::json::parse(R"([{"id":"plex:c","kind":"plex","tag":"s","name":"Den"}])");
  base::runSync(music.preferences()->setText("servers", server.dump()));
  music.reload();
  music.addFolder("Records", {{"Blue Hours", "Ada Lane"}});
  std::optional<std::string> opened;
  auto screens = std::make_shared<ui::shell::Screens>();
  screens->openSettings = [&](view::Context&, std::optional<std::string> row) { opened = row.value_or(""); };
  view::Tester t(
      view::ProvideService<app::AppState>{.service = music.appState,
                                          .child =
                                              view::ProvideService<state::AppSettings>{
                                                  .service = music.settings,
                                                  .child =
                                                      view::ProvideService<state::LibraryFilter>{
                                                          .service = music.filter,
                                                          .child =
                                                              view::ProvideService<ui::shell::Screens>{
                                                                  .service = screens,
                                                                  .child = view::Overlay{.child = view::Box{.padding = view::Insets::all(
                                                                                                                16),
                                                                                                            .align = view::Alignment::topLeft(),
                                                                                                            .child = view::Box{.width =
                                                                                                                                   244,
                                                                                                                               .child = SourceSwitcher{}}}}}}}},
      {.size = {700, 600}});
  ASSERT_TRUE(base::runUntil([&] {
    t.pump();
    return t.exists(By::textContaining("offline"));
  })) << ::testing::PrintToString(t.texts());
  t.tap(By::textContaining("offline"));
  t.settle();
  const auto signIn = By::label("Sign in to Den again in Manage sources");
  ASSERT_TRUE(t.exists(signIn)) << ::testing::PrintToString(t.texts());
  EXPECT_FALSE(t.exists(By::label("Retry Den")));
  t.tap(signIn);
  t.settle();
  // The notice's button leads to the same settings row as the menu's Manage sources entry.
  EXPECT_EQ(opened, "sources");
}

TEST_F(ScopeViewsTest, LibrariesMenuLightsEveryLampForAllAndTogglesOne) {
  // The entries are a snapshot of the filter at the time of the call. The list has to be built
  // again after each tap to see what changed.
  const auto entries = libraryMenuEntries(music_.appState, music_.appState->library(), music_.filter);
  ASSERT_EQ(entries.size(), 2u);  // one group: no divider
  EXPECT_FALSE(entries[0].muted);
  EXPECT_TRUE(entries[0].keepOpen);
  // From "all", a tap turns off only this library: Records goes dark and Tapes stays lit.
  entries[0].onTap();
  const auto after = libraryMenuEntries(music_.appState, music_.appState->library(), music_.filter);
  EXPECT_TRUE(after[0].muted);
  EXPECT_FALSE(after[1].muted);
  after[1].onTap();  // the last one selected stays
  EXPECT_FALSE(libraryMenuEntries(music_.appState, music_.appState->library(), music_.filter)[1].muted);
}

}  // namespace
}  // namespace ui::scope
