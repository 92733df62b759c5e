#include "base/free_pages.hpp"

#include <fstream>
#include <malloc.h>
#include <string>

#include "base/slab_memory.hpp"
#include "base/task.hpp"
#include "base/worker.hpp"

namespace base {

namespace {

/// The process's resident anonymous memory (RssAnon), in bytes; zero when it cannot be read.
std::size_t residentAnonymous() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("RssAnon:")) return std::stoull(line.substr(line.find_first_of("0123456789"))) * 1024;
  return 0;
}

}  // namespace

FreePages::Allocator FreePages::programAllocator() {
  return {.heldBeyondUse =
              [] {
                const auto info = ::mallinfo2();
                // The slab pools' pages are records in use, mapped beside the arenas: counted as free, a list of
                // them let go of would lower the figure as much as the heap's pages it freed raised it, and
                // those would stay resident until the figure grew again past the threshold.
                const std::size_t inUse = info.uordblks + info.hblkhd + slabBytesMapped();
                const std::size_t resident = residentAnonymous();
                return resident > inUse ? resident - inUse : 0;
              },
          .handBack = [] { ::malloc_trim(0); }};
}

FreePages::FreePages(Allocator allocator, Duration period, std::size_t threshold)
    : shared_(std::make_shared<Shared>()) {
  shared_->allocator = std::move(allocator);
  shared_->threshold = threshold;
  // The timer ends with this object, so `this` outlives every call.
  timer_ = every(period, [this] { look(); });
}

void FreePages::look() {
  // A look that has not ended yet (a busy machine) is not joined by another.
  if (shared_->looking.exchange(true)) return;
  spawn(runInWorker([shared = shared_] {
    const std::size_t held = shared->allocator.heldBeyondUse();
    if (held > shared->baseline + shared->threshold) {
      shared->allocator.handBack();
      shared->baseline = shared->allocator.heldBeyondUse();
    } else if (held < shared->baseline) {
      // Less is held than after the last hand-back (a mapping gone): measure growth from here.
      shared->baseline = held;
    }
    shared->looking = false;
  }));
}

}  // namespace base
