// The limit of a service that allows so many requests in any minute (the iTunes search and its clip host share one):
// tasks one at a time, at most 20 starts in any 60 s. The window is kept a second longer than the service's, so that
// a request held up on the way (a busy loop, a slow connection) still arrives a minute after the twentieth before
// it: the service counts arrivals, not our starts.
#pragma once

#include <chrono>
#include <utility>

#include "base/rate_limiter.hpp"

namespace base {

class WindowLimiter : public RateLimiter {
 public:
  static constexpr std::size_t kCount = 20;
  static constexpr Duration kWindow = std::chrono::seconds(61);

  /// `now` and `delay` default to the program's clock and `sleepFor`.
  explicit WindowLimiter(Now now = {}, Delay delay = {})
      : RateLimiter(kCount, kWindow, std::move(now), std::move(delay)) {}
};

}  // namespace base
