#include "playback/sleep_timer.hpp"

#include <algorithm>

namespace playback {
namespace {
using player::Micros;
constexpr auto kTick = std::chrono::milliseconds(250);
/// A tick counts at most this much, whatever held the loop up.
constexpr Micros kMostPerTick = std::chrono::seconds(1);
constexpr Micros kFadeLength = std::chrono::seconds(10);
/// Ticks spent waiting for the player to reach the file a move went to (10 s).
constexpr int kMostWaits = 40;

std::int64_t wholeMinutes(Micros time) { return std::chrono::duration_cast<std::chrono::minutes>(time).count(); }
}  // namespace

void SleepTimer::sleepIn(Micros duration) {
  anchor_.reset();
  left_ = duration;
  watch();
}

void SleepTimer::sleepAtChapterEnd() {
  const auto book = book_.lock();
  if (!book) return;
  const auto file = book->currentFile();
  if (!file) return;
  left_.reset();
  anchor_ = Anchor{*file, book->position()};
  awaitedFile_.reset();
  watch();
}

void SleepTimer::watch() {
  ++run_;
  auto weak = base::weakFrom(this);
  timer_ = base::every(kTick, [weak] {
    auto self = weak.lock();
    if (!self) return;
    const auto now = base::now();
    const auto elapsed = std::chrono::duration_cast<Micros>(now - self->tickedAt_);
    self->tickedAt_ = now;
    self->tick(elapsed);
  });
  tickedAt_ = base::now();
  if (auto book = book_.lock()) book->sleepChanged();
  tick(Micros(0));
}

void SleepTimer::moved(int file, Micros position) {
  if (!anchor_) return;
  anchor_ = Anchor{file, position};
  awaitedFile_ = file;
  waits_ = 0;
}

void SleepTimer::cancel() {
  endRun();
  if (fade_ != 1.0) fadeTo(1.0);
}

void SleepTimer::endRun() {
  const bool wasSet = left_ || anchor_;
  ++run_;
  timer_.cancel();
  left_.reset();
  anchor_.reset();
  awaitedFile_.reset();
  if (wasSet)
    if (auto book = book_.lock()) book->sleepChanged();
}

void SleepTimer::unfadeAfter(int run) {
  if (run == run_ && fade_ != 1.0) fadeTo(1.0);
}

void SleepTimer::fadeTo(double factor) {
  fade_ = factor;
  if (auto book = book_.lock()) book->setSleepFade(factor);
}

void SleepTimer::tick(Micros elapsed) {
  const auto book = book_.lock();
  if (!book || !book->hasBook() || (!left_ && !anchor_)) {
    cancel();
    return;
  }
  Micros remaining{0};
  // In anchor mode, the chapter after the anchor's, where the stop goes once the time is up.
  std::optional<int> next;
  if (!left_) {
    if (book->opening()) return;
    if (awaitedFile_ && book->currentFile() != awaitedFile_) {
      if (++waits_ < kMostWaits) return;
      awaitedFile_.reset();
    } else {
      awaitedFile_.reset();
    }
    const auto anchorChapter = book->chapterAt(anchor_->file, anchor_->position);
    const auto current = book->currentChapter();
    if (!anchorChapter) return;
    if (current && *current > *anchorChapter) {
      base::spawn(stopAtChapter(*current));
      return;
    }
    const auto end = book->chapterEnd(*anchorChapter);
    if (!end) return;
    next = *anchorChapter + 1;
    remaining = std::chrono::duration_cast<Micros>((*end - book->bookPosition()) / std::max(book->speed(), 0.01));
  } else {
    if (book->playing()) {
      const auto before = wholeMinutes(*left_);
      *left_ -= std::min(elapsed, kMostPerTick);
      if (wholeMinutes(*left_) != before) book->sleepChanged();
    }
    remaining = *left_;
  }
  if (remaining <= Micros(0)) {
    // The book's count of its files' lengths can reach the chapter's end before the player reaches the next
    // chapter (a file that plays longer than its tags say): the stop still goes to that chapter's start.
    base::spawn(next ? stopAtChapter(*next) : sleepNow());
    return;
  }
  const double factor =
      remaining >= kFadeLength
          ? 1.0
          : static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(remaining).count()) / 10'000.0;
  if (factor != fade_ && book->playing()) fadeTo(factor);
}

// Both stops end their run before they wait, so that a sleep set while the pause is under way is its own run and
// survives; the fade stays down until the pause is done, unless a newer run has taken it over.
base::Task<> SleepTimer::sleepNow() {
  endRun();
  const int run = run_;
  if (auto book = book_.lock()) co_await book->pause();
  unfadeAfter(run);
}

base::Task<> SleepTimer::stopAtChapter(int chapter) {
  endRun();
  const int run = run_;
  if (auto book = book_.lock()) {
    if (book->chapterEnd(chapter))
      co_await book->stopAtChapter(chapter);
    else
      co_await book->pause();
  }
  unfadeAfter(run);
}

}  // namespace playback
