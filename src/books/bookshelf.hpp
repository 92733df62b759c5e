// The bookshelf: the books the person listens to, each with its place, the position left in each file, the
// chapters heard and the bookmarks; kept in the preferences store and handed to each book's source. It fills the
// player's book hooks while attached. UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/object.hpp"
#include "base/preferences.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "books/book.hpp"
#include "books/book_player.hpp"
#include "kz_core/music_backend.hpp"

namespace books {

/// The source a shelf book came from: the tag its ids carry in the combined library and the source's stable id.
struct SourceRecord {
  std::string tag;
  std::string sourceId;

  friend bool operator==(const SourceRecord&, const SourceRecord&) = default;
};

/// One book on the shelf.
struct ShelfBook {
  Book book;
  BookPlace place;
  SourceRecord source;

  friend bool operator==(const ShelfBook&, const ShelfBook&) = default;
};

/// A bookmark: a place with a note. `createdMs` is unique within its book and names the mark.
struct BookMark {
  int file = 0;
  Micros offset{0};
  std::string note;
  std::int64_t createdMs = 0;

  friend bool operator==(const BookMark&, const BookMark&) = default;
};

class Bookshelf : public base::Object, public base::ChangeNotifier {
 public:
  /// Reads the shelf from the store; damaged values are logged and start empty.
  explicit Bookshelf(std::shared_ptr<base::Preferences> preferences);
  ~Bookshelf() override;

  // ---- the shelf ----

  const std::vector<ShelfBook>& books() const { return shelf_; }
  /// The shelf books whose source is part of that combined library, in shelf order.
  std::vector<ShelfBook> booksFor(const kz::MusicBackend& combined) const;
  std::optional<ShelfBook> find(const std::string& bookId) const;
  /// Appends the book, at its start, unless a shelf book has its id.
  void add(const kz::MusicBackend& source, Book book);
  /// Takes the book off the shelf; while it plays, it does not come back by its places.
  void remove(const std::string& bookId);
  /// Moves the book before the other one, or to the end when the other is none or not on the shelf.
  void placeBefore(const std::string& bookId, const std::optional<std::string>& otherId);
  /// Puts the book at its start, finished or not; unfinishing also forgets its heard chapters and parts.
  void setFinished(const std::string& bookId, bool finished);

  // ---- places ----

  /// Keeps the place of a book (adding it to the shelf when missing) and, unless finished, the position in its
  /// file as a part; hands the place to the book's source when due.
  void keep(std::shared_ptr<kz::MusicBackend> combined, Book book, BookPlace place);
  /// Remembers the position in one file; under 1 s or within 3 s of the file's length forgets it instead.
  void keepPart(const Book& book, int file, Micros position);
  std::optional<Micros> partPlace(const std::string& bookId, int file) const;
  /// Marks a chapter heard (by its file and start in whole milliseconds).
  void markHeard(const std::string& bookId, const Chapter& chapter);
  bool heard(const std::string& bookId, const Chapter& chapter) const;

  // ---- bookmarks ----

  void addMark(const std::string& bookId, BookMark mark);
  void editMark(const std::string& bookId, const BookMark& mark, std::string note);
  void removeMark(const std::string& bookId, const BookMark& mark);
  /// Ordered by place; empty when none.
  std::vector<BookMark> marksOf(const std::string& bookId) const;

  // ---- the player ----

  /// Fills the player's book hooks and starts keeping the playing book's place every 5 s.
  void attach(std::shared_ptr<BookPlayer> player);
  /// Clears the hooks that are still this shelf's.
  void detach();
  /// Loads the book that played last into the player, paused, when no book plays; false when there was none or
  /// it failed ("book restore failed: ").
  base::Task<bool> restoreFor(std::shared_ptr<BookPlayer> player, std::shared_ptr<kz::MusicBackend> combined);
  /// Writes what changed at once and waits for the store.
  base::Task<> saveNow();

 private:
  ShelfBook* shelfBook(const std::string& bookId);
  void changed(std::initializer_list<const char*> keys, bool notify = true);
  void save();
  void read();
  void tick();
  void onPlayerChanged();
  void sendWhenDue(const std::shared_ptr<kz::MusicBackend>& combined, const Book& book, const BookPlace& place);
  void setPlaying(std::optional<std::string> bookId);

  std::shared_ptr<base::Preferences> preferences_;
  std::vector<ShelfBook> shelf_;
  /// book id -> file index -> position
  std::map<std::string, std::map<int, Micros>> parts_;
  /// book id -> "file:startMs"
  std::map<std::string, std::set<std::string>> heard_;
  std::map<std::string, std::vector<BookMark>> marks_;
  /// The book that played last, restored at the next start.
  std::optional<std::string> playing_;
  /// A book taken off the shelf while it played.
  std::optional<std::string> removedPlaying_;
  struct Sent {
    std::int64_t atMs = 0;
    int file = 0;
  };
  std::map<std::string, Sent> sent_;
  std::set<std::string> dirty_;
  base::Timer saveTimer_;

  std::weak_ptr<BookPlayer> player_;
  base::Subscription playerChanges_;
  base::Timer ticker_;
  bool sawBook_ = false;
};

}  // namespace books
