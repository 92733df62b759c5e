/*
 * Keeps the shelf, parts, heard chapters, bookmarks and last played book in memory and mirrors
 * each to its own preferences key. Changes go through `changed`, which notes the keys as dirty and
 * sets a delayed `save`, so a run of edits is written together. While attached, the player's hooks
 * and a ticker feed places into `keep`, which updates the shelf, the part and the playing book and
 * passes the place on to the book's source when due. `restoreFor` uses the stored playing id to
 * load that book again.
 */
#include "books/bookshelf.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/log.hpp"
#include "books/shelf_forms.hpp"
#include "books/source_places.hpp"
#include "kz_core/backend_sides.hpp"
#include "kz_core/ids.hpp"

namespace books {
namespace {

// These names serve both as store keys and as entries of `dirty_`; a new one needs a branch in
// `save` and a reader in `read`.
constexpr const char* kShelfKey = "books.shelf";
constexpr const char* kPartsKey = "books.parts";
constexpr const char* kHeardKey = "books.heard";
constexpr const char* kMarksKey = "books.marks";
constexpr const char* kPlayingKey = "books.playing";

constexpr auto kSaveDelay = std::chrono::seconds(1);
/// How often the playing book's place is kept while it plays.
constexpr auto kTick = std::chrono::seconds(5);
/// How often at most a playing book's place goes to its source when nothing else makes it due.
constexpr std::int64_t kSendEveryMs = 30'000;
/// A part shorter than this, or this close to its file's end, is not worth remembering.
constexpr Micros kPartFloor = std::chrono::seconds(1);
constexpr Micros kPartNearEnd = std::chrono::seconds(3);

// Starts are cut to whole milliseconds: file 2 with a start of 61,500,000 µs gives "2:61500".
std::string heardKey(const Chapter& chapter) {
  return fmt::format("{}:{}", chapter.file, chapter.start.count() / 1000);
}

SourceRecord recordOf(const kz::MusicBackend& source, const std::string& bookId) {
  const auto tagged = kz::tags::untag(bookId);
  if (const auto* combined = source.combinedSources(); combined && tagged) {
    const std::string tag(tagged->tag);
    for (const auto& [sourceTag, sourceId] : combined->taggedSourceIds())
      if (sourceTag == tag) return {tag, sourceId};
    // A tag that no present source carries is kept with an empty id, which `applies` then matches
    // by tag alone.
    return {tag, ""};
  }
  return {"", source.sourceId()};
}

bool applies(const SourceRecord& record, const kz::MusicBackend& combined) {
  if (const auto* sources = combined.combinedSources()) {
    const auto present = sources->taggedSourceIds();
    return std::any_of(present.begin(), present.end(), [&](const auto& pair) {
      return pair.first == record.tag && (record.sourceId.empty() || pair.second == record.sourceId);
    });
  }
  // A single source has no tags, so a book recorded from a combined library does not match here
  // even with the same source id.
  return record.tag.empty() && record.sourceId == combined.sourceId();
}

bool placeOrder(const BookMark& a, const BookMark& b) {
  return std::pair(a.file, a.offset) < std::pair(b.file, b.offset);
}

}  // namespace

Bookshelf::Bookshelf(std::shared_ptr<base::Preferences> preferences) : preferences_(std::move(preferences)) { read(); }

Bookshelf::~Bookshelf() = default;

// ---- reading and saving ----

void Bookshelf::read() {
  // Each key is parsed on its own, so a damaged value leaves only its own member empty and the
  // others still load.
  const auto readKey = [&](const char* key, auto take) {
    const auto text = preferences_->getText(key);
    if (!text) return;
    try {
      take(*text);
    } catch (const std::exception& error) {
      base::log("bookshelf: {} unreadable: {}", key, error.what());
    }
  };
  readKey(kShelfKey, [&](const std::string& text) { shelf_ = forms::shelfOf(text); });
  readKey(kPartsKey, [&](const std::string& text) { parts_ = forms::partsOf(text); });
  readKey(kHeardKey, [&](const std::string& text) { heard_ = forms::heardOf(text); });
  readKey(kMarksKey, [&](const std::string& text) { marks_ = forms::marksOf(text); });
  playing_ = preferences_->getText(kPlayingKey);
}

void Bookshelf::changed(std::initializer_list<const char*> keys, bool notify) {
  for (const auto* key : keys) dirty_.insert(key);
  // The timer callback holds the shelf weakly, so a pending save does not keep it alive.
  auto weak = base::weakFrom(this);
  saveTimer_ = base::after(kSaveDelay, [weak] {
    if (auto self = weak.lock()) self->save();
  });
  if (notify) notifyListeners();
}

void Bookshelf::save() {
  saveTimer_ = {};
  // The store writes in the background and logs a failure; the shelf stays in memory either way.
  for (const auto& key : std::exchange(dirty_, {})) {
    // No playing book is stored as a missing key, so the next `read` gets none rather than an
    // empty id.
    if (key == kPlayingKey && !playing_) {
      auto removed = preferences_->remove(key);
      continue;
    }
    std::string text;
    if (key == kShelfKey)
      text = forms::shelfText(shelf_);
    else if (key == kPartsKey)
      text = forms::partsText(parts_);
    else if (key == kHeardKey)
      text = forms::heardText(heard_);
    else if (key == kMarksKey)
      text = forms::marksText(marks_);
    else
      text = playing_.value_or("");
    auto written = preferences_->setText(key, std::move(text));
  }
}

base::Task<> Bookshelf::saveNow() {
  // The writes must be started before the flush, or it would have nothing of the latest changes to
  // wait for.
  save();
  co_await preferences_->flush();
}

// ---- the shelf ----

ShelfBook* Bookshelf::shelfBook(const std::string& bookId) {
  // The pointer goes into `shelf_`, so it must not be used after a book is added, moved or erased.
  auto found = std::find_if(shelf_.begin(), shelf_.end(), [&](const ShelfBook& b) { return b.book.id == bookId; });
  return found == shelf_.end() ? nullptr : &*found;
}

std::vector<ShelfBook> Bookshelf::booksFor(const kz::MusicBackend& combined) const {
  std::vector<ShelfBook> out;
  for (const auto& entry : shelf_)
    if (applies(entry.source, combined)) out.push_back(entry);
  return out;
}

std::optional<ShelfBook> Bookshelf::find(const std::string& bookId) const {
  auto found = std::find_if(shelf_.begin(), shelf_.end(), [&](const ShelfBook& b) { return b.book.id == bookId; });
  if (found == shelf_.end()) return std::nullopt;
  return *found;
}

void Bookshelf::add(const kz::MusicBackend& source, Book book) {
  if (shelfBook(book.id)) return;
  // Worked out before `book` is moved from, as it needs the id.
  auto record = recordOf(source, book.id);
  shelf_.push_back(ShelfBook{.book = std::move(book), .place = BookPlace{}, .source = std::move(record)});
  changed({kShelfKey});
}

void Bookshelf::remove(const std::string& bookId) {
  auto found = std::find_if(shelf_.begin(), shelf_.end(), [&](const ShelfBook& b) { return b.book.id == bookId; });
  if (found == shelf_.end()) return;
  shelf_.erase(found);
  const auto player = player_.lock();
  // Noted because the player goes on reporting places for this book, and `keep` would put it back
  // on the shelf.
  if (player && player->book() && player->book()->id == bookId) removedPlaying_ = bookId;
  changed({kShelfKey});
}

void Bookshelf::placeBefore(const std::string& bookId, const std::optional<std::string>& otherId) {
  // Without this, a book placed before itself would be erased, not found again and land at the
  // end.
  if (bookId == otherId) return;
  auto found = std::find_if(shelf_.begin(), shelf_.end(), [&](const ShelfBook& b) { return b.book.id == bookId; });
  if (found == shelf_.end()) return;
  auto moving = std::move(*found);
  shelf_.erase(found);
  // Searched only after the erase, which invalidates iterators. An id of none equals no book, so
  // the search yields the end. With A, B, C, moving C before A gives C, A, B.
  auto before = std::find_if(shelf_.begin(), shelf_.end(), [&](const ShelfBook& b) { return b.book.id == otherId; });
  shelf_.insert(before, std::move(moving));
  changed({kShelfKey});
}

void Bookshelf::setFinished(const std::string& bookId, bool finished) {
  auto* entry = shelfBook(bookId);
  if (!entry) return;
  entry->place.file = 0;
  entry->place.offset = Micros(0);
  entry->place.finished = finished;
  // Finishing keeps the heard chapters and parts; the speed and the time of the place stay in both
  // cases.
  if (!finished) {
    heard_.erase(bookId);
    parts_.erase(bookId);
  }
  changed({kShelfKey, kHeardKey, kPartsKey});
}

// ---- places ----

void Bookshelf::keep(std::shared_ptr<kz::MusicBackend> combined, Book book, BookPlace place) {
  if (removedPlaying_ == book.id) return;
  auto* entry = shelfBook(book.id);
  if (!entry) {
    auto record = combined ? recordOf(*combined, book.id) : SourceRecord{};
    shelf_.push_back(ShelfBook{.book = book, .place = place, .source = std::move(record)});
  } else {
    // The book data is refreshed along with the place, but the source stays the one recorded when
    // the book was added.
    entry->book = book;
    entry->place = place;
  }
  if (!place.finished) keepPart(book, place.file, place.offset);
  setPlaying(book.id);
  sendWhenDue(combined, book, place);
  changed({kShelfKey});
}

void Bookshelf::sendWhenDue(const std::shared_ptr<kz::MusicBackend>& combined, const Book& book,
                            const BookPlace& place) {
  if (!combined) return;
  const auto now = base::wallMs();
  auto last = sent_.find(book.id);
  // Due on the first place of a book, on finishing, on a change of file, or 30 s after the last
  // send. With a place every 5 s in one file, about every sixth goes out.
  const bool due = last == sent_.end() || place.finished || last->second.file != place.file ||
                   now - last->second.atMs >= kSendEveryMs;
  if (!due) return;
  // Noted as the send starts, without waiting for its result, so places kept meanwhile are
  // measured against it.
  sent_[book.id] = Sent{.atMs = now, .file = place.file};
  auto sent = place;
  // A finished book is kept by its source at its start.
  if (place.finished) sent = place.copyWith(0, Micros(0), std::nullopt);
  base::spawn(sendPlace(combined, book, sent));
}

void Bookshelf::keepPart(const Book& book, int file, Micros position) {
  const auto length = book.lengthOf(file);
  // In a file of 3600 s, 0.5 s and 3598 s are forgotten while 3590 s is kept. With an unknown
  // length only the lower bound applies. A position equal to the length leaves 0 and is forgotten,
  // which is how the player marks a file done.
  const bool forget = position < kPartFloor || (length.count() > 0 && length - position <= kPartNearEnd);
  auto& parts = parts_[book.id];
  bool change = false;
  if (forget) {
    change = parts.erase(file) > 0;
  } else {
    // A new entry starts at zero and the position is at least 1 s here, so a first part counts as
    // a change.
    auto& kept = parts[file];
    change = kept != position;
    kept = position;
  }
  // The lookup above creates an entry even when there is nothing to keep; this drops it again.
  // `parts` dangles afterwards.
  if (parts.empty()) parts_.erase(book.id);
  // Saved without notifying; `keep` notifies by itself after calling this.
  if (change) changed({kPartsKey}, false);
}

std::optional<Micros> Bookshelf::partPlace(const std::string& bookId, int file) const {
  auto book = parts_.find(bookId);
  if (book == parts_.end()) return std::nullopt;
  auto found = book->second.find(file);
  if (found == book->second.end()) return std::nullopt;
  return found->second;
}

void Bookshelf::markHeard(const std::string& bookId, const Chapter& chapter) {
  // A chapter already heard inserts nothing, so repeats cause neither a save nor a notification.
  if (heard_[bookId].insert(heardKey(chapter)).second) changed({kHeardKey});
}

bool Bookshelf::heard(const std::string& bookId, const Chapter& chapter) const {
  auto found = heard_.find(bookId);
  return found != heard_.end() && found->second.contains(heardKey(chapter));
}

// ---- bookmarks ----

void Bookshelf::addMark(const std::string& bookId, BookMark mark) {
  auto& marks = marks_[bookId];
  // Edits and removals find a mark by `createdMs` alone, so it must be unique in the book. With
  // 1000 and 1001 taken, a new mark at 1000 becomes 1002.
  const auto taken = [&](std::int64_t ms) {
    return std::any_of(marks.begin(), marks.end(), [&](const BookMark& m) { return m.createdMs == ms; });
  };
  while (taken(mark.createdMs)) ++mark.createdMs;
  // A mark at the same place as others goes after them. The list must stay sorted for this search
  // to work.
  marks.insert(std::upper_bound(marks.begin(), marks.end(), mark, placeOrder), std::move(mark));
  changed({kMarksKey});
}

void Bookshelf::editMark(const std::string& bookId, const BookMark& mark, std::string note) {
  auto book = marks_.find(bookId);
  if (book == marks_.end()) return;
  for (auto& kept : book->second)
    if (kept.createdMs == mark.createdMs) {
      // Only the note changes, so the order by place holds.
      kept.note = std::move(note);
      changed({kMarksKey});
      return;
    }
}

void Bookshelf::removeMark(const std::string& bookId, const BookMark& mark) {
  auto book = marks_.find(bookId);
  if (book == marks_.end()) return;
  auto& list = book->second;
  const auto before = list.size();
  std::erase_if(list, [&](const BookMark& m) { return m.createdMs == mark.createdMs; });
  if (list.size() == before) return;
  if (list.empty()) marks_.erase(book);
  changed({kMarksKey});
}

std::vector<BookMark> Bookshelf::marksOf(const std::string& bookId) const {
  auto found = marks_.find(bookId);
  return found == marks_.end() ? std::vector<BookMark>{} : found->second;
}

// ---- the player ----

void Bookshelf::setPlaying(std::optional<std::string> bookId) {
  // `keep` calls this for every place, and the check avoids rewriting the key each time.
  if (playing_ == bookId) return;
  playing_ = std::move(bookId);
  changed({kPlayingKey}, false);
}

void Bookshelf::attach(std::shared_ptr<BookPlayer> player) {
  // The hooks, listener and ticker hold the shelf weakly, so the player does not keep it alive.
  auto weak = base::weakFrom(this);
  auto& hooks = player->bookHooks;
  hooks.owner = this;
  hooks.onKeepPlace = [weak](std::shared_ptr<kz::MusicBackend> combined, const Book& book, const BookPlace& place) {
    if (auto self = weak.lock()) self->keep(std::move(combined), book, place);
  };
  hooks.onChapterHeard = [weak](const Book& book, const Chapter& chapter) {
    if (auto self = weak.lock()) self->markHeard(book.id, chapter);
  };
  hooks.onKeepPart = [weak](const Book& book, int file, Micros position) {
    if (auto self = weak.lock()) self->keepPart(book, file, position);
  };
  hooks.partPlaceOf = [weak](const Book& book, int file) -> std::optional<Micros> {
    if (auto self = weak.lock()) return self->partPlace(book.id, file);
    return std::nullopt;
  };
  player_ = player;
  playerChanges_ = player->listenToBooks([weak] {
    if (auto self = weak.lock()) self->onPlayerChanged();
  });
  ticker_ = base::every(kTick, [weak] {
    if (auto self = weak.lock()) self->tick();
  });
}

void Bookshelf::detach() {
  // Another shelf may have filled the hooks since; the owner check leaves those in place.
  if (auto player = player_.lock(); player && player->bookHooks.owner == this) player->bookHooks = {};
  player_.reset();
  playerChanges_ = {};
  ticker_ = {};
}

void Bookshelf::onPlayerChanged() {
  auto player = player_.lock();
  if (!player) return;
  if (const auto& book = player->book()) {
    sawBook_ = true;
    // Once a different book is loaded, the removed one can no longer come back by late ticks, so
    // the block is lifted.
    if (removedPlaying_ && *removedPlaying_ != book->id) removedPlaying_.reset();
    // The removed book may still be playing; it is not noted as the one to restore.
    if (removedPlaying_ != book->id) setPlaying(book->id);
  } else if (sawBook_) {
    // The book was left for the music: nothing is to be restored at the next start.
    sawBook_ = false;
    // With the block gone, the removed book can be added by its places again when played later.
    removedPlaying_.reset();
    setPlaying(std::nullopt);
  }
}

void Bookshelf::tick() {
  auto player = player_.lock();
  // A paused book is not kept from here.
  if (!player || !player->book() || !player->bookPlaying()) return;
  if (auto place = player->bookPlace()) keep(player->bookSource(), *player->book(), *place);
}

base::Task<bool> Bookshelf::restoreFor(std::shared_ptr<BookPlayer> player, std::shared_ptr<kz::MusicBackend> combined) {
  if (!playing_ || player->book() || !combined) co_return false;
  // A copy, so shelf changes during the wait below cannot touch it. A playing id whose book has
  // left the shelf finds nothing and ends here.
  const auto entry = find(*playing_);
  if (!entry || !applies(entry->source, *combined)) co_return false;
  try {
    co_return co_await player->playBook(combined, entry->book, entry->place, {.resume = true, .start = false});
  } catch (const std::exception& error) {
    base::log("book restore failed: {}", error.what());
    co_return false;
  }
}

}  // namespace books
