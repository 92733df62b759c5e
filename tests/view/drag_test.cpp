// Drag and drop inside the window: typed values, targets that light up, reordering with edge scrolling.
#include "view/drag.hpp"

#include <gtest/gtest.h>

#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/overlay.hpp"
#include "view/reorderable.hpp"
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
