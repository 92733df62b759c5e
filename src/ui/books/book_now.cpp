/*
 * Works out what a loaded book shows (title, chapter, time left, chapter bar), builds its menu and
 * bookmarks, and redraws a view as the position moves. Three time scales meet here: the offset in
 * a file, the time in the whole book and the time in a chapter. `book.before(file)` leads from the
 * first to the second, and subtracting the chapter's start leads to the third. The texts and
 * numbers are computed from the player service on request; only the position view at the end keeps
 * state, to limit how often it redraws.
 */
#include "ui/books/book_now.hpp"

#include <algorithm>
#include <chrono>

#include "base/log.hpp"
#include "base/text.hpp"
#include "books/bookshelf.hpp"
#include "playback/player_service.hpp"
#include "shell/play_actions.hpp"
#include "theme/fx_theme.hpp"
#include "ui/books/book_actions.hpp"
#include "ui/books/book_controls.hpp"
#include "ui/browse/navigation.hpp"
#include "ui/fx/command_hint.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/item_entries.hpp"
#include "ui/fx/labels.hpp"
#include "ui/fx/view_helpers.hpp"
#include "view/context_ref.hpp"

namespace ui::audiobooks {

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

constexpr Micros kMinute = std::chrono::seconds(60);

// Drops the part below a millisecond, so a length of 999 µs counts as 0.
std::int64_t wholeMs(Micros value) { return duration_cast<milliseconds>(value).count(); }

// Takes the entry by value and hands it back, so a caller can build and decorate it in one
// expression.
fx::FxMenuEntry timeAtRight(fx::FxMenuEntry entry, view::Context& context, const std::string& text) {
  const auto& fx = theme::fxOf(context);
  entry.trailing = fx::Mono{.text = text, .size = 11, .color = fx.colors.faint};
  return entry;
}

/// The shown parts of a bookmark: its label and its time in the book.
std::pair<std::string, std::string> markTexts(const playback::PlayerService& player, const books::BookMark& mark) {
  // Dereferenced without a check: the caller must make sure a book is loaded. With files of 40 and
  // 50 minutes before it, a mark 5 minutes into file 2 shows as 95 minutes.
  const auto& book = *player.book();
  return {markLabel(player, mark),
          fx::formatDuration(duration_cast<milliseconds>(book.before(mark.file) + mark.offset))};
}

// The book's id and the mark are fixed before the prompt opens, so the bookmark keeps the place it
// was asked for while playback runs on during typing.
base::Task<> askAndMark(::shell::PlayPrompts prompts, std::shared_ptr<books::Bookshelf> shelf, std::string bookId,
                        books::BookMark mark, std::string title) {
  if (!prompts.promptForName) co_return;
  const auto note = co_await prompts.promptForName(std::move(title), "", "Note (optional)");
  // No answer drops the bookmark, while an empty note still saves it.
  if (!note) co_return;
  // A note of blanks becomes empty, which makes `markLabel` fall back to the chapter's title.
  mark.note = std::string(base::text::trim(*note));
  shelf->addMark(bookId, std::move(mark));
}

}  // namespace

// The book comes first, since the current entry of a playing book is one of its files and would
// give that track's title.
std::optional<std::string> BookNow::nowTitle(const playback::PlayerService& player) {
  if (const auto& book = player.book()) return book->title;
  if (auto entry = player.currentEntry()) return entry->track->title;
  return std::nullopt;
}

std::optional<books::Chapter> BookNow::chapterNow(const playback::PlayerService& player) {
  if (!player.book()) return std::nullopt;
  const auto chapters = player.chapters();
  const auto index = player.chapterIndex();
  // Both ends are checked before the cast, because a negative index would turn into a huge one. A
  // book with fewer than two chapters counts as having none to name.
  if (chapters.size() < 2 || !index || *index < 0 || *index >= static_cast<int>(chapters.size())) return std::nullopt;
  return chapters[static_cast<std::size_t>(*index)];
}

// Joins author and chapter as "Author · Chapter". If one is empty the other stands alone without
// the dot, and if both are, there is no line.
std::optional<std::string> BookNow::nowBookLine(const playback::PlayerService& player) {
  const auto& book = player.book();
  if (!book) return std::nullopt;
  std::string line = book->author;
  if (const auto chapter = chapterNow(player); chapter && !chapter->title.empty())
    line += (line.empty() ? "" : " \u00B7 ") + chapter->title;
  if (line.empty()) return std::nullopt;
  return line;
}

Micros BookNow::bookLeft(const playback::PlayerService& player) {
  const auto& book = player.book();
  if (!book) return Micros(0);
  // An elapsed time past the book's length counts as nothing left.
  const auto left = std::max(Micros(0), book->length() - player.bookElapsed());
  // Guards the division below: a speed of zero or less counts as 1. Three hours of audio at 1.5
  // gives two hours of listening.
  const double speed = player.speed() > 0 ? player.speed() : 1.0;
  return Micros(static_cast<std::int64_t>(static_cast<double>(left.count()) / speed));
}

std::string bookLeftLabel(Micros left) {
  if (left < kMinute) return "Under a minute left";
  return fx::formatLength(duration_cast<milliseconds>(left)) + " left";
}

// The position comes from the caller and the file from the player, so the position must belong to
// the file now loaded.
std::optional<ChapterProgress> chapterProgress(const playback::PlayerService& player, Micros positionInFile) {
  const auto& book = player.book();
  const auto file = player.bookFile();
  if (!book || !file) return std::nullopt;
  const int index = player.chapterAt(*file, positionInFile);
  const auto [start, end] = player.chapterSpan(index);
  // Never negative, which `std::clamp` below relies on: its upper bound must not lie under its
  // lower one.
  const auto length = std::max(Micros(0), end - start);
  // Example: the file begins at 40 min, the position in it is 5 min and the chapter runs from 42
  // to 52 min. That gives 40 + 5 − 42 = 3 min of 10.
  const auto position = std::clamp(book->before(*file) + positionInFile - start, Micros(0), length);
  return ChapterProgress{.position = position, .start = start, .length = length};
}

ChapterBar chapterBar(const std::shared_ptr<playback::PlayerService>& player, const ChapterProgress& progress) {
  const auto lengthMs = wholeMs(progress.length);
  ChapterBar bar;
  // A chapter shorter than a millisecond leaves the bar disabled with its default values, which
  // also keeps the divisions below from dividing by zero.
  bar.enabled = lengthMs >= 1;
  if (bar.enabled) {
    bar.value = static_cast<double>(wholeMs(progress.position)) / static_cast<double>(lengthMs);
    // Dragging stops short of the end by a tenth of the chapter, at most 5 s. A 20 s chapter gives
    // 1 − 2000 / 20000 = 0.9; a 10 min one gives 1 − 5000 / 600000, about 0.992.
    bar.dragLimit =
        1.0 - static_cast<double>(std::min<std::int64_t>(lengthMs / 10, 5000)) / static_cast<double>(lengthMs);
  }
  // Held weakly so that a bar still on screen does not keep the player alive; a seek after the
  // player has gone does nothing.
  std::weak_ptr<playback::PlayerService> weak = player;
  // The chapter's start and length are captured by value, so a drag lands in the chapter the bar
  // was built for even if playback has since entered the next one. Half of a 10 min chapter
  // starting at 42 min seeks to 47 min.
  bar.onSeek = [weak, progress](double fraction) {
    auto held = weak.lock();
    if (!held) return;
    const auto into = Micros(static_cast<std::int64_t>(static_cast<double>(progress.length.count()) * fraction));
    base::spawn(held->seekBook(progress.start + into));
  };
  return bar;
}

// Prefers the note, then the title of the chapter the mark lies in, then plain "Bookmark" when
// there are fewer than two chapters or none matches.
std::string markLabel(const playback::PlayerService& player, const books::BookMark& mark) {
  if (!mark.note.empty()) return mark.note;
  const auto chapters = player.chapters();
  if (chapters.size() < 2) return "Bookmark";
  const int index = player.chapterAt(mark.file, mark.offset);
  if (index < 0 || index >= static_cast<int>(chapters.size())) return "Bookmark";
  return chapters[static_cast<std::size_t>(index)].title;
}

std::vector<fx::FxMenuEntry> chapterEntries(const std::shared_ptr<playback::PlayerService>& player) {
  std::vector<fx::FxMenuEntry> entries;
  const auto chapters = player->chapters();
  const auto playing = player->chapterIndex();
  // No view context reaches this function, so the colours come from the built-in theme.
  const auto& fx = theme::builtInTheme();
  for (std::size_t i = 0; i < chapters.size(); ++i) {
    const int index = static_cast<int>(i);
    // The start in book time, not within its file.
    const auto start = player->chapterSpan(index).first;
    entries.push_back(fx::FxMenuEntry{
        .label = chapters[i].title,
        .leading = fx::FxMenuRadio{.selected = playing == index},
        .trailing =
            fx::Mono{
                .text = fx::formatDuration(duration_cast<milliseconds>(start)), .size = 11, .color = fx.colors.faint},
        .onTap = [player, index] { base::spawn(player->playChapter(index)); }});
  }
  return entries;
}

std::vector<fx::FxMenuEntry> bookMenu(view::Context& context, const std::shared_ptr<playback::PlayerService>& player,
                                      OpenBook onOpen) {
  if (!player || !player->book()) return {};
  const auto book = *player->book();
  std::vector<fx::FxMenuEntry> entries;
  // The entries outlive this call, so taps keep a `ContextRef` and look for a usable context then;
  // when none is found, the tap does nothing.
  const view::ContextRef own(context);
  fx::FxMenuEntry add{.label = "Add bookmark\u2026", .icon = fx::namedIcon("bookmark"), .onTap = [own, player] {
                        if (auto* at = browse::pagesNear(own)) addBookmark(*at, player);
                      }};
  if (auto hint = fx::commandHint(context, "playback.bookmark", false)) add.shortcut = *hint;
  entries.push_back(std::move(add));

  auto shelf = context.service<books::Bookshelf>();
  // The bookmarks are read once and copied into the submenu, so changes on the shelf show only
  // when the menu is built again.
  const auto marks = shelf ? shelf->marksOf(book.id) : std::vector<books::BookMark>{};
  if (!marks.empty()) {
    std::weak_ptr<playback::PlayerService> weak = player;
    entries.push_back(fx::FxMenuEntry{
        .submenu =
            [weak, marks] {
              std::vector<fx::FxMenuEntry> rows;
              auto held = weak.lock();
              // The player or its book may have gone since the menu was built, and `markTexts`
              // needs a book.
              if (!held || !held->book()) return rows;
              const auto& fx = theme::builtInTheme();
              for (const auto& mark : marks) {
                const auto [label, at] = markTexts(*held, mark);
                rows.push_back(fx::FxMenuEntry{.label = label,
                                               .trailing = fx::Mono{.text = at, .size = 11, .color = fx.colors.faint},
                                               .onTap = [weak, mark] {
                                                 // Locked again at the tap, because `held` lasted
                                                 // only while the rows were built.
                                                 if (auto p = weak.lock())
                                                   base::spawn(p->playPlace(mark.file, mark.offset));
                                               }});
              }
              return rows;
            },
        .label = "Bookmarks",
        .icon = fx::namedIcon("bookmark")});
  }
  entries.push_back(fx::kMenuDivider);
  if (player->chapters().size() >= 2)
    entries.push_back(fx::FxMenuEntry{
        .submenu = [player] { return chapterEntries(player); }, .label = "Chapters", .icon = fx::listIcon()});
  // The text at the right is the speed when the menu was built; the submenu reads the player again
  // when it is asked for.
  entries.push_back(timeAtRight(fx::FxMenuEntry{.submenu = [player] { return speedEntries(player); },
                                                .label = "Speed",
                                                .icon = fx::namedIcon("audio-waveform")},
                                context, speedLabel(player->speed())));
  fx::FxMenuEntry sleep{
      .submenu = [player] { return sleepEntries(player); }, .label = "Sleep timer", .icon = fx::namedIcon("moon")};
  if (auto left = sleepLabel(*player)) sleep = timeAtRight(std::move(sleep), context, *left);
  entries.push_back(std::move(sleep));
  if (onOpen && !book.files.empty()) {
    entries.push_back(fx::kMenuDivider);
    entries.push_back(fx::FxMenuEntry{.label = "Go to book",
                                      .icon = fx::namedIcon("book-headphones"),
                                      .onTap = [own, onOpen, album = book.asAlbum()] {
                                        // `onOpen` runs first and may supply the context to
                                        // navigate from; null falls back to the pages near the
                                        // menu's own context.
                                        view::Context* target = onOpen();
                                        if (!target) target = browse::pagesNear(own);
                                        if (target) browse::goToAlbum(*target, album);
                                      }});
  }
  return entries;
}

void addBookmark(view::Context& context, const std::shared_ptr<playback::PlayerService>& player) {
  if (!player || !player->book()) return;
  const auto place = player->bookPlace();
  auto shelf = context.service<books::Bookshelf>();
  if (!place || !shelf) return;
  const auto& book = *player->book();
  // Place and time are taken now, before the prompt, and the prompt's title is worked out from the
  // same place.
  books::BookMark mark{.file = place->file, .offset = place->offset, .createdMs = base::wallMs()};
  const auto title = "Bookmark at " + fx::formatDuration(duration_cast<milliseconds>(book.elapsed(*place)));
  base::spawn(askAndMark(::shell::PlaySite::of(context).prompts, shelf, book.id, std::move(mark), title));
}

}  // namespace ui::audiobooks

namespace ui::audiobooks {

namespace {

/// Positions closer than this show alike.
constexpr Micros kPositionStep = std::chrono::milliseconds(200);

// Redraws the builder's view when the position enters a new step, not at every playback event. The
// events only trigger it: the position drawn is read with `positionNow` at build time.
class BookPositionState final : public view::State<BookPosition> {
 protected:
  void init() override { follow(); }
  void updated(const BookPosition& previous) override {
    // Other changes to the view keep the running subscription.
    if (previous.player != view().player) follow();
  }
  view::View build(view::Context& context) override {
    if (!view().builder) return view::View();
    return view().builder(context, view().player ? view().player->positionNow() : Micros(0));
  }

 private:
  void follow() {
    // The old player's subscription is dropped before the new one is made, and the step is cleared
    // so that the new player's first event redraws even if its step equals the last one.
    events_ = {};
    step_.reset();
    if (!view().player) return;
    events_ = view().player->player().local().playbackEvents().listen([this](const player::PlaybackEvent& event) {
      // Integer division gives the step: 1.25 s and 1.39 s are both step 6 and draw once, while
      // 1.40 s is step 7. Raw counts are divided, so the event's position must use the same unit
      // as `kPositionStep`.
      const auto step = event.updatePosition.count() / kPositionStep.count();
      if (step_ == step) return;
      step_ = step;
      setState();
    });
  }

  // The listener captures `this`, so its subscription is kept as a member and must not outlive the
  // state.
  base::Subscription events_;
  std::optional<std::int64_t> step_;
};

}  // namespace

std::shared_ptr<view::StateBase> BookPosition::createState() const { return std::make_shared<BookPositionState>(); }

}  // namespace ui::audiobooks
