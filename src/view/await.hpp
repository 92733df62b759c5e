// A view over a pending result: it loads again when its input changes, keeps showing the last answer meanwhile,
// and drops answers that arrive for an input it no longer has.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "base/task.hpp"
#include "view/core.hpp"

namespace view {

/// What an Await shows: whether an answer is awaited, the latest answer, and the latest failure.
template <class T>
struct Pending {
  bool waiting = true;
  /// The latest answer; kept while a newer one is awaited.
  std::optional<T> value;
  /// The latest failure; cleared by a later answer.
  std::exception_ptr error;
  /// Loads again for the same input (what a Retry under the failure does); meanwhile there is neither the failure
  /// nor an earlier answer, only the wait.
  std::function<void()> retry;
};

template <class T>
class AwaitState;

template <class T>
struct Await {
  /// What the result depends on: when it changes, `load` runs again and answers for the old input are dropped.
  std::string input;
  std::function<base::Task<T>()> load;
  std::function<View(Context&, const Pending<T>&)> builder;
  std::shared_ptr<AwaitState<T>> createState() const { return base::make<AwaitState<T>>(); }
};

template <class T>
class AwaitState final : public State<Await<T>> {
 public:
  const Pending<T>& pending() const { return pending_; }

 protected:
  void init() override {
    pending_.retry = [weak = std::weak_ptr(std::static_pointer_cast<AwaitState>(this->shared_from_this()))] {
      if (auto held = weak.lock(); held && held->mounted()) held->again();
    };
    start();
  }
  void updated(const Await<T>& previous) override {
    if (previous.input != this->view().input) start();
  }
  View build(Context& context) override {
    return this->view().builder ? this->view().builder(context, pending_) : View();
  }

 private:
  void start() {
    const std::uint64_t generation = ++generation_;
    pending_.waiting = true;
    if (this->view().load) base::spawn(watch(this->view().load(), generation));
  }

  void again() {
    this->setState([&] {
      pending_.error = nullptr;
      pending_.value.reset();
      start();
    });
  }

  // A member coroutine: the state stays alive until the answer comes, even when the view has gone.
  base::Task<> watch(base::Task<T> task, std::uint64_t generation) {
    std::exception_ptr failure;
    std::optional<T> answer;
    try {
      answer.emplace(co_await std::move(task));
    } catch (...) {
      failure = std::current_exception();
    }
    if (!this->mounted() || generation != generation_) co_return;
    this->setState([&] {
      pending_.waiting = false;
      if (answer) {
        pending_.value = std::move(answer);
        pending_.error = nullptr;
      } else {
        pending_.error = failure;
      }
    });
  }

  Pending<T> pending_;
  std::uint64_t generation_ = 0;
};

}  // namespace view
