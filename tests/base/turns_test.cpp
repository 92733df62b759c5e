#include "base/turns.hpp"

#include <atomic>
#include <chrono>
#include <optional>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

using std::chrono::microseconds;

// The turn is the asking thread's alone: a worker it starts afterwards, which may decode or scan for seconds,
// must not run in the UI thread's short turns.
TEST(Turns, ATurnAskedForIsTheThreadsOwnAndNotThatOfThreadsItStarts) {
  const auto before = base::turnOfThisThread();
  if (!base::askForTurnsOf(microseconds(300))) GTEST_SKIP() << "this kernel keeps no turn of a thread's own";
  EXPECT_EQ(base::turnOfThisThread(), microseconds(300));
  std::optional<microseconds> started;
  std::thread([&started] { started = base::turnOfThisThread(); }).join();
  EXPECT_EQ(started, before);
  EXPECT_NE(started, microseconds(300));
  if (before) base::askForTurnsOf(*before);
}

TEST(Turns, ATurnTheKernelCannotGiveIsRefused) {
  const auto before = base::turnOfThisThread();
  // Beyond the kernel's 100 ms at most, and below its 0.1 ms at least: refused, and the turn stays.
  EXPECT_FALSE(base::askForTurnsOf(std::chrono::seconds(5)));
  EXPECT_FALSE(base::askForTurnsOf(microseconds(1)));
  EXPECT_EQ(base::turnOfThisThread(), before);
}

// How the bus's thread, which the GIO library starts and names, is given the UI thread's turns.
TEST(Turns, AnotherThreadFoundByItsNameIsGivenItsTurn) {
  std::atomic<int> id{0};
  std::atomic<bool> done{false};
  std::thread named([&] {
    pthread_setname_np(pthread_self(), "turns-test");
    id = static_cast<int>(::gettid());
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (id == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(base::threadsNamed("turns-test"), std::vector<int>{id});
  const bool taken = base::askForTurnsOf(microseconds(200), id);
  const auto turn = base::turnOf(id);
  done = true;
  named.join();
  if (!taken) GTEST_SKIP() << "this kernel keeps no turn of a thread's own";
  EXPECT_EQ(turn, microseconds(200));
  EXPECT_NE(base::turnOfThisThread(), microseconds(200));
}

}  // namespace
