// The artwork peek: where the card goes, when it opens and closes, and its arrow.
#include "ui/fx/peek.hpp"

#include <gtest/gtest.h>

#include "theme/fx_theme.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/overlay.hpp"
#include "view/stack.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace fx {
namespace {

using namespace std::chrono_literals;
using view::By;
using view::Tester;
using view::View;

TEST(ArtPeek, CardsGoBesideTheCoverAndStayInTheWindow) {
  struct Case {
    view::Rect cover;
    view::Size window;
    view::Point card;
    bool left = false;
    double arrow = 0;
  };
  const Case cases[] = {
      // 200 px from the left edge with room on the right: right of the cover.
      {{200, 300, 40, 40}, {1400, 900}, {253, 204}, false, 116},
      // Near the right edge: on the left, also when that side is short too (clamped to 8).
      {{1300, 300, 40, 40}, {1400, 900}, {1055, 204}, true, 116},
      {{100, 300, 40, 40}, {300, 900}, {8, 204}, true, 116},
      // Near the top and bottom: the card is held 8 px in, the arrow follows the cover within 23 … 209.
      {{200, 0, 40, 20}, {1400, 900}, {253, 8}, false, 23},
      {{200, 880, 40, 20}, {1400, 900}, {253, 660}, false, 209},
      // A window narrower than 248 px: x = 8 whatever the side.
      {{20, 100, 40, 40}, {200, 900}, {8, 8}, true, 112},
  };
  for (const auto& c : cases) {
    const PeekPlace p = placePeek(c.cover, c.window);
    EXPECT_EQ(p.card, c.card) << c.cover;
    EXPECT_EQ(p.left, c.left) << c.cover;
    EXPECT_EQ(p.arrowCentre, c.arrow) << c.cover;
  }
  EXPECT_EQ(PeekArrow::sizeFor(ArrowDirection::up), (view::Size{18, 10}));
  EXPECT_EQ(PeekArrow::sizeFor(ArrowDirection::left), (view::Size{10, 18}));
}

View covers(bool reduce = false) {
  auto cover = [](std::string name) {
    return ArtPeek{.child = view::Box{.width = 40, .height = 40, .fill = 0xFF5A1F8C, .child = view::Text{name}}};
  };
  return view::Overlay{.child = view::Box{.padding = {200, 200, 0, 0},
                                          .align = view::Alignment::topLeft(),
                                          .fill = theme::builtInTheme().colors.base,
                                          .child = view::Column{.children = {cover("a"), cover("b")}, .shrink = true}}};
}

bool open(Tester& t) { return t.exists(By::type<PeekArrow>()); }

TEST(ArtPeek, OpensAfterARestAndSwitchesQuicklyAlongAColumn) {
  Tester t(covers(), {.size = {900, 600}});
  t.hover(By::text("a"));
  t.advance(290ms);
  t.hoverAt({600, 500});  // left before 300 ms: nothing opens
  t.advance(400ms);
  EXPECT_FALSE(open(t));

  t.hover(By::text("a"));
  t.advance(310ms);
  ASSERT_TRUE(open(t));
  t.advance(150ms);
  t.savePng("peek.png");
  // The next cover within 400 ms of the close opens after 40 ms.
  t.hover(By::text("b"));
  EXPECT_FALSE(open(t));
  t.advance(50ms);
  EXPECT_TRUE(open(t));
  // A click anywhere, also on the row itself, closes it.
  t.tap(By::text("b"));
  EXPECT_FALSE(open(t));
}

}  // namespace
}  // namespace fx
