/*
 * Runs the ordering, picking and playlist-change functions on small in-memory track lists and
 * compares the resulting ids. Sorting is checked through `order` and its sliced twin, picking
 * through `pickInSlices` and `pick`, and the change plan as plain data. Sliced calls are tasks, so
 * `base::runSync` drives them to their end before a result is compared. Lookups for albums and
 * genres are passed in as functions, which keeps a library service out of the tests.
 */
#include "smart/picks.hpp"

#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "base/loop.hpp"

namespace {

using namespace smart;
using Ids = std::vector<std::string>;

// The id doubles as the title, and the artist is "A" unless `edit` changes it, so a test sets only
// the fields its sort or rule reads.
kz::Track track(std::string id, std::function<void(kz::TrackData&)> edit = [](kz::TrackData&) {}) {
  return kz::Track({.id = id, .title = id, .artistName = "A"}).copyWith(edit);
}

Ids idsOf(const kz::TrackList& tracks) {
  Ids ids;
  for (const auto& t : tracks) ids.push_back(t->id);
  return ids;
}

const AlbumLookup kNoAlbum = [](const kz::Track&) -> std::optional<kz::Album> { return std::nullopt; };
const GenreLookup kGenres = [](const kz::Track& t) { return t->genres; };

TEST(SmartPicks, OrdersStablyWithMissingValuesLast) {
  const kz::TrackList tracks = {track("none"), track("y1990", [](auto& d) { d.year = 1990; }),
                                track("y2000", [](auto& d) { d.year = 2000; }), track("none2")};
  // Tracks without a year stay last in both directions and keep their given order: newest swaps
  // 1990 and 2000 but leaves "none" before "none2".
  EXPECT_EQ(idsOf(order({.sort = SmartSort::oldest}, tracks)), (Ids{"y1990", "y2000", "none", "none2"}));
  EXPECT_EQ(idsOf(order({.sort = SmartSort::newest}, tracks)), (Ids{"y2000", "y1990", "none", "none2"}));
  // `order` leaves a random sort in the given order; it takes no generator to shuffle with.
  EXPECT_EQ(idsOf(order({.sort = SmartSort::random}, tracks)), (Ids{"none", "y1990", "y2000", "none2"}));
  const kz::TrackList played = {track("never"), track("old", [](auto& d) { d.lastPlayedMs = 5; }),
                                track("new", [](auto& d) { d.lastPlayedMs = 9; })};
  EXPECT_EQ(idsOf(base::runSync(orderInSlices({.sort = SmartSort::recentlyPlayed}, played))),
            (Ids{"new", "old", "never"}));
  // Here a missing value leads: a track never played counts as played longest ago, before the
  // times 5 and 9.
  EXPECT_EQ(idsOf(order({.sort = SmartSort::leastRecentlyPlayed}, played)), (Ids{"never", "old", "new"}));
  const kz::TrackList byArtist = {track("b2",
                                        [](auto& d) {
                                          d.albumArtist = "beta";
                                          d.albumTitle = "X";
                                          d.index = 2;
                                        }),
                                  track("a-disc2",
                                        [](auto& d) {
                                          d.artistName = "Alpha";
                                          d.albumTitle = "X";
                                          d.discNumber = 2;
                                          d.index = 1;
                                        }),
                                  track("a1",
                                        [](auto& d) {
                                          d.artistName = "alpha";
                                          d.albumTitle = "x";
                                          d.index = 1;
                                        }),
                                  track("b1", [](auto& d) {
                                    d.albumArtist = "Beta";
                                    d.albumTitle = "X";
                                    d.index = 1;
                                  })};
  // The album artist outranks the artist: b1 and b2 still carry artist "A", which would put them
  // first. Case is ignored, so "Alpha"/"X" and "alpha"/"x" are one album, where a track without a
  // disc number precedes disc 2 and then the index decides.
  EXPECT_EQ(idsOf(order({.sort = SmartSort::artist}, byArtist)), (Ids{"a1", "a-disc2", "b1", "b2"}));
}

TEST(SmartPicks, ARandomRefreshKeepsTheMembersThatStillMatchInTheirOrder) {
  base::TestClock clock;
  std::vector<kz::Track> library;
  for (int i = 0; i < 300; ++i) library.push_back(track("t" + std::to_string(i), [](auto& d) { d.genres = {"Jazz"}; }));
  library.push_back(track("t5"));  // a second copy of an id is never looked at
  library.push_back(track("rock", [](auto& d) { d.genres = {"Rock"}; }));
  const SmartRules rules{.rules = {{SmartField::genre, SmartOp::equals, "jazz"}}, .limit = 10};
  auto random = std::make_shared<std::mt19937_64>(7);

  const auto first = base::runSync(pickInSlices(rules, library, kNoAlbum, {}, kGenres, random));
  ASSERT_EQ(first.size(), 10u);
  // The generator is not reseeded between the calls, so equal ids must come from passing `first`
  // back in.
  const auto again = base::runSync(pickInSlices(rules, library, kNoAlbum, first, kGenres, random));
  EXPECT_EQ(idsOf(again), idsOf(first));

  // Without a limit, 302 entries less the second t5 and the rock track leave 300.
  auto all = base::runSync(pickInSlices(SmartRules{.rules = rules.rules}, library, kNoAlbum, {}, kGenres, random));
  EXPECT_EQ(all.size(), 300u) << "duplicates and tracks that do not match are left out";
  EXPECT_EQ(pick(rules, library, kNoAlbum, kGenres, *random).size(), 10u);
}

TEST(SmartPicks, APlanKeepsFirstCopiesAndRemovesFromTheEnd) {
  const auto a = track("A"), b = track("B"), c = track("C");
  const kz::PlaylistItemList items = {{"i1", a}, {"i2", b}, {"i3", a}};
  // Neither copy of A is wanted, so both go, i3 before i1; B is already there and only C is added.
  EXPECT_EQ(planChange(items, {b, c}), (PlannedChange{.remove = {"i3", "i1"}, .add = {"C"}}));
  EXPECT_EQ(planChange(items, {a, b}), (PlannedChange{.remove = {"i3"}, .add = {}}))
      << "a repeat of a track that still matches goes, the first copy stays";
}

}  // namespace
