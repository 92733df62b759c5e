// When the tray popover hides, on plain times: a click popover after losing the focus it had, one that never got
// the focus after the pointer has left, a hover popover turned into a click one, and stale openings.
#include "tray/popover_watch.hpp"

#include <gtest/gtest.h>

namespace tray {
namespace {

using namespace std::chrono_literals;

base::TimePoint at(int ms) { return base::TimePoint(base::Duration(ms)); }

TEST(PopoverWatch, AClickPopoverHides140MsAfterLosingTheFocusItHad) {
  PopoverWatch watch;
  watch.open(PopoverMode::click);
  watch.watchFocus(at(0));
  EXPECT_EQ(watch.focusTick(at(40), false), PopoverStep::none);
  EXPECT_EQ(watch.focusTick(at(80), true), PopoverStep::none);
  // Lost at 120; regained before the grace ran out, so the count starts again at 400.
  EXPECT_EQ(watch.focusTick(at(120), false), PopoverStep::none);
  EXPECT_EQ(watch.focusTick(at(200), true), PopoverStep::none);
  EXPECT_EQ(watch.focusTick(at(400), false), PopoverStep::none);
  EXPECT_EQ(watch.focusTick(at(539), false), PopoverStep::none);
  EXPECT_EQ(watch.focusTick(at(540), false), PopoverStep::hide);
  EXPECT_TRUE(watch.hide());
  EXPECT_FALSE(watch.hide());
}

TEST(PopoverWatch, WithoutTheFocusItBecomesAHoverPopoverAndFollowsThePointer) {
  PopoverWatch watch;
  watch.open(PopoverMode::click);
  watch.watchFocus(at(0));
  EXPECT_EQ(watch.focusTick(at(400), false), PopoverStep::none);
  EXPECT_EQ(watch.focusTick(at(440), false), PopoverStep::watchPointer);
  EXPECT_EQ(watch.mode(), PopoverMode::hover);
  // Further focus ticks do nothing once it is a hover popover.
  EXPECT_EQ(watch.focusTick(at(480), false), PopoverStep::none);

  EXPECT_EQ(watch.pointerTick(at(500), false), PopoverStep::none);
  EXPECT_EQ(watch.pointerTick(at(800), true), PopoverStep::none);
  EXPECT_EQ(watch.pointerTick(at(900), false), PopoverStep::none);
  EXPECT_EQ(watch.pointerTick(at(1299), false), PopoverStep::none);
  EXPECT_EQ(watch.pointerTick(at(1300), false), PopoverStep::hide);
}

TEST(PopoverWatch, AClickTurnsAHoverPopoverIntoAClickOneAndStaleOpeningsAreDropped) {
  PopoverWatch watch;
  EXPECT_FALSE(watch.click());
  EXPECT_EQ(watch.mode(), PopoverMode::hidden);

  const int first = watch.open(PopoverMode::hover);
  EXPECT_TRUE(watch.wanted(first));
  EXPECT_TRUE(watch.click());
  EXPECT_EQ(watch.mode(), PopoverMode::click);
  EXPECT_TRUE(watch.wanted(first));
  // The pointer no longer counts for a click popover.
  EXPECT_EQ(watch.pointerTick(at(0), false), PopoverStep::none);
  EXPECT_EQ(watch.pointerTick(at(5000), false), PopoverStep::none);

  const int second = watch.open(PopoverMode::click);
  EXPECT_FALSE(watch.wanted(first));
  EXPECT_TRUE(watch.wanted(second));
  watch.hide();
  EXPECT_FALSE(watch.wanted(second));
}

}  // namespace
}  // namespace tray
