/*
 * Checks that what leaves the program as feedback or an error report carries no secrets, and that
 * it leaves only when allowed and configured. The scrub tests work on plain text and on a whole
 * JSON event. The sending tests start a local server, build an address from its URL, let Telemetry
 * post an envelope there and read the event back from the last line of the body. Sending goes on
 * while the loop turns, so tests of background reports wait with runUntil before they look at the
 * server's requests.
 */
#include "app/telemetry.hpp"

#include <gtest/gtest.h>

#include "base/async.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/log_tap.hpp"
#include "base/loop.hpp"
#include "support/stand_in_server.hpp"

namespace app {
namespace {

TEST(Scrub, RemovesSecretsPathsHostsAndAddresses) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Scheme, host and port collapse into one [host], while the path after it stays, so a report
  // still tells which call failed. Query names stay and only values are replaced. A harmless
  // parameter such as x=1 is left alone. An unquoted file path is taken to the end of its line
  // because it may hold spaces, as "a b.flac" does; a quoted one ends at its quote.
  const std::vector<Case> cases = {
      {"GET http://192.168.1.20:32400/library/parts/7?X-Plex-Token=abc&u=me failed",
       "GET [host]/library/parts/7?X-Plex-Token=[redacted]&u=[redacted] failed"},
      {"socket wss://music.example.org/socket?api_key=k1 closed", "socket [host]/socket?api_key=[redacted] closed"},
      {"ws://10.0.0.2:8096/socket", "[host]/socket"},
      {R"(MediaBrowser Client="Kestrune", Token="tok")", R"(MediaBrowser Client="Kestrune", Token="[redacted]")"},
      {"open C:\\Music\\a b.flac\nnext", "open [path]\nnext"},
      {"read '/home/ada/Music/x.mp3' failed", "read '[path]' failed"},
      {"\\\\nas\\share\\a.flac", "[path]"},
      {"peer 10.1.2.3:445 down", "peer [ip] down"},
      {"https://lyrics.test/api/get?track_name=Song&artist_name=Me x", "[host]/api/get x"},
      {"search?artist_name=Me&x=1", "search?artist_name=[redacted]&x=1"},
      // Secrets the log's own redaction knows beyond these rules.
      {"POST /auth?access_token=a1&refresh_token=r2&api_sig=s3 done",
       "POST /auth?access_token=[redacted]&refresh_token=[redacted]&api_sig=[redacted] done"},
      {"Authorization: Bearer abc.def", "Authorization: Bearer [redacted]"},
      {"X-Emby-Token: e1", "X-Emby-Token: [redacted]"},
  };
  // The second argument names the lyrics host. For that host the whole query is cut, not just
  // known secrets, since it tells what the user listens to.
  for (const auto& c : cases) EXPECT_EQ(scrub(c.in, "lyrics.test"), c.out) << c.in;
}

TEST(Scrub, CutsThePublicLyricsServicesQueriesByDefault) {
  EXPECT_EQ(lyricsServiceHost(), "lrclib.net");
  // With no host given, the default one applies, and even the harmless duration goes with the rest
  // of the query.
  EXPECT_EQ(scrub("GET https://lrclib.net/api/get?track_name=Song&artist_name=Me&duration=200 failed"),
            "GET [host]/api/get failed");
}

TEST(Scrub, TakesThisComputersOwnNamesWhereverTheyStandAlone) {
  const std::vector<std::string> own = {"den-box", "fd00::7"};
  EXPECT_EQ(scrub("cannot open /srv/x on den-box: refused", "", own), "cannot open /srv/x on [host]: refused");
  // Own names are matched without regard to case, and an IPv6 address counts as a name too.
  EXPECT_EQ(scrub("DEN-BOX and fd00::7 went away", "", own), "[host] and [host] went away");
  // Part of a longer name is not this computer.
  EXPECT_EQ(scrub("golden-boxes den-boxer", "", own), "golden-boxes den-boxer");
}

TEST(Feedback, EndpointTextAndEnvelope) {
  // The key moves from before the "@" into the sentry_key parameter, and the last path part, 42,
  // becomes the project after /api/. The port is kept.
  EXPECT_EQ(
      feedbackEndpoint("https://0123456789abcdef0123456789abcdef@ingest.example:8443/42"),
      "https://ingest.example:8443/api/42/envelope/?sentry_key=0123456789abcdef0123456789abcdef&sentry_version=7");
  EXPECT_EQ(feedbackEndpoint(""), std::nullopt);
  // An address lacking its key or, in the next check, its project gives no endpoint at all, rather
  // than one that could not work.
  EXPECT_EQ(feedbackEndpoint("https://ingest.example/42"), std::nullopt);
  EXPECT_EQ(feedbackEndpoint("https://key@ingest.example/"), std::nullopt);

  EXPECT_EQ(feedbackText(std::string(5000, 'a')).size(), 4000u);
  // A pair that would be split at the limit is left out whole.
  const auto cut = feedbackText(std::string(3999, 'a') + "\xF0\x9F\x8E\xB5" + "b");
  // The note character takes two UTF-16 units, so 3999 + 2 would pass the limit of 4000. It is
  // dropped whole, and the "b" behind it does not move up into the free place.
  EXPECT_EQ(cut, std::string(3999, 'a'));

  FeedbackMeta meta{.eventId = "e1", .address = "https://k@h/1", .release = "kestrune@1.0", .sentAtMs = 1700000000123};
  // The contact is only blanks and counts as not given, so contact_email must be missing below.
  // The message is trimmed to "hi".
  const auto envelope = feedbackEnvelope(std::string("  "), " hi ", meta);
  // The envelope is three lines: its header, the item's header and the event. The event ends the
  // text with no line break after it.
  const auto first = envelope.find('\n');
  const auto second = envelope.find('\n', first + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(envelope.back(), '}');
  const auto header = base::json::parse(envelope.substr(0, first));
  EXPECT_EQ(header["sent_at"], "2023-11-14T22:13:20.123Z");
  const auto event = base::json::parse(envelope.substr(second + 1));
  // The same moment is written in two ways: the header has ISO text in UTC, the event has seconds
  // with the milliseconds as a fraction, so 1700000000123 becomes 1700000000.123.
  EXPECT_DOUBLE_EQ(event["timestamp"].get<double>(), 1700000000.123);
  // No source is set in the metadata, so the event has no tags object at all.
  EXPECT_FALSE(event.contains("tags"));
  EXPECT_EQ(event["contexts"]["feedback"]["message"], "hi");
  EXPECT_FALSE(event["contexts"]["feedback"].contains("contact_email"));
}

TEST(Feedback, IsSentOnlyWithAnAddressAndTellsEachFailure) {
  support::StandInServer server;
  int status = 200;
  // The answer reads status by reference at each request, so setting it to 500 further down
  // changes what the same server replies.
  server.answer("/api", [&](const net::ServerRequest&) { return net::ServerResponse::text(status, "{}"); });
  auto url = server.url("/7");
  const auto address = url.replace(0, std::string("http://").size(), "http://key@");

  auto unset = base::make<Telemetry>(true, "");
  EXPECT_EQ(base::runSync(unset->sendFeedback("hello", std::nullopt)), FeedbackError::unconfigured);
  EXPECT_TRUE(server.requests().empty());

  auto telemetry = base::make<Telemetry>(true, address);
  // Blank text is turned down before anything is sent; the count of one request below relies on
  // that.
  EXPECT_EQ(base::runSync(telemetry->sendFeedback("   ", std::nullopt)), FeedbackError::empty);
  telemetry->setSource("subsonic");
  EXPECT_EQ(base::runSync(telemetry->sendFeedback("Lovely /home/ada/x", std::string("a@b.example"))), std::nullopt);
  ASSERT_EQ(server.requests().size(), 1u);
  const auto& sent = server.requests()[0];
  EXPECT_EQ(sent.path, "/api/7/envelope/");
  // The event is what follows the last line break. That holds because JSON writes a line break
  // inside a string as an escape.
  const auto event = base::json::parse(sent.body.substr(sent.body.rfind('\n') + 1));
  EXPECT_EQ(event["tags"]["source"], "subsonic");
  // The message is scrubbed like a log line, but the contact address goes out as typed, since it
  // is there to be answered.
  EXPECT_EQ(event["contexts"]["feedback"]["message"], "Lovely [path]");
  EXPECT_EQ(event["contexts"]["feedback"]["contact_email"], "a@b.example");

  status = 500;
  // An answer with an error status is told apart from no answer at all, which the next call gets
  // from a port where nothing listens.
  EXPECT_EQ(base::runSync(telemetry->sendFeedback("again", std::nullopt)), FeedbackError::server);
  auto nowhere = base::make<Telemetry>(true, "http://key@127.0.0.1:1/7");
  EXPECT_EQ(base::runSync(nowhere->sendFeedback("again", std::nullopt)), FeedbackError::network);
}

TEST(Telemetry, ReportsAFeatureOnceAndNothingWhenNotAllowed) {
  support::StandInServer server;
  server.answer("/api", net::ServerResponse::text(200, "{}"));
  auto url = server.url("/7");
  const auto address = url.replace(0, std::string("http://").size(), "http://key@");

  auto off = base::make<Telemetry>(false, address);
  off->reportOnce("tag-store", "broken");
  // The feature is marked as reported even when reports are not allowed; only the sending is held
  // back.
  EXPECT_TRUE(off->reported().contains("tag-store"));

  auto on = base::make<Telemetry>(true, address);
  on->reportOnce("tag-store", "open /home/ada/tags.db failed");
  on->reportOnce("tag-store", "again");
  ASSERT_TRUE(base::runUntil([&] { return !server.requests().empty(); }, std::chrono::seconds(10)));
  // Keeps the loop turning for a moment after the first request, so that a wrongly sent second
  // report would arrive before the count is checked.
  base::runUntil([] { return false; }, std::chrono::milliseconds(200));
  ASSERT_EQ(server.requests().size(), 1u);
  const auto& body = server.requests()[0].body;
  const auto event = base::json::parse(body.substr(body.rfind('\n') + 1));
  EXPECT_EQ(event["tags"]["feature"], "tag-store");
  // The path is not in quotes, so it runs to the end of the text and takes " failed" with it.
  EXPECT_EQ(event["exception"]["values"][0]["value"], "open [path]");
}

TEST(Scrub, ReportsAndBreadcrumbsLoseEverySecretTheyCarry) {
  const auto event = base::json::parse(R"({
    "exception": {"values": [{"type": "x", "value": "GET http://10.0.0.4/a?token=t1 failed",
                              "stacktrace": {"frames": [{"function": "open /home/ada/x"}]}}]},
    "breadcrumbs": {"values": [{"message": "signed in at https://den.example/x?p=pw",
                                "data": {"url": "http://192.168.1.2:4533/rest?u=ann", "status": 401}}]},
    "request": {"url": "https://den.example/rest/ping", "query_string": "u=ann&t=abc&v=1", "fragment": "/home/ada"}
  })");
  // Scrubbing has to reach strings at every depth used here, from stack frames to breadcrumb data,
  // and must keep the shape of the event.
  const auto scrubbed = scrubEvent(event);
  EXPECT_EQ(scrubbed["exception"]["values"][0]["value"], "GET [host]/a?token=[redacted] failed");
  EXPECT_EQ(scrubbed["exception"]["values"][0]["stacktrace"]["frames"][0]["function"], "open [path]");
  const auto& crumb = scrubbed["breadcrumbs"]["values"][0];
  EXPECT_EQ(crumb["message"], "signed in at [host]/x?p=[redacted]");
  EXPECT_EQ(crumb["data"]["url"], "[host]/rest?u=[redacted]");
  // A number passes through unchanged and does not turn into text.
  EXPECT_EQ(crumb["data"]["status"], 401);
  // The query is read as if it followed "?", so that its first parameter is scrubbed too.
  EXPECT_EQ(scrubbed["request"]["query_string"], "u=[redacted]&t=[redacted]&v=1");
  EXPECT_EQ(scrubbed["request"]["url"], "[host]/rest/ping");
  EXPECT_EQ(scrubbed["request"]["fragment"], "[path]");
}

// The co_return is never reached, but it makes this a coroutine. The exception therefore goes to
// the task's promise; in a plain function it would be thrown straight at the caller, before spawn
// had a task to take.
base::Task<> failUnseen() {
  throw std::runtime_error("lost at /home/ada/library.db");
  co_return;
}

TEST(Telemetry, RunReportsWhatNothingCaughtWithTheLatestLogLinesScrubbed) {
  support::StandInServer server;
  server.answer("/api", net::ServerResponse::text(200, "{}"));
  auto url = server.url("/7");
  const auto address = url.replace(0, std::string("http://").size(), "http://key@");

  auto on = base::make<Telemetry>(true, address);
  // The lambda is not a coroutine itself: its lines run straight through when it is called, and it
  // hands back the task of yieldToLoop for run to wait on.
  base::runSync(on->run([]() -> base::Task<> {
    base::log("opened http://10.0.0.9:4533/rest/ping?u=ann&p=secret");
    // A failure nobody awaits, as a task dropped by the start.
    base::spawn(failUnseen());
    return base::yieldToLoop();
  }));
  ASSERT_TRUE(base::runUntil([&] { return !server.requests().empty(); }, std::chrono::seconds(10)));
  const auto& body = server.requests()[0].body;
  // Searches the whole body, headers and all, so a leak in any field shows. It also means that a
  // harmless new field with "ann" inside a word, such as "channel", would fail the next check.
  EXPECT_EQ(body.find("secret"), std::string::npos);
  EXPECT_EQ(body.find("ann"), std::string::npos);
  const auto event = base::json::parse(body.substr(body.rfind('\n') + 1));
  EXPECT_EQ(event["exception"]["values"][0]["value"], "lost at [path]");
  bool found = false;
  // Other log lines may have been kept as well, so the expected one is looked for among all
  // breadcrumbs rather than at a fixed place.
  for (const auto& crumb : event["breadcrumbs"]["values"])
    found = found || crumb["message"] == "opened [host]/rest/ping?u=[redacted]&p=[redacted]";
  EXPECT_TRUE(found);

  // Without the user's leave the body runs all the same, and nothing is kept or sent.
  auto off = base::make<Telemetry>(false, address);
  bool ran = false;
  base::runSync(off->run([&ran]() -> base::Task<> {
    ran = true;
    base::log("a line nobody keeps");
    return base::yieldToLoop();
  }));
  EXPECT_TRUE(ran);
  EXPECT_TRUE(off->breadcrumbs().empty());
}

TEST(Telemetry, AReportThatCannotBeSentIsNotReportedInItsTurn) {
  // Nothing listens there: every send fails at once.
  auto on = base::make<Telemetry>(true, "http://key@127.0.0.1:1/7");
  int failedSends = 0;
  // Each failed send writes a log line, and counting these lines is how the test sees the
  // attempts. The counter is declared before the tap because the tap's function writes to it.
  base::LogTap counter(
      [&](std::string_view line) {
        if (line.find("a report could not be sent") != std::string_view::npos) ++failedSends;
      },
      nullptr);
  base::runSync(on->run([]() -> base::Task<> {
    base::spawn(failUnseen());
    return base::yieldToLoop();
  }));
  ASSERT_TRUE(base::runUntil([&] { return failedSends > 0; }, std::chrono::seconds(10)));
  // Long enough for a failed send, had it been dropped unseen, to be reported and fail again many times over.
  base::runUntil([] { return false; }, std::chrono::milliseconds(500));
  // Exactly one: the failure of the report itself must end in the log. Were it treated as an
  // uncaught error, each failure would bring about the next report without end.
  EXPECT_EQ(failedSends, 1);
}

TEST(AppInfo, VersionTextAndRelease) {
  EXPECT_EQ((AppInfo{"1.2.0", "45"}).versionText(), "1.2.0 (45)");
  // A build equal to the version adds nothing and is left out. The release does the same with an
  // empty build, and otherwise joins the build with "+".
  EXPECT_EQ((AppInfo{"1.2.0", "1.2.0"}).versionText(), "1.2.0");
  EXPECT_EQ((AppInfo{"1.2.0", ""}).release(), "kestrune@1.2.0");
  EXPECT_EQ((AppInfo{"1.2.0", "45"}).release(), "kestrune@1.2.0+45");
}

}  // namespace
}  // namespace app
