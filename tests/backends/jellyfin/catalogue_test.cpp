#include <algorithm>
#include <memory>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "backends/jellyfin/fixture.hpp"
#include "base/json.hpp"

using namespace jellyfin_test;

namespace {

// Takes lists of pointers to items, and picks the field at compile time: title where the item has
// one, name otherwise, as for artists. The order is kept, so comparing the result also checks
// sorting.
std::vector<std::string> titles(const auto& list) {
  std::vector<std::string> out;
  for (const auto& item : list) {
    if constexpr (requires { item->title; }) {
      out.push_back(item->title);
    } else {
      out.push_back(item->name);
    }
  }
  return out;
}

// Gives the paged item requests in the order the server logged them, as "start+limit", for example
// "500+500". Requests without StartIndex are passed over; one that has it must carry Limit too,
// which is read unchecked.
std::vector<std::string> pagesAsked(const support::JellyfinStandIn& server) {
  std::vector<std::string> out;
  for (const auto& seen : server.requestsTo("GET", "Items"))
    if (seen.param("StartIndex")) out.push_back(*seen.param("StartIndex") + "+" + *seen.param("Limit"));
  return out;
}

// The members are initialised in the order they are declared, and the later ones need the earlier:
// the catalogue is filled into the server, and the sign-in comes last, when user and content
// exist. Each test gets a new fixture, so a rating set in one is not seen in another.
class JellyfinCatalogue : public ::testing::TestWithParam<bool> {
 protected:
  support::JellyfinStandIn server{{.emby = GetParam()}};
  std::string ann = server.addUser("ann", kPassword, true);
  jellyfin_test::Catalogue c = fillCatalogue(server);
  std::shared_ptr<JellyfinBackend> source = signedIn(server);
};

}  // namespace

TEST_P(JellyfinCatalogue, ListsAcrossLibrariesSortedAsTheContractWants) {
  EXPECT_EQ(titles(base::runSync(source->albums(std::nullopt))), (std::vector<std::string>{"First", "Second"}));
  EXPECT_EQ(titles(base::runSync(source->albums(std::set<std::string>{c.more}))), std::vector<std::string>{"Second"});
  EXPECT_EQ(titles(base::runSync(source->artists(std::nullopt))), std::vector<std::string>{"Alpha"});
  // Tracks come album by album, not by title, or Elsewhere would lead: Intro and Outro belong to
  // First, Elsewhere to Second.
  EXPECT_EQ(titles(base::runSync(source->tracks(std::nullopt))),
            (std::vector<std::string>{"Intro", "Outro", "Elsewhere"}));
  EXPECT_EQ(base::runSync(source->trackTotal(std::nullopt)), 3);

  const auto genres = base::runSync(source->genres(std::nullopt));
  ASSERT_EQ(genres.size(), 2u);
  EXPECT_EQ(genres[0].name, "Jazz");
  // Jazz occurs in both libraries and must be merged into one entry that lists the two, instead of
  // appearing twice.
  EXPECT_EQ(genres[0].libraries.size(), 2u) << "one genre with both libraries";
  EXPECT_EQ(genres[1].name, "Rock");
  EXPECT_EQ(titles(base::runSync(source->albumsForGenre("Rock", std::nullopt))), std::vector<std::string>{"Second"});

  const auto tracks = base::runSync(source->tracksForAlbum(c.first));
  EXPECT_EQ(titles(tracks), (std::vector<std::string>{"Intro", "Outro"}));
  EXPECT_EQ(tracks[0]->library.id, c.music);
  EXPECT_EQ(tracks[0]->albumArtist, "Alpha");
  EXPECT_EQ(titles(base::runSync(source->albumsForArtist(c.alpha))), std::vector<std::string>{"First"});
  EXPECT_EQ(titles(base::runSync(source->tracksForArtist(c.alpha))), (std::vector<std::string>{"Intro", "Outro"}));

  const auto album = base::runSync(source->album(c.second));
  ASSERT_TRUE(album);
  EXPECT_EQ((*album)->library.id, c.more) << "learned from the libraries";
  // Clearing here leaves just the requests of the lookup for the unknown id, so the loop below
  // cannot trip over the lookup of Second.
  server.clearRequests();
  EXPECT_EQ(base::runSync(source->album("unknown")), std::nullopt);
  for (const auto& seen : server.requests()) EXPECT_NE(seen.path, "Items/unknown") << "no library claims it";

  // An id the server does not know is dropped without failing the others, and the rest keep the
  // order asked for.
  const auto byId = base::runSync(source->tracksById({c.outro, c.elsewhere, "gone"}));
  ASSERT_EQ(byId.size(), 2u);
  EXPECT_EQ(byId[1]->library.id, c.more);
  EXPECT_TRUE(base::runSync(source->favoriteTracks(std::nullopt)).empty());
}

TEST_P(JellyfinCatalogue, RatingsAndFavouritesAreTheServersOwn) {
  EXPECT_EQ(base::runSync(source->setRating(c.intro, 7.5)), GetParam() ? 10.0 : 7.5);
  EXPECT_EQ(titles(base::runSync(source->favoriteTracks(std::nullopt))), std::vector<std::string>{"Intro"});
  const auto again = base::runSync(source->tracksById({c.intro}));
  EXPECT_EQ(again[0]->rating, GetParam() ? 10.0 : 7.5);
  EXPECT_EQ(base::runSync(source->setRating(c.intro, 0)), 0.0);
  EXPECT_TRUE(base::runSync(source->favoriteTracks(std::nullopt)).empty());
  EXPECT_EQ(base::runSync(source->setRating(c.first, 12)), 10.0);
  EXPECT_EQ(titles(base::runSync(source->favoriteAlbums(std::nullopt))), std::vector<std::string>{"First"});
}

TEST_P(JellyfinCatalogue, SearchFindsEachKindAndNothingForBlankText) {
  // The two playlists differ in media type, and the search for "jazz" must leave out the video
  // one. Jazz nights holds a track of the music library, yet is still found when the filter names
  // the other library.
  server.addPlaylist("Jazz nights", {c.intro});
  server.addPlaylist("Jazz films", {}, "Video");
  server.clearRequests();
  EXPECT_TRUE(base::runSync(source->search("   ", 10, std::nullopt)).empty());
  EXPECT_TRUE(server.requests().empty());

  // Text matches inside a title, not just at its start: "i" finds First. Outro, Elsewhere, Second
  // and Alpha have no such letter and stay out.
  const auto found = base::runSync(source->search("i", 10, std::nullopt));
  EXPECT_EQ(titles(found.albums), std::vector<std::string>{"First"});
  EXPECT_EQ(titles(found.tracks), std::vector<std::string>{"Intro"});
  EXPECT_TRUE(found.artists.empty());
  const auto jazz = base::runSync(source->search("jazz", 10, std::set<std::string>{c.more}));
  EXPECT_EQ(titles(jazz.playlists), std::vector<std::string>{"Jazz nights"}) << "playlists ignore the filter";
  EXPECT_EQ(titles(base::runSync(source->search("alp", 1, std::nullopt)).artists), std::vector<std::string>{"Alpha"});
}

TEST_P(JellyfinCatalogue, RecentAndRadio) {
  EXPECT_TRUE(base::runSync(source->recentlyPlayed(std::nullopt, 20)).empty());
  // Takes the last item request, so it must directly follow recentlyPlayed. For 20 albums the
  // backend asks for 100 items, as several played tracks can fall together into one album.
  const auto perLibrary = server.requestsTo("GET", "Items").back();
  EXPECT_EQ(perLibrary.param("Limit"), "100");
  EXPECT_EQ(titles(base::runSync(source->recentlyAdded(std::nullopt, 1))).size(), 1u);

  const auto genre = base::runSync(source->radioTracks(kz::RadioSeed::genre("Jazz"), std::nullopt, 100));
  EXPECT_EQ(genre.size(), 2u);
  // The filter applies to what the mix returns, not to its seed: Intro lies in the music library,
  // which the filter leaves out, and still seeds a mix that yields Elsewhere.
  const auto mix = base::runSync(source->radioTracks(kz::RadioSeed{.kind = kz::RadioKind::track, .id = c.intro},
                                                     std::set<std::string>{c.more}, 100));
  ASSERT_EQ(mix.size(), 1u) << "mix tracks of other libraries are dropped";
  EXPECT_EQ(mix[0]->title, "Elsewhere");
  // The choice is random, so just the upper bound is checked.
  EXPECT_LE(base::runSync(source->randomTracks(std::nullopt, 2)).size(), 2u);
}

// The parameter goes into the fixture's emby option: false runs the suite as Jellyfin, true as
// Emby.
INSTANTIATE_TEST_SUITE_P(Flavours, JellyfinCatalogue, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Emby" : "Jellyfin"; });

// The first request asks for 1000 items, and the number that comes back sets the step for the
// rest. With a server that caps pages at 500, "0+1000" brings 500 tracks, so the reading goes on
// at 500 in steps of 500 up to 2000. Stepping by 1000 there would skip half the tracks.
TEST(JellyfinPaging, AsksLargePagesFourAtATimeAndKeepsTheirOrder) {
  struct Case {
    std::size_t tracks;
    std::size_t maxPage;
    std::vector<std::string> pages;
  };
  const std::vector<Case> cases = {
      {2500, 100000, {"0+1000", "1000+1000", "2000+1000"}},
      {2500, 500, {"0+1000", "500+500", "1000+500", "1500+500", "2000+500"}},
      {5, 100000, {"0+1000"}},
  };
  for (const auto& c : cases) {
    support::JellyfinStandIn server{{.maxPage = c.maxPage}};
    server.addUser("ann", kPassword);
    const auto library = server.addLibrary("Music");
    const auto album = server.addAlbum(library, "Big", "");
    // The number is padded to five digits so that sorting by text and by number agree; without it
    // t10 would sort before t2 and the order check below would fail.
    for (std::size_t i = 0; i < c.tracks; ++i) server.addTrack(album, fmt::format("t{:05}", i));
    auto source = signedIn(server);
    server.clearRequests();
    // Thousands of items through the stand-in's pages: generous waits, for a loaded machine under the sanitizers.
    const auto tracks = base::runSync(source->tracks(std::nullopt), std::chrono::seconds(60));
    ASSERT_EQ(tracks.size(), c.tracks);
    for (std::size_t i = 0; i < c.tracks; ++i) ASSERT_EQ(tracks[i]->title, fmt::format("t{:05}", i));
    EXPECT_EQ(pagesAsked(server), c.pages) << c.tracks << " / " << c.maxPage;

    server.clearRequests();
    // The count is shared with the reading: should the wait give up, pages still arriving have it to add to.
    auto delivered = std::make_shared<std::size_t>(0);
    kz::TrackPage page = [delivered](kz::TrackList list) {
      *delivered += list.size();
      return base::yieldToLoop();
    };
    // The same tracks again, now handed over page by page; the sum over the pages must come to the
    // full count.
    base::runSync(source->readTracks(std::nullopt, page, std::nullopt), std::chrono::seconds(60));
    EXPECT_EQ(*delivered, c.tracks);
  }
}

// Credits are asked for with up to 50 ids and left out from 51 on, so 50 and 51 pin both sides of
// the limit. 230 ids are split over three requests, while 51 still fit into one.
TEST(JellyfinPaging, AskForTracksByIdInChunksWithCreditsOnlyForFew) {
  support::JellyfinStandIn server;
  server.addUser("ann", kPassword);
  const auto library = server.addLibrary("Music");
  const auto album = server.addAlbum(library, "Big", "");
  std::vector<std::string> ids;
  for (int i = 0; i < 230; ++i) ids.push_back(server.addTrack(album, fmt::format("t{:03}", i)));
  auto source = signedIn(server);
  for (const auto& [count, requests, people] :
       std::vector<std::tuple<std::size_t, std::size_t, bool>>{{230, 3, false}, {51, 1, false}, {50, 1, true}}) {
    server.clearRequests();
    const auto found = base::runSync(source->tracksById(std::vector<std::string>(ids.begin(), ids.begin() + count)));
    EXPECT_EQ(found.size(), count);
    const auto asked = server.requestsTo("GET", "Items");
    ASSERT_EQ(asked.size(), requests) << count;
    EXPECT_EQ(asked[0].param("Fields")->ends_with(",People"), people) << count;
  }
}

TEST(JellyfinCredits, CreditedAppearingAndNamedArtists) {
  support::JellyfinStandIn server;
  server.addUser("ann", kPassword);
  auto c = fillCatalogue(server);
  // A second entry with the artist's name, in other case and with an id of its own. The credits on
  // Guest point to this person, so creditedOn has to match it to the artist by name, ignoring
  // case.
  const auto person = server.addArtist(c.music, "alpha", {{"Type", "Person"}});
  const auto guest = server.addTrack(c.second, "Guest",
                                     {{"People",
                                       {{{"Name", "Alpha"}, {"Id", person}, {"Type", "Composer"}},
                                        {{"Name", "Alpha"}, {"Id", person}, {"Type", "Lyricist"}},
                                        {{"Name", "Alpha"}, {"Id", person}, {"Type", "Actor"}}}},
                                      {"ArtistItems", {{{"Name", "Alpha"}, {"Id", c.alpha}}}}});
  auto source = signedIn(server);
  const auto credits = base::runSync(source->creditedOn(c.alpha));
  // Guest names the person three times, but Actor gives no credit role, which leaves composer and
  // lyricist. The results are albums, so Second stands for its track Guest.
  ASSERT_EQ(credits.size(), 2u) << "the person of the same name is the artist";
  EXPECT_EQ(titles(credits.at(kz::CreditRole::composer)), std::vector<std::string>{"Second"});
  EXPECT_EQ(titles(credits.at(kz::CreditRole::lyricist)), std::vector<std::string>{"Second"});

  EXPECT_EQ(titles(base::runSync(source->appearsOn(c.alpha))), std::vector<std::string>{"Second"})
      << "not First, whose album artist Alpha is";
  // Outer blanks and case are ignored, and the artist must win over the person "alpha" in the same
  // library. A name that is all blanks gives nothing, without asking the server.
  const auto named = base::runSync(source->artistNamed("  ALPHA ", kz::Library{c.music, "Music"}));
  ASSERT_TRUE(named);
  EXPECT_EQ((*named)->id, c.alpha);
  server.clearRequests();
  EXPECT_EQ(base::runSync(source->artistNamed("  ", kz::Library{c.music, "Music"})), std::nullopt);
  EXPECT_TRUE(server.requests().empty());
  (void)guest;
}

TEST(JellyfinRecent, APlayReportedStoppedIsRecentlyPlayed) {
  support::JellyfinStandIn server;
  server.addUser("ann", kPassword);
  auto c = fillCatalogue(server);
  auto source = signedIn(server);
  // The order of the plays decides the result: Elsewhere is played first, so its album Second
  // comes after First, whose Outro was played last.
  for (const auto& id : {c.elsewhere, c.intro, c.outro}) {
    const auto track = base::runSync(source->tracksById({id}))[0];
    base::runSync(source->reportPlayback(track, kz::PlaybackState::playing, std::chrono::milliseconds(0)));
    base::runSync(source->reportPlayback(track, kz::PlaybackState::stopped, std::chrono::milliseconds(9000)));
  }
  EXPECT_EQ(titles(base::runSync(source->recentlyPlayed(std::nullopt, 20))),
            (std::vector<std::string>{"First", "Second"}))
      << "two tracks of one album give one album, newest first";
  EXPECT_EQ(titles(base::runSync(source->recentlyPlayed(std::nullopt, 1))), std::vector<std::string>{"First"});
}

// The library of a track is found through its album, by asking each library which of the albums it
// holds. Every track here has an album of its own, so 250 tracks mean 250 albums to place, and the
// second library is asked about all of them although it holds none.
TEST(JellyfinLibraries, AlbumsMetByIdAreAskedAboutInChunksOnce) {
  support::JellyfinStandIn server;
  server.addUser("ann", kPassword);
  const auto music = server.addLibrary("Music");
  const auto other = server.addLibrary("Other");
  std::vector<std::string> tracks;
  for (int i = 0; i < 250; ++i)
    tracks.push_back(server.addTrack(server.addAlbum(music, fmt::format("a{:03}", i), ""), fmt::format("t{:03}", i)));
  auto source = signedIn(server);
  // Describes each album request as "library:number of ids". The ids are joined by commas, so 99
  // commas mean 100 ids. Requests for the tracks themselves are left out by their item type, and
  // sorting makes the result independent of the order in which the libraries were asked.
  auto albumAsks = [&server] {
    std::vector<std::string> sizes;
    for (const auto& seen : server.requestsTo("GET", "Items"))
      if (const auto ids = seen.param("Ids"); ids && seen.param("IncludeItemTypes") == "MusicAlbum")
        sizes.push_back(*seen.param("ParentId") + ":" + std::to_string(std::count(ids->begin(), ids->end(), ',') + 1));
    std::sort(sizes.begin(), sizes.end());
    return sizes;
  };
  server.clearRequests();
  const auto found = base::runSync(source->tracksById(tracks));
  std::vector<std::string> wanted = {music + ":100", music + ":100", music + ":50",
                                     other + ":100", other + ":100", other + ":50"};
  std::sort(wanted.begin(), wanted.end());
  EXPECT_EQ(albumAsks(), wanted) << "three chunks to each library";
  for (const auto& track : found) ASSERT_EQ(track->library.id, music);
  // The source remembers where it found each album, so the same tracks read again through the same
  // source cause no album request.
  server.clearRequests();
  base::runSync(source->tracksById(tracks));
  EXPECT_TRUE(albumAsks().empty()) << "known albums are not asked about again";
}
