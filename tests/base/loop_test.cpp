#include "base/loop.hpp"

#include <chrono>
#include <optional>

#include <glib.h>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

/// Keeps the processor busy for `span` of wall time, as a piece of work on the UI thread does.
void busyFor(std::chrono::microseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
  }
}

struct OtherWork {
  const int* ran = nullptr;
  std::optional<int> ranBefore;
};

gboolean recordOtherWork(gpointer data) {
  auto* other = static_cast<OtherWork*>(data);
  other->ranBefore = *other->ran;
  return G_SOURCE_REMOVE;
}

// A burst of posted work gives the loop back every few milliseconds, so that a call on the bus or a key press of the
// same priority that comes meanwhile waits for a slice of the burst, not for all of it.
TEST(Post, ABurstOfWorkLetsOtherWorkOfItsPriorityInBetweenSlices) {
  constexpr int kJobs = 20;
  int ran = 0;
  for (int i = 0; i < kJobs; ++i) {
    base::post([&ran] {
      busyFor(1ms);
      ++ran;
    });
  }
  OtherWork other{.ran = &ran};
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, recordOtherWork, &other, nullptr);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
  ASSERT_TRUE(base::runUntil([&] { return ran == kJobs && other.ranBefore; }, 10s));
  // A slice is cut by the wall clock, so a slower machine runs fewer jobs in one, never more.
  EXPECT_LE(*other.ranBefore, 3);
}

// What comes while a slice runs (the call is handed to the UI thread by the bus's own thread) waits for that slice
// alone, not for the next one too.
TEST(Post, WorkThatComesDuringASliceRunsBeforeTheNextSlice) {
  constexpr int kJobs = 20;
  int ran = 0;
  OtherWork other{.ran = &ran};
  for (int i = 0; i < kJobs; ++i) {
    base::post([&ran, &other, i] {
      if (i == 0) {
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        g_source_set_callback(source, recordOtherWork, &other, nullptr);
        g_source_attach(source, g_main_context_default());
        g_source_unref(source);
      }
      busyFor(1ms);
      ++ran;
    });
  }
  ASSERT_TRUE(base::runUntil([&] { return ran == kJobs && other.ranBefore; }, 10s));
  // One slice of two jobs at most: a slice ends once 2 ms have passed.
  EXPECT_LE(*other.ranBefore, 2);
}

}  // namespace
