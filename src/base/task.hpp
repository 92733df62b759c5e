// Task<T>: the result of an asynchronous operation on the UI thread, and the coroutine type every folder writes.
//
// - A coroutine returning Task starts at once and runs until its first wait (eager).
// - Any number of coroutines may `co_await` one task, each getting a copy of the value (a task of a move-only value
//   may be awaited once); exceptions travel to every awaiter. Awaiters always resume on the UI thread, through the
//   loop, never inside the call that completed the task.
// - A task whose producer is gone (its coroutine destroyed, its Completer dropped) ends with base::Cancelled, so no
//   awaiter hangs. A failure that nobody awaits is logged when the last Task copy is gone; `spawn` says so on purpose.
// - A member coroutine of a base::Object keeps its object alive (`shared_from_this()`) until it ends.
// - Coroutine parameters are values: reference, pointer, string_view, span and reference_wrapper parameters, member
//   coroutines of classes that are not base::Object, and lambdas with captures do not compile.
//
// An object that holds a Completer which its own suspended coroutine awaits is a reference cycle (object → completer
// → waiting frame → object): it ends only when the object completes, fails or drops that completer, so such an object
// needs a way to be told to stop (a close() that drops it), and cannot rely on its destructor for that.
#pragma once

#include <concepts>
#include <coroutine>
#include <memory>
#include <utility>

#include "base/coroutine_params.hpp"
#include "base/error.hpp"
#include "base/object.hpp"
#include "base/task_state.hpp"

namespace base {

template <class T>
class Completer;

namespace detail {
template <class T>
class PromiseBase;
struct TaskAccess;
}  // namespace detail

template <class T = void>
class [[nodiscard]] Task {
  static_assert(std::is_void_v<T> || detail::isValueParameter<T>,
                "a task gives a value: no reference, pointer, string_view, span or reference_wrapper");

 public:
  /// A task with no producer: it has ended with Cancelled.
  Task() = default;
  Task(const Task&)
    requires(std::is_void_v<T> || std::copy_constructible<T>)
  = default;
  Task& operator=(const Task&)
    requires(std::is_void_v<T> || std::copy_constructible<T>)
  = default;
  Task(Task&&) noexcept = default;
  Task& operator=(Task&&) noexcept = default;

  /// Whether the outcome is known (awaiting it would not wait).
  bool ready() const noexcept { return !state_ || state_->done(); }
  /// Whether it ended with an exception (Cancelled included).
  bool failed() const noexcept { return !state_ || state_->failed(); }

  auto operator co_await() const&
    requires(std::is_void_v<T> || std::copy_constructible<T>)
  {
    return Awaiter{state_};
  }
  auto operator co_await() && { return Awaiter{std::move(state_)}; }

 private:
  friend class detail::PromiseBase<T>;
  friend class Completer<T>;
  friend struct detail::TaskAccess;

  explicit Task(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}

  struct Awaiter {
    std::shared_ptr<detail::TaskState<T>> state;

    bool await_ready() const noexcept { return !state || state->done(); }
    void await_suspend(std::coroutine_handle<> waiter) { state->addWaiter(waiter); }
    T await_resume() {
      if (!state) throw Cancelled();
      return state->result(state.use_count() == 1);
    }
  };

  std::shared_ptr<detail::TaskState<T>> state_;
};

/// Lets `task` run on by itself; if it fails, the failure is logged. Use it where a coroutine's result is not needed.
template <class T>
void spawn(Task<T> task) {
  (void)task;
}

namespace detail {

/// Reads a task's outcome outside a coroutine (runSync).
struct TaskAccess {
  template <class T>
  static T result(Task<T>&& task) {
    if (!task.state_) throw Cancelled();
    auto state = std::move(task.state_);
    return state->result(state.use_count() == 1);
  }
};

template <class T>
class PromiseBase {
 public:
  /// The compiler passes the coroutine's arguments (the object first, for a member coroutine).
  template <class First, class... Rest>
  explicit PromiseBase(First& first, Rest&...) {
    if constexpr (std::is_base_of_v<Object, std::remove_cv_t<First>>) self_ = first.shared_from_this();
  }
  PromiseBase() = default;
  PromiseBase(const PromiseBase&) = delete;
  PromiseBase& operator=(const PromiseBase&) = delete;

  ~PromiseBase() {
    self_.reset();
    state_->cancel();  // nothing when it has ended; the frame was destroyed before its end otherwise
  }

  std::suspend_never initial_suspend() noexcept { return {}; }
  std::suspend_never final_suspend() noexcept { return {}; }
  void unhandled_exception() { state_->fail(std::current_exception()); }

 protected:
  Task<T> makeTask() { return Task<T>(state_); }

  std::shared_ptr<TaskState<T>> state_ = std::make_shared<TaskState<T>>();

 private:
  std::shared_ptr<const Object> self_;
};

/// The promise of one coroutine signature (`Params` as std::coroutine_traits sees them).
template <class T, class... Params>
class Promise final : public PromiseBase<T> {
 public:
  using PromiseBase<T>::PromiseBase;
  Task<T> get_return_object() {
    checkParameters<Params...>();
    return this->makeTask();
  }
  void return_value(T value) { this->state_->complete(std::move(value)); }
};

template <class... Params>
class Promise<void, Params...> final : public PromiseBase<void> {
 public:
  using PromiseBase<void>::PromiseBase;
  Task<> get_return_object() {
    checkParameters<Params...>();
    return makeTask();
  }
  void return_void() { state_->complete(); }
};

}  // namespace detail
}  // namespace base

/// Every coroutine returning base::Task gets a promise that knows its parameter types and refuses dangling ones.
template <class T, class... Params>
struct std::coroutine_traits<base::Task<T>, Params...> {
  using promise_type = base::detail::Promise<T, Params...>;
};
