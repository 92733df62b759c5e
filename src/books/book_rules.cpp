/*
 * Tells audiobooks from music by library id, genre name or file ending, and builds filters on that
 * test. The genre test underlies the track and album tests; the album test in turn drops
 * audiobooks from loaded lists. Loading music narrows the library selection first and then filters
 * the albums that come back, since a book can also sit in a music library.
 */
#include "books/book_rules.hpp"

#include <algorithm>
#include <array>

#include "base/text.hpp"
#include "books/book.hpp"
#include "kz_core/backend_sides.hpp"
#include "kz_core/ids.hpp"

namespace books {
namespace {

// Entries must be trimmed and lower-case, because `isBookGenre` compares them with a folded name.
// A name with a new first letter also needs that letter in the check there.
constexpr std::array<std::string_view, 14> kBookGenres = {
    "audiobook", "audiobooks",  "audio book",   "audio books", "audiolibro", "audiolibros", "hörbuch",
    "hörbücher", "livre audio", "livres audio", "luisterboek", "ljudbok",    "lydbog",      "lydbok"};

bool anyBookGenre(const std::vector<std::string>& genres) {
  return std::any_of(genres.begin(), genres.end(), [](const std::string& genre) { return isBookGenre(genre); });
}

bool endsInM4b(std::string_view text) {
  constexpr std::string_view kExtension = ".m4b";
  // The size test comes first: for a shorter text the subtraction would wrap around and `substr`
  // would throw.
  return text.size() >= kExtension.size() &&
         base::text::asciiEqualsIgnoringCase(text.substr(text.size() - kExtension.size()), kExtension);
}

}  // namespace

bool isBookGenre(std::string_view genre) {
  const auto trimmed = base::text::trim(genre);
  // Every name above starts with a, h or l, and no other letter lower-cases to those: most genres need no folding.
  if (trimmed.empty() || std::string_view("aAhHlL").find(trimmed.front()) == std::string_view::npos) return false;
  const auto folded = base::text::toLower(trimmed);
  return std::find(kBookGenres.begin(), kBookGenres.end(), folded) != kBookGenres.end();
}

bool isBookTrack(const kz::Track& track, const LibraryIds& bookLibraries) {
  return bookLibraries.contains(track->library.id) || anyBookGenre(track->genres) ||
         (track->file && endsInM4b(*track->file)) || endsInM4b(track->mediaKey);
}

bool isBookAlbum(const kz::Album& album, const LibraryIds& bookLibraries) {
  return bookLibraries.contains(album->library.id) || anyBookGenre(album->genres);
}

std::vector<kz::Album> musicAlbums(const std::vector<kz::Album>& albums, const LibraryIds& bookLibraries) {
  std::vector<kz::Album> out;
  for (const auto& album : albums)
    if (!isBookAlbum(album, bookLibraries)) out.push_back(album);
  return out;
}

kz::LibraryFilter musicLibraries(const kz::LibraryFilter& selection, const std::vector<kz::Library>& libraries,
                                 const LibraryIds& bookLibraries) {
  // Returning here keeps "no selection" as it is instead of turning it into a list of ids.
  if (bookLibraries.empty()) return selection;
  std::set<std::string> ids;
  if (selection)
    ids = *selection;
  else
    for (const auto& library : libraries) ids.insert(library.id);
  for (const auto& id : bookLibraries) ids.erase(id);
  // May be a set with nothing in it, which differs from no selection. With no selection, libraries
  // 1 and 2 and book library 2, the result is {1}.
  return ids;
}

base::Task<std::vector<kz::Album>> musicAlbumsOf(AlbumLoader load, kz::LibraryFilter selection,
                                                 std::vector<kz::Library> libraries, LibraryIds bookLibraries) {
  const auto ask = musicLibraries(selection, libraries, bookLibraries);
  // Without book libraries an empty selection still goes to the loader.
  if (!bookLibraries.empty() && ask && ask->empty()) co_return std::vector<kz::Album>{};
  const auto albums = co_await load(ask);
  co_return musicAlbums(std::vector<kz::Album>(albums.begin(), albums.end()), bookLibraries);
}

bool bookOnShow(const Book& book, const kz::LibraryFilter& selection, const kz::MusicBackend& combined) {
  if (book.files.empty()) return true;
  const auto& first = book.files.front();
  const auto& library = first->library.id;
  const auto tagged = kz::tags::untag(first->id);
  // Decided before the turned-off and selection checks, so neither can hide such a book.
  if (library.empty() || (tagged && tagged->tag == kz::tags::kOpened)) return true;
  if (const auto* composed = combined.combinedSources(); composed && composed->libraryTurnedOff(library)) return false;
  return !selection || selection->contains(library);
}

}  // namespace books
