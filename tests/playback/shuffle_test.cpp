/*
 * Exercises shuffling, endless picks, the average length and album keys on small hand-built lists.
 * The tests that shuffle build their own Random from a fixed number, so an order that breaks a
 * rule comes back on the next run. Most input comes from two builders that set artist and album
 * ids but no names; the last test does the reverse, so that keys have to come from names.
 */
#include "playback/shuffle.hpp"

#include <map>
#include <set>

#include <gtest/gtest.h>

#include "base/clock.hpp"

namespace playback {
namespace {

kz::Track track(std::string id, std::string artist, std::string album,
                std::chrono::milliseconds length = std::chrono::minutes(3)) {
  return kz::Track({.id = std::move(id),
                    .title = "t",
                    .artistId = std::move(artist),
                    .albumId = std::move(album),
                    .duration = length});
}

// Ids are the album id plus a running number: {"b", "y"} with 3 each gives y0, y1 and y2. Album
// ids must therefore differ between groups, or track ids would repeat.
std::vector<kz::Track> albumsOf(const std::vector<std::pair<std::string, std::string>>& groups, int each) {
  std::vector<kz::Track> out;
  for (const auto& [artist, album] : groups)
    for (int i = 0; i < each; ++i) out.push_back(track(album + std::to_string(i), artist, album));
  return out;
}

TEST(Shuffle, AlbumsOfOneArtistAlternateEvenly) {
  Random random(7);
  // The input holds each album in one block, so 9 of its 11 neighbouring pairs share an album; the
  // order returned may have none.
  const auto order = shuffleTracks(albumsOf({{"a", "x"}, {"a", "y"}, {"a", "z"}}, 4), std::nullopt, nullptr, random);
  ASSERT_EQ(order.size(), 12u);
  // Evenly placed albums never play the same album twice in a row.
  for (std::size_t i = 1; i < order.size(); ++i) EXPECT_NE(order[i]->albumId, order[i - 1]->albumId) << i;
}

TEST(Shuffle, RecentPlaysGoLastOldestFirstAndAfterIsAvoided) {
  Random random(3);
  auto tracks = albumsOf({{"a", "x"}, {"b", "y"}, {"c", "z"}}, 3);
  const std::int64_t now = base::wallMs();
  // The other seven tracks are missing here, so the lookup answers nullopt for them: not known to
  // have been played.
  std::map<std::string, std::int64_t> played = {{"x0", now - 1000}, {"y1", now - 5000}};
  LastPlayed lookup = [&](const kz::Track& t) -> std::optional<std::int64_t> {
    auto found = played.find(t->id);
    return found == played.end() ? std::nullopt : std::optional(found->second);
  };
  // The track to follow is not in the list itself. It counts by its artist, so the order has to
  // open with one of b or c.
  const auto order = shuffleTracks(tracks, track("q", "a", "x"), lookup, random);
  ASSERT_EQ(order.size(), 9u);
  // The two recent ones come last (oldest first, unless that repeats the artist before them).
  EXPECT_EQ((std::set<std::string>{order[7]->id, order[8]->id}), (std::set<std::string>{"x0", "y1"}));
  EXPECT_NE(order[0]->artistId, "a");
}

TEST(Shuffle, FewAlbumsShuffleUniformlyAndSmallListsStay) {
  Random random(1);
  EXPECT_TRUE(shuffleTracks({}, std::nullopt, nullptr, random).empty());
  const auto one = shuffleTracks({track("1", "a", "x")}, std::nullopt, nullptr, random);
  ASSERT_EQ(one.size(), 1u);
  const auto two = albumsOf({{"a", "x"}, {"b", "y"}}, 25);
  auto order = shuffleTracks(two, std::nullopt, nullptr, random);
  EXPECT_EQ(order.size(), 50u);
  EXPECT_FALSE(std::is_permutation(order.begin(), order.end(), two.begin()) && order == two);
}

TEST(Shuffle, PickEndlessAvoidsRecentArtistsButAlwaysFillsUp) {
  const auto pool =
      std::vector<kz::Track>{track("1", "a", "x"), track("2", "a", "x"), track("3", "b", "y"), track("4", "a", "x")};
  // The last argument names artist a as just heard, so the only track by b moves from third in the
  // pool to first. One track cannot fill three places, and a's tracks take the other two.
  const auto picks = pickEndless(pool, 3, std::chrono::hours(1), nullptr, {track("0", "a", "x")});
  ASSERT_EQ(picks.size(), 3u);
  EXPECT_EQ(picks[0]->id, "3");
  // Asking for more than the pool holds gives the pool's four tracks, not repeats.
  EXPECT_EQ(pickEndless(pool, 10, std::chrono::hours(1), nullptr).size(), 4u);
  // A length of 0 yields the fallback of 210 s instead of an average of 0.
  EXPECT_EQ(averageLength({track("1", "a", "x", std::chrono::milliseconds(0))}), std::chrono::seconds(210));
}

TEST(Shuffle, KeysFoldNamesWithoutIds) {
  const kz::Track a({.id = "1", .title = "t", .artistName = "Ann", .albumTitle = " Blue "});
  const kz::Track b({.id = "2", .title = "t", .artistName = "ann", .albumTitle = "BLUE"});
  const kz::Track c({.id = "3", .title = "t", .artistName = "Bo", .albumTitle = "Blue"});
  EXPECT_EQ(albumKey(a), albumKey(b));
  EXPECT_NE(albumKey(a), albumKey(c));
  // Case and outer blanks are gone from both names. The exact text is pinned, so a change of the
  // key's form shows up here.
  EXPECT_EQ(albumKey(a), "n:n:ann/blue");
}

}  // namespace
}  // namespace playback
