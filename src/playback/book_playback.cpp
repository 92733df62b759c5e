// Playing a book: starting it with the music parked, moving within it, its places, pausing and resuming with a
// rewind, and its end.
#include "playback/book_playback.hpp"

#include <algorithm>

#include "base/async.hpp"
#include "base/log.hpp"
#include "books/source_places.hpp"

namespace playback {
namespace {

constexpr double kMinSpeed = 0.5;
constexpr double kMaxSpeed = 3.0;

double clampedSpeed(double speed) { return std::clamp(speed, kMinSpeed, kMaxSpeed); }

/// An opening ends; a return to the music meanwhile has already cleared the count.
void openingDone(BookState& state) { state.opening = std::max(0, state.opening - 1); }

}  // namespace

BookPlayback::BookPlayback(std::shared_ptr<cast::CastablePlayer> player) : player_(std::move(player)) {}

std::optional<int> BookPlayback::at() const {
  const auto host = host_.lock();
  return host ? host->sequenceIndex() : std::nullopt;
}

bool BookPlayback::playing() const {
  const auto host = host_.lock();
  return host && host->isPlaying();
}

// Called before seeks that may leave the end of the sequence. Playing on is then a separate
// decision: playPlace and playChapter ask for it afterwards, seekBook and skipBy do not.
base::Task<> BookPlayback::pausedIfCompleted() {
  if (player_->processingState() == player::ProcessingState::completed) co_await player_->pause();
}

// ---- starting and leaving a book ----

base::Task<bool> BookPlayback::playBook(BackendPtr backend, books::Book book, books::BookPlace place,
                                        books::PlayBookOptions options) {
  const auto host = host_.lock();
  if (book.files.empty() || !backend || !host) co_return false;
  auto& state = state_;
  // The book is already loaded or opening, so the given place is ignored and nothing is reloaded;
  // play() itself copes with an opening still under way.
  if (state.book && state.book->id == book.id) {
    if (options.start) co_await play();
    co_return true;
  }
  co_await host->leaveMusic();
  // The queue is parked only when coming from music. When one book replaces another it is parked
  // already, and the old book's place is told instead, which has to happen before state.book and
  // the source change below.
  if (!state.book)
    host->parkQueue();
  else
    tellPlace();
  // This opening's ticket: after the later waits it is compared with state.run, and a difference
  // means another start or an end took over.
  const int run = ++state.run;
  state.book = book;
  host->playFrom(backend);
  state.finished = false;
  state.pausedAt.reset();
  state.wasPlaying = false;
  state.stoppedAtChapterEnd = false;
  forgetChapters();
  cancelSleep();
  ++state.opening;

  bool resume = options.resume;
  // When books are set to start from the beginning, only the speed survives from a place that was
  // saved before.
  if (options.start && place.at && host->booksFrom() == PlayFrom::start) {
    place = books::BookPlace{.speed = place.speed};
    resume = false;
  }
  if (resume && !place.finished) {
    place = co_await books::placeToStart(backend, book, place);
    if (run != state.run) {
      openingDone(state);
      co_return false;
    }
  }

  int file = 0;
  Micros offset{0};
  // A finished book, or a file index outside this book, starts at the beginning of file 0.
  if (!place.finished && place.file >= 0 && place.file < static_cast<int>(book.files.size())) {
    file = place.file;
    const auto rewind = place.at ? books::resumeRewind(base::Duration(base::wallMs() - *place.at)) : books::Micros(0);
    // The rewind stays within the file: an offset of 5 s with a rewind of 10 s gives 0, not a
    // place in the file before.
    offset = std::max(Micros(0), place.offset - rewind);
  }

  bool loadedAll = false;
  try {
    loadedAll = co_await host->loadBook(backend, book, file, offset);
  } catch (...) {
    // Without this the count would stay raised after a failed load, and opening() would keep
    // blocking moves, places and events.
    openingDone(state);
    throw;
  }
  openingDone(state);
  // An overtaken opening leaves before the failure branch, because bringing the music back there
  // would disturb whatever replaced it.
  if (run != state.run) co_return false;
  if (!loadedAll) {
    co_await host->backToMusic();
    co_return false;
  }

  co_await player_->setLoopMode(player::LoopMode::off);
  co_await player_->setSpeed(clampedSpeed(place.speed));
  readChaptersOf(file);
  host->bookChanged();
  // play() called during the opening only sets playWhenOpened; that request is honoured here,
  // once, even when options.start is false.
  if (options.start || state.playWhenOpened) {
    state.playWhenOpened = false;
    co_await player_->play();
  }
  co_return true;
}

// The place is told while the book is still in the state. The run number is carried over and
// raised instead of starting again at 0, so steps waiting on the old number notice the change.
void BookPlayback::leave(bool tell) {
  if (tell) tellPlace();
  const int run = state_.run + 1;
  state_ = BookState{};
  state_.run = run;
  cancelSleep();
}

// ---- places ----

std::optional<int> BookPlayback::file() const {
  if (!state_.book) return std::nullopt;
  return at();
}

std::optional<books::BookPlace> BookPlayback::place() const {
  // During an opening the state already names the new book while the player may not have its files
  // yet, so no place is given and tellPlace stays silent.
  if (!state_.book || opening()) return std::nullopt;
  return books::BookPlace{.file = at().value_or(0),
                          .offset = player_->position(),
                          .speed = speed(),
                          .finished = state_.finished,
                          .at = base::wallMs()};
}

Micros BookPlayback::elapsed() const {
  if (!state_.book) return Micros(0);
  return state_.book->before(at().value_or(0)) + player_->position();
}

void BookPlayback::tellPlace() {
  const auto host = host_.lock();
  if (!host) return;
  const auto now = place();
  const auto& hooks = host->shelfHooks();
  if (now && host->source() && hooks.onKeepPlace) hooks.onKeepPlace(host->source(), *state_.book, *now);
}

void BookPlayback::tellPaused(Micros position, std::optional<int> file) {
  auto& state = state_;
  const auto host = host_.lock();
  if (!state.book || !host) return;
  const int where = file.value_or(at().value_or(0));
  // The resume rewind also arrives here through skipBy. It must not count as a move by the
  // listener, or the sleep timer would be told of it and the next chapter crossing could be taken
  // for a skip.
  if (!state.rewinding) {
    state.movedAt = base::now();
    if (sleepTimer_) sleepTimer_->moved(where, position);
  }
  state.finished = false;
  state.stoppedAtChapterEnd = false;
  const auto now = place();
  const auto& hooks = host->shelfHooks();
  // The target file and position replace those read from the player. Nothing is kept here while
  // playing; movedAt and the flags above are updated either way.
  if (!playing() && now && host->source() && hooks.onKeepPlace)
    hooks.onKeepPlace(host->source(), *state.book, now->copyWith(where, position, std::nullopt));
}

// Has to run before the seek, since it takes both the file and the position from the player.
void BookPlayback::leavePart() {
  const auto host = host_.lock();
  const auto current = file();
  if (host && current && host->shelfHooks().onKeepPart)
    host->shelfHooks().onKeepPart(*state_.book, *current, player_->position());
}

Micros BookPlayback::partStart(int file) const {
  // The current file gives 0, so choosing the part that is already playing restarts it. Other
  // files use their kept place only when books start from the last place.
  const auto host = host_.lock();
  if (!host || !state_.book || file == this->file() || host->booksFrom() != PlayFrom::lastPlace ||
      !host->shelfHooks().partPlaceOf)
    return Micros(0);
  return host->shelfHooks().partPlaceOf(*state_.book, file).value_or(Micros(0));
}

// ---- moving ----

base::Task<> BookPlayback::playPlace(int file, Micros position) {
  const auto host = host_.lock();
  if (!state_.book || opening() || !host) co_return;
  co_await pausedIfCompleted();
  const auto current = this->file();
  if (file != current) leavePart();
  // The index is passed only when the file changes; otherwise the seek stays in the current file.
  co_await player_->seek(position, file != current ? std::optional(file) : std::nullopt);
  tellPaused(position, file);
  // A place chosen on purpose should not be shifted by the resume rewind, which needs pausedAt.
  state_.pausedAt.reset();
  if (!playing()) co_await player_->play();
}

base::Task<> BookPlayback::playPart(int file) { co_await playPlace(file, partStart(file)); }

base::Task<> BookPlayback::playChapter(int index) {
  const auto host = host_.lock();
  if (!state_.book || opening() || !host) co_return;
  const auto list = chapters();
  if (index < 0 || index >= static_cast<int>(list.size())) co_return;
  const auto& chapter = list[index];
  // A chapter at 0 stands for the opening of its file, so it may continue from that file's kept
  // place; a chapter further in starts exactly at its own start.
  const auto start = chapter.start.count() > 0 ? chapter.start : partStart(chapter.file);
  co_await pausedIfCompleted();
  leavePart();
  const auto current = file();
  co_await player_->seek(start, chapter.file != current ? std::optional(chapter.file) : std::nullopt);
  tellPaused(start, chapter.file);
  state_.pausedAt.reset();
  if (!playing()) co_await player_->play();
}

base::Task<> BookPlayback::seekBook(Micros position) {
  const auto host = host_.lock();
  if (!state_.book || opening() || !host) co_return;
  const auto [file, offset] = state_.book->placeAt(position);
  co_await pausedIfCompleted();
  const auto current = this->file();
  co_await player_->seek(offset, file != current ? std::optional(file) : std::nullopt);
  tellPaused(offset, file);
}

base::Task<> BookPlayback::skipBy(Micros amount) {
  const auto host = host_.lock();
  if (!state_.book || !host) co_return;
  const auto& book = *state_.book;
  const auto current = at();
  const int n = static_cast<int>(player_->local().sequence().size());
  if (opening() || !current || *current >= n) co_return;
  int file = *current;
  auto target = player_->position() + amount;
  // Across file boundaries, stopping at a file whose length is unknown.
  while (target.count() < 0 && file > 0) {
    const auto earlier = book.lengthOf(file - 1);
    if (earlier.count() <= 0) break;
    target += earlier;
    --file;
  }
  // Moving forward: 90 s into a 100 s file, a skip of 30 s gives 120 s, which becomes 20 s in the
  // next file. The last file is never left; the target is cut to its length below.
  while (file + 1 < n) {
    const auto length = book.lengthOf(file);
    if (length.count() <= 0 || target < length) break;
    target -= length;
    ++file;
  }
  target = std::max(Micros(0), target);
  const auto length = book.lengthOf(file);
  if (length.count() > 0 && target > length) target = length;
  co_await pausedIfCompleted();
  co_await player_->seek(target, file != *current ? std::optional(file) : std::nullopt);
  tellPaused(target, file);
}

base::Task<> BookPlayback::setSpeed(double speed) {
  const auto host = host_.lock();
  if (!state_.book || !host) co_return;
  co_await player_->setSpeed(clampedSpeed(speed));
  tellPlace();
  host->bookChanged();
}

// ---- playing, pausing, resuming and the end ----

base::Task<> BookPlayback::play() {
  if (opening())
    state_.playWhenOpened = true;
  else
    co_await resume();
}

base::Task<> BookPlayback::pause() {
  if (auto host = host_.lock()) co_await host->pauseFaded();
}

// The change from playing to stopped stamps pausedAt and tells the place once. At completion
// wasPlaying is left set, which is what starts endBook, and endBook clears it so that later state
// changes do not start it again.
void BookPlayback::onState() {
  auto& state = state_;
  if (!state.book || opening()) return;
  const bool nowPlaying = player_->playing();
  if (player_->processingState() != player::ProcessingState::completed) {
    if (state.wasPlaying && !nowPlaying) {
      state.pausedAt = base::now();
      tellPlace();
    }
    state.wasPlaying = nowPlaying;
  } else if (state.wasPlaying) {
    base::spawn(endBook());
  }
}

base::Task<> BookPlayback::resume() {
  const auto host = host_.lock();
  if (!host) co_return;
  auto& state = state_;
  // Both values are taken and cleared before the first wait, so each pause can cause at most one
  // rewind.
  const auto pausedAt = std::exchange(state.pausedAt, std::nullopt);
  const bool stoppedAtChapterEnd = std::exchange(state.stoppedAtChapterEnd, false);
  // Play at the end of the sequence starts the book over from its first file.
  if (player_->processingState() == player::ProcessingState::completed) {
    co_await player_->pause();
    co_await player_->seek(Micros(0), 0);
  } else if (!state.finished && pausedAt && !stoppedAtChapterEnd) {
    const auto rewind = books::resumeRewind(std::chrono::duration_cast<base::Duration>(base::now() - *pausedAt));
    if (rewind.count() > 0) {
      // Tells tellPaused that the coming skip is no move of the listener. It is cleared on a throw
      // as well, or later real moves would go unnoticed.
      state.rewinding = true;
      try {
        co_await skipBy(-rewind);
      } catch (...) {
        state_.rewinding = false;
        throw;
      }
      state_.rewinding = false;
    }
  }
  state_.finished = false;
  co_await player_->play();
}

// Ends the book paused at its start and reports it as finished. The ending flag keeps a second
// call from running alongside the first.
base::Task<> BookPlayback::endBook() {
  const auto host = host_.lock();
  auto& state = state_;
  if (state.ending || !host) co_return;
  state.ending = true;
  const int run = state.run;
  try {
    state.finished = true;
    state.wasPlaying = false;
    cancelSleep();
    co_await player_->pause();
    // Each wait may let another book start or this one be left, so the run is compared again
    // before the seek and before state_.book is dereferenced.
    if (run == state_.run) co_await player_->seek(Micros(0), 0);
    if (run == state_.run) {
      const auto& book = *state_.book;
      const auto list = chapters();
      const auto& hooks = host->shelfHooks();
      // onEvent reports a chapter when the next one begins. The last chapter has no next one, so
      // it is reported here.
      if (!list.empty() && hooks.onChapterHeard) hooks.onChapterHeard(book, list.back());
      if (host->source() && hooks.onKeepPlace)
        hooks.onKeepPlace(host->source(), book,
                          books::BookPlace{.speed = speed(), .finished = true, .at = base::wallMs()});
      host->bookChanged();
    }
  } catch (...) {
    state_.ending = false;
    throw;
  }
  state_.ending = false;
}

}  // namespace playback
