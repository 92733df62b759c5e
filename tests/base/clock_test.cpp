/*
 * Tests timers and the clock they run on, mostly on a TestClock that moves only when advance() is
 * called. The TestClock has to exist before the timers are set; without one, as in the last test
 * and half of the one before it, they run in real time on the loop. A Timer owns its callback, so
 * dropping the Timer cancels it, and the middle tests check this even when the callback itself
 * does the dropping.
 */
#include "base/clock.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/loop.hpp"

namespace {

using namespace std::chrono_literals;
using base::Duration;

TEST(TestClock, FiresDueTimersInOrderAtTheirOwnTime) {
  base::TestClock clock;
  const auto start = base::now();
  std::vector<std::string> fired;
  auto stamp = [&](std::string name) {
    // The name is captured by copy, since the parameter is gone once stamp() returns.
    return [&fired, &start, name] { fired.push_back(name + "@" + std::to_string((base::now() - start).count())); };
  };
  auto late = base::after(300ms, stamp("late"));
  auto early = base::after(100ms, stamp("early"));
  auto tie = base::after(100ms, stamp("tie"));
  auto tick = base::every(120ms, stamp("tick"));
  auto cancelled = base::after(50ms, stamp("cancelled"));
  cancelled.cancel();
  clock.advance(99ms);
  EXPECT_TRUE(fired.empty());
  // Reaches 300 ms in total. Timers due at the same time fire in the order they were set, and the
  // repeating one fires at 120 and 240, with its next turn only at 360.
  clock.advance(201ms);
  EXPECT_EQ(fired, (std::vector<std::string>{"early@100", "tie@100", "tick@120", "tick@240", "late@300"}));
  EXPECT_EQ(base::now() - start, 300ms);
}

TEST(TestClock, TimerSetByATimerFiresWithinTheSameAdvance) {
  base::TestClock clock;
  std::vector<Duration> retries;
  const auto start = base::now();
  base::Timer retry;
  std::function<void()> attempt = [&] {
    retries.push_back(base::now() - start);
    // Assigns to the Timer whose callback is running, so replacing it must not break the call in
    // progress.
    if (retries.size() < 3) retry = base::after(120s, attempt);
  };
  retry = base::after(120s, attempt);
  clock.advance(1h);
  EXPECT_EQ(retries, (std::vector<Duration>{120s, 240s, 360s}));
}

TEST(TestClock, WallTimeMovesWithTheClock) {
  base::TestClock clock;
  clock.setWallMs(1'000'000);
  clock.advance(1500ms);
  EXPECT_EQ(base::wallMs(), 1'001'500);
}

// An owner whose timer callback uses its members.
struct Owner {
  explicit Owner(int* fired) : fired(fired) {}
  int* fired;
  std::string name = "owner";
  // Members are destroyed in reverse order, so the timer goes before the name that its callback
  // reads.
  base::Timer timer;
};

TEST(Timer, OwnerDroppedBeforeItsTimerFiresIsNeverCalled) {
  base::TestClock clock;
  int fired = 0;
  auto owner = std::make_unique<Owner>(&fired);
  // The bare pointer is good only because the owner's own Timer holds the callback. If it still
  // fired, fired would become 5, the length of "owner".
  owner->timer = base::after(10ms, [o = owner.get()] { *o->fired += static_cast<int>(o->name.size()); });
  owner.reset();
  clock.advance(1s);
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

// The callback drops the owner, and with it the Timer whose callback is running.
void dropOwnerFromItsOwnTimer(bool repeating, const std::function<void()>& runUntilFired) {
  int fired = 0;
  // The callback shares this box, so it can empty it and destroy the Owner, the Timer and the
  // callback's own storage while it runs.
  auto owner = std::make_shared<std::unique_ptr<Owner>>(std::make_unique<Owner>(&fired));
  auto callback = [owner, text = std::string("captured")] {
    ++*(*owner)->fired;
    owner->reset();
    // Reads a capture after the owner is gone, so the running callback must be kept alive until it
    // returns.
    EXPECT_EQ(text, "captured");
  };
  (*owner)->timer = repeating ? base::every(1ms, std::move(callback)) : base::after(1ms, std::move(callback));
  std::weak_ptr<std::unique_ptr<Owner>> watch = owner;
  owner.reset();
  runUntilFired();
  // A repeating timer of 1 ms has time for many more turns here, so exactly one shows that it
  // stopped with its owner.
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(watch.expired());
}

TEST(Timer, OwnerDestroyedInsideItsOwnTimerCallback) {
  for (bool repeating : {false, true}) {
    SCOPED_TRACE(repeating ? "every" : "after");
    {
      base::TestClock clock;
      dropOwnerFromItsOwnTimer(repeating, [&] { clock.advance(10ms); });
    }
    // The same on GLib's clock, in real time.
    dropOwnerFromItsOwnTimer(repeating, [] { base::runUntil([] { return false; }, 30ms); });
  }
}

TEST(Timer, RealClockFiresAndRepeats) {
  int ticks = 0;
  auto timer = base::every(1ms, [&] { ++ticks; });
  bool once = false;
  auto single = base::after(1ms, [&] { once = true; });
  EXPECT_TRUE(base::runUntil([&] { return ticks >= 3 && once; }));
}

}  // namespace
