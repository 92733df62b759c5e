// What can be seen: views scrolled out of their viewport, folded away or faded out are not on screen.
#include "view/sight.hpp"

#include <gtest/gtest.h>

#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/paint.hpp"
#include "view/scroll.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace view {
namespace {

// Lays out one column in a 300 by 300 window and asks of each text two separate questions: is it
// painted, and is it on screen. A horizontal strip of cards covers scrolling, and the texts below
// it cover folding, opacity and the window's edge. The checks build on each other: the scroll
// position and then the window size change between them, with a pump before the next look.
TEST(Sight, WhatIsScrolledOutFoldedOrFadedIsNotOnScreen) {
  auto controller = std::make_shared<ScrollController>();
  Tester t(
      Column{.children = {Box{.width = 250,
                              .height = 100,
                              .child = Scroll{.segments = {Items{.count = 10,
                                                                 .extent = 100,
                                                                 .builder =
                                                                     [](Context&, std::size_t i) {
                                                                       return View(Text{"Card " + std::to_string(i)});
                                                                     }}},
                                              .controller = controller,
                                              .horizontal = true}},
                          Fold{.factor = 0, .child = Text{"Folded"}}, Opacity{.opacity = 0, .child = Text{"Faded"}},
                          Opacity{.opacity = 0.5, .child = Text{"Dim"}},
                          Box{.height = 20, .child = Column{.children = {Text{"Under"}}, .shrink = true}}},
             .cross = CrossAxis::start},
      {.size = {300, 300}});
  // Painted, and on screen.
  const auto seen = [&](const std::string& text) {
    Element& e = t.one(By::text(text));
    // Taken anew on each call, so the answer follows the latest scroll position and window size.
    const Sight sight = sightAbove(e);
    return std::pair{sight.painted(e), sight.onScreen(e)};
  };
  using Seen = std::pair<bool, bool>;
  EXPECT_EQ(seen("Card 0"), (Seen{true, true}));
  EXPECT_EQ(seen("Card 2"), (Seen{true, true}));   // half in the viewport
  // Cards are 100 wide, so this one spans 300 to 400, while the viewport ends at 250.
  EXPECT_EQ(seen("Card 3"), (Seen{true, false}));  // built ahead, beyond it
  EXPECT_EQ(seen("Folded"), (Seen{false, false}));
  EXPECT_EQ(seen("Faded"), (Seen{false, false}));
  EXPECT_EQ(seen("Dim"), (Seen{true, true}));
  EXPECT_EQ(seen("Under"), (Seen{true, true}));

  // The viewport now covers 300 to 550: Card 3 comes first in it, and Card 1, ending at 200, lies
  // wholly before it.
  controller->jumpTo(300);
  t.pump();
  EXPECT_EQ(seen("Card 3"), (Seen{true, true}));
  EXPECT_EQ(seen("Card 1"), (Seen{true, false}));
  // Out of the window.
  t.resize({300, 120});
  t.pump();
  // The strip takes 100 of the 120 left, so the lines above this text must fill the other 20 to
  // push it out.
  EXPECT_EQ(seen("Under"), (Seen{true, false}));
}

}  // namespace
}  // namespace view
