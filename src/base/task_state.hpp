// The shared state behind a Task and its producer (a coroutine or a Completer): the outcome and who waits for it.
// Internal to task.hpp and completer.hpp. UI thread only.
#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace base::detail {

/// Reports a failure that no awaiter saw (the log author routes it into the one debug log).
void logUnobserved(const std::exception_ptr& error);

class StateBase {
 public:
  StateBase() = default;
  StateBase(const StateBase&) = delete;
  StateBase& operator=(const StateBase&) = delete;

  bool done() const noexcept { return done_; }
  bool failed() const noexcept { return done_ && error_ != nullptr; }

  /// `handle` is resumed, through the loop, once the outcome is known.
  void addWaiter(std::coroutine_handle<> handle) { waiters_.push_back(handle); }

  /// Ends with `error` unless already ended (the first outcome wins).
  void fail(std::exception_ptr error) {
    if (done_) return;
    error_ = std::move(error);
    finish();
  }
  void cancel() {
    if (!done_) fail(std::make_exception_ptr(Cancelled()));
  }

 protected:
  ~StateBase();

  /// Marks the outcome known and posts the resumption of every waiter, in the order they came.
  void finish();

  void rethrowIfFailed() {
    observed_ = true;
    if (error_) std::rethrow_exception(error_);
  }

 private:
  std::exception_ptr error_;
  std::vector<std::coroutine_handle<>> waiters_;
  bool done_ = false;
  bool observed_ = false;
};

template <class T>
class TaskState final : public StateBase {
 public:
  void complete(T value) {
    if (done()) return;
    value_.emplace(std::move(value));
    finish();
  }

  /// The value for one awaiter: moved out when `sole` (nobody else can read it) or when T cannot be copied.
  T result(bool sole) {
    rethrowIfFailed();
    if constexpr (std::is_copy_constructible_v<T>) {
      if (!sole) return *value_;
    } else {
      if (!value_) throw std::logic_error("a task of a move-only value can be awaited once");
    }
    T value = std::move(*value_);
    value_.reset();
    return value;
  }

 private:
  std::optional<T> value_;
};

template <>
class TaskState<void> final : public StateBase {
 public:
  void complete() {
    if (!done()) finish();
  }
  void result(bool) { rethrowIfFailed(); }
};

}  // namespace base::detail
