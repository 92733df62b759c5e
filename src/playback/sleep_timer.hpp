// The audiobook sleep timer: it pauses the book after a given time of playing, or at the end of the chapter that
// holds a chosen place, and fades the book out over the last 10 s. It drives the book through `SleepBook`, which
// the player service gives it while a book plays. UI thread only.
#pragma once

#include <memory>
#include <optional>

#include "base/clock.hpp"
#include "base/object.hpp"
#include "base/task.hpp"
#include "player/media.hpp"

namespace playback {

/// What the sleep timer reads of the playing book and asks of it.
class SleepBook {
 public:
  virtual ~SleepBook() = default;
  /// A book is loaded.
  virtual bool hasBook() const = 0;
  virtual bool opening() const = 0;
  virtual bool playing() const = 0;
  virtual std::optional<int> currentFile() const = 0;
  /// The position within the current file.
  virtual player::Micros position() const = 0;
  /// The position within the whole book.
  virtual player::Micros bookPosition() const = 0;
  virtual double speed() const = 0;
  /// The chapter that holds a place, and the current one; none without chapters.
  virtual std::optional<int> chapterAt(int file, player::Micros position) const = 0;
  virtual std::optional<int> currentChapter() const = 0;
  /// Where the chapter ends within the whole book; none when there is no such chapter.
  virtual std::optional<player::Micros> chapterEnd(int chapter) const = 0;
  virtual base::Task<> pause() = 0;
  /// Pauses at the start of that chapter, told as the book's place, so that the next play does not rewind.
  virtual base::Task<> stopAtChapter(int chapter) = 0;
  /// The fade factor for the last seconds, 0 to 1.
  virtual void setSleepFade(double factor) = 0;
  /// Something the book controls show changed.
  virtual void sleepChanged() = 0;
};

class SleepTimer : public base::Object {
 public:
  explicit SleepTimer(std::weak_ptr<SleepBook> book) : book_(std::move(book)) {}

  /// Time left of a timed sleep.
  const std::optional<player::Micros>& left() const { return left_; }
  /// The place from which the stop at the end of its chapter counts.
  struct Anchor {
    int file = 0;
    player::Micros position{0};
  };
  const std::optional<Anchor>& anchor() const { return anchor_; }

  /// Pauses the book after that much playing.
  void sleepIn(player::Micros duration);
  /// Pauses the book at the end of the current chapter.
  void sleepAtChapterEnd();
  /// An explicit move in the book (not the resume rewind): an end-of-chapter stop counts from there.
  void moved(int file, player::Micros position);
  void cancel();
  /// One step, with the time played since the last.
  void tick(player::Micros elapsed);

 private:
  void watch();
  /// Ends the running sleep, leaving the fade as it is.
  void endRun();
  /// Back to full volume once a stop is done, unless a sleep set since then owns the fade.
  void unfadeAfter(int run);
  base::Task<> sleepNow();
  base::Task<> stopAtChapter(int chapter);
  void fadeTo(double factor);

  std::weak_ptr<SleepBook> book_;
  std::optional<player::Micros> left_;
  std::optional<Anchor> anchor_;
  /// The file the player must reach after a move before the anchor counts again.
  std::optional<int> awaitedFile_;
  int waits_ = 0;
  /// Counts runs: each set sleep and each end is a new one.
  int run_ = 0;
  base::Timer timer_;
  base::TimePoint tickedAt_{};
  double fade_ = 1.0;
};

}  // namespace playback
