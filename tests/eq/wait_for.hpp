// Waiting for what happens outside this program (a recording growing, a child process ending): the loop wakes only
// for its own events, so the condition is looked at every 10 ms.
#pragma once

#include <chrono>
#include <functional>

#include "base/loop.hpp"

namespace eq {

inline bool waitFor(const std::function<bool()>& done, base::Duration timeout = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    (void)base::runUntil([] { return false; }, std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace eq
