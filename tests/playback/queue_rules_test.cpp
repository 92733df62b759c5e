/*
 * Calls the queue rules directly on small hand-built lists, with no player or source behind them.
 * Two helpers build the tracks and entries; each test hands them to a rule, often with the index
 * of the current entry, and compares what comes back. Where a rule answers with positions, they
 * count from 0, while the entry ids here start at 1, so the two differ by one.
 */
#include "playback/queue_rules.hpp"

#include <gtest/gtest.h>

namespace playback {
namespace {

kz::Track track(std::string id, std::optional<std::string> album = std::nullopt) {
  return kz::Track({.id = std::move(id), .title = "t", .albumId = std::move(album)});
}

// Without a trackId the track is named after the entry, so entry 3 holds "t3"; pass one where two
// lists must share a track.
QueueEntry entry(std::int64_t id, std::optional<std::string> from, bool isExplicit = false, std::string trackId = "") {
  return QueueEntry{.id = id,
                    .track = track(trackId.empty() ? "t" + std::to_string(id) : trackId),
                    .isExplicit = isExplicit,
                    .from = std::move(from),
                    .fromThumb = std::nullopt};
}

TEST(QueueRules, ContextLabelLooksForwardThenBack) {
  struct Case {
    Entries entries;
    std::optional<int> current;
    std::string label;
  };
  // The current entry's own label wins, as in the last case. In the first, entry 2 has none, so
  // "B" ahead is taken before "A" behind.
  const std::vector<Case> cases = {
      {{entry(1, "A"), entry(2, std::nullopt, true), entry(3, "B")}, 1, "B"},
      {{entry(1, "A"), entry(2, std::nullopt, true), entry(3, std::nullopt, true)}, 1, "A"},
      {{entry(1, std::nullopt, true), entry(2, std::nullopt, true)}, 0, ""},
      {{entry(1, "A")}, std::nullopt, ""},
      {{entry(1, "A"), entry(2, "C")}, 1, "C"},
  };
  for (const auto& c : cases) EXPECT_EQ(contextLabel(c.entries, c.current), c.label);
}

TEST(QueueRules, SoleSourceIsNoneOnceTwoLabelsDiffer) {
  EXPECT_EQ(soleSource({entry(1, "A"), entry(2, std::nullopt, true), entry(3, "A")}), "A");
  EXPECT_EQ(soleSource({entry(1, "A"), entry(2, "A"), entry(3, "B")}), std::nullopt);
  EXPECT_EQ(soleSource({entry(1, std::nullopt, true)}), std::nullopt);
}

TEST(QueueRules, PassedExplicitAndMarkedEntriesLeave) {
  const Entries entries = {entry(1, "A"), entry(2, std::nullopt, true), entry(3, "A"), entry(4, std::nullopt, true),
                           entry(5, "A")};
  EXPECT_EQ(goneAround(entries, 2, {}), (std::vector<int>{1}));
  // Marked entries go wherever they stand; the current one never does. An explicit entry played last leaves on
  // the wrap of repeat all as well.
  EXPECT_EQ(goneAround(entries, 0, {5, 1}), (std::vector<int>{4}));
  // After a wrap from position 3 to 0 the played entry is no longer behind the current one, so its
  // id has to be marked. The explicit entry at position 1 is still to come and stays.
  EXPECT_EQ(goneAround(entries, 0, {4}), (std::vector<int>{3}));
}

TEST(QueueRules, PlayOnTopDropsUpcomingDuplicatesAndKeepsTheRest) {
  const Entries entries = {entry(1, "Old", false, "a"), entry(2, "Old", false, "b"), entry(3, "Old", false, "c"),
                           entry(4, "Old", false, "d")};
  const std::vector<kz::Track> added = {track("c"), track("x")};
  // Two new entries after the current one (0): "c" at upcoming position 1 ends at 0 + 1 + 2 + 1.
  EXPECT_EQ(duplicatesAfterInsert(entries, 0, added), (std::vector<int>{4}));
  // Added tracks lead, then the context tracks still ahead: "a" is current and "c" was just added,
  // so "b" and "d" remain.
  const auto context =
      contextOnTop(added, {track("a"), track("b"), track("c"), track("d")}, upcoming(entries, 0), added);
  std::vector<std::string> ids;
  for (const auto& t : context) ids.push_back(t->id);
  EXPECT_EQ(ids, (std::vector<std::string>{"c", "x", "b", "d"}));
}

TEST(QueueRules, LeavingOutKeepsTheStartTrack) {
  const std::vector<kz::Track> tracks = {track("a"), track("off1"), track("off2"), track("b")};
  auto off = [](const kz::Track& t) { return t->id.starts_with("off"); };
  // The track at 2 is off yet stays as the start; "off1" before it goes, so its index becomes 1.
  const auto kept = withoutOff(tracks, off, 2);
  ASSERT_EQ(kept.tracks.size(), 3u);
  EXPECT_EQ(kept.tracks[1]->id, "off2");
  EXPECT_EQ(kept.keepIndex, 1);
  EXPECT_EQ(withoutOff(tracks, off).keepIndex, std::nullopt);
}

TEST(QueueRules, FollowingIndexUnderRepeat) {
  EXPECT_EQ(followingIndex(1, 3, RepeatMode::off), 2);
  EXPECT_EQ(followingIndex(2, 3, RepeatMode::off), std::nullopt);
  EXPECT_EQ(followingIndex(2, 3, RepeatMode::all), 0);
  EXPECT_EQ(followingIndex(0, 1, RepeatMode::all), std::nullopt);
}

TEST(QueueRules, TurnedOffHitsByTrackAlbumArtistOrCredit) {
  const TurnedOffItems items = {{kz::ItemKind::album, "al1"}};
  EXPECT_TRUE(isHit(track("t", "al1"), items, nullptr));
  EXPECT_FALSE(isHit(track("t", "al2"), items, nullptr));
  // No album matches here, so the callback alone makes this true.
  EXPECT_TRUE(isHit(track("t", "al2"), items, [](const kz::Track&, const TurnedOffItems&) { return true; }));
}

}  // namespace
}  // namespace playback
