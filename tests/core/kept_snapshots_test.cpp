/*
 * Checks the lists of albums, tracks and artists that a combined backend builds from values kept
 * in a tag store and laid over what a server answers. The store is addressed by the source's key
 * and its bare ids, while results carry the prefix the source was registered under. The fake
 * server logs its calls, which shows whether an answer came from a snapshot or was asked for
 * again. The later tests follow kept values into search, genres, favourites and the links between
 * artists and albums.
 */
#include "core/kept_snapshots.hpp"

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "core/combined_backend.hpp"
#include "support/outcomes.hpp"
#include "support/sources/fake_source.hpp"
#include "support/sources/memory_tag_store.hpp"

using support::FakeSource;
using support::idsOf;
using F = kz::MetadataField;

namespace {

// Joins a fake server, a folder source, an in-memory store and the backend under test. The store
// knows the server as "plex:two", while the backend hands out its items under "s", so album "b1"
// in the store is "s~b1" in results and in calls to the backend.
struct Kept {
  std::shared_ptr<FakeSource> server = base::make<FakeSource>("plex:two", "Attic");
  std::shared_ptr<FakeSource> folders = base::make<FakeSource>("local", "Folders");
  std::shared_ptr<support::MemoryTagStore> store = base::make<support::MemoryTagStore>();
  std::shared_ptr<core::CombinedBackend> combined = core::CombinedBackend::make();

  Kept() {
    combined->setSources(folders, {{"s", server}});
    combined->setTagStore(store);
    server->albumList = {server->album("b1", "One", "Someone"), server->album("b2", "Two", "Someone")};
  }

  // Counts logged calls by how they begin. The blank at the end of "album " matters, as without it
  // calls such as "albumsForArtist x" would be counted too.
  int asked(const FakeSource& source, const std::string& prefix) const {
    return int(std::count_if(source.calls.begin(), source.calls.end(),
                             [&](const std::string& call) { return call.starts_with(prefix); }));
  }

  // Reading the titles is itself what triggers a refresh, so a call here may add to the server's
  // log.
  std::vector<std::string> albumTitles() {
    std::vector<std::string> out;
    for (const auto& kept : base::runSync(combined->keptAlbums())) out.push_back(kept.album->title);
    return out;
  }
};

}  // namespace

TEST(KeptSnapshots, OnlyWhatChangedIsAskedAgain) {
  Kept kept;
  EXPECT_TRUE(base::runSync(kept.combined->keptAlbums()).empty());
  EXPECT_TRUE(kept.server->calls.empty()) << "nothing kept, nobody asked";

  kept.store->keep("plex:two", kz::ItemKind::album, "b1", F::title, std::string("Uno"));
  kept.store->keep("plex:two", kz::ItemKind::album, "b2", F::title, std::string("Dos"));
  EXPECT_EQ(kept.albumTitles(), (std::vector<std::string>{"Uno", "Dos"}));
  EXPECT_EQ(kept.asked(*kept.server, "album "), 2);
  EXPECT_EQ(kept.albumTitles(), (std::vector<std::string>{"Uno", "Dos"}));
  EXPECT_EQ(kept.asked(*kept.server, "album "), 2) << "an unchanged store answers from the snapshot";

  // A change to b2 alone adds one request, from 2 to 3; b1 is served from what was read before.
  kept.store->keep("plex:two", kz::ItemKind::album, "b2", F::title, std::string("Deux"));
  EXPECT_EQ(kept.albumTitles(), (std::vector<std::string>{"Uno", "Deux"}));
  EXPECT_EQ(kept.server->calls.back(), "album b2");
  EXPECT_EQ(kept.asked(*kept.server, "album "), 3);

  // Gives b1's title back to the source, addressed by its combined id. Nothing else is kept for
  // b1, so it leaves the list without the server being asked.
  base::runSync(kept.combined->useSource(kz::ItemKind::album, {"s~b1"}, {F::title}));
  EXPECT_EQ(kept.albumTitles(), (std::vector<std::string>{"Deux"})) << "an item that keeps nothing drops out";
  EXPECT_EQ(kept.asked(*kept.server, "album "), 3);
}

TEST(KeptSnapshots, ARefreshThatCouldNotAskEverythingIsNotReusedAndKeepsWhatItHad) {
  Kept kept;
  kept.store->keep("plex:two", kz::ItemKind::album, "b1", F::title, std::string("Uno"));
  EXPECT_EQ(kept.albumTitles(), (std::vector<std::string>{"Uno"}));
  kept.store->keep("plex:two", kz::ItemKind::album, "b2", F::title, std::string("Dos"));
  // From here the server fails, so the newly kept b2 cannot be read. The refresh still has to
  // return b1 instead of throwing or coming back empty.
  kept.server->failure = std::make_exception_ptr(std::runtime_error("offline"));
  EXPECT_EQ(kept.albumTitles(), (std::vector<std::string>{"Uno"})) << "what was read before stays";
  // Counted after the failed attempt, so a later rise can come only from the next call.
  const int before = kept.asked(*kept.server, "album ");
  kept.server->failure = nullptr;
  EXPECT_EQ(kept.albumTitles(), (std::vector<std::string>{"Uno", "Dos"})) << "the next call asks again";
  EXPECT_GT(kept.asked(*kept.server, "album "), before);
}

TEST(KeptSnapshots, TurnedOffLibrariesAndNewSourcesRebuild) {
  Kept kept;
  kept.store->keep("plex:two", kz::ItemKind::album, "b1", F::title, std::string("Uno"));
  kept.combined->setLibrariesOff({"s~l1"});
  // With the library off and the kept lists forgotten nothing is listed, although the store still
  // holds the title.
  kept.combined->forgetKept(true);
  EXPECT_TRUE(kept.albumTitles().empty());
  kept.combined->setLibrariesOff({});
  // Setting the same sources again has to rebuild the list. The kept title was never removed, so
  // it shows up once more.
  kept.combined->setSources(kept.folders, {{"s", kept.server}});
  EXPECT_EQ(kept.albumTitles(), (std::vector<std::string>{"Uno"}));
}

TEST(KeptSnapshots, KeptValuesFollowATrackReaddedUnderANewId) {
  Kept kept;
  // Both tracks share title and album, so the file path is what tells them apart. The path of t9
  // is the one recorded for the vanished t1.
  auto moved = kept.server->track("t9", "Intro", "b1").copyWith([](kz::TrackData& d) { d.file = "/srv/intro.flac"; });
  auto other = kept.server->track("t8", "Intro", "b1").copyWith([](kz::TrackData& d) { d.file = "/srv/other.flac"; });
  kept.server->trackList = {moved, other};
  kept.store->keep("plex:two", kz::ItemKind::track, "t1", F::comment, std::string("live"));
  // Drops no field and keeps no new one. The call just attaches the file path and match key to t1,
  // which later lets its values be found a new home.
  base::runSync(kept.store->updateInSlices("plex:two", kz::ItemKind::track, {}, {{"t1", {"/srv/intro.flac", "intro"}}},
                                           {"t1"}, {}));
  int told = 0;
  auto listening = kept.store->changed.listen([&] { ++told; });
  // The first read finds t1 gone and moves its values to t9, but does not list them yet. The
  // change signal fires once, and the read after it returns the track under its new id.
  EXPECT_TRUE(base::runSync(kept.combined->keptTracks()).empty()) << "the old id is gone";
  EXPECT_EQ(told, 1);
  EXPECT_FALSE(kept.store->kept("plex:two", kz::ItemKind::track, "t1"));
  EXPECT_TRUE(kept.store->kept("plex:two", kz::ItemKind::track, "t9"));
  auto tracks = base::runSync(kept.combined->keptTracks());
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_EQ(tracks[0].track->id, "s~t9");
  EXPECT_EQ(tracks[0].track->comment, "live");
}

TEST(KeptSnapshots, KeptTitlesAreFoundAndKeptAlbumArtistsMoveAlbumsBetweenArtists) {
  Kept kept;
  kept.server->albumList = {
      kept.server->album("b1", "One", "Someone").copyWith([](kz::AlbumData& d) { d.artistId = "a1"; })};
  kept.server->artistList = {kept.server->artist("a1", "Someone"), kept.server->artist("a2", "Ann Other")};
  // The server knows the album as "One" by artist a1. The two kept values give it another title
  // and, by name, another artist, a2.
  kept.store->keep("plex:two", kz::ItemKind::album, "b1", F::title, std::string("Hidden Gem"));
  kept.store->keep("plex:two", kz::ItemKind::album, "b1", F::albumArtist, std::vector<std::string>{"Ann Other"});
  auto found = base::runSync(kept.combined->search("gem", 10, std::nullopt));
  ASSERT_EQ(found.albums.size(), 1u) << "the source's own search knows only the title it has";
  EXPECT_EQ(found.albums[0]->id, "s~b1");

  base::runSync(kept.combined->artists(std::nullopt));  // hands out both artists, as the artists screen does
  // The album has to leave its old artist as well as join the new one, or it would be listed under
  // both.
  EXPECT_TRUE(base::runSync(kept.combined->albumsForArtist("s~a1")).empty());
  auto gained = base::runSync(kept.combined->albumsForArtist("s~a2"));
  ASSERT_EQ(gained.size(), 1u);
  EXPECT_EQ(gained[0]->title, "Hidden Gem");
}

TEST(KeptSnapshots, KeptAlbumArtistsHideEmptiedArtistsAndMakeUpNewOnes) {
  Kept kept;
  // Makes an album by "X" whose artist id is chosen by the caller, since the fake's own album
  // helper takes just the name.
  auto of = [&](std::string id, std::string title, std::string artistId) {
    return kept.server->album(id, title, "X").copyWith([&](kz::AlbumData& d) { d.artistId = artistId; });
  };
  kept.server->albumList = {of("b1", "A1", "x"), of("b2", "A2", "x")};
  kept.server->artistList = {kept.server->artist("x", "X"), kept.server->artist("y", "Y")};
  // With both albums kept under other names, X has none left and is hidden. Y exists on the
  // server, while Zed is known from the kept value alone and has to be made up.
  kept.store->keep("plex:two", kz::ItemKind::album, "b1", F::albumArtist, std::vector<std::string>{"Y"});
  kept.store->keep("plex:two", kz::ItemKind::album, "b2", F::albumArtist, std::vector<std::string>{"Y", "Zed"});
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& artist : base::runSync(kept.combined->artists(std::nullopt))) out.push_back(artist->name);
    return out;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"Y", "Zed"})) << "X lost every album; only kept values name Zed";
  // Taken after the first listing, which may have asked about X. The year kept next has no bearing
  // on who an album belongs to, so the count must stay the same.
  const int checks = kept.asked(*kept.server, "albumsForArtist x");
  kept.store->keep("plex:two", kz::ItemKind::album, "b1", F::year, std::int64_t(1990));
  EXPECT_EQ(names(), (std::vector<std::string>{"Y", "Zed"}));
  EXPECT_EQ(kept.asked(*kept.server, "albumsForArtist x"), checks)
      << "an artist whose kept album artists did not change is not asked again";
  // "x " still names X, as case and outer blanks are ignored. Zed is no longer named by any album
  // and drops out of the list.
  kept.store->keep("plex:two", kz::ItemKind::album, "b2", F::albumArtist, std::vector<std::string>{"x ", "Y"});
  EXPECT_EQ(names(), (std::vector<std::string>{"X", "Y"})) << "an album that keeps its own artist keeps X listed";

  // Ratings kept for two parts of a split artist. Their ids are made of the library and the
  // lower-case name. A rating of 0 does not make a favourite, so of Zed and Nil only Zed is
  // returned.
  kept.store->keep("plex:two", kz::ItemKind::artist, "@split:l1:zed", F::rating, 0.5);
  kept.store->keep("plex:two", kz::ItemKind::artist, "@split:l1:nil", F::rating, std::int64_t(0));
  kept.combined->setSplits(
      {{"s~q", kz::ArtistSplit{"s~q", "Zed & Nil", "s~l1", {{"Zed", std::nullopt}, {"Nil", std::nullopt}}}}});
  auto favourites = base::runSync(kept.combined->favoriteArtists(std::nullopt));
  ASSERT_EQ(favourites.size(), 1u);
  EXPECT_EQ(favourites[0]->id, "s~@split:l1:zed");
  EXPECT_EQ(favourites[0]->rating, 0.5);
}

TEST(KeptSnapshots, KeptGenresAndNamesReachGenresSearchAndTheArtistsTheyName) {
  Kept kept;
  // The third track belongs to artist q, the one split into Zed and Nil further down.
  kept.server->trackList = {kept.server->track("t1", "First", "b1"), kept.server->track("t2", "Second", "b2"),
                            kept.server->track("t3", "Third").copyWith([](kz::TrackData& d) { d.artistId = "q"; })};
  // One genre is kept on an album and one on a track of another album. Both lead to an album, and
  // case does not matter in the lookup.
  kept.store->keep("plex:two", kz::ItemKind::album, "b1", F::genres, std::vector<std::string>{"Jazz"});
  kept.store->keep("plex:two", kz::ItemKind::track, "t2", F::genres, std::vector<std::string>{"Dub"});
  EXPECT_EQ(base::runSync(kept.combined->albumsForGenre("jazz", std::nullopt)).size(), 1u);
  auto dub = base::runSync(kept.combined->albumsForGenre("DUB", std::nullopt));
  ASSERT_EQ(dub.size(), 1u) << "a track's kept genre brings its album";
  EXPECT_EQ(dub[0]->id, "s~b2");

  // The part Zed of a split is renamed; search finds it by that name, with its tracks.
  kept.combined->setSplits(
      {{"s~q", kz::ArtistSplit{"s~q", "Zed & Nil", "s~l1", {{"Zed", std::nullopt}, {"Nil", std::nullopt}}}}});
  kept.store->keep("plex:two", kz::ItemKind::artist, "@split:l1:zed", F::title, std::string("Zedd Prime"));
  auto found = base::runSync(kept.combined->search("prime", 10, std::nullopt));
  ASSERT_EQ(found.artists.size(), 1u);
  EXPECT_EQ(found.artists[0]->id, "s~@split:l1:zed");
  EXPECT_EQ(found.artists[0]->name, "Zedd Prime");
  ASSERT_EQ(found.tracks.size(), 1u);
  // The track comes along because its artist q is split into parts, one of them the renamed Zed.
  EXPECT_EQ(found.tracks[0]->id, "s~t3");

  // An album whose kept album artist is the name the person gave the artist is the artist's.
  kept.store->keep("plex:two", kz::ItemKind::album, "b2", F::albumArtist, std::vector<std::string>{"zedd prime"});
  // The kept "zedd prime" differs in case from the name given to the part, yet b2 is still counted
  // as that artist's album.
  EXPECT_EQ(idsOf(base::runSync(kept.combined->albumsForArtist("s~@split:l1:zed"))),
            (std::vector<std::string>{"s~b2"}));
}
