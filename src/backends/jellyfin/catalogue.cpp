/*
 * Answers catalogue calls with queries to the server and maps the JSON items to tracks, albums,
 * artists and genres. Calls that take a library filter ask once for each selected library and join
 * the answers, sorting again where the merged list needs one order. Mapped items carry their
 * library, and `itemLibraries_` remembers it by album and artist id. Calls that start from bare
 * ids run `learnLibraries` first, which asks the server about ids not yet noted, and then read the
 * result through `knownLibrary` or `libraryFor`.
 */
#include <algorithm>
#include <random>

#include <fmt/format.h>

#include "backends/jellyfin/jellyfin_backend.hpp"
#include "backends/jellyfin/mapping.hpp"
#include "backends/jellyfin/pager.hpp"
#include "backends/remote/join_all.hpp"
#include "backends/remote/loose.hpp"
#include "backends/remote/stable_order.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "kz_core/slicer.hpp"

namespace backends::jellyfin {
namespace {

using base::Json;
using remote::member;

// Bounds the ids in one request, as they travel in its query: 250 ids go out as 100, 100 and 50.
constexpr std::size_t kIdsPerAsk = 100;
constexpr std::size_t kAlbumIdsPerAsk = 50;
// Counted over the whole call of `tracksById`, not per request: 50 ids bring the people along, 51
// do not.
constexpr std::size_t kMostIdsWithPeople = 50;

// The ids from `from` on, at most `count`, with commas between. The end is clamped, so the last
// part may be short: of a, b, c, from 1 with a count of 5 gives "b,c".
std::string joined(const std::vector<std::string>& ids, std::size_t from, std::size_t count) {
  std::string out;
  for (std::size_t i = from; i < std::min(ids.size(), from + count); ++i) {
    if (!out.empty()) out += ",";
    out += ids[i];
  }
  return out;
}

std::string lowerOf(std::string_view text) { return base::text::foldCase(text); }

using remote::joinAll;

// `key` is taken by value so that it lives in the coroutine's frame until the awaited sort is
// done.
template <class T, class Key>
base::Task<kz::List<T>> sortedBy(std::vector<T> items, Key key) {
  co_return co_await kz::sortedInSlices(kz::List<T>(std::move(items)), key);
}

}  // namespace

// ---- what the source learns of its items ----

kz::Track JellyfinBackend::track(const Json& item, const kz::Library& library) {
  auto out = trackFrom(item, library, emby());
  if (out->albumId && !itemLibraries_.contains(*out->albumId)) itemLibraries_[*out->albumId] = library.id;
  return out;
}

kz::Album JellyfinBackend::albumOf(const Json& item, const kz::Library& library) {
  auto out = albumFrom(item, library);
  // Overwrites an earlier entry, unlike `track`, since here the album itself was mapped for this
  // library.
  itemLibraries_[out->id] = library.id;
  return out;
}

kz::Artist JellyfinBackend::artistOf(const Json& item, const kz::Library& library) {
  auto out = artistFrom(item, library);
  itemLibraries_[out->id] = library.id;
  return out;
}

// The parser copies the library and the server kind and touches no member of the backend, so it
// does not note albums as `track` does. Whoever uses it passes the tracks through `learnAlbums`
// afterwards.
JellyfinBackend::Parser<kz::Track> JellyfinBackend::trackParser(const kz::Library& library) const {
  return [library, emby = emby()](const Json& item) { return trackFrom(item, library, emby); };
}

// The noted library counts only while it is still in `libraries_`. Without a usable note a sole
// library is the answer, and with several there is none.
std::optional<kz::Library> JellyfinBackend::knownLibrary(const std::string& itemId) const {
  if (const auto found = itemLibraries_.find(itemId); found != itemLibraries_.end())
    for (const auto& library : libraries_)
      if (library.id == found->second) return library;
  if (libraries_.size() == 1) return libraries_.front();
  return std::nullopt;
}

// For callers that must have some library: falls back to the first one, or to an empty
// `kz::Library` when there are none. Use `knownLibrary` where a wrong guess matters.
kz::Library JellyfinBackend::libraryFor(const std::string& itemId) const {
  if (auto known = knownLibrary(itemId)) return *known;
  return libraries_.empty() ? kz::Library{} : libraries_.front();
}

base::Task<std::vector<kz::Track>> JellyfinBackend::learnAlbums(std::vector<kz::Track> tracks, kz::Library library) {
  // `mapInSlices` serves as a loop here: the work is the note in `itemLibraries_`, and the 0 is
  // thrown away. The reference to `library` holds because the parameter stays in this coroutine's
  // frame during the wait.
  co_await kz::mapInSlices(kz::List<kz::Track>(tracks), [this, &library](const kz::Track& track) {
    if (track->albumId && !itemLibraries_.contains(*track->albumId)) itemLibraries_[*track->albumId] = library.id;
    return 0;
  });
  co_return tracks;
}

// Finds the libraries of albums known only by id. It does its best and reports nothing: a caller
// sees the outcome in `knownLibrary` or `libraryFor`.
base::Task<> JellyfinBackend::learnLibraries(std::vector<std::string> albumIds) {
  // With one library `knownLibrary` needs no note, and with none there is nothing to ask.
  if (libraries_.size() < 2) co_return;
  std::vector<std::string> unknown;
  std::set<std::string> seen;
  // Leaves out empty ids, those already placed, those in `unplaced_` and repeats. The insert into
  // `seen` stands last so that it copies the id before the move empties it.
  for (auto& id : albumIds)
    if (!id.empty() && !itemLibraries_.contains(id) && !unplaced_.contains(id) && seen.insert(id).second)
      unknown.push_back(std::move(id));
  if (unknown.empty()) co_return;
  try {
    for (std::size_t from = 0; from < unknown.size(); from += kIdsPerAsk)
      co_await learnChunk(std::vector<std::string>(
          unknown.begin() + static_cast<std::ptrdiff_t>(from),
          unknown.begin() + static_cast<std::ptrdiff_t>(std::min(unknown.size(), from + kIdsPerAsk))));
  } catch (...) {
    // What earlier chunks learned stays, but no id is marked as unplaced, so a passing failure
    // does not keep the rest from being asked again.
    co_return;
  }
  // Reached only when every chunk was answered. The ids that no library claimed are remembered, so
  // that later calls do not repeat a fruitless question to each library.
  for (const auto& id : unknown)
    if (!itemLibraries_.contains(id)) unplaced_.insert(id);
}

// Asks every library for the same ids. The query does not rely on the item to name its library: an
// album that turns up in a library's answer belongs to it. Images and user data are left out, as
// only the id is read.
base::Task<> JellyfinBackend::learnChunk(std::vector<std::string> chunk) {
  const auto ids = joined(chunk, 0, chunk.size());
  std::vector<base::Task<Json>> asks;
  asks.reserve(libraries_.size());
  for (const auto& library : libraries_)
    asks.push_back(
        get("Items", in(library, "MusicAlbum",
                        {{"Ids", ids}, {"UserId", userId_}, {"EnableImages", "false"}, {"EnableUserData", "false"}})));
  const auto answers = co_await remote::settleAll(std::move(asks));
  // Answers are matched to libraries by position. An album found in two libraries ends up with the
  // later one.
  for (std::size_t i = 0; i < answers.size(); ++i)
    for (const auto& item : objectsOf(member(answers[i], "Items")))
      if (const auto id = base::json::str(item, "Id")) itemLibraries_[*id] = libraries_[i].id;
}

// ---- list builders ----

base::Task<std::vector<kz::Track>> JellyfinBackend::trackList(kz::Library library, base::QueryParams extra) {
  // `Fields` is added here, so callers pass only their filters and sort order.
  extra.insert(extra.begin(), {"Fields", trackFields(emby())});
  auto tracks = co_await itemsAs<kz::Track>("Items", in(library, "Audio", std::move(extra)), trackParser(library));
  co_return co_await learnAlbums(std::move(tracks), library);
}

base::Task<std::vector<kz::Album>> JellyfinBackend::albumList(kz::Library library, base::QueryParams extra) {
  extra.insert(extra.begin(), {"Fields", std::string(kAlbumFields)});
  const auto objects = co_await items("Items", in(library, "MusicAlbum", std::move(extra)));
  const auto mapped = co_await kz::mapInSlices(kz::List<Json>(objects),
                                               [this, &library](const Json& item) { return albumOf(item, library); });
  co_return mapped.toVector();
}

// Asks for one part after another. The albums come in the order of the answers, which is not
// matched back to the order of `ids`.
base::Task<std::vector<kz::Album>> JellyfinBackend::albumsByIds(kz::Library library, std::vector<std::string> ids) {
  std::vector<kz::Album> out;
  for (std::size_t from = 0; from < ids.size(); from += kAlbumIdsPerAsk) {
    auto part = co_await albumList(library, {{"Ids", joined(ids, from, kAlbumIdsPerAsk)}});
    for (auto& album : part) out.push_back(std::move(album));
  }
  co_return out;
}

// `library` only labels the artists and is not added to the query. The caller must already have
// put its id there as `ParentId`, or the artists are noted under the wrong library.
base::Task<std::vector<kz::Artist>> JellyfinBackend::artistList(kz::Library library, std::string path,
                                                                base::QueryParams query) {
  const auto objects = co_await items(path, std::move(query));
  std::vector<kz::Artist> out;
  out.reserve(objects.size());
  for (const auto& item : objects) out.push_back(artistOf(item, library));
  co_return out;
}

base::Task<std::vector<kz::Track>> JellyfinBackend::tracksAcross(kz::LibraryFilter ids, base::QueryParams extra) {
  std::vector<base::Task<std::vector<kz::Track>>> tasks;
  // Each library's task gets its own copy of `extra`, as `trackList` adds to it. A `SortBy` in it
  // orders one library's answer, not the joined list.
  for (const auto& library : select(ids)) tasks.push_back(trackList(library, extra));
  co_return co_await joinAll(std::move(tasks));
}

base::Task<std::vector<kz::Album>> JellyfinBackend::albumsAcross(kz::LibraryFilter ids, base::QueryParams extra) {
  std::vector<base::Task<std::vector<kz::Album>>> tasks;
  for (const auto& library : select(ids)) tasks.push_back(albumList(library, extra));
  co_return co_await joinAll(std::move(tasks));
}

base::Task<std::vector<kz::Artist>> JellyfinBackend::artistsAcross(kz::LibraryFilter ids, std::string path,
                                                                   base::QueryParams query) {
  std::vector<base::Task<std::vector<kz::Artist>>> tasks;
  for (const auto& library : select(ids)) {
    // Built anew for each library because `ParentId` differs; the shared entries follow it.
    base::QueryParams forLibrary = {{"UserId", userId_}, {"ParentId", library.id}};
    for (const auto& entry : query) forLibrary.push_back(entry);
    tasks.push_back(artistList(library, path, std::move(forLibrary)));
  }
  co_return co_await joinAll(std::move(tasks));
}

// Reads a single answer through `get`, so the caller's query must carry its own `Limit` and
// `Fields`. `track` notes the albums on the way, which makes a pass through `learnAlbums`
// needless.
base::Task<std::vector<kz::Track>> JellyfinBackend::tracksOnce(kz::Library library, base::QueryParams query) {
  const auto answer = co_await get("Items", std::move(query));
  std::vector<kz::Track> out;
  for (const auto& item : objectsOf(member(answer, "Items"))) out.push_back(track(item, library));
  co_return out;
}

// The two server kinds name the same filter differently, so the kind decides the parameter.
// `search` narrows the list to a term and is left out when listing all composers.
base::QueryParams JellyfinBackend::composersIn(const kz::Library& library, std::optional<std::string> search) const {
  base::QueryParams out = {{"UserId", userId_}, {"ParentId", library.id}};
  if (emby()) {
    out.emplace_back("ArtistType", "Composer");
  } else {
    out.emplace_back("PersonTypes", "Composer");
  }
  if (search) out.emplace_back("SearchTerm", *search);
  return out;
}

// ---- the catalogue ----

base::Task<kz::AlbumList> JellyfinBackend::albums(kz::LibraryFilter libraryIds) {
  auto all = co_await albumsAcross(libraryIds, {{"SortBy", "SortName"}});
  // Each answer is sorted only within its library: A, C from one and B, D from another must become
  // A, B, C, D. Folding case keeps capitals from deciding the order.
  co_return co_await sortedBy(std::move(all), [](const kz::Album& a) { return lowerOf(a->sortTitle); });
}

base::Task<kz::ArtistList> JellyfinBackend::artists(kz::LibraryFilter libraryIds) {
  auto all = co_await artistsAcross(libraryIds, "Artists/AlbumArtists", {{"Fields", std::string(kArtistFields)}});
  co_return co_await sortedBy(std::move(all), [](const kz::Artist& a) { return lowerOf(a->sortName); });
}

base::Task<kz::ArtistList> JellyfinBackend::composers(kz::LibraryFilter libraryIds) {
  std::vector<base::Task<std::vector<kz::Artist>>> tasks;
  for (const auto& library : select(libraryIds)) {
    auto query = composersIn(library);
    query.emplace_back("Fields", std::string(kArtistFields));
    tasks.push_back(artistList(library, composerPath(), std::move(query)));
  }
  auto all = co_await joinAll(std::move(tasks));
  co_return co_await sortedBy(std::move(all), [](const kz::Artist& a) { return lowerOf(a->sortName); });
}

base::Task<kz::TrackList> JellyfinBackend::tracks(kz::LibraryFilter libraryIds) {
  co_return co_await tracksAcross(libraryIds, {{"SortBy", "SortName"}});
}

// Merges genres by exact name, so one found in two libraries becomes a single entry that lists
// both.
base::Task<kz::GenreList> JellyfinBackend::genres(kz::LibraryFilter libraryIds) {
  const auto selected = select(libraryIds);
  std::vector<base::Task<Json>> asks;
  asks.reserve(selected.size());
  for (const auto& library : selected) asks.push_back(get("Genres", in(library, "MusicAlbum")));
  std::vector<kz::Genre> found;
  // Holds positions in `found` rather than pointers, which would dangle when the vector grows.
  // "Jazz" from the first library gets 0; from the second, `emplace` finds that 0 and the library
  // joins the same entry.
  std::map<std::string, std::size_t> at;
  const auto answers = co_await remote::settleAll(std::move(asks));
  for (std::size_t i = 0; i < answers.size(); ++i)
    for (const auto& item : objectsOf(member(answers[i], "Items"))) {
      const auto name = base::json::str(item, "Name");
      if (!name) continue;
      auto [place, fresh] = at.emplace(*name, found.size());
      if (fresh) found.push_back({*name, {}});
      auto& libraries = found[place->second].libraries;
      // A name repeated within one answer must not list its library twice.
      if (std::find(libraries.begin(), libraries.end(), selected[i]) == libraries.end())
        libraries.push_back(selected[i]);
    }
  co_return co_await sortedBy(std::move(found), [](const kz::Genre& g) { return lowerOf(g.name); });
}

// The query names only the album, so the answer does not tell the library. It has to be learned
// before `libraryFor` is asked, or the tracks could be labelled with the first library. The sort
// goes by disc, then track number, then name.
base::Task<kz::TrackList> JellyfinBackend::tracksForAlbum(std::string albumId) {
  base::QueryParams query = {{"UserId", userId_},
                             {"ParentId", albumId},
                             {"IncludeItemTypes", "Audio"},
                             {"Recursive", "true"},
                             {"SortBy", "ParentIndexNumber,IndexNumber,SortName"},
                             {"Fields", trackFields(emby()) + ",People"}};
  const auto objects = co_await items("Items", std::move(query));
  co_await learnLibraries({albumId});
  const auto library = libraryFor(albumId);
  std::vector<kz::Track> out;
  out.reserve(objects.size());
  for (const auto& item : objects) out.push_back(track(item, library));
  co_return out;
}

base::Task<kz::TrackList> JellyfinBackend::tracksForArtist(std::string artistId) {
  co_return co_await tracksAcross(
      std::nullopt,
      {{"AlbumArtistIds", artistId}, {"SortBy", "ProductionYear,Album,ParentIndexNumber,IndexNumber,SortName"}});
}

base::Task<kz::AlbumList> JellyfinBackend::albumsForArtist(std::string artistId) {
  auto all = co_await albumsAcross(std::nullopt, {{"AlbumArtistIds", artistId}, {"SortBy", "ProductionYear,SortName"}});
  // The server's order by year holds only within a library, so the joined list is put in order
  // again.
  co_return remote::byYear(std::move(all));
}

base::Task<kz::AlbumList> JellyfinBackend::albumsForGenre(std::string genre, kz::LibraryFilter libraryIds) {
  auto all = co_await albumsAcross(libraryIds, {{"Genres", genre}, {"SortBy", "SortName"}});
  co_return co_await sortedBy(std::move(all), [](const kz::Album& a) { return lowerOf(a->sortTitle); });
}

// A limit of 0 asks for the count without items. The libraries' counts are added, 1200 and 300
// making 1500, and an answer without a whole number adds 0.
base::Task<std::int64_t> JellyfinBackend::trackTotal(kz::LibraryFilter libraryIds) {
  std::vector<base::Task<Json>> asks;
  for (const auto& library : select(libraryIds)) asks.push_back(get("Items", in(library, "Audio", {{"Limit", "0"}})));
  std::int64_t total = 0;
  for (const auto& answer : co_await remote::settleAll(std::move(asks)))
    total += remote::wholeNumber(member(answer, "TotalRecordCount")).value_or(0);
  co_return total;
}

// The tracks come in the order of the answers and are not matched back to `trackIds`; an id the
// server does not return is simply absent.
base::Task<kz::TrackList> JellyfinBackend::tracksById(std::vector<std::string> trackIds) {
  const bool people = trackIds.size() <= kMostIdsWithPeople;
  std::vector<Json> found;
  for (std::size_t from = 0; from < trackIds.size(); from += kIdsPerAsk) {
    const auto answer = co_await get("Items", {{"UserId", userId_},
                                               {"Ids", joined(trackIds, from, kIdsPerAsk)},
                                               {"IncludeItemTypes", "Audio"},
                                               {"Recursive", "true"},
                                               {"Fields", trackFields(emby()) + (people ? ",People" : "")}});
    for (auto& item : objectsOf(member(answer, "Items"))) found.push_back(std::move(item));
  }
  co_return co_await tracksMapped(std::move(found));
}

// Learns the libraries of all albums in one go before mapping, instead of asking track by track.
// Repeated album ids are fine, as `learnLibraries` drops them. An item without an album id gets
// whatever library `libraryFor` falls back to.
base::Task<std::vector<kz::Track>> JellyfinBackend::tracksMapped(std::vector<Json> items) {
  std::vector<std::string> albumIds;
  for (const auto& item : items)
    if (const auto id = base::json::str(item, "AlbumId")) albumIds.push_back(*id);
  co_await learnLibraries(albumIds);
  std::vector<kz::Track> out;
  out.reserve(items.size());
  for (const auto& item : items) out.push_back(track(item, libraryFor(base::json::str(item, "AlbumId").value_or(""))));
  co_return out;
}

base::Task<> JellyfinBackend::readTracks(kz::LibraryFilter libraryIds, kz::TrackPage page,
                                         std::optional<std::int64_t> expected) {
  // One library after another: the next is not asked before the last page of this one has been
  // dealt with.
  for (const auto& library : select(libraryIds)) {
    // The lambda is no coroutine itself: it passes copies of its captures to `deliverPage`, whose
    // frame keeps them. As a coroutine it would reach them through the lambda object, which must
    // then outlive the task.
    OnPage<kz::Track> onPage = [this, library, page](std::vector<kz::Track> tracks) -> base::Task<> {
      return deliverPage(std::move(tracks), library, page);
    };
    co_await itemsAs<kz::Track>("Items",
                                in(library, "Audio", {{"Fields", trackFields(emby())}, {"SortBy", "SortName"}}),
                                trackParser(library), onPage);
  }
}

// Notes the albums before handing the page over, so that whoever receives it can already ask about
// them.
base::Task<> JellyfinBackend::deliverPage(std::vector<kz::Track> tracks, kz::Library library, kz::TrackPage page) {
  auto learned = co_await learnAlbums(std::move(tracks), library);
  co_await page(kz::TrackList(std::move(learned)));
}

base::Task<std::optional<kz::Album>> JellyfinBackend::album(std::string albumId) {
  co_await learnLibraries({albumId});
  // `knownLibrary` rather than `libraryFor`: an album that cannot be placed gives none, instead of
  // being labelled with the first library and noted there by `albumOf`.
  const auto library = knownLibrary(albumId);
  if (!library) co_return std::nullopt;
  const auto object = co_await item(albumId);
  co_return albumOf(object, *library);
}

// Artists are filtered by `IsFavorite` itself, while albums and tracks below pass it as a value of
// `Filters`.
base::Task<kz::ArtistList> JellyfinBackend::favoriteArtists(kz::LibraryFilter libraryIds) {
  co_return co_await artistsAcross(libraryIds, "Artists/AlbumArtists",
                                   {{"IsFavorite", "true"}, {"Fields", std::string(kArtistFields)}});
}

base::Task<kz::AlbumList> JellyfinBackend::favoriteAlbums(kz::LibraryFilter libraryIds) {
  co_return co_await albumsAcross(libraryIds, {{"Filters", "IsFavorite"}, {"SortBy", "SortName"}});
}

base::Task<kz::TrackList> JellyfinBackend::favoriteTracks(kz::LibraryFilter libraryIds) {
  co_return co_await tracksAcross(libraryIds, {{"Filters", "IsFavorite"}, {"SortBy", "SortName"}});
}

// Every library is asked for the full `limit`, since another may have too few tracks to make up
// the number.
base::Task<kz::TrackList> JellyfinBackend::randomTracks(kz::LibraryFilter libraryIds, int limit) {
  std::vector<base::Task<std::vector<kz::Track>>> tasks;
  for (const auto& library : select(libraryIds))
    tasks.push_back(tracksOnce(
        library, in(library, "Audio",
                    {{"SortBy", "Random"}, {"Limit", std::to_string(limit)}, {"Fields", trackFields(emby())}})));
  auto all = co_await joinAll(std::move(tasks));
  // Without this the cut below would favour the libraries joined first. With a limit of 50 and two
  // libraries giving 50 each, the 100 are mixed and 50 stay.
  std::shuffle(all.begin(), all.end(), random_);
  if (all.size() > static_cast<std::size_t>(std::max(limit, 0))) all.resize(static_cast<std::size_t>(limit));
  co_return all;
}

}  // namespace backends::jellyfin
