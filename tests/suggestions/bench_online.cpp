// The online services at scale, each round twice. Scrobbling: 10,000 plays queued while the keyring is locked, then
// sent to both stand-ins once it opens (10 imports to ListenBrainz, 200 scrobbles to Last.fm at its pace), timed
// against a bare HTTP client posting the same bodies at the same pace. Lookups: covers for 1,000 albums searched
// through the program's real limits (MusicBrainz a request a second, Apple's search 20 in any minute) while
// suggestions run beside them, on a clock sped up 60 times that the stand-ins judge by too. Figures: the flush's
// time over the bare client's, requests that broke a documented window, the lookups' virtual time against the
// least the limits allow, the longest the UI thread was held, and what a second round leaves in unshared memory
// over the first, with the program's part of it (the heap in use once the stand-ins are gone) beside it.
//
// The stand-ins judge a window by when requests reach them, on the sped clock, so a millisecond that the way from
// the limit to the service adds to one request more than to the next counts as 60: the worst shortfall is printed
// in real milliseconds beside the breaches. Measured with stamps at the limit's release, the socket write and the
// arrival, MusicBrainz's breaches came from either way (a new connection or a busy loop held one request 5 to 19 ms
// before its write, or its arrival 8.5 ms after), so its limit counts the gap from the answer before, which no delay
// on the way can shorten.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "artwork/apple_art.hpp"
#include "artwork/artwork_finder.hpp"
#include "artwork/musicbrainz_art.hpp"
#include "base/async.hpp"
#include "base/clock.hpp"
#include "base/loop.hpp"
#include "base/product.hpp"
#include "base/rate_limiter.hpp"
#include "base/window_limiter.hpp"
#include "net/http_client.hpp"
#include "scrobble/lastfm_scrobbler.hpp"
#include "scrobble/listenbrainz_scrobbler.hpp"
#include "scrobble/scrobble_fixture.hpp"
#include "suggestions/suggestion_finder.hpp"
#include "support/artwork_stand_ins.hpp"
#include "support/bench.hpp"
#include "support/scrobble_stand_ins.hpp"

namespace {

using namespace std::chrono_literals;
using support::ArtworkStandIns;
using Service = ArtworkStandIns::Service;

constexpr int kAlbums = 1000;
constexpr int kSpeed = 60;
constexpr int kAppleWindow = 20;
constexpr base::Duration kAppleMinute{60'000};

/// Time that runs 60 times faster than the real clock: the limits wait a sixtieth of what they ask, and the
/// stand-ins judge requests by the same time.
struct SpedClock {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  base::TimePoint now() const {
    const auto real = std::chrono::steady_clock::now() - start;
    return base::TimePoint(std::chrono::duration_cast<base::Duration>(real * kSpeed));
  }
  std::function<base::TimePoint()> nowFn() const {
    return [this] { return now(); };
  }
  static std::function<base::Task<>(base::Duration)> delayFn() {
    return [](base::Duration wait) {
      // Rounded up: a limit never waits less than it asked for.
      return base::sleepFor(base::Duration((wait.count() + kSpeed - 1) / kSpeed));
    };
  }
};

void printStretches(const char* phase, int round, const support::HoldMeter& meter) {
  const auto& longest = meter.longestStretch();
  const auto& busiest = meter.busiestStretch();
  std::printf("%s %d: longest stretch %.2f ms (%.2f running, %.2f ready), busiest %.2f ms (%.2f running, %.2f ready)\n",
              phase, round, longest.wall, longest.running, longest.ready, busiest.wall, busiest.running, busiest.ready);
}

struct Round {
  base::Duration virtualTime{0};
  base::Duration least{0};
  int breaches = 0;
  double held = 0;
  double unshared = 0;
  double inUse = 0;
};

/// The least virtual time `count` requests need under a window of `perWindow` in `window`.
base::Duration leastFor(int count, int perWindow, base::Duration window) {
  if (count <= 0) return base::Duration(0);
  return window * ((count - 1) / perWindow);
}

/// Unshared memory in MB once the allocator has handed back the pages it only keeps free. The stand-ins live in this
/// process and keep every request they took (some 20 MB in a flush round, on threads of their own); freed, those
/// pages stay with the allocator as free space that the next round may or may not fit into, and a reading of them
/// would be the peers' churn, not what the program keeps.
double unsharedNow() {
  const auto untrimmed = support::memoryOf(getpid());
  malloc_trim(0);
  const auto memory = support::memoryOf(getpid());
  if (untrimmed && memory)
    std::printf("unshared %.2f MB, %.2f MB once the free pages are handed back\n", untrimmed->unshared,
                memory->unshared);
  return memory ? memory->unshared : 0;
}

/// The heap as the allocator counts it, in MB: what is in use, and what it keeps free for later; answers what is in
/// use. Read once a round's stand-ins are gone (or have dropped what they kept), the heap in use is the program's part
/// of the unshared memory: the stand-ins' freed blocks, among the few they still hold or the allocator's own, stay in
/// their arenas' pages however a hand-back goes, and in one flush round of three made 4 MB of unshared growth while
/// the heap in use grew 0.3 MB as in every other.
double printHeap(const char* phase, int round) {
  const auto info = mallinfo2();
  const double inUse = static_cast<double>(info.uordblks) / (1024 * 1024);
  std::printf("%s %d: heap %.2f MB in use, %.2f MB kept free\n", phase, round, inUse,
              static_cast<double>(info.fordblks) / (1024 * 1024));
  return inUse;
}

/// How far short of their window the requests that broke it arrived, in the test's time: the worst shortfall,
/// over the `from`th arrival on. The limits keep the starts apart, so a shortfall is what the way from the limit to
/// the service added to the earlier request over the later one, sped up with the clock.
base::Duration worstShortfall(const std::vector<base::TimePoint>& arrivals, std::size_t from, std::size_t perWindow,
                              base::Duration window) {
  base::Duration worst{0};
  for (std::size_t i = std::max(from, perWindow); i < arrivals.size(); ++i) {
    const auto apart = std::chrono::duration_cast<base::Duration>(arrivals[i] - arrivals[i - perWindow]);
    if (apart < window) worst = std::max(worst, window - apart);
  }
  return worst;
}

base::Task<> suggestBeside(std::shared_ptr<suggestions::SuggestionFinder> finder, std::shared_ptr<bool> done) {
  try {
    co_await finder->suggest({"Nadia Reyes"}, base::completed(std::set<std::string>()),
                             [](std::vector<suggestions::Suggestion>) {});
  } catch (const std::exception& error) {
    std::fprintf(stderr, "suggestions failed: %s\n", error.what());
  }
  *done = true;
}

using Searches = std::vector<std::shared_ptr<artwork::ArtworkSearch>>;

/// Starts a round's searches 50 at a time with a turn of the loop between: all 1,000 in one turn held the thread
/// over 5 ms by themselves, a burst of the bench's making (a user starts one search at a time).
base::Task<> startSearches(std::shared_ptr<artwork::ArtworkFinder> finder, std::shared_ptr<Searches> searches,
                           int round, std::shared_ptr<bool> all) {
  searches->reserve(kAlbums);
  for (int i = 0; i < kAlbums; ++i) {
    searches->push_back(finder->search("Album " + std::to_string(round) + "-" + std::to_string(i),
                                       "Artist " + std::to_string(round) + "-" + std::to_string(i)));
    if (i % 50 == 49) co_await base::sleepFor(base::Duration(1));
  }
  *all = true;
}

Round lookups(SpedClock& clock, ArtworkStandIns& services, support::ListenBrainzStandIn& listenBrainz,
              const std::shared_ptr<artwork::ArtworkFinder>& finder,
              const std::shared_ptr<suggestions::SuggestionFinder>& suggester, int round) {
  Round out;
  const int appleBefore = services.requests(Service::apple);
  const int brainzBefore = services.requests(Service::musicBrainz);
  const int breachesBefore = services.breaches(Service::apple) + services.breaches(Service::musicBrainz);
  support::HoldMeter meter;
  const auto started = clock.now();
  auto searches = std::make_shared<Searches>();
  auto allStarted = std::make_shared<bool>(false);
  base::spawn(startSearches(finder, searches, round, allStarted));
  // Suggestions share MusicBrainz's one limit with the searches.
  auto suggested = std::make_shared<bool>(false);
  base::spawn(suggestBeside(suggester, suggested));
  (void)listenBrainz;
  const bool finished = base::runUntil(
      [&] {
        return *suggested && *allStarted &&
               std::all_of(searches->begin(), searches->end(), [](const auto& search) { return search->done(); });
      },
      std::chrono::minutes(10));
  if (!finished) std::fprintf(stderr, "the lookups did not finish in 10 minutes\n");
  out.virtualTime = std::chrono::duration_cast<base::Duration>(clock.now() - started);
  out.held = meter.longestRunning();
  printStretches("lookups", round, meter);
  const int apple = services.requests(Service::apple) - appleBefore;
  const int brainz = services.requests(Service::musicBrainz) - brainzBefore;
  out.least = std::max(leastFor(apple, kAppleWindow, kAppleMinute), leastFor(brainz, 1, artwork::kMusicBrainzGap));
  out.breaches = services.breaches(Service::apple) + services.breaches(Service::musicBrainz) - breachesBefore;
  const auto appleShort = worstShortfall(services.arrivals(Service::apple), static_cast<std::size_t>(appleBefore),
                                         kAppleWindow, kAppleMinute);
  const auto brainzShort = worstShortfall(services.arrivals(Service::musicBrainz),
                                          static_cast<std::size_t>(brainzBefore), 1, std::chrono::seconds(1));
  std::printf("round %d: %d breaches; worst shortfall Apple %lld ms, MusicBrainz %lld ms (%.1f and %.1f real ms)\n",
              round, out.breaches, static_cast<long long>(appleShort.count()),
              static_cast<long long>(brainzShort.count()), static_cast<double>(appleShort.count()) / kSpeed,
              static_cast<double>(brainzShort.count()) / kSpeed);
  searches->clear();
  // The stand-ins keep every request they took; that is theirs, not the program's.
  services.forgetSeen();
  (void)base::runUntil([] { return false; }, base::Duration(200));
  out.unshared = unsharedNow();
  out.inUse = printHeap("lookups", round);
  std::printf("round %d: %d Apple and %d MusicBrainz requests, %.0f s virtual, %.0f s least\n", round, apple, brainz,
              static_cast<double>(out.virtualTime.count()) / 1000, static_cast<double>(out.least.count()) / 1000);
  return out;
}

constexpr int kPlays = 10'000;
constexpr const char* kToken = "6f1c2c1e-5a43-4a37-9f43-8b8d3b2f7a10";
constexpr const char* kApiKey = "0123456789abcdef0123456789abcdef";
constexpr const char* kSecret = "fedcba9876543210fedcba9876543210";
constexpr const char* kSession = "session-key-0001";
constexpr const char* kUser = "rosa";

struct Flush {
  double ours = 0;
  double bare = 0;
  double held = 0;
  double unshared = 0;
  double inUse = 0;
};

/// Whether the secret store reads the opened keyring, asking until it does (for at most 20 s).
base::Task<bool> secretsReadable(std::shared_ptr<app::SecretStore> secrets) {
  for (int tries = 0; tries < 200; ++tries) {
    if ((co_await secrets->lookup("listenbrainz.token")).value) co_return true;
    co_await base::sleepFor(std::chrono::milliseconds(100));
  }
  co_return false;
}

/// The requests that carried plays, as they arrived.
std::vector<support::SeenRequest> carrying(const std::vector<support::SeenRequest>& seen, std::string_view marker) {
  std::vector<support::SeenRequest> out;
  for (const auto& request : seen)
    if (request.method == "POST" &&
        (request.path.find(marker) != std::string::npos || request.body.find(marker) != std::string::npos))
      out.push_back(request);
  return out;
}

base::Task<> postAll(std::shared_ptr<net::HttpClient> http, std::shared_ptr<base::RateLimiter> pace,
                     std::vector<net::Request> requests, std::shared_ptr<int> left) {
  for (auto& request : requests) {
    auto sent = std::make_shared<net::Request>(std::move(request));
    (void)co_await pace->run<net::Response>([http, sent] { return http->send(*sent); });
  }
  --*left;
}

/// The same bodies, with the same headers, posted by a bare client at the services' pace.
double postBare(const std::vector<support::SeenRequest>& listens, const std::string& listenBrainz,
                const std::vector<support::SeenRequest>& scrobbles, const std::string& lastFm) {
  const auto asRequests = [](const std::vector<support::SeenRequest>& seen, const std::string& url) {
    std::vector<net::Request> out;
    for (const auto& request : seen) {
      net::Request made{.method = "POST", .url = url, .headers = request.headers, .body = request.body};
      made.contentType = request.headers.get("Content-Type").value_or("");
      made.headers.remove("Content-Type");
      made.headers.remove("Content-Length");
      made.headers.remove("Host");
      out.push_back(std::move(made));
    }
    return out;
  };
  auto http = base::make<net::HttpClient>(net::HttpClientOptions{.timeout = 60s});
  auto left = std::make_shared<int>(2);
  const double ms = support::millisecondsOf([&] {
    base::spawn(postAll(http, std::make_shared<base::RateLimiter>(base::Duration(0)),
                        asRequests(listens, listenBrainz + "/1/submit-listens"), left));
    base::spawn(postAll(http, std::make_shared<base::RateLimiter>(scrobble::LastFmScrobbler::kGap),
                        asRequests(scrobbles, lastFm), left));
    (void)base::runUntil([&] { return *left == 0; }, std::chrono::minutes(10));
  });
  return ms;
}

Flush flushRound(int round) {
  using scrobble::testing::playNumber;
  Flush out;
  {
    scrobble::testing::ScrobbleWorld world;
    support::ListenBrainzStandIn listenBrainz(kToken, kUser);
    support::LastFmStandIn lastFm(kApiKey, kSecret, kSession, kUser);
    world.keychain->secrets = {{"listenbrainz.token", kToken},
                               {"lastfm.apiKey", kApiKey},
                               {"lastfm.secret", kSecret},
                               {"lastfm.session", kSession}};
    world.keychain->locked = true;
    base::runSync(world.preferences->setText("listenbrainz.user", kUser));
    base::runSync(world.preferences->setText("lastfm.user", kUser));
    auto brainz =
        base::make<scrobble::ListenBrainzScrobbler>(world.preferences, world.secrets, world.queue,
                                                    scrobble::ListenBrainzOptions{.address = listenBrainz.address()});
    auto fm = base::make<scrobble::LastFmScrobbler>(world.preferences, world.secrets, world.queue,
                                                    scrobble::LastFmOptions{.address = lastFm.address()});
    base::runSync(brainz->load());
    base::runSync(fm->load());
    for (int n = 0; n < kPlays; ++n) {
      const auto play = playNumber(round * 100'000 + n);
      brainz->played(play);
      fm->played(play);
    }
    base::runSync(brainz->lastSave(), std::chrono::minutes(2));
    base::runSync(fm->lastSave(), std::chrono::minutes(2));

    // The keyring opens: everything queued goes. The secret store asks the keyring again only a second after its
    // last refusal, and the scrobblers' retries while it was locked keep renewing that refusal, so a round could
    // wait a scrobbler's next retry (15 s) for the store to look again. The round is timed from the moment the store
    // reads the secrets once more: what it measures is the sending.
    world.keychain->locked = false;
    if (!base::runSync(secretsReadable(world.secrets), std::chrono::seconds(30)))
      std::fprintf(stderr, "the secret store never read the opened keyring\n");
    support::HoldMeter meter;
    out.ours = support::millisecondsOf([&] {
      base::spawn(brainz->load());
      base::spawn(fm->load());
      const bool sent = base::runUntil(
          [&] {
            return brainz->waiting() == 0 && fm->waiting() == 0 && listenBrainz.listens().size() >= kPlays &&
                   lastFm.scrobbles().size() >= kPlays;
          },
          std::chrono::minutes(10));
      if (!sent)
        std::fprintf(stderr, "the flush did not end: %zu listens, %zu scrobbles\n", listenBrainz.listens().size(),
                     lastFm.scrobbles().size());
    });
    out.held = meter.longestRunning();
    printStretches("flush", round, meter);
    const auto listens = carrying(listenBrainz.requests(), "submit-listens");
    const auto scrobbles = carrying(lastFm.requests(), "track.scrobble");
    std::printf("flush %d: %zu imports and %zu scrobble requests in %.0f ms\n", round, listens.size(), scrobbles.size(),
                out.ours);

    support::ListenBrainzStandIn bareBrainz(kToken, kUser);
    support::LastFmStandIn bareFm(kApiKey, kSecret, kSession, kUser);
    out.bare = postBare(listens, bareBrainz.address(), scrobbles, bareFm.address());
    std::printf("bare %d: %zu listens and %zu scrobbles taken in %.0f ms\n", round, bareBrainz.listens().size(),
                bareFm.scrobbles().size(), out.bare);
  }
  (void)base::runUntil([] { return false; }, base::Duration(200));
  out.unshared = unsharedNow();
  out.inUse = printHeap("flush", round);
  std::printf("flush %d: %.2f MB unshared\n", round, out.unshared);
  return out;
}

}  // namespace

int main() {
  // The allocator keeps its default arenas here, unlike the program's main (two): the stand-ins answer on threads of
  // their own in this process, and with two arenas the 20 MB of requests they keep in a flush round lie among the
  // program's blocks, so that a second round grew by 6.5 MB that no hand-back returns while the heap in use grew by
  // 0.3 MB. With their own arenas, as the services' own processes would be, the figure is the program's.
  const double startLoad = support::loadAverage();
  const Flush firstFlush = flushRound(1);
  const Flush secondFlush = flushRound(2);
  support::reportFigure("flush_over_bare_client",
                        std::max(firstFlush.ours / firstFlush.bare, secondFlush.ours / secondFlush.bare), "x",
                        support::Better::lower, 1.2);
  support::reportFigure("flush_ui_hold", std::max(firstFlush.held, secondFlush.held), "ms", support::Better::lower, 8);
  support::reportFigure("flush_unshared_growth", secondFlush.unshared - firstFlush.unshared, "MB",
                        support::Better::lower, 2);
  support::reportFigure("flush_heap_in_use_growth", secondFlush.inUse - firstFlush.inUse, "MB", support::Better::lower,
                        2);

  SpedClock clock;
  ArtworkStandIns services(clock.nowFn());
  support::ListenBrainzStandIn listenBrainz("0b7a6c2e-1111-4222-8333-944455556666", "nadia");
  for (int round = 1; round <= 2; ++round)
    for (int i = 0; i < kAlbums; ++i) {
      const std::string n = std::to_string(round) + "-" + std::to_string(i);
      services.addAlbum("Artist " + n, "Album " + n, "2001", "apple-" + n, "archive-" + n);
    }
  const auto nadia = services.addDiscography("Nadia Reyes", {});
  std::vector<std::pair<std::string, std::string>> similar;
  for (int i = 0; i < 8; ++i) {
    const auto made = services.addDiscography("Similar " + std::to_string(i), {"Record " + std::to_string(i)});
    similar.emplace_back(made.artistId, "Similar " + std::to_string(i));
  }
  listenBrainz.addSimilar(nadia.artistId, similar);

  const std::string userAgent = base::userAgent("bench");
  auto http = base::make<net::HttpClient>(net::HttpClientOptions{.timeout = 60s, .userAgent = userAgent});
  auto musicBrainzLimit = artwork::musicBrainzLimit(clock.nowFn(), SpedClock::delayFn());
  auto appleLimit = std::make_shared<base::WindowLimiter>(clock.nowFn(), SpedClock::delayFn());
  auto finder = base::make<artwork::ArtworkFinder>(
      http,
      std::vector<std::shared_ptr<artwork::ArtworkSource>>{
          base::make<artwork::AppleArt>(http, appleLimit, artwork::AppleArtOptions{.address = services.appleAddress()}),
          base::make<artwork::MusicBrainzArt>(
              http, musicBrainzLimit,
              artwork::MusicBrainzArtOptions{.musicBrainz = services.musicBrainzAddress(),
                                             .coverArt = services.coverArtAddress(),
                                             .commons = services.commonsAddress()})},
      userAgent);
  auto suggester = base::make<suggestions::SuggestionFinder>(
      http, musicBrainzLimit,
      suggestions::SuggestionFinderOptions{.musicBrainz = services.musicBrainzAddress(),
                                           .listenBrainz = listenBrainz.address(),
                                           .coverArt = services.coverArtAddress()});

  const double load = support::loadAverage();
  std::printf("load %.1f at the start of the flushes\n", startLoad);
  const Round first = lookups(clock, services, listenBrainz, finder, suggester, 1);
  const Round second = lookups(clock, services, listenBrainz, finder, suggester, 2);
  std::printf("load %.1f (one-minute average at the start)\n", load);
  support::reportFigure("lookups_window_breaches", first.breaches + second.breaches, "count", support::Better::lower,
                        0);
  const double ratio = static_cast<double>(std::max(first.virtualTime.count() * second.least.count(),
                                                    second.virtualTime.count() * first.least.count())) /
                       static_cast<double>(first.least.count() * second.least.count());
  support::reportFigure("lookups_time_over_least", ratio, "x", support::Better::lower, 1.1);
  support::reportFigure("lookups_ui_hold", std::max(first.held, second.held), "ms", support::Better::lower, 8);
  support::reportFigure("lookups_unshared_growth", second.unshared - first.unshared, "MB", support::Better::lower, 2);
  support::reportFigure("lookups_heap_in_use_growth", second.inUse - first.inUse, "MB", support::Better::lower, 2);
  finder->close();
  suggester->close();
  return 0;
}
