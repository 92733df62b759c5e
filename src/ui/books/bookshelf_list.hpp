// The bookshelf as the queue card shows it in place of the queue: the book playing with its chapters and
// bookmarks, the other books on the shelf (reordered by dragging) and the finished ones. Every row acts on two
// taps; every action goes to the player service or the bookshelf, and the list keeps no data of its own.
// UI thread only.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "books/bookshelf.hpp"
#include "ui/books/book_now.hpp"
#include "ui/fx/menu.hpp"
#include "view/core.hpp"

namespace core {
class CombinedBackend;
}

namespace ui::audiobooks {

struct BookshelfList {
  /// Where a book's album page opens; without it no "Go to book" is offered.
  OpenBook onOpen;
  /// Smaller rows and spacing for narrow places.
  bool compact = false;

  /// The share of a shelf book heard (0..1) and the time left at its speed.
  static std::pair<double, Micros> progress(const books::Book& book, const books::BookPlace& place);
  /// The fraction `part` is of `length` in whole milliseconds, within 0..1; zero for a length under a millisecond.
  static double fractionOf(Micros part, Micros length);
  /// The menu of a book on the shelf.
  static std::vector<fx::FxMenuEntry> menu(view::Context& context, const std::shared_ptr<books::Bookshelf>& shelf,
                                           const std::shared_ptr<core::CombinedBackend>& library,
                                           const std::shared_ptr<playback::PlayerService>& player,
                                           const books::ShelfBook& book, OpenBook onOpen);

  view::View build(view::Context& context) const;
};

}  // namespace ui::audiobooks
