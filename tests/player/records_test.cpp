#include <gtest/gtest.h>

#include "player/load_failure.hpp"
#include "player/playlist_edits.hpp"

namespace player {
namespace {

TEST(PlaylistEdits, MoveRuleOfLibmpv) {
  const std::vector<int> list{0, 1, 2, 3, 4};
  EXPECT_EQ(movedEntry(list, 0, 3), (std::vector<int>{1, 2, 0, 3, 4}));
  EXPECT_EQ(movedEntry(list, 3, 0), (std::vector<int>{3, 0, 1, 2, 4}));
  EXPECT_EQ(movedEntry(list, 1, 5), (std::vector<int>{0, 2, 3, 4, 1}));
  EXPECT_EQ(movedEntry(list, 7, 0), list);
  // The adapter's move to an index: after the entry when moving down.
  EXPECT_EQ(nativeMoveTarget(1, 3), 4);
  EXPECT_EQ(nativeMoveTarget(1, 0), 0);
  EXPECT_EQ(movedEntry(list, 1, nativeMoveTarget(1, 3)), (std::vector<int>{0, 2, 3, 1, 4}));
  // Every entry's index follows it through every move, those that change nothing included.
  const int n = static_cast<int>(list.size());
  for (int from = -1; from <= n; ++from)
    for (int to = -1; to <= n + 1; ++to) {
      const auto moved = movedEntry(list, from, to);
      for (int i = 0; i < n; ++i) EXPECT_EQ(moved[indexAfterMove(i, n, from, to)], list[i]) << from << " " << to;
    }
}

TEST(LoadFailedAt, ReadsOnlyTheEntryText) {
  EXPECT_EQ(loadFailedAt("Could not open playlist entry 12"), 12);
  EXPECT_EQ(loadFailedAt("Could not open playlist entry 0"), 0);
  EXPECT_EQ(loadFailedAt(kNothingLeftText), std::nullopt);
  EXPECT_EQ(loadFailedAt("Could not open playlist entry x1"), std::nullopt);
  EXPECT_EQ(loadFailedAt("Could not open playlist entry "), std::nullopt);
  EXPECT_EQ(loadFailedAt(""), std::nullopt);
}

}  // namespace
}  // namespace player
