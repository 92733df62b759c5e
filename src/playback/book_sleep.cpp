// The sleep timer's view of the playing book: the service answers for the book and carries out its stops.
#include "playback/player_service.hpp"

namespace playback {

class BookSleep final : public base::Object, public SleepBook {
 public:
  explicit BookSleep(std::weak_ptr<PlayerService> service) : service_(std::move(service)) {}

  bool hasBook() const override {
    const auto s = service_.lock();
    return s && s->book();
  }
  bool opening() const override {
    const auto s = service_.lock();
    return s && s->bookOpening();
  }
  bool playing() const override {
    const auto s = service_.lock();
    return s && s->playing();
  }
  std::optional<int> currentFile() const override {
    const auto s = service_.lock();
    return s ? s->bookFile() : std::nullopt;
  }
  Micros position() const override {
    const auto s = service_.lock();
    return s ? s->positionNow() : Micros(0);
  }
  Micros bookPosition() const override {
    const auto s = service_.lock();
    return s ? s->bookElapsed() : Micros(0);
  }
  double speed() const override {
    const auto s = service_.lock();
    return s ? s->speed() : 1.0;
  }
  std::optional<int> chapterAt(int file, Micros place) const override {
    const auto s = service_.lock();
    if (!s || s->chapters().empty()) return std::nullopt;
    return s->chapterAt(file, place);
  }
  std::optional<int> currentChapter() const override {
    const auto s = service_.lock();
    return s ? s->chapterIndex() : std::nullopt;
  }
  std::optional<Micros> chapterEnd(int chapter) const override {
    const auto s = service_.lock();
    if (!s || chapter < 0 || chapter >= static_cast<int>(s->chapters().size())) return std::nullopt;
    return s->chapterSpan(chapter).second;
  }
  base::Task<> pause() override {
    if (auto s = service_.lock()) co_await s->pause();
  }
  base::Task<> stopAtChapter(int chapter) override {
    if (auto s = service_.lock()) co_await s->stopAtChapter(chapter);
  }
  void setSleepFade(double factor) override {
    if (auto s = service_.lock()) s->setSleepFade(factor);
  }
  void sleepChanged() override {
    if (auto s = service_.lock()) s->notifyListeners();
  }

 private:
  std::weak_ptr<PlayerService> service_;
};

void PlayerService::makeSleepTimer() {
  sleepBook_ = base::make<BookSleep>(base::weakFrom(this));
  sleepTimer_ = base::make<SleepTimer>(sleepBook_);
}

void PlayerService::cancelSleep() {
  if (sleepTimer_) sleepTimer_->cancel();
}

base::Task<> PlayerService::stopAtChapter(int chapter) {
  if (!bookState_.book || bookOpening()) co_return;
  const auto list = chapters();
  co_await pause();
  if (chapter < 0 || chapter >= static_cast<int>(list.size())) co_return;
  const auto& target = list[chapter];
  co_await pausedIfCompleted();
  const auto current = bookFile();
  co_await player_->seek(target.start, target.file != current ? std::optional(target.file) : std::nullopt);
  bookState_.stoppedAtChapterEnd = true;
  if (const auto place = bookPlace(); place && backend_ && bookHooks.onKeepPlace)
    bookHooks.onKeepPlace(backend_, *bookState_.book, place->copyWith(target.file, target.start, std::nullopt));
}

}  // namespace playback
