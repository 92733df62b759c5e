// A serial queue of tasks with a least gap between the starts of two, or at most so many starts in any window of
// time, for services that must spare a public server bursts of requests (the online lyrics service, artwork search).
// A queued task can still be skipped when its turn comes, so that work nobody wants any more is never sent.
#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/async.hpp"
#include "base/clock.hpp"
#include "base/completer.hpp"
#include "base/task.hpp"

namespace base {

/// The failure of a task that the limiter skipped: its skip test held when its turn came.
class TaskSkipped : public std::exception {
 public:
  const char* what() const noexcept override { return "The task was skipped."; }
};

/// UI thread only. Tasks start one after another, in the order of the `run` calls, each only once the one before
/// has finished, and never sooner than `gap` after the start of the one before (or, made with a count, never while
/// that many started within the window before; or, made with `GapFrom::end`, never sooner than `gap` after the one
/// before has finished).
class RateLimiter {
 public:
  using Now = std::function<TimePoint()>;
  using Delay = std::function<Task<>(Duration)>;
  /// Whether the task is no longer wanted; an exception thrown by it counts as true.
  using SkipTest = std::function<bool()>;

  /// What the gap is counted from. From the end, a service that judges its limit by when requests reach it always
  /// sees them the gap apart, however long the way to it took for one request and not the next: a request has
  /// arrived before its answer leaves.
  enum class GapFrom { start, end };

  /// `now` and `delay` default to the program's clock and `sleepFor`.
  explicit RateLimiter(Duration gap, Now now = {}, Delay delay = {}, GapFrom from = GapFrom::start)
      : RateLimiter(1, gap, std::move(now), std::move(delay)) {
    state_->fromEnd = from == GapFrom::end;
  }
  /// At most `count` starts in any `window`.
  RateLimiter(std::size_t count, Duration window, Now now, Delay delay);

  /// The outcome of `task`, started in its turn: when the turn comes, a true skip test fails it with `TaskSkipped`;
  /// when the start before lies less than the gap back (or the window holds `count` starts), it waits until it
  /// does not and tests again.
  template <class T>
  Task<T> run(std::function<Task<T>()> task, SkipTest skip = {}) {
    Completer<> finished;
    auto previous = std::exchange(state_->last, finished.task());
    return turn<T>(state_, std::move(previous), std::move(finished), std::move(task), std::move(skip));
  }

  /// The window (with a count of one, the least gap between two starts).
  Duration gap() const { return state_->gap; }
  std::size_t count() const { return state_->count; }

 private:
  struct State {
    std::size_t count;
    Duration gap;
    Now now;
    Delay delay;
    Task<> last;
    /// The starts within the window, oldest first; never more than `count`.
    std::deque<TimePoint> started;
    /// Whether the gap is counted from the end of the task before, and when that task ended.
    bool fromEnd = false;
    std::optional<TimePoint> ended;
  };

  /// Ends the turn when the task's frame ends, however it ends, so that the next one can start; a task that started
  /// notes its end first.
  struct Finish {
    Completer<> done;
    std::shared_ptr<State> state;
    bool started = false;
    ~Finish() {
      if (started) state->ended = state->now();
      done.complete();
    }
  };

  static bool skipped(const SkipTest& skip) noexcept {
    if (!skip) return false;
    try {
      return skip();
    } catch (...) {
      return true;
    }
  }

  /// Waits for the previous turn and the gap; throws `TaskSkipped` when the skip test holds on the way.
  static Task<> ready(std::shared_ptr<State> state, Task<> previous, SkipTest skip);

  template <class T>
  static Task<T> turn(std::shared_ptr<State> state, Task<> previous, Completer<> finished,
                      std::function<Task<T>()> task, SkipTest skip) {
    Finish finish{std::move(finished), state};
    co_await ready(state, std::move(previous), skip);
    finish.started = state->fromEnd;
    if constexpr (std::is_void_v<T>) {
      co_await task();
    } else {
      co_return co_await task();
    }
  }

  std::shared_ptr<State> state_;
};

}  // namespace base
