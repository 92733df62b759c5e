// Blocks of one size kept in pages of their own, apart from the allocator's arenas, for records that are made and let
// go of by the hundred thousand.
#pragma once

#include <cstddef>
#include <memory>

namespace base {

/// Hands out blocks of one size from slabs of `kSlabBytes` mapped apart from the allocator's arenas, and unmaps a
/// slab as soon as the last of its blocks is freed. A long list of records let go of thus gives its pages back whole:
/// in the arenas its blocks lay between those of everything made at the same time (a page's rows, decoded pictures,
/// the players of the track changes that followed), which stayed and kept the pages around them resident, free but
/// out of any hand-back's reach. Blocks may be taken and freed on any thread.
class SlabPool {
 public:
  static constexpr std::size_t kSlabBytes = 256 << 10;
  /// Blocks are aligned to this; larger alignments are not offered.
  static constexpr std::size_t kBlockAlignment = 16;

  explicit SlabPool(std::size_t blockBytes);
  SlabPool(const SlabPool&) = delete;
  SlabPool& operator=(const SlabPool&) = delete;
  /// Unmaps every slab: only for a pool none of whose blocks is still held.
  ~SlabPool();

  /// A block of the pool's size. Throws `std::bad_alloc` when no slab can be mapped.
  void* allocate();
  /// Gives back a block this pool handed out.
  void deallocate(void* block) noexcept;

  struct Figures {
    std::size_t blocks = 0;  ///< held now
    std::size_t slabs = 0;   ///< mapped now, the spare among them
  };
  Figures figures() const;

  std::size_t blockBytes() const;
  std::size_t blocksPerSlab() const;

 private:
  /// The slabs and their lists, behind a mutex (in the source file, so that the header that every record's users
  /// include brings no locks' names into their lookups).
  struct State;
  std::unique_ptr<State> state_;
};

/// A standard allocator over one `SlabPool` for each size of block asked for, made at first use and never destroyed
/// (blocks may be given back while the program's statics end). Requests for several objects at once go to the
/// standard allocator. For `std::allocate_shared`, which asks for one block of the record with its counts.
template <class T>
class PooledAllocator {
 public:
  using value_type = T;

  PooledAllocator() = default;
  template <class U>
  PooledAllocator(const PooledAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n != 1) return std::allocator<T>().allocate(n);
    return static_cast<T*>(pool().allocate());
  }
  void deallocate(T* block, std::size_t n) noexcept {
    if (n != 1) return std::allocator<T>().deallocate(block, n);
    pool().deallocate(block);
  }

  /// The pool that blocks of `T` come from.
  static SlabPool& pool() {
    static_assert(alignof(T) <= SlabPool::kBlockAlignment, "the pool's blocks are aligned to 16 bytes");
    static SlabPool& pool = *new SlabPool(sizeof(T));
    return pool;
  }

  template <class U>
  friend bool operator==(const PooledAllocator&, const PooledAllocator<U>&) {
    return true;
  }
};

}  // namespace base
