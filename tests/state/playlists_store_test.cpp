/*
 * Checks the playlist store: how it arranges playlists, delays deletes, learns what playlists hold
 * and passes writes on to the library. The server knows raw ids such as "p1", while the store and
 * the saved order use tagged ones such as "s~p1". A deleted playlist leaves the shown list at
 * once, but the server hears of it only when its time is up, another delete follows or the deletes
 * are flushed. Time comes from a test clock, so nothing waits for real seconds.
 */
#include "state/playlists_store.hpp"

#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "base/files.hpp"
#include "base/loop.hpp"
#include "core/combined_backend.hpp"
#include "support/sources/playlist_source.hpp"

namespace {

using Ids = std::vector<std::string>;

// Keeps the order of the playlists, so comparing the result checks the arrangement too.
Ids idsOf(const std::vector<kz::Playlist>& playlists) {
  Ids ids;
  for (const auto& playlist : playlists) ids.push_back(playlist->id);
  return ids;
}

/// A store over a combined library of one server ("s") with the playlists given as id and title, and its
/// preferences in a real file.
struct Fixture {
  // Declared first and so destroyed last, after the store whose deletes are timed by it.
  base::TestClock clock;
  std::shared_ptr<base::Preferences> preferences;
  std::shared_ptr<support::PlaylistSource> server = base::make<support::PlaylistSource>(
      "jellyfin:one", "Den", std::vector<kz::Library>{{"l1", "Music"}, {"l2", "Talk"}});
  std::shared_ptr<core::CombinedBackend> library = core::CombinedBackend::make();
  std::shared_ptr<state::PlaylistsStore> store;
  int notified = 0;
  base::Subscription listening;

  explicit Fixture(std::vector<std::pair<std::string, std::string>> playlists) {
    const auto path =
        base::configDir() / "playlists" / testing::UnitTest::GetInstance()->current_test_info()->name() / "prefs.db";
    std::filesystem::create_directories(path.parent_path());
    preferences = base::runSync(base::Preferences::open(path));
    for (const auto& [id, title] : playlists) server->playlistList.push_back(kz::Playlist({.id = id, .title = title}));
    library->setSources(nullptr, {{"s", server}});
    // The filter key ends the name of the preference that holds the order:
    // "playlists.order.folders".
    library->setFilterKey("folders");
    store = base::make<state::PlaylistsStore>(preferences);
    listening = store->listen([this] { ++notified; });
  }

  // Passes true so the list is read from the server even if one is already loaded.
  Ids load() { return idsOf(base::runSync(store->load(library, true))); }
  Ids arranged() const { return idsOf(store->shown()); }
};

TEST(PlaylistsStore, ArrangesAToZOrInTheSavedOrderWithNewPlaylistsFirst) {
  {
    Fixture fixture({{"p2", "b"}, {"p1", "A"}, {"p3", "a"}});
    // "A" and "a" are equal once lower-cased, so the ids decide between p1 and p3; "b" comes last.
    EXPECT_EQ(fixture.load(), (Ids{"s~p1", "s~p3", "s~p2"})) << "lower-cased titles, then ids";
  }
  {
    Fixture fixture({{"p1", "x"}, {"p2", "y"}, {"p3", "z"}});
    base::runSync(fixture.preferences->setTextList("playlists.order.folders", {"s~p3", "s~p1"}));
    // p2 is missing from the saved order, so it counts as new and goes first.
    EXPECT_EQ(fixture.load(), (Ids{"s~p2", "s~p3", "s~p1"}));
  }
  {
    Fixture fixture({{"p2", "b"}, {"p1", "a"}});
    base::runSync(fixture.preferences->setTextList("playlists.order.folders", {}));
    EXPECT_EQ(fixture.load(), (Ids{"s~p1", "s~p2"})) << "an empty stored order reads as A to Z";
  }
}

TEST(PlaylistsStore, ReorderingSavesTheOrderAndDropsItWhenItIsAToZ) {
  Fixture fixture({{"p1", "a"}, {"p2", "b"}, {"p3", "c"}});
  fixture.load();
  // An unknown id is skipped and a repeated one counts only at its first place, which leaves p3,
  // p1, p2.
  fixture.store->reorder({"s~p3", "gone", "s~p1", "s~p3", "s~p2"});
  EXPECT_EQ(fixture.arranged(), (Ids{"s~p3", "s~p1", "s~p2"}));
  EXPECT_EQ(fixture.preferences->getTextList("playlists.order.folders"), (Ids{"s~p3", "s~p1", "s~p2"}));

  const int before = fixture.notified;
  fixture.store->reorder({"s~p3", "s~p1", "s~p2"});
  EXPECT_EQ(fixture.notified, before) << "an order that changes nothing is neither saved nor told";

  fixture.store->reorder({"s~p1", "s~p2", "s~p3"});
  // With no saved order a new playlist is sorted in by title; a stored A to Z order would put it
  // first instead.
  EXPECT_FALSE(fixture.preferences->contains("playlists.order.folders"));

  // p3 is not mentioned but must be saved as well, after the other two. Were it missing from the
  // saved order, the fresh store below would take it for a new playlist and put it first.
  fixture.store->reorder({"s~p2", "s~p1"});
  base::runSync(fixture.preferences->flush());
  auto again = base::make<state::PlaylistsStore>(fixture.preferences);
  EXPECT_EQ(idsOf(base::runSync(again->load(fixture.library))), (Ids{"s~p2", "s~p1", "s~p3"}))
      << "the order is read back for the same order key";
}

TEST(PlaylistsStore, AReorderKeepsThePlaceOfAPlaylistWaitingToBeDeleted) {
  Fixture fixture({{"p1", "a"}, {"p2", "b"}, {"p3", "c"}});
  fixture.load();
  auto pending = fixture.store->deleteLater(fixture.library, fixture.store->shown()[1]);
  EXPECT_EQ(fixture.arranged(), (Ids{"s~p1", "s~p3"}));
  // The caller can only name the playlists it sees. p1 and p3 swap places around p2, which keeps
  // the middle, so undoing the delete brings it back where it was.
  fixture.store->reorder({"s~p3", "s~p1"});
  EXPECT_EQ(fixture.preferences->getTextList("playlists.order.folders"), (Ids{"s~p3", "s~p2", "s~p1"}));
  EXPECT_TRUE(fixture.store->undoDelete("s~p2"));
  EXPECT_EQ(fixture.arranged(), (Ids{"s~p3", "s~p2", "s~p1"}));
  // completion answers false for a delete that was undone, and the next check makes sure the
  // server never received the call.
  EXPECT_FALSE(base::runSync(pending->completion()));
  EXPECT_EQ(fixture.server->calls.end(), std::ranges::find(fixture.server->calls, std::string("deletePlaylist p2")));
}

TEST(PlaylistsStore, DeletesWaitForTheirTimeOrTheNextDeleteAndCannotBeUndoneOnceSent) {
  Fixture fixture({{"p1", "a"}, {"p2", "b"}, {"p3", "c"}});
  fixture.load();
  fixture.store->reorder({"s~p3", "s~p2", "s~p1"});
  // The order is p3, p2, p1 at this point, so index 2 is p1.
  auto first = fixture.store->deleteLater(fixture.library, fixture.store->shown()[2]);
  EXPECT_EQ(fixture.store->deleteLater(fixture.library, first->playlist), first) << "asked twice, one delete";
  EXPECT_EQ(first->dueMs, base::TestClock::kDefaultWallMs + 5000);

  // p1 is already hidden, so index 0 is p3. Its delete is still waiting when the saved order is
  // checked below, which is why p3 is still in it while p1 is gone.
  auto second = fixture.store->deleteLater(fixture.library, fixture.store->shown()[0]);
  EXPECT_TRUE(base::runSync(first->completion())) << "a second delete sends the first at once";
  EXPECT_EQ(fixture.preferences->getTextList("playlists.order.folders"), (Ids{"s~p3", "s~p2"}))
      << "a deleted playlist leaves the saved order";
  EXPECT_EQ(fixture.arranged(), (Ids{"s~p2"}));

  // Stops one millisecond short of the 5000 to check the limit from both sides.
  fixture.clock.advance(std::chrono::milliseconds(4999));
  EXPECT_FALSE(second->committed);
  fixture.clock.advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(second->committed);
  // Undo is refused from the moment the delete is sent, even though its result has not been
  // awaited yet.
  EXPECT_FALSE(fixture.store->undoDelete("s~p3")) << "the delete was sent";
  EXPECT_TRUE(base::runSync(second->completion()));
  EXPECT_EQ(fixture.arranged(), (Ids{"s~p2"}));
}

TEST(PlaylistsStore, AFailedDeleteShowsThePlaylistAgainAndKeepsTheError) {
  Fixture fixture({{"p1", "a"}, {"p2", "b"}});
  fixture.server->undeletable = {"p1"};
  fixture.load();
  auto pending = fixture.store->deleteLater(fixture.library, fixture.store->shown()[0]);
  // Sends the waiting delete without moving the clock and gives one answer per delete; here the
  // server refuses p1.
  auto answers = base::runSync(fixture.store->flushDeletes());
  EXPECT_EQ(answers, std::vector<bool>{false});
  EXPECT_FALSE(base::runSync(pending->completion()));
  ASSERT_TRUE(pending->error);
  EXPECT_EQ(fixture.arranged(), (Ids{"s~p1", "s~p2"}));
}

TEST(PlaylistsStore, AResetDropsTheAnswersOfDeletesSentBeforeIt) {
  Fixture fixture({{"p1", "a"}, {"p2", "b"}});
  fixture.load();
  auto pending = fixture.store->deleteLater(fixture.library, fixture.store->shown()[0]);
  fixture.store->reset();
  EXPECT_FALSE(fixture.store->loaded());
  EXPECT_TRUE(base::runSync(pending->completion())) << "the delete still reaches its source";
  // The late answer must not put anything back into the lists that the reset emptied.
  EXPECT_TRUE(fixture.arranged().empty());
  EXPECT_EQ(fixture.load(), (Ids{"s~p2"}));
}

TEST(PlaylistsStore, LearnsWhatPlaylistsHoldAndShowsOnlyThoseOfTheSelection) {
  Fixture fixture({{"p1", "music"}, {"p2", "talk"}, {"p3", "broken"}, {"p4", "empty"}, {"p5", "mixed"}});
  auto& server = *fixture.server;
  // The copy is placed in library l2, so it falls outside the selection of l1 used below.
  auto talk = server.track("t9", "Talk").copyWith([](kz::TrackData& d) { d.library = {"l2", "Talk"}; });
  server.playlistEntries["p1"] = {{"i1", server.track("t1", "One", "al")},
                                  {"i2", server.track("t2", "Two", "al")},
                                  {"i3", server.track("t3", "Three", "al")},
                                  {"i4", server.track("t4", "Four")}};
  server.playlistEntries["p2"] = {{"i5", talk}};
  server.playlistEntries["p5"] = {{"i6", talk}, {"i7", server.track("t4", "Four")}};
  server.unreadable = {"p3"};
  fixture.load();
  // Loading brings only the list; what the playlists hold has to be read separately.
  EXPECT_EQ(fixture.store->unlearned(), 5);

  base::runSync(fixture.store->learnLibraries(fixture.library));
  // p3 counts as learned although its items cannot be read; otherwise one would remain.
  EXPECT_EQ(fixture.store->unlearned(), 0);
  const state::LibrarySelection music = std::set<std::string>{"s~l1"};
  // The titles give the order: broken, empty, mixed, music. p5 shows because one of its two tracks
  // lies in l1, while p2 holds only a track of l2.
  EXPECT_EQ(idsOf(fixture.store->visibleFor(music)), (Ids{"s~p3", "s~p4", "s~p5", "s~p1"}))
      << "unreadable and empty playlists stay visible; one of another library is hidden";
  EXPECT_EQ(idsOf(fixture.store->visibleFor(std::nullopt)).size(), 5u);

  // Asks for playlists with tracks of album al or with track t4. p5 has only t4, so 1; p1 has
  // three album tracks and t4, so 4. The result follows the shown order and does not put the
  // highest count first.
  auto held = fixture.store->holding("s~al", {"s~t4"});
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[0].first->id, "s~p5");
  EXPECT_EQ(held[0].second, 1);
  EXPECT_EQ(held[1].first->id, "s~p1");
  EXPECT_EQ(held[1].second, 4) << "three items of the album and one of the tracks";

  const int before = fixture.notified;
  // Passes on the same items that learnLibraries has already read.
  fixture.store->noteItems("s~p2", base::runSync(fixture.library->playlistItems("s~p2")));
  EXPECT_EQ(fixture.notified, before) << "items as learned before change nothing";
}

TEST(PlaylistsStore, ItemsReadAfterAnEditGiveThePlaylistItsCount) {
  Fixture fixture({{"p1", "a"}, {"p2", "b"}});
  auto& server = *fixture.server;
  server.playlistList[0] = server.playlistList[0].copyWith([](kz::PlaylistData& d) { d.trackCount = 3; });
  fixture.load();
  ASSERT_EQ(fixture.store->shown()[0]->trackCount, 3);

  const int before = fixture.notified;
  // Set after the load, so the store still has the count of 3 from the list until it is given
  // these two items.
  server.playlistEntries["p1"] = {{"i1", server.track("t1", "One")}, {"i2", server.track("t2", "Two")}};
  fixture.store->noteItems("s~p1", base::runSync(fixture.library->playlistItems("s~p1")));
  EXPECT_EQ(fixture.store->shown()[0]->trackCount, 2) << "one item was removed since the list was loaded";
  // The other playlist's count is left alone.
  EXPECT_EQ(fixture.store->shown()[1]->trackCount, 0);
  EXPECT_GT(fixture.notified, before);
  // Without an album, only the given tracks are looked for.
  auto held = fixture.store->holding(std::nullopt, {"s~t2"});
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].first->trackCount, 2) << "the chooser reads the playlists from here";
}

TEST(PlaylistsStore, WritesGoToTheLibraryAndReload) {
  Fixture fixture({{"p1", "a"}});
  fixture.server->trackList = {fixture.server->track("t1", "One")};
  fixture.load();
  auto created = base::runSync(fixture.store->create(fixture.library, "New", std::nullopt, {"s~t1"}));
  EXPECT_EQ(created->id, "s~p2");
  // The new playlist shows without another load by the test, because create reloads the list.
  EXPECT_EQ(fixture.arranged(), (Ids{"s~p1", "s~p2"}));

  // Learning first brings the number of unlearned playlists to 0, so the 1 below can only come
  // from adding the track.
  base::runSync(fixture.store->learnLibraries(fixture.library));
  base::runSync(fixture.store->rename(fixture.library, "s~p2", "0 first"));
  // The digit sorts before "a", so the rename moves p2 to the front.
  EXPECT_EQ(fixture.arranged(), (Ids{"s~p2", "s~p1"}));
  base::runSync(fixture.store->addTracks(fixture.library, "s~p2", {"s~t1"}));
  EXPECT_EQ(fixture.store->unlearned(), 1) << "what a playlist holds is learned again after adding";

  fixture.server->failure = std::make_exception_ptr(std::runtime_error("down"));
  // The error reaches the caller, and the lists are replaced only by a load that succeeds.
  EXPECT_THROW(base::runSync(fixture.store->load(fixture.library, true)), std::runtime_error);
  EXPECT_EQ(fixture.arranged(), (Ids{"s~p2", "s~p1"})) << "a failed load keeps the lists";
}

}  // namespace
