// The album card that opens beside a cover: where it goes in the window, how high its list is, how its anchor
// opens and closes it, and what its buttons and rows do over a real folder library.
#include "ui/album/album_peek.hpp"

#include "album_fixture.hpp"
#include "ui/fx/buttons.hpp"
#include "view/input.hpp"
#include "view/stack.hpp"

namespace ui::album {
namespace {

using view::By;
using view::Rect;

TEST(PeekPlacementTest, BesideTheAnchorAndInsideTheWindow) {
  struct Case {
    const char* name;
    Rect anchor;
    view::Size window;
    double left, width;
    bool above;
    double edge, maxHeight, arrow;
  };
  const std::vector<Case> cases = {
      // 300 wide: the card is 284 wide, 8 from each side.
      {"narrow window", {100, 100, 60, 60}, {300, 800}, 8, 284, false, 173, 619, 122},
      // The same room above and below: above.
      {"tie", {500, 379, 40, 42}, {1000, 800}, 330, 380, true, 366, 358, 190},
      {"near the top", {500, 20, 40, 40}, {1000, 800}, 330, 380, false, 73, 719, 190},
      // Near the left edge the arrow points as near the anchor as 23 px from the card's edge allows.
      {"near the left", {0, 600, 20, 20}, {1000, 800}, 8, 380, true, 587, 579, 23},
  };
  for (const auto& c : cases) {
    const auto p = placePeekCard(c.anchor, c.window);
    EXPECT_DOUBLE_EQ(p.left, c.left) << c.name;
    EXPECT_DOUBLE_EQ(p.width, c.width) << c.name;
    EXPECT_EQ(p.above, c.above) << c.name;
    EXPECT_DOUBLE_EQ(p.edge, c.edge) << c.name;
    EXPECT_DOUBLE_EQ(p.maxHeight, c.maxHeight) << c.name;
    EXPECT_DOUBLE_EQ(p.arrowCentre, c.arrow) << c.name;
  }
  for (const auto& c : cases) EXPECT_EQ(placePeekCard(c.anchor, c.window).side, PeekPlacement::Side::none) << c.name;

  // Cards low in an 800 x 600 window leave a card above them 279 high: it opens at the side that has its whole
  // width, centred on the card as far as the window allows; with neither side wide enough it stays above.
  using Side = PeekPlacement::Side;
  struct Beside {
    const char* name;
    double anchorLeft, tall;
    Side side;
    double left, top, maxHeight, arrow;
  };
  const std::vector<Beside> beside = {
      {"first card", 104, 500, Side::right, 285, 92, 584, 317},
      {"middle card", 294, 500, Side::none, 188, 0, 279, 190},
      {"last card", 484, 200, Side::left, 91, 309, 584, 100},
  };
  for (const auto& c : beside) {
    const auto p = placePeekCard({c.anchorLeft, 300, 168, 218}, {800, 600}, 380, c.tall);
    EXPECT_EQ(p.side, c.side) << c.name;
    EXPECT_DOUBLE_EQ(p.left, c.left) << c.name;
    EXPECT_DOUBLE_EQ(p.top, c.top) << c.name;
    EXPECT_DOUBLE_EQ(p.maxHeight, c.maxHeight) << c.name;
    EXPECT_DOUBLE_EQ(p.arrowCentre, c.arrow) << c.name;
  }
  EXPECT_DOUBLE_EQ(peekListHeight(3), 136);
  EXPECT_DOUBLE_EQ(peekListHeight(20), 356);
}

using AlbumPeekTest = AlbumLibraryTest;

/// A control low in the window that opens the album's card, as a cover does.
struct CoverButton {
  kz::Album album;
  view::View build(view::Context&) const {
    view::Handle<> anchor;
    const auto shown = album;
    return view::Stack{
        .children = {view::Positioned{.left = 40,
                                      .top = 500,
                                      .child = view::View(fx::FxPill{.label = "Cover",
                                                                     .onTap =
                                                                         [anchor, shown] {
                                                                           if (anchor.element())
                                                                             showAlbumPeek(*anchor.element(), shown);
                                                                         }})
                                                   .withHandle(anchor)}},
        .fit = view::StackFit::expand};
  }
};

TEST_F(AlbumPeekTest, TheCoverTogglesItsCardWhichPlaysAndOpensTheAlbum) {
  const auto album = addAlbum("peek", {{{"title", "First Light"},
                                        {"album", "雨のあとで"},
                                        {"artist", "Mori"},
                                        {"album_artist", "Mori"},
                                        {"date", "2004"},
                                        {"track", "1"}},
                                       {{"title", "Second Wind"},
                                        {"album", "雨のあとで"},
                                        {"artist", "Mori & Guests"},
                                        {"album_artist", "Mori"},
                                        {"date", "2004"},
                                        {"track", "2"}}});
  view::Tester t(inNavigator(CoverButton{album}), {.size = {900, 700}});
  t.pump();
  t.tap(By::text("Cover"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Second Wind")); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("雨のあとで")));
  EXPECT_TRUE(t.exists(By::text("Mori \u00B7 2004")));
  // Only a row whose artist differs from the album's says who plays it.
  EXPECT_TRUE(t.exists(By::text("Mori & Guests")));
  t.settle();
  t.savePng("album-peek.png");

  // The anchor closes its card, and the same click does not open it again; later it does.
  t.tap(By::text("Cover"));
  t.settle();
  EXPECT_FALSE(t.exists(By::text("Open album")));
  t.advance(kPeekGuard);
  t.tap(By::text("Cover"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Open album")); }));

  // Escape closes it as well, and the cover opens it again at once.
  t.key("Escape");
  t.settle();
  EXPECT_FALSE(t.exists(By::text("Open album")));
  t.tap(By::text("Cover"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Open album")); }));

  // "Open album" closes the card and opens the page under it.
  t.tap(By::text("Open album"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Released 2004")); })) << ::testing::PrintToString(t.texts());
  t.settle();
  EXPECT_FALSE(t.exists(By::text("Open album")));
}

}  // namespace
}  // namespace ui::album
