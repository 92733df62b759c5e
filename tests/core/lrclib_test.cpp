// The online lyrics client against a loopback stand-in of the service, on a hand-moved clock.
#include "core/lyrics/lrclib.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/completer.hpp"
#include "base/log.hpp"
#include "base/loop.hpp"
#include "support/stand_in_server.hpp"

namespace {

using namespace std::chrono_literals;
using namespace core::lyrics;
using base::Duration;

// A track that can be looked up as it stands, 200 s long, so a test changes just the argument it
// is about.
kz::Track song(std::string artist = "Nina Vale", std::string title = "Low Tide", std::string album = "Harbour",
               std::chrono::milliseconds duration = 200s) {
  return kz::Track({.id = "s~1",
                    .title = std::move(title),
                    .artistName = std::move(artist),
                    .albumTitle = std::move(album),
                    .duration = duration});
}

net::ServerResponse status(int code, std::string retryAfter = {}, std::string body = "{}") {
  auto response = net::ServerResponse::json(code, std::move(body));
  if (!retryAfter.empty()) response.headers.set("Retry-After", retryAfter);
  return response;
}

/// Time that moves only when the client waits: each wait ends at once, the clock having moved by its length.
struct Clock {
  // Two clocks side by side: this one measures pauses and gaps, while the next gives the time of
  // day in milliseconds, against which a Retry-After date is read. The 30 s expected for such a
  // date depends on its starting value.
  base::TimePoint at{};
  std::int64_t wall = 1'767'225'600'000;
  std::vector<Duration> waits;

  // The callbacks hold a pointer to this object, so it must outlive the client and stay in place.
  // Assigning a fresh Clock to it is fine, since the address does not change.
  LrclibOptions options(std::string address) {
    return {.address = std::move(address),
            .version = "1.4.2+77",
            .now = [this] { return at; },
            .wallMs = [this] { return wall; },
            .delay =
                [this](Duration wait) {
                  waits.push_back(wait);
                  pass(wait);
                  // Returns a task that is already finished, so the client carries on at once and
                  // no test really waits.
                  const base::Completer<> done;
                  done.complete();
                  return done.task();
                }};
  }
  void pass(Duration by) {
    // Both clocks move together, or a pause given as a date would disagree with one given in
    // seconds.
    at += by;
    wall += by.count();
  }
};

class LrclibTest : public ::testing::Test {
 protected:
  LrclibTest() {
    // Looks up reply anew for each request, so a test can change the answer between lookups. A
    // test has to set it before the first request goes out.
    server.answer("/api/get", [this](const net::ServerRequest& request) { return reply(request); });
  }
  void answer(net::ServerResponse response) {
    reply = [response](const net::ServerRequest&) { return response; };
  }
  OnlineLyrics get(const kz::Track& track = song(), std::function<bool()> wanted = [] { return true; }) {
    return base::runSync(lrclib->get(track, std::move(wanted)));
  }
  /// The message the lookup failed with.
  std::string failure(const kz::Track& track = song()) {
    // The handler for LrclibPaused stands ahead of the general one, so a pause is returned with
    // its prefix and can be told from a plain failure with the same message.
    try {
      get(track);
    } catch (const LrclibPaused& error) {
      return std::string("paused: ") + error.what();
    } catch (const std::exception& error) {
      return error.what();
    }
    return "no failure";
  }
  /// How long the client stays paused from now.
  Duration pausedFor() const { return lrclib->pausedUntil() ? *lrclib->pausedUntil() - clock.at : Duration(0); }

  support::StandInServer server;
  std::function<net::ServerResponse(const net::ServerRequest&)> reply;
  Clock clock;
  // Declared last because it needs the server's address and the clock, and so that it is destroyed
  // before them.
  std::shared_ptr<Lrclib> lrclib = base::make<Lrclib>(clock.options(server.url("")));
};

TEST_F(LrclibTest, AsksOnlyForTracksThatCanBeFoundAndFoldsTheirKey) {
  answer(net::ServerResponse::json(200, R"({"plainLyrics": "Hello"})"));
  // Too short, no artist line, or rounding past an hour: never sent.
  for (const auto& track : {song("Nina Vale", "Low Tide", "", 29'900ms), song(" ", "Low Tide"), song("Nina Vale", " "),
                            song("Nina Vale", "Low Tide", "", 3'600'500ms)}) {
    // For a track that cannot be asked about, get gives an empty answer instead of failing.
    EXPECT_FALSE(Lrclib::canAsk(track));
    EXPECT_TRUE(get(track).empty());
  }
  EXPECT_TRUE(server.requests().empty());

  // An hour and 0.4 s is sent as 3600 s; a blank album is left out.
  EXPECT_EQ(get(song("  Nina   Vale ", "Low & Tide", "  ", 3'600'400ms)).plainLyrics, "Hello");
  ASSERT_EQ(server.requests().size(), 1u);
  const auto& request = server.requests().front();
  // Outer blanks are trimmed, but those inside the artist line are sent as they are. The ampersand
  // arrives as part of the title and does not split the query.
  EXPECT_EQ(request.query, (std::vector<std::pair<std::string, std::string>>{
                               {"artist_name", "Nina   Vale"}, {"track_name", "Low & Tide"}, {"duration", "3600"}}));
  // The part of the version from the plus sign on is left out.
  EXPECT_EQ(request.headers.get("User-Agent"), "Kestrune/1.4.2 (https://kestrune.org)");
  EXPECT_NE(lrclib->uriOf(song("Nina Vale")).find("artist_name=Nina+Vale&track_name=Low+Tide&album_name=Harbour"),
            std::string::npos);

  // The key is folded further than the request: case is dropped and runs of blanks or tabs become
  // one space, so spellings that differ in just these ways share a key. A blank album becomes an
  // empty one.
  EXPECT_EQ(Lrclib::keyOf(song("  NINA \t vale ", "Low Tide", " ")),
            (OnlineKey{.artist = "nina vale", .title = "low tide", .album = "", .seconds = 200}));
  EXPECT_EQ(Lrclib::keyOf(song("Nina Vale")), Lrclib::keyOf(song("nina  vale ")));
}

TEST_F(LrclibTest, ReadsAnswers) {
  struct Case {
    int status;
    std::string body;
    std::string expected;  // the lyrics' first line, "instrumental", "none" or the failure's message
  };
  // Synced text wins over plain text unless it is blank, and the instrumental mark wins over both.
  // The mark must be a real true, so the number 1 is ignored. A 404 means "no lyrics" if the body
  // names TrackNotFound; any other 404 is a failure.
  const std::vector<Case> cases = {
      {200, R"({"syncedLyrics": "[00:01.00]Sung", "plainLyrics": "Plain"})", "Sung"},
      {200, R"({"syncedLyrics": "   ", "plainLyrics": "Plain"})", "Plain"},
      {200, R"({"syncedLyrics": "[00:01.00]Sung", "instrumental": true})", "instrumental"},
      {200, R"({"instrumental": 1})", "none"},
      {200, R"([1, 2])", "LRCLIB sent something unreadable."},
      {200, "not json", "LRCLIB sent something unreadable."},
      {404, R"({"code": 404, "name": "TrackNotFound"})", "none"},
      {404, R"({"name": "Other"})", "LRCLIB answered 404."},
      {400, "{}", "LRCLIB answered 400."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    answer(net::ServerResponse::json(c.status, c.body));
    std::string got;
    try {
      const auto lyrics = get().lyrics();
      got = !lyrics ? "none" : (*lyrics)->instrumental ? "instrumental" : (*lyrics)->lines.front().text;
      if (lyrics) EXPECT_EQ((*lyrics)->source, kz::LyricsSource::online);
    } catch (const LrclibException& error) {
      got = error.what();
    }
    EXPECT_EQ(got, c.expected);
    // Longer than the gap the client keeps between requests, so the next case starts without a
    // wait.
    clock.pass(1s);
  }
  // Unreadable bodies and answers of 400 or 404 fail their own lookup without stopping later ones.
  EXPECT_FALSE(lrclib->pausedUntil());

  // Nobody listening: unreachable, and no pause; the card says so, so the log stays clean.
  const base::LogCapture log;
  auto closed = base::make<Lrclib>(clock.options("http://127.0.0.1:1"));
  EXPECT_THROW(
      {
        try {
          base::runSync(closed->get(song(), [] { return true; }));
        } catch (const LrclibException& error) {
          // EXPECT_THROW checks the type alone, so the message is compared here and the exception
          // thrown on.
          EXPECT_STREQ(error.what(), "Could not reach LRCLIB.");
          throw;
        }
      },
      LrclibException);
  EXPECT_FALSE(closed->pausedUntil());
  EXPECT_FALSE(log.contains("127.0.0.1:1")) << log.lines().front();
}

TEST_F(LrclibTest, PausesAsTheServiceAsksAndSendsNothingMeanwhile) {
  struct Case {
    int status;
    std::string retryAfter;
    Duration pause;
  };
  // Waits are held between 1 s and 600 s: 0 and -5 become 1 s, while 1200 and a number too long to
  // fit become 600 s. Without a readable value, a 429 pauses for 60 s and a 503 for 1 s.
  const std::vector<Case> cases = {
      {429, "120", 120s},  {429, "0", 1s},
      {429, "-5", 1s},     {429, "9999999999999999999999999", 600s},
      {429, "1200", 600s}, {429, "Thu, 01 Jan 2026 00:00:30 GMT", 30s},  // 30 s after the clock's wall time
      {429, "soon", 60s},  {429, "", 60s},
      {503, "soon", 1s},   {503, "10", 10s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.retryAfter);
    // The pause lives in the client, so each case gets a new client and a reset clock, or the
    // pause before it would still hold.
    clock = Clock{};
    lrclib = base::make<Lrclib>(clock.options(server.url("")));
    answer(status(c.status, c.retryAfter));
    EXPECT_EQ(failure(), "paused: LRCLIB is busy.");
    // Measured from the clock as it stands after the lookup, since waits during the lookup have
    // moved it on.
    EXPECT_EQ(pausedFor(), c.pause);
  }

  // While paused every lookup fails at once, without a request; afterwards they are sent again.
  answer(status(429, "120"));
  lrclib = base::make<Lrclib>(clock.options(server.url("")));
  EXPECT_EQ(failure(), "paused: LRCLIB is busy.");
  const auto sent = server.requests().size();
  // One second short of the 120 s asked for, so the lookup must still be refused. The second added
  // below ends the pause exactly.
  clock.pass(119s);
  EXPECT_EQ(failure(), "paused: LRCLIB is busy.");
  EXPECT_EQ(server.requests().size(), sent);
  clock.pass(1s);
  answer(net::ServerResponse::json(200, R"({"plainLyrics": "Back"})"));
  EXPECT_EQ(get().plainLyrics, "Back");
  EXPECT_EQ(server.requests().size(), sent + 1);
}

TEST_F(LrclibTest, RidesOutShortOverloadsWithinOneTurn) {
  // A short wait is sent again, three requests at most, before the client pauses.
  answer(status(503, "2"));
  EXPECT_EQ(failure(), "paused: LRCLIB is busy.");
  EXPECT_EQ(server.requests().size(), 3u);
  // Two waits lie between the three requests. The third 503 is not waited out inside the lookup
  // but becomes a pause of the same length.
  EXPECT_EQ(clock.waits, (std::vector<Duration>{2s, 2s}));
  EXPECT_EQ(pausedFor(), 2s);

  // Overloaded, then answering.
  clock.pass(1h);
  // The list keeps growing over the whole test, so it is emptied to show just the waits of the
  // next lookup.
  clock.waits.clear();
  int calls = 0;
  reply = [&calls](const net::ServerRequest&) {
    return ++calls == 1 ? status(503, "1") : net::ServerResponse::json(200, R"({"plainLyrics": "Through"})");
  };
  EXPECT_EQ(get().plainLyrics, "Through");
  EXPECT_EQ(clock.waits, std::vector<Duration>{1s});

  // No longer wanted after the wait: cancelled, not sent again.
  clock.pass(1h);
  calls = 0;
  bool wanted = true;
  reply = [&](const net::ServerRequest&) {
    // Interest is lost while the request is under way. The client therefore sees it after the wait
    // and must ask again before sending, not just at the start.
    wanted = false;
    ++calls;
    return status(503, "1");
  };
  EXPECT_THROW(get(song(), [&wanted] { return wanted; }), LrclibCancelled);
  EXPECT_EQ(calls, 1);
}

TEST_F(LrclibTest, PausesOnTheSecondServerErrorWithinFiveMinutes) {
  answer(status(500));
  EXPECT_EQ(failure(), "LRCLIB answered 500.");
  clock.pass(4min);
  // The second 500 comes 4 minutes after the first, inside the window, so it pauses the client for
  // 30 s where the first merely failed.
  EXPECT_EQ(failure(), "paused: LRCLIB is busy.");
  EXPECT_EQ(pausedFor(), 30s);

  clock.pass(1h);
  EXPECT_EQ(failure(), "LRCLIB answered 500.");  // the earlier ones lie too far back
  clock.pass(6min);
  // Six minutes separate this 500 from the one before, so it counts as a first error again.
  EXPECT_EQ(failure(), "LRCLIB answered 500.");

  // A found answer starts the count afresh.
  answer(net::ServerResponse::json(200, "{}"));
  get();
  // No time has passed since the last 500, so without the good answer in between this 502 would be
  // the second error and cause a pause.
  answer(status(502));
  EXPECT_EQ(failure(), "LRCLIB answered 502.");
}

TEST_F(LrclibTest, LeavesOutLookupsNoLongerWantedAndKeepsTheGap) {
  answer(net::ServerResponse::json(200, R"({"plainLyrics": "Hi"})"));
  EXPECT_THROW(get(song(), [] { return false; }), LrclibCancelled);
  // A callback that throws counts as no longer interested. Its own exception does not reach the
  // caller.
  EXPECT_THROW(get(song(), []() -> bool { throw std::runtime_error("gone"); }), LrclibCancelled);
  EXPECT_TRUE(server.requests().empty());

  // Two at once: the second starts 300 ms after the first.
  auto first = lrclib->get(song(), [] { return true; });
  auto second = lrclib->get(song("Other"), [] { return true; });
  // Both lookups were started before either was run to its end, so the second has to queue behind
  // the first.
  base::runSync(first);
  base::runSync(second);
  EXPECT_EQ(server.requests().size(), 2u);
  // The clock moves just by waiting, so the whole gap shows up as a single wait, and the first
  // request had none.
  EXPECT_EQ(clock.waits, std::vector<Duration>{Lrclib::kGap});

  // Closed with the service: unreachable from then on.
  lrclib->close();
  // After closing, a lookup fails with the same message as an unreachable service, not as a pause.
  EXPECT_EQ(failure(), "Could not reach LRCLIB.");
}

}  // namespace
