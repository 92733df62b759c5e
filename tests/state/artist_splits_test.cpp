/*
 * Checks the store that remembers which artists are split into several names, kept as one JSON
 * preference per source. In memory the ids carry a source tag, while the stored form has raw ids
 * under the source's own key, so a split survives a change of tag. useSources supplies the mapping
 * from tag to source, and the fixture calls it before any split is set. A real change notifies
 * listeners; one that alters nothing does not.
 */
#include "state/artist_splits.hpp"

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/loop.hpp"

namespace {

const std::map<std::string, std::string> kSources = {{"s", "jellyfin:den"}, {"s2", "plex:attic"}};

// A split with one part that points to a real artist, a7, and one that is only a name. The tag is
// a parameter so the same split can be expected under another source or after a tag has changed.
kz::ArtistSplit duo(std::string tag = "s") {
  return {.key = tag + "~a1",
          .name = "Ann & Bo",
          .libraryId = tag + "~l1",
          .names = {{"Ann", tag + "~a7"}, {"Bo", std::nullopt}}};
}

struct Fixture {
  std::filesystem::path path =
      base::configDir() / "splits" / testing::UnitTest::GetInstance()->current_test_info()->name() / "prefs.db";
  std::shared_ptr<base::Preferences> preferences;
  std::shared_ptr<state::ArtistSplits> splits;
  int notified = 0;
  base::Subscription listening;

  Fixture() {
    std::filesystem::create_directories(path.parent_path());
    preferences = base::runSync(base::Preferences::open(path));
    splits = base::make<state::ArtistSplits>(preferences);
    splits->useSources(kSources);
    listening = splits->listen([this] { ++notified; });
  }
};

TEST(ArtistSplits, AreStoredPerSourceWithRawIdsAndReadBackTagged) {
  Fixture fixture;
  fixture.splits->set(duo());
  EXPECT_EQ(fixture.notified, 1);
  fixture.splits->set(duo());
  EXPECT_EQ(fixture.notified, 1) << "an equal split is neither saved nor told";
  // Compared as parsed JSON, so spacing and key order do not matter. Bo has no artist and is
  // therefore stored without an "id".
  EXPECT_EQ(base::json::parse(*fixture.preferences->getText("artists.split.jellyfin:den")),
            base::json::parse(
                R"({"a1":{"name":"Ann & Bo","library":"l1","names":[{"name":"Ann","id":"a7"},{"name":"Bo"}]}})"));

  // In "x" two of the three parts are unreadable, which leaves one, too few for a split. In "y"
  // the numeric id is dropped but its part stays. In "z" the name is not text.
  base::runSync(fixture.preferences->setText(
      "artists.split.plex:attic",
      R"({"x":{"name":"One","library":"l1","names":[{"name":"Solo"},{"nameless":1},"junk"]},
          "y":{"name":"Two","library":"l1","names":[{"name":"P"},{"name":"Q","id":5}]},
          "z":{"name":3,"library":"l1","names":[{"name":"P"},{"name":"Q"}]}})"));
  auto again = base::make<state::ArtistSplits>(fixture.preferences);
  // The tags are dealt out differently now: "s" stands for the other source. The stored values
  // must follow the source, giving "s3~a1" and "s~y".
  again->useSources({{"s3", "jellyfin:den"}, {"s", "plex:attic"}});
  const auto all = again->all();
  ASSERT_EQ(all.size(), 2u) << "a split with one readable part, or without a name, is not loaded";
  EXPECT_EQ(all.at("s3~a1"), duo("s3"));
  EXPECT_EQ(all.at("s~y").names, (std::vector<kz::SplitName>{{"P", std::nullopt}, {"Q", std::nullopt}}));

  base::runSync(fixture.preferences->setText("artists.split.plex:attic", "[1]"));
  auto damaged = base::make<state::ArtistSplits>(fixture.preferences);
  damaged->useSources(kSources);
  EXPECT_EQ(damaged->all().size(), 1u) << "one source's damaged value leaves the others";
}

TEST(ArtistSplits, UndoingTheLastSplitOfASourceRemovesItsKey) {
  Fixture fixture;
  fixture.splits->set(duo());
  fixture.splits->set(duo("s2"));
  const int before = fixture.notified;
  // Undoing something that was never split is accepted and tells nobody.
  fixture.splits->undo({"s~nothing"});
  EXPECT_EQ(fixture.notified, before);
  fixture.splits->undo({"s~a1"});
  EXPECT_FALSE(fixture.splits->isSplit("s~a1"));
  EXPECT_TRUE(fixture.splits->isSplit("s2~a1"));
  base::runSync(fixture.preferences->flush());
  EXPECT_FALSE(fixture.preferences->contains("artists.split.jellyfin:den"));
  EXPECT_TRUE(fixture.preferences->contains("artists.split.plex:attic"));
}

TEST(ArtistSplits, FollowArtistsWhoseIdsChange) {
  Fixture fixture;
  fixture.splits->set(duo());
  // A part without an artist gets a made-up id from its library and its lower-cased name: "Bo" in
  // l1 becomes "@split:l1:bo".
  const auto bo = "s~@split:l1:bo";
  EXPECT_EQ(fixture.splits->naming(bo).size(), 1u);
  EXPECT_EQ(fixture.splits->naming("s~a7").size(), 1u);
  // naming looks for an id among the parts, so the split artist itself is not found.
  EXPECT_TRUE(fixture.splits->naming("s~a1").empty());

  // Moving a made-up id renames the part, and the part still has no artist id of its own.
  fixture.splits->moveArtist(bo, "s~@split:l1:beau", "Beau");
  EXPECT_EQ(fixture.splits->all().at("s~a1").names,
            (std::vector<kz::SplitName>{{"Ann", "s~a7"}, {"Beau", std::nullopt}}));
  fixture.splits->moveArtist("s~a7", "s~a8", "Annie");
  EXPECT_EQ(fixture.splits->all().at("s~a1").names[0], (kz::SplitName{"Ann", "s~a7"}))
      << "a part naming a real artist is not re-pointed";

  auto other = duo();
  other.key = "s~a2";
  other.name = "Other";
  fixture.splits->set(other);
  // Both ids have a split here. The one under the old id is dropped, and the name "Merged" is not
  // applied to the one that stays.
  fixture.splits->moveArtist("s~a1", "s~a2", "Merged");
  const auto all = fixture.splits->all();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all.at("s~a2").name, "Other") << "the split already under the new id stays";
}

}  // namespace
