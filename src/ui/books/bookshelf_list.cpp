/*
 * Shows the bookshelf as one scrolling list: the playing book with its chapters and bookmarks,
 * then the unfinished books, which can be dragged into another order, then the finished ones.
 * Building watches the app state, the player and the shelf and derives every row from them, so the
 * list keeps no state of its own. Row actions go back to those services: playing through the
 * player or BookActions, and marks, order and finished flags through the shelf. The book menu is a
 * separate function that takes its services as arguments, and the rows here open it too.
 */
#include "ui/books/bookshelf_list.hpp"

#include "app/app_state.hpp"
#include "base/text.hpp"
#include "core/combined_backend.hpp"
#include "playback/player_service.hpp"
#include "shell/play_actions.hpp"
#include "theme/fx_theme.hpp"
#include "ui/books/book_actions.hpp"
#include "ui/books/bookshelf_rows.hpp"
#include "ui/browse/navigation.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/item_entries.hpp"
#include "ui/fx/labels.hpp"
#include "ui/fx/scrolling.hpp"
#include "view/box.hpp"
#include "view/context_ref.hpp"
#include "view/flex.hpp"
#include "view/reorderable.hpp"
#include "view/scroll.hpp"

namespace ui::audiobooks {

using view::Box;
using view::View;

namespace {

// Passed to the library as the requested image size; the playing book asks for a larger picture
// than the rows.
constexpr double kBookArt = 72;
constexpr double kPlayingArt = 80;

/// A shelf-list heading: a small upper-case caption.
View heading(const std::string& text, bool compact) {
  return Box{.padding = view::Insets{.left = compact ? 4.0 : 12.0, .top = 14, .bottom = 6}, .child = fx::FxLabel{text}};
}

// Gives no address without a library or when the book has no thumbnail, so callers can pass the
// result on unchecked.
std::optional<std::string> artOf(const core::CombinedBackend* library, const books::Book& book, int size) {
  if (!library || !book.thumb) return std::nullopt;
  return library->imageUri(*book.thumb, size);
}

/// Opens a shelf menu at a point of the view behind `anchor`.
std::function<void(view::Point)> menuOpener(view::Handle<> anchor,
                                            std::function<std::vector<fx::FxMenuEntry>(view::Context&)> entries) {
  // Callers make this opener before the row has its element, so the element is looked up at the
  // moment of opening. The entries are also built then, with the element as their context; if the
  // row is gone, nothing opens.
  return [anchor, entries](view::Point at) {
    auto* element = anchor.element();
    if (!element) return;
    base::spawn(fx::showFxMenu(*element, at, entries(*element)));
  };
}

}  // namespace

// Builds the entries from the book as passed in: labels and actions reflect its place at that
// moment. The actions capture what they need by value, since the menu outlives this call.
std::vector<fx::FxMenuEntry> BookshelfList::menu(view::Context& context, const std::shared_ptr<books::Bookshelf>& shelf,
                                                 const std::shared_ptr<core::CombinedBackend>& library,
                                                 const std::shared_ptr<playback::PlayerService>& player,
                                                 const books::ShelfBook& book, OpenBook onOpen) {
  std::vector<fx::FxMenuEntry> entries;
  const bool finished = book.place.finished;
  // Taken now, while the context is at hand, because the actions run after this function has
  // returned.
  const auto site = ::shell::PlaySite::of(context);
  auto play = [site, library, player](books::ShelfBook chosen, books::BookPlace place, bool resume) {
    if (!library || !player) return;
    base::spawn(BookActions::start(site, chosen.book, place, {.resume = resume}));
  };
  // Passes the stored place with resume set, for a finished book as well; just the label differs.
  entries.push_back(fx::FxMenuEntry{.label = finished ? "Play again" : "Play",
                                    .icon = fx::namedIcon("play"),
                                    .onTap = [play, book] { play(book, book.place, true); }});
  // Offered only for an unfinished book with a stored place; without one there is nothing to go
  // back from.
  if (!finished && book.place.at)
    entries.push_back(
        fx::FxMenuEntry{.label = "Play from the start", .icon = fx::namedIcon("rotate-ccw"), .onTap = [play, book] {
                          // A fresh place that carries over nothing but the speed: a book heard at
                          // 1.5 starts over at 1.5. Resume is off here, unlike for the plain play
                          // entry.
                          play(book, books::BookPlace{.speed = book.place.speed}, false);
                        }});
  entries.push_back(fx::kMenuDivider);
  entries.push_back(fx::FxMenuEntry{.label = finished ? "Mark as not finished" : "Mark as finished",
                                    .onTap = [shelf, id = book.book.id, finished] {
                                      // Uses the flag read when the menu was built, so the action
                                      // does what its label says.
                                      if (shelf) shelf->setFinished(id, !finished);
                                    }});
  if (onOpen) {
    entries.push_back(fx::FxMenuEntry{.label = "Go to book",
                                      .icon = fx::namedIcon("book-headphones"),
                                      .onTap = [own = view::ContextRef(context), onOpen, album = book.book.asAlbum()] {
                                        // The callback is asked at the moment of the tap. If it
                                        // returns null, the nearest pages around the menu's own
                                        // context are used, and if there are none either, nothing
                                        // opens.
                                        view::Context* target = onOpen();
                                        if (!target) target = browse::pagesNear(own);
                                        if (target) base::spawn(browse::openAlbum(*target, album));
                                      }});
  }
  entries.push_back(fx::kMenuDivider);
  entries.push_back(fx::FxMenuEntry{.label = "Remove from bookshelf",
                                    .onTap =
                                        [shelf, id = book.book.id] {
                                          if (shelf) shelf->remove(id);
                                        },
                                    .danger = true});
  return entries;
}

View BookshelfList::build(view::Context& context) const {
  auto appState = context.watchService<app::AppState>();
  auto player = context.watchService<playback::PlayerService>();
  auto shelf = context.watchService<books::Bookshelf>();
  auto library = appState ? appState->library() : nullptr;
  // Without a library there is nothing to list, so the view takes no space instead of claiming
  // that the shelf is empty.
  if (!library) return Box{.width = 0, .height = 0};
  const std::optional<books::Book> playing = player ? player->book() : std::nullopt;
  const auto onShelf = shelf ? shelf->booksFor(*library) : std::vector<books::ShelfBook>{};
  // A playing book is enough to show the list, even when it is not on the shelf.
  if (!playing && onShelf.empty())
    return fx::FxEmpty{.title = "Your bookshelf is empty",
                       .message = "Play an audiobook, or add one to the shelf from its menu."};

  // Splits the shelf in one pass that keeps its order in both lists. The playing book is left out
  // because it has its own block at the top; otherwise it would appear twice.
  std::vector<books::ShelfBook> others, finished;
  for (const auto& book : onShelf) {
    if (playing && book.book.id == playing->id) continue;
    (book.place.finished ? finished : others).push_back(book);
  }
  const bool narrow = compact;
  const auto open = onOpen;
  std::vector<View> parts;

  if (playing) {
    parts.push_back(PlayingBook{.player = player, .art = artOf(library.get(), *playing, kPlayingArt), .onOpen = open});
    const auto chapters = player->chapters();
    const auto index = player->chapterIndex();
    // A single chapter would just repeat the book, so the rows start at two.
    if (chapters.size() >= 2) {
      parts.push_back(view::Gap{6});
      for (std::size_t i = 0; i < chapters.size(); ++i) {
        const int at = static_cast<int>(i);
        const auto& chapter = chapters[i];
        std::optional<Micros> part;
        // The place is looked up by file, so only the chapter at the very start of a file asks for
        // it. In a file with chapters at 0 and 10 minutes, the second gets none; otherwise both
        // would show the same place.
        if (chapter.start == Micros(0) && shelf) part = shelf->partPlace(playing->id, chapter.file);
        // The callbacks hold the player weakly, so a row left over from an earlier build does not
        // keep it alive.
        std::weak_ptr<playback::PlayerService> weak = player;
        const auto key = "chapter." + std::to_string(i);
        // Just the row whose number equals the current chapter index gets the player; the others
        // get null. The heard flag is false without a shelf.
        parts.push_back(View(ChapterRow{.key = key,
                                        .title = chapter.title,
                                        .span = player->chapterSpan(at),
                                        .heard = shelf && shelf->heard(playing->id, chapter),
                                        .partPlace = part,
                                        .player = index == at ? player : nullptr,
                                        .compact = narrow,
                                        .onPlay =
                                            [weak, at] {
                                              if (auto p = weak.lock()) base::spawn(p->playChapter(at));
                                            }})
                            .keyed(key));
      }
    }
    const auto marks = shelf ? shelf->marksOf(playing->id) : std::vector<books::BookMark>{};
    if (!marks.empty()) {
      parts.push_back(heading("Bookmarks", narrow));
      for (const auto& mark : marks) {
        std::weak_ptr<playback::PlayerService> weak = player;
        const auto bookId = playing->id;
        // Shared by the row's tap and its menu entry, so both start at the same file and offset.
        auto playMark = [weak, mark] {
          if (auto p = weak.lock()) base::spawn(p->playPlace(mark.file, mark.offset));
        };
        // Declared before the opener and attached to the row further down; the opener and the row
        // must use the same handle, or the menu would find no element.
        view::Handle<> anchor;
        auto onMenu = menuOpener(anchor, [playMark, shelf, bookId, mark](view::Context& c) {
          auto site = ::shell::PlaySite::of(c);
          return std::vector<fx::FxMenuEntry>{
              fx::FxMenuEntry{.label = "Play from here", .icon = fx::namedIcon("play"), .onTap = playMark},
              fx::FxMenuEntry{.label = "Edit note\u2026",
                              .icon = fx::pencilIcon(),
                              .onTap =
                                  [site, shelf, bookId, mark] {
                                    // The coroutine takes everything as parameters and captures
                                    // nothing. Parameters are copied into its frame, while the
                                    // lambda object is gone once this statement ends, so a capture
                                    // read after the co_await would dangle.
                                    base::spawn([](::shell::PlayPrompts prompts,
                                                   std::shared_ptr<books::Bookshelf> shelf, std::string bookId,
                                                   books::BookMark mark) -> base::Task<> {
                                      if (!prompts.promptForName || !shelf) co_return;
                                      auto note = co_await prompts.promptForName("Bookmark note", mark.note, "Note");
                                      // No answer leaves the mark untouched. A blank answer is
                                      // still an answer: it is trimmed and reaches the shelf as an
                                      // empty note.
                                      if (!note) co_return;
                                      shelf->editMark(bookId, mark, std::string(base::text::trim(*note)));
                                    }(site.prompts, shelf, bookId, mark));
                                  }},
              fx::kMenuDivider,
              fx::FxMenuEntry{.label = "Remove bookmark",
                              .onTap =
                                  [shelf, bookId, mark] {
                                    if (shelf) shelf->removeMark(bookId, mark);
                                  },
                              .danger = true}};
        });
        const auto key = "mark." + std::to_string(mark.createdMs);
        parts.push_back(View(MarkRow{.key = key,
                                     .label = markLabel(*player, mark),
                                     .at = playing->before(mark.file) + mark.offset,
                                     .compact = narrow,
                                     .onPlay = playMark,
                                     .onMenu = onMenu})
                            .withHandle(anchor)
                            .keyed(key));
      }
    }
  }

  const auto site = ::shell::PlaySite::of(context);
  // Makes the row for both shelf sections, differing only in whether it can be dragged. Everything
  // is captured by value because the reorderable list calls it after this build has ended.
  auto rowFor = [library, player, shelf, narrow, open, site](const books::ShelfBook& book, bool draggable) -> View {
    view::Handle<> anchor;
    auto onMenu = menuOpener(anchor, [shelf, library, player, book, open](view::Context& c) {
      return BookshelfList::menu(c, shelf, library, player, book, open);
    });
    return View(BookRow{.book = book,
                        .art = artOf(library.get(), book.book, static_cast<int>(kBookArt)),
                        .onPlay = [site, book] { base::spawn(BookActions::start(site, book.book, book.place)); },
                        .onMenu = onMenu,
                        .compact = narrow,
                        .draggable = draggable})
        .withHandle(anchor)
        .keyed("book." + book.book.id);
  };

  if (!others.empty()) {
    parts.push_back(heading(playing ? "Also on the shelf" : "On the shelf", narrow));
    // The fixed row height the reorderable list works with. The box around it is sized as height
    // times count, so the two must change together: three compact rows take 144.
    const double extent = narrow ? 48 : 58;
    parts.push_back(
        Box{.height = extent * static_cast<double>(others.size()),
            .child = view::Reorderable{
                .count = others.size(),
                .extent = extent,
                .builder = [others, rowFor](view::Context&, std::size_t i) { return rowFor(others[i], true); },
                .onReorder =
                    [others, shelf](std::size_t from, std::size_t to) {
                      // Ignores a drop on the row's own place and indices outside this build's
                      // list. That list is the one the rows were built from, so the indices refer
                      // to the same books.
                      if (!shelf || from == to || from >= others.size() || to >= others.size()) return;
                      auto order = others;
                      auto moved = order[from];
                      order.erase(order.begin() + static_cast<std::ptrdiff_t>(from));
                      // The target index counts positions after the removal. With A, B, C, D,
                      // moving 0 to 2 leaves B, C, D and then gives B, C, A, D.
                      order.insert(order.begin() + static_cast<std::ptrdiff_t>(to), moved);
                      // The shelf is told which book should follow, not an index, because this
                      // list leaves out the playing and finished books and its indices don't match
                      // the shelf's. In the example above A goes before D; dropped last, it has no
                      // follower and the value is empty.
                      const std::optional<std::string> before =
                          to + 1 < order.size() ? std::optional(order[to + 1].book.id) : std::nullopt;
                      shelf->placeBefore(moved.book.id, before);
                    },
                .edgeSpeed = 50 * 18,
                // The dragged row keeps its own look.
                .proxy = [](view::Context&, View row, double) { return row; }}});
  }
  if (!finished.empty()) {
    parts.push_back(heading("Finished", narrow));
    // Finished books are laid out as plain rows outside the reorderable box, so they can't be
    // dragged.
    for (const auto& book : finished) parts.push_back(rowFor(book, false));
  }

  const view::Insets space = narrow ? view::Insets{0, 2, 0, 8} : view::Insets{8, 12, 8, 16};
  // The builder captures the finished rows and the padding by value, since it is called after this
  // function has returned and may run again.
  return fx::SmoothWheel{
      .builder = [parts, space](view::Context&, const std::shared_ptr<fx::SmoothWheelController>& wheel) -> View {
        return fx::ScrollShadow{
            .child = view::Scroll{
                .segments = {view::Piece{
                    .child = Box{.padding = space,
                                 .child = view::Column{.children = parts, .cross = view::CrossAxis::stretch}}}},
                .controller = wheel}};
      }};
}

}  // namespace ui::audiobooks
