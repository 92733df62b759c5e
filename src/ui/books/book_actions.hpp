// Treating an album as an audiobook from any list, menu or page: which libraries hold books, whether an album is
// one, the album that stands for a book, playing a book from its place or from a chosen track, and putting it on
// or off the bookshelf. Keeps no state; every operation reads the services above the view it is asked from and
// takes that view's toasts when it starts. UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/task.hpp"
#include "books/book.hpp"
#include "books/book_player.hpp"
#include "books/book_rules.hpp"
#include "kz_core/album.hpp"
#include "kz_core/list.hpp"
#include "shell/play_actions.hpp"
#include "ui/fx/menu.hpp"
#include "view/core.hpp"

namespace books {
class Bookshelf;
}

namespace ui::audiobooks {

/// What a book operation works with, taken when it starts.
struct BookSite {
  ::shell::PlaySite site;
  std::shared_ptr<books::Bookshelf> shelf;
  /// Where a whole book starts: at its last place (the default) or at its beginning.
  bool fromLastPlace = true;

  static BookSite of(view::Context& context);
};

struct BookActions {
  /// The libraries marked as holding audiobooks; empty without settings.
  static books::LibraryIds libraries(view::Context& context);
  static bool isBook(view::Context& context, const kz::Album& album);

  /// Plays the album as a book: the book loaded already resumes (or moves to the chosen track), another starts
  /// from its shelf place or from the chosen track's remembered place. A failure is said as "Could not play: ".
  static base::Task<> play(BookSite site, kz::Album album, std::optional<kz::TrackList> tracks = std::nullopt,
                           std::optional<std::string> fromTrack = std::nullopt);
  static void playFrom(view::Context& context, kz::Album album, std::optional<kz::TrackList> tracks = std::nullopt,
                       std::optional<std::string> fromTrack = std::nullopt);
  /// Starts the book at the place and says why when nothing plays: "This book has no files to play" for a book
  /// without files, "Could not play: Its files could not be opened." when none of them opened, and "Could not
  /// play: " with the error for any other failure. Another book taken up meanwhile is no failure. Never throws.
  static base::Task<> start(::shell::PlaySite site, books::Book book, books::BookPlace place,
                            books::PlayBookOptions options = {});

  /// Puts the album's book on the shelf and says so; a failure to read its tracks is said.
  static base::Task<> addToShelf(BookSite site, kz::Album album);

  /// "Play as audiobook".
  static fx::FxMenuEntry playAsBookEntry(view::Context& context, const kz::Album& album);
  /// "Add to bookshelf" or "Remove from bookshelf"; none without a bookshelf.
  static std::optional<fx::FxMenuEntry> shelfEntry(view::Context& context, const kz::Album& album);
};

}  // namespace ui::audiobooks
