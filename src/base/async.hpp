// Combining and pacing tasks on the UI thread: completed, ignoringFailure, allOf, withTimeout, sleepFor, yieldToLoop;
// FifoLock and Gate, whose turns are Permit guards; Debounce; and Latest, for dropping the result of a wait that a
// newer one has superseded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "base/completer.hpp"
#include "base/task.hpp"

namespace base {

// ---- tasks that have ended, and waits that outlast a failure ----

/// A task that has already ended: the first link of a chain of waits, or the answer of a call with nothing to do.
Task<> completed();

/// A task that has already ended with `value`.
template <class T>
Task<T> completed(T value) {
  co_return value;
}

/// Ends when `task` ends, however it ends: for waiting behind work whose failure is told to its own awaiters.
template <class T>
Task<> ignoringFailure(Task<T> task) {
  try {
    co_await std::move(task);
  } catch (...) {
    // Whoever awaits `task` itself hears of the failure.
  }
}

// ---- waiting for several, or for a limited time ----

namespace detail {

template <class T>
struct AllOf {
  Completer<std::vector<T>> done;
  std::vector<std::optional<T>> values;
  std::size_t left = 0;
};

template <class T>
Task<> awaitInto(std::shared_ptr<AllOf<T>> all, Task<T> task, std::size_t index) {
  try {
    all->values[index].emplace(co_await std::move(task));
  } catch (...) {
    all->done.fail(std::current_exception());
    co_return;
  }
  if (--all->left > 0 || all->done.done()) co_return;
  std::vector<T> values;
  values.reserve(all->values.size());
  for (auto& value : all->values) values.push_back(std::move(*value));
  all->done.complete(std::move(values));
}

template <class T>
Task<> forwardOutcome(Task<T> task, Completer<T> out, std::shared_ptr<Timer> timer) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      out.complete();
    } else {
      out.complete(co_await std::move(task));
    }
  } catch (...) {
    out.fail(std::current_exception());
  }
  timer->cancel();
}

}  // namespace detail

/// The values of every task, in the order of `tasks`; fails with the first failure as soon as it happens.
template <class T>
Task<std::vector<T>> allOf(std::vector<Task<T>> tasks) {
  auto all = std::make_shared<detail::AllOf<T>>();
  auto result = all->done.task();
  all->values.resize(tasks.size());
  all->left = tasks.size();
  if (tasks.empty()) all->done.complete({});
  for (std::size_t i = 0; i < tasks.size(); ++i) spawn(detail::awaitInto(all, std::move(tasks[i]), i));
  return result;
}

/// Ends when every task has ended; fails with the first failure as soon as it happens.
Task<> allOf(std::vector<Task<>> tasks);

/// `task`'s outcome, or base::TimeoutError once `limit` has passed without one. The work itself goes on; its later
/// outcome is dropped.
template <class T>
Task<T> withTimeout(Task<T> task, Duration limit) {
  Completer<T> out;
  auto result = out.task();
  auto timer = std::make_shared<Timer>(after(limit, [out] { out.fail(std::make_exception_ptr(TimeoutError())); }));
  spawn(detail::forwardOutcome(std::move(task), out, std::move(timer)));
  return result;
}

/// Ends after `delay` on the program's clock.
Task<> sleepFor(Duration delay);

/// Ends once the loop has let waiting input and frames through (for long work on the UI thread, in slices).
Task<> yieldToLoop();

// ---- bounded concurrency ----

namespace detail {
class Permits;
}

/// A turn in a FifoLock or Gate; the turn passes to the next waiter when it is destroyed or released.
class [[nodiscard]] Permit {
 public:
  Permit() = default;
  Permit(Permit&& other) noexcept = default;
  Permit& operator=(Permit&& other) noexcept;
  ~Permit() { release(); }
  void release();

 private:
  friend class detail::Permits;
  explicit Permit(std::shared_ptr<detail::Permits> owner) : owner_(std::move(owner)) {}
  std::shared_ptr<detail::Permits> owner_;
};

namespace detail {

/// Up to `limit` turns at once, handed out first come, first served. Shared with the permits it gave, so a permit
/// may outlive its lock.
class Permits : public std::enable_shared_from_this<Permits> {
 public:
  explicit Permits(std::size_t limit) : limit_(limit < 1 ? 1 : limit) {}
  Task<Permit> acquire();
  void release();
  void cancelWaiters();
  std::size_t held() const { return held_; }
  std::size_t waiting() const { return waiters_.size(); }

 private:
  std::size_t limit_;
  std::size_t held_ = 0;
  std::deque<Completer<Permit>> waiters_;
};

}  // namespace detail

/// Mutual exclusion across waits: `auto turn = co_await lock.lock();` Turns are given in the order they were asked
/// for. Destroying the lock ends the waiters with Cancelled.
class FifoLock {
 public:
  FifoLock() = default;
  FifoLock(const FifoLock&) = delete;
  FifoLock& operator=(const FifoLock&) = delete;
  ~FifoLock() { permits_->cancelWaiters(); }

  Task<Permit> lock() { return permits_->acquire(); }
  bool locked() const { return permits_->held() > 0; }

 private:
  std::shared_ptr<detail::Permits> permits_ = std::make_shared<detail::Permits>(1);
};

/// At most `limit` holders at once: `auto turn = co_await gate.enter();` Waiters enter in the order they came.
/// Destroying the gate ends the waiters with Cancelled.
class Gate {
 public:
  explicit Gate(std::size_t limit) : permits_(std::make_shared<detail::Permits>(limit)) {}
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;
  ~Gate() { permits_->cancelWaiters(); }

  Task<Permit> enter() { return permits_->acquire(); }
  std::size_t inside() const { return permits_->held(); }
  std::size_t waiting() const { return permits_->waiting(); }

 private:
  std::shared_ptr<detail::Permits> permits_;
};

// ---- pacing ----

/// Runs the latest function given to `call` once `delay` has passed without another call (debounced saves).
/// Destroying it drops a waiting function; owners that must not lose it call `flush` first. UI thread only.
class Debounce {
 public:
  explicit Debounce(Duration delay) : delay_(delay) {}
  Debounce(const Debounce&) = delete;
  Debounce& operator=(const Debounce&) = delete;

  /// Replaces the waiting function with `fn` and starts the wait again.
  void call(std::function<void()> fn);
  /// Runs the waiting function now, if there is one.
  void flush();
  /// Drops the waiting function.
  void cancel();
  bool pending() const { return static_cast<bool>(fn_); }

 private:
  Duration delay_;
  std::function<void()> fn_;
  Timer timer_;
};

/// Tells whether a wait is still the newest of its kind, so that a superseded one drops its result:
///
///   auto ticket = albumLoads_.next();
///   auto tracks = co_await library().tracksForAlbum(albumId);
///   if (!ticket.current()) co_return;
class Latest {
 public:
  class Ticket {
   public:
    /// Whether no newer ticket has been taken and the Latest still exists.
    bool current() const {
      auto generation = generation_.lock();
      return generation && *generation == mine_;
    }

   private:
    friend class Latest;
    Ticket(std::weak_ptr<const std::uint64_t> generation, std::uint64_t mine)
        : generation_(std::move(generation)), mine_(mine) {}
    std::weak_ptr<const std::uint64_t> generation_;
    std::uint64_t mine_;
  };

  Latest() = default;
  Latest(const Latest&) = delete;
  Latest& operator=(const Latest&) = delete;

  /// A new ticket; every earlier one stops being current.
  Ticket next() { return Ticket(generation_, ++*generation_); }

 private:
  std::shared_ptr<std::uint64_t> generation_ = std::make_shared<std::uint64_t>(0);
};

}  // namespace base
