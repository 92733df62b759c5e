#include "base/slab_pool.hpp"

#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(SlabPool, GivesEachSlabBackOnceItsLastBlockIsFreed) {
  base::SlabPool pool(712);
  EXPECT_EQ(pool.blockBytes(), 720u);
  const std::size_t perSlab = pool.blocksPerSlab();

  // Three slabs' worth of distinct, aligned blocks, each written whole.
  std::vector<void*> blocks;
  for (std::size_t i = 0; i < 3 * perSlab; ++i) {
    blocks.push_back(pool.allocate());
    std::memset(blocks.back(), static_cast<int>(i), pool.blockBytes());
  }
  EXPECT_EQ(std::set<void*>(blocks.begin(), blocks.end()).size(), blocks.size());
  for (void* block : blocks) EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % base::SlabPool::kBlockAlignment, 0u);
  EXPECT_EQ(pool.figures().slabs, 3u);

  // One block of the first slab stays (a record something still holds): that slab stays, the other two empty, one
  // of them kept as the spare.
  for (std::size_t i = 1; i < blocks.size(); ++i) pool.deallocate(blocks[i]);
  EXPECT_EQ(pool.figures().blocks, 1u);
  EXPECT_EQ(pool.figures().slabs, 2u);

  // Blocks are taken from the slab that still has some before the spare; the freed ones are handed out again.
  std::vector<void*> again;
  for (std::size_t i = 1; i < perSlab; ++i) again.push_back(pool.allocate());
  EXPECT_EQ(pool.figures().slabs, 2u);
  const std::set<void*> firstSlab(blocks.begin(), blocks.begin() + static_cast<std::ptrdiff_t>(perSlab));
  for (void* block : again) EXPECT_TRUE(firstSlab.contains(block));
  // Full again: the next block comes from the spare, and no slab is mapped beyond it.
  void* fromSpare = pool.allocate();
  EXPECT_FALSE(firstSlab.contains(fromSpare));
  EXPECT_EQ(pool.figures().slabs, 2u);

  pool.deallocate(fromSpare);
  for (void* block : again) pool.deallocate(block);
  pool.deallocate(blocks[0]);
  EXPECT_EQ(pool.figures().blocks, 0u);
  EXPECT_EQ(pool.figures().slabs, 1u);
}

TEST(SlabPool, BlocksTakenOnSomeThreadsAndFreedOnOthers) {
  base::SlabPool pool(96);
  constexpr int kThreads = 4;
  constexpr int kBlocks = 20'000;
  std::vector<std::vector<void*>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kBlocks; ++i) {
        auto* block = static_cast<int*>(pool.allocate());
        *block = t * kBlocks + i;
        made[static_cast<std::size_t>(t)].push_back(block);
        // Some short-lived blocks among the kept ones.
        if (i % 3 == 0) pool.deallocate(pool.allocate());
      }
    });
  for (auto& thread : threads) thread.join();
  threads.clear();
  EXPECT_EQ(pool.figures().blocks, static_cast<std::size_t>(kThreads * kBlocks));

  // Each thread frees another's blocks, checking that none was handed out twice.
  std::atomic<int> wrong{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      const int owner = (t + 1) % kThreads;
      const auto& blocks = made[static_cast<std::size_t>(owner)];
      for (int i = 0; i < kBlocks; ++i) {
        if (*static_cast<int*>(blocks[static_cast<std::size_t>(i)]) != owner * kBlocks + i) ++wrong;
        pool.deallocate(blocks[static_cast<std::size_t>(i)]);
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(pool.figures().blocks, 0u);
  EXPECT_EQ(pool.figures().slabs, 1u);
}

}  // namespace
