// A session driving the tests' own speaker: starting tracks, lining up and following the speaker, and the ways a
// speaker fails.
#include "cast/cast_session.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "test_speaker.hpp"

namespace cast::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

CastItem item(const std::string& id, base::Duration duration = 180s) {
  return CastItem{.id = id, .uri = "file:///music/" + id + ".flac", .title = "Track " + id, .duration = duration};
}

class SessionTest : public ::testing::Test {
 protected:
  SessionTest() {
    session = base::make<CastSession>(
        speaker, files,
        CastSessionHooks{.following = [this] { return following; },
                         .advanced =
                             [this](CastItem to) {
                               advanced.push_back(to.id);
                               return base::completed();
                             },
                         .changed = [this] { ++changes; }},
        [this](CastEnd why) { ends.push_back(why); }, [this](CastItem failed) { unplayable.push_back(failed.id); });
  }
  ~SessionTest() override {
    if (!session->closed()) base::runSync(session->end());
  }

  void loadAndWait(CastItem what, bool playing, base::Duration at = 0ms) {
    base::runSync(session->load(std::move(what), playing, at), 10s);
  }
  /// One reading of `state` at `position` of what the speaker plays now (`uri`, else the current load's).
  void reads(CastState state, base::Duration position, std::string uri = "") {
    speaker->reading = {
        .state = state, .position = position, .uri = uri.empty() && session->current() ? session->current()->url : uri};
    base::runSync(session->read());
  }

  std::shared_ptr<TestSpeaker> speaker = std::make_shared<TestSpeaker>();
  std::shared_ptr<TestFiles> files = std::make_shared<TestFiles>();
  std::optional<CastItem> following;
  std::vector<std::string> advanced;
  std::vector<CastEnd> ends;
  std::vector<std::string> unplayable;
  int changes = 0;
  std::shared_ptr<CastSession> session;
};

TEST_F(SessionTest, StartsPausedAtThePositionAndLinesUpTheFollowingItem) {
  following = item("2");
  loadAndWait(item("1"), false, 30s);
  EXPECT_THAT(speaker->commands,
              ElementsAre("setTrack http://files/1/1", "seek 30000", "pause", "setNext http://files/2/2"));
  EXPECT_EQ(session->phase(), CastPhase::ready);
  EXPECT_FALSE(session->playing());
  EXPECT_EQ(session->position(), 30s);
  EXPECT_EQ(files->keeps.back(), "1,2");
  // The lined-up track once the speaker reports it: no new load, the queue is told, the one after is lined up.
  following = item("3");
  reads(CastState::playing, 1s, "http://files/2/2");
  EXPECT_THAT(advanced, ElementsAre("2"));
  EXPECT_EQ(session->item()->id, "2");
  EXPECT_EQ(speaker->commands.back(), "setNext http://files/3/3");
}

TEST_F(SessionTest, ASpeakerThatCannotSeekYetIsToldToPlayAndAskedAgain) {
  speaker->refusedSeeks = 3;
  const auto start = std::chrono::steady_clock::now();
  loadAndWait(item("1"), false, 10s);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 450ms);  // two waits of 250 ms
  EXPECT_THAT(speaker->commands, ElementsAre("setTrack http://files/1/1", "seek 10000", "play", "seek 10000",
                                             "seek 10000", "seek 10000", "pause"));
  EXPECT_TRUE(unplayable.empty());
  // Refused for good: the item cannot play here.
  speaker->commands.clear();
  speaker->refusedSeeks = 100;
  loadAndWait(item("2"), true, 5s);
  EXPECT_EQ(std::count(speaker->commands.begin(), speaker->commands.end(), "seek 5000"), 14);
  EXPECT_THAT(unplayable, ElementsAre("2"));
  EXPECT_EQ(session->phase(), CastPhase::idle);
}

TEST_F(SessionTest, LinesUpOnlyWhatStillComesNext) {
  following = item("2");
  auto slow = files->hold("2");
  auto loading = session->load(item("1"), true);
  ASSERT_TRUE(base::runUntil([&] { return !speaker->commands.empty() && files->prepared == 2; }));
  // While item 2 is slowly prepared, another entry is moved next.
  following = item("5");
  base::runSync(session->lineUp());
  EXPECT_EQ(speaker->commands.back(), "setNext http://files/5/3");
  slow.complete();
  base::runSync(std::move(loading));
  EXPECT_EQ(session->next()->item.id, "5");
  EXPECT_EQ(speaker->commands.back(), "setNext http://files/5/3");

  // The last upcoming entry removed: nothing is lined up any more.
  following.reset();
  base::runSync(session->lineUp());
  EXPECT_EQ(speaker->commands.back(), "setNext none");
  EXPECT_FALSE(session->next());
}

TEST_F(SessionTest, FollowsTheSpeakerToTheEndAndThroughItsStops) {
  loadAndWait(item("1", 10s), true);
  reads(CastState::playing, 2s);
  EXPECT_EQ(session->phase(), CastPhase::ready);
  EXPECT_TRUE(session->playing());
  // A paused reading, then stopped within 5 s of the end of the last item: completed, at its end, still playing.
  reads(CastState::playing, 8s);
  reads(CastState::stopped, 0ms, "");
  EXPECT_EQ(session->phase(), CastPhase::completed);
  EXPECT_EQ(session->position(), 10s);
  EXPECT_TRUE(session->playing());

  // Stopping early means the item could not play.
  loadAndWait(item("2", 60s), true);
  reads(CastState::playing, 3s);
  reads(CastState::stopped, 0ms, "");
  EXPECT_THAT(unplayable, ElementsAre("2"));
  EXPECT_EQ(session->phase(), CastPhase::idle);

  // A speaker without a next track ends a track; the session loads the following one itself.
  following = item("4");
  speaker->refuseNext = true;
  loadAndWait(item("3", 10s), true);
  EXPECT_FALSE(session->next());
  reads(CastState::playing, 9s);
  reads(CastState::stopped, 0ms, "");
  ASSERT_TRUE(base::runUntil([&] { return session->item() && session->item()->id == "4" && session->current(); }));
  EXPECT_THAT(advanced, ElementsAre("4"));
}

TEST_F(SessionTest, TellsAnUnreachableATakenAndABlockedSpeakerApart) {
  loadAndWait(item("1"), true);
  // Two failures and a good reading start the count again.
  speaker->failReads = 2;
  reads(CastState::playing, 1s);
  reads(CastState::playing, 1s);
  reads(CastState::playing, 1s);
  EXPECT_TRUE(ends.empty());
  speaker->failReads = 3;
  for (int i = 0; i < 3; ++i) reads(CastState::playing, 1s);
  EXPECT_THAT(ends, ElementsAre(CastEnd::unreachable));
  EXPECT_TRUE(files->closed);
  EXPECT_EQ(speaker->commands.back(), "close");
}

TEST_F(SessionTest, ASpeakerPlayingSomethingElseIsTakenOver) {
  loadAndWait(item("1"), true);
  speaker->commands.clear();
  reads(CastState::playing, 1s, "cast:other");
  EXPECT_THAT(ends, ElementsAre(CastEnd::takenOver));
  EXPECT_THAT(speaker->commands, ElementsAre("close"));
}

TEST_F(SessionTest, ASpeakerThatNeverFetchesIsHandedBack) {
  files->reachable = false;
  loadAndWait(item("1"), true);
  EXPECT_THAT(ends, ElementsAre(CastEnd::blocked));
  const std::vector<std::string> last(speaker->commands.end() - 3, speaker->commands.end());
  EXPECT_THAT(last, ElementsAre("stop", "release", "close"));
}

TEST_F(SessionTest, SendsOnlyTheLatestVolumeAfterTheOneInFlight) {
  speaker->volumeGate.emplace();
  session->setVolume(10);
  session->setVolume(20);
  session->setVolume(30);
  base::runUntil([] { return false; }, 50ms);
  speaker->volumeGate->complete();
  speaker->volumeGate.reset();
  ASSERT_TRUE(base::runUntil([&] { return speaker->level == 30; }));
  EXPECT_THAT(speaker->commands, ElementsAre("volume 10", "volume 30"));
}

}  // namespace
}  // namespace cast::testing
