// Layout: constraints down, sizes up — boxes, flex with baselines, wrap, stack, fold, scale-down, delegates.
#include "view/layout.hpp"

#include <gtest/gtest.h>

#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/stack.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace view {
namespace {

View block(Key key, double w, double h) { return View(Box{.width = w, .height = h}).keyed(std::move(key)); }

TEST(Layout, BoxSizesPaddingAndAlignment) {
  Tester t(Box{.padding = Insets{5, 6, 7, 8},
               .align = Alignment::bottomRight(),
               .child = Box{.margin = Insets::all(2), .child = block("b", 30, 20)}});
  EXPECT_EQ(t.rectOf(By::key("b")), (Rect{800 - 7 - 2 - 30, 600 - 8 - 2 - 20, 30, 20}));
  // A box with a size but inside tight constraints takes the constraints (the parent decides).
  t.setRoot(Box{.width = 50, .height = 50, .child = block("b", 10, 10)});
  EXPECT_EQ(t.rectOf(By::key("b")).size(), (Size{800, 600}));
  t.setRoot(Center{Box{.width = 50, .height = 40, .child = block("b", 10, 10)}});
  EXPECT_EQ(t.rectOf(By::key("b")), (Rect{375, 280, 50, 40}));
}

TEST(Layout, RowSharesFreeSpaceByFlexAfterFixedChildren) {
  Tester t(Row{.children = {block("fixed", 100, 10), Expanded{.flex = 1, .child = block("one", 0, 10)},
                            Expanded{.flex = 3, .child = block("three", 0, 10)},
                            Flexible{.child = Box{.width = 20, .height = 10}}},
               .gap = 10,
               .cross = CrossAxis::start});
  // Free: 800 - 100 - 3 gaps of 10 = 670, in 5 shares of 134; the flexible child takes only 20 of its 134.
  EXPECT_EQ(t.rectOf(By::key("one")), (Rect{110, 0, 134, 10}));
  EXPECT_EQ(t.rectOf(By::key("three")), (Rect{254, 0, 402, 10}));
}

/// A view of a screen that stands for a flexible child of the row it is put in.
struct Filler {
  int flex = 1;
  View build(Context&) const { return Expanded{.flex = flex, .child = block("filler", 0, 10)}; }
};

TEST(Layout, SpacersAndComposedFlexibleChildrenTakeTheirShare) {
  // Free: 800 - 2 x 100 = 600, in 3 shares: the spacer takes 200, the composed filler 400.
  Tester t(Row{.children = {block("a", 100, 10), Spacer{}, block("b", 100, 10), Filler{.flex = 2}},
               .cross = CrossAxis::start});
  EXPECT_EQ(t.rectOf(By::key("b")).x, 300);
  EXPECT_EQ(t.rectOf(By::key("filler")), (Rect{400, 0, 400, 10}));
  // In a column a spacer pushes what follows it to the bottom.
  t.setRoot(Column{.children = {block("top", 10, 20), Spacer{}, block("bottom", 10, 30)}});
  EXPECT_EQ(t.rectOf(By::key("bottom")).y, 570);
}

TEST(Layout, MainAxisAlignmentAndShrink) {
  struct Case {
    MainAxis main;
    double first, second;
  };
  // Two 100-wide children in 800: 600 free.
  for (const Case& c : {Case{MainAxis::start, 0, 100}, Case{MainAxis::end, 600, 700}, Case{MainAxis::center, 300, 400},
                        Case{MainAxis::spaceBetween, 0, 700}, Case{MainAxis::spaceAround, 150, 550},
                        Case{MainAxis::spaceEvenly, 200, 500}}) {
    Tester t(Row{.children = {block("a", 100, 10), block("b", 100, 10)}, .main = c.main});
    EXPECT_EQ(t.rectOf(By::key("a")).x, c.first) << static_cast<int>(c.main);
    EXPECT_EQ(t.rectOf(By::key("b")).x, c.second) << static_cast<int>(c.main);
  }
  Tester shrunk(Center{Row{.children = {block("a", 100, 10), block("b", 50, 20)}, .gap = 4, .shrink = true}});
  EXPECT_EQ(shrunk.rectOf(By::key("a")), (Rect{323, 295, 100, 10}));
}

TEST(Layout, RowAlignsTextBaselines) {
  const TextStyle big{.size = 30, .height = 1.2};
  const TextStyle small{.size = 12, .height = 1.5};
  Tester t(Row{.children = {View(Text{"Big", big}).keyed("big"), View(Text{"small", small}).keyed("small")},
               .cross = CrossAxis::baseline});
  auto& bigEl = t.one(By::key("big"));
  auto& smallEl = t.one(By::key("small"));
  const double b1 = bigEl.globalRect().y + *bigEl.baseline();
  const double b2 = smallEl.globalRect().y + *smallEl.baseline();
  EXPECT_NEAR(b1, b2, 0.01);
  EXPECT_GT(smallEl.globalRect().y, bigEl.globalRect().y);
}

TEST(Layout, WrapStartsNewRunsWhenFull) {
  std::vector<View> chips;
  for (int i = 0; i < 5; ++i) chips.push_back(block(i, 300, 20 + i));
  Tester t(Wrap{.children = chips, .spacing = 10, .runSpacing = 5});
  // Two fit in 800 (300 + 10 + 300); the third starts a run below the taller of the first two.
  EXPECT_EQ(t.rectOf(By::key(1)), (Rect{310, 0, 300, 21}));
  EXPECT_EQ(t.rectOf(By::key(2)), (Rect{0, 26, 300, 22}));
  EXPECT_EQ(t.rectOf(By::key(4)).y, 26 + 23 + 5);
}

TEST(Layout, StackPlacesByEdgesAndAlignment) {
  Tester t(Center{Stack{
      .children = {block("base", 200, 100), Positioned{.right = 10, .bottom = 5, .child = block("corner", 20, 20)},
                   Positioned{.left = 10, .top = 10, .right = 10, .child = block("bar", 0, 8)}},
      .align = Alignment::center()}});
  const Rect base = t.rectOf(By::key("base"));
  EXPECT_EQ(base, (Rect{300, 250, 200, 100}));
  EXPECT_EQ(t.rectOf(By::key("corner")), (Rect{470, 325, 20, 20}));
  EXPECT_EQ(t.rectOf(By::key("bar")), (Rect{310, 260, 180, 8}));
}

TEST(Layout, FoldScaleDownAndIntrinsicWidth) {
  Tester t(Column{.children = {Fold{.factor = 0.25, .child = block("folded", 100, 80)}, block("after", 10, 10)},
                  .cross = CrossAxis::start});
  EXPECT_EQ(t.rectOf(By::key("after")).y, 20);

  t.setRoot(Box{.width = 100,
                .height = 50,
                .align = Alignment::topLeft(),
                .child = Box{.width = 100, .height = 50, .child = ScaleDown{.child = block("wide", 400, 20)}}});
  EXPECT_EQ(t.rectOf(By::key("wide")), (Rect{0, 22.5, 100, 5}));

  // Intrinsic width: a column as wide as its widest child, not as wide as allowed.
  t.setRoot(Center{IntrinsicWidth{Column{
      .children = {block("a", 120, 10), Box{.height = 10, .child = block("b", 0, 10)}}, .cross = CrossAxis::stretch}}});
  EXPECT_EQ(t.rectOf(By::key("b")).width, 120);
}

TEST(Layout, DelegatesAndBuildingFromConstraints) {
  Tester t(Place{.childConstraints = [](const Constraints& c) { return Constraints::loose(c.biggest()); },
                 .position = [](Size self, Size child) { return Point{self.width - child.width - 8, 8}; },
                 .child = block("menu", 200, 300)});
  EXPECT_EQ(t.rectOf(By::key("menu")), (Rect{592, 8, 200, 300}));

  int builds = 0;
  t.setRoot(LayoutBuilder{[&](Context&, const Constraints& c) {
    ++builds;
    return c.maxWidth > 600 ? View(Text{"wide"}) : View(Text{"narrow"});
  }});
  EXPECT_TRUE(t.exists(By::text("wide")));
  t.resize({500, 600});
  EXPECT_TRUE(t.exists(By::text("narrow")));
  const int before = builds;
  t.resize({500, 700});  // same width limit? no: the height changed, so the constraints did
  EXPECT_EQ(builds, before + 1);
}

}  // namespace
}  // namespace view
