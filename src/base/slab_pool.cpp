#include "base/slab_pool.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <stdexcept>
#include <sys/mman.h>
#include <utility>

#include "base/slab_memory.hpp"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRUNE_SLABS_CHECKED 1
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif
#endif

namespace base {

namespace {

/// Freed blocks are poisoned under the address sanitizer, so that a read of a record let go of is caught as it would
/// be in the arenas; and the slabs are searched for pointers by its leak check, which does not look into mappings of
/// our own, or every text a pooled record holds would count as leaked.
void poison([[maybe_unused]] void* at, [[maybe_unused]] std::size_t bytes) {
#ifdef KESTRUNE_SLABS_CHECKED
  ASAN_POISON_MEMORY_REGION(at, bytes);
#endif
}

void unpoison([[maybe_unused]] void* at, [[maybe_unused]] std::size_t bytes) {
#ifdef KESTRUNE_SLABS_CHECKED
  ASAN_UNPOISON_MEMORY_REGION(at, bytes);
#endif
}

void watchForLeaks([[maybe_unused]] void* slab) {
#ifdef KESTRUNE_SLABS_CHECKED
  __lsan_register_root_region(slab, SlabPool::kSlabBytes);
#endif
}

void stopWatching([[maybe_unused]] void* slab) {
#ifdef KESTRUNE_SLABS_CHECKED
  __lsan_unregister_root_region(slab, SlabPool::kSlabBytes);
#endif
}

/// Every pool's mapped slabs, in bytes.
std::atomic<std::size_t> mappedBytes{0};

constexpr std::size_t roundUp(std::size_t bytes, std::size_t to) { return (bytes + to - 1) / to * to; }

/// Maps `kSlabBytes` aligned to their own size, so that a block's slab is found from its address.
void* mapAligned() {
  constexpr std::size_t size = SlabPool::kSlabBytes;
  void* mapped = ::mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  mappedBytes += size;
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const auto aligned = roundUp(start, size);
  if (aligned > start) ::munmap(mapped, aligned - start);
  if (const auto tail = start + 2 * size - (aligned + size); tail > 0)
    ::munmap(reinterpret_cast<void*>(aligned + size), tail);
  return reinterpret_cast<void*>(aligned);
}

struct FreeBlock {
  FreeBlock* next;
};

/// The head of each slab, at its first bytes; the blocks follow. Guarded by the pool's mutex.
struct Slab {
  FreeBlock* free = nullptr;
  /// Blocks never handed out yet lie after the first `touched`: they are taken in order, so that a slab's untouched
  /// pages stay unmapped until they are needed.
  std::size_t touched = 0;
  std::size_t held = 0;
  bool listed = false;
  Slab* previous = nullptr;
  Slab* next = nullptr;

  static constexpr std::size_t kHeadBytes = 64;

  std::byte* block(std::size_t index, std::size_t blockBytes) {
    return reinterpret_cast<std::byte*>(this) + kHeadBytes + index * blockBytes;
  }
};

static_assert(sizeof(Slab) <= Slab::kHeadBytes && Slab::kHeadBytes % SlabPool::kBlockAlignment == 0);

void release(Slab* slab) {
  stopWatching(slab);
  ::munmap(slab, SlabPool::kSlabBytes);
  mappedBytes -= SlabPool::kSlabBytes;
}

}  // namespace

struct SlabPool::State {
  State(std::size_t blockBytes)
      : blockBytes(roundUp(std::max(blockBytes, sizeof(FreeBlock)), kBlockAlignment)),
        perSlab((kSlabBytes - Slab::kHeadBytes) / this->blockBytes) {}

  const std::size_t blockBytes;
  const std::size_t perSlab;
  std::mutex mutex;
  /// Slabs with a free block, the one most recently given one back first.
  Slab* open = nullptr;
  /// One emptied slab kept mapped, so that a count going up and down across a slab's edge does not map and unmap it
  /// again and again.
  Slab* spare = nullptr;
  std::size_t slabs = 0;
  std::size_t blocks = 0;

  Slab* mapSlab() {
    void* mapped = mapAligned();
    watchForLeaks(mapped);
    auto* slab = new (mapped) Slab();
    poison(slab->block(0, blockBytes), perSlab * blockBytes);
    ++slabs;
    return slab;
  }

  void link(Slab* slab) {
    slab->listed = true;
    slab->previous = nullptr;
    slab->next = open;
    if (open) open->previous = slab;
    open = slab;
  }

  void unlink(Slab* slab) {
    slab->listed = false;
    if (slab->previous) slab->previous->next = slab->next;
    if (slab->next) slab->next->previous = slab->previous;
    if (open == slab) open = slab->next;
    slab->previous = slab->next = nullptr;
  }
};

SlabPool::SlabPool(std::size_t blockBytes) : state_(std::make_unique<State>(blockBytes)) {
  if (state_->perSlab == 0) throw std::invalid_argument("a slab pool's blocks must be smaller than its slabs");
}

SlabPool::~SlabPool() {
  while (Slab* slab = state_->open) {
    state_->unlink(slab);
    release(slab);
  }
  if (state_->spare) release(state_->spare);
}

std::size_t SlabPool::blockBytes() const { return state_->blockBytes; }
std::size_t SlabPool::blocksPerSlab() const { return state_->perSlab; }

void* SlabPool::allocate() {
  auto& state = *state_;
  std::lock_guard lock(state.mutex);
  Slab* slab = state.open;
  if (!slab) {
    slab = state.spare ? std::exchange(state.spare, nullptr) : state.mapSlab();
    state.link(slab);
  }
  std::byte* block;
  if (slab->free) {
    block = reinterpret_cast<std::byte*>(slab->free);
    unpoison(block, state.blockBytes);
    slab->free = slab->free->next;
  } else {
    block = slab->block(slab->touched++, state.blockBytes);
    unpoison(block, state.blockBytes);
  }
  ++slab->held;
  ++state.blocks;
  if (!slab->free && slab->touched == state.perSlab) state.unlink(slab);
  return block;
}

void SlabPool::deallocate(void* block) noexcept {
  auto& state = *state_;
  auto* slab = reinterpret_cast<Slab*>(reinterpret_cast<std::uintptr_t>(block) & ~(kSlabBytes - 1));
  Slab* unmap = nullptr;
  {
    std::lock_guard lock(state.mutex);
    auto* freed = static_cast<FreeBlock*>(block);
    freed->next = slab->free;
    slab->free = freed;
    poison(block, state.blockBytes);
    --slab->held;
    --state.blocks;
    if (slab->held == 0) {
      if (slab->listed) state.unlink(slab);
      // An emptied slab starts again from its first block, its free list forgotten.
      slab->free = nullptr;
      slab->touched = 0;
      if (!state.spare) {
        state.spare = slab;
      } else {
        unmap = slab;
        --state.slabs;
      }
    } else if (!slab->listed) {
      state.link(slab);
    }
  }
  // Unmapping waits for every core's address cache to be flushed: not while other threads wait for the lock.
  if (unmap) release(unmap);
}

std::size_t slabBytesMapped() { return mappedBytes; }

SlabPool::Figures SlabPool::figures() const {
  std::lock_guard lock(state_->mutex);
  return {.blocks = state_->blocks, .slabs = state_->slabs};
}

}  // namespace base
