/*
 * Posts a finished task's waiters to the loop and, on destruction, logs a failure nobody observed,
 * cancellation excepted.
 */
#include "base/task.hpp"

#include "base/loop.hpp"

namespace base::detail {

StateBase::~StateBase() {
  if (error_ && !observed_ && !isCancelled(error_)) logUnobserved(error_);
}

void StateBase::finish() {
  requireUiThread("a task");
  done_ = true;
  for (auto waiter : std::exchange(waiters_, {})) post([waiter] { waiter.resume(); });
}

}  // namespace base::detail
