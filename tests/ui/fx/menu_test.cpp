// Menus: placement inside the window (also for cards larger than it), choosing rows with the pointer and by their
// shortcuts, flyouts, Escape closing one thing at a time, and the keyboard held while a menu is open.
#include "ui/fx/menu.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include "theme/fx_theme.hpp"
#include "ui/fx/menu_placement.hpp"
#include "ui/fx/toggles.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/overlay.hpp"
#include "view/semantics.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace fx {
namespace {

using view::By;
using view::Point;
using view::Size;
using view::Tester;
using view::View;

TEST(MenuPlacement, StaysEightPixelsInsideAndTheLowerBoundWins) {
  struct Case {
    Size card;
    Point at;
    bool above;
    Point expected;
  };
  const Size window{800, 600};
  const std::vector<Case> cases = {
      {{236, 200}, {100, 100}, false, {100, 100}},  // fits where asked
      {{236, 200}, {700, 100}, false, {556, 100}},  // pulled in from the right edge
      {{236, 200}, {100, 500}, false, {100, 300}},  // flips up to end at the point
      {{236, 200}, {100, 150}, true, {100, 8}},     // above, kept under the top edge
      {{236, 700}, {100, 500}, false, {100, 8}},    // taller than the window: the top stays inside
      {{900, 200}, {100, 100}, false, {8, 100}},    // wider than the window: the left stays inside
      {{236, 200}, {-50, -20}, false, {8, 8}},
  };
  for (const auto& c : cases) {
    const auto p = placeMenu(window, c.card, c.at, c.above);
    EXPECT_EQ(p.x, c.expected.x) << c.at.x << "," << c.at.y;
    EXPECT_EQ(p.y, c.expected.y) << c.at.x << "," << c.at.y;
  }
  // A pinned top holds while the card changes size, within the window.
  EXPECT_EQ(placeMenu(window, {236, 300}, {100, 500}, false, 150.0).y, 150);
  EXPECT_EQ(placeMenu(window, {236, 500}, {100, 500}, false, 150.0).y, 92);

  EXPECT_EQ(flyoutSide(window, {300, 100, 236, 32}), FlyoutSide::right);
  EXPECT_EQ(flyoutSide(window, {560, 100, 236, 32}), FlyoutSide::left);
  EXPECT_EQ(flyoutSide({400, 600}, {20, 100, 360, 32}), FlyoutSide::below);
  const auto beside = placeFlyout(window, {188, 100}, {300, 100, 236, 32});
  EXPECT_EQ(beside.x, 541);
  EXPECT_EQ(beside.y, 93);
}

TEST(MenuShortcuts, TextsNameTheirKeys) {
  using M = view::Modifiers;
  EXPECT_EQ(fxShortcutKeys("Ctrl N"), (std::vector<KeyActivator>{{"n", M{.control = true}}}));
  EXPECT_EQ(fxShortcutKeys("Ctrl+Shift+E"), (std::vector<KeyActivator>{{"e", M{.shift = true, .control = true}}}));
  EXPECT_EQ(fxShortcutKeys("⇧↵"),
            (std::vector<KeyActivator>{{"Return", M{.shift = true}}, {"KP_Enter", M{.shift = true}}}));
  EXPECT_EQ(fxShortcutKeys("Alt ↵").size(), 2u);
  EXPECT_EQ(fxShortcutKeys("L"), (std::vector<KeyActivator>{{"l", M{}}}));
  EXPECT_EQ(fxShortcutKeys("Del"), (std::vector<KeyActivator>{{"Delete", M{}}}));
  EXPECT_TRUE(fxShortcutKeys("Hyper L").empty());
  EXPECT_TRUE(fxShortcutKeys("  ").empty());
  EXPECT_TRUE(fxShortcutKeys("F13X").empty());

  int hits = 0;
  const std::vector<FxMenuEntry> entries = {
      {.label = "Play next", .shortcut = "Ctrl ↵", .onTap = [&] { ++hits; }},
      {.submenu = [&] { return std::vector<FxMenuEntry>{{.label = "Love", .shortcut = "L"}}; }, .label = "Rate"}};
  EXPECT_EQ(fxMenuLineFor(entries, {.key = "KP_Enter", .modifiers = {.control = true}})->label, "Play next");
  EXPECT_FALSE(fxMenuLineFor(entries, {.key = "Return"}));
  EXPECT_EQ(fxMenuLineFor(entries, {.key = "l"})->label, "Love");
  EXPECT_FALSE(fxMenuLineFor(entries, {.key = "l", .modifiers = {.shift = true}}));
  EXPECT_EQ(fxMenuLineWith(entries, "Ctrl ↵")->label, "Play next");
  EXPECT_EQ(fxMenuLineWith(entries, "L")->label, "Love");
  EXPECT_FALSE(fxMenuLineWith(entries, "Ctrl L"));
}

/// A page with one spot that opens `entries` at `at` when tapped.
struct Opener {
  std::function<std::vector<FxMenuEntry>()> entries;
  Point at;
  View build(view::Context& c) const {
    return view::Box{.fill = theme::builtInTheme().colors.base,
                     .child = view::Tap{.onTap = [&c, e = entries, at = at] { base::spawn(showFxMenu(c, at, e())); },
                                        .child = view::Box{.width = 40, .height = 40}}};
  }
};

View page(std::function<std::vector<FxMenuEntry>()> entries, Point at) {
  return view::Overlay{
      .child = view::Box{.align = view::Alignment::topLeft(),
                         .fill = 0xFF0B0A0E,
                         .child = view::Box{.width = 60, .height = 60, .child = Opener{std::move(entries), at}}}};
}

TEST(Menu, OpensInsideTheWindowAndRunsTheChosenRow) {
  std::vector<std::string> ran;
  auto entries = [&] {
    return std::vector<FxMenuEntry>{{.header = true, .label = "Track"},
                                    {.label = "Play next",
                                     .icon = namedIcon("list-start"),
                                     .shortcut = "Ctrl ↵",
                                     .onTap = [&] { ran.push_back("next"); }},
                                    kMenuDivider,
                                    {.label = "Remove", .onTap = [&] { ran.push_back("remove"); }, .danger = true},
                                    {.label = "Unavailable"}};
  };
  Tester t(page(entries, {790, 590}), {.size = {800, 600}});
  t.tapAt({20, 20});
  ASSERT_TRUE(FxMenuHost::menuOpen());
  for (const auto* label : {"Track", "Play next", "Remove"}) {
    const auto r = t.rectOf(By::text(label));
    EXPECT_GE(r.left(), 8 + 6) << label;
    EXPECT_LE(r.right(), 800 - 8 - 6) << label;
    EXPECT_GE(r.top(), 8) << label;
    EXPECT_LE(r.bottom(), 600 - 8) << label;
  }
  t.tap(By::text("Unavailable"));
  EXPECT_TRUE(ran.empty());
  EXPECT_TRUE(t.exists(By::text("Remove")));
  t.tap(By::text("Remove"));
  EXPECT_TRUE(t.exists(By::text("Remove")));  // the action ran at once; the menu fades out
  t.advance(base::Duration(80));
  EXPECT_EQ(ran, std::vector<std::string>{"remove"});
  EXPECT_FALSE(t.exists(By::text("Remove")));
  EXPECT_FALSE(FxMenuHost::menuOpen());

  // Its shortcut runs a row while the menu is open.
  t.tapAt({20, 20});
  t.key("Return", {.control = true});
  t.advance(base::Duration(80));
  EXPECT_EQ(ran, (std::vector<std::string>{"remove", "next"}));
  EXPECT_FALSE(t.exists(By::text("Play next")));
}

TEST(Menu, EscapeClosesTheFlyoutFirstThenTheMenu) {
  std::string rated;
  auto entries = [&] {
    return std::vector<FxMenuEntry>{{.label = "Play"},
                                    {.submenu =
                                         [&] {
                                           return std::vector<FxMenuEntry>{
                                               {.label = "Five stars", .onTap = [&] { rated = "5"; }},
                                               {.label = "No rating", .onTap = [&] { rated = "0"; }}};
                                         },
                                     .label = "Rate"},
                                    {.label = "Add to playlist", .onTap = [] {}}};
  };
  Tester t(page(entries, {100, 100}), {.size = {800, 600}});
  t.tapAt({20, 20});
  // Hovering the submenu row opens its flyout after a short delay.
  t.hover(By::text("Rate"));
  EXPECT_FALSE(t.exists(By::text("Five stars")));
  t.advance(base::Duration(150));
  ASSERT_TRUE(t.exists(By::text("Five stars")));
  EXPECT_GT(t.rectOf(By::text("Five stars")).left(), t.rectOf(By::text("Rate")).right());
  t.savePng("gallery-menu.png");

  t.key("Escape");
  t.pump();
  EXPECT_FALSE(t.exists(By::text("Five stars")));
  EXPECT_TRUE(t.exists(By::text("Rate")));
  t.key("Escape");
  t.advance(base::Duration(80));
  EXPECT_FALSE(t.exists(By::text("Rate")));

  // A row chosen in a flyout closes the whole menu.
  t.tapAt({20, 20});
  t.tap(By::text("Rate"));
  t.tap(By::text("No rating"));
  t.advance(base::Duration(80));
  EXPECT_EQ(rated, "0");
  EXPECT_FALSE(t.exists(By::text("Rate")));
}

TEST(Menu, IsNamedAfterWhatOpensItAndAFlyoutAfterItsEntry) {
  view::Handle<> chip;
  auto entries = [] {
    return std::vector<FxMenuEntry>{
        {.label = "Title", .onTap = [] {}},
        {.submenu = [] { return std::vector<FxMenuEntry>{{.label = "Newest first", .onTap = [] {}}}; },
         .label = "Order"}};
  };
  Tester t(view::Overlay{.child = view::Box{.align = view::Alignment::topLeft(),
                                            .child = View(FxChip{.label = "Title",
                                                                 .onTap =
                                                                     [&] {
                                                                       if (chip.element())
                                                                         base::spawn(showFxMenuBelow(*chip.element(),
                                                                                                     entries()));
                                                                     },
                                                                 .menuName = "Sort: Title"})
                                                         .withHandle(chip)}},
           {.size = {800, 600}});
  const auto menus = [&] {
    std::vector<std::string> names;
    for (const auto* e : t.all(By::type<view::Semantics>()))
      if (e->semantics()->role == view::Role::menu) names.push_back(e->semantics()->label);
    return names;
  };
  t.tap(By::label("Sort: Title"));
  t.hover(By::text("Order"));
  t.advance(base::Duration(150));
  EXPECT_EQ(menus(), (std::vector<std::string>{"Sort: Title", "Order"}));
  t.key("Escape");
  t.key("Escape");
  t.advance(base::Duration(80));
  EXPECT_FALSE(FxMenuHost::menuOpen());
}

TEST(Menu, OneMenuOrPopupAtATime) {
  std::vector<std::string> log;
  auto entries = [] { return std::vector<FxMenuEntry>{{.label = "Play", .onTap = [] {}}}; };
  Tester t(page(entries, {100, 100}), {.size = {800, 600}});
  // An empty list opens nothing and leaves the open menu open.
  t.tapAt({20, 20});
  base::Task<> none = showFxMenu(t.one(By::text("Play")), {10, 10}, {});
  EXPECT_TRUE(none.ready());
  EXPECT_TRUE(FxMenuHost::menuOpen());

  // A popup that opens closes the menu at once; a menu that opens closes the popup, unless it opens over it.
  auto popup = std::make_shared<const std::function<void()>>([&] { log.push_back("popup closed"); });
  FxMenuHost::opened(popup);
  t.pump();
  EXPECT_FALSE(t.exists(By::text("Play")));
  base::spawn(showFxMenu(t.one(By::type<Opener>()), {100, 100}, entries(), {.overPopover = true}));
  t.pump();
  EXPECT_TRUE(log.empty());
  t.tapAt({20, 20});
  EXPECT_EQ(log, std::vector<std::string>{"popup closed"});
  FxMenuHost::closed(popup);

  // A secondary press outside closes at once; a primary one fades and still reaches the control under it.
  t.secondaryTap(By::type<Opener>());
  t.pump();
  EXPECT_FALSE(t.exists(By::text("Play")));
  t.tapAt({20, 20});
  t.advance(base::Duration(100));
  t.tapAt({400, 400});
  EXPECT_TRUE(t.exists(By::text("Play")));
  t.advance(base::Duration(80));
  EXPECT_FALSE(t.exists(By::text("Play")));
  t.tapAt({20, 20});
  t.tapAt({20, 20});  // closes the open menu and opens a new one
  t.advance(base::Duration(80));
  EXPECT_EQ(t.count(By::text("Play")), 1u);
}

TEST(Menu, AnEscapeUsedByAMenuIsKnownToBeUsed) {
  int shellEscapes = 0;
  auto entries = [] { return std::vector<FxMenuEntry>{{.label = "Play", .onTap = [] {}}}; };
  Tester t(view::KeyHandler{.onKey =
                                [&](const view::KeyEvent& e) {
                                  if (e.action != view::KeyAction::down || e.key != "Escape") return false;
                                  if (!FxMenuHost::consumedEscape(e)) ++shellEscapes;
                                  return true;
                                },
                            .phase = view::KeyPhase::global,
                            .child = page(entries, {100, 100})},
           {.size = {800, 600}});
  t.tapAt({20, 20});
  t.key("Escape");
  EXPECT_EQ(shellEscapes, 0);  // one Escape closes one thing
  t.advance(base::Duration(80));
  EXPECT_FALSE(FxMenuHost::menuOpen());
  t.key("Escape");
  EXPECT_EQ(shellEscapes, 1);
}

/// A control the keyboard reaches, shown as "[name]" while it has the focus; Enter presses it.
struct KeyButton {
  std::string name;
  std::function<void(view::Context&)> onPress;
  View build(view::Context& c) const {
    return view::Focusable{.onKey =
                               [&c, press = onPress](const view::KeyEvent& e) {
                                 if (e.action != view::KeyAction::down || !view::isActivation(e)) return false;
                                 press(c);
                                 return true;
                               },
                           .builder = [name = name](view::Context&, bool focused, bool) -> View {
                             return view::Text{focused ? "[" + name + "]" : name};
                           }};
  }
};

TEST(Menu, HoldsTheKeyboardUntilTabLeavesItAtTheViewThatHadTheFocus) {
  std::vector<std::string> pressed;
  auto entries = [] { return std::vector<FxMenuEntry>{{.label = "Play", .onTap = [] {}}}; };
  Tester t(
      view::Overlay{
          .child =
              view::Column{.children = {KeyButton{"Opener",
                                                  [&](view::Context& c) {
                                                    pressed.push_back("opener");
                                                    base::spawn(showFxMenuBelow(c, entries()));
                                                  }},
                                        KeyButton{"Behind", [&](view::Context&) { pressed.push_back("behind"); }}}}},
      {.size = {800, 600}});
  t.key("Tab");
  t.key("Return");
  ASSERT_TRUE(FxMenuHost::menuOpen());
  // Keys that would move the focus or press the focused view do nothing behind the open menu.
  for (const auto* key : {"Down", "Up", "Right", "End", "Return", "space"}) {
    EXPECT_TRUE(t.key(key)) << key;
    EXPECT_TRUE(FxMenuHost::menuOpen()) << key;
    EXPECT_TRUE(t.exists(By::text("[Opener]"))) << key;
  }
  EXPECT_EQ(pressed, std::vector<std::string>{"opener"});
  // Tab and Shift+Tab close the menu and leave the focus where it was; the next Tab moves on.
  for (const bool backwards : {false, true}) {
    t.key("Tab", {.shift = backwards});
    EXPECT_FALSE(FxMenuHost::menuOpen());
    t.advance(base::Duration(80));
    EXPECT_FALSE(t.exists(By::text("Play")));
    EXPECT_TRUE(t.exists(By::text("[Opener]")));
    t.key("Return");
    ASSERT_TRUE(FxMenuHost::menuOpen());
  }
  t.key("Escape");
  t.advance(base::Duration(80));
  t.key("Tab");
  EXPECT_TRUE(t.exists(By::text("[Behind]")));
  EXPECT_EQ(pressed, (std::vector<std::string>{"opener", "opener", "opener"}));
}

/// A row that deletes with Delete and opens its menu with Enter, shown as "[Row]" while it has the focus.
struct DeletingRow {
  std::function<std::vector<FxMenuEntry>()> entries;
  std::function<void()> onDelete;
  View build(view::Context& c) const {
    return view::Focusable{
        .onKey =
            [&c, entries = entries, onDelete = onDelete](const view::KeyEvent& e) {
              if (e.action == view::KeyAction::up) return false;
              if (e.key == "Return") base::spawn(showFxMenuBelow(c, entries()));
              if (e.key == "Delete") onDelete();
              return e.key == "Return" || e.key == "Delete";
            },
        .builder = [](view::Context&, bool focused, bool) -> View { return view::Text{focused ? "[Row]" : "Row"}; }};
  }
};

TEST(Menu, KeepsEveryOtherKeyFromTheFocusedViewAndTheWindowsShortcuts) {
  std::vector<std::string> acted;
  int chosen = 0;
  auto entries = [&] {
    return std::vector<FxMenuEntry>{{.label = "Playlist", .shortcut = "Ctrl N", .onTap = [&] { ++chosen; }}};
  };
  // The window's shortcuts take every key but Tab that the focused row leaves.
  Tester t(
      view::Overlay{.child = view::KeyHandler{.onKey =
                                                  [&](const view::KeyEvent& e) {
                                                    if (e.action == view::KeyAction::up || e.key == "Tab") return false;
                                                    acted.push_back("window: " + e.key);
                                                    return true;
                                                  },
                                              .phase = view::KeyPhase::global,
                                              .child = DeletingRow{entries, [&] { acted.push_back("row: Delete"); }}}},
      {.size = {800, 600}});
  t.key("Tab");
  t.key("Return");
  ASSERT_TRUE(FxMenuHost::menuOpen());

  t.type("Undo Test");
  struct Press {
    const char* key = nullptr;
    view::Modifiers modifiers;
    bool repeat = false;
  };
  for (const auto& p : {Press{"Delete", {}}, Press{"s", {}, true}, Press{"k", {.control = true}}, Press{"F5", {}},
                        Press{"Shift_L", {}}}) {
    EXPECT_TRUE(t.keyDown(p.key, p.modifiers, p.repeat)) << p.key;
    t.keyUp(p.key, p.modifiers);
  }
  EXPECT_EQ(acted, std::vector<std::string>{});
  EXPECT_TRUE(FxMenuHost::menuOpen());
  EXPECT_TRUE(t.exists(By::text("[Row]")));
  // Only the media keys go by, to the player.
  t.key("XF86AudioPlay");
  EXPECT_EQ(acted, std::vector<std::string>{"window: XF86AudioPlay"});
  EXPECT_TRUE(FxMenuHost::menuOpen());
  acted.clear();

  // The menu's own keys still work: its entries' shortcuts, and Escape, which closes it and goes no further.
  t.key("n", {.control = true});
  EXPECT_EQ(chosen, 1);
  t.advance(base::Duration(80));
  t.key("Return");
  ASSERT_TRUE(FxMenuHost::menuOpen());
  t.key("Escape");
  t.advance(base::Duration(80));
  EXPECT_FALSE(FxMenuHost::menuOpen());
  EXPECT_EQ(acted, std::vector<std::string>{});

  // Closed, keys reach the row and the shortcuts again.
  t.key("s");
  t.key("Delete");
  EXPECT_EQ(acted, (std::vector<std::string>{"window: s", "row: Delete"}));
}

TEST(Menu, MoreButtonsAndMenusAbove) {
  Tester t(
      view::Overlay{.child =
                        view::Box{
                            .padding = {300, 300, 0, 0},
                            .align = view::Alignment::topLeft(),
                            .child = view::Row{.children = {FxMenuButton{.entries =
                                                                             [] {
                                                                               return std::vector<FxMenuEntry>{
                                                                                   {.label = "Rename", .onTap = [] {}}};
                                                                             },
                                                                         .box = 28,
                                                                         .always = true},
                                                            FxMenuButton{}},
                                               .shrink = true}}},
      {.size = {800, 600}});
  EXPECT_EQ(t.count(By::label("More")), 1u);  // without `always` the button shows nothing
  const auto button = t.rectOf(By::label("More"));
  t.tap(By::label("More"));
  const auto row = t.rectOf(By::text("Rename"));
  EXPECT_LE(row.right(), button.right());  // ends at the button's right edge
  EXPECT_GT(row.top(), button.bottom());
  t.key("Escape");
  t.advance(base::Duration(80));

  base::spawn(showFxMenuAbove(t.one(By::label("More")), {{.label = "Speaker", .onTap = [] {}}}));
  t.pump();
  EXPECT_LT(t.rectOf(By::text("Speaker")).bottom(), button.top());
}

}  // namespace
}  // namespace fx

namespace fx {
namespace {

TEST(Menu, ACardTallerThanTheWindowScrollsItsRows) {
  auto entries = [] {
    std::vector<FxMenuEntry> rows;
    for (int i = 0; i < 30; ++i) rows.push_back({.label = "Row " + std::to_string(i), .onTap = [] {}});
    return rows;
  };
  Tester t(page(entries, {100, 100}), {.size = {600, 400}});
  t.tapAt({20, 20});
  t.advance(base::Duration(100));
  const auto first = t.rectOf(By::text("Row 0"));
  EXPECT_GE(first.top(), 8);
  t.scroll(By::text("Row 3"), 200);
  t.pump();
  EXPECT_LT(t.rectOf(By::text("Row 0")).top(), first.top() - 150);
  t.scroll(By::text("Row 10"), 5000);
  t.pump();
  const auto last = t.rectOf(By::text("Row 29"));
  EXPECT_LE(last.bottom(), 400 - 8 - 6);  // the last row shows, inside the card
  t.tap(By::text("Row 29"));
  t.advance(base::Duration(100));
  EXPECT_FALSE(FxMenuHost::menuOpen());
}

TEST(Menu, PressesThatArriveBeforeTheClosedMenuLeavesTheScreenAreSafe) {
  auto entries = [] { return std::vector<FxMenuEntry>{{.label = "Play", .onTap = [] {}}}; };
  Tester t(page(entries, {100, 100}), {.size = {800, 600}});
  t.tapAt({20, 20});
  ASSERT_TRUE(FxMenuHost::menuOpen());
  // A double secondary click outside: the first press closes the menu at once, and its work runs before the next
  // frame takes the card away, so the second press still meets the card's views.
  auto pressOutside = [&] {
    t.stage().dispatchPointer(
        {.kind = view::PointerKind::down, .position = {400, 400}, .button = view::Button::secondary, .pressed = true});
    t.stage().dispatchPointer(
        {.kind = view::PointerKind::up, .position = {400, 400}, .button = view::Button::secondary});
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  };
  pressOutside();
  EXPECT_FALSE(FxMenuHost::menuOpen());
  pressOutside();
  t.pump();
  EXPECT_FALSE(t.exists(By::text("Play")));
}

}  // namespace
}  // namespace fx
