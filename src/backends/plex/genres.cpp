/*
 * Lists the genres of the chosen libraries and finds the albums behind one of them. Plex filters
 * by a tag's key, not its name, so loadTagKeys fills three tables per library (album genres, album
 * styles, track genres) from which genreAlbumsIn looks keys up. The tables are filled on demand
 * and read again when a name is not found, as tags may have appeared on the server since. Styles
 * count as genres throughout.
 */
#include <algorithm>
#include <exception>

#include "backends/plex/library_jobs.hpp"
#include "backends/plex/mapping.hpp"
#include "backends/plex/plex_backend.hpp"
#include "backends/remote/loose.hpp"
#include "backends/remote/strict.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "kz_core/slicer.hpp"

namespace backends::plex {
namespace {

using base::Json;
using remote::member;

constexpr remote::ItemContext kTag{.item = "tag", .server = kServerInMessages};

using TagKeys = std::vector<std::pair<std::string, std::string>>;

// An exact match anywhere in the list wins over one that differs in case, hence two passes. None
// means either that the library is not loaded or that it has no such tag.
std::optional<std::string> keyOf(const std::map<std::string, TagKeys>& table, const std::string& libraryId,
                                 const std::string& name) {
  const auto found = table.find(libraryId);
  if (found == table.end()) return std::nullopt;
  for (const auto& [title, key] : found->second)
    if (title == name) return key;
  for (const auto& [title, key] : found->second)
    if (base::text::equalsIgnoringCase(title, name)) return key;
  return std::nullopt;
}

/// The genre map: lower-cased name to the name as first seen and the libraries that use it, in first-seen order.
struct GenreMap {
  std::vector<std::pair<std::string, kz::Genre>> entries;

  // "Rock" from one library and "rock" from another make one entry named "Rock" with both
  // libraries. A title can also come twice from the same library, as a genre and as a style, so
  // the library is looked for before it is added.
  void add(const std::string& title, const kz::Library& library) {
    const auto key = base::text::toLower(title);
    auto entry = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == key; });
    if (entry == entries.end()) entry = entries.insert(entries.end(), {key, kz::Genre{title, {}}});
    auto& libraries = entry->second.libraries;
    if (std::find(libraries.begin(), libraries.end(), library) == libraries.end()) libraries.push_back(library);
  }
};

}  // namespace

// With `must` false a failed request counts as an empty list. That covers the request alone: an
// entry without a title or key fails the call in both cases, since the parsing is outside the try.
base::Task<PlexBackend::TagKeys> PlexBackend::tagList(kz::Library library, std::string tag, std::string type,
                                                      bool must) {
  Json answer;
  try {
    answer = co_await sectionJson(library.id, "/library/sections/" + base::uri::escape(library.id) + "/" + tag,
                                  {{"type", type}});
  } catch (...) {
    if (must) throw;
    co_return TagKeys{};
  }
  TagKeys out;
  const auto& directory = member(member(answer, "MediaContainer"), "Directory");
  if (directory.is_array())
    for (const auto& entry : directory)
      out.emplace_back(remote::requiredText(entry, "title", kTag), remote::requiredText(entry, "key", kTag));
  co_return out;
}

// Only the album genres are required. Their failure is kept until the other two lists have been
// awaited and is rethrown before any table is written, so the former keys stay in place. Returns
// the titles of all three lists, duplicates included.
base::Task<std::vector<std::string>> PlexBackend::loadTagKeys(kz::Library library) {
  auto albumGenres = tagList(library, "genre", "9", true);
  auto albumStyles = tagList(library, "style", "9", false);
  auto trackGenres = tagList(library, "genre", "10", false);
  std::exception_ptr failure;
  TagKeys genres;
  try {
    genres = co_await albumGenres;
  } catch (...) {
    failure = std::current_exception();
  }
  auto styles = co_await albumStyles;
  auto trackKeys = co_await trackGenres;
  if (failure) std::rethrow_exception(failure);
  std::vector<std::string> titles;
  for (const auto* list : {&genres, &styles, &trackKeys})
    for (const auto& [title, key] : *list) titles.push_back(title);
  albumGenreKeys_[library.id] = std::move(genres);
  albumStyleKeys_[library.id] = std::move(styles);
  trackGenreKeys_[library.id] = std::move(trackKeys);
  co_return titles;
}

// Reads just the one table that an edit of track genres clears. A failed request leaves an empty
// list there.
base::Task<> PlexBackend::loadTrackGenreKeys(kz::Library library) {
  trackGenreKeys_[library.id] = co_await tagList(library, "genre", "10", false);
}

base::Task<kz::GenreList> PlexBackend::genres(kz::LibraryFilter libraryIds) {
  auto map = std::make_shared<GenreMap>();
  // The jobs hand back no values; they write into the shared map, and the int lists only satisfy
  // acrossLibraries.
  co_await acrossLibraries<int>(select(libraryIds), [this, map](kz::Library library) {
    // A coroutine without captures: its parameters live in its own frame, while captures would be
    // lost with the lambda object at the first suspension.
    return [](std::shared_ptr<PlexBackend> self, kz::Library library,
              std::shared_ptr<GenreMap> map) -> base::Task<std::vector<int>> {
      for (const auto& title : co_await self->loadTagKeys(library)) map->add(title, library);
      co_return std::vector<int>{};
    }(std::static_pointer_cast<PlexBackend>(shared_from_this()), std::move(library), map);
  });
  std::vector<kz::Genre> out;
  for (auto& [key, genre] : map->entries) out.push_back(std::move(genre));
  // Lower-cased names are unique in the map, so this order does not depend on which library
  // answered first.
  co_return co_await kz::sortedInSlices(kz::GenreList(std::move(out)),
                                        [](const kz::Genre& genre) { return base::text::toLower(genre.name); });
}

base::Task<std::vector<kz::Album>> PlexBackend::albumsTagged(kz::Library library, std::string field, std::string key) {
  const auto answer = co_await sectionJson(library.id, "/library/sections/" + base::uri::escape(library.id) + "/all",
                                           {{"type", "9"}, {field, key}});
  std::vector<kz::Album> out;
  for (const auto& item : metadataOf(answer)) out.push_back(albumOf(item, library));
  co_return out;
}

// Collects a library's albums that carry the name as genre or style, or that hold a track with it.
base::Task<std::vector<kz::Album>> PlexBackend::genreAlbumsIn(kz::Library library, std::string genre) {
  if (!albumGenreKeys_.contains(library.id)) co_await loadTagKeys(library);
  // Also covers the case where updateMetadata has erased the track keys while the album tables are
  // still loaded.
  if (!keyOf(trackGenreKeys_, library.id, genre)) co_await loadTrackGenreKeys(library);
  auto lookUp = [&] {
    return std::vector<std::pair<std::string, std::optional<std::string>>>{
        {"genre", keyOf(albumGenreKeys_, library.id, genre)},
        {"style", keyOf(albumStyleKeys_, library.id, genre)},
        {"track.genre", keyOf(trackGenreKeys_, library.id, genre)}};
  };
  auto keys = lookUp();
  auto none = [](const auto& pairs) {
    return std::all_of(pairs.begin(), pairs.end(), [](const auto& pair) { return !pair.second; });
  };
  // Unknown in all three tables: everything is read once more, and only then is the name taken to
  // be absent.
  if (none(keys)) {
    co_await loadTagKeys(library);
    keys = lookUp();
    if (none(keys)) co_return std::vector<kz::Album>{};
  }
  std::vector<base::Task<std::vector<kz::Album>>> lists;
  for (const auto& [field, key] : keys)
    if (key) lists.push_back(albumsTagged(library, field, *key));
  std::vector<kz::Album> joined;
  // An album can match through its genre, its style and a track at once; the first occurrence
  // stays.
  std::set<std::string> seen;
  for (auto& album : co_await remote::joinAll(std::move(lists)))
    if (seen.insert(album->id).second) joined.push_back(std::move(album));
  co_return (co_await withTraits(library, std::move(joined))).toVector();
}

base::Task<kz::AlbumList> PlexBackend::albumsForGenre(std::string genre, kz::LibraryFilter libraryIds) {
  auto joined = co_await acrossLibraries<kz::Album>(
      select(libraryIds), [this, genre](kz::Library library) { return genreAlbumsIn(std::move(library), genre); });
  co_return co_await kz::sortedInSlices(kz::AlbumList(std::move(joined)),
                                        [](const kz::Album& album) { return base::text::toLower(album->sortTitle); });
}

}  // namespace backends::plex
