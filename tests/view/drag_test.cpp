// Drag and drop inside the window: typed values, targets that light up, reordering with edge scrolling.
#include "view/drag.hpp"

#include <gtest/gtest.h>

#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/overlay.hpp"
#include "view/reorderable.hpp"
#include "view/row_drag.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace view {
namespace {

struct Album {
  std::string id;
};

TEST(Drag, TypedValuesDropOnTargetsThatTakeThem) {
  std::vector<std::string> dropped;
  std::vector<bool> ends;
  auto target = [&](std::string name) {
    return dropTargetFor<Album>(
        [&dropped, name](const Album& a, Point) { dropped.push_back(name + ":" + a.id); },
        [name](Context&, bool over) {
          return View(Box{.width = 100, .height = 50, .child = Text{name + (over ? " (over)" : "")}});
        });
  };
  Tester t(Overlay{Column{.children = {DragSource{.value = Album{"a1"},
                                                  .child = Box{.width = 100, .height = 50, .child = Text{"album"}},
                                                  .onEnd = [&](bool d) { ends.push_back(d); }},
                                       target("playlist"),
                                       DropTarget{.accepts = [](const std::any&) { return false; },
                                                  .builder =
                                                      [](Context&, bool) {
                                                        return View(
                                                            Box{.width = 100, .height = 50, .child = Text{"refuses"}});
                                                      }}},
                          .cross = CrossAxis::start}});
  const Point from = t.rectOf(By::text("album")).center();
  const Point to = t.rectOf(By::text("playlist")).center();
  t.moveTo(from);
  t.press(from);
  t.moveTo({from.x, from.y + 20});
  t.moveTo(to);
  EXPECT_TRUE(t.exists(By::text("playlist (over)")));
  EXPECT_EQ(t.count(By::text("album")), 2u) << "the dragged picture follows the pointer";
  t.release(to);
  EXPECT_EQ(dropped, std::vector<std::string>{"playlist:a1"});
  EXPECT_TRUE(t.exists(By::text("playlist")));
  EXPECT_EQ(t.count(By::text("album")), 1u);

  // Over a target that refuses the value: no drop.
  t.dragFrom(from, {0, 100 + 10}, 6);
  EXPECT_EQ(dropped.size(), 1u);
  EXPECT_EQ(ends, (std::vector<bool>{true, false}));
}

TEST(Drag, ReorderingMovesRowsAndScrollsAtTheEdges) {
  std::vector<std::pair<std::size_t, std::size_t>> moves;
  auto controller = std::make_shared<ScrollController>();
  Tester t(Overlay{Reorderable{
               .count = 100,
               .extent = 40,
               .builder = [](Context&, std::size_t i) { return View(Box{.child = Text{"row " + std::to_string(i)}}); },
               .onReorder = [&](std::size_t a, std::size_t b) { moves.emplace_back(a, b); },
               .controller = controller}},
           {.size = {300, 400}});
  // Row 0 dragged down by 2.25 rows lands at 2; rows 1 and 2 move up meanwhile.
  const Point start{100, 20};
  t.moveTo(start);
  t.press(start);
  t.moveTo({100, 40});
  t.moveTo({100, 110});
  EXPECT_EQ(t.rectOf(By::text("row 1")).y, 0);
  t.release({100, 110});
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0], (std::pair<std::size_t, std::size_t>{0, 2}));

  // Held at the bottom edge, the list scrolls by itself.
  t.moveTo(start);
  t.press(start);
  t.moveTo({100, 40});
  t.moveTo({100, 395});
  t.advance(base::Duration(500));
  EXPECT_GT(controller->offset(), 100);
  t.release({100, 395});
  EXPECT_GT(moves.back().second, 10u);
}

TEST(RowDrag, TheGapFollowsTheRowsCentreAndTheRowsBetweenMakeRoom) {
  // Rows 10 high from y 100; the row at 1 taken 3 below its top.
  auto drag = RowDrag::start(1, 113, 100, 10);
  EXPECT_EQ(drag.grabOffset, 3);
  EXPECT_EQ(drag.gapAt(100, 4, 10), 1u);
  drag.pointerY = 127;  // its centre at 129: over the row at 2
  EXPECT_EQ(drag.gapAt(100, 4, 10), 2u);
  drag.pointerY = 500;
  EXPECT_EQ(drag.gapAt(100, 4, 10), 3u);
  drag.pointerY = -500;
  EXPECT_EQ(drag.gapAt(100, 4, 10), 0u);
  // Down from 1 to 3: the rows at 2 and 3 move up; up from 1 to 0: the row at 0 moves down.
  drag.gap = 3;
  EXPECT_EQ((std::vector<double>{drag.shiftOf(0, 10), drag.shiftOf(2, 10), drag.shiftOf(3, 10)}),
            (std::vector<double>{0, -10, -10}));
  drag.gap = 0;
  EXPECT_EQ((std::vector<double>{drag.shiftOf(0, 10), drag.shiftOf(2, 10)}), (std::vector<double>{10, 0}));
  // A box from 0 to 400 with bands 40 deep: the depth grows into a band and stops at 1.
  EXPECT_EQ(edgeDepth(200, 0, 400, 40), 0);
  EXPECT_EQ(edgeDepth(20, 0, 400, 40), -0.5);
  EXPECT_EQ(edgeDepth(390, 0, 400, 40), 0.75);
  EXPECT_EQ(edgeDepth(900, 0, 400, 40), 1);
}

/// A row that says what it is in a drag.
struct PartRow {
  std::size_t index = 0;
  View build(Context& context) const {
    const auto part = reorderPartOf(context);
    return Box{.child = Text{"row " + std::to_string(index) + (part == ReorderPart::held ? " held" : "") +
                             (part == ReorderPart::floating ? " floating" : "")}};
  }
};

TEST(Drag, RowsAmongAPagesSegmentsMoveAndScrollBelowItsPinnedBar) {
  std::vector<std::pair<std::size_t, std::size_t>> moves;
  auto controller = std::make_shared<ScrollController>();
  Handle<> rows;
  // An 80 px bar pinned over the rows, and 120 px of page between it and them.
  Tester t(Overlay{Reorderable{.count = 100,
                               .extent = 40,
                               .builder = [](Context&, std::size_t i) { return View(PartRow{i}); },
                               .onReorder = [&](std::size_t a, std::size_t b) { moves.emplace_back(a, b); },
                               .controller = controller,
                               .edgeInset = 80,
                               .viewport = [controller](Context&, View list) -> View {
                                 return Scroll{
                                     .segments = {Header{.minExtent = 80,
                                                         .maxExtent = 80,
                                                         .pinned = true,
                                                         .builder = [](Context&, double) { return View(Box{}); }},
                                                  Piece{.child = Box{.height = 120}}, list},
                                     .controller = controller};
                               },
                               .rows = rows}},
           {.size = {300, 400}});
  EXPECT_EQ(rows.globalRect().y, 200);
  // Row 0 dragged down by 2.25 rows lands at 2: the gap counts from where the rows begin.
  const Point start{100, 220};
  t.moveTo(start);
  t.press(start);
  t.moveTo({100, 240});
  EXPECT_TRUE(t.exists(By::text("row 0 held")));
  EXPECT_TRUE(t.exists(By::text("row 0 floating")));
  t.moveTo({100, 310});
  t.release({100, 310});
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0], (std::pair<std::size_t, std::size_t>{0, 2}));
  EXPECT_TRUE(t.exists(By::text("row 0")));
  EXPECT_FALSE(t.exists(By::textContaining("floating")));

  // Scrolled down, a row held just under the bar (above the list's own top band) scrolls the page back up.
  controller->jumpTo(1000);
  t.pump();
  const Point lower{100, 300};
  t.moveTo(lower);
  t.press(lower);
  t.moveTo({100, 320});
  t.moveTo({100, 100});
  t.advance(base::Duration(500));
  EXPECT_LT(controller->offset(), 900);
  t.release({100, 100});
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_LT(moves[1].second, moves[1].first);
}

}  // namespace
}  // namespace view

namespace view {
namespace {

TEST(Drag, FilesFromTheDesktopGoToTheViewUnderThePointer) {
  std::vector<std::string> got;
  Tester t(Column{.children = {Box{.height = 100, .child = Text{"elsewhere"}},
                               DesktopDrop{.onFiles =
                                               [&](const std::vector<std::string>& uris, Point) {
                                                 got = uris;
                                                 return true;
                                               },
                                           .child = Box{.height = 100, .child = Text{"queue"}}}},
                  .cross = CrossAxis::stretch});
  EXPECT_FALSE(t.stage().dispatchDrop({.position = {10, 50}, .uris = {"file:///music/a.flac"}}));
  EXPECT_TRUE(
      t.stage().dispatchDrop({.position = {10, 150}, .uris = {"file:///music/a.flac", "file:///music/b.flac"}}));
  EXPECT_EQ(got.size(), 2u);
  EXPECT_FALSE(t.stage().dispatchDrop({.position = {10, 150}, .text = "just text"}));
}

}  // namespace
}  // namespace view
