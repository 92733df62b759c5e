/*
 * Turns shelf entries into cards for audiobooks under way. Both rows wrap each book in a
 * ContinueCard, which builds a CoverCard with the time left in its subtitle and hands it to
 * WithProgress for the percentage and bar. Home's row watches the shelf and filters it through
 * booksGoing, while the books page's row shows the list it is given. Progress and time left are
 * worked out anew from the book's place at each build, so no copy of them is kept here.
 */
#include "ui/home/continue_row.hpp"

#include <algorithm>
#include <cmath>

#include "app/app_state.hpp"
#include "books/book_rules.hpp"
#include "core/combined_backend.hpp"
#include "theme/fx_theme.hpp"
#include "ui/browse/navigation.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/view_helpers.hpp"
#include "ui/home/home_parts.hpp"
#include "ui/shell/screens.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/layout.hpp"
#include "view/paint.hpp"
#include "view/provide.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"

namespace ui::home {

using view::Box;
using view::Color;
using view::View;

namespace {

constexpr double kBooksRowHeight = 230;
constexpr double kBooksGap = 18;
constexpr Color kBadgeFill = 0xFF0A0A09;
constexpr Color kBadgeText = 0xFFC9D8FF;
constexpr Color kBarFill = 0xFFA68BFF;

}  // namespace

// The result keeps the order in which booksFor gives the books; nothing is sorted here, so the
// rows show that order too.
std::vector<books::ShelfBook> booksGoing(const books::Bookshelf* shelf, const kz::MusicBackend& combined,
                                         const kz::LibraryFilter& selection) {
  std::vector<books::ShelfBook> going;
  if (!shelf) return going;
  for (const auto& book : shelf->booksFor(combined))
    if (!book.place.finished && book.place.at && books::bookOnShow(book.book, selection, combined))
      going.push_back(book);
  return going;
}

std::chrono::milliseconds timeLeft(const books::Book& book, const books::BookPlace& place) {
  const double speed = place.speed > 0 ? place.speed : 1.0;
  // A place beyond the book's end makes this negative, which the next line turns into zero.
  const auto left = book.length() - book.elapsed(place);
  if (left.count() <= 0) return std::chrono::milliseconds(0);
  // The division by 1000 takes the count as microseconds. With 90 minutes left at speed 1.5,
  // 5,400,000,000 becomes 5,400,000 ms and then 3,600,000 ms, so the card speaks of one hour of
  // listening, not of 90 minutes of audio.
  return std::chrono::milliseconds(static_cast<std::int64_t>(left.count() / 1000.0 / speed));
}

std::string bookLeftLabel(std::chrono::milliseconds left) {
  // A book with nothing left gets this label too, as does 59,999 ms; exactly 60,000 ms goes on to
  // formatLength.
  if (left < std::chrono::seconds(60)) return "Under a minute left";
  return fx::formatLength(left) + " left";
}

double heardFraction(const books::ShelfBook& book) {
  // The finished mark outranks the place, so a finished book counts as wholly heard even if its
  // place lies early in the book or has no time.
  if (book.place.finished) return 1;
  const auto total = std::chrono::duration_cast<std::chrono::milliseconds>(book.book.length()).count();
  // A book of unknown or zero length reads as unheard, which also keeps the division below from
  // dividing by zero.
  if (total <= 0) return 0;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(book.book.elapsed(book.place)).count();
  return std::clamp(static_cast<double>(elapsed) / static_cast<double>(total), 0.0, 1.0);
}

View WithProgress::build(view::Context&) const {
  // A finished book gets its badge and bar even without a kept time, at 100%.
  if (!book || (!book->place.at && !book->place.finished)) return card;
  // The fraction is worked out here and captured by value along with the card, because the builder
  // needs the width from its constraints and must not depend on this object when it is called.
  const double fraction = heardFraction(*book);
  const auto accent = kBarFill;
  return view::LayoutBuilder{.builder = [fraction, accent, card = card](view::Context&,
                                                                        const view::Constraints& constraints) -> View {
    const double w = constraints.maxWidth;
    // Rounding down keeps a nearly finished book from reading 100%: a fraction of 0.996 shows as
    // 99%.
    const auto percent = std::to_string(static_cast<int>(std::floor(fraction * 100))) + "%";
    View badge = Box{.padding = {5, 2, 5, 2},
                     .fill = kBadgeFill,
                     .radius = 4,
                     .child = view::Text{percent, theme::monoAt(10, kBadgeText)}};
    // The bar's track spans the card less 6 px at each side; its fill is the share heard of that.
    const double track = std::max(0.0, w - 12);
    View bar = Box{.padding = {2, 2, 2, 2},
                   .fill = kBadgeFill,
                   .radius = 4,
                   .child = Box{.width = track,
                                .height = 4,
                                .fill = Color(0x40FFFFFF),
                                .radius = 2,
                                .clip = true,
                                .child = view::Row{.children = {Box{.width = track * fraction, .fill = accent}}}}};
    // Both top offsets are measured from the width, so they meet the lower edge of the artwork as
    // long as it is a square as wide as the card. The bar's surround sits 4 px from each side and
    // its padding of 2 brings the track to 6 px, matching the 12 taken off above. At a width of
    // 160 the badge starts at 127, the bar at 145, and a quarter heard fills 37 of 148 px.
    return view::Stack{
        .children = {card,
                     view::Positioned{
                         .left = 8, .top = w - 33, .child = view::Barrier{.ignore = true, .child = std::move(badge)}},
                     view::Positioned{.left = 6 - 2,
                                      .top = w - 13 - 2,
                                      .right = 6 - 2,
                                      .child = view::Barrier{.ignore = true, .child = std::move(bar)}}}};
  }};
}

View ContinueCard::build(view::Context& context) const {
  auto library = browse::combinedLibrary(context);
  const auto shelfBook = book;
  const auto& b = shelfBook.book;
  // Stays empty unless there is both a library and a playBook handler, and is passed to the card
  // as it is. The action holds its own copy of the shelf book, so it plays the book as it stood at
  // this build.
  view::Action play;
  if (const auto& playBook = shell::screensOf(context).playBook; library && playBook)
    play = [&context, playBook, shelfBook] {
      playBook(context, shelfBook.book.asAlbum(), kz::TrackList(shelfBook.book.files));
    };
  return WithProgress{.book = shelfBook,
                      .card = CoverCard{.image = library && b.thumb ? library->imageUri(*b.thumb, 400) : std::nullopt,
                                        .title = b.title,
                                        .subtitle = b.author + " \u00B7 " + bookLeftLabel(timeLeft(b, shelfBook.place)),
                                        .placeholder = fx::namedIcon("book-headphones"),
                                        .onTap = albumOpener(context, b.asAlbum()),
                                        .onPlay = std::move(play),
                                        .onMenu = albumMenuAt(context, b.asAlbum())}};
}

View ContinueRow::build(view::Context& context) const {
  auto shelf = context.watchService<books::Bookshelf>();
  auto appState = context.watchService<app::AppState>();
  auto library = appState ? appState->library() : nullptr;
  if (!library) return View();
  std::vector<View> cards;
  // The shelf may be null here, which booksGoing answers with an empty list. The key is the book's
  // id, so a card is identified by its book and not by its position in the row.
  for (const auto& book : booksGoing(shelf.get(), *library, selection))
    cards.push_back(View(ContinueCard{.book = book}).keyed(book.book.id));
  // Without this the title would stand above an empty row.
  if (cards.empty()) return View();
  return titledRow(RowHeader{.title = "Continue listening"}, CardRow{.cards = std::move(cards)});
}

// Applies no filter of its own, so the caller has to pass books that are already chosen and in
// order.
View BooksContinueRow::build(view::Context&) const {
  std::vector<View> cards;
  cards.reserve(books.size());
  for (const auto& book : books) cards.push_back(View(ContinueCard{.book = book}).keyed(book.book.id));
  return CardRow{.cards = std::move(cards), .extent = kBooksRowHeight, .gap = kBooksGap};
}

}  // namespace ui::home
