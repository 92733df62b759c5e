/*
 * Plays an album as a book or puts it on the bookshelf, for callers that hold only a view context
 * and for ready-made menu entries. `play` settles which file and offset to begin at, and `start`
 * loads the book and decides whether the outcome counts as a failure. Services and toasts are
 * gathered into a `BookSite` before a task is spawned, so the running coroutines never go back to
 * the view context. Errors are caught inside the coroutines and end as a log line and a toast.
 */
#include "ui/books/book_actions.hpp"

#include "app/app_state.hpp"
#include "base/error.hpp"
#include "base/log.hpp"
#include "books/bookshelf.hpp"
#include "core/combined_backend.hpp"
#include "playback/player_service.hpp"
#include "shell/play_actions.hpp"
#include "state/app_settings.hpp"
#include "ui/fx/icon.hpp"

namespace ui::audiobooks {

namespace {

constexpr const char* kNoFiles = "This book has no files to play";
constexpr const char* kNotOpened = "Its files could not be opened.";

// The index found is what `BookPlace::file` and `playPart` take. No track and a track that is not
// in this book both give none, so `play` treats an unknown id as a request for the whole book.
std::optional<int> fileOf(const books::Book& book, const std::optional<std::string>& trackId) {
  if (!trackId) return std::nullopt;
  for (std::size_t i = 0; i < book.files.size(); ++i)
    if (book.files[i]->id == *trackId) return static_cast<int>(i);
  return std::nullopt;
}

void sayFailure(const ::shell::PlaySite& site, const std::string& title, const std::exception_ptr& failure) {
  const auto text = ::shell::errorText(failure);
  base::log("books: playing {} failed: {}", title, text);
  site.couldNotPlay(text);
}

}  // namespace

BookSite BookSite::of(view::Context& context) {
  BookSite site{.site = shell::PlaySite::of(context), .shelf = context.service<books::Bookshelf>()};
  // Without settings the field keeps its default, true.
  if (auto settings = context.service<state::AppSettings>())
    site.fromLastPlace = settings->booksFrom() == playback::PlayFrom::lastPlace;
  return site;
}

books::LibraryIds BookActions::libraries(view::Context& context) {
  books::LibraryIds ids;
  if (auto settings = context.service<state::AppSettings>())
    for (const auto& id : settings->bookLibraries()) ids.insert(id);
  return ids;
}

bool BookActions::isBook(view::Context& context, const kz::Album& album) {
  return books::isBookAlbum(album, libraries(context));
}

// The arguments are taken by value because the coroutine can outlive the call that spawned it,
// along with the caller's own copies.
base::Task<> BookActions::play(BookSite site, kz::Album album, std::optional<kz::TrackList> tracks,
                               std::optional<std::string> fromTrack) {
  const auto library = site.site.library();
  const auto player = site.site.player;
  if (!library || !player) co_return;
  std::exception_ptr failure;
  try {
    // Tracks the caller already has save a read from the library.
    const auto files = tracks ? *tracks : co_await library->tracksForAlbum(album->id);
    auto book = books::Book::ofAlbum(album, files.toVector());
    const auto chosen = fileOf(book, fromTrack);
    // The book already loaded is not loaded again. A chosen file is awaited, so an error from it
    // reaches the handler below; a plain resume is spawned and this task ends without waiting for
    // it.
    if (!book.files.empty() && player->book() && player->book()->id == book.id) {
      if (chosen)
        co_await player->playPart(*chosen);
      else
        base::spawn(player->play());
      co_return;
    }
    const auto shelved = site.shelf ? site.shelf->find(book.id) : std::nullopt;
    books::BookPlace place;
    if (chosen) {
      place.file = *chosen;
      // Example: the third track is chosen and the shelf remembers 12 minutes in it, so the place
      // is file 2 at 12 minutes; with nothing remembered it is file 2 at 0.
      if (site.fromLastPlace && site.shelf)
        place.offset = site.shelf->partPlace(book.id, *chosen).value_or(books::Micros(0));
      // The speed belongs to the book and not to the file, so a chosen track still plays at the
      // shelved speed.
      place.speed = shelved ? shelved->place.speed : 1.0;
    } else if (shelved) {
      place = shelved->place;
    }
    co_await start(site.site, std::move(book), place, {.resume = !chosen});
  } catch (...) {
    failure = std::current_exception();
  }
  // `start` reports its own failures and does not throw, so nothing is said twice here.
  if (failure) sayFailure(site.site, album->title, failure);
}

base::Task<> BookActions::start(::shell::PlaySite site, books::Book book, books::BookPlace place,
                                books::PlayBookOptions options) {
  const auto library = site.library();
  const auto player = site.player;
  if (!library || !player) co_return;
  if (book.files.empty()) {
    site.say(kNoFiles);
    co_return;
  }
  // Copied before the book is moved into `playBook`; both are needed after that call.
  const auto id = book.id;
  const auto title = book.title;
  std::exception_ptr failure;
  try {
    if (co_await player->playBook(library, std::move(book), place, options)) co_return;
    // Another book taken up meanwhile is no failure; a load that came to nothing is one, and is said.
    if (player->book() && player->book()->id != id) co_return;
    // Thrown into the handler just below, so a load that returned false and one that threw are
    // reported the same way.
    throw base::UserError(kNotOpened);
  } catch (...) {
    failure = std::current_exception();
  }
  sayFailure(site, title, failure);
}

void BookActions::playFrom(view::Context& context, kz::Album album, std::optional<kz::TrackList> tracks,
                           std::optional<std::string> fromTrack) {
  // The context is read here, before the task is spawned.
  base::spawn(play(BookSite::of(context), std::move(album), std::move(tracks), std::move(fromTrack)));
}

base::Task<> BookActions::addToShelf(BookSite site, kz::Album album) {
  const auto library = site.site.library();
  if (!library || !site.shelf) co_return;
  std::exception_ptr failure;
  try {
    const auto tracks = co_await library->tracksForAlbum(album->id);
    // An album without tracks is left off the shelf, and no toast is shown.
    if (tracks.empty()) co_return;
    site.shelf->add(*library, books::Book::ofAlbum(album, tracks.toVector()));
    site.site.say("Added " + album->title + " to your bookshelf");
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    const auto text = ::shell::errorText(failure);
    base::log("books: adding {} to the shelf failed: {}", album->title, text);
    site.site.say("Could not add to your bookshelf: " + text, shell::kErrorTime);
  }
}

fx::FxMenuEntry BookActions::playAsBookEntry(view::Context& context, const kz::Album& album) {
  // The site is taken when the entry is built and kept in the tap handler, which therefore needs
  // no context.
  return fx::FxMenuEntry{.label = "Play as audiobook",
                         .icon = fx::namedIcon("book-headphones"),
                         .onTap = [site = BookSite::of(context), album] { base::spawn(play(site, album)); }};
}

std::optional<fx::FxMenuEntry> BookActions::shelfEntry(view::Context& context, const kz::Album& album) {
  auto shelf = context.service<books::Bookshelf>();
  if (!shelf) return std::nullopt;
  // Which entry is offered is decided once, when the menu is built.
  if (shelf->find(album->id))
    return fx::FxMenuEntry{.label = "Remove from bookshelf",
                           .icon = fx::namedIcon("book-headphones"),
                           .onTap = [shelf, id = album->id] { shelf->remove(id); }};
  return fx::FxMenuEntry{.label = "Add to bookshelf",
                         .icon = fx::namedIcon("book-headphones"),
                         .onTap = [site = BookSite::of(context), album] { base::spawn(addToShelf(site, album)); }};
}

}  // namespace ui::audiobooks
