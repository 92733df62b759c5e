// Scrolling: lazy segments build only what shows; controllers, headers, nested viewports, bars and hover.
#include "view/scroll.hpp"

#include <gtest/gtest.h>

#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/provide.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace view {
namespace {

View row(std::size_t i) { return Text{"Row " + std::to_string(i)}; }

TEST(Scroll, HundredThousandRowsBuildOnlyWhatShows) {
  auto controller = std::make_shared<ScrollController>();
  int builds = 0;
  Tester t(Scroll{.segments = {Items{.count = 100000,
                                     .extent = 30,
                                     .builder =
                                         [&](Context&, std::size_t i) {
                                           ++builds;
                                           return row(i);
                                         }}},
                  .controller = controller,
                  .buildAhead = 0},
           {.size = {300, 300}});
  EXPECT_EQ(t.count(By::textContaining("Row ")), 10u);
  EXPECT_EQ(builds, 10);
  EXPECT_DOUBLE_EQ(controller->maxOffset(), 100000 * 30 - 300);

  t.scrollAt({100, 100}, 45);  // a touchpad's precise pixels
  EXPECT_DOUBLE_EQ(controller->offset(), 45);
  EXPECT_EQ(t.rectOf(By::text("Row 1")).y, -15);
  EXPECT_EQ(t.count(By::textContaining("Row ")), 11u);

  controller->jumpTo(2'999'000);
  t.pump();
  EXPECT_TRUE(t.exists(By::text("Row 99966")));
  EXPECT_FALSE(t.exists(By::text("Row 1")));
  EXPECT_LE(t.count(By::textContaining("Row ")), 11u);
  controller->jumpTo(1e12);  // clamped to the end
  t.pump();
  EXPECT_DOUBLE_EQ(controller->offset(), controller->maxOffset());
  EXPECT_TRUE(t.exists(By::text("Row 99999")));
}

TEST(Scroll, ControllerRevealsAndAnimates) {
  auto controller = std::make_shared<ScrollController>();
  Tester t(
      Scroll{
          .segments = {Piece{Box{.height = 100, .child = Text{"Intro"}}},
                       Items{.count = 1000, .extent = 20, .builder = [](Context&, std::size_t i) { return row(i); }}},
          .controller = controller},
      {.size = {300, 200}});
  controller->revealItem(1, 50);  // item 50 starts at 100 + 1000: it ends at the bottom edge
  t.pump();
  EXPECT_DOUBLE_EQ(controller->offset(), 100 + 51 * 20 - 200);
  controller->revealItem(1, 10);  // above: it goes to the top edge
  t.pump();
  EXPECT_DOUBLE_EQ(controller->offset(), 300);

  controller->animateTo(0, base::Duration(250));
  t.advance(base::Duration(100));
  EXPECT_GT(controller->offset(), 0);
  EXPECT_LT(controller->offset(), 300);
  t.advance(base::Duration(200));
  EXPECT_DOUBLE_EQ(controller->offset(), 0);

  // A mouse wheel step glides rather than jumps.
  t.scrollAt({100, 100}, 100, 0, false);
  EXPECT_LT(controller->offset(), 100);
  t.advance(base::Duration(200));
  EXPECT_DOUBLE_EQ(controller->offset(), 100);
}

TEST(Scroll, PinnedHeaderShrinksAndStays) {
  auto controller = std::make_shared<ScrollController>();
  double shrinkSeen = -1;
  Tester t(
      Scroll{.segments = {Header{.minExtent = 80,
                                 .maxExtent = 200,
                                 .pinned = true,
                                 .builder =
                                     [&](Context&, double shrink) {
                                       shrinkSeen = shrink;
                                       return View(Box{.fill = 0xFF202020, .child = Text{"Hero"}}).keyed("hero");
                                     }},
                          Items{.count = 100, .extent = 40, .builder = [](Context&, std::size_t i) { return row(i); }}},
             .controller = controller},
      {.size = {300, 400}});
  EXPECT_EQ(t.rectOf(By::key("hero")), (Rect{0, 0, 300, 200}));
  controller->jumpTo(60);
  t.pump();
  EXPECT_DOUBLE_EQ(shrinkSeen, 0.5);
  EXPECT_EQ(t.rectOf(By::key("hero")), (Rect{0, 0, 300, 140}));
  controller->jumpTo(1000);
  t.pump();
  EXPECT_EQ(t.rectOf(By::key("hero")), (Rect{0, 0, 300, 80}));
  // The pinned header lies over the rows scrolled under it: a tap there reaches the header.
  bool hero = false;
  for (auto& entry : t.stage().hitTest({10, 10})) hero = hero || entry.element->view().key() == Key("hero");
  EXPECT_TRUE(hero);
}

// A list's header pinned only over its list, under a bar pinned above it: it stays under the bar while rows scroll
// under it, and leaves with the list's end, under the bar, so that what follows the list is never covered.
TEST(Scroll, AHeaderPinnedOverItsListLeavesWithTheListsEnd) {
  auto controller = std::make_shared<ScrollController>();
  const auto band = [](const char* key, double height) {
    return [key, height](Context&, double) { return View(Box{.height = height, .fill = 0xFF202020}).keyed(key); };
  };
  Tester t(
      Scroll{.segments = {Header{.minExtent = 40, .maxExtent = 40, .pinned = true, .builder = band("bar", 40)},
                          Header{.minExtent = 30,
                                 .maxExtent = 30,
                                 .pinned = true,
                                 .pinnedOver = 1,
                                 .builder = band("columns", 30)},
                          Items{.count = 10, .extent = 40, .builder = [](Context&, std::size_t i) { return row(i); }},
                          Piece{View(Box{.height = 300, .fill = 0xFF303030}).keyed("after")}},
             .controller = controller},
      {.size = {300, 300}});
  const auto hits = [&](double y, const char* key) {
    for (auto& entry : t.stage().hitTest({10, y}))
      if (entry.element->view().key() == Key(key)) return true;
    return false;
  };
  EXPECT_EQ(t.rectOf(By::key("columns")), (Rect{0, 40, 300, 30}));
  for (const double offset : {100.0, 399.0}) {
    controller->jumpTo(offset);
    t.pump();
    EXPECT_EQ(t.rectOf(By::key("columns")), (Rect{0, 40, 300, 30})) << offset;  // stuck under the bar
    EXPECT_TRUE(hits(55, "columns")) << offset;
  }
  // The list ends 50 px down: the header's last 10 px show under the bar, and what follows lies below them.
  controller->jumpTo(420);
  t.pump();
  EXPECT_EQ(t.rectOf(By::key("columns")), (Rect{0, 20, 300, 30}));
  EXPECT_EQ(t.rectOf(By::key("after")).y, 50);
  EXPECT_TRUE(hits(30, "bar"));
  EXPECT_TRUE(hits(45, "columns"));
  EXPECT_TRUE(hits(60, "after"));
  EXPECT_FALSE(hits(60, "columns"));
  // Scrolled back, it is stuck again.
  controller->jumpTo(200);
  t.pump();
  EXPECT_EQ(t.rectOf(By::key("columns")), (Rect{0, 40, 300, 30}));
}

TEST(Scroll, WheelGoesToTheInnermostViewportThatCanMove) {
  auto outer = std::make_shared<ScrollController>();
  auto inner = std::make_shared<ScrollController>();
  Tester t(
      Scroll{.segments = {Piece{Box{.height = 100,
                                    .child = Scroll{.segments = {Items{
                                                        .count = 50,
                                                        .extent = 80,
                                                        .builder = [](Context&, std::size_t i) { return row(i); }}},
                                                    .controller = inner,
                                                    .horizontal = true}}},
                          Items{.count = 100,
                                .extent = 40,
                                .builder = [](Context&, std::size_t i) { return row(i + 1000); }}},
             .controller = outer},
      {.size = {400, 300}});
  t.scrollAt({50, 50}, 30);  // vertical over the horizontal list: the outer one moves
  EXPECT_DOUBLE_EQ(outer->offset(), 30);
  EXPECT_DOUBLE_EQ(inner->offset(), 0);
  t.scrollAt({50, 50}, 0, 70);
  EXPECT_DOUBLE_EQ(inner->offset(), 70);
  t.scrollAt({50, 50}, 0, -500);  // back past its start: clamped, consumed
  EXPECT_DOUBLE_EQ(inner->offset(), 0);
  t.scrollAt({50, 50}, -30);
  EXPECT_DOUBLE_EQ(outer->offset(), 0);
  t.scrollAt({50, 50}, -30);  // at the top already: nothing moves
  EXPECT_DOUBLE_EQ(outer->offset(), 0);
}

TEST(Scroll, ATouchpadFlingCarriesOnAndAPressStopsIt) {
  auto controller = std::make_shared<ScrollController>();
  Tester t(listOf(10000, 30, [](Context&, std::size_t i) { return row(i); }, controller), {.size = {300, 300}});
  // 20 px every 10 ms is 2000 px a second when the fingers lift: the list slides on and comes to rest.
  const auto swipe = [&] {
    for (int i = 0; i < 5; ++i) {
      t.scrollAt({50, 50}, 20);
      t.advance(base::Duration(10));
    }
    t.scrollEndAt({50, 50});
  };
  swipe();
  const double lifted = controller->offset();
  EXPECT_NEAR(lifted, 100, 1);
  t.advance(base::Duration(400));
  const double sliding = controller->offset();
  EXPECT_GT(sliding, lifted + 300);
  t.settle();
  EXPECT_GT(controller->offset(), sliding);
  EXPECT_LT(controller->offset(), lifted + 2000);
  // A press stops the next fling where it is.
  swipe();
  t.advance(base::Duration(100));
  t.press({50, 50});
  t.release({50, 50});
  const double stopped = controller->offset();
  t.settle();
  EXPECT_DOUBLE_EQ(controller->offset(), stopped);
  // A slow drag of the fingers, or a lift long after the last step, does not fling.
  t.scrollAt({50, 50}, 1);
  t.advance(base::Duration(10));
  t.scrollAt({50, 50}, 1);
  t.scrollEndAt({50, 50});
  const double slow = controller->offset();
  t.settle();
  EXPECT_DOUBLE_EQ(controller->offset(), slow);
  t.scrollAt({50, 50}, 40);
  t.advance(base::Duration(300));
  t.scrollEndAt({50, 50});
  t.settle();
  EXPECT_DOUBLE_EQ(controller->offset(), slow + 40);
}

TEST(Scroll, HoverFollowsContentThatScrollsUnderAStillPointer) {
  auto controller = std::make_shared<ScrollController>();
  Tester t(listOf(
               100, 30,
               [](Context&, std::size_t i) {
                 return View(Hover{.builder = [i](Context&, bool hovered) {
                   return View(Text{(hovered ? "hovered " : "row ") + std::to_string(i)});
                 }});
               },
               controller),
           {.size = {300, 300}});
  t.hoverAt({50, 45});
  EXPECT_TRUE(t.exists(By::text("hovered 1")));
  controller->jumpTo(60);
  t.pump();
  EXPECT_TRUE(t.exists(By::text("hovered 3")));
  EXPECT_TRUE(t.exists(By::text("row 1")));
}

TEST(Scroll, ScrollBarThumbDrags) {
  auto controller = std::make_shared<ScrollController>();
  int taps = 0;
  Tester t(listOf(
               100, 30, [&](Context&, std::size_t i) { return View(Tap{.onTap = [&] { ++taps; }, .child = row(i)}); },
               controller),
           {.size = {300, 300}});
  // 3000 of content in 300: the thumb is 30 long at the right edge; dragging it 27 moves a tenth of the way.
  t.dragFrom({300 - 5, 10}, {0, 27}, 3);
  EXPECT_NEAR(controller->offset(), 270, 0.01);
  EXPECT_EQ(taps, 0) << "the row under the thumb got the press";
}

TEST(Scroll, PageKeysScrollTheListThatHoldsTheFocus) {
  auto controller = std::make_shared<ScrollController>();
  Tester t(listOf(
               100, 30,
               [](Context&, std::size_t i) {
                 return View(Focusable{.builder = [i](Context&, bool, bool) { return row(i); }});
               },
               controller),
           {.size = {300, 300}});
  t.tap(By::text("Row 1"));
  t.key("Page_Down");
  t.advance(base::Duration(200));
  EXPECT_DOUBLE_EQ(controller->offset(), 270);
  t.key("End", {.control = true});
  t.advance(base::Duration(200));
  EXPECT_DOUBLE_EQ(controller->offset(), controller->maxOffset());
  t.key("Page_Up");
  t.advance(base::Duration(200));
  EXPECT_DOUBLE_EQ(controller->offset(), controller->maxOffset() - 270);
}

TEST(Scroll, GridsAndFillers) {
  Tester t(Scroll{.segments = {Grid{.count = 10,
                                    .metrics =
                                        [](double w) {
                                          const std::size_t columns = static_cast<std::size_t>(w / 100);
                                          return GridMetrics{columns, 90, 120, 10, 20};
                                        },
                                    .builder = [](Context&, std::size_t i) { return View(Box{}).keyed(i); }},
                               Filler{Text{"end"}}}},
           {.size = {400, 600}});
  EXPECT_EQ(t.rectOf(By::key(5)), (Rect{100, 140, 90, 120}));
  // Three rows of 140 less the last gap: the filler takes the rest of the 600.
  EXPECT_EQ(t.rectOf(By::text("end")), (Rect{0, 400, 400, 200}));
}

/// A card that takes the focus: "Card N", with "[]" while its focus ring shows.
View card(std::size_t i) {
  return Focusable{.builder = [i](Context&, bool, bool ring) {
    return View(Text{"Card " + std::to_string(i) + (ring ? "[]" : "")});
  }};
}

TEST(Scroll, TheKeyboardWalksARowOfCardsAndBringsEachIntoSight) {
  auto controller = std::make_shared<ScrollController>();
  // Nothing is built ahead: only the cards in view, and those beside the focused one, are there to go on to.
  Tester t(Scroll{.segments = {Items{
                      .count = 40, .extent = 100, .builder = [](Context&, std::size_t i) { return card(i); }}},
                  .controller = controller,
                  .horizontal = true,
                  .scrollbar = false,
                  .buildAhead = 0},
           {.size = {350, 100}});
  const auto inSight = [&](const std::string& text) {
    const Rect r = t.rectOf(By::text(text));
    return r.x >= 0 && r.right() <= 350;
  };
  // Quicker than the glides that bring each card in.
  for (int i = 0; i < 12; ++i) t.key("Tab");
  ASSERT_TRUE(t.exists(By::text("Card 11[]")));
  t.settle();
  EXPECT_TRUE(inSight("Card 11[]"));
  EXPECT_GT(controller->offset(), 0);
  t.key("Right");
  t.key("Right");
  t.key("Left");
  t.settle();
  EXPECT_TRUE(inSight("Card 12[]"));
  for (int i = 0; i < 12; ++i) t.key("Tab", {.shift = true});
  t.settle();
  EXPECT_TRUE(t.exists(By::text("Card 0[]")));
  EXPECT_DOUBLE_EQ(controller->offset(), 0);
}

TEST(Scroll, ArrowKeysMoveAmongAGridsCardsAndFromOneRowOfCardsToTheNext) {
  const auto grid = Grid{.count = 30,
                         .metrics = [](double) { return GridMetrics{3, 100, 100, 0, 0}; },
                         .builder = [](Context&, std::size_t i) { return card(i); }};
  const auto cardRow = [](std::size_t from) {
    return Piece{
        Box{.height = 100,
            .child = Scroll{
                .segments = {Items{
                    .count = 10, .extent = 100, .builder = [from](Context&, std::size_t i) { return card(from + i); }}},
                .horizontal = true}}};
  };
  struct Case {
    View content;
    int tabs;
    std::vector<std::string> keys;
    std::string focused;
  };
  const Case cases[] = {
      {grid, 5, {"Down"}, "Card 7[]"},
      {grid, 5, {"Down", "Right", "Up", "Up"}, "Card 2[]"},
      {grid, 1, {"Left", "Up"}, "Card 0[]"},                     // nothing lies that way
      {grid, 1, {"Down", "Down", "Down", "Down"}, "Card 12[]"},  // below the window
  };
  for (const auto& c : cases) {
    Tester t(Scroll{.segments = {c.content}}, {.size = {300, 300}});
    for (int i = 0; i < c.tabs; ++i) t.key("Tab");
    for (const auto& key : c.keys) t.key(key);
    t.settle();
    EXPECT_TRUE(t.exists(By::text(c.focused))) << c.focused;
    EXPECT_GE(t.rectOf(By::text(c.focused)).y, 0) << c.focused;
    EXPECT_LE(t.rectOf(By::text(c.focused)).bottom(), 300) << c.focused;
  }
  // Down goes from a card of one row to the card under it in the next.
  Tester t(Scroll{.segments = {cardRow(0), cardRow(100), cardRow(200), cardRow(300)}}, {.size = {300, 300}});
  t.key("Tab");
  t.key("Right");
  t.key("Down");
  t.key("Down");
  t.key("Down");
  t.settle();
  EXPECT_TRUE(t.exists(By::text("Card 301[]")));
  EXPECT_LE(t.rectOf(By::text("Card 301[]")).bottom(), 300);
}

TEST(Scroll, ArrowKeysMoveAmongTheCellsOfRunsOverWhatLiesBetweenThem) {
  // Runs of 5, 2 and 4 cards in rows of three, each under a heading that takes the focus: a Grid for each run, or
  // rows of cells laid out by hand.
  const std::size_t runs[] = {5, 2, 4};
  const auto heading = [](std::size_t r) {
    return Piece{Focusable{.builder = [r](Context&, bool, bool ring) {
      return View(Text{"Heading " + std::to_string(r) + (ring ? "[]" : "")});
    }}};
  };
  std::vector<View> grids, rows;
  for (std::size_t r = 0, first = 0; r < std::size(runs); first += runs[r++]) {
    const std::size_t count = runs[r];
    grids.push_back(heading(r));
    grids.push_back(Grid{.count = count,
                         .metrics = [](double) { return GridMetrics{3, 100, 100, 0, 0}; },
                         .builder = [first](Context&, std::size_t i) { return card(first + i); }});
    rows.push_back(heading(r));
    rows.push_back(Items{.count = (count + 2) / 3, .extent = 100, .builder = [first, count](Context&, std::size_t row) {
                           std::vector<View> cells;
                           for (std::size_t i = 3 * row; i < std::min(count, 3 * row + 3); ++i)
                             cells.push_back(Box{.width = 100, .child = GridCell{card(first + i)}});
                           return View(Row{.children = std::move(cells)});
                         }});
  }
  // Rows: 0 1 2, 3 4 | 5 6 | 7 8 9, 10.
  struct Case {
    std::vector<std::string> keys;
    std::string focused;
  };
  const Case cases[] = {
      {{"Down", "Right", "Right"}, "Card 4[]"},         // along a row, to its end
      {{"Right", "Right", "Down"}, "Card 4[]"},         // the last card of a shorter row
      {{"Right", "Down", "Down", "Down"}, "Card 8[]"},  // the column kept, over the headings
      {{"Down", "Down", "Down", "Down"}, "Card 10[]"},  // below the window
      {{"Down", "Down", "Down", "Down", "Up"}, "Card 7[]"},
      {{"Down", "Down", "Up", "Left"}, "Card 3[]"},  // the heading passed over
      {{"Left", "Up"}, "Heading 0[]"},               // out of the grids, what lies that way
  };
  for (const auto& [name, segments] : {std::pair{"grids", grids}, std::pair{"rows", rows}})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(name) + " to " + c.focused);
      Tester t(Scroll{.segments = segments}, {.size = {300, 300}});
      t.key("Tab");
      t.key("Tab");
      for (const auto& key : c.keys) t.key(key);
      t.settle();
      ASSERT_TRUE(t.exists(By::text(c.focused)));
      EXPECT_GE(t.rectOf(By::text(c.focused)).y, 0);
      EXPECT_LE(t.rectOf(By::text(c.focused)).bottom(), 300);
    }
}

}  // namespace
}  // namespace view
