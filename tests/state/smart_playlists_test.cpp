/*
 * Exercises playlists that are filled by rules, using a fake server behind a combined library.
 * Rules travel in the playlist's description where the source keeps it, and otherwise lie in the
 * preferences under the source's id and the playlist's own id. The tests follow that choice
 * through creating, updating and refreshing, including sources that fail or refuse halfway. They
 * look at the server's recorded calls and entries as well as the results. Ids read through the
 * library carry the tag "s~", while those on the server do not.
 */
#include "state/smart_playlists.hpp"

#include <gtest/gtest.h>

#include "base/completer.hpp"
#include "base/files.hpp"
#include "base/loop.hpp"
#include "core/combined_backend.hpp"
#include "state/playlists_store.hpp"
#include "support/sources/playlist_source.hpp"

namespace {

using Ids = std::vector<std::string>;
using smart::SmartField;
using smart::SmartOp;

// The value is lower case while the fixture's tracks have the genre "Jazz", so matching must
// ignore case.
const smart::SmartRules kJazz{.rules = {{SmartField::genre, SmartOp::equals, "jazz"}},
                              .sort = smart::SmartSort::artist};

Ids idsOf(const kz::TrackList& tracks) {
  Ids ids;
  for (const auto& track : tracks) ids.push_back(track->id);
  return ids;
}

/// A combined library of one server ("s", whose second library holds audiobooks), its playlists store and the
/// smart playlists, with the preferences in a real file.
struct Fixture {
  std::shared_ptr<base::Preferences> preferences;
  std::shared_ptr<support::PlaylistSource> server = base::make<support::PlaylistSource>(
      "jellyfin:one", "Den", std::vector<kz::Library>{{"l1", "Music"}, {"l2", "Books"}});
  std::shared_ptr<core::CombinedBackend> library = core::CombinedBackend::make();
  std::shared_ptr<state::PlaylistsStore> playlists;
  std::shared_ptr<state::SmartPlaylists> smart;

  Fixture() {
    const auto path =
        base::configDir() / "smart" / testing::UnitTest::GetInstance()->current_test_info()->name() / "prefs.db";
    std::filesystem::create_directories(path.parent_path());
    preferences = base::runSync(base::Preferences::open(path));
    library->setSources(nullptr, {{"s", server}});
    playlists = base::make<state::PlaylistsStore>(preferences);
    smart = base::make<state::SmartPlaylists>(preferences);
    // The library is named by its tagged id, as the combined library knows it, although the server
    // calls it "l2".
    smart->setBookLibraries([] { return std::set<std::string>{"s~l2"}; });
  }

  // Adds a matching track to the server and returns it with its untagged id. `edit` runs last, so
  // a test can replace the genre or any other field set here.
  kz::Track jazz(std::string id, std::function<void(kz::TrackData&)> edit = [](kz::TrackData&) {}) {
    auto track = server->track(id, id).copyWith([&](kz::TrackData& d) {
      d.genres = {"Jazz"};
      d.index = static_cast<int>(server->trackList.size()) + 1;
      edit(d);
    });
    server->trackList.push_back(track);
    return track;
  }

  kz::TrackList libraryTracks() { return base::runSync(library->tracks(std::nullopt)); }
  kz::AlbumList libraryAlbums() { return base::runSync(library->albums(std::nullopt)); }
  // Reads the playlists again on each call, so the description is the server's present one. Throws
  // if there is no such id, which ends the test with a clear message.
  kz::Playlist playlist(const std::string& id) {
    for (const auto& p : base::runSync(library->playlists()))
      if (p->id == id) return p;
    throw std::runtime_error("no playlist " + id);
  }
};

TEST(SmartPlaylists, CreatesInBatchesAndLeavesTheRulesWithASourceThatKeepsThem) {
  Fixture fixture;
  for (int i = 0; i < 450; ++i) fixture.jazz("t" + std::to_string(i));
  const auto picked = fixture.smart->pick(*fixture.library, kJazz, {}, std::nullopt, fixture.libraryTracks());
  ASSERT_EQ(picked.size(), 450u);

  auto created = base::runSync(fixture.smart->create(fixture.library, fixture.playlists, "Jazz", kJazz, picked));
  EXPECT_EQ(created->id, "s~p1");
  // The first 200 tracks go along with the creation itself and the rest are added after it: 450 =
  // 200 + 200 + 50, of which `added` records the last two.
  ASSERT_EQ(fixture.server->added.size(), 2u);
  EXPECT_EQ(fixture.server->added[0].second.size(), 200u);
  EXPECT_EQ(fixture.server->added[1].second.size(), 50u);
  EXPECT_EQ(fixture.server->playlistEntries["p1"].size(), 450u);
  EXPECT_FALSE(fixture.preferences->contains("smart.rules.jellyfin:one.p1")) << "the description carries them";
  EXPECT_EQ(fixture.smart->rulesOf(*fixture.library, created), kJazz);
  EXPECT_EQ(created->summary, kJazz.summary());
}

TEST(SmartPlaylists, KeepsTheRulesOnThisComputerWhereTheSourceDropsDescriptions) {
  Fixture fixture;
  fixture.server->keepsSummaries = false;
  fixture.jazz("t1");
  auto created =
      base::runSync(fixture.smart->create(fixture.library, fixture.playlists, "Jazz", kJazz, fixture.libraryTracks()));
  // The key uses the id p1 without its tag, so it does not depend on the tag the source is
  // connected under.
  EXPECT_EQ(fixture.preferences->getText("smart.rules.jellyfin:one.p1"), kJazz.jsonText());
  EXPECT_EQ(fixture.smart->rulesOf(*fixture.library, created), kJazz);

  const smart::SmartRules rock{.rules = {{SmartField::genre, SmartOp::equals, "rock"}}};
  // This copy carries other rules in its description, so the checks can tell which of the two
  // places was read.
  auto described = created.copyWith([&](kz::PlaylistData& d) { d.summary = rock.summary(); });
  base::runSync(fixture.preferences->setText("smart.rules.jellyfin:one.p1", "{not json"));
  EXPECT_EQ(fixture.smart->rulesOf(*fixture.library, described), rock) << "unreadable kept rules: the description";
  fixture.smart->forget(*fixture.library, "s~p1");
  // With the kept rules gone nothing marks the playlist, since the server dropped its description
  // too.
  EXPECT_FALSE(fixture.smart->isSmart(*fixture.library, created));
}

// The local source writes the playlist and its description in one transaction: the rules are never a second write
// that an ended program could miss, so no rename follows and nothing is kept aside.
TEST(SmartPlaylists, ASourceThatCreatesWithTheDescriptionGetsTheRulesInTheSameStep) {
  Fixture fixture;
  fixture.server->createsWithSummary = true;
  fixture.jazz("t1");
  auto created =
      base::runSync(fixture.smart->create(fixture.library, fixture.playlists, "Jazz", kJazz, fixture.libraryTracks()));
  EXPECT_EQ(created->summary, kJazz.summary());
  EXPECT_EQ(std::ranges::count_if(fixture.server->calls, [](const auto& c) { return c.starts_with("renamePlaylist"); }),
            0);
  for (const auto& key : fixture.preferences->keys()) EXPECT_FALSE(key.starts_with("smart.")) << key;
  // A new object over the same preferences has nothing remembered, and no smart key is stored, so
  // the rules can only come from the description.
  const auto afresh = base::make<state::SmartPlaylists>(fixture.preferences);
  EXPECT_EQ(afresh->rulesOf(*fixture.library, fixture.playlist("s~p1")), kJazz);
}

// A server writes the description only after the playlist. When the program does not get that far, the next
// reading of the playlists gives the new playlist its rules, and leaves an older one of the same name alone; a
// create that made no playlist is forgotten.
TEST(SmartPlaylists, ACreateCutShortOnAServerIsFinishedByTheNextStart) {
  Fixture fixture;
  fixture.jazz("t1");
  // An older playlist already has the name about to be used, so the name alone cannot tell which
  // one the interrupted create made.
  fixture.server->playlistList.push_back(kz::Playlist({.id = "p1", .title = "Jazz"}));
  // The server makes p2 and then fails, which stops the create before the description is written.
  fixture.server->failsAfterCreate = true;
  EXPECT_ANY_THROW(
      base::runSync(fixture.smart->create(fixture.library, fixture.playlists, "Jazz", kJazz, fixture.libraryTracks())));
  fixture.server->failsAfterCreate = false;
  ASSERT_EQ(fixture.server->playlistList.size(), 2u);

  // New objects over the same preferences take the place of a restarted program; all that is left
  // is the note stored under `smartCreatingKey`.
  const auto next = base::make<state::SmartPlaylists>(fixture.preferences);
  const auto playlists = base::make<state::PlaylistsStore>(fixture.preferences);
  EXPECT_FALSE(next->isSmart(*fixture.library, fixture.playlist("s~p2")));
  base::runSync(next->finishCreates(fixture.library, playlists));
  EXPECT_EQ(next->rulesOf(*fixture.library, fixture.playlist("s~p2")), kJazz);
  EXPECT_FALSE(next->isSmart(*fixture.library, fixture.playlist("s~p1"))) << "the older playlist is not the new one";
  // The note is removed once its playlist has the rules, so a later start does not handle it
  // again.
  EXPECT_FALSE(fixture.preferences->contains(state::smartCreatingKey("jellyfin:one", "Jazz")));

  // Two notes written by hand. The first names a connected source without a playlist "Gone", so
  // there is nothing to finish and it is dropped. The second has to wait for its source.
  base::runSync(
      fixture.preferences->setText(state::smartCreatingKey("jellyfin:one", "Gone"),
                                   R"({"source":"jellyfin:one","name":"Gone","rules":{"rules":[]},"before":[]})"));
  base::runSync(
      fixture.preferences->setText(state::smartCreatingKey("plex:away", "Later"),
                                   R"({"source":"plex:away","name":"Later","rules":{"rules":[]},"before":[]})"));
  base::runSync(next->finishCreates(fixture.library, playlists));
  EXPECT_FALSE(fixture.preferences->contains(state::smartCreatingKey("jellyfin:one", "Gone")));
  EXPECT_TRUE(fixture.preferences->contains(state::smartCreatingKey("plex:away", "Later")))
      << "its source is not connected yet";
}

TEST(SmartPlaylists, NeverPicksAudiobooksOrTracksOfAnotherHome) {
  Fixture fixture;
  fixture.jazz("music");
  // Each of the next three tracks is an audiobook by one sign only: its library, a second genre,
  // or its file.
  fixture.jazz("in-book-library", [](auto& d) { d.library = {"l2", "Books"}; });
  fixture.jazz("book-genre", [](auto& d) { d.genres = {"Jazz", "Audiobook"}; });
  fixture.jazz("m4b", [](auto& d) { d.file = "/books/story.m4b"; });
  auto tracks = fixture.libraryTracks();
  std::vector<kz::Track> withOther(tracks.begin(), tracks.end());
  // Carries the tag of another source, so it cannot go into a playlist of "s".
  withOther.push_back(kz::Track({.id = "s2~x", .title = "x", .genres = {"Jazz"}}));
  // Without rules every track matches, so only the exclusions decide what is left.
  const smart::SmartRules everything{};
  EXPECT_EQ(idsOf(fixture.smart->pick(*fixture.library, everything, {}, std::string("s~p9"), withOther)),
            (Ids{"s~music"}));
  // Picking in slices must leave out the same tracks as picking at once, here even without being
  // given a playlist.
  EXPECT_EQ(idsOf(base::runSync(fixture.smart->pickInSlices(fixture.library, everything, {}, withOther))),
            (Ids{"s~music"}));
}

TEST(SmartPlaylists, RefreshRemovesWhatNoLongerMatchesAndRepeatsAndAddsNewPicks) {
  Fixture fixture;
  const auto a = fixture.jazz("a");
  const auto b = fixture.jazz("b");
  const auto rock = fixture.jazz("rock", [](auto& d) { d.genres = {"Rock"}; });
  fixture.server->playlistList.push_back(kz::Playlist({.id = "p1", .title = "Jazz"}));
  // The entry x2 no longer matches and x3 repeats the track of x1, while b matches but is not in
  // the playlist yet.
  fixture.server->playlistEntries["p1"] = {{"x1", a}, {"x2", rock}, {"x3", a}};
  const auto playlist = fixture.playlist("s~p1");

  EXPECT_TRUE(base::runSync(
      fixture.smart->refresh(fixture.library, playlist, kJazz, fixture.libraryAlbums(), fixture.libraryTracks())));
  const auto calls = fixture.server->calls;
  // Removal goes by the entry's id: x1 and x3 hold the same track, so a track id could not say
  // which copy to take out.
  EXPECT_NE(std::ranges::find(calls, std::string("removeFromPlaylist p1 x3")), calls.end());
  Ids left;
  for (const auto& item : fixture.server->playlistEntries["p1"])
    left.push_back(item.playlistItemID + ":" + item.track->id);
  EXPECT_EQ(left, (Ids{"x1:a", "i1:b"})) << "the older copy stays; the new pick is appended";

  // The playlist is now in line with its rules, and the result is false when nothing had to
  // change.
  EXPECT_FALSE(base::runSync(
      fixture.smart->refresh(fixture.library, playlist, kJazz, fixture.libraryAlbums(), fixture.libraryTracks())));
  fixture.server->calls.clear();
  // None of the given tracks belongs to the playlist's source. Going on would find no match for
  // any entry and empty the playlist, so refresh stops before calling the server.
  EXPECT_FALSE(base::runSync(
      fixture.smart->refresh(fixture.library, playlist, kJazz, {}, {kz::Track({.id = "s2~x", .genres = {"Jazz"}})})));
  EXPECT_TRUE(fixture.server->calls.empty()) << "a source with none of the tracks is not asked";
}

TEST(SmartPlaylists, AnUpdateWhoseNewNameIsRefusedKeepsTheRulesAndSaysSo) {
  Fixture fixture;
  fixture.jazz("a");
  fixture.server->playlistList.push_back(kz::Playlist({.id = "p1", .title = "Old"}));
  const auto playlist = fixture.playlist("s~p1");

  // Stands in for a server that allows changes to a playlist's tracks but not to its name or
  // description.
  struct Refusing : support::PlaylistSource {
    using PlaylistSource::PlaylistSource;
    base::Task<> renamePlaylist(std::string, std::string, std::optional<std::string>) override {
      throw std::runtime_error("renaming is not allowed");
      // Never reached, but it makes the function a coroutine. The exception then arrives when the
      // task is awaited, as it would from a real request, and not at the call.
      co_return;
    }
  };
  // It has the same source id as the fixture's server, so the playlist read earlier and the keys
  // of kept rules still refer to it.
  auto server = base::make<Refusing>("jellyfin:one", "Den");
  server->trackList = fixture.server->trackList;
  server->playlistList = fixture.server->playlistList;
  fixture.library->setSources(nullptr, {{"s", server}});

  // The refusal is reported to the caller, but only after the rest of the update was done, as the
  // next two checks show.
  EXPECT_THROW(base::runSync(fixture.smart->update(fixture.library, fixture.playlists, playlist, "New", kJazz,
                                                   fixture.libraryAlbums(), fixture.libraryTracks())),
               std::runtime_error);
  EXPECT_EQ(fixture.smart->rulesOf(*fixture.library, playlist), kJazz) << "the rules are kept here";
  EXPECT_EQ(server->playlistEntries["p1"].size(), 1u) << "and the tracks brought in line";

  // "Old" is the playlist's present title, so only the description is refused. The rules can be
  // kept here instead, and the update succeeds.
  auto same = base::runSync(fixture.smart->update(fixture.library, fixture.playlists, playlist, "Old", kJazz,
                                                  fixture.libraryAlbums(), fixture.libraryTracks()));
  EXPECT_EQ(same->id, "s~p1") << "with the name unchanged, a refused description is no failure";
}

}  // namespace

namespace {

/// A server whose playlist reads wait until the test lets each one answer.
struct GatedSource : support::PlaylistSource {
  using PlaylistSource::PlaylistSource;
  // Each read leaves a gate in `gates` and waits on it. The copies of a completer share one state,
  // so completing the one in the list wakes this read. Waiting on the local copy keeps it valid
  // when the list grows and moves its elements.
  base::Task<kz::PlaylistItemList> playlistItems(std::string playlistId) override {
    base::Completer<> gate;
    gates.push_back(gate);
    co_await gate.task();
    co_return co_await PlaylistSource::playlistItems(std::move(playlistId));
  }
  // Gates are added in the order the reads begin and are never taken out, so the size tells how
  // many reads have started.
  std::vector<base::Completer<>> gates;
};

// Run side by side, both refreshes would read the empty playlist and each add track a, leaving it
// there twice.
TEST(SmartPlaylists, TwoRefreshesOfOnePlaylistRunOneAfterTheOther) {
  Fixture fixture;
  auto server = base::make<GatedSource>("jellyfin:one", "Den");
  server->trackList = {server->track("a", "a").copyWith([](kz::TrackData& d) { d.genres = {"Jazz"}; })};
  server->playlistList = {kz::Playlist({.id = "p1", .title = "Jazz"})};
  fixture.library->setSources(nullptr, {{"s", server}});
  const auto playlist = fixture.playlist("s~p1");
  const auto tracks = fixture.libraryTracks();

  // Both are requested before the loop runs, and the first cannot get past its read until gate 0
  // is completed.
  auto first = fixture.smart->refresh(fixture.library, playlist, kJazz, {}, tracks);
  auto second = fixture.smart->refresh(fixture.library, playlist, kJazz, {}, tracks);
  ASSERT_TRUE(base::runUntil([&] { return server->gates.size() == 1; }));
  EXPECT_EQ(server->gates.size(), 1u) << "the second waits for the first";
  server->gates[0].complete();
  EXPECT_TRUE(base::runSync(std::move(first)));
  // The second read begins only after the first refresh has ended, so it already finds the added
  // track and has nothing to do.
  ASSERT_TRUE(base::runUntil([&] { return server->gates.size() == 2; }));
  server->gates[1].complete();
  EXPECT_FALSE(base::runSync(std::move(second))) << "the first already added the track";
  EXPECT_EQ(server->playlistEntries["p1"].size(), 1u);
}

}  // namespace
