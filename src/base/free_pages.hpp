// Handing the pages that the allocator keeps free back to the system while the program runs.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

#include "base/clock.hpp"

namespace base {

/// What the program frees stays with the allocator, between blocks still in use, until it is told to hand the free
/// pages back: after Tracks let go of 100,000 tracks, and after the covers, decodes and players of many track changes
/// had come and gone in the space they left, the heap kept 80 to 90 MB resident beyond what was in use. Every
/// `period` a look on a worker (the allocator's walk takes each arena's lock, which the UI thread must not wait for)
/// hands the pages back when the memory held beyond what is in use has grown by more than `threshold` since the last
/// hand-back; what stays held after one (thread stacks, other mappings) is not handed back again and again. Made and
/// dropped on the UI thread.
class FreePages {
 public:
  struct Allocator {
    /// Resident memory of the process's own (anonymous) less what the allocator has handed out, in bytes.
    std::function<std::size_t()> heldBeyondUse;
    /// Hands the free pages of every arena back to the system.
    std::function<void()> handBack;
  };

  /// The program's allocator: glibc's figures and `malloc_trim`, with the resident memory from /proc.
  static Allocator programAllocator();

  FreePages(Allocator allocator, Duration period, std::size_t threshold);
  FreePages(const FreePages&) = delete;
  FreePages& operator=(const FreePages&) = delete;

  /// Whether a look is under way on a worker.
  bool looking() const { return shared_->looking; }

 private:
  /// Shared with the looks on the workers, which may end after this object.
  struct Shared {
    Allocator allocator;
    std::size_t threshold = 0;
    std::atomic<bool> looking{false};
    /// What stayed held beyond use after the last hand-back; read and written by one look at a time.
    std::atomic<std::size_t> baseline{0};
  };

  void look();

  std::shared_ptr<Shared> shared_;
  Timer timer_;
};

}  // namespace base
