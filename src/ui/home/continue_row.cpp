#include "ui/home/continue_row.hpp"

#include "app/app_state.hpp"
#include "books/book_rules.hpp"
#include "core/combined_backend.hpp"
#include "playback/player_service.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/view_helpers.hpp"
#include "ui/home/home_parts.hpp"
#include "view/box.hpp"
#include "view/paint.hpp"
#include "view/provide.hpp"
#include "view/stack.hpp"

namespace ui::home {

using view::Box;
using view::Color;
using view::View;

namespace {

constexpr double kBooksRowHeight = 230;
constexpr double kBooksGap = 18;
constexpr double kBarHeight = 3;
constexpr double kBarInset = 10;

/// The listening progress along the cover's foot.
View progressOver(view::Context& context, double share) {
  const auto& fx = theme::fxOf(context);
  return view::Stack{
      .children = {view::Positioned{.left = kBarInset,
                                    .right = kBarInset,
                                    .bottom = kBarInset,
                                    .height = kBarHeight,
                                    .child = Box{.fill = Color(0x66000000),
                                                 .radius = kBarHeight / 2,
                                                 .clip = true,
                                                 .child = view::Fold{.factor = std::clamp(share, 0.0, 1.0),
                                                                     .vertical = false,
                                                                     .align = view::Alignment::centerLeft(),
                                                                     .child = Box{.fill = fx.colors.lime}}}}}};
}

}  // namespace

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
  const auto left = book.length() - book.elapsed(place);
  if (left.count() <= 0) return std::chrono::milliseconds(0);
  return std::chrono::milliseconds(static_cast<std::int64_t>(left.count() / 1000.0 / speed));
}

std::string bookLeftLabel(std::chrono::milliseconds left) {
  if (left < std::chrono::seconds(60)) return "Under a minute left";
  return fx::formatLength(left) + " left";
}

kz::Album albumOf(const books::Book& book) {
  kz::AlbumData data{.id = book.id,
                     .title = book.title,
                     .artistName = book.author,
                     .thumb = book.thumb,
                     .narrator = book.narrator,
                     .series = book.series,
                     .seriesPart = book.seriesPart};
  if (!book.files.empty()) {
    data.library = book.files.front()->library;
    data.genres = book.files.front()->genres;
  }
  return kz::Album(std::move(data));
}

View ContinueCard::build(view::Context& context) const {
  auto appState = context.service<app::AppState>();
  auto library = appState ? appState->library() : nullptr;
  const auto shelfBook = book;
  const auto& b = shelfBook.book;
  const auto length = b.length();
  const double share =
      length.count() > 0 ? static_cast<double>(b.elapsed(shelfBook.place).count()) / length.count() : 0;
  view::Action play;
  if (library)
    play = [&context, library, shelfBook] {
      if (auto player = context.service<playback::PlayerService>())
        base::spawn([](std::shared_ptr<playback::PlayerService> p, std::shared_ptr<core::CombinedBackend> l,
                       books::ShelfBook s) -> base::Task<> {
          co_await p->playBook(l, s.book, s.place, {});
        }(player, library, shelfBook));
    };
  return CoverCard{.image = library && b.thumb ? library->imageUri(*b.thumb, 400) : std::nullopt,
                   .title = b.title,
                   .subtitle = b.author + " \u00B7 " + bookLeftLabel(timeLeft(b, shelfBook.place)),
                   .placeholder = fx::namedIcon("book-headphones"),
                   .onTap = albumOpener(context, albumOf(b)),
                   .onPlay = std::move(play),
                   .onMenu = albumMenuAt(context, albumOf(b)),
                   .overCover = progressOver(context, share)};
}

View ContinueRow::build(view::Context& context) const {
  auto shelf = context.watchService<books::Bookshelf>();
  auto appState = context.watchService<app::AppState>();
  auto library = appState ? appState->library() : nullptr;
  if (!library) return View();
  std::vector<View> cards;
  for (const auto& book : booksGoing(shelf.get(), *library, selection))
    cards.push_back(View(ContinueCard{.book = book}).keyed(book.book.id));
  if (cards.empty()) return View();
  return titledRow(RowHeader{.title = "Continue listening"}, CardRow{.cards = std::move(cards)});
}

View BooksContinueRow::build(view::Context&) const {
  std::vector<View> cards;
  for (const auto& book : books) cards.push_back(View(ContinueCard{.book = book}).keyed(book.book.id));
  return CardRow{.cards = std::move(cards), .extent = kBooksRowHeight, .gap = kBooksGap};
}

}  // namespace ui::home
