#include <algorithm>

#include <gtest/gtest.h>

#include "backends/jellyfin/fixture.hpp"
#include "base/clock.hpp"
#include "base/json.hpp"

using namespace jellyfin_test;

namespace {

// Entry ids as the source shows them, in list order. They differ from track ids when a playlist
// holds a track twice.
std::vector<std::string> shownIds(const kz::PlaylistItemList& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.playlistItemID);
  return out;
}

std::vector<std::string> trackIds(const kz::PlaylistItemList& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.track->id);
  return out;
}

/// Runs the loop and moves the clock until the task is done, so that the source's waits between reads pass.
void finishWith(base::TestClock& clock, const base::Task<>& task) {
  // The predicate never holds, so each round lets the loop run for its 2 ms before the clock jumps
  // 150 ms. At most 400 rounds pass, which is 60 s of test time, so a task that hangs ends as a
  // failure and not as an endless loop.
  for (int i = 0; i < 400 && !task.ready(); ++i) {
    base::runUntil([] { return false; }, std::chrono::milliseconds(2));
    clock.advance(std::chrono::milliseconds(150));
  }
  // A fatal assertion in a helper returns from the helper only, so the calling test still goes on
  // to its next line.
  ASSERT_TRUE(task.ready());
}

// The parameter is the emby flag. The members depend on each other in declaration order: the user
// and the catalogue need the server, and the sign-in needs the user.
class JellyfinPlaylists : public ::testing::TestWithParam<bool> {
 protected:
  support::JellyfinStandIn server{{.emby = GetParam()}};
  std::string ann = server.addUser("ann", kPassword, true);
  Catalogue c = fillCatalogue(server);
  std::shared_ptr<JellyfinBackend> source = signedIn(server);
};

}  // namespace

TEST_P(JellyfinPlaylists, CreateAddMoveRemoveAndDelete) {
  const auto made = base::runSync(source->createPlaylist("Mix", {c.intro, c.outro}, std::nullopt));
  EXPECT_EQ(made->title, "Mix");
  EXPECT_EQ(made->trackCount, 2);
  EXPECT_EQ(server.playlistTracks(made->id), (std::vector<std::string>{c.intro, c.outro}));
  const auto listed = base::runSync(source->playlists());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]->trackCount, 2);

  // Read before the add, to compare the ids of the old entries afterwards.
  const auto before = base::runSync(source->playlistItems(made->id));
  base::runSync(source->addToPlaylist(made->id, {c.elsewhere}));
  const auto added = base::runSync(source->playlistItems(made->id));
  EXPECT_EQ(trackIds(added), (std::vector<std::string>{c.intro, c.outro, c.elsewhere}));
  EXPECT_EQ(added[0].playlistItemID, before[0].playlistItemID) << "older items keep their ids";
  EXPECT_TRUE(added[2].playlistItemID.starts_with("+")) << added[2].playlistItemID;

  // With nullopt as the target the item goes to the front: intro, outro, elsewhere becomes
  // elsewhere, intro, outro.
  base::runSync(source->movePlaylistItem(made->id, added[2].playlistItemID, std::nullopt));
  auto moved = base::runSync(source->playlistItems(made->id));
  EXPECT_EQ(trackIds(moved), (std::vector<std::string>{c.elsewhere, c.intro, c.outro}));
  EXPECT_EQ(moved[0].playlistItemID, added[2].playlistItemID) << "a confirmed move keeps the shown ids";
  // Shows that the server's own move call was used, with the new index 0 in its path, and not a
  // rewrite of the playlist.
  EXPECT_TRUE(std::any_of(server.requests().begin(), server.requests().end(),
                          [](const auto& seen) { return seen.path.ends_with("/Move/0"); }));
  // The last argument names the entry to land behind: elsewhere goes after outro, which gives
  // intro, outro, elsewhere again.
  base::runSync(source->movePlaylistItem(made->id, moved[0].playlistItemID, moved[2].playlistItemID));
  moved = base::runSync(source->playlistItems(made->id));
  EXPECT_EQ(trackIds(moved), (std::vector<std::string>{c.intro, c.outro, c.elsewhere}));

  // Empties the log so that the count below covers the removal alone.
  server.clearRequests();
  base::runSync(source->removeFromPlaylist(made->id, "nothing-like-it"));
  EXPECT_EQ(server.requests().size(), 1u) << "only the listing is read";
  // The list was read again after the second move, so index 1 is outro here.
  base::runSync(source->removeFromPlaylist(made->id, moved[1].playlistItemID));
  EXPECT_EQ(server.playlistTracks(made->id), (std::vector<std::string>{c.intro, c.elsewhere}));

  base::runSync(source->renamePlaylist(made->id, "Evening", std::string("Quiet")));
  EXPECT_EQ(server.item(made->id)["Name"], "Evening");
  EXPECT_EQ(server.item(made->id)["Overview"], "Quiet");
  base::runSync(source->deletePlaylist(made->id));
  EXPECT_FALSE(server.has(made->id));
}

TEST_P(JellyfinPlaylists, RepeatedEntriesAreRewrittenAndAStubbornServerGetsNoDuplicates) {
  // With entryIds off the entries have no ids of their own, so the source has to make up ids that
  // tell repeated tracks apart.
  support::JellyfinStandIn bare{{.emby = GetParam(), .entryIds = false}};
  bare.addUser("ann", kPassword, true);
  const auto cat = fillCatalogue(bare);
  auto other = signedIn(bare);
  const auto id = bare.addPlaylist("Twice", {cat.intro, cat.outro, cat.intro});
  const auto items = base::runSync(other->playlistItems(id));
  // A track that occurs more than once gets "~" and its index in the list, here 0 and 2. A track
  // that occurs once is shown by its bare id.
  EXPECT_EQ(shownIds(items), (std::vector<std::string>{cat.intro + "~0", cat.outro, cat.intro + "~2"}));
  base::runSync(other->removeFromPlaylist(id, items[2].playlistItemID));
  EXPECT_EQ(bare.playlistTracks(id), (std::vector<std::string>{cat.intro, cat.outro})) << "rewritten whole";

  // A server that keeps one entry through every delete: only what is missing is added, and when what it keeps
  // is not the start of the wanted order, the change fails instead of passing for done.
  const auto stubborn = bare.addPlaylist("Stubborn", {cat.intro, cat.outro, cat.intro});
  const auto listed = base::runSync(other->playlistItems(stubborn));
  bare.keepEntriesOnDelete(1);
  // The wanted order is intro, outro. The kept intro is already its start, so only outro has to be
  // added.
  base::runSync(other->removeFromPlaylist(stubborn, listed[2].playlistItemID));
  EXPECT_EQ(bare.playlistTracks(stubborn), (std::vector<std::string>{cat.intro, cat.outro}));

  // Taking out index 0 leaves intro, outro as the wanted order, but the server still keeps one
  // entry, and an outro at the front can't be extended into that.
  const auto again = bare.addPlaylist("Again", {cat.outro, cat.intro, cat.outro});
  const auto third = base::runSync(other->playlistItems(again));
  EXPECT_THROW(base::runSync(other->removeFromPlaylist(again, third[0].playlistItemID)), base::UserError);
  const auto after = bare.playlistTracks(again);
  EXPECT_LE(after.size(), 3u) << "no duplicates";
}

TEST_P(JellyfinPlaylists, APlaylistEmptiedForARewriteGetsItsTracksBackWhenTheRefillFails) {
  // Entries without ids of their own are deleted by their tracks' ids, so such a playlist is emptied before it is
  // filled again. Here the refill and its retry are refused and the server then heals: every track must be back.
  base::TestClock clock;
  support::JellyfinStandIn bare{{.emby = GetParam(), .entryIds = false}};
  bare.addUser("ann", kPassword, true);
  const auto cat = fillCatalogue(bare);
  auto other = signedIn(bare);
  // Removing one of a track's two entries rewrites the whole playlist, since deleting by the track's id takes both.
  const std::vector<std::string> order = {cat.intro, cat.outro, cat.intro};
  const auto id = bare.addPlaylist("Refused", order);
  const auto items = base::runSync(other->playlistItems(id));
  // Only POST is refused, so the deletes go through and the playlist really is emptied. Two
  // refusals use up the refill and its retry, and a later add succeeds.
  bare.fail("Playlists/" + id + "/Items", {.times = 2, .method = "POST"});
  // Kept as a task and not awaited at once, because finishWith has to move the clock while it
  // runs.
  auto remove = other->removeFromPlaylist(id, items[2].playlistItemID);
  finishWith(clock, remove);
  // The task is already done and this only collects its exception: the removal counts as failed
  // even though the tracks were put back.
  EXPECT_ANY_THROW(base::runSync(remove));
  auto kept = bare.playlistTracks(id);
  // Both sides are sorted because the order is not promised here, only that intro is there twice
  // and outro once.
  std::sort(kept.begin(), kept.end());
  auto wanted = order;
  std::sort(wanted.begin(), wanted.end());
  EXPECT_EQ(kept, wanted);
}

TEST_P(JellyfinPlaylists, AMoveTheServerIgnoresIsRepairedByARewrite) {
  base::TestClock clock;
  const auto id = server.addPlaylist("Order", {c.intro, c.outro, c.elsewhere});
  const auto items = base::runSync(source->playlistItems(id));
  server.ignoreMoves(true);
  auto move = source->movePlaylistItem(id, items[2].playlistItemID, std::nullopt);
  finishWith(clock, move);
  base::runSync(move);
  EXPECT_EQ(server.playlistTracks(id), (std::vector<std::string>{c.elsewhere, c.intro, c.outro}));
  // The source's own listing has to agree with the server after the repair.
  EXPECT_EQ(trackIds(base::runSync(source->playlistItems(id))), server.playlistTracks(id));
}

TEST_P(JellyfinPlaylists, ARewriteThatFailsOnTheWayKeepsEveryTrackAndSaysSo) {
  base::TestClock clock;
  const std::vector<std::string> order = {c.intro, c.outro, c.elsewhere};
  // One way to make the rewrite fail. The fault is a function because one of them needs the id of
  // a playlist made inside the loop.
  struct Case {
    std::string name;
    std::function<void(const std::string&)> refuse;  // given the playlist's id
    bool asItWas;                                    // the playlist is left exactly as it was
  };
  // With every add refused, an unchanged playlist shows that no old entry is deleted before the
  // new ones are in. Keeping 3 entries covers all three of the old ones.
  const std::vector<Case> cases = {
      {"an add refused past its retry", [&](const std::string&) { server.failAddsAfter(0); }, true},
      {"a delete refused",
       [&](const std::string& id) { server.fail("Playlists/" + id + "/Items", {.method = "DELETE"}); }, false},
      {"old entries kept through every delete", [&](const std::string&) { server.keepEntriesOnDelete(3); }, false},
  };
  for (const auto& refusal : cases) {
    SCOPED_TRACE(refusal.name);
    const auto id = server.addPlaylist(refusal.name, order);
    const auto items = base::runSync(source->playlistItems(id));
    // A move the server does not carry out is repaired by rewriting the whole playlist.
    server.ignoreMoves(true);
    refusal.refuse(id);
    auto move = source->movePlaylistItem(id, items[2].playlistItemID, std::nullopt);
    finishWith(clock, move);
    EXPECT_THROW(base::runSync(move), base::UserError);
    const auto kept = server.playlistTracks(id);
    // Only presence is checked, since old and new copies of a track may stand side by side after a
    // rewrite that stopped halfway.
    for (const auto& track : order) EXPECT_NE(std::find(kept.begin(), kept.end(), track), kept.end()) << track;
    if (refusal.asItWas) EXPECT_EQ(kept, order);
    // The server is shared by all cases of the loop, so each fault is taken back before the next
    // playlist is made.
    server.heal();
    server.failAddsAfter(std::nullopt);
    server.keepEntriesOnDelete(0);
    server.ignoreMoves(false);
  }
}

INSTANTIATE_TEST_SUITE_P(Flavours, JellyfinPlaylists, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Emby" : "Jellyfin"; });

// Emby only. The add fails after the playlist has been made, so the empty playlist has to be
// deleted again and must not turn up in the listing.
TEST(JellyfinEmbyPlaylists, APlaylistWhoseAddFailsIsRemovedAgain) {
  support::JellyfinStandIn server{{.emby = true}};
  server.addUser("ann", kPassword, true);
  const auto c = fillCatalogue(server);
  auto source = signedIn(server);
  server.failAddsAfter(0);
  EXPECT_ANY_THROW(base::runSync(source->createPlaylist("Broken", {c.intro}, std::nullopt)));
  EXPECT_TRUE(base::runSync(source->playlists()).empty());
}
