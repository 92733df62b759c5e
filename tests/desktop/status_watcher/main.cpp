// A StatusNotifier watcher of its own for the desktop tests, which run the program as another process: it owns the
// watcher's name on the session bus and prints each item that registers, one a line, until it is ended.
#include <cstdio>

#include "base/clock.hpp"
#include "base/loop.hpp"
#include "support/status_watcher.hpp"

int main() {
  support::StandInWatcher watcher;
  std::printf("watching\n");
  std::fflush(stdout);
  std::size_t told = 0;
  auto timer = base::every(std::chrono::milliseconds(50), [&] {
    for (; told < watcher.registered.size(); ++told) std::printf("%s\n", watcher.registered[told].c_str());
    std::fflush(stdout);
  });
  for (;;) base::runUntil([] { return false; }, std::chrono::seconds(10));
}
