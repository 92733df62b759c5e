#include "base/free_pages.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "base/slab_pool.hpp"

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMB = 1u << 20;

/// An allocator whose figure the test sets, and which holds `afterHandBack` once told to hand its pages back.
struct ScriptedAllocator {
  std::atomic<std::size_t> held{0};
  std::atomic<std::size_t> afterHandBack{0};
  std::atomic<int> reads{0};
  std::atomic<int> handBacks{0};

  base::FreePages::Allocator allocator() {
    return {.heldBeyondUse =
                [this] {
                  ++reads;
                  return held.load();
                },
            .handBack =
                [this] {
                  ++handBacks;
                  held = afterHandBack.load();
                }};
  }
};

TEST(FreePages, HandsBackOnlyWhatGrewPastTheThresholdSinceTheLastHandBack) {
  base::TestClock clock;
  ScriptedAllocator scripted;
  scripted.afterHandBack = 12 * kMB;
  base::FreePages pages(scripted.allocator(), 5s, 16 * kMB);
  int reads = 0;
  auto lookAt = [&](std::size_t heldMb, int readsOfTheLook) {
    scripted.held = heldMb * kMB;
    clock.advance(5s);
    reads += readsOfTheLook;
    ASSERT_TRUE(base::runUntil([&] { return scripted.reads == reads && !pages.looking(); }));
  };

  // Below the threshold nothing is handed back.
  lookAt(10, 1);
  EXPECT_EQ(scripted.handBacks, 0);
  // A track list freed: handed back, then measured again.
  lookAt(40, 2);
  EXPECT_EQ(scripted.handBacks, 1);
  // What stays held after it (12 MB) is not handed back again at every look: only growth past it counts.
  lookAt(12, 1);
  lookAt(24, 1);
  EXPECT_EQ(scripted.handBacks, 1);
  lookAt(30, 2);
  EXPECT_EQ(scripted.handBacks, 2);
  // Less held than after the last hand-back: growth counts from there.
  scripted.afterHandBack = 20 * kMB;
  lookAt(4, 1);
  lookAt(21, 2);
  EXPECT_EQ(scripted.handBacks, 3);
}

TEST(FreePages, CountsTheSlabPoolsPagesAsInUse) {
  // 40 MB of records in a pool, every page written: what the program's allocator reports as held beyond use must
  // not grow by them (the sanitizer's own bookkeeping of them adds a few MB).
  constexpr std::size_t kRecords = 40 * kMB / 720;
  base::SlabPool pool(720);
  const auto figures = base::FreePages::programAllocator();
  const std::size_t before = figures.heldBeyondUse();
  std::vector<void*> records;
  records.reserve(kRecords);
  for (std::size_t i = 0; i < kRecords; ++i) {
    records.push_back(pool.allocate());
    std::memset(records.back(), 1, 720);
  }
  const std::size_t held = figures.heldBeyondUse();
  EXPECT_LT(held, before + 20 * kMB);
  for (void* record : records) pool.deallocate(record);
}

}  // namespace
