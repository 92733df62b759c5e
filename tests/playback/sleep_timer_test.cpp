#include "playback/sleep_timer.hpp"

#include <gtest/gtest.h>

#include "base/completer.hpp"
#include "base/loop.hpp"

namespace playback {
namespace {

using namespace std::chrono_literals;
using player::Micros;

/// A book of two files; chapters start at 0:00 and 10:00 of the first file and at the start of the second, which
/// begins at 30:00 of the book.
class FakeBook : public base::Object, public SleepBook {
 public:
  bool hasBook() const override { return true; }
  bool opening() const override { return false; }
  bool playing() const override { return isPlaying; }
  std::optional<int> currentFile() const override { return file; }
  Micros position() const override { return at; }
  Micros bookPosition() const override { return (file == 1 ? Micros(30min) : Micros(0)) + at; }
  double speed() const override { return rate; }
  std::optional<int> chapterAt(int inFile, Micros place) const override {
    if (inFile == 1) return 2;
    return place < Micros(10min) ? 0 : 1;
  }
  std::optional<int> currentChapter() const override { return chapterAt(file, at); }
  std::optional<Micros> chapterEnd(int chapter) const override {
    if (chapter == 0) return Micros(10min);
    if (chapter == 1) return Micros(30min);
    if (chapter == 2) return Micros(60min);
    return std::nullopt;
  }
  base::Task<> pause() override {
    ++pauses;
    co_await held();
    isPlaying = false;
  }
  base::Task<> stopAtChapter(int chapter) override {
    stoppedAt = chapter;
    co_await held();
    isPlaying = false;
  }
  /// While `holdStops` is set, a pause or stop waits until `release()`.
  base::Task<> held() {
    if (holdStops) co_await stopDone.task();
  }
  void release() {
    holdStops = false;
    stopDone.complete();
  }
  void setSleepFade(double factor) override { fades.push_back(factor); }
  void sleepChanged() override { ++changes; }

  bool isPlaying = false;
  int file = 0;
  Micros at{0};
  double rate = 1;
  int pauses = 0;
  std::optional<int> stoppedAt;
  std::vector<double> fades;
  int changes = 0;
  bool holdStops = false;
  base::Completer<> stopDone;
};

class SleepTest : public ::testing::Test {
 protected:
  /// Plays on: the book moves with the clock, at its speed, while it plays.
  void play(Micros time) {
    for (Micros done{0}; done < time; done += 250ms) {
      if (book_->isPlaying) book_->at += std::chrono::duration_cast<Micros>(250ms * book_->rate);
      clock_.advance(250ms);
    }
    base::runUntil([] { return false; }, std::chrono::milliseconds(1));
  }
  base::TestClock clock_;
  std::shared_ptr<FakeBook> book_ = base::make<FakeBook>();
  std::shared_ptr<SleepTimer> timer_ = base::make<SleepTimer>(book_);
};

TEST_F(SleepTest, ATimedSleepCountsOnlyWhilePlayingAndFadesOutOverTheLastTenSeconds) {
  timer_->sleepIn(5min);
  play(1min);
  EXPECT_EQ(timer_->left(), Micros(5min));  // paused: nothing counts

  book_->isPlaying = true;
  play(4min + 45s);
  EXPECT_EQ(timer_->left(), Micros(15s));
  EXPECT_TRUE(book_->fades.empty());
  play(6s);
  ASSERT_FALSE(book_->fades.empty());
  EXPECT_NEAR(book_->fades.back(), 0.9, 0.03);
  play(4s);
  EXPECT_NEAR(book_->fades.back(), 0.5, 0.03);
  play(5s);
  EXPECT_EQ(book_->pauses, 1);
  EXPECT_EQ(book_->fades.back(), 1.0);  // back at full once paused
  EXPECT_EQ(timer_->left(), std::nullopt);
}

TEST_F(SleepTest, AChapterEndStopCountsAtTheBooksSpeedAndStopsAtTheNextChapter) {
  book_->isPlaying = true;
  book_->at = 1min;
  book_->rate = 2.0;
  timer_->sleepAtChapterEnd();
  // 9 min of book left at double speed: 4 min 30 s; the fade begins 10 s before.
  play(4min + 20s);
  EXPECT_TRUE(book_->fades.empty() || book_->fades.back() == 1.0);
  play(5s);
  EXPECT_NEAR(book_->fades.back(), 0.5, 0.06);
  play(6s);
  EXPECT_EQ(book_->stoppedAt, 1);
  EXPECT_EQ(timer_->anchor(), std::nullopt);
}

TEST_F(SleepTest, AChapterEndReachedByTheBooksCountBeforeThePlayerLeavesTheChapterStillStopsAtTheNext) {
  // The first file plays on past the 30:00 its length was counted as, still in chapter 1; in the last chapter
  // there is no next one, and the book pauses.
  struct Case {
    int file;
    Micros at;
    std::optional<int> stoppedAt;
    int pauses;
  };
  for (const auto& c : {Case{0, 29min + 55s, 2, 0}, Case{1, 29min + 55s, std::nullopt, 1}}) {
    SCOPED_TRACE(c.file);
    book_ = base::make<FakeBook>();
    timer_ = base::make<SleepTimer>(book_);
    book_->isPlaying = true;
    book_->file = c.file;
    book_->at = c.at;
    timer_->sleepAtChapterEnd();
    play(10s);
    EXPECT_EQ(book_->stoppedAt, c.stoppedAt);
    EXPECT_EQ(book_->pauses, c.pauses);
    EXPECT_EQ(timer_->anchor(), std::nullopt);
  }
}

TEST_F(SleepTest, AMoveIntoAnotherFileMovesTheAnchorAndWaitsUpToTenSecondsForThatFile) {
  book_->isPlaying = true;
  book_->file = 1;
  book_->at = 5min;
  timer_->sleepAtChapterEnd();
  // Back into the first chapter; the player still reports the second file, whose chapter lies past the anchor's.
  timer_->moved(0, 1min);
  EXPECT_EQ(timer_->anchor()->file, 0);
  book_->isPlaying = false;
  play(9s);
  EXPECT_EQ(book_->stoppedAt, std::nullopt);
  play(1s + 250ms);
  EXPECT_EQ(book_->stoppedAt, 2);  // it never came: the chapter it plays is past the anchor's

  // Reported in time, the anchor counts from the new place.
  book_->isPlaying = true;
  book_->file = 1;
  book_->stoppedAt.reset();
  timer_->sleepAtChapterEnd();
  timer_->moved(0, 1min);
  play(2s);
  book_->file = 0;
  book_->at = 1min;
  play(1min);
  EXPECT_EQ(book_->stoppedAt, std::nullopt);
  EXPECT_EQ(timer_->anchor()->file, 0);
  timer_->cancel();
  EXPECT_EQ(timer_->anchor(), std::nullopt);
}

TEST_F(SleepTest, ASleepSetWhileAStopIsUnderWaySurvivesIt) {
  for (const bool atChapterEnd : {false, true}) {
    SCOPED_TRACE(atChapterEnd);
    book_ = base::make<FakeBook>();
    timer_ = base::make<SleepTimer>(book_);
    book_->isPlaying = true;
    book_->holdStops = true;
    book_->at = 9min + 55s;
    if (atChapterEnd)
      timer_->sleepAtChapterEnd();
    else
      timer_->sleepIn(5s);
    play(6s);
    ASSERT_TRUE(book_->pauses == 1 || book_->stoppedAt);  // the stop is waiting, the book still fading out
    EXPECT_LT(book_->fades.back(), 0.1);
    EXPECT_EQ(timer_->left(), std::nullopt);
    EXPECT_EQ(timer_->anchor(), std::nullopt);

    timer_->sleepIn(5min);
    book_->release();
    base::runUntil([] { return false; }, std::chrono::milliseconds(1));
    EXPECT_EQ(timer_->left(), Micros(5min));
    EXPECT_EQ(book_->fades.back(), 1.0);
    book_->isPlaying = true;
    play(1min);
    EXPECT_EQ(timer_->left(), Micros(4min));
  }
}

}  // namespace
}  // namespace playback
