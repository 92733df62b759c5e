// The Last.fm scrobbler against a stand-in of the service: the browser sign-in and its failures, signed batches of
// up to 50, the per-play codes it ignores or holds, and the answers that refuse the session or ask for a pause.
#include "scrobble/lastfm_scrobbler.hpp"

#include <gtest/gtest.h>

#include "base/digest.hpp"
#include "base/log.hpp"
#include "scrobble/scrobble_fixture.hpp"
#include "support/scrobble_stand_ins.hpp"

namespace scrobble {
namespace {

using support::StandInMode;
using testing::failureOf;
using testing::playNumber;

constexpr const char* kApiKey = "0aea36c3fa36ac1bb098c3eb4278f665";
constexpr const char* kSecret = "f02a3420b386b215755195d283d9b80b";
constexpr const char* kSession = "d580d57f32848f5dcf574d1ce18d78b2";
constexpr const char* kUser = "ana";

// The base class holds the preferences, secrets and queue, and members are built in the order they
// are declared. The service must therefore stay above the scrobbler, whose initializer calls
// make() and reads the service's address.
struct LastFmWorld : testing::ScrobbleWorld {
  support::LastFmStandIn service{kApiKey, kSecret, kSession, kUser};
  std::shared_ptr<LastFmScrobbler> scrobbler = make();

  std::shared_ptr<LastFmScrobbler> make() {
    return base::make<LastFmScrobbler>(
        preferences, secrets, queue, LastFmOptions{.address = service.address(), .webAddress = "https://web.example"});
  }
  /// A scrobbler that finds a finished sign-in in the secret store.
  void signedIn() {
    // This replaces the whole keychain, so nothing else stored there survives the call. It must
    // come before load(), which is when the scrobbler reads the three secrets.
    keychain->secrets = {{"lastfm.apiKey", kApiKey}, {"lastfm.secret", kSecret}, {"lastfm.session", kSession}};
    base::runSync(scrobbler->load());
  }
  // Queues songs numbered first to first + count - 1, so play(1, 8) gives Song 1 to Song 8.
  void play(int first, int count) {
    for (int n = first; n < first + count; ++n) scrobbler->played(playNumber(n));
  }
};

TEST(LastFmScrobblerTest, SignsInOnceTheUserAllowsAccessInTheBrowser) {
  // The polls run on this clock, so none comes due until the test advances it. It is declared
  // before the world and so outlives the scrobbler's timers.
  base::TestClock clock;
  LastFmWorld world;
  base::runSync(world.scrobbler->load());
  EXPECT_EQ(failureOf(world.scrobbler->connect(kApiKey, "  ")), ScrobbleFailure::badKey);

  // The space before the key must be trimmed: the page address below holds the bare key, and the
  // keychain is later compared with it too.
  const auto page = base::runSync(world.scrobbler->connect(std::string(" ") + kApiKey, kSecret));
  EXPECT_EQ(page, std::string("https://web.example/api/auth/?api_key=") + kApiKey + "&token=token-1");
  EXPECT_EQ(world.scrobbler->allowPage(), page);
  // Not allowed yet: the polls only wait.
  clock.advance(LastFmScrobbler::kPollEvery);
  // The two requests are the one connect() made for its token and the first poll.
  ASSERT_TRUE(base::runUntil([&] { return world.service.requests().size() == 2; }));
  // A condition that is never true just turns the loop for 50 ms. The poll's answer gets handled
  // in that time, so the next check sees the state after a poll that found no permission.
  base::runUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_TRUE(world.scrobbler->signIn());

  world.service.allow();
  clock.advance(LastFmScrobbler::kPollEvery);
  ASSERT_TRUE(base::runUntil([&] { return world.scrobbler->session().has_value(); }));
  EXPECT_FALSE(world.scrobbler->signIn());
  EXPECT_EQ(world.scrobbler->user(), kUser);
  // The user's name may reach the preferences later than the session appears in memory, so this is
  // waited for and not read at once.
  ASSERT_TRUE(base::runUntil([&] { return world.preferences->getText("lastfm.user") == kUser; }));
  EXPECT_EQ(world.keychain->secrets["lastfm.apiKey"], kApiKey);
  EXPECT_EQ(world.keychain->secrets["lastfm.secret"], kSecret);
  EXPECT_EQ(world.keychain->secrets["lastfm.session"], kSession);
  EXPECT_EQ(world.service.badSignatures(), 0);

  base::runSync(world.scrobbler->disconnect());
  EXPECT_FALSE(world.scrobbler->session());
  EXPECT_FALSE(world.keychain->secrets.contains("lastfm.session"));
  EXPECT_FALSE(world.preferences->getText("lastfm.user"));
  // The key stays, so the form shows it again.
  EXPECT_EQ(world.scrobbler->key(), (LastFmKey{kApiKey, kSecret}));
}

// Each block builds its own world, so a failure code or an open sign-in cannot carry over into the
// next one.
TEST(LastFmScrobblerTest, ASignInEndsWithTheFailureThatStoppedIt) {
  {
    SCOPED_TRACE("the key refused at the start");
    LastFmWorld world;
    // Set before connect(), the code answers its first request. The failure then comes out of
    // connect() itself and no sign-in stays open.
    world.service.failWith(10);
    EXPECT_EQ(failureOf(world.scrobbler->connect(kApiKey, kSecret)), ScrobbleFailure::badKey);
    EXPECT_FALSE(world.scrobbler->signIn());
  }
  {
    SCOPED_TRACE("the key refused while waiting");
    base::TestClock clock;
    LastFmWorld world;
    (void)base::runSync(world.scrobbler->connect(kApiKey, kSecret));
    // Set only after connect() has its page, the code meets a poll. No caller is waiting by then,
    // so the failure is read from lastFailure().
    world.service.failWith(26);
    clock.advance(LastFmScrobbler::kPollEvery);
    ASSERT_TRUE(base::runUntil([&] { return !world.scrobbler->signIn(); }));
    EXPECT_EQ(world.scrobbler->lastFailure(), ScrobbleFailure::badKey);
  }
  {
    SCOPED_TRACE("not allowed in time");
    base::TestClock clock;
    LastFmWorld world;
    (void)base::runSync(world.scrobbler->connect(kApiKey, kSecret));
    // The clock moves one poll at a time, with a short turn of the loop after each step so that
    // the poll can run. The steps add up to at least kSignInLimit, even if the limit is no
    // multiple of the interval.
    for (auto waited = base::Duration(0); waited < LastFmScrobbler::kSignInLimit;
         waited += LastFmScrobbler::kPollEvery) {
      clock.advance(LastFmScrobbler::kPollEvery);
      base::runUntil([] { return false; }, std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(base::runUntil([&] { return !world.scrobbler->signIn(); }));
    EXPECT_EQ(world.scrobbler->lastFailure(), ScrobbleFailure::expired);
  }
  {
    SCOPED_TRACE("cancelled");
    LastFmWorld world;
    (void)base::runSync(world.scrobbler->connect(kApiKey, kSecret));
    world.scrobbler->cancelConnect();
    EXPECT_FALSE(world.scrobbler->signIn());
    // Cancelling ends the sign-in like the cases above but is the user's choice, so it leaves no
    // failure behind.
    EXPECT_FALSE(world.scrobbler->lastFailure());
  }
}

TEST(LastFmScrobblerTest, SendsSignedBatchesOfFiftyAndNoSecretReachesTheLog) {
  base::LogCapture log;
  LastFmWorld world;
  world.signedIn();
  world.play(0, 120);
  ASSERT_TRUE(
      base::runUntil([&] { return world.service.scrobbles().size() == 120 && world.scrobbler->waiting() == 0; }));
  // Indexes from 10 up sort before "[1]" byte by byte: every one of these signatures depends on it.
  EXPECT_EQ(world.service.batches(), (std::vector<std::size_t>{50, 50, 20}));
  EXPECT_EQ(world.service.badSignatures(), 0);
  const auto first = world.service.scrobbles().front();
  EXPECT_EQ(first.track, "Song 0");
  // Plays carry milliseconds and Last.fm takes whole seconds, hence the division. Song 0 starts
  // exactly at kFirstPlayMs.
  EXPECT_EQ(first.timestamp, testing::kFirstPlayMs / 1000);
  for (const auto& request : world.service.requests()) {
    EXPECT_TRUE(request.headers.get("User-Agent").value_or("").starts_with("Kestrune/"));
    // The secret goes into the signature only. The session key is a parameter of the request in
    // Last.fm's protocol, so it is not looked for here, only in the log below.
    EXPECT_EQ(request.body.find(kSecret), std::string::npos);
  }
  for (const auto& line : log.lines()) {
    for (const char* secret : {kSecret, kSession}) EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
}

// Thirty seconds exactly is still too short, and 31 seconds is enough. A length of 0 means the
// length is unknown, and such a play is sent.
TEST(LastFmScrobblerTest, OnlyPlaysLongerThanThirtySecondsAreSent) {
  LastFmWorld world;
  world.signedIn();
  world.scrobbler->played(playNumber(1, std::chrono::seconds(30)));
  world.scrobbler->played(playNumber(2, std::chrono::seconds(31)));
  world.scrobbler->played(playNumber(3, std::chrono::milliseconds(0)));
  ASSERT_TRUE(base::runUntil([&] { return world.service.scrobbles().size() == 2 && world.scrobbler->waiting() == 0; }));
  EXPECT_EQ(world.service.scrobbles()[0].track, "Song 2");
  EXPECT_EQ(world.service.scrobbles()[1].track, "Song 3");
}

TEST(LastFmScrobblerTest, IgnoredPlaysAreDroppedAndADailyCapWaits) {
  base::TestClock clock;
  base::LogCapture log;
  LastFmWorld world;
  world.signedIn();
  // Song 1 is ignored with code 1, Song 2 with code 2 and so on to 5. Of the eight plays below,
  // Songs 6 to 8 are kept, codes 1 to 4 drop theirs and code 5 holds its play back.
  for (int code = 1; code <= 5; ++code) world.service.ignoreTrack("Song " + std::to_string(code), code);
  world.play(1, 8);
  ASSERT_TRUE(base::runUntil([&] { return world.scrobbler->retryAt().has_value(); }));
  EXPECT_EQ(world.service.scrobbles().size(), 3u);
  // Only the capped play waits, for the longest pause.
  EXPECT_EQ(world.scrobbler->waiting(), 1);
  EXPECT_EQ(world.rows("lastfm"), 1);
  EXPECT_EQ(*world.scrobbler->retryAt() - clock.now(), kLongestBackoff);
  EXPECT_TRUE(log.contains("ignored by the service (code 4)"));
}

TEST(LastFmScrobblerTest, RefusedAndBusyAnswersKeepThePlays) {
  struct Case {
    std::optional<int> code;
    StandInMode mode = StandInMode::normal;
    bool refused = false;
  };
  // Codes 9 and 13 must mark the scrobbler as refused. The other two codes, the server error and
  // the unreadable answers must only set a time to try again.
  for (const auto& [code, mode, refused] :
       {Case{9, StandInMode::normal, true}, Case{13, StandInMode::normal, true}, Case{29, StandInMode::normal, false},
        Case{11, StandInMode::normal, false}, Case{std::nullopt, StandInMode::error500, false},
        Case{std::nullopt, StandInMode::html, false}, Case{std::nullopt, StandInMode::badJson, false}}) {
    // Gives each case its own number: code 29 traces as 2900 plus the mode, and a case without a
    // code as the mode alone.
    SCOPED_TRACE(code.value_or(0) * 100 + static_cast<int>(mode));
    LastFmWorld world;
    world.signedIn();
    if (code) world.service.failWith(*code);
    world.service.setMode(mode);
    world.play(1, 3);
    // Either result ends the wait, so a failure sorted into the wrong kind shows up in the
    // comparison below and not as a timeout.
    ASSERT_TRUE(base::runUntil([&] { return world.scrobbler->refused() || world.scrobbler->retryAt(); }));
    EXPECT_EQ(world.scrobbler->refused(), refused);
    EXPECT_EQ(world.scrobbler->waiting(), 3);
    EXPECT_TRUE(world.service.scrobbles().empty());
  }
}

}  // namespace
}  // namespace scrobble
