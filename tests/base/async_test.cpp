/*
 * Tests the coroutine helpers by settling Completers by hand, or by moving a TestClock, and then
 * looking at the tasks that wait on them. runSync drives the loop until a task ends and hands on
 * its value or its exception. runUntil with a condition that stays false just lets the loop run
 * for a while, so that a test can show that something has not happened. Tests that involve waiting
 * time create the TestClock before they start a timer, so minutes of waiting cost no real time.
 */
#include "base/async.hpp"

#include <memory>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include "base/loop.hpp"

namespace {

using namespace std::chrono_literals;
using base::Completer;
using base::Task;

TEST(IgnoringFailure, EndsWhenTheTaskEndsButNeverFails) {
  EXPECT_TRUE(base::completed().ready());
  EXPECT_EQ(base::runSync(base::completed(std::string("value"))), "value");
  Completer<int> failing;
  auto settled = base::ignoringFailure(failing.task());
  // The wrapper must wait for the task it wraps, not count as finished from the start.
  EXPECT_FALSE(settled.ready());
  failing.fail(std::make_exception_ptr(base::UserError("Can't reach the server.")));
  EXPECT_NO_THROW(base::runSync(std::move(settled)));
}

TEST(AllOf, GivesValuesInTheOrderOfTheTasks) {
  std::vector<Completer<int>> sources(3);
  std::vector<Task<int>> tasks;
  for (auto& source : sources) tasks.push_back(source.task());
  auto all = base::allOf(std::move(tasks));
  // Completed in the order 2, 0, 1, so a result sorted by completion would read 30, 10, 20.
  sources[2].complete(30);
  sources[0].complete(10);
  // Gives the loop time to deliver the two finished values; the combined task must still be
  // waiting for the third.
  base::runUntil([] { return false; }, 1ms);
  EXPECT_FALSE(all.ready());
  sources[1].complete(20);
  EXPECT_EQ(base::runSync(std::move(all)), (std::vector<int>{10, 20, 30}));
  // With no tasks there is nothing to wait for, so the result is an empty list and not a task that
  // hangs.
  EXPECT_TRUE(base::runSync(base::allOf(std::vector<Task<int>>{})).empty());
}

TEST(AllOf, FailsAsSoonAsOneFails) {
  Completer<> slow, failing;
  auto all = base::allOf(std::vector<Task<>>{slow.task(), failing.task()});
  failing.fail(std::make_exception_ptr(base::UserError("Can't reach the server.")));
  EXPECT_THROW(base::runSync(std::move(all)), base::UserError);
  // Comes after the combined task has already failed and been consumed; a late completion must do
  // no harm.
  slow.complete();
}

TEST(WithTimeout, GivesTheValueOrTimesOutOnTheClock) {
  base::TestClock clock;
  Completer<std::string> fast, slow;
  auto quick = base::withTimeout(fast.task(), 3s);
  auto stuck = base::withTimeout(slow.task(), 3s);
  fast.complete("answer");
  // One millisecond short of the limit, so a timeout that fires early would show here.
  clock.advance(2999ms);
  EXPECT_TRUE(quick.ready());
  EXPECT_FALSE(stuck.ready());
  clock.advance(1ms);
  EXPECT_EQ(base::runSync(std::move(quick)), "answer");
  EXPECT_THROW(base::runSync(std::move(stuck)), base::TimeoutError);
  slow.complete("too late");  // dropped without harm
  // Neither the task that answered in time nor the one that timed out may leave its timer behind.
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(SleepFor, TwoMinuteRetriesPassInAnInstant) {
  base::TestClock clock;
  const auto start = base::now();
  // The start time is a parameter because a coroutine copies its parameters into its own frame,
  // while captures stay in the lambda object and last only as long as that does.
  auto retrying = [](int attempts, base::TimePoint start) -> Task<std::vector<long>> {
    std::vector<long> at;
    for (int i = 0; i < attempts; ++i) {
      co_await base::sleepFor(120s);
      at.push_back(std::chrono::duration_cast<std::chrono::seconds>(base::now() - start).count());
    }
    co_return at;
  };
  auto task = retrying(3, start);
  // A single advance has to carry the coroutine through all three sleeps, each one set only when
  // the last has ended. The recorded times must be 120, 240 and 360, not the 600 seconds at which
  // the advance stops.
  clock.advance(10min);
  ASSERT_TRUE(task.ready());
  EXPECT_EQ(base::runSync(std::move(task)), (std::vector<long>{120, 240, 360}));
}

TEST(SleepFor, ClockGoneEndsTheSleeperWithCancelled) {
  Task<> sleeper;
  {
    base::TestClock clock;
    // The clock goes at the end of this block with an hour still to wait. The sleeper has to end
    // then, or runSync below would wait for a timer that can't fire.
    sleeper = base::sleepFor(1h);
  }
  EXPECT_THROW(base::runSync(std::move(sleeper)), base::Cancelled);
}

// Each holder records its turn, waits on its own completer, then records that it left.
Task<> takeTurn(std::shared_ptr<base::FifoLock> lock, int who, Task<> hold,
                std::shared_ptr<std::vector<std::string>> log) {
  // The turn must have a name: it is held until the coroutine ends, after "out" is logged. A
  // discarded result would give the lock back at once.
  auto turn = co_await lock->lock();
  log->push_back("in " + std::to_string(who));
  co_await std::move(hold);
  log->push_back("out " + std::to_string(who));
}

TEST(FifoLock, TurnsAreExclusiveAndInTheOrderAsked) {
  auto lock = std::make_shared<base::FifoLock>();
  auto log = std::make_shared<std::vector<std::string>>();
  std::vector<Completer<>> holds(3);
  std::vector<Task<>> running;
  for (int who : {0, 1, 2}) running.push_back(takeTurn(lock, who, holds[who].task(), log));
  // Release in reverse order: turns must still go 0, 1, 2.
  holds[2].complete();
  holds[1].complete();
  base::runUntil([] { return false; }, 1ms);
  // Holders 1 and 2 have nothing left to wait for but the lock, so if either got past it, its
  // entry would show here.
  EXPECT_EQ(*log, (std::vector<std::string>{"in 0"}));
  holds[0].complete();
  base::runSync(base::allOf(std::move(running)));
  EXPECT_EQ(*log, (std::vector<std::string>{"in 0", "out 0", "in 1", "out 1", "in 2", "out 2"}));
  EXPECT_FALSE(lock->locked());
}

TEST(FifoLock, DestroyedLockCancelsItsWaiters) {
  auto lock = std::make_unique<base::FifoLock>();
  auto held = lock->lock();
  auto waiting = lock->lock();
  lock.reset();
  EXPECT_THROW(auto turn = base::runSync(std::move(waiting)), base::Cancelled);
  // The first turn was granted before the lock went away. Taking it and releasing it afterwards
  // must still work.
  EXPECT_NO_THROW(base::runSync(std::move(held)).release());
}

TEST(Gate, AdmitsAtMostItsLimit) {
  auto gate = std::make_shared<base::Gate>(2);
  auto inside = std::make_shared<int>(0);
  auto most = std::make_shared<int>(0);
  auto visit = [](std::shared_ptr<base::Gate> gate, std::shared_ptr<int> inside, std::shared_ptr<int> most) -> Task<> {
    auto pass = co_await gate->enter();
    *most = std::max(*most, ++*inside);
    // Staying inside across two yields gives the others a chance to enter. Without a suspension
    // here each visit would end before the next began, and the highest count would be 1 whatever
    // the limit.
    co_await base::yieldToLoop();
    co_await base::yieldToLoop();
    --*inside;
  };
  std::vector<Task<>> visits;
  for (int i = 0; i < 6; ++i) visits.push_back(visit(gate, inside, most));
  // No loop has run yet: a task runs up to its first wait as soon as it is called. Of six visits,
  // two are in and four queue.
  EXPECT_EQ(gate->inside(), 2u);
  EXPECT_EQ(gate->waiting(), 4u);
  base::runSync(base::allOf(std::move(visits)));
  EXPECT_EQ(*most, 2);
  EXPECT_EQ(gate->inside(), 0u);
}

TEST(Debounce, RunsTheLatestCallOnceTheCallsStop) {
  base::TestClock clock;
  base::Debounce save(400ms);
  std::vector<std::string> saved;
  save.call([&] { saved.push_back("first"); });
  clock.advance(300ms);
  // Starts the 400 ms again and replaces the waiting call. The deadline moves from 400 to 300 +
  // 400 = 700, so nothing is saved at 699 and only "second" at 700.
  save.call([&] { saved.push_back("second"); });
  clock.advance(399ms);
  EXPECT_TRUE(saved.empty());
  clock.advance(1ms);
  EXPECT_EQ(saved, (std::vector<std::string>{"second"}));
  save.call([&] { saved.push_back("flushed"); });
  // Runs the waiting call at once and uses it up, so the advance after it must not save "flushed"
  // again.
  save.flush();
  clock.advance(1s);
  EXPECT_EQ(saved, (std::vector<std::string>{"second", "flushed"}));
  {
    base::Debounce dropped(400ms);
    // Still waiting when its Debounce is destroyed, which drops the call instead of running it.
    dropped.call([&] { saved.push_back("dropped"); });
  }
  clock.advance(1s);
  EXPECT_EQ(saved.size(), 2u);
}

// In GLib a larger number means a lower priority. The frame waits at 100 + 20 = 120, so the yield
// has to resume behind that for the frame to come first.
TEST(YieldToLoop, LetsWaitingFramesThroughFirst) {
  std::vector<std::string> order;
  // A frame is drawn at GTK's redraw priority.
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE + 20,
      [](gpointer data) {
        static_cast<std::vector<std::string>*>(data)->push_back("frame");
        return G_SOURCE_REMOVE;
      },
      &order, nullptr);
  auto task = base::yieldToLoop();
  base::runSync(std::move(task));
  order.push_back("resumed");
  EXPECT_EQ(order, (std::vector<std::string>{"frame", "resumed"}));
}

TEST(Latest, OnlyTheNewestTicketIsCurrent) {
  auto latest = std::make_unique<base::Latest>();
  auto first = latest->next();
  EXPECT_TRUE(first.current());
  auto second = latest->next();
  EXPECT_FALSE(first.current());
  EXPECT_TRUE(second.current());
  // Tickets may outlive the object that gave them out; they then count as out of date.
  latest.reset();
  EXPECT_FALSE(second.current());
}

TEST(RunUntil, LooksAgainAtAConditionThatChangesWithoutALoopEvent) {
  // Nothing happens on the loop: only the condition's own looks move it on, as a test clock that the condition
  // moves on does. Looked at only when the loop woke, it would be looked at once more, at the deadline.
  int looks = 0;
  EXPECT_TRUE(base::runUntil([&] { return ++looks == 5; }, std::chrono::seconds(5)));
}

}  // namespace
