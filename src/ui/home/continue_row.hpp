// Audiobooks under way: the card of one book with its time left and progress, Home's "Continue listening" row and
// the books page's row of the same cards.
#pragma once

#include <chrono>
#include <vector>

#include "books/bookshelf.hpp"
#include "kz_core/music_backend.hpp"
#include "view/core.hpp"

namespace ui::home {

/// The shelf books under way in view: on the shelf for this library, not finished, with a kept time, and shown
/// for the selection. Empty without a shelf.
std::vector<books::ShelfBook> booksGoing(const books::Bookshelf* shelf, const kz::MusicBackend& combined,
                                         const kz::LibraryFilter& selection);

/// What is left of the book at its place, at the speed it was kept at (a speed of 0 or less counts as 1); never
/// below 0.
std::chrono::milliseconds timeLeft(const books::Book& book, const books::BookPlace& place);

/// "Under a minute left", else the length and " left".
std::string bookLeftLabel(std::chrono::milliseconds left);

/// How much of the book is heard, 0 to 1.
double heardFraction(const books::ShelfBook& book);

/// A card with its book's progress laid over the lower edge of its artwork, or the card alone when the book is
/// not on the shelf or has never been played.
struct WithProgress {
  std::optional<books::ShelfBook> book;
  view::View card;
  view::View build(view::Context& context) const;
};

struct ContinueCard {
  books::ShelfBook book;
  view::View build(view::Context& context) const;
};

/// Home's row under "Continue listening"; it follows the shelf itself.
struct ContinueRow {
  kz::LibraryFilter selection;
  view::View build(view::Context& context) const;
};

/// The books page's row: 230 px high, cards 18 px apart, no header of its own.
struct BooksContinueRow {
  std::vector<books::ShelfBook> books;
  view::View build(view::Context& context) const;
};

}  // namespace ui::home
