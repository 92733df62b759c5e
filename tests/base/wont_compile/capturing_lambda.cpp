// Must not compile: the closure, and with it `count`, may be gone by the time the coroutine reads it.
#include "base/task.hpp"

void start() {
  int count = 1;
  auto coroutine = [&count]() -> base::Task<int> { co_return count; };
  base::spawn(coroutine());
}
