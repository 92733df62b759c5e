/*
 * Runs the artwork finder against local services started by the tests, with its rate limits on a
 * clock moved by hand, so minutes of waiting cost no real time. A search returns at once and fills
 * while the loop turns; tests wait for done() and then read found(), failed() and error(). A
 * candidate found that way is passed on to download() or sizeOf(). The last two tests call the
 * parsing helpers and ArtworkSearch directly, with no server between.
 */
#include "artwork/artwork_finder.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "artwork/apple_art.hpp"
#include "artwork/finder_over_stand_ins.hpp"
#include "artwork/musicbrainz_art.hpp"
#include "artwork/pictures.hpp"
#include "base/loop.hpp"
#include "base/product.hpp"
#include "base/rate_limiter.hpp"
#include "base/window_limiter.hpp"
#include "net/http_client.hpp"
#include "support/artwork_stand_ins.hpp"

namespace artwork {
namespace {

using namespace std::chrono_literals;
using support::ArtworkStandIns;
using Service = ArtworkStandIns::Service;
using Mode = ArtworkStandIns::Mode;
using testing::decodedSize;
using testing::makePicture;

/// The finder over both services at the stand-ins, with the program's limits on the hand clock.
struct FinderWorld {
  // Members are built in this order, and the order matters: the services take the clock's time,
  // and the finder is made from both.
  support::HandClock clock;
  ArtworkStandIns services{clock.now()};
  std::string userAgent = base::userAgent("1.4.2");
  std::vector<std::string> reported;
  // The callback keeps a pointer to this object, so a FinderWorld must stay where it was made; a
  // copy's finder would still write into the first one's list.
  std::shared_ptr<ArtworkFinder> finder = testing::finderOver(
      services, clock, [this](const std::string& service, const std::exception_ptr&) { reported.push_back(service); });
  std::shared_ptr<net::HttpClient> http = base::make<net::HttpClient>();

  // Uses EXPECT because ASSERT cannot return from a function with a result. After a timeout the
  // unfinished search is still returned, and the test goes on with whatever it has found.
  std::shared_ptr<ArtworkSearch> searchDone(std::optional<std::string> album, std::string artist) {
    auto search = finder->search(std::move(album), std::move(artist));
    EXPECT_TRUE(base::runUntil([&] { return search->done(); }));
    return search;
  }
};

// Keeps order and repeats, so comparing the names also checks how many finds there are and how
// they are sorted.
std::vector<std::string> sourcesOf(const std::vector<ArtworkCandidate>& found) {
  std::vector<std::string> names;
  for (const auto& c : found) names.push_back(c.source);
  return names;
}

TEST(ArtworkFinder, AnAlbumSearchGivesApplesCoversFirstThenTheArchivesSendingOnlyTheNames) {
  FinderWorld world;
  world.services.addAlbum("Nadia Reyes", "Harbour Lights", "1997", makePicture(600, 600), makePicture(500, 500));
  // The same title by another artist: it must not show up among the finds, which proves that the
  // artist is compared and not the album alone.
  world.services.addAlbum("Someone Else", "Harbour Lights", "2004", makePicture(600, 600), makePicture(500, 500));

  auto search = world.finder->search("Harbour Lights", "Nadia Reyes");
  // Both services are listed before the loop has turned, so a view can show them as busy from the
  // start.
  EXPECT_EQ(search->searching(), (std::vector<std::string>{"Apple Music", "MusicBrainz"}));
  ASSERT_TRUE(base::runUntil([&] { return search->done(); }));
  const auto found = search->found();
  ASSERT_EQ(sourcesOf(found), (std::vector<std::string>{"Apple Music", "Cover Art Archive"}));
  EXPECT_EQ(found[0].label, "Harbour Lights · 1997");
  // The preview and the full picture come from one address, with only the size in its last part
  // changed.
  EXPECT_TRUE(found[0].previewUrl.ends_with("/300x300bb.jpg")) << found[0].previewUrl;
  EXPECT_TRUE(found[0].fullUrl.ends_with("/3000x3000bb.jpg")) << found[0].fullUrl;
  EXPECT_TRUE(found[1].previewUrl.ends_with("?500")) << found[1].previewUrl;
  EXPECT_TRUE(search->failed().empty());
  EXPECT_FALSE(search->error());

  // Only the names travel, with the program's User-Agent.
  for (auto service : {Service::apple, Service::musicBrainz, Service::coverArt}) {
    // Only "term" and "query" may hold the artist's name. The loop passes if a service had no
    // requests, but the at(0) calls below throw if Apple or MusicBrainz was never asked.
    for (const auto& request : world.services.seen(service)) {
      EXPECT_EQ(request.headers.get("User-Agent"), world.userAgent);
      for (const auto& [name, value] : request.query)
        EXPECT_TRUE(name == "term" || name == "query" || value.find("Nadia") == std::string::npos) << name;
    }
  }
  EXPECT_EQ(world.services.seen(Service::apple).at(0).queryValue("term"), "Nadia Reyes Harbour Lights");
  // Each name is a quoted phrase tied to its field, whereas Apple gets artist and album as plain
  // words in one term.
  EXPECT_EQ(world.services.seen(Service::musicBrainz).at(0).queryValue("query"),
            "releasegroup:\"Harbour Lights\" AND artist:\"Nadia Reyes\"");
}

TEST(ArtworkFinder, AnArtistPhotoComesFromCommonsAtAtMostThreeThousandWithItsCredit) {
  FinderWorld world;
  world.services.addArtist("Nadia Reyes", makePicture(400, 300), 4000, 3000,
                           "<a href=\"//commons.wikimedia.org/wiki/User:Jane\">Jane &amp; Doe</a>", "CC BY-SA 4.0");
  auto search = world.finder->search(std::nullopt, "Nadia Reyes");
  // Apple's search has no pictures of artists.
  EXPECT_EQ(search->searching(), std::vector<std::string>{"MusicBrainz"});
  ASSERT_TRUE(base::runUntil([&] { return search->done(); }));
  const auto found = search->found();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].source, "Wikimedia Commons");
  // The original is 4000 by 3000. Held to a width of 3000 it shrinks by 3/4, so the height becomes
  // 2250.
  EXPECT_EQ(found[0].width, 3000);
  EXPECT_EQ(found[0].height, 2250);
  // The author arrives as HTML: the link's tags are removed and "&amp;" is decoded before the
  // licence is joined on.
  EXPECT_EQ(found[0].credit, "Jane & Doe · CC BY-SA 4.0");
  EXPECT_TRUE(found[0].fullUrl.ends_with("?width=3000")) << found[0].fullUrl;
  EXPECT_EQ(world.services.seen(Service::commons).at(0).queryValue("iiurlwidth"), "3000");
  EXPECT_EQ(world.services.requests(Service::apple), 0);
  // The preview is a rendition Commons makes, reached through its redirect.
  const auto preview = base::runSync(world.http->send(net::Request{.url = found[0].previewUrl}));
  EXPECT_EQ(decodedSize(preview.body), std::make_pair(400, 300));
}

TEST(ArtworkFinder, ServicesThatFailAreNamedAndOnlyAllFailingGivesAnError) {
  // A single failing service is only named in failed, since the other one still gave pictures.
  // With both down there is an error: a server error may be tried again, while an unreadable
  // answer may not, as asking again would likely bring the same.
  const struct {
    Mode apple, musicBrainz;
    std::vector<std::string> sources, failed;
    std::optional<std::string> error;
    bool mayRetry;
  } cases[] = {
      {Mode::error500, Mode::normal, {"Cover Art Archive"}, {"Apple Music"}, std::nullopt, false},
      {Mode::normal, Mode::html, {"Apple Music"}, {"MusicBrainz"}, std::nullopt, false},
      {Mode::error500,
       Mode::error500,
       {},
       {"Apple Music", "MusicBrainz"},
       "Could not reach the artwork services. Check your connection.",
       true},
      {Mode::badJson,
       Mode::badJson,
       {},
       {"Apple Music", "MusicBrainz"},
       "sent an answer that could not be read.",
       false},
  };
  for (const auto& c : cases) {
    // A new world for each case, so that neither the limiters nor the reported names carry over
    // from the one before.
    FinderWorld world;
    world.services.addAlbum("Nadia Reyes", "Harbour Lights", "1997", makePicture(60, 60), makePicture(50, 50));
    world.services.setMode(Service::apple, c.apple);
    world.services.setMode(Service::musicBrainz, c.musicBrainz);
    auto search = world.searchDone("Harbour Lights", "Nadia Reyes");
    EXPECT_EQ(sourcesOf(search->found()), c.sources);
    EXPECT_EQ(search->failed(), c.failed);
    auto reported = world.reported;
    // The services may fail in either order, so the names are sorted; the expected lists are
    // already in alphabetical order.
    std::sort(reported.begin(), reported.end());
    EXPECT_EQ(reported, c.failed);
    // Must be an ASSERT: the lines below dereference the error whenever one is expected.
    ASSERT_EQ(search->error().has_value(), c.error.has_value());
    if (c.error) {
      // Compares only the end, which leaves the message free to begin with something else, such as
      // who sent the answer.
      EXPECT_TRUE(std::string(search->error()->what()).ends_with(*c.error)) << search->error()->what();
      EXPECT_EQ(search->error()->mayRetry(), c.mayRetry);
    }
  }
}

TEST(ArtworkFinder, TwentyFiveSearchesKeepBothServicesLimitsWithoutARefusal) {
  // Each service's limiter waits on a clock of its own, on which that service judges: one limiter's wait then never
  // moves the time under the other's request on its way, which would stamp that request's arrival late.
  support::HandClock appleClock, musicBrainzClock;
  ArtworkStandIns services{appleClock.now()};
  services.judgeOn(Service::musicBrainz, musicBrainzClock.now());
  // The limiter passed last replaces the shared clock for MusicBrainz: one request a second, on
  // the same clock by which that service judges.
  const auto finder =
      testing::finderOver(services, appleClock, {},
                          std::make_shared<base::RateLimiter>(1s, musicBrainzClock.now(), musicBrainzClock.delay()));
  std::vector<std::shared_ptr<ArtworkSearch>> searches;
  for (int i = 0; i < 25; ++i) {
    const std::string album = "Album " + std::to_string(i);
    services.addAlbum("Nadia Reyes", album, "2001", makePicture(60, 60), makePicture(50, 50));
    // All searches are started before the loop turns, so they queue at the limiters together,
    // which is the hardest case for them.
    searches.push_back(finder->search(album, "Nadia Reyes"));
  }
  ASSERT_TRUE(base::runUntil(
      [&] { return std::all_of(searches.begin(), searches.end(), [](const auto& s) { return s->done(); }); }));
  // Two finds each means that no search lost a service on the way; a refused request would leave
  // one short.
  for (const auto& search : searches) EXPECT_EQ(search->found().size(), 2u);
  EXPECT_EQ(services.breaches(Service::apple), 0);
  EXPECT_EQ(services.breaches(Service::musicBrainz), 0);
  const auto apple = services.arrivals(Service::apple);
  ASSERT_EQ(apple.size(), 25u);
  // Compares each request with the one 20 places earlier. If those are at least 60 seconds apart,
  // no span shorter than a minute holds more than 20 requests. The check starts at index 20, the
  // first that has such a partner.
  for (std::size_t i = 20; i < apple.size(); ++i) EXPECT_GE(apple[i] - apple[i - 20], base::Duration(60s));
  // No more waiting than the limits ask: the 21st search goes the window (a minute and the second kept spare) after
  // the first.
  EXPECT_EQ(apple[20] - apple[0], base::WindowLimiter::kWindow);
  const auto musicBrainz = services.arrivals(Service::musicBrainz);
  ASSERT_EQ(musicBrainz.size(), 25u);
  for (std::size_t i = 1; i < musicBrainz.size(); ++i)
    EXPECT_GE(musicBrainz[i] - musicBrainz[i - 1], base::Duration(1s));
}

TEST(ArtworkFinder, StoppingASearchEndsItAtOnceWithNothingMoreReleased) {
  FinderWorld world;
  world.services.addAlbum("Nadia Reyes", "Harbour Lights", "1997", makePicture(60, 60), makePicture(50, 50));
  // MusicBrainz never answers, which holds the search half done until stop() is called.
  world.services.setMode(Service::musicBrainz, Mode::hang);
  auto search = world.finder->search("Harbour Lights", "Nadia Reyes");
  ASSERT_TRUE(base::runUntil([&] { return search->searching() == std::vector<std::string>{"MusicBrainz"}; }));
  // Apple's finds are shown while the slower service is still busy, since nothing ranks above
  // them.
  EXPECT_EQ(sourcesOf(search->found()), std::vector<std::string>{"Apple Music"});
  int told = 0;
  auto listening = search->listen([&] { ++told; });
  search->stop();
  EXPECT_TRUE(search->done());
  EXPECT_TRUE(search->stopped());
  EXPECT_TRUE(search->searching().empty());
  EXPECT_FALSE(search->error());
  // Checked without turning the loop: listeners are told within stop() itself. The second stop()
  // finds the search already ended and tells nobody.
  EXPECT_EQ(told, 1);
  search->stop();
  EXPECT_EQ(told, 1);
  // Gives the dropped request time to come back as a failure. Stopping is the user's choice, so it
  // must not be reported as a service that failed.
  base::runUntil([] { return false; }, 30ms);
  EXPECT_TRUE(world.reported.empty());
}

TEST(ArtworkFinder, DownloadsFitThePictureOrSayWhyNot) {
  FinderWorld world;
  world.services.addAlbum("Nadia Reyes", "Harbour Lights", "1997", makePicture(5000, 4000), makePicture(50, 50));
  auto search = world.searchDone("Harbour Lights", "Nadia Reyes");
  const auto apple = search->found().at(0);
  const kz::Bytes bytes = base::runSync(world.finder->download(apple), 60s);
  // The served picture is 5000 by 4000. Its longer side is brought down to 3000, a factor of 0.6,
  // so the height becomes 2400.
  EXPECT_EQ(decodedSize(std::string(bytes.begin(), bytes.end())), std::make_pair(3000, 2400));

  // Downloads from another address and returns the message with the retry flag. A download that
  // succeeds gives an empty message, which matches none of the expectations, and an exception of
  // another type is not caught and fails the test.
  auto failure = [&](std::string url) -> std::pair<std::string, bool> {
    ArtworkCandidate candidate = apple;
    candidate.fullUrl = std::move(url);
    try {
      (void)base::runSync(world.finder->download(candidate), 60s);
    } catch (const ArtworkSearchError& error) {
      return {error.what(), error.mayRetry()};
    }
    return {"", false};
  };
  EXPECT_EQ(failure(world.services.servePicture("/gone.jpg", "", 404)),
            std::make_pair(std::string("The image could not be downloaded (404)."), false));
  // The length 29 has to be given because the literal contains zero bytes; without it the string
  // would end at the first of them. It must be changed along with the literal.
  std::string huge = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\xc3\x50\0\0\xc3\x50\x08\x02\0\0\0", 29);
  huge += std::string(8192, '\x42');
  EXPECT_EQ(failure(world.services.servePicture("/huge.png", huge)),
            std::make_pair(std::string("That image could not be read."), false));
  // A web page in place of a picture, as a sign-in page would be, is turned down by its content.
  EXPECT_EQ(failure(world.services.servePicture("/page.html", "<html>Sign in</html>")),
            std::make_pair(std::string("That image could not be read."), false));
  // Of these failures only the missing connection may be tried again; the others would end the
  // same way.
  EXPECT_EQ(failure("http://127.0.0.1:9/none.jpg"),
            std::make_pair(std::string("Could not reach the artwork services. Check your connection."), true));
  EXPECT_EQ(failure("file:///etc/passwd").first, "That image could not be read.");
}

TEST(ArtworkFinder, SizesComeFromTheCandidateOrOneProbeOfThePicture) {
  FinderWorld world;
  world.services.addAlbum("Nadia Reyes", "Harbour Lights", "1997", makePicture(1400, 1400), makePicture(50, 50));
  auto search = world.searchDone("Harbour Lights", "Nadia Reyes");
  const auto apple = search->found().at(0);
  // The search may have fetched pictures already, so the check below counts from here.
  const std::size_t before = world.services.pictureRequests();
  auto first = world.finder->sizeOf(apple);
  // Asked before the first answer is in, so both calls must share one fetch; the count may go up
  // by one only.
  auto second = world.finder->sizeOf(apple);
  EXPECT_EQ(base::runSync(first), (PictureSize{1400, 1400}));
  EXPECT_EQ(base::runSync(second), (PictureSize{1400, 1400}));
  EXPECT_EQ(world.services.pictureRequests(), before + 1);

  // A candidate that brings its own width and height is believed without a request. The address
  // leads nowhere, so a fetch could not give this size.
  ArtworkCandidate sized = apple;
  sized.fullUrl = "http://127.0.0.1:9/elsewhere.jpg";
  sized.width = 800;
  sized.height = 600;
  EXPECT_EQ(base::runSync(world.finder->sizeOf(sized)), (PictureSize{800, 600}));
  ArtworkCandidate broken = apple;
  broken.fullUrl = world.services.servePicture("/page.html", "<html>Sign in</html>");
  // A size that cannot be found is an empty result and not an exception, unlike a failed download.
  EXPECT_EQ(base::runSync(world.finder->sizeOf(broken)), std::nullopt);
}

TEST(ArtworkFinder, AnswersCannotPointAnywhereButTheWebOrChangeTheQuery) {
  const std::string answer = R"json({"results": [
    {"collectionName": "Harbour Lights", "artistName": "Nadia Reyes", "artworkUrl100": "javascript:alert(1)"},
    {"collectionName": "Harbour Lights", "artistName": "Nadia Reyes", "artworkUrl100": "file:///etc/100x100bb.jpg"},
    {"collectionName": "Harbour Lights (Deluxe)", "artistName": "Nadia Reyes",
     "artworkUrl100": "https://is1.example/a/100x100bb.jpg"},
    {"collectionName": "Other Record", "artistName": "Nadia Reyes", "artworkUrl100": "https://is1.example/b/100x100bb.jpg"}]})json";
  // Of the four results, two have addresses that are not web addresses and one is another record.
  // The deluxe edition stays, because an addition in brackets does not make it a different album.
  const auto covers = AppleArt::coversIn(answer, {"Harbour Lights", "Nadia Reyes"});
  ASSERT_EQ(covers.size(), 1u);
  // The size in the last part of the address is rewritten from 100x100 to 3000x3000; the rest is
  // untouched.
  EXPECT_EQ(covers[0].fullUrl, "https://is1.example/a/3000x3000bb.jpg");

  // Case, a leading "The" and a bracketed addition do not count. What remains must be equal, not
  // just begin alike, or "Album 1" would match "Album 10".
  EXPECT_TRUE(namesMatch("The Harbour Lights", "harbour lights (Remastered 2011)"));
  EXPECT_FALSE(namesMatch("Album 1", "Album 10"));
  EXPECT_FALSE(namesMatch("", "Album"));

  // Quotes and backslashes in a name are escaped; otherwise a quote would end the phrase early and
  // the rest would be read as search syntax.
  EXPECT_EQ(MusicBrainzArt::phrase("artist", R"(Sly "Stone" \ Co)"), R"(artist:"Sly \"Stone\" \\ Co")");
  const struct {
    const char* url = nullptr;
    std::optional<std::string> file;
  } links[] = {
      {"https://commons.wikimedia.org/wiki/File:Nadia_Reyes_2019.jpg", "File:Nadia_Reyes_2019.jpg"},
      {"https://commons.wikimedia.org/wiki/File:Na%C3%AFve.jpg", "File:Na\xc3\xafve.jpg"},
      {"https://elsewhere.example/wiki/File:Nadia.jpg", std::nullopt},
      {"https://commons.wikimedia.org/wiki/File:a/../../x.jpg", std::nullopt},
      {"https://commons.wikimedia.org/wiki/Category:Nadia", std::nullopt},
      {"ftp://commons.wikimedia.org/wiki/File:Nadia.jpg", std::nullopt},
  };
  // A link counts only with a web scheme, the Commons host and a File: page. The name is
  // percent-decoded, and one with slashes is refused, so it cannot lead to another path.
  for (const auto& link : links) EXPECT_EQ(MusicBrainzArt::commonsFile(link.url), link.file) << link.url;
}

TEST(ArtworkSearch, ReleasesFindsInTheOrderOfTiersWhateverOrderTheyArrive) {
  // The second value is the tier, and lower tiers are shown first. The services stand in tier
  // order here, so 0, 1 and 2 in the calls below are place and tier alike.
  auto search = base::make<ArtworkSearch>(
      std::vector<ArtworkSearch::Service>{{"Apple Music", 0}, {"Other", 1}, {"MusicBrainz", 2}});
  auto find = [](std::string source, std::string url) {
    return ArtworkCandidate{.source = source, .previewUrl = url, .fullUrl = url};
  };
  search->add(2, {find("Cover Art Archive", "https://x/1")});
  search->add(1, {find("Other", "https://x/2")});
  // Both finds are held back: a service of a better tier is still busy, and showing them now would
  // make them jump down when its finds come in.
  EXPECT_TRUE(search->found().empty());
  search->add(0, {find("Apple Music", "https://x/3")});
  EXPECT_EQ(sourcesOf(search->found()), std::vector<std::string>{"Apple Music"});
  search->finish(0);
  // Ending tier 0 releases tier 1 although that one is still searching, while tier 2 keeps waiting
  // for it.
  EXPECT_EQ(sourcesOf(search->found()), (std::vector<std::string>{"Apple Music", "Other"}));
  // The same picture found again is not shown twice.
  search->add(1, {find("Other", "https://x/3")});
  // Ending with an error also clears the way for the next tier, and what the service found before
  // it failed is kept.
  search->finish(1, ArtworkSearchError("Other is busy. Try again later.", true));
  EXPECT_EQ(sourcesOf(search->found()), (std::vector<std::string>{"Apple Music", "Other", "Cover Art Archive"}));
  EXPECT_FALSE(search->done());
  search->finish(2);
  EXPECT_TRUE(search->done());
  EXPECT_EQ(search->failed(), std::vector<std::string>{"Other"});
  // One service failed, but the others ended well, so the search as a whole has no error.
  EXPECT_FALSE(search->error());

  // A search with no service is done at once and finds nothing, with no error.
  auto none = base::make<ArtworkSearch>(std::vector<ArtworkSearch::Service>{});
  EXPECT_TRUE(none->done());
  EXPECT_FALSE(none->error());
}

}  // namespace
}  // namespace artwork
