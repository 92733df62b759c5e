// The service's book side: starting a book with the music parked, moving within it, its places, pausing and
// resuming with a rewind, the end of the book, and going back to the music.
#include <algorithm>

#include "base/log.hpp"
#include "books/source_places.hpp"
#include "playback/player_service.hpp"

namespace playback {
namespace {

constexpr double kMinSpeed = 0.5;
constexpr double kMaxSpeed = 3.0;

double clampedSpeed(double speed) { return std::clamp(speed, kMinSpeed, kMaxSpeed); }

/// An opening ends; a return to the music meanwhile has already cleared the count.
void openingDone(BookState& state) { state.opening = std::max(0, state.opening - 1); }

}  // namespace

// ---- starting and leaving a book ----

base::Task<bool> PlayerService::playBook(BackendPtr backend, books::Book book, books::BookPlace place,
                                         books::PlayBookOptions options) {
  if (book.files.empty() || !backend) co_return false;
  auto& state = bookState_;
  if (state.book && state.book->id == book.id) {
    if (options.start) co_await play();
    co_return true;
  }
  ++plays_;
  if (hooks.onBookPlays) hooks.onBookPlays();
  co_await player_->pause();

  if (!state.book) {
    heard_.leave(trackPlaces.get());
    state.parked =
        Parked{.entries = loaded(), .index = at().value_or(0), .position = player_->position(), .backend = backend_};
  } else {
    tellPlace();
  }
  const int run = ++state.run;
  state.book = book;
  backend_ = backend;
  state.finished = false;
  state.pausedAt.reset();
  state.wasPlaying = false;
  state.stoppedAtChapterEnd = false;
  forgetChapters();
  cancelSleep();
  ++state.opening;

  bool resume = options.resume;
  const auto from = hooks.booksFrom ? hooks.booksFrom() : PlayFrom::lastPlace;
  if (options.start && place.at && from == PlayFrom::start) {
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
  if (!place.finished && place.file >= 0 && place.file < static_cast<int>(book.files.size())) {
    file = place.file;
    const auto rewind = place.at ? books::resumeRewind(base::Duration(base::wallMs() - *place.at)) : books::Micros(0);
    offset = std::max(Micros(0), place.offset - rewind);
  }

  bool loadedAll = false;
  try {
    loadedAll = co_await load(sourcesFor(*backend, book.files, false, book.title, book.thumb), file, offset);
  } catch (...) {
    openingDone(state);
    throw;
  }
  openingDone(state);
  if (run != state.run) co_return false;
  if (!loadedAll) {
    co_await backToQueue(false);
    co_return false;
  }

  co_await player_->local().setLoopMode(player::LoopMode::off);
  co_await player_->local().setSpeed(clampedSpeed(place.speed));
  readChaptersOf(file);
  notifyListeners();
  if (options.start || state.playWhenOpened) {
    state.playWhenOpened = false;
    co_await player_->play();
  }
  co_return true;
}

base::Task<bool> PlayerService::backToQueue(bool tell) {
  auto& state = bookState_;
  if (!state.parked || !state.book) co_return false;
  co_await player_->pause();
  if (tell) tellPlace();
  auto parked = std::move(*state.parked);
  const int run = state.run + 1;
  state = BookState{};
  state.run = run;
  cancelSleep();
  if (parked.backend) backend_ = parked.backend;
  if (!parked.entries.empty() && backend_) {
    std::vector<player::Source> sources;
    sources.reserve(parked.entries.size());
    for (const auto& entry : parked.entries)
      sources.push_back(sourceOf(*backend_, std::make_shared<QueueEntry>(entry)));
    const int index = std::clamp(parked.index, 0, static_cast<int>(sources.size()) - 1);
    heard_.setLoadedAtPlace(parked.position.count() > 0);
    if (!co_await load(std::move(sources), index, parked.position)) heard_.setLoadedAtPlace(false);
    co_await player_->local().setLoopMode(loopMode());
  } else {
    co_await clearAll();
  }
  co_await player_->local().setSpeed(1);
  notifyListeners();
  base::spawn(topUp());
  co_return true;
}

// ---- places ----

std::optional<int> PlayerService::bookFile() const {
  if (!bookState_.book) return std::nullopt;
  return at();
}

std::optional<books::BookPlace> PlayerService::bookPlace() const {
  if (!bookState_.book || bookOpening()) return std::nullopt;
  return books::BookPlace{.file = at().value_or(0),
                          .offset = player_->position(),
                          .speed = speed(),
                          .finished = bookState_.finished,
                          .at = base::wallMs()};
}

Micros PlayerService::bookElapsed() const {
  if (!bookState_.book) return Micros(0);
  return bookState_.book->before(at().value_or(0)) + player_->position();
}

void PlayerService::tellPlace() {
  const auto place = bookPlace();
  if (place && backend_ && bookHooks.onKeepPlace) bookHooks.onKeepPlace(backend_, *bookState_.book, *place);
}

void PlayerService::tellPaused(Micros position, std::optional<int> file) {
  auto& state = bookState_;
  if (!state.book) return;
  const int where = file.value_or(at().value_or(0));
  if (!state.rewinding) {
    state.movedAt = base::now();
    if (sleepTimer_) sleepTimer_->moved(where, position);
  }
  state.finished = false;
  state.stoppedAtChapterEnd = false;
  const auto place = bookPlace();
  if (!playing() && place && backend_ && bookHooks.onKeepPlace)
    bookHooks.onKeepPlace(backend_, *state.book, place->copyWith(where, position, std::nullopt));
}

void PlayerService::leavePart() {
  const auto file = bookFile();
  if (file && bookHooks.onKeepPart) bookHooks.onKeepPart(*bookState_.book, *file, player_->position());
}

Micros PlayerService::partStart(int file) const {
  const auto from = hooks.booksFrom ? hooks.booksFrom() : PlayFrom::lastPlace;
  if (!bookState_.book || file == bookFile() || from != PlayFrom::lastPlace || !bookHooks.partPlaceOf) return Micros(0);
  return bookHooks.partPlaceOf(*bookState_.book, file).value_or(Micros(0));
}

// ---- moving ----

base::Task<> PlayerService::playPlace(int file, Micros position) {
  if (!bookState_.book || bookOpening()) co_return;
  co_await pausedIfCompleted();
  const auto current = bookFile();
  if (file != current) leavePart();
  co_await player_->seek(position, file != current ? std::optional(file) : std::nullopt);
  tellPaused(position, file);
  bookState_.pausedAt.reset();
  if (!playing()) co_await player_->play();
}

base::Task<> PlayerService::playPart(int file) { co_await playPlace(file, partStart(file)); }

base::Task<> PlayerService::playChapter(int index) {
  if (!bookState_.book || bookOpening()) co_return;
  const auto list = chapters();
  if (index < 0 || index >= static_cast<int>(list.size())) co_return;
  const auto& chapter = list[index];
  const auto start = chapter.start.count() > 0 ? chapter.start : partStart(chapter.file);
  co_await pausedIfCompleted();
  leavePart();
  const auto current = bookFile();
  co_await player_->seek(start, chapter.file != current ? std::optional(chapter.file) : std::nullopt);
  tellPaused(start, chapter.file);
  bookState_.pausedAt.reset();
  if (!playing()) co_await player_->play();
}

base::Task<> PlayerService::seekBook(Micros position) {
  if (!bookState_.book || bookOpening()) co_return;
  const auto [file, offset] = bookState_.book->placeAt(position);
  co_await pausedIfCompleted();
  const auto current = bookFile();
  co_await player_->seek(offset, file != current ? std::optional(file) : std::nullopt);
  tellPaused(offset, file);
}

base::Task<> PlayerService::skipInBook(Micros amount) {
  const auto& book = *bookState_.book;
  const auto current = at();
  const int n = static_cast<int>(player_->local().sequence().size());
  if (bookOpening() || !current || *current >= n) co_return;
  int file = *current;
  auto target = player_->position() + amount;
  // Across file boundaries, stopping at a file whose length is unknown.
  while (target.count() < 0 && file > 0) {
    const auto earlier = book.lengthOf(file - 1);
    if (earlier.count() <= 0) break;
    target += earlier;
    --file;
  }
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

base::Task<> PlayerService::setSpeed(double speed) {
  if (!bookState_.book) co_return;
  co_await player_->local().setSpeed(clampedSpeed(speed));
  tellPlace();
  notifyListeners();
}

// ---- pausing, resuming and the end ----

void PlayerService::onBookState() {
  auto& state = bookState_;
  if (!state.book || bookOpening()) return;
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

base::Task<> PlayerService::resumeBook() {
  auto& state = bookState_;
  const auto pausedAt = std::exchange(state.pausedAt, std::nullopt);
  const bool stoppedAtChapterEnd = std::exchange(state.stoppedAtChapterEnd, false);
  if (player_->processingState() == player::ProcessingState::completed) {
    co_await player_->pause();
    co_await player_->seek(Micros(0), 0);
  } else if (!state.finished && pausedAt && !stoppedAtChapterEnd) {
    const auto rewind = books::resumeRewind(std::chrono::duration_cast<base::Duration>(base::now() - *pausedAt));
    if (rewind.count() > 0) {
      state.rewinding = true;
      try {
        co_await skipBy(-rewind);
      } catch (...) {
        bookState_.rewinding = false;
        throw;
      }
      bookState_.rewinding = false;
    }
  }
  bookState_.finished = false;
  co_await player_->play();
}

base::Task<> PlayerService::endBook() {
  auto& state = bookState_;
  if (state.ending) co_return;
  state.ending = true;
  const int run = state.run;
  try {
    state.finished = true;
    state.wasPlaying = false;
    cancelSleep();
    co_await player_->pause();
    if (run == bookState_.run) co_await player_->seek(Micros(0), 0);
    if (run == bookState_.run) {
      const auto& book = *bookState_.book;
      const auto list = chapters();
      if (!list.empty() && bookHooks.onChapterHeard) bookHooks.onChapterHeard(book, list.back());
      if (backend_ && bookHooks.onKeepPlace)
        bookHooks.onKeepPlace(backend_, book,
                              books::BookPlace{.speed = speed(), .finished = true, .at = base::wallMs()});
      notifyListeners();
    }
  } catch (...) {
    bookState_.ending = false;
    throw;
  }
  bookState_.ending = false;
}

}  // namespace playback
