#include "core/freed_memory.hpp"

#include <malloc.h>

#include "base/task.hpp"
#include "base/worker.hpp"

namespace core {

namespace {

/// Listings shorter than this free too little to be worth a pass over the heap.
constexpr std::size_t kLargeListing = 5'000;
/// How long after the last large listing the pages are handed back: the page that asked for it has sorted and built
/// its rows by then.
constexpr base::Duration kSettle = std::chrono::seconds(1);

}  // namespace

void FreedMemory::listed(std::size_t items) {
  if (items < kLargeListing) return;
  // Each large listing moves the pass later, so that a run of them (a page and its counts) costs one.
  timer_ = base::after(kSettle, [] {
    // The pass walks every arena under its lock: off the UI thread, as other threads may be allocating.
    base::spawn(base::runInWorker([] { ::malloc_trim(0); }));
  });
}

}  // namespace core
