#include "base/async.hpp"

#include <glib.h>

namespace base {
namespace {

struct AllDone {
  Completer<> done;
  std::size_t left = 0;
};

Task<> awaitOne(std::shared_ptr<AllDone> all, Task<> task) {
  try {
    co_await std::move(task);
  } catch (...) {
    all->done.fail(std::current_exception());
    co_return;
  }
  if (--all->left == 0) all->done.complete();
}

}  // namespace

Task<> completed() { co_return; }

Task<> allOf(std::vector<Task<>> tasks) {
  auto all = std::make_shared<AllDone>();
  auto result = all->done.task();
  all->left = tasks.size();
  if (tasks.empty()) all->done.complete();
  for (auto& task : tasks) spawn(awaitOne(all, std::move(task)));
  return result;
}

Task<> sleepFor(Duration delay) {
  Completer<> done;
  detail::afterDetached(delay, [done] { done.complete(); });
  return done.task();
}

Task<> yieldToLoop() {
  Completer<> done;
  // Idle priority comes after input (default priority) and after drawing (high idle plus 20). GLib owns the copy of
  // the completer and frees it when the source is done.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) {
        static_cast<Completer<>*>(data)->complete();
        return G_SOURCE_REMOVE;
      },
      new Completer<>(done), [](gpointer data) { delete static_cast<Completer<>*>(data); });
  return done.task();
}

Permit& Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    release();
    owner_ = std::move(other.owner_);
  }
  return *this;
}

void Permit::release() {
  if (auto owner = std::move(owner_)) owner->release();
}

namespace detail {

Task<Permit> Permits::acquire() {
  Completer<Permit> turn;
  if (held_ < limit_ && waiters_.empty()) {
    ++held_;
    turn.complete(Permit(shared_from_this()));
  } else {
    waiters_.push_back(turn);
  }
  return turn.task();
}

void Permits::release() {
  if (waiters_.empty()) {
    --held_;
    return;
  }
  // The turn passes straight to the first waiter, so nobody who comes later can take it first.
  auto next = std::move(waiters_.front());
  waiters_.pop_front();
  next.complete(Permit(shared_from_this()));
}

void Permits::cancelWaiters() {
  auto waiters = std::move(waiters_);
  waiters_.clear();
}

}  // namespace detail

void Debounce::call(std::function<void()> fn) {
  fn_ = std::move(fn);
  // The timer dies with this object, so the callback may use it.
  timer_ = after(delay_, [this] { flush(); });
}

void Debounce::flush() {
  timer_.cancel();
  // Last, because the function may destroy this object.
  if (auto fn = std::exchange(fn_, nullptr)) fn();
}

void Debounce::cancel() {
  timer_.cancel();
  fn_ = nullptr;
}

}  // namespace base
