#include "base/rate_limiter.hpp"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "base/window_limiter.hpp"

namespace {

using namespace std::chrono_literals;
using base::Completer;
using base::Duration;
using base::Task;

/// A limiter on a hand-moved clock whose waits end only when the test lets them.
struct Paced {
  explicit Paced(base::RateLimiter::GapFrom from = base::RateLimiter::GapFrom::start)
      : limiter(
            300ms, [this] { return at; },
            [this](Duration wait) {
              waits.push_back(wait);
              pending.emplace_back();
              return pending.back().task();
            },
            from) {}

  base::TimePoint at{};
  std::vector<Duration> waits;
  std::vector<Completer<>> pending;
  base::RateLimiter limiter;

  /// Ends the oldest wait, the clock having moved by its length.
  void endWait() {
    at += waits.at(waits.size() - pending.size());
    auto done = pending.front();
    pending.erase(pending.begin());
    done.complete();
  }
};

Task<int> answer(std::shared_ptr<std::vector<std::string>> log, std::string name, Completer<int> result) {
  log->push_back(name);
  co_return co_await result.task();
}

TEST(RateLimiter, RunsOneAtATimeInOrderWithTheGapBetweenStarts) {
  Paced paced;
  auto log = std::make_shared<std::vector<std::string>>();
  const auto& started = *log;
  Completer<int> first, second;
  auto a = paced.limiter.run<int>([&] { return answer(log, "a", first); });
  auto b = paced.limiter.run<int>([&] { return answer(log, "b", second); });
  base::runUntil([&] { return !started.empty(); });
  EXPECT_EQ(started, std::vector<std::string>{"a"});

  // The gap passed long ago, yet b waits for a to finish.
  paced.at += 5s;
  base::runUntil([] { return false; }, 5ms);
  EXPECT_EQ(started.size(), 1u);
  first.complete(1);
  EXPECT_EQ(base::runSync(a), 1);
  base::runUntil([&] { return started.size() == 2; });
  EXPECT_TRUE(paced.waits.empty());

  // c comes 100 ms after b's start: it waits the other 200 ms.
  second.complete(2);
  EXPECT_EQ(base::runSync(b), 2);
  paced.at += 100ms;
  auto c = paced.limiter.run<int>([] { return [](int v) -> Task<int> { co_return v; }(3); });
  base::runUntil([&] { return !paced.pending.empty(); });
  EXPECT_EQ(paced.waits, std::vector<Duration>{200ms});
  EXPECT_FALSE(c.ready());
  paced.endWait();
  EXPECT_EQ(base::runSync(c), 3);
}

TEST(RateLimiter, SkipsWorkNoLongerWantedAtItsTurnOrAfterTheGap) {
  Paced paced;
  int ran = 0;
  auto count = [&ran] {
    ++ran;
    return [](int v) -> Task<int> { co_return v; }(ran);
  };
  EXPECT_EQ(base::runSync(paced.limiter.run<int>(count)), 1);

  // Unwanted when its turn comes (a skip test that throws counts as unwanted): no start, so no gap is owed for it.
  EXPECT_THROW(base::runSync(paced.limiter.run<int>(count, [] { return true; })), base::TaskSkipped);
  EXPECT_THROW(base::runSync(paced.limiter.run<int>(count, []() -> bool { throw std::runtime_error("gone"); })),
               base::TaskSkipped);
  EXPECT_TRUE(paced.waits.empty());

  // Wanted at its turn, no longer after waiting out the gap.
  bool wanted = true;
  auto late = paced.limiter.run<int>(count, [&wanted] { return !wanted; });
  base::runUntil([&] { return !paced.pending.empty(); });
  wanted = false;
  paced.endWait();
  EXPECT_THROW(base::runSync(late), base::TaskSkipped);
  EXPECT_EQ(ran, 1);

  // A failing task passes its failure on and frees the turn.
  auto failing = paced.limiter.run<int>([]() -> Task<int> {
    throw base::UserError("no");
    co_return 0;
  });
  auto after = paced.limiter.run<int>(count);
  base::runUntil([&] { return !paced.pending.empty(); });
  paced.endWait();
  EXPECT_THROW(base::runSync(failing), base::UserError);
  EXPECT_EQ(base::runSync(after), 2);
}

TEST(RateLimiter, CountedFromTheEndWaitsTheWholeGapAfterEachAnswer) {
  Paced paced(base::RateLimiter::GapFrom::end);
  auto log = std::make_shared<std::vector<std::string>>();
  Completer<int> first;
  auto a = paced.limiter.run<int>([&] { return answer(log, "a", first); });
  auto b = paced.limiter.run<int>([] { return [](int v) -> Task<int> { co_return v; }(2); });
  base::runUntil([&] { return !log->empty(); });
  // a's answer takes 5 s, far past the gap from its start; b still waits the whole gap from the answer.
  paced.at += 5s;
  first.complete(1);
  EXPECT_EQ(base::runSync(a), 1);
  base::runUntil([&] { return !paced.pending.empty(); });
  EXPECT_EQ(paced.waits, std::vector<Duration>{300ms});
  EXPECT_FALSE(b.ready());
  paced.endWait();
  EXPECT_EQ(base::runSync(b), 2);

  // A skipped turn never started, so it owes no gap and leaves b's end as the one to count from.
  paced.at += 100ms;
  EXPECT_THROW(base::runSync(paced.limiter.run<int>([] { return [](int v) -> Task<int> { co_return v; }(0); },
                                                    [] { return true; })),
               base::TaskSkipped);
  paced.at += 100ms;
  auto c = paced.limiter.run<int>([] { return [](int v) -> Task<int> { co_return v; }(3); });
  base::runUntil([&] { return paced.pending.size() == 1; });
  EXPECT_EQ(paced.waits.back(), 100ms);
  paced.endWait();
  EXPECT_EQ(base::runSync(c), 3);
}

}  // namespace

/// Notes the clock when it starts.
Task<int> noteStart(std::shared_ptr<std::vector<base::TimePoint>> starts, base::TimePoint at) {
  starts->push_back(at);
  co_return 0;
}

TEST(WindowLimiter, StartsAtMostTwentyInAnySixtyOneSecondsAndOnlyWaitsForTheOldest) {
  base::TimePoint at{};
  std::vector<Duration> waits;
  base::WindowLimiter limiter{[&] { return at; },
                              [&](Duration wait) {
                                waits.push_back(wait);
                                at += wait;
                                Completer<> passed;
                                passed.complete();
                                return passed.task();
                              }};
  auto starts = std::make_shared<std::vector<base::TimePoint>>();
  // Twenty go at once, a second apart; the 21st waits 41 s for the first to lie the window (a minute and a second)
  // back, and the ones after it, a second apart again, find the window's oldest start that far back each time.
  for (int i = 0; i < 25; ++i) {
    base::runSync(limiter.run<int>([&] { return noteStart(starts, at); }));
    at += 1s;
  }
  ASSERT_EQ(starts->size(), 25u);
  EXPECT_EQ(waits, std::vector<Duration>{41s});
  for (std::size_t i = 20; i < starts->size(); ++i) EXPECT_EQ((*starts)[i] - (*starts)[i - 20], Duration(61s)) << i;
}
