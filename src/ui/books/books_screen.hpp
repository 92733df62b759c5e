// The Books page: the books under way in a "Continue listening" row, then every audiobook as a card, in one grid
// of a chosen order or grouped under series or narrator headings; a card shows how far its book has been heard.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "books/bookshelf.hpp"
#include "kz_core/album.hpp"
#include "ui/home/continue_row.hpp"
#include "view/core.hpp"

namespace ui::audiobooks {

enum class BookOrder { author, title, series, narrator, added };

inline constexpr std::array kBookOrders{BookOrder::author, BookOrder::title, BookOrder::series, BookOrder::narrator,
                                        BookOrder::added};

/// "Author", "Title", "Series", "Narrator", "Recently added".
std::string bookOrderLabel(BookOrder order);

/// Shelf books by book id.
using ShelfById = std::map<std::string, books::ShelfBook>;

/// The credits a card is grouped by: the album's own, else the shelf book's.
struct BookCredits {
  std::optional<std::string> narrator;
  std::optional<std::string> series;
  std::optional<double> part;
};
BookCredits creditsOf(const kz::Album& album, const ShelfById& shelf);

/// The books of the one-grid orders, in a new list.
std::vector<kz::Album> sortedBooks(std::vector<kz::Album> albums, BookOrder order);

struct BookGroup {
  std::string heading;
  std::vector<kz::Album> albums;
};
/// The groups of the series and narrator orders, those without a key last under "Not in a series" or "No
/// narrator listed".
std::vector<BookGroup> groupedBooks(const std::vector<kz::Album>& albums, BookOrder order, const ShelfById& shelf);

using home::heardFraction;
using home::WithProgress;

struct BooksScreen {
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace ui::audiobooks
