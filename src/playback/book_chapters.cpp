// The book's chapters: read from each file through the player, joined into the book's list, and followed as the
// position crosses them (heard chapters and finished files go to the bookshelf).
#include <charconv>

#include "base/async.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "playback/book_playback.hpp"
#include "playback/chapter_list.hpp"
#include "player/media.hpp"

namespace playback {
namespace {

/// A file whose chapters could not be read is tried again during this long after its first failure only.
constexpr auto kRetryChaptersFor = std::chrono::seconds(15);
/// A chapter crossed this soon after a move was skipped over, not heard.
constexpr auto kHeardAfterMove = std::chrono::seconds(2);

// Accepts the whole trimmed text or nothing: " 12 " gives 12, while "12abc", empty text or a
// number too large for the type gives none, so a partly read value never passes for a real one.
template <class Number>
std::optional<Number> numberIn(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const auto trimmed = base::text::trim(*text);
  Number value{};
  const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
  if (error != std::errc() || end != trimmed.data() + trimmed.size()) return std::nullopt;
  return value;
}

}  // namespace

// Everything here is keyed by file index or chapter index, and the same index means something else
// in another book, so the failures and pending reads go together with the chapters.
void BookPlayback::forgetChapters() {
  auto& state = state_;
  state.chaptersByFile.clear();
  state.chapterReads.clear();
  state.chapterFailures.clear();
  state.chapterList.reset();
  state.lastChapter.reset();
}

std::vector<books::Chapter> BookPlayback::chapters() const {
  const auto& state = state_;
  if (!state.book) return {};
  // Built on first use and kept until readChapters or forgetChapters drops it. Callers get a copy,
  // so a list held across a wait stays intact when the cache is reset.
  if (!state.chapterList) state.chapterList = state.book->chapters(state.chaptersByFile);
  return *state.chapterList;
}

// Finds the first chapter that starts after the place and returns the one before it. With starts
// at 0, 60 and 120 s in file 0, 90 s stops at i = 2 and gives 1; exactly 60 s also gives 1. An
// empty list gives 0 as well, so check the list before using the result as an index.
int BookPlayback::chapterAt(int file, Micros position) const {
  const auto list = chapters();
  for (int i = 0; i < static_cast<int>(list.size()); ++i) {
    const auto& chapter = list[i];
    if (chapter.file > file || (chapter.file == file && chapter.start > position)) return std::max(0, i - 1);
  }
  return std::max(0, static_cast<int>(list.size()) - 1);
}

std::optional<int> BookPlayback::chapterIndex() const {
  const auto current = file();
  if (!current) return std::nullopt;
  return chapterAt(*current, player_->position());
}

std::pair<Micros, Micros> BookPlayback::chapterSpan(int index) const {
  const auto list = chapters();
  if (!state_.book || index < 0 || index >= static_cast<int>(list.size())) return {Micros(0), Micros(0)};
  const auto& book = *state_.book;
  // Chapter starts count from their own file. With 3600 s of files before it, a chapter starting
  // at 120 s lies at 3720 s in the book.
  const auto positionOf = [&](const books::Chapter& chapter) { return book.before(chapter.file) + chapter.start; };
  const auto start = positionOf(list[index]);
  const auto end = index + 1 < static_cast<int>(list.size()) ? positionOf(list[index + 1]) : book.length();
  return {start, end};
}

void BookPlayback::readChaptersOf(int file) {
  const auto& state = state_;
  if (!state.book || opening()) return;
  if (file < 0 || file >= static_cast<int>(player_->local().sequence().size())) return;
  if (state.chaptersByFile.contains(file) || state.chapterReads.contains(file)) return;
  // Measured from the first failure: a file that failed at 0 s is still tried at 10 s, but no
  // longer at 16 s.
  if (auto failed = state.chapterFailures.find(file);
      failed != state.chapterFailures.end() && base::now() - failed->second > kRetryChaptersFor)
    return;
  base::spawn(readChapters(file));
}

base::Task<> BookPlayback::readChapters(int file) {
  const auto host = host_.lock();
  if (!host) co_return;
  const int run = state_.run;
  state_.chapterReads.insert(file);
  std::optional<std::vector<books::Chapter>> read;
  try {
    read = co_await chaptersIn(file, player_->local().sequence()[file].uri);
  } catch (const std::exception& error) {
    base::log("chapters unread: {}", error.what());
  }
  auto& state = state_;
  // This check must come before the erase: after a change of book, chapterReads belongs to the new
  // book, whose file of the same index may be being read.
  if (run != state.run) co_return;
  state.chapterReads.erase(file);
  if (!read) {
    // try_emplace leaves an existing time alone; overwriting it would extend the retry period with
    // each failure.
    state.chapterFailures.try_emplace(file, base::now());
    co_return;
  }
  // An empty result is stored too, which stops further reads of that file, but it does not rebuild
  // the list or notify anyone.
  const bool any = !read->empty();
  state.chaptersByFile[file] = std::move(*read);
  if (any) {
    state.chapterList.reset();
    host->bookChanged();
  }
}

// None means the read failed and may be tried again; an empty vector means the file was read and
// has no chapters.
base::Task<std::optional<std::vector<books::Chapter>>> BookPlayback::chaptersIn(int file, std::string uri) {
  const auto host = host_.lock();
  if (!host) co_return std::nullopt;
  auto read = [&host, uri](std::string name) { return host->readProperty(uri, std::move(name)); };
  const auto answer = co_await read("chapter-list");
  if (!answer) co_return std::nullopt;
  const auto parsed = jsonList(*answer);
  std::vector<RawChapter> raw;
  if (parsed.isList) {
    if (!parsed.chapters) co_return std::nullopt;
    raw = *parsed.chapters;
  } else {
    // An answer that is not a JSON array leads to reading the entries one by one. A missing time
    // gives up the whole file, while a missing title becomes empty and is numbered in chaptersOf.
    const auto count = numberIn<int>(co_await read("chapter-list/count"));
    if (!count) co_return std::nullopt;
    for (int i = 0; i < *count; ++i) {
      const auto prefix = "chapter-list/" + std::to_string(i);
      const auto time = numberIn<double>(co_await read(prefix + "/time"));
      if (!time) co_return std::nullopt;
      raw.emplace_back(*time, (co_await read(prefix + "/title")).value_or(""));
    }
  }
  co_return chaptersOf(file, raw);
}

void BookPlayback::onEvent(const player::PlaybackEvent& event) {
  auto& state = state_;
  const auto host = host_.lock();
  if (!state.book || opening() || !host) return;
  if (event.duration) readChaptersOf(event.currentIndex);
  const int now = chapterAt(event.currentIndex, event.updatePosition);
  if (now == state.lastChapter) return;
  const auto previous = state.lastChapter;
  // A step back reported at position zero is ignored without touching lastChapter, so the next
  // event is still compared with the chapter known before.
  if (event.updatePosition.count() == 0 && previous && now < *previous) return;
  state.lastChapter = now;
  const auto list = chapters();
  const bool settled = !state.movedAt || base::now() - *state.movedAt >= kHeardAfterMove;
  const auto& hooks = host->shelfHooks();
  // Only a step to the very next chapter during settled playback counts as heard: 3 to 4 does,
  // while 3 to 5, or 3 to 4 one second after a move, only updates lastChapter.
  if (previous && now == *previous + 1 && playing() && settled && *previous < static_cast<int>(list.size())) {
    const auto& heard = list[*previous];
    if (hooks.onChapterHeard) hooks.onChapterHeard(*state.book, heard);
    if (heard.file != list[now].file && hooks.onKeepPart)
      hooks.onKeepPart(*state.book, heard.file, state.book->lengthOf(heard.file));
  }
  host->bookChanged();
}

}  // namespace playback
