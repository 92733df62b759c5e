#include "base/rate_limiter.hpp"

namespace base {

RateLimiter::RateLimiter(Duration gap, Now now, Delay delay)
    : state_(std::make_shared<State>(State{
          .gap = gap,
          .now = now ? std::move(now) : Now([] { return base::now(); }),
          .delay = delay ? std::move(delay) : Delay([](Duration wait) { return sleepFor(wait); }),
          .last = {},
          .started = std::nullopt,
      })) {
  // The first turn has nobody to wait for.
  Completer<> none;
  none.complete();
  state_->last = none.task();
}

Task<> RateLimiter::ready(std::shared_ptr<State> state, Task<> previous, SkipTest skip) {
  try {
    co_await std::move(previous);
  } catch (...) {
    // A turn before that ended in any way has finished all the same.
  }
  if (skipped(skip)) throw TaskSkipped();
  if (state->started) {
    const Duration since = state->now() - *state->started;
    if (since < state->gap) {
      co_await state->delay(state->gap - since);
      if (skipped(skip)) throw TaskSkipped();
    }
  }
  state->started = state->now();
}

}  // namespace base
