// The sleep timer's view of the playing book: the book's playback answers for the book and carries out its stops.
#include "playback/book_playback.hpp"

namespace playback {
namespace {

// Holds the playback weakly, because the playback owns this object and a strong pointer back would
// keep both alive. Once the playback is gone, queries answer neutrally (false, none, 0, speed 1)
// and actions do nothing.
class BookSleep final : public base::Object, public SleepBook {
 public:
  explicit BookSleep(std::weak_ptr<BookPlayback> books) : books_(std::move(books)) {}

  bool hasBook() const override {
    const auto b = books_.lock();
    return b && b->book();
  }
  bool opening() const override {
    const auto b = books_.lock();
    return b && b->opening();
  }
  bool playing() const override {
    const auto b = books_.lock();
    return b && b->playing();
  }
  std::optional<int> currentFile() const override {
    const auto b = books_.lock();
    return b ? b->file() : std::nullopt;
  }
  Micros position() const override {
    const auto b = books_.lock();
    return b ? b->positionNow() : Micros(0);
  }
  Micros bookPosition() const override {
    const auto b = books_.lock();
    return b ? b->elapsed() : Micros(0);
  }
  double speed() const override {
    const auto b = books_.lock();
    return b ? b->speed() : 1.0;
  }
  std::optional<int> chapterAt(int file, Micros place) const override {
    const auto b = books_.lock();
    // BookPlayback::chapterAt gives 0 for an empty list; here that becomes none, so the timer can
    // tell "no chapters" from "first chapter".
    if (!b || b->chapters().empty()) return std::nullopt;
    return b->chapterAt(file, place);
  }
  std::optional<int> currentChapter() const override {
    const auto b = books_.lock();
    return b ? b->chapterIndex() : std::nullopt;
  }
  std::optional<Micros> chapterEnd(int chapter) const override {
    // The end is a position in the whole book, to be compared with bookPosition() and not with
    // position(), which counts within the current file.
    const auto b = books_.lock();
    if (!b || chapter < 0 || chapter >= static_cast<int>(b->chapters().size())) return std::nullopt;
    return b->chapterSpan(chapter).second;
  }
  base::Task<> pause() override {
    // The locked pointer lives until the awaited pause finishes, so the playback cannot be
    // destroyed halfway.
    if (auto b = books_.lock()) co_await b->pause();
  }
  base::Task<> stopAtChapter(int chapter) override {
    if (auto b = books_.lock()) co_await b->stopAtChapter(chapter);
  }
  void setSleepFade(double factor) override {
    if (auto b = books_.lock()) b->sleepFade(factor);
  }
  void sleepChanged() override {
    if (auto b = books_.lock()) b->changed();
  }

 private:
  std::weak_ptr<BookPlayback> books_;
};

}  // namespace

void BookPlayback::attach(std::weak_ptr<BookHost> host) {
  host_ = std::move(host);
  // Needs an object already owned by a shared pointer, which is why this is not done in the
  // constructor. Until then sleepTimer_ is null, and its users check for that.
  sleepBook_ = base::make<BookSleep>(base::weakFrom(this));
  sleepTimer_ = base::make<SleepTimer>(sleepBook_);
}

void BookPlayback::sleepFade(double factor) {
  if (auto host = host_.lock()) host->sleepFade(factor);
}

void BookPlayback::changed() {
  if (auto host = host_.lock()) host->bookChanged();
}

void BookPlayback::cancelSleep() {
  if (sleepTimer_) sleepTimer_->cancel();
}

base::Task<> BookPlayback::stopAtChapter(int chapter) {
  const auto host = host_.lock();
  if (!state_.book || opening() || !host) co_return;
  const auto list = chapters();
  co_await pause();
  // An index outside the list still pauses the book, but moves nothing.
  if (chapter < 0 || chapter >= static_cast<int>(list.size())) co_return;
  const auto& target = list[chapter];
  co_await pausedIfCompleted();
  const auto current = file();
  co_await player_->seek(target.start, target.file != current ? std::optional(target.file) : std::nullopt);
  // Set after the seek and read by resume(), which then skips the rewind, so playback goes on
  // exactly at the chapter's start. tellPaused would clear this flag, so the place is kept
  // directly below.
  state_.stoppedAtChapterEnd = true;
  const auto& hooks = host->shelfHooks();
  if (const auto now = place(); now && host->source() && hooks.onKeepPlace)
    hooks.onKeepPlace(host->source(), *state_.book, now->copyWith(target.file, target.start, std::nullopt));
}

}  // namespace playback
