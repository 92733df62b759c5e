/*
 * Checks that jobs run off the UI thread, that their answers and failures come back to it, and
 * that posted functions run there in order. The thread running the tests plays the UI thread:
 * runSync and runUntil drive its loop until a task ends or a condition holds. Worker jobs hand
 * their result to a Task, which a coroutine awaits or runSync unwraps.
 */
#include "base/worker.hpp"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/completer.hpp"
#include "base/log.hpp"
#include "base/loop.hpp"

namespace {

using base::Task;

struct Seen {
  std::thread::id jobThread;
  std::thread::id resumedThread;
  std::string value;
};

Task<Seen> sumOnPool(std::vector<int> numbers) {
  Seen seen;
  // The job may write through this reference because `seen` lives in the coroutine's frame, which
  // stays suspended here until the job has ended.
  seen.value = co_await base::runInWorker([numbers, &jobThread = seen.jobThread] {
    jobThread = std::this_thread::get_id();
    int sum = 0;
    for (int n : numbers) sum += n;
    return std::to_string(sum);
  });
  // Read after the co_await, so it names the thread that resumed the coroutine.
  seen.resumedThread = std::this_thread::get_id();
  co_return seen;
}

TEST(Worker, PoolAnswerArrivesOnTheUiThread) {
  const Seen seen = base::runSync(sumOnPool({1, 2, 3, 4}));
  EXPECT_EQ(seen.value, "10");
  EXPECT_NE(seen.jobThread, std::this_thread::get_id());
  EXPECT_EQ(seen.resumedThread, std::this_thread::get_id());
}

TEST(Worker, ExceptionTravelsBack) {
  auto task = base::runInWorker([]() -> int { throw base::UserError("The file is damaged."); });
  EXPECT_THROW(base::runSync(std::move(task)), base::UserError);
}

TEST(Worker, RunsItsJobsInOrderOnOneThread) {
  base::Worker worker("test-worker");
  // State that only the worker's thread touches, between jobs.
  auto journal = std::make_shared<std::vector<int>>();
  std::vector<Task<std::vector<int>>> answers;
  for (int i = 0; i < 50; ++i) {
    // Each answer is a copy of the journal so far, so the last one alone shows the order of all 50
    // jobs.
    answers.push_back(worker.run([journal, i] {
      journal->push_back(i);
      return *journal;
    }));
  }
  const auto last = base::runSync(std::move(answers.back()));
  ASSERT_EQ(last.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(last[i], i);
}

TEST(Worker, JobsNotStartedEndWithCancelled) {
  // Declared outside the block so that the tasks outlive the worker and are asked for their
  // outcome after it is gone.
  std::vector<Task<int>> queued;
  Task<int> afterStop;
  {
    base::Worker worker;
    auto release = std::make_shared<std::atomic<bool>>(false);
    // The first job runs until the queued jobs are dropped: their functions hold `dropped`, which releases it.
    auto blocker = worker.run([release] {
      // The limit keeps a failing test from spinning for ever.
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (!release->load() && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
      return 0;
    });
    // A shared_ptr to null still runs its deleter when its last copy goes, here when the last
    // queued function is destroyed.
    auto dropped = std::shared_ptr<void>(nullptr, [release](void*) { release->store(true); });
    for (int i = 0; i < 3; ++i) queued.push_back(worker.run([dropped, i] { return i; }));
    // The test's own copy has to go first, or dropping the queue would not release the blocker.
    dropped.reset();
    worker.stop();
    afterStop = worker.run([] { return 99; });
  }
  for (auto& task : queued) EXPECT_THROW(base::runSync(std::move(task)), base::Cancelled);
  EXPECT_THROW(base::runSync(std::move(afterStop)), base::Cancelled);
}

TEST(Loop, PostFromAnotherThreadRunsOnTheUiThreadInOrder) {
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::thread([&] {
    for (int i = 0; i < 100; ++i) {
      base::post([&order, &threads, i] {
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
      });
    }
  }).join();
  // The posting thread has been joined, so all 100 functions are posted before this wait begins.
  ASSERT_TRUE(base::runUntil([&] { return order.size() == 100; }));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(Loop, RunSyncNestedInPostedWorkStillRunsTheQueue) {
  std::optional<int> nested;
  base::post([&] {
    base::Completer<int> value;
    base::post([value] { value.complete(5); });
    // The function that completes the value is still queued behind this one, so the nested runSync
    // must run the queue itself or wait out its two seconds.
    nested = base::runSync(value.task(), std::chrono::seconds(2));
  });
  EXPECT_TRUE(base::runUntil([&] { return nested.has_value(); }));
  EXPECT_EQ(nested, 5);
}

TEST(Loop, FailureEscapingPostedWorkIsLoggedAndTheLoopGoesOn) {
  base::LogCapture log;
  bool after = false;
  base::post([] { throw std::runtime_error("listener broke"); });
  base::post([&] { after = true; });
  EXPECT_TRUE(base::runUntil([&] { return after; }));
  EXPECT_TRUE(log.contains("listener broke"));
}

}  // namespace
