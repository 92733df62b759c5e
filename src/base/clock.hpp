// The program's one clock: monotonic time, wall time and timers, replaced as a whole by a TestClock in tests so that
// a two-minute retry is tested in a millisecond.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace base {

/// Durations and delays, in milliseconds.
using Duration = std::chrono::milliseconds;

/// A point on the monotonic clock (its origin has no meaning; only differences do).
using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;

namespace detail {

/// One scheduled callback, shared by the clock that fires it and the Timer that may cancel it.
class TimerEntry {
 public:
  virtual ~TimerEntry() = default;
  /// Stops further calls. Safe while the callback runs, and after the clock is gone.
  virtual void cancel() = 0;
};

}  // namespace detail

/// Cancels its callback when destroyed, so a callback that uses its owner's members never outlives the owner.
/// Made by `after` and `every`; used on the UI thread only. A callback that holds its owner's shared_ptr keeps the
/// owner alive for as long as the timer runs (a cycle): capture `this`, or a weak_ptr, instead.
class [[nodiscard]] Timer {
 public:
  Timer() = default;
  explicit Timer(std::shared_ptr<detail::TimerEntry> entry) : entry_(std::move(entry)) {}
  Timer(Timer&&) noexcept = default;
  Timer& operator=(Timer&& other) noexcept {
    if (this != &other) {
      cancel();
      entry_ = std::move(other.entry_);
    }
    return *this;
  }
  ~Timer() { cancel(); }

  /// Stops the timer now; a callback that is running finishes.
  void cancel() {
    if (auto entry = std::move(entry_)) entry->cancel();
  }

 private:
  std::shared_ptr<detail::TimerEntry> entry_;
};

/// Where time comes from. The real clock is GLib's; tests install a TestClock.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  virtual std::int64_t wallMs() const = 0;
  /// Calls `fn` on the UI thread after `delay`, and again every `delay` when it repeats. The clock holds the entry
  /// until it is cancelled or, when it does not repeat, has fired.
  virtual std::shared_ptr<detail::TimerEntry> schedule(Duration delay, bool repeats, std::function<void()> fn) = 0;
};

/// Monotonic time now. Safe from any thread.
TimePoint now();

/// Milliseconds since the Unix epoch now. Safe from any thread.
std::int64_t wallMs();

/// Calls `fn` once, `delay` from now, unless the timer is gone by then.
Timer after(Duration delay, std::function<void()> fn);

/// Calls `fn` every `period` (at least 1 ms) until the timer is gone.
Timer every(Duration period, std::function<void()> fn);

namespace detail {

/// Calls `fn` once after `delay` with no way to cancel it; the clock owns it until then (used by sleepFor).
void afterDetached(Duration delay, std::function<void()> fn);

}  // namespace detail

/// A clock that stands still until the test moves it. Constructing it makes it the program's clock; destroying it
/// restores the one before. Its timers fire only inside `advance`, in order of their due time (then of creation),
/// and the work each timer wakes (posted to the loop) runs before the next timer fires. UI thread only.
class TestClock final : public Clock {
 public:
  /// Wall time starts at 2026-01-01 00:00 UTC unless set.
  static constexpr std::int64_t kDefaultWallMs = 1767225600000;

  TestClock();
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;
  ~TestClock() override;

  TimePoint now() const override;
  std::int64_t wallMs() const override;
  std::shared_ptr<detail::TimerEntry> schedule(Duration delay, bool repeats, std::function<void()> fn) override;

  /// Moves time forward by `by`, firing every timer that falls due on the way at its own time.
  void advance(Duration by);
  /// Sets the wall time; monotonic time is unchanged.
  void setWallMs(std::int64_t ms);
  /// How many timers are waiting to fire.
  std::size_t pendingTimers() const;

 private:
  class Entry;
  std::shared_ptr<Entry> takeNextDue(TimePoint limit);

  Clock* previous_;
  std::atomic<std::int64_t> nowMs_{0};
  std::atomic<std::int64_t> wallOffsetMs_{kDefaultWallMs};
  std::uint64_t sequence_ = 0;
  std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace base
