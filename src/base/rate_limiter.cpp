#include "base/rate_limiter.hpp"

namespace base {

RateLimiter::RateLimiter(std::size_t count, Duration window, Now now, Delay delay)
    : state_(std::make_shared<State>(State{
          .count = count > 0 ? count : 1,
          .gap = window,
          .now = now ? std::move(now) : Now([] { return base::now(); }),
          .delay = delay ? std::move(delay) : Delay([](Duration wait) { return sleepFor(wait); }),
          .last = {},
          .started = {},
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
  // Only the oldest of a full window matters: the turn may start once it lies the window back.
  if (state->started.size() >= state->count) {
    const TimePoint from = state->fromEnd && state->ended ? *state->ended : state->started.front();
    const Duration since = state->now() - from;
    if (since < state->gap) {
      co_await state->delay(state->gap - since);
      if (skipped(skip)) throw TaskSkipped();
    }
  }
  while (state->started.size() >= state->count) state->started.pop_front();
  state->started.push_back(state->now());
}

}  // namespace base
