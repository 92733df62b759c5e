// A press whose release the desktop lost is cancelled by the next press of its button, which is then handled.
#include "view/stale_presses.hpp"

#include <gtest/gtest.h>

#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace view {
namespace {

TEST(StalePressesTest, OnlyAnotherPressOfTheHeldButtonOnTheSameDeviceIsStale) {
  const OpenPress mouse{.button = Button::primary, .mouse = true};
  struct Case {
    std::optional<OpenPress> open;
    PointerEvent event;
    bool stale;
  };
  for (const auto& c : std::vector<Case>{
           {std::nullopt, {.kind = PointerKind::down, .button = Button::primary}, false},
           {mouse, {.kind = PointerKind::down, .button = Button::primary}, true},
           {mouse, {.kind = PointerKind::down, .button = Button::secondary}, false},
           {mouse, {.kind = PointerKind::down, .button = Button::primary, .mouse = false}, false},
           {mouse, {.kind = PointerKind::move, .button = Button::primary}, false},
       })
    EXPECT_EQ(stalePress(c.open, c.event), c.stale);
}

TEST(StalePressesTest, ALostReleaseNoLongerSwallowsTheNextPress) {
  int a = 0, b = 0;
  Tester t(
      Row{.children = {Tap{.onTap = [&] { ++a; }, .child = Box{.width = 100, .height = 100, .child = Text{"A"}}},
                       Tap{.onTap = [&] { ++b; }, .child = Box{.width = 100, .height = 100, .child = Text{"B"}}}}});
  t.pump();
  const auto atA = t.rectOf(By::text("A")).center();
  const auto atB = t.rectOf(By::text("B")).center();
  t.press(atA);  // its release never comes
  t.press(atB);
  t.release(atB);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  // Presses go on as usual afterwards.
  t.tap(By::text("A"));
  EXPECT_EQ(a, 1);
}

}  // namespace
}  // namespace view
