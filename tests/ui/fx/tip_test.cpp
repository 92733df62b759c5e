// Hover hints: their delays, hiding on a press, where the card goes, balanced lines, and the tooltip it gives.
#include "ui/fx/tip.hpp"

#include <gtest/gtest.h>

#include "theme/fx_theme.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/overlay.hpp"
#include "view/semantics.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace fx {
namespace {

using namespace std::chrono_literals;
using view::By;

view::View spot(const std::string& name, bool show = true) {
  return FxTip{
      .text = name + " tip",
      .keys = {{"Undo", "Ctrl+Z"}},
      .side = TipSide::top,
      .show = show,
      .child = view::Semantics{.label = name, .child = view::Box{.width = 40, .height = 40, .fill = 0xFF28262E}}};
}

view::View row() {
  return view::Overlay{
      .child = view::Box{
          .align = view::Alignment::topLeft(),
          .fill = theme::builtInTheme().colors.base,
          .child = view::Row{.children = {spot("A"), spot("B"), spot("C", false)}, .gap = 4, .shrink = true}}};
}

TEST(FxTip, WaitsHalfASecondThenFollowsAlongTheRowAtOnce) {
  view::Tester t(row(), {.size = {400, 300}});
  t.hover(By::label("A"));
  t.advance(499ms);
  EXPECT_FALSE(t.exists(By::text("A tip")));
  t.advance(1ms);
  ASSERT_TRUE(t.exists(By::text("A tip")));
  EXPECT_TRUE(t.exists(By::text("Undo")));
  // At the top of the window the card goes below its control.
  EXPECT_GT(t.rectOf(By::text("A tip")).top(), t.rectOf(By::label("A")).bottom());
  t.savePng("tip.png");

  t.hover(By::label("B"));
  EXPECT_FALSE(t.exists(By::text("A tip")));
  t.advance(40ms);
  EXPECT_TRUE(t.exists(By::text("B tip")));

  // A press hides it until the pointer leaves and comes back.
  t.tap(By::label("B"));
  t.advance(600ms);
  EXPECT_FALSE(t.exists(By::text("B tip")));

  // A tip that is not shown offers neither card nor tooltip.
  t.hover(By::label("C"));
  t.advance(600ms);
  EXPECT_FALSE(t.exists(By::text("C tip")));
  for (auto* e : t.all(By::type<view::Semantics>())) {
    EXPECT_NE(e->view().as<view::Semantics>()->tooltip, "C tip");
  }
}

TEST(FxTip, AShortHintWithoutKeyCapsStaysOnOneLine) {
  view::Tester t(
      view::Overlay{.child =
                        view::Box{.padding = view::Insets::all(60),
                                  .align = view::Alignment::topLeft(),
                                  .child = FxTip{.text = "Love this track",
                                                 .side = TipSide::bottom,
                                                 .child = view::Semantics{.label = "Love",
                                                                          .child = view::Box{.width = 32,
                                                                                             .height = 32,
                                                                                             .fill = 0xFF28262E}}}}},
      {.size = {400, 300}});
  t.hover(By::label("Love"));
  t.advance(500ms);
  const auto text = t.rectOf(By::text("Love this track"));
  EXPECT_GT(text.width, 60);
  EXPECT_LE(text.height, 18 + 0.5);  // one line of the 13/18 style
}

TEST(FxTip, PlacementKeepsTheCardInsideAndPrefersItsSide) {
  const view::Size area{400, 300};
  const view::Size card{100, 40};
  // Top fits: above, centred.
  auto p = placeTip(area, card, {150, 200, 40, 40}, TipSide::top);
  EXPECT_EQ(p.x, 120);
  EXPECT_EQ(p.y, 152);
  // Top does not fit: below.
  p = placeTip(area, card, {150, 10, 40, 40}, TipSide::top);
  EXPECT_EQ(p.y, 58);
  // Neither fits: stays above, pushed down to 8 px from the top.
  p = placeTip({400, 90}, card, {150, 20, 40, 40}, TipSide::top);
  EXPECT_EQ(p.y, 8);
  // Near the right edge: right flips to left.
  p = placeTip(area, card, {350, 100, 40, 40}, TipSide::right);
  EXPECT_EQ(p.x, 242);
}

TEST(FxTip, LinesAreBalanced) {
  const auto style = theme::builtInTheme().row.withSize(13);
  const std::string one = "Shuffle";
  EXPECT_EQ(balancedWidth(one, style, 280), std::ceil(view::measureText(one, style).width) + 1);
  const std::string three =
      "Plays every track of every library you chose, in an order that changes each time you start it again";
  const double w = balancedWidth(three, style, 280);
  const int lines = view::TextLayout(three, style, {}, 280).lineCount();
  EXPECT_LT(w, 280);
  EXPECT_EQ(view::TextLayout(three, style, {}, w).lineCount(), lines);
  EXPECT_GT(view::TextLayout(three, style, {}, w - 3).lineCount(), lines);
}

}  // namespace
}  // namespace fx
