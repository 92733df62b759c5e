// The ListenBrainz scrobbler against a stand-in of the service: connecting with a token, imports of up to 1,000
// listens, one refused listen found by halving, the failures that keep plays waiting, a refused token, a locked
// keyring and the switch that turns it all off.
#include "scrobble/listenbrainz_scrobbler.hpp"

#include <gtest/gtest.h>

#include "base/async.hpp"
#include "base/log.hpp"
#include "scrobble/scrobble_fixture.hpp"
#include "support/scrobble_stand_ins.hpp"

namespace scrobble {
namespace {

using support::StandInMode;
using testing::failureOf;
using testing::playNumber;

constexpr const char* kToken = "6f1c2c1e-5a43-4a37-9f43-8b8d3b2f7a10";
constexpr const char* kUser = "rosa";

// As members are built in order, the service must stay above the scrobbler, whose initializer
// needs its address.
struct ListenBrainzWorld : testing::ScrobbleWorld {
  support::ListenBrainzStandIn service{kToken, kUser};
  std::shared_ptr<ListenBrainzScrobbler> scrobbler = make(service.address());

  // Takes the address as an argument so that a test can aim a second scrobbler elsewhere, or start
  // a fresh one, over the same preferences, secrets and queue.
  std::shared_ptr<ListenBrainzScrobbler> make(std::string address) {
    return base::make<ListenBrainzScrobbler>(preferences, secrets, queue, ListenBrainzOptions{.address = address});
  }
  void connect() {
    base::runSync(scrobbler->load());
    base::runSync(scrobbler->connect(kToken));
  }
  void play(int first, int count) {
    for (int n = first; n < first + count; ++n) scrobbler->played(playNumber(n));
  }
  bool listensReach(std::size_t count) {
    // Thousands of listens take a while under the sanitizers on a busy machine.
    return base::runUntil([&] { return service.listens().size() >= count && scrobbler->waiting() == 0; },
                          std::chrono::seconds(90));
  }
};

TEST(ListenBrainzScrobblerTest, ConnectsWithAValidTokenWhichTravelsOnlyInItsHeader) {
  base::LogCapture log;
  ListenBrainzWorld world;
  base::runSync(world.scrobbler->load());
  EXPECT_EQ(failureOf(world.scrobbler->connect("not-the-token")), ScrobbleFailure::badToken);
  // Nothing is expected to listen on port 1, so the connection fails. This second scrobbler shares
  // the keychain, so the check below covers both failed attempts.
  EXPECT_EQ(failureOf(world.make("http://127.0.0.1:1")->connect(kToken)), ScrobbleFailure::unreachable);
  EXPECT_FALSE(world.keychain->secrets.contains("listenbrainz.token"));

  // Spaces and the line break around a pasted token are trimmed before it is used and stored.
  base::runSync(world.scrobbler->connect(std::string("  ") + kToken + "\n"));
  EXPECT_EQ(world.scrobbler->token(), kToken);
  EXPECT_EQ(world.scrobbler->user(), kUser);
  EXPECT_EQ(world.keychain->secrets["listenbrainz.token"], kToken);
  EXPECT_EQ(world.preferences->getText("listenbrainz.user"), kUser);

  world.play(1, 3);
  ASSERT_TRUE(world.listensReach(3));
  const auto listen = world.service.listens().front();
  EXPECT_EQ(listen.artist, "Marrow Choir");
  EXPECT_EQ(listen.track, "Song 1");
  EXPECT_EQ(listen.release, "Low Tide");
  // Song 1 starts 300,000 ms, five minutes, after Song 0. The service takes seconds, hence the
  // division by 1000.
  EXPECT_EQ(listen.listenedAt, (testing::kFirstPlayMs + 300'000) / 1000);
  for (const auto& request : world.service.requests()) {
    EXPECT_TRUE(request.headers.get("User-Agent").value_or("").starts_with("Kestrune/")) << request.path;
    // Skips requests without the valid token in the header, such as the try with the wrong one. In
    // the rest, the token must not show up in the path, the body or a query value as well.
    if (request.headers.get("Authorization") == std::string("Token ") + kToken) {
      EXPECT_EQ(request.path.find(kToken), std::string::npos);
      EXPECT_EQ(request.body.find(kToken), std::string::npos);
      for (const auto& [name, value] : request.query) EXPECT_EQ(value.find(kToken), std::string::npos);
    }
  }
  for (const auto& line : log.lines()) EXPECT_EQ(line.find(kToken), std::string::npos) << line;
}

TEST(ListenBrainzScrobblerTest, SendsImportsOfAThousandAndARefusedListenCostsOnlyItself) {
  base::LogCapture log;
  ListenBrainzWorld world;
  world.connect();
  world.play(0, 2500);
  ASSERT_TRUE(world.listensReach(2500));
  EXPECT_EQ(world.service.imports(), (std::vector<std::size_t>{1000, 1000, 500}));
  EXPECT_EQ(world.service.duplicates(), 0);

  // One listen in the next thousand breaks a rule the service has and the queue does not know.
  world.service.refuseTrack("Song 3100");
  world.play(3000, 1000);
  // Of Songs 3000 to 3999 only Song 3100 is refused, which makes 2500 + 999 listens. The wait also
  // needs an empty queue, so a refused play that stayed queued would make it fail.
  ASSERT_TRUE(world.listensReach(2500 + 999));
  EXPECT_EQ(world.rows("listenbrainz"), 0);
  for (const auto& listen : world.service.listens()) EXPECT_NE(listen.track, "Song 3100");
  EXPECT_TRUE(log.contains("refused a play; it is dropped"));
  EXPECT_EQ(world.service.duplicates(), 0);
}

TEST(ListenBrainzScrobblerTest, PlaysWaitThroughFailuresAndGoWhenTheyPass) {
  struct Case {
    StandInMode mode;
    /// How long the first wait is.
    base::Duration wait;
  };
  // The first four failures name no pause, so the scrobbler starts from its own first back-off.
  // With tooMany the service asks for ten seconds, and that wait is used.
  for (const auto& [mode, wait] : {Case{StandInMode::hang, kFirstBackoff}, Case{StandInMode::error500, kFirstBackoff},
                                   Case{StandInMode::html, kFirstBackoff}, Case{StandInMode::badJson, kFirstBackoff},
                                   Case{StandInMode::tooMany, std::chrono::seconds(10)}}) {
    SCOPED_TRACE(static_cast<int>(mode));
    base::TestClock clock;
    ListenBrainzWorld world;
    world.connect();
    world.service.setMode(mode);
    world.play(1, 12);
    ASSERT_TRUE(base::runUntil([&] { return world.service.submissions() >= 1; }));
    // A hanging service never answers, so only the request's timeout ends the try. The submission
    // is awaited first, because the clock has to move while the request is out.
    if (mode == StandInMode::hang) clock.advance(kRequestTimeout);
    ASSERT_TRUE(base::runUntil([&] { return world.scrobbler->retryAt().has_value(); }));
    // The test clock stands still between advances, so the wait can be compared exactly.
    EXPECT_EQ(*world.scrobbler->retryAt() - clock.now(), wait);
    EXPECT_EQ(world.scrobbler->waiting(), 12);
    EXPECT_TRUE(world.service.listens().empty());

    // Still failing at the end of the wait: the next one is twice as long, unless the service named it.
    clock.advance(wait);
    ASSERT_TRUE(base::runUntil([&] { return world.service.submissions() >= 2; }));
    if (mode == StandInMode::hang) clock.advance(kRequestTimeout);
    ASSERT_TRUE(base::runUntil([&] { return world.scrobbler->retryAt().has_value(); }));
    EXPECT_EQ(*world.scrobbler->retryAt() - clock.now(), mode == StandInMode::tooMany ? wait : 2 * wait);

    // The network comes back: what waits goes at once.
    world.service.setMode(StandInMode::normal);
    // The clock is not advanced here, so the plays can only go because of this call and not
    // because the back-off ran out.
    world.scrobbler->networkBack();
    ASSERT_TRUE(world.listensReach(12));
    EXPECT_EQ(world.service.imports().back(), 12u);
  }
}

TEST(ListenBrainzScrobblerTest, ASpentRateLimitHoldsTheNextImportUntilItsWindowEnds) {
  base::TestClock clock;
  ListenBrainzWorld world;
  world.connect();
  // No requests are left and the window ends in 20 seconds. The first import of 1000 is answered
  // with these headers, and the other 500 plays have to wait.
  world.service.setRateLimit(0, 20);
  world.play(0, 1500);
  ASSERT_TRUE(base::runUntil([&] { return world.service.imports().size() == 1 && world.scrobbler->waiting() == 500; }));
  clock.advance(std::chrono::seconds(19));
  // Gives an import sent too early 100 ms to show itself. At 19 seconds there must still be one
  // submission, and the twentieth second releases the rest.
  base::runUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(world.service.submissions(), 1);
  clock.advance(std::chrono::seconds(1));
  ASSERT_TRUE(world.listensReach(1500));
}

TEST(ListenBrainzScrobblerTest, ARefusedTokenKeepsThePlaysUntilANewOneSendsThemAll) {
  ListenBrainzWorld world;
  world.connect();
  // The service now expects another token, so the one the scrobbler connected with is refused at
  // the next import.
  world.service.setToken("a-new-token");
  world.play(1, 5);
  ASSERT_TRUE(base::runUntil([&] { return world.scrobbler->refused(); }));
  const int tried = world.service.submissions();
  world.play(6, 2);
  // Waits until the two new plays are saved. They join the five kept ones, which makes 7, while
  // the number of submissions stays where it was at the refusal.
  base::runSync(world.scrobbler->lastSave());
  EXPECT_EQ(world.scrobbler->waiting(), 7);
  EXPECT_EQ(world.service.submissions(), tried);
  EXPECT_TRUE(world.service.listens().empty());

  // Connecting again clears the refusal and sends what waited, without a new play to set it off.
  base::runSync(world.scrobbler->connect("a-new-token"));
  EXPECT_FALSE(world.scrobbler->refused());
  ASSERT_TRUE(world.listensReach(7));
}

TEST(ListenBrainzScrobblerTest, DisconnectForgetsTokenUserAndQueue) {
  ListenBrainzWorld world;
  world.connect();
  // The failing service keeps the four plays in the queue, so that disconnect() has rows to
  // delete. Waiting for the retry time lets the failed try end first.
  world.service.setMode(StandInMode::error500);
  world.play(1, 4);
  ASSERT_TRUE(base::runUntil([&] { return world.scrobbler->retryAt().has_value(); }));
  base::runSync(world.scrobbler->disconnect());
  EXPECT_EQ(world.rows("listenbrainz"), 0);
  EXPECT_EQ(world.scrobbler->waiting(), 0);
  EXPECT_FALSE(world.scrobbler->token());
  EXPECT_FALSE(world.scrobbler->user());
  EXPECT_FALSE(world.keychain->secrets.contains("listenbrainz.token"));
  EXPECT_FALSE(world.preferences->getText("listenbrainz.user"));
  // Not connected: plays are no longer kept.
  world.play(5, 1);
  EXPECT_EQ(world.rows("listenbrainz"), 0);
}

// Plays heard while the switch is off are lost and not held back: once it is on again, the first
// listen to arrive is Song 4.
TEST(ListenBrainzScrobblerTest, NothingIsQueuedOrSentWhileTheSwitchIsOff) {
  ListenBrainzWorld world;
  world.connect();
  world.scrobbler->setSending(false);
  world.play(1, 3);
  EXPECT_EQ(world.rows("listenbrainz"), 0);
  world.scrobbler->setSending(true);
  world.play(4, 1);
  ASSERT_TRUE(world.listensReach(1));
  EXPECT_EQ(world.service.listens().front().track, "Song 4");
}

TEST(ListenBrainzScrobblerTest, WithTheKeyringLockedAtStartPlaysQueueAndGoOnceItOpens) {
  base::TestClock clock;
  ListenBrainzWorld world;
  // Sets up what an earlier run would have left, a stored token and a user name, behind a locked
  // keyring. The scrobbler is then made anew and loaded, as at a program start.
  world.keychain->secrets["listenbrainz.token"] = kToken;
  world.keychain->locked = true;
  base::runSync(world.preferences->setText("listenbrainz.user", kUser));
  world.scrobbler = world.make(world.service.address());
  base::runSync(world.scrobbler->load());
  EXPECT_TRUE(world.scrobbler->secretsLocked());
  world.play(1, 3);
  base::runSync(world.scrobbler->lastSave());
  // The plays are kept although the token cannot be read yet, and nothing is sent without it.
  EXPECT_EQ(world.rows("listenbrainz"), 3);
  EXPECT_EQ(world.service.submissions(), 0);

  world.keychain->locked = false;
  // The scrobbler tries the keyring again by itself after kSecretsRetry. No call tells it that the
  // keyring has opened.
  clock.advance(kSecretsRetry);
  ASSERT_TRUE(world.listensReach(3));
  EXPECT_FALSE(world.scrobbler->secretsLocked());
}

TEST(ListenBrainzScrobblerTest, ListensThatBreakTheServiceRulesAreNotQueued) {
  struct Case {
    Play play;
    bool kept = false;
  };
  // Each of the three plays changes one field of a play that is accepted unchanged, so the refusal
  // can only come from that field: a blank artist, a start one second into 1970, or an album name
  // of 11,000 characters.
  auto blank = playNumber(1);
  blank.artist = "  ";
  auto early = playNumber(1);
  early.startedAtMs = 1000;
  auto huge = playNumber(1);
  huge.album = std::string(11000, 'x');
  std::string whyNot;
  for (const auto& [play, kept] :
       {Case{playNumber(1), true}, Case{blank, false}, Case{early, false}, Case{huge, false}})
    EXPECT_EQ(ListenBrainzScrobbler::listenOf(play, "1.0", whyNot).has_value(), kept) << whyNot;
}

}  // namespace
}  // namespace scrobble
