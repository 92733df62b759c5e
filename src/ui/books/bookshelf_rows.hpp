// The bookshelf's rows: the book playing, its chapters and bookmarks, and the books on the shelf. Every row but the
// playing book's acts on two taps (and on Enter) and opens its menu on a secondary click, a long press or the menu
// key; the list lays them out and hands them their actions. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "books/bookshelf.hpp"
#include "ui/books/book_now.hpp"
#include "view/core.hpp"

namespace playback {
class PlayerService;
}

namespace ui::audiobooks {

/// The book playing: its art, title, credit and share heard; its menu on a secondary click or a long press.
struct PlayingBook {
  std::shared_ptr<playback::PlayerService> player;
  std::optional<std::string> art;
  OpenBook onOpen;

  view::View build(view::Context& context) const;
};

/// A chapter of the book playing; the one playing shows where it is, one left in the middle its part place. Read
/// as its title, whether it is the current one or was heard, and its length (or how far into it it was left).
struct ChapterRow {
  /// Tells the row apart from the others on the shelf, so that two taps pair even across a rebuild.
  std::string key;
  std::string title;
  std::pair<Micros, Micros> span;
  bool heard = false;
  std::optional<Micros> partPlace;
  /// Only for the chapter playing.
  std::shared_ptr<playback::PlayerService> player;
  bool compact = false;
  view::Action onPlay;

  view::View build(view::Context& context) const;
};

/// A bookmark of the book playing, at its time in the book; read as its label and that time.
struct MarkRow {
  /// As a chapter's.
  std::string key;
  std::string label;
  Micros at{0};
  bool compact = false;
  view::Action onPlay;
  std::function<void(view::Point)> onMenu;

  view::View build(view::Context& context) const;
};

/// A book on the shelf, with its share heard or whether it is finished.
struct BookRow {
  books::ShelfBook book;
  std::optional<std::string> art;
  view::Action onPlay;
  std::function<void(view::Point)> onMenu;
  bool compact = false;
  bool draggable = false;

  view::View build(view::Context& context) const;
};

}  // namespace ui::audiobooks
