/*
 * Plays generated tracks through the real playback service and checks which play reports reach the
 * library, in which order and at which position. The service changes state, the attached reporter
 * turns that into calls on the fake library, and the tests read the list kept there. That list is
 * the shared state: one test empties it between steps, the other lets it grow and counts. Ticks
 * are driven by advancing a test clock, while positions come from tracks that really play.
 */
#include "playback/playback_reporter.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "service_fixture.hpp"

namespace playback {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

struct Report {
  std::string id;
  kz::PlaybackState state;
  milliseconds at;
};

/// A library that writes down every play report it is given.
class ReportedSource : public support::FakeSource {
 public:
  using FakeSource::FakeSource;
  // Taking the arguments by value keeps them alive in the coroutine frame. The body never
  // suspends, so an entry is stored whole once it runs.
  base::Task<> reportPlayback(kz::Track track, kz::PlaybackState state, milliseconds position) override {
    reports.push_back({track->id, state, position});
    co_return;
  }
  std::vector<Report> reports;
};

class ReporterTest : public ServiceTest {
 protected:
  // The base set-up comes first because the reporter is built on service_. Attaching here puts it
  // in place before a test starts playing.
  void SetUp() override {
    ServiceTest::SetUp();
    reporter_ = base::make<PlaybackReporter>(service_);
    reporter_->attach();
  }
  /// The reports since the last call, with repeats of one state of one track folded into one.
  std::vector<std::pair<std::string, kz::PlaybackState>> taken() {
    // Only neighbours fold: playing, playing, paused, playing gives playing, paused, playing.
    // Positions are dropped, so a test that needs one must read reports before this clears them.
    std::vector<std::pair<std::string, kz::PlaybackState>> out;
    for (const auto& report : library_->reports)
      if (out.empty() || out.back() != std::pair(report.id, report.state)) out.emplace_back(report.id, report.state);
    library_->reports.clear();
    return out;
  }
  base::TestClock clock_;
  std::shared_ptr<ReportedSource> library_ = base::make<ReportedSource>();
  // Declared last, so it is released before the clock and the library above it.
  std::shared_ptr<PlaybackReporter> reporter_;
};

using kz::PlaybackState;

TEST_F(ReporterTest, ReportsStartsPausesTicksAndTheStopAtTheRealEnd) {
  const auto t = tones(2, 20);
  library_->setTracks(t);
  await(service_->playContext(library_, t, "Album", {}, {}));
  ASSERT_TRUE(waitFor([&] { return service_->positionNow() > milliseconds(1500); }));
  auto first = taken();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.back(), std::pair(std::string("f~t1"), PlaybackState::playing));

  // The list was just emptied, so whatever arrives now was reported after the first checks.
  clock_.advance(seconds(10));
  ASSERT_TRUE(waitFor([&] { return !library_->reports.empty(); }));
  EXPECT_EQ(library_->reports.back().state, PlaybackState::playing);
  EXPECT_GE(library_->reports.back().at, milliseconds(1500));
  taken();

  await(service_->pause());
  EXPECT_EQ(taken(), (std::vector<std::pair<std::string, PlaybackState>>{{"f~t1", PlaybackState::paused}}));
  clock_.advance(seconds(30));
  EXPECT_TRUE(library_->reports.empty());  // no ticks while paused

  await(service_->play());
  EXPECT_EQ(taken(), (std::vector<std::pair<std::string, PlaybackState>>{{"f~t1", PlaybackState::playing}}));
  await(service_->next());
  ASSERT_TRUE(waitFor([&] { return currentId() == "f~t2"; }));
  // Copied before taken() empties the list and loses the position.
  const auto stopAt = library_->reports.front();
  auto moved = taken();
  ASSERT_GE(moved.size(), 2u);
  EXPECT_EQ(moved[0], std::pair(std::string("f~t1"), PlaybackState::stopped));
  EXPECT_GE(stopAt.at, milliseconds(1500));
  EXPECT_EQ(moved[1].first, "f~t2");

  await(service_->clearQueue());
  ASSERT_TRUE(waitFor([&] { return !library_->reports.empty(); }));
  EXPECT_EQ(taken(), (std::vector<std::pair<std::string, PlaybackState>>{{"f~t2", PlaybackState::stopped}}));
}

TEST_F(ReporterTest, ShortTracksStopAtTheirEndOnceWhenThePlayerMovesOnAndWhenTheQueueEnds) {
  // No tick falls in their last tenth: only the stopped reports can tell that they were played through.
  const auto t = tones(2, 8);
  library_->setTracks(t);
  // Counts over the whole test, since nothing clears the list here: the second track goes from 1
  // stop to 2 and stays at 2.
  const auto stops = [&](const std::string& id) {
    std::vector<milliseconds> out;
    for (const auto& r : library_->reports)
      if (r.id == id && r.state == PlaybackState::stopped) out.push_back(r.at);
    return out;
  };
  await(service_->playContext(library_, t, "Album", {}, {}));
  ASSERT_TRUE(waitFor([&] { return currentId() == "f~t2"; }));
  ASSERT_EQ(stops("f~t1").size(), 1u);
  // Multiplying before dividing keeps the integer arithmetic exact: 8000 ms gives 7200 ms.
  EXPECT_GE(stops("f~t1")[0], t[0]->duration * 9 / 10);

  ASSERT_TRUE(waitFor([&] { return service_->player().processingState() == player::ProcessingState::completed; }));
  ASSERT_EQ(stops("f~t2").size(), 1u) << "the queue's end stops its last track";
  EXPECT_GE(stops("f~t2")[0], t[1]->duration * 9 / 10);
  EXPECT_NE(library_->reports.back().state, PlaybackState::paused);

  // Played again from the end, the same track is a new play with a stop of its own; leaving it after it ended
  // stops nothing twice.
  await(service_->play());
  // Waiting for playback to run again keeps the next wait from being met by the completed state of
  // the first play.
  ASSERT_TRUE(waitFor([&] { return service_->playing() && service_->positionNow() > milliseconds(500); }));
  EXPECT_EQ(library_->reports.back().state, PlaybackState::playing);
  ASSERT_TRUE(waitFor([&] { return service_->player().processingState() == player::ProcessingState::completed; }));
  ASSERT_EQ(stops("f~t2").size(), 2u);
  await(service_->clearQueue());
  ASSERT_TRUE(waitFor([&] { return currentId().empty(); }));
  EXPECT_EQ(stops("f~t2").size(), 2u);
}

}  // namespace
}  // namespace playback
