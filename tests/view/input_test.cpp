// Pointer input through the test driver: one press, one winner among the gestures; hover and cursors.
#include "view/input.hpp"

#include <gtest/gtest.h>

#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/gestures.hpp"
#include "view/paint.hpp"
#include "view/scroll.hpp"
#include "view/stack.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace view {
namespace {

// Drives taps, drags, hover, rich text spans, barriers and a frameless window's edges through the
// test driver, and checks which callback gets the pointer. The tests build a view tree in a
// Tester, send pointer events at a widget or at a point, and compare what came out. Gesture
// results are read from a Log in the order they ran, hover from the text the builder shows or a
// flag it sets, and window actions from the requests the Tester kept. Time moves by explicit
// advances, which is how the double tap and hold limits are met to the millisecond.
struct Log {
  std::vector<std::string> events;
  // The closure holds a pointer to this Log, so the tests declare the Log before the Tester and
  // keep it in place while the tree can still call back.
  auto add(std::string what) {
    return [this, what] { events.push_back(what); };
  }
  // The same for callbacks that are handed a position, which is dropped: the tests using it check
  // that a gesture ran, not where.
  auto addAt(std::string what) {
    return [this, what](Point) { events.push_back(what); };
  }
};

TEST(Input, TheInnermostTapWins) {
  Log log;
  Tester t(
      Tap{.onTap = log.add("outer"),
          .child = Box{.padding = Insets::all(50), .child = Tap{.onTap = log.add("inner"), .child = Text{"Inner"}}}});
  t.tap(By::text("Inner"));
  // The padding is 50 on all sides, so (10, 10) is inside the outer Tap but outside the inner one.
  // Had the first tap reached both, the log would hold three entries.
  t.tapAt({10, 10});
  EXPECT_EQ(log.events, (std::vector<std::string>{"inner", "outer"}));
}

TEST(Input, GesturesCompeteForOnePress) {
  Log log;
  Tester t(
      Center{Gestures{.onTap = log.add("tap"),
                      .onLongPress = log.addAt("long"),
                      .onSecondaryTap = log.addAt("secondary"),
                      .onDragStart = log.addAt("drag-start"),
                      .onDragUpdate = [&](Point d, Point) { log.events.push_back("drag " + std::to_string(int(d.x))); },
                      .onDragEnd = log.add("drag-end"),
                      .child = Box{.width = 100, .height = 100, .child = Text{"Target"}}}});
  t.tap(By::text("Target"));
  t.longPress(By::text("Target"));
  t.secondaryTap(By::text("Target"));
  EXPECT_EQ(log.events, (std::vector<std::string>{"tap", "long", "secondary"}));
  log.events.clear();

  // Held for 499 ms it is still a tap.
  const Point p = t.rectOf(By::text("Target")).center();
  // Press, clock and release are driven one by one because the driver's own tap holds for a fixed
  // time.
  t.press(p);
  t.advance(base::Duration(499));
  t.release(p);
  EXPECT_EQ(log.events, (std::vector<std::string>{"tap"}));
  log.events.clear();

  t.drag(By::text("Target"), {40, 0}, 4);
  // Start, at least one update and end make three. The assertion stops the test here, since
  // front() and back() on an empty log would be undefined.
  ASSERT_GE(log.events.size(), 3u);
  EXPECT_EQ(log.events.front(), "drag-start");
  EXPECT_EQ(log.events.back(), "drag-end");
  int moved = 0;
  // The space in "drag " keeps "drag-start" and "drag-end" out of the sum, and the number begins
  // at index 5. Summing leaves open how the 40 px are split among the updates.
  for (const auto& e : log.events)
    if (e.rfind("drag ", 0) == 0) moved += std::stoi(e.substr(5));
  EXPECT_EQ(moved, 40) << "every pixel of the drag is reported, the slop included";
}

TEST(Input, DoubleTapHoldsTheSingleTapUntilItCannotCome) {
  Log log;
  Tester t(Gestures{.onTap = log.add("tap"), .onDoubleTap = log.add("double"), .child = Text{"Row"}});
  t.doubleTap(By::text("Row"));
  EXPECT_EQ(log.events, (std::vector<std::string>{"double"}));
  t.tap(By::text("Row"));
  // The one entry is still the "double" from before: the row also listens for double taps, so this
  // tap is held back until the wait below has run out.
  EXPECT_TRUE(log.events.size() == 1);
  t.advance(kDoubleTap);
  EXPECT_EQ(log.events, (std::vector<std::string>{"double", "tap"}));
}

TEST(Input, AKeyedDoubleTapActsOnTheFirstTapAtOnceAndSurvivesARebuild) {
  // Each step taps a row after a pause (and first builds every row afresh, when asked); the log is what has run
  // right after the step, with no wait for a second tap.
  struct Step {
    std::string row;
    base::Duration after{0};
    bool rebuilt = false;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<std::string> log;
  };
  const base::Duration soon{100};
  // The tester holds each tap this long, which counts between two taps too.
  const base::Duration held{50};
  // The limit itself is too late. A pause of kDoubleTap - 50 - 1 plus the 50 ms hold makes
  // kDoubleTap - 1, which pairs; a pause of kDoubleTap - 50 makes exactly kDoubleTap, which gives
  // two single taps.
  const std::vector<Case> cases = {
      {"a single tap acts at once", {{"A"}}, {"tap A"}},
      {"a second tap soon after", {{"A"}, {"A", soon}}, {"tap A", "double A"}},
      {"a second tap just in time", {{"A"}, {"A", kDoubleTap - held - base::Duration(1)}}, {"tap A", "double A"}},
      {"two slow taps", {{"A"}, {"A", kDoubleTap - held}}, {"tap A", "tap A"}},
      {"a rebuild between the taps", {{"A"}, {"A", soon, true}}, {"tap A", "double A"}},
      {"another row between", {{"A"}, {"B", soon}, {"A", soon}}, {"tap A", "tap B", "tap A"}},
      {"a third quick tap starts anew", {{"A"}, {"A", soon}, {"A", soon}}, {"tap A", "double A", "tap A"}},
  };
  for (const auto& c : cases) {
    Log log;
    auto rows = [&](int generation) {
      std::vector<View> children;
      // The loop variable is a std::string so that "tap " + name joins strings; with the literals'
      // own type it would not compile.
      for (const std::string name : {"A", "B"}) {
        // The generation is part of the view's key, so after a rebuild "A0" is replaced by "A1" as
        // a new element. The doubleTapKey stays "A", which is what lets a tap on the new row pair
        // with one on the old.
        children.push_back(View(Gestures{.onTap = log.add("tap " + name),
                                         .onDoubleTap = log.add("double " + name),
                                         .doubleTapKey = name,
                                         .child = Box{.height = 40, .child = Text{name}}})
                               .keyed(name + std::to_string(generation)));
      }
      return Column{.children = std::move(children)};
    };
    int generation = 0;
    Tester t(rows(generation));
    for (const auto& step : c.steps) {
      t.advance(step.after);
      // The rebuild comes after the pause and before the tap, so it falls between the two taps of
      // a pair.
      if (step.rebuilt) t.setRoot(rows(++generation));
      t.tap(By::text(step.row));
    }
    EXPECT_EQ(log.events, c.log) << c.what;
  }
}

TEST(Input, HoverFollowsThePointerAndSetsTheCursor) {
  std::vector<bool> seen;
  Tester t(Column{.children = {Hover{.builder =
                                         [&](Context&, bool hovered) {
                                           seen.push_back(hovered);
                                           return View(Box{.height = 40, .child = Text{hovered ? "on" : "off"}});
                                         },
                                     .cursor = Cursor::click},
                               Box{.height = 40, .child = Text{"below"}}}});
  EXPECT_TRUE(t.exists(By::text("off")));
  t.hover(By::text("off"));
  EXPECT_TRUE(t.exists(By::text("on")));
  EXPECT_EQ(t.cursor(), Cursor::click);
  t.hover(By::text("below"));
  EXPECT_TRUE(t.exists(By::text("off")));
  EXPECT_EQ(t.cursor(), Cursor::basic);
  // Enters the first row again, so that leaving the window has a hover to end.
  t.hoverAt({5, 5});
  t.leaveWindow();
  EXPECT_TRUE(t.exists(By::text("off")));
}

// The builder runs after this function has returned, so it keeps its own copy of the name. The
// "hovered " prefix is what the test below searches for.
View hoverRow(const std::string& name) {
  return Hover{.builder = [name](Context&, bool hovered) {
    return View(Box{.height = 30, .child = Text{(hovered ? "hovered " : "row ") + name}});
  }};
}

// Keyed by name, a reordered row is matched to its old element instead of being rewritten in
// place. Stretching makes the rows as wide as the column, so a pointer at x = 150 meets them
// despite their short text.
View rows(const std::vector<std::string>& names) {
  std::vector<View> children;
  for (const auto& name : names) children.push_back(hoverRow(name).keyed(name));
  return Column{.children = std::move(children), .cross = CrossAxis::stretch};
}

TEST(Input, HoverFollowsWhatMovesUnderAStillPointer) {
  // The pointer stays on the second row's place while the content there changes; afterwards only what lies under
  // it is hovered.
  struct Case {
    const char* what;
    View before;
    std::string first;
    std::function<void(Tester&)> change;
    std::string then;
  };
  auto controller = std::make_shared<ScrollController>();
  const View list = listOf(100, 30, [](Context&, std::size_t i) { return hoverRow(std::to_string(i)); }, controller);
  // The empty 30 px box pushes the menu's row down to y 30 to 60, right over the second row of the
  // page below.
  auto menu = [](bool ignore) {
    return View(
        Barrier{.ignore = ignore,
                .child = Column{.children = {Box{.height = 30}, hoverRow("menu")}, .cross = CrossAxis::stretch}});
  };
  // With dy = 30 row "a" is drawn at y 30 to 60, where "b" was with dy = 0.
  auto slid = [](double dy) { return View(Transform::translate(0, dy, rows({"a", "b"}))); };
  // The column count is the width divided by 100, rounded down. At 350 px there are 3 columns, so
  // (150, 45) is column 1 of row 1, item 1 * 3 + 1 = 4; at 250 px there are 2, giving item 1 * 2 +
  // 1 = 3.
  auto grid = [] {
    return View(
        Scroll{.segments = {Grid{.count = 20,
                                 .metrics =
                                     [](double width) {
                                       return GridMetrics{.columns = static_cast<std::size_t>(width / 100),
                                                          .cellWidth = 100,
                                                          .cellHeight = 30};
                                     },
                                 .builder = [](Context&, std::size_t i) { return hoverRow(std::to_string(i)); }}}});
  };
  const std::vector<Case> cases = {
      {"the rows are reordered", rows({"a", "b", "c"}), "b", [](Tester& t) { t.setRoot(rows({"b", "a", "c"})); }, "a"},
      {"the list scrolls by less than a row", list, "1", [&](Tester&) { controller->jumpTo(20); }, "2"},
      {"the rows slide in", slid(0), "b", [&](Tester& t) { t.setRoot(slid(30)); }, "a"},
      {"a menu over the rows closes", Stack{.children = {rows({"a", "b"}), menu(false)}}, "menu",
       [](Tester& t) { t.setRoot(Stack{.children = {rows({"a", "b"})}}); }, "b"},
      {"a menu over the rows stops taking the pointer as it fades", Stack{.children = {rows({"a", "b"}), menu(false)}},
       "menu", [&](Tester& t) { t.setRoot(Stack{.children = {rows({"a", "b"}), menu(true)}}); }, "b"},
      {"the page changes", View(rows({"a", "b"})).keyed("one"), "b",
       [](Tester& t) { t.setRoot(View(rows({"c", "d"})).keyed("two")); }, "d"},
      {"a grid of three columns reflows into two", grid(), "4", [](Tester& t) { t.resize({250, 300}); }, "3"},
  };
  for (const auto& c : cases) {
    // One controller serves the whole table, so the offset of 20 left by the scrolling case is put
    // back first. There, y 45 becomes 65 in the list, which is row 2 instead of row 1.
    controller->jumpTo(0);
    Tester t(c.before, {.size = {350, 300}});
    // Collects all hovered rows rather than the first, so a row that kept its hover after the
    // pointer's target changed would fail the comparison.
    auto hovered = [&] {
      std::vector<std::string> names;
      for (const auto& text : t.texts())
        if (text.starts_with("hovered ")) names.push_back(text.substr(8));
      return names;
    };
    // The middle of the second 30 px row. No pointer event follows; the change and the pumped
    // frame alone must move the hover.
    t.hoverAt({150, 45});
    EXPECT_EQ(hovered(), std::vector<std::string>{c.first}) << c.what;
    c.change(t);
    t.pump();
    EXPECT_EQ(hovered(), std::vector<std::string>{c.then}) << c.what;
  }
}

TEST(Input, TappableSpansOfRichText) {
  Log log;
  const TextStyle s{.size = 20};
  Tester t(
      Center{RichText{.spans = {{"By "}, {"Artist", std::nullopt, log.add("artist")}, {" and friends"}}, .style = s}});
  const Rect r = t.rectOf(By::text("By Artist and friends"));
  // The style is the one the text is drawn with, so the two widths bound "Artist" within the line.
  // Tapping halfway between them hits that span, while 3 px from the left falls in "By ", which
  // has no callback.
  const double start = measureText("By ", s).width, end = measureText("By Artist", s).width;
  t.tapAt({r.x + (start + end) / 2, r.center().y});
  t.tapAt({r.x + 3, r.center().y});
  EXPECT_EQ(log.events, (std::vector<std::string>{"artist"}));
}

}  // namespace
}  // namespace view

#include "view/stack.hpp"

namespace view {
namespace {

TEST(Input, BarriersCloseOnAPressAndMayPassItOn) {
  Log log;
  auto tree = [&](bool passOn) {
    return Stack{.children = {Tap{.onTap = log.add("page"), .child = Box{.child = Text{"page"}}},
                              Positioned::fill(Barrier{.onPress = log.add("closed"), .passOn = passOn})},
                 .fit = StackFit::expand};
  };
  Tester t(tree(false));
  t.tapAt({10, 10});
  EXPECT_EQ(log.events, std::vector<std::string>{"closed"});
  t.setRoot(tree(true));
  t.tapAt({10, 10});
  // The log was not cleared, so the first "closed" is from the barrier that kept the press. With
  // passOn the barrier acts on the press, and the page's tap follows at the release.
  EXPECT_EQ(log.events, (std::vector<std::string>{"closed", "closed", "page"}));
}

TEST(Input, ABarrierMayPassOnThePressesOfOneButtonOnly) {
  Log log;
  bool hovered = false;
  Tester t(Stack{
      .children = {Gestures{.onTap = log.add("page"),
                            .onSecondaryTap = log.addAt("page menu"),
                            .child = Hover{.builder =
                                               [&](Context&, bool h) {
                                                 hovered = h;
                                                 return View(Box{.child = Text{"page"}});
                                               }}},
                   Positioned::fill(Barrier{
                       .passOnly = Button::secondary,
                       .onPressWith =
                           [&](Button b) { log.events.push_back(b == Button::secondary ? "closed now" : "closed"); }})},
      .fit = StackFit::expand});
  // A left click only closes; a right-click closes and reaches the page under the barrier, which the hover does not.
  t.tapAt({10, 10});
  t.press({10, 10}, Button::secondary);
  t.release({10, 10}, Button::secondary);
  EXPECT_EQ(log.events, (std::vector<std::string>{"closed", "closed now", "page menu"}));
  // The right-click went through to the page's gestures, yet the hover builder last ran with
  // false.
  EXPECT_FALSE(hovered);
}

}  // namespace
}  // namespace view

#include "view/window_frame.hpp"

namespace view {
namespace {

TEST(Input, FramelessWindowsResizeByTheirEdgesAndMoveByTheirTitleBar) {
  Tester t(ResizeEdges{Column{.children = {MoveArea{Box{.height = 40, .child = Text{"title"}}}, Box{}},
                              .cross = CrossAxis::stretch}},
           {.size = {400, 300}});
  // The window is 400 by 300, so this is 2 px from the right edge; (2, 298) below is as close to
  // both sides of the bottom left corner.
  t.hoverAt({398, 150});
  EXPECT_EQ(t.cursor(), Cursor::resizeRight);
  t.press({398, 150});
  t.release({398, 150});
  t.press({2, 298});
  t.release({2, 298});
  t.dragFrom({200, 20}, {30, 0});
  t.doubleTap(By::text("title"));
  EXPECT_EQ(t.windowRequests(),
            (std::vector<std::string>{"resize " + std::to_string(int(WindowEdge::right)),
                                      "resize " + std::to_string(int(WindowEdge::bottomLeft)), "move", "maximize"}));
  // Maximised, the window offers no edges, and the title bar keeps its place: a second double click restores the
  // window and its edges.
  t.pump();
  t.hoverAt({398, 150});
  EXPECT_EQ(t.cursor(), Cursor::basic);
  t.press({398, 150});
  t.release({398, 150});
  t.advance(base::Duration(1000));
  t.doubleTap(By::text("title"));
  t.pump();
  t.hoverAt({398, 150});
  EXPECT_EQ(t.cursor(), Cursor::resizeRight);
  // Four requests from before plus the second "maximize": the press at the right edge while
  // maximised added none. Restoring is recorded under the same name as maximising.
  EXPECT_EQ(t.windowRequests().size(), 5u);
  EXPECT_EQ(t.windowRequests().back(), "maximize");
}

}  // namespace
}  // namespace view
