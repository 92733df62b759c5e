// The UI thread's event loop: GLib's default main context, run by the main thread. Everything asynchronous in the
// program resumes here; `post` is the one way in from other threads, and `runUntil`/`runSync` drive the loop from
// tests and entry points.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

#include "base/clock.hpp"
#include "base/error.hpp"
#include "base/task.hpp"

namespace base {

/// How long `runUntil` and `runSync` wait by default before giving up (real time, even under a TestClock).
inline constexpr Duration kRunWait = std::chrono::seconds(10);

/// Runs `fn` on the UI thread, after what was posted before it (first in, first out). Safe from any thread.
void post(std::function<void()> fn);

/// Whether the caller runs on the UI thread (the program's main thread).
bool isUiThread() noexcept;

/// Runs the loop on the UI thread until `done()` holds or `timeout` (real time) passes; says whether it holds.
/// It may nest inside a callback of the loop.
bool runUntil(const std::function<bool()>& done, Duration timeout = kRunWait);

/// Runs the loop until `task` has ended and gives its value or throws its exception; throws base::TimeoutError when
/// `timeout` (real time) passes first. For tests and entry points, on the UI thread.
template <class T>
T runSync(Task<T> task, Duration timeout = kRunWait) {
  if (!runUntil([&task] { return task.ready(); }, timeout)) throw TimeoutError();
  return detail::TaskAccess::result(std::move(task));
}

namespace detail {

/// Runs what was posted, in order, until nothing is left or `budget` (real time) is spent; returns how many ran.
/// The loop calls it; the test clock calls it between the timers it fires, so that work a timer woke up runs at
/// that timer's time.
std::size_t runPosted(Duration budget = Duration::max());

/// Calls `fn`; an exception it lets out is logged, not thrown (callbacks of the loop, timers, posted work).
void runGuarded(const std::function<void()>& fn) noexcept;

/// Stops the program with `what` when the caller is not on the UI thread: tasks, signals and timers live there.
void requireUiThread(const char* what) noexcept;

}  // namespace detail
}  // namespace base
