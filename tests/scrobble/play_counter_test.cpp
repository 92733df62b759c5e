// Counting plays: heard time on the monotonic clock while the player plays, the mark at half the track or four
// minutes, one count per play, and the start time of the play sent with it.
#include "scrobble/play_counter.hpp"

#include <gtest/gtest.h>

#include "scrobble/scrobble_fixture.hpp"

namespace scrobble {
namespace {

using namespace std::chrono_literals;

/// A scrobbler that only notes the plays it is handed.
class NotingScrobbler : public ScrobbleService {
 public:
  using ScrobbleService::ScrobbleService;
  void played(const Play& play) override { plays.push_back(play); }
  std::vector<Play> plays;

 protected:
  bool connected() const override { return true; }
  base::Task<bool> readSecrets() override { co_return true; }
  std::optional<std::string> bodyOf(const Play&, std::string&) const override { return ""; }
  std::size_t batchLimit() const override { return 1; }
  base::Task<BatchOutcome> sendBatch(std::vector<QueuedPlay>) override { co_return BatchOutcome{}; }
};

kz::Track trackOf(std::string title, std::chrono::milliseconds length) {
  return kz::Track(kz::TrackData{.id = title, .title = title, .artistName = "Marrow Choir", .duration = length});
}

struct CounterWorld : testing::ScrobbleWorld {
  base::TestClock clock;
  std::shared_ptr<NotingScrobbler> noting =
      base::make<NotingScrobbler>("noting", preferences, secrets, queue, "Kestrune/test");
  std::shared_ptr<PlayCounter> counter = base::make<PlayCounter>(std::vector<std::shared_ptr<ScrobbleService>>{noting});

  void see(std::int64_t entry, const kz::Track& track, bool playing, std::chrono::seconds position = 0s) {
    counter->observe({.entry = entry, .track = track, .playing = playing, .position = position});
  }
};

TEST(PlayCounterTest, APlayCountsAtHalfItsLengthOrFourMinutes) {
  struct Case {
    std::chrono::milliseconds length;
    base::Duration needed;
  };
  for (const auto& [length, needed] : {Case{0ms, 240s}, Case{100s, 50s}, Case{481s, 240s}, Case{3600s, 240s}})
    EXPECT_EQ(PlayCounter::neededFor(length), needed) << length.count();
}

TEST(PlayCounterTest, OnlyHeardTimeCountsAndEachPlayOnceWithItsStartTime) {
  CounterWorld world;
  const auto song = trackOf("Song", 200s);
  const auto startedAt = base::wallMs();
  world.see(1, song, true);
  world.clock.advance(60s);
  world.see(1, song, false);
  // A long pause, and a seek while paused, add nothing.
  world.clock.advance(600s);
  world.see(1, song, false, 150s);
  world.see(1, song, true, 150s);
  world.clock.advance(35s);
  EXPECT_TRUE(world.noting->plays.empty());
  world.clock.advance(5s);
  ASSERT_EQ(world.noting->plays.size(), 1u);
  EXPECT_EQ(world.noting->plays[0].title, "Song");
  EXPECT_EQ(world.noting->plays[0].startedAtMs, startedAt);
  world.clock.advance(300s);
  EXPECT_EQ(world.noting->plays.size(), 1u);

  // The same track queued again is a second play; so is going round again on one entry after most of it played.
  world.see(2, song, true);
  world.clock.advance(100s);
  world.see(2, song, true, 195s);
  world.see(2, song, true, 0s);
  world.clock.advance(100s);
  EXPECT_EQ(world.noting->plays.size(), 3u);
}

TEST(PlayCounterTest, AnUnknownLengthCountsAtFourMinutesAndAPlayCutShortNever) {
  CounterWorld world;
  world.see(1, trackOf("Stream", 0ms), true);
  world.clock.advance(235s);
  EXPECT_TRUE(world.noting->plays.empty());
  world.clock.advance(5s);
  EXPECT_EQ(world.noting->plays.size(), 1u);

  world.see(2, trackOf("Skipped", 300s), true);
  world.clock.advance(100s);
  world.see(3, trackOf("Next", 300s), false);
  world.counter->tick();
  EXPECT_EQ(world.noting->plays.size(), 1u);
}

}  // namespace
}  // namespace scrobble
