// Completer<T>: the producing side of a Task, for results that arrive from callbacks (GLib, libsoup, workers, timers).
// Copies share one producer; when the last copy is gone without an outcome, the task ends with base::Cancelled.
// UI thread only; its copies may be carried through other threads as long as the last one ends on the UI thread.
// A moved-from completer may only be destroyed or assigned to.
#pragma once

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include "base/task.hpp"

namespace base {

template <class T = void>
class Completer {
 public:
  Completer() : producer_(std::make_shared<Producer>()) {}

  /// The task this completer ends; may be taken any number of times.
  Task<T> task() const { return Task<T>(producer_->state); }

  /// Whether an outcome has been given (the first one wins; later ones are ignored).
  bool done() const noexcept { return producer_->state->done(); }

  template <class U = T>
    requires(!std::is_void_v<U>)
  void complete(std::type_identity_t<U> value) const {
    producer_->state->complete(std::move(value));
  }
  void complete() const
    requires std::is_void_v<T>
  {
    producer_->state->complete();
  }
  void fail(std::exception_ptr error) const { producer_->state->fail(std::move(error)); }

 private:
  struct Producer {
    std::shared_ptr<detail::TaskState<T>> state = std::make_shared<detail::TaskState<T>>();
    Producer() = default;
    Producer(const Producer&) = delete;
    Producer& operator=(const Producer&) = delete;
    ~Producer() { state->cancel(); }
  };

  std::shared_ptr<Producer> producer_;
};

}  // namespace base
