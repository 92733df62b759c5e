#include "suggestions/suggestion_finder.hpp"

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "artwork/finder_over_stand_ins.hpp"
#include "base/async.hpp"
#include "base/completer.hpp"
#include "base/loop.hpp"
#include "base/product.hpp"
#include "base/uuid.hpp"
#include "kz_core/artist.hpp"
#include "kz_core/radio_seed.hpp"
#include "net/http_client.hpp"
#include "playback/radio_mix.hpp"
#include "playback/similar_artists.hpp"
#include "suggestions/apple_previews.hpp"
#include "support/artwork_stand_ins.hpp"
#include "support/fake_source.hpp"
#include "support/scrobble_stand_ins.hpp"

namespace suggestions {
namespace {

using namespace std::chrono_literals;
using support::ArtworkStandIns;
using Service = ArtworkStandIns::Service;

base::Task<std::set<std::string>> ready(std::set<std::string> names) {
  base::Completer<std::set<std::string>> done;
  done.complete(std::move(names));
  return done.task();
}

/// The finder over the MusicBrainz and ListenBrainz stand-ins, MusicBrainz's one limit on the hand clock; the
/// ListenBrainz stand-in holds the user's token, as when the user has connected.
struct SuggestWorld {
  support::HandClock clock;
  ArtworkStandIns services{clock.now()};
  support::ListenBrainzStandIn listenBrainz{"0b7a6c2e-1111-4222-8333-944455556666", "nadia"};
  // Kept as a member so that a test can hand the same limiter to another finder; the limit of one
  // request a second covers them together.
  std::shared_ptr<base::RateLimiter> musicBrainzLimit =
      std::make_shared<base::RateLimiter>(1s, clock.now(), clock.delay());
  std::shared_ptr<net::HttpClient> http = base::make<net::HttpClient>(
      net::HttpClientOptions{.timeout = std::chrono::seconds(20), .userAgent = base::userAgent("1.4.2")});
  std::shared_ptr<SuggestionFinder> finder =
      base::make<SuggestionFinder>(http, musicBrainzLimit,
                                   SuggestionFinderOptions{.musicBrainz = services.musicBrainzAddress(),
                                                           .listenBrainz = listenBrainz.address(),
                                                           .coverArt = services.coverArtAddress()});

  /// Every list `suggest` gave, and its failure.
  struct Run {
    std::vector<std::vector<Suggestion>> lists;
    std::exception_ptr error;
    bool done = false;
  };
  // Runs one suggestion to its end and gives back what happened. The run is shared by the list
  // callback and the spawned coroutine, so it stays alive even if the wait below gives up first.
  std::shared_ptr<Run> suggest(std::vector<std::string> artists, std::set<std::string> skip = {}) {
    auto run = std::make_shared<Run>();
    auto task = finder->suggest(std::move(artists), ready(std::move(skip)),
                                [run](std::vector<Suggestion> list) { run->lists.push_back(std::move(list)); });
    // The task and the run are passed as parameters, not captured: a coroutine's frame keeps its
    // parameters, while the lambda object with its captures is gone at the end of this statement.
    base::spawn([](base::Task<> task, std::shared_ptr<Run> run) -> base::Task<> {
      try {
        co_await std::move(task);
      } catch (...) {
        run->error = std::current_exception();
      }
      run->done = true;
    }(std::move(task), run));
    EXPECT_TRUE(base::runUntil([&] { return run->done; }));
    return run;
  }
};

std::vector<std::string> namesOf(const std::vector<Suggestion>& list) {
  std::vector<std::string> names;
  for (const auto& s : list) names.push_back(s.artistName);
  return names;
}

// Counting folds case, a leading The and a featured guest, and leaves out the placeholder names.
// That gives Nadia Reyes 3, The Low Hum 2, Kite Parade 2, Orla Vance 1 and Fen Lights 1. Only four
// are kept, so the weights divide by 3 + 2 + 2 + 1 = 8, not by the nine real entries. Ties keep
// the order of first appearance, and a name keeps its first spelling without the guest.
TEST(SuggestionFinder, SeedsAreTheFourCommonestRealArtistsWeightedByCount) {
  const auto seeds = SuggestionFinder::seedsOf({"Nadia Reyes feat. Tom Ash", "Various Artists", "The Low Hum", "VA",
                                                "nadia reyes", "Kite Parade", "Unknown Artist", "Low Hum", "Orla Vance",
                                                "Fen Lights", "Kite Parade", "Nadia Reyes"});
  EXPECT_EQ(
      seeds,
      (std::vector<Seed>{
          {"Nadia Reyes", 3.0 / 8}, {"The Low Hum", 2.0 / 8}, {"Kite Parade", 2.0 / 8}, {"Orla Vance", 1.0 / 8}}));
  EXPECT_TRUE(SuggestionFinder::seedsOf({"Various", "unknown", " "}).empty());
}

TEST(SuggestionFinder, SuggestsLikeArtistsOutsideTheLibraryWithTheirBestKnownAlbumAndNoToken) {
  SuggestWorld world;
  const auto nadia = world.services.addDiscography("Nadia Reyes", {});
  const auto kite = world.services.addDiscography("Kite Parade", {});
  const auto orla = world.services.addDiscography("Orla Vance", {"Quiet Year", "Salt Roads"});
  const auto fen = world.services.addDiscography("Fen Lights", {"Marsh"});
  const std::string library = base::randomUuid();
  world.listenBrainz.addSimilar(
      nadia.artistId, {{orla.artistId, "Orla Vance"}, {library, "The Library Band"}, {kite.artistId, "Kite Parade"}});
  // Fen Lights is like both seeds: one card, and it ranks above what only one seed is like.
  world.listenBrainz.addSimilar(kite.artistId, {{fen.artistId, "Fen Lights"}, {orla.artistId, "Orla Vance"}});
  world.listenBrainz.setPopularity(orla.albumIds[1], 900);
  world.listenBrainz.setPopularity(orla.albumIds[0], 40);

  // Nadia Reyes appears twice, so the seeds weigh 2/3 and 1/3. The name to skip is given without
  // its article and in lower case, yet must match The Library Band.
  auto run = world.suggest({"Nadia Reyes", "Nadia Reyes", "Kite Parade"}, {"library band"});
  ASSERT_FALSE(run->error);
  // The callback gets the list again as albums become known: names alone at first, album titles
  // and covers by the end.
  ASSERT_GE(run->lists.size(), 3u);
  // Orla Vance is listed under both seeds and comes first; Fen Lights is listed under Kite Parade
  // only. Kite Parade itself was given as like Nadia Reyes but is a seed, so it gets no card.
  EXPECT_EQ(namesOf(run->lists.front()), (std::vector<std::string>{"Orla Vance", "Fen Lights"}));
  EXPECT_FALSE(run->lists.front()[0].albumTitle);
  const auto& last = run->lists.back();
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(last[0].albumTitle, "Salt Roads");
  EXPECT_EQ(last[0].releaseGroupId, orla.albumIds[1]);
  // Of the two seeds that led here, the card names the heavier one.
  EXPECT_EQ(last[0].seed, "Nadia Reyes");
  EXPECT_EQ(last[0].coverUri, world.services.coverArtAddress() + "/release-group/" + orla.albumIds[1] + "/front-500");
  EXPECT_EQ(last[0].albumPage(), "https://musicbrainz.org/release-group/" + orla.albumIds[1]);
  EXPECT_EQ(last[1].albumTitle, "Marsh");

  // The finder is built without a token, and none may turn up in a header or a body; the beginning
  // of the token is enough to find it in a body.
  for (const auto& request : world.listenBrainz.requests()) {
    EXPECT_FALSE(request.headers.get("Authorization")) << request.path;
    EXPECT_EQ(request.body.find("0b7a6c2e"), std::string::npos);
  }
  for (const auto& request : world.services.seen(Service::musicBrainz))
    EXPECT_FALSE(request.headers.get("Authorization")) << request.path;
  EXPECT_EQ(world.services.breaches(Service::musicBrainz), 0);
}

TEST(SuggestionFinder, NoSeedGivesOneEmptyListAndAServiceDownGivesAnError) {
  SuggestWorld world;
  auto none = world.suggest({"Various Artists", "Unknown"});
  EXPECT_FALSE(none->error);
  // The nested braces mean one list that is empty, not zero lists: the callback still runs once,
  // so a caller can tell having nothing to suggest from still waiting.
  EXPECT_EQ(none->lists, (std::vector<std::vector<Suggestion>>{{}}));
  EXPECT_TRUE(world.services.seen(Service::musicBrainz).empty());

  const auto nadia = world.services.addDiscography("Nadia Reyes", {});
  world.listenBrainz.addSimilar(nadia.artistId, {{base::randomUuid(), "Orla Vance"}});
  world.listenBrainz.setMode(support::StandInMode::error500);
  auto down = world.suggest({"Nadia Reyes"});
  ASSERT_TRUE(down->error);
  EXPECT_THROW(std::rethrow_exception(down->error), SuggestionError);
  EXPECT_TRUE(down->lists.empty());
  // The same failure that suggest reports as a SuggestionError gives an empty list here, so a
  // radio can go on without like artists.
  EXPECT_TRUE(base::runSync(world.finder->similarArtistNames("Nadia Reyes")).empty());

  world.listenBrainz.setMode(support::StandInMode::normal);
  EXPECT_EQ(base::runSync(world.finder->similarArtistNames("Nadia Reyes")), (std::vector<std::string>{"Orla Vance"}));
  EXPECT_TRUE(base::runSync(world.finder->similarArtistNames("Various Artists")).empty());
}

TEST(SuggestionFinder, SharesMusicBrainzsOneLimitWithTheArtworkFinder) {
  SuggestWorld world;
  const auto nadia = world.services.addDiscography("Nadia Reyes", {});
  std::vector<std::pair<std::string, std::string>> similar;
  // Eight like artists with an album each give the finder a long row of lookups to send through
  // the limiter.
  for (int i = 0; i < 8; ++i) {
    const auto made = world.services.addDiscography("Similar " + std::to_string(i), {"Album " + std::to_string(i)});
    similar.emplace_back(made.artistId, "Similar " + std::to_string(i));
  }
  world.listenBrainz.addSimilar(nadia.artistId, similar);
  world.services.addArtist("Kite Parade", "photo", 800, 800, "A. Person", "CC BY 4.0");
  auto artwork = artwork::testing::finderOver(world.services, world.clock, {}, world.musicBrainzLimit);
  std::vector<std::shared_ptr<artwork::ArtworkSearch>> searches;
  for (int i = 0; i < 3; ++i) searches.push_back(artwork->search(std::nullopt, "Kite Parade"));
  auto run = world.suggest({"Nadia Reyes"});
  ASSERT_TRUE(base::runUntil(
      [&] { return std::all_of(searches.begin(), searches.end(), [](const auto& s) { return s->done(); }); }));
  ASSERT_FALSE(run->error);
  EXPECT_EQ(run->lists.back().size(), 8u);
  // The lower bound shows that enough requests went out for the zero breaches below to mean
  // something.
  EXPECT_GT(world.services.requests(Service::musicBrainz), 12);
  EXPECT_EQ(world.services.breaches(Service::musicBrainz), 0);
}

TEST(SuggestionFinder, ListenPagesComeOnlyFromEachServicesOwnHost) {
  SuggestWorld world;
  const auto orla = world.services.addDiscography(
      "Orla Vance", {"Salt Roads"},
      {"javascript:alert(1)", "file:///etc/passwd", "https://open.spotify.com.evil.example/album/1",
       "https://evil.example/music.apple.com/album/2", "https://open.spotify.com/album/3",
       "https://music.youtube.com/playlist?list=4"});
  const Suggestion suggestion{.artistId = orla.artistId,
                              .artistName = "Orla Vance",
                              .seed = "Nadia Reyes",
                              .albumTitle = "Salt Roads",
                              .releaseGroupId = orla.albumIds[0]};
  const auto pages = base::runSync(world.finder->listenPages(suggestion));
  EXPECT_EQ(pages, (std::map<ListenService, std::string>{
                       {ListenService::spotify, "https://open.spotify.com/album/3"},
                       {ListenService::youtubeMusic, "https://music.youtube.com/playlist?list=4"}}));
  // No page was accepted for Apple Music, so the link falls back to a search for artist and title,
  // with the spaces escaped as %20.
  EXPECT_EQ(base::runSync(world.finder->listenLink(suggestion, ListenService::appleMusic)),
            "https://music.apple.com/search?term=Orla%20Vance%20Salt%20Roads");
  const auto asked = world.services.requests(Service::musicBrainz);
  EXPECT_EQ(base::runSync(world.finder->listenLink(suggestion, ListenService::spotify)),
            "https://open.spotify.com/album/3");
  // The pages read by listenPages are remembered, so a link to the same album costs no further
  // request.
  EXPECT_EQ(world.services.requests(Service::musicBrainz), asked);

  // An id that is no UUID never reaches a path.
  Suggestion forged = suggestion;
  forged.releaseGroupId = "../../ws/2/artist";
  EXPECT_TRUE(base::runSync(world.finder->listenPages(forged)).empty());
  EXPECT_FALSE(base::runSync(world.finder->listingOf(forged)));
  EXPECT_EQ(world.services.requests(Service::musicBrainz), asked);

  const auto listing = base::runSync(world.finder->listingOf(suggestion));
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->year, "2001");
  ASSERT_EQ(listing->tracks.size(), 3u);
  EXPECT_EQ(listing->tracks[1].trackName, "Salt Roads 2");
  EXPECT_EQ(listing->tracks[1].trackNumber, 2);
  EXPECT_EQ(listing->tracks[1].discNumber, 1);
  EXPECT_DOUBLE_EQ(*listing->tracks[1].length, 180.002);
  EXPECT_FALSE(listing->tracks[1].preview);
  EXPECT_FALSE(listing->link);
}

struct PreviewWorld {
  support::HandClock clock;
  ArtworkStandIns services{clock.now()};
  std::shared_ptr<ApplePreviews> previews = base::make<ApplePreviews>(
      base::make<net::HttpClient>(net::HttpClientOptions{.userAgent = base::userAgent("1.4.2")}),
      std::make_shared<base::WindowLimiter>(clock.now(), clock.delay()),
      ApplePreviewsOptions{.address = services.appleAddress(), .clipOrigin = services.clipAddress()});
};

TEST(ApplePreviews, KeepsOnlyClipsFromTheClipHostAndRemembersWhatItFound) {
  PreviewWorld world;
  const std::string clip = world.services.serveClip("/clips/1.m4a", "clip");
  // One accepted clip and three refused: a local file, an address on the search server instead of
  // the clip server, and the good address wrapped in another scheme. The tracks themselves stay in
  // the listing, only without a preview.
  world.services.addAppleAlbum(
      "Orla Vance", "Salt Roads", {"One", "Two", "Three", "Four"},
      {clip, "file:///home/user/music.flac", world.services.appleAddress() + "/clips/3.m4a", "edl://" + clip});
  const auto listing = base::runSync(world.previews->listing("Orla Vance", "Salt Roads"));
  ASSERT_TRUE(listing);
  ASSERT_EQ(listing->tracks.size(), 4u);
  EXPECT_EQ(listing->year, "1999");
  EXPECT_EQ(listing->link, "https://music.apple.com/us/album/1000");
  ASSERT_TRUE(listing->tracks[0].preview);
  EXPECT_EQ(listing->tracks[0].preview->previewUrl, clip);
  for (int i = 1; i < 4; ++i) EXPECT_FALSE(listing->tracks[i].preview) << i;
  EXPECT_EQ(listing->tracks[2].trackNumber, 3);
  EXPECT_DOUBLE_EQ(*listing->tracks[2].length, 200.0);

  const auto asked = world.services.requests(Service::apple);
  // Names are matched whatever their case, so this listing comes from memory and the request count
  // stays as it was.
  EXPECT_TRUE(base::runSync(world.previews->listing("orla vance", "SALT ROADS")));
  EXPECT_EQ(world.services.requests(Service::apple), asked);

  // A failure is not kept: the next listing asks again.
  EXPECT_FALSE(base::runSync(world.previews->listing("Nobody", "Nothing")));
  world.services.setMode(Service::apple, ArtworkStandIns::Mode::error500);
  EXPECT_THROW(base::runSync(world.previews->listing("Fen Lights", "Marsh")), ApplePreviewError);
  world.services.setMode(Service::apple, ArtworkStandIns::Mode::normal);
  world.services.addAppleAlbum("Fen Lights", "Marsh", {"Reed"}, {clip});
  EXPECT_TRUE(base::runSync(world.previews->listing("Fen Lights", "Marsh")));

  // The default clip host takes https only.
  const ApplePreviews standard(nullptr, nullptr);
  EXPECT_TRUE(standard.clipAt("https://audio-ssl.itunes.apple.com/a/b.m4a"));
  EXPECT_FALSE(standard.clipAt("http://audio-ssl.itunes.apple.com/a/b.m4a"));
  EXPECT_FALSE(standard.clipAt("https://audio-ssl.itunes.apple.com.evil.example/a.m4a"));
}

/// A library whose artists' tracks are found by artist.
class ArtistSource : public support::FakeSource {
 public:
  using FakeSource::FakeSource;
  // Looks through the whole library for an exact artist id; an unknown id gives an empty list, not
  // a failure.
  base::Task<kz::TrackList> tracksForArtist(std::string artistId) override {
    std::vector<kz::Track> out;
    for (const auto& track : all())
      if (track->artistId == artistId) out.push_back(track);
    co_return kz::TrackList(out);
  }
};

TEST(SimilarLibraryArtists, ARadioAddsLikeArtistsOfTheLibraryOnlyWhileAllowed) {
  SuggestWorld world;
  const auto nadia = world.services.addDiscography("Nadia Reyes", {});
  // These ids are random and unknown to the library, so a match can come only from the name; one
  // is in capitals to test the folding.
  world.listenBrainz.addSimilar(nadia.artistId, {{base::randomUuid(), "Orla Vance"},
                                                 {base::randomUuid(), "Not In The Library"},
                                                 {base::randomUuid(), "FEN LIGHTS"}});
  const std::vector<kz::Artist> artists = {
      kz::Artist({.id = "f~a1", .name = "Nadia Reyes"}), kz::Artist({.id = "f~a2", .name = "Fen Lights"}),
      kz::Artist({.id = "f~a3", .name = "Orla Vance"}), kz::Artist({.id = "f~a4", .name = "Kite Parade"})};
  std::vector<kz::Track> tracks;
  // Twelve tracks dealt out in turn give each artist three, for example tracks 0, 4 and 8 to Nadia
  // Reyes.
  for (int i = 0; i < 12; ++i)
    tracks.push_back(kz::Track({.id = "f~t" + std::to_string(i),
                                .title = "T" + std::to_string(i),
                                .artistName = artists[static_cast<std::size_t>(i % 4)]->name,
                                .artistId = artists[static_cast<std::size_t>(i % 4)]->id,
                                .duration = std::chrono::seconds(200)}));
  auto library = base::make<ArtistSource>(tracks);
  bool allowed = false;
  std::weak_ptr<SuggestionFinder> finder = world.finder;
  // The hook holds the finder weakly and uses it without a check, which works because world
  // outlives each use in this test. The flag is captured by reference, so changing it later
  // affects the hook already built.
  auto hook = playback::similarLibraryArtists(
      {.allowed = [&allowed] { return allowed; },
       .namesLike = [finder](std::string name) { return finder.lock()->similarArtistNames(std::move(name)); },
       .artistsOf = [artists](kz::LibraryFilter) { return base::completed(kz::ArtistList(artists)); }});
  const kz::RadioSeed seed{.kind = kz::RadioKind::artist,
                           .id = "f~a1",
                           .title = "Nadia Reyes",
                           .artistId = "f~a1",
                           .artistName = "Nadia Reyes"};
  // Builds a new mix on each call, so the second result owes nothing to the first pool. Each track
  // above has an artist id, which the dereference relies on.
  const auto poolArtists = [&] {
    auto mix = base::make<playback::RadioMix>(seed, std::nullopt, 7, hook);
    (void)base::runSync(mix->fresh(library, std::nullopt, std::nullopt, {}, 1));
    std::set<std::string> ids;
    for (const auto& track : mix->pool()) ids.insert(*track->artistId);
    return ids;
  };

  // Off: the radio keeps to the seed's own artist and nothing is asked.
  EXPECT_EQ(poolArtists(), (std::set<std::string>{"f~a1"}));
  EXPECT_TRUE(world.listenBrainz.requests().empty());
  EXPECT_TRUE(world.services.seen(Service::musicBrainz).empty());

  // On: the like artists the library has join, matched by folded name; the rest are skipped.
  allowed = true;
  // Kite Parade stays out: it is in the library but not among the like artists.
  EXPECT_EQ(poolArtists(), (std::set<std::string>{"f~a1", "f~a2", "f~a3"}));
  for (const auto& request : world.listenBrainz.requests()) EXPECT_FALSE(request.headers.get("Authorization"));
}

}  // namespace
}  // namespace suggestions
