// What the bookshelf needs of the player that plays books: the book and its place, a way to start one, and the
// hooks through which the player hands the shelf its places, parts and heard chapters.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "base/signal.hpp"
#include "base/task.hpp"
#include "books/book.hpp"
#include "kz_core/music_backend.hpp"

namespace books {

/// Filled by whoever keeps the places (the bookshelf) and cleared by it; unset ones are skipped.
struct BookHooks {
  /// Keeps a place of the book (with the combined library it plays from).
  std::function<void(std::shared_ptr<kz::MusicBackend>, const Book&, const BookPlace&)> onKeepPlace;
  std::function<void(const Book&, const Chapter&)> onChapterHeard;
  /// Remembers the position in one file; the file's full length marks it done.
  std::function<void(const Book&, int, Micros)> onKeepPart;
  /// The remembered position in one file, or none.
  std::function<std::optional<Micros>(const Book&, int)> partPlaceOf;
  /// Who filled them, so that only that one clears them.
  const void* owner = nullptr;
};

struct PlayBookOptions {
  /// Start where the book was left (less the resume rewind) rather than at the given place.
  bool resume = true;
  /// Play once loaded; otherwise stay paused there.
  bool start = true;
};

class BookPlayer {
 public:
  virtual ~BookPlayer() = default;

  BookHooks bookHooks;

  /// The book that plays (or is loaded, paused), or none.
  virtual const std::optional<Book>& book() const = 0;
  /// The current place in it; none without a book or while it opens.
  virtual std::optional<BookPlace> bookPlace() const = 0;
  virtual bool bookPlaying() const = 0;
  /// The combined library the book plays from, or null.
  virtual std::shared_ptr<kz::MusicBackend> bookSource() const = 0;
  /// True when the book is loaded (or already plays).
  virtual base::Task<bool> playBook(std::shared_ptr<kz::MusicBackend> combined, Book book, BookPlace place,
                                    PlayBookOptions options) = 0;
  /// Called after every change of the player.
  virtual base::Subscription listenToBooks(std::function<void()> fn) const = 0;
};

}  // namespace books
