// Work off the UI thread: `runInWorker` on a shared pool, and `Worker`, one long-lived thread that runs its jobs in
// order. Jobs take values (what they capture) and answer values; the answer, or the exception thrown, comes back as
// a Task that resumes on the UI thread. Jobs must not touch UI-thread state.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "base/completer.hpp"
#include "base/coroutine_params.hpp"
#include "base/loop.hpp"
#include "base/task.hpp"

namespace base {
namespace detail {

class JobQueue;

/// A job for another thread, and the task that its outcome ends on the UI thread. The job holds the completer only
/// until it posts the outcome, so the completer's last copy always ends on the UI thread; a job dropped before it
/// runs ends its task with Cancelled (where it is dropped, which must be the UI thread).
template <class F>
auto makeJob(F fn) {
  using R = std::invoke_result_t<F&>;
  static_assert(std::is_void_v<R> || isValueParameter<R>, "a job answers a value: no reference, pointer or view");
  struct Outcome {
    std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
    std::exception_ptr error;
  };
  struct State {
    F fn;
    Completer<R> done;
  };
  auto state = std::make_shared<State>(State{std::move(fn), Completer<R>()});
  auto task = state->done.task();
  std::function<void()> job = [state] {
    auto outcome = std::make_shared<Outcome>();
    try {
      if constexpr (std::is_void_v<R>) {
        state->fn();
      } else {
        outcome->value.emplace(state->fn());
      }
    } catch (...) {
      outcome->error = std::current_exception();
    }
    post([done = std::move(state->done), outcome] {
      if (outcome->error) {
        done.fail(outcome->error);
      } else if constexpr (std::is_void_v<R>) {
        done.complete();
      } else {
        done.complete(std::move(*outcome->value));
      }
    });
  };
  return std::pair{std::move(job), std::move(task)};
}

/// Hands a job to the shared pool (made on first use, with a few threads, and kept for the whole run).
void submitToPool(std::function<void()> job);

}  // namespace detail

/// Runs `fn()` on the shared pool; jobs may run at the same time, in any order.
template <class F>
auto runInWorker(F fn) {
  auto [job, task] = detail::makeJob(std::move(fn));
  detail::submitToPool(std::move(job));
  return std::move(task);
}

/// One thread of its own that runs jobs one after another, in the order given: for work that keeps state between
/// jobs (an open database, a parser) or must not overlap. Jobs given after `stop`, and those not started when the
/// worker is destroyed, end with Cancelled. Made, used and destroyed on the UI thread.
class Worker {
 public:
  /// `name` names the thread (at most 15 characters are kept).
  explicit Worker(std::string name = "worker");
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  /// Drops the jobs not started and waits for the one that is running.
  ~Worker();

  template <class F>
  auto run(F fn) {
    auto [job, task] = detail::makeJob(std::move(fn));
    push(std::move(job));
    return std::move(task);
  }

  /// Lets the jobs given so far run, then ends the thread (the null message).
  void stop();

 private:
  void push(std::function<void()> job);

  std::shared_ptr<detail::JobQueue> queue_;
  std::thread thread_;
};

}  // namespace base
