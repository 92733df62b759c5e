/*
 * Keeps tasks in one line: each new task waits for tail_ and becomes the new tail, while pending_
 * counts the tasks and holds that have not ended. A scan joins the same line as a hold, which
 * lasts until holdForScan(false) completes it.
 */
#include "backends/local/rebuild_chain.hpp"

#include <exception>
#include <utility>

#include "base/async.hpp"

namespace backends::local {

RebuildChain::RebuildChain() : tail_(base::completed()) {}

base::Task<> RebuildChain::runAfter(base::Task<> before, std::function<base::Task<>()> task) {
  co_await before;
  std::exception_ptr failure;
  try {
    co_await task();
  } catch (...) {
    failure = std::current_exception();
  }
  --pending_;
  if (failure) std::rethrow_exception(failure);
}

base::Task<> RebuildChain::then(std::function<base::Task<>()> task) {
  ++pending_;
  auto result = runAfter(tail_, std::move(task));
  tail_ = base::ignoringFailure(result);
  return result;
}

base::Task<> RebuildChain::holdAfter(base::Task<> before, base::Task<> hold) {
  co_await before;
  try {
    co_await hold;
  } catch (...) {
  }
  --pending_;
}

void RebuildChain::holdForScan(bool rebuilding) {
  if (rebuilding) {
    if (scanHold_) return;
    scanHold_.emplace();
    ++pending_;
    tail_ = holdAfter(tail_, scanHold_->task());
    return;
  }
  if (scanHold_) {
    auto hold = std::move(*scanHold_);
    scanHold_.reset();
    hold.complete();
  }
}

base::Task<> RebuildChain::drained() {
  // More tasks may join during the wait, so the count is checked again and the newest tail
  // awaited.
  while (pending_ > 0) {
    auto tail = tail_;
    co_await tail;
  }
}

}  // namespace backends::local
