/*
 * Exercises the list of saved radios against real preferences files and a combined library of two
 * fake sources. A radio is kept from a seed whose ids carry the tag of a source, and the tests
 * reconnect sources under other tags to show that the radio follows the source, not the tag.
 * Others reopen the preferences to check what was stored, or feed played tracks in to collect
 * covers. The fixture owns the clock, preferences and library that a test's `SavedRadios` works
 * with.
 */
#include "state/saved_radios.hpp"

#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/loop.hpp"
#include "core/combined_backend.hpp"
#include "support/sources/fake_source.hpp"

namespace {

using Ids = std::vector<std::string>;

struct Fixture {
  base::TestClock clock;
  // The running test's name is part of the path, so no two tests here share stored radios.
  std::filesystem::path path =
      base::configDir() / "radios" / testing::UnitTest::GetInstance()->current_test_info()->name() / "prefs.db";
  std::shared_ptr<base::Preferences> preferences;
  std::shared_ptr<support::FakeSource> den = base::make<support::FakeSource>("jellyfin:den", "Den");
  std::shared_ptr<support::FakeSource> attic = base::make<support::FakeSource>("subsonic:attic", "Attic");
  std::shared_ptr<core::CombinedBackend> library = core::CombinedBackend::make();

  Fixture() {
    std::filesystem::create_directories(path.parent_path());
    preferences = base::runSync(base::Preferences::open(path));
    library->setSources(nullptr, {{"s", den}, {"s2", attic}});
  }

  // Acts as a restart. The flush must come first so the file holds the latest changes, then the
  // fixture lets go of its handle and opens the file again; the new `SavedRadios` can know only
  // what was stored.
  std::shared_ptr<state::SavedRadios> reopened() {
    base::runSync(preferences->flush());
    preferences.reset();
    preferences = base::runSync(base::Preferences::open(path));
    return base::make<state::SavedRadios>(preferences);
  }
};

// The id, thumb and album id all start with the tag, so re-tagging a seed has to change each of
// them.
kz::RadioSeed albumSeed(const std::string& tag) {
  return {
      .kind = kz::RadioKind::album, .id = tag + "~b1", .title = "Blue", .thumb = tag + "~c1", .albumId = tag + "~b1"};
}

// Collects the radios' names, which the tests use to compare order.
Ids idsOf(const std::vector<state::SavedRadio>& radios) {
  Ids ids;
  for (const auto& radio : radios) ids.push_back(radio.name);
  return ids;
}

TEST(SavedRadios, FindTheRadioOfASeedAgainAlsoUnderANewTag) {
  Fixture fixture;
  auto radios = base::make<state::SavedRadios>(fixture.preferences);
  auto [first, created] = radios->keep(*fixture.library, albumSeed("s2"));
  EXPECT_TRUE(created);
  EXPECT_EQ(first.name, "Blue radio");
  // The radio records the source's lasting id; "s2" is only the tag the fixture connected it
  // under.
  EXPECT_EQ(first.source, "subsonic:attic");
  EXPECT_EQ(first.id, "r1767225600000000-0");
  EXPECT_FALSE(radios->keep(*fixture.library, albumSeed("s2")).second);

  // The tag "s" belonged to the other source until now, so matching has to go through the source
  // id: s2~b1 of subsonic:attic becomes s~b1.
  fixture.library->setSources(nullptr, {{"s", fixture.attic}});
  auto [again, createdAgain] = radios->keep(*fixture.library, albumSeed("s"));
  EXPECT_FALSE(createdAgain) << "the stored seed is re-tagged before comparing";
  EXPECT_EQ(again.seed.id, "s~b1");
  EXPECT_EQ(again.seed.thumb, "s~c1");
  EXPECT_EQ(radios->all()[0].seed.id, "s2~b1") << "the stored radio is unchanged";

  radios->keep(*fixture.library, kz::RadioSeed::genre("Jazz"));
  fixture.library->setSources(nullptr, {{"s", fixture.den}});
  EXPECT_EQ(idsOf(radios->visibleFor(*fixture.library, false)), (Ids{"Jazz radio"}))
      << "a radio of a source not connected is hidden; a genre radio never";
  fixture.library->setSources(nullptr, {{"s", fixture.den}, {"s3", fixture.attic}});
  EXPECT_EQ(idsOf(radios->visibleFor(*fixture.library, false)), (Ids{"Blue radio", "Jazz radio"}));
}

TEST(SavedRadios, SurviveARestartAndSkipEntriesThatDoNotRead) {
  Fixture fixture;
  auto radios = base::make<state::SavedRadios>(fixture.preferences);
  radios->keep(*fixture.library, albumSeed("s"));
  // The second radio is made one second earlier than the first, so order by age differs from order
  // in the list.
  fixture.clock.setWallMs(base::TestClock::kDefaultWallMs - 1000);
  radios->keep(*fixture.library, kz::RadioSeed::genre("Arabic"));
  base::runSync(radios->rename(radios->all()[0].id, "  "));
  // Surrounding spaces are cut, so the radio is listed as "zed" further down.
  base::runSync(radios->rename(radios->all()[0].id, " zed "));
  base::runSync(radios->setPinned(radios->all()[1].id, false));

  auto json = base::json::parse(*fixture.preferences->getText("radios.saved"));
  // Of these three entries only r3 is read. The seed of r1 has nothing but a kind, and `made` in
  // r2 is text instead of a number.
  json.push_back(base::json::parse(R"({"id":"r1","name":"x","seed":{"kind":"album"},"made":1})"));
  json.push_back(
      base::json::parse(R"({"id":"r2","name":"y","seed":{"kind":"genre","id":"a","title":"a"},"made":"1"})"));
  json.push_back(base::json::parse(R"({"id":"r3","name":"old","seed":{"kind":"genre","id":"a","title":"a"},"made":5,
                                       "pinned":null,"covers":["c",3]})"));
  base::runSync(fixture.preferences->setText("radios.saved", json.dump()));

  auto again = fixture.reopened();
  ASSERT_EQ(again->all().size(), 3u);
  EXPECT_EQ(again->all()[0], radios->all()[0]);
  EXPECT_FALSE(again->all()[1].pinned);
  // A null `pinned` reads as pinned, and the number among the covers is skipped without losing the
  // radio.
  EXPECT_TRUE(again->all()[2].pinned);
  EXPECT_EQ(again->all()[2].covers, Ids{"c"});
  // With true the oldest comes first: `made` is 5 for "old", then the Arabic radio, a second
  // before "zed". With false the order is by name. The unpinned radio is listed both times.
  EXPECT_EQ(idsOf(again->visibleFor(*fixture.library, true)), (Ids{"old", "Arabic radio", "zed"}));
  EXPECT_EQ(idsOf(again->visibleFor(*fixture.library, false)), (Ids{"Arabic radio", "old", "zed"}));

  base::runSync(fixture.preferences->setText("radios.saved", "{damaged"));
  EXPECT_TRUE(fixture.reopened()->all().empty());
}

TEST(SavedRadios, RemovedAndRestoredRadiosGoToTheEndUnchanged) {
  Fixture fixture;
  auto radios = base::make<state::SavedRadios>(fixture.preferences);
  const auto blue = radios->keep(*fixture.library, albumSeed("s")).first;
  radios->keep(*fixture.library, kz::RadioSeed::genre("Jazz"));
  base::runSync(radios->remove(blue.id));
  base::runSync(radios->restore(blue));
  // Restoring twice must not duplicate the radio, as the size check shows.
  base::runSync(radios->restore(blue));
  ASSERT_EQ(radios->all().size(), 2u);
  EXPECT_EQ(radios->all()[1], blue);
}

TEST(SavedRadios, GatherCoversFromWhatTheyPlayed) {
  Fixture fixture;
  auto radios = base::make<state::SavedRadios>(fixture.preferences);
  radios->keep(*fixture.library, kz::RadioSeed::genre("Jazz"));
  const auto track = [](std::string id, std::optional<std::string> album, std::optional<std::string> thumb) {
    return kz::Track({.id = id, .title = id, .albumId = album, .thumb = thumb});
  };
  using Entries = std::vector<std::pair<std::optional<std::string>, kz::Track>>;
  // Entries are matched to a radio by its name. The second track shares album a1, so its different
  // cover c1b is not taken, and the third came from no radio.
  radios->takeCovers(Entries{{"Jazz radio", track("1", "a1", "c1")},
                             {"Jazz radio", track("2", "a1", "c1b")},
                             {std::nullopt, track("3", "a3", "c3")}});
  EXPECT_EQ(radios->all()[0].covers, Ids{"c1"}) << "one cover per album, only from the radio's own entries";

  // Album a1 already has its cover, a track without an album still gives one, and an empty thumb
  // gives none. That makes c1, loose and c5.
  radios->takeCovers(Entries{{"Jazz radio", track("1", "a1", "c1")},
                             {"Jazz radio", track("4", std::nullopt, "loose")},
                             {"Jazz radio", track("5", "a5", "c5")},
                             {"Jazz radio", track("6", "a6", "")}});
  auto covers = radios->all()[0].covers;
  // Sorted first because this check is about which covers were taken, not their order.
  std::ranges::sort(covers);
  EXPECT_EQ(covers, (Ids{"c1", "c5", "loose"}));
  const auto full = radios->all()[0].covers;
  radios->takeCovers(Entries{{"Jazz radio", track("7", "a7", "c7")},
                             {"Jazz radio", track("8", "a8", "c8")},
                             {"Jazz radio", track("9", "a9", "c9")}});
  EXPECT_EQ(radios->all()[0].covers, full) << "a radio with three covers keeps them";
}

}  // namespace
