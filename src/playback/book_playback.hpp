// Audiobook playback: a book's files in the player's sequence, its places, chapters, speed and sleep timer, while
// the music queue waits parked in the player service. The service owns it and lends it the sequence through
// `BookHost`; it holds the castable player itself. UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/object.hpp"
#include "base/task.hpp"
#include "books/book.hpp"
#include "books/book_player.hpp"
#include "cast/castable_player.hpp"
#include "kz_core/music_backend.hpp"
#include "playback/book_state.hpp"
#include "playback/queue_entry.hpp"
#include "playback/sleep_timer.hpp"

namespace playback {

using Micros = player::Micros;
using BackendPtr = std::shared_ptr<kz::MusicBackend>;

/// What a book's playback asks of the service that owns the queue. The service implements it; the book holds it
/// weakly, and each of its steps keeps the service alive while it runs, as the service's own steps do.
class BookHost {
 public:
  virtual ~BookHost() = default;

  /// Where the player is in its sequence, which holds the book's files while the book plays.
  virtual std::optional<int> sequenceIndex() const = 0;
  /// Playing, and not at the end of the sequence.
  virtual bool isPlaying() const = 0;
  /// The service's pause, with its fade.
  virtual base::Task<> pauseFaded() = 0;
  /// Stops the player for a book that starts.
  virtual base::Task<> leaveMusic() = 0;
  /// Sets the music queue aside while the book plays.
  virtual void parkQueue() = 0;
  /// The combined library the player plays from, from now on.
  virtual void playFrom(BackendPtr source) = 0;
  /// Hands the book's files, streamed from `source`, to the player at that place; false when the load failed.
  virtual base::Task<bool> loadBook(BackendPtr source, books::Book book, int file, Micros offset) = 0;
  /// Brings the parked music back without telling the book's place.
  virtual base::Task<> backToMusic() = 0;
  /// A libmpv property of the player playing that address, or none.
  virtual base::Task<std::optional<std::string>> readProperty(std::string uri, std::string name) = 0;
  /// The combined library the player plays from.
  virtual const BackendPtr& source() const = 0;
  virtual const books::BookHooks& shelfHooks() const = 0;
  /// Whether books and their files start where they were left.
  virtual PlayFrom booksFrom() const = 0;
  /// The sleep timer's fade factor, 0 to 1.
  virtual void sleepFade(double factor) = 0;
  /// Something about the book changed that listeners of the service show.
  virtual void bookChanged() = 0;
};

class BookPlayback : public base::Object {
 public:
  explicit BookPlayback(std::shared_ptr<cast::CastablePlayer> player);

  /// Takes the host and makes the sleep timer; once, when both are owned.
  void attach(std::weak_ptr<BookHost> host);

  // ---- starting and leaving ----

  /// Parks the music and plays the book from its place; false when the book has no files, its load failed or
  /// another book took over meanwhile.
  base::Task<bool> playBook(BackendPtr backend, books::Book book, books::BookPlace place,
                            books::PlayBookOptions options);
  /// The music comes back: the book's state ends (its place told first when `tell`) and steps under way give up.
  void leave(bool tell);

  // ---- what plays ----

  const std::optional<books::Book>& book() const { return state_.book; }
  bool opening() const { return state_.opening > 0; }
  double speed() const { return player_->local().speed(); }
  std::vector<books::Chapter> chapters() const;
  int chapterAt(int file, Micros position) const;
  std::optional<int> chapterIndex() const;
  /// Start and end of the chapter as positions in the whole book; (0, 0) outside the list.
  std::pair<Micros, Micros> chapterSpan(int index) const;
  Micros elapsed() const;
  std::optional<int> file() const;
  std::optional<books::BookPlace> place() const;
  const std::shared_ptr<SleepTimer>& sleepTimer() const { return sleepTimer_; }
  /// As the service counts it: playing, and not at the end.
  bool playing() const;
  Micros positionNow() const { return player_->position(); }

  // ---- moving and playing ----

  /// Plays on with the resume rewind, or once the book has opened.
  base::Task<> play();
  base::Task<> pause();
  base::Task<> playChapter(int index);
  /// Plays that file from where it was left (or its start).
  base::Task<> playPart(int file);
  base::Task<> playPlace(int file, Micros position);
  /// Moves to a position in the whole book, playing or paused as before.
  base::Task<> seekBook(Micros position);
  /// Moves by a signed amount across the book's files, stopping at one whose length is unknown.
  base::Task<> skipBy(Micros amount);
  /// 0.5 to 3; nothing without a book.
  base::Task<> setSpeed(double speed);
  /// Pauses at the start of that chapter and keeps it as the place, so that the next play does not rewind.
  base::Task<> stopAtChapter(int chapter);
  /// A move to that position (in that file, or the current one): the place is kept while paused.
  void tellPaused(Micros position, std::optional<int> file = std::nullopt);

  // ---- following the player ----

  void onState();
  void onEvent(const player::PlaybackEvent& event);
  /// The sleep timer's side: its fade, and a change the book controls show.
  void sleepFade(double factor);
  void changed();

 private:
  std::optional<int> at() const;
  base::Task<> pausedIfCompleted();
  void tellPlace();
  void forgetChapters();
  void readChaptersOf(int file);
  base::Task<> readChapters(int file);
  base::Task<std::optional<std::vector<books::Chapter>>> chaptersIn(int file, std::string uri);
  base::Task<> resume();
  base::Task<> endBook();
  void leavePart();
  Micros partStart(int file) const;
  void cancelSleep();

  std::shared_ptr<cast::CastablePlayer> player_;
  std::weak_ptr<BookHost> host_;
  BookState state_;
  std::shared_ptr<SleepBook> sleepBook_;
  std::shared_ptr<SleepTimer> sleepTimer_;
};

}  // namespace playback
