/*
 * Turns entries of the servers' artists indexes into combined artists and finds single entries
 * again by a combined artist id. Search and listing both start from `indexesInScope`, which loads
 * the indexes and pairs each with its library filter, and then pass each fitting entry through
 * `indexArtist`. `plusIndexed` then joins such artists to those a listing already has. The
 * functions share `artistsSeen` of the core: `indexArtist` writes the name and library behind each
 * id it gives out, and `indexedFor` looks there first when that id comes back.
 */
#include "core/indexed_artists.hpp"

#include <set>

#include "base/async.hpp"
#include "base/log.hpp"
#include "core/combined_ids.hpp"
#include "core/combined_items.hpp"
#include "kz_core/slicer.hpp"

namespace core {
namespace {

// A load that throws counts as a server without an index, so one failing server does not take the
// other servers' results with it.
base::Task<std::optional<ArtistsIndex>> orNone(base::Task<std::optional<ArtistsIndex>> task) {
  try {
    co_return co_await std::move(task);
  } catch (...) {
    co_return std::nullopt;
  }
}

// The NUL keeps the two parts apart: library "a" with key "bc" and library "ab" with key "c" would
// otherwise give the same text.
std::string pairOf(const kz::Artist& artist) {
  std::string out = artist->library.id;
  out.push_back('\0');
  return out + ids::keyOf(artist->name);
}

}  // namespace

std::optional<std::string> IndexedWho::combinedId() const {
  if (!artist.id) return std::nullopt;
  return ids::tag(tag, *artist.id);
}

base::Task<std::optional<IndexedWho>> indexedFor(std::shared_ptr<CombinedCore> core,
                                                 std::shared_ptr<ArtistIndexes> indexes, std::string artistId) {
  auto tag = ids::tagOf(artistId);
  if (!ids::isServerTag(tag) || !indexes) co_return std::nullopt;
  auto source = core->router.byTag(*tag);
  if (!source) co_return std::nullopt;
  auto index = co_await indexes->indexOf(source);
  if (!index) co_return std::nullopt;
  const IndexedArtist* found = nullptr;
  if (auto parts = ids::madeUpParts(artistId)) {
    found = index->named(parts->libraryId, parts->nameKey);
  } else {
    // The seen library id carries the server's tag while the index holds the server's own ids,
    // hence the `untag`. The id is tried only when the name and library lead to no entry.
    if (auto seen = core->artistsSeen.find(artistId); seen != core->artistsSeen.end())
      found = index->named(ids::untag(seen->second.libraryId), ids::keyOf(seen->second.name));
    if (!found) found = index->withId(ids::untag(artistId));
  }
  if (!found) co_return std::nullopt;
  // An entry already there stays as it is, unlike in `indexArtist`, which overwrites it.
  core->artistsSeen.try_emplace(artistId, SeenArtist{found->name, ids::tag(*tag, found->library)});
  co_return IndexedWho{*tag, source, *index, *found};
}

base::Task<std::vector<IndexInScope>> indexesInScope(std::shared_ptr<CombinedCore> core,
                                                     std::shared_ptr<ArtistIndexes> indexes, LibraryIds libraryIds) {
  std::vector<IndexInScope> out;
  if (!indexes) co_return out;
  std::vector<SourceEntry> asked;
  std::vector<kz::LibraryFilter> filters;
  std::vector<base::Task<std::optional<ArtistsIndex>>> loads;
  for (const auto& entry : core->router.serverEntries()) {
    auto filter = filterFor(entry.tag, *entry.source, libraryIds, core->librariesOff);
    // A filter that is absent lets every library through, one that is present but empty lets none
    // through. Such a server is left out before its index is asked for, as asking may start a
    // build.
    if (filter && filter->empty()) continue;
    // The three lists grow together, so that position i in the results below belongs to `asked[i]`
    // and `filters[i]`.
    asked.push_back(entry);
    filters.push_back(std::move(filter));
    loads.push_back(orNone(indexes->indexOf(entry.source)));
  }
  auto found = co_await base::allOf(std::move(loads));
  for (std::size_t i = 0; i < found.size(); ++i)
    if (found[i]) out.push_back(IndexInScope{asked[i].tag, asked[i].source, std::move(*found[i]), filters[i]});
  co_return out;
}

std::optional<kz::Artist> indexArtist(CombinedCore& core, const std::string& tag, const kz::MusicBackend& source,
                                      const IndexedArtist& artist) {
  std::optional<kz::Library> library;
  for (const auto& each : source.libraries()) {
    if (each.id == artist.library) {
      library = each;
      break;
    }
  }
  // The server's present list of libraries decides: an entry whose library is no longer in it
  // gives no artist.
  if (!library || core.isOff(tag, library->id)) return std::nullopt;
  auto combined = libraryOf(core, *library, taggerOf(tag));
  // Without an id of the server's own there is nothing to tag, so the artist is made from its name
  // and library.
  if (!artist.id) return madeArtist(core, artist.name, combined);
  auto id = ids::tag(tag, *artist.id);
  core.artistsSeen[id] = {artist.name, combined.id};
  return kz::Artist({.id = id, .name = artist.name, .sortName = artist.name, .library = combined});
}

// Keeps two short sorted lists instead of sorting all matches. With limit 2 and key "an", the keys
// "dan", "anna", "andy", "ann" leave "andy", "ann" in `prefix` ("anna" is pushed out) and "dan" in
// `other`; joined and cut to 2, the result is "andy", "ann". The pointers lead into `artists`,
// which must outlive the result.
std::vector<const IndexedArtist*> bestMatches(const std::vector<IndexedArtist>& artists, const std::string& key,
                                              std::size_t limit,
                                              const std::function<bool(const IndexedArtist&)>& test) {
  std::vector<const IndexedArtist*> prefix, other;
  auto place = [&](std::vector<const IndexedArtist*>& list, const IndexedArtist& artist) {
    // `upper_bound` lands behind equal keys, which keeps those in index order.
    auto at = std::upper_bound(list.begin(), list.end(), artist.key,
                               [](const std::string& k, const IndexedArtist* a) { return k < a->key; });
    // A place at or past the limit cannot make the list; with a limit of 0 this turns every artist
    // away.
    if (std::size_t(at - list.begin()) >= limit) return;
    list.insert(at, &artist);
    if (list.size() > limit) list.pop_back();
  };
  for (const auto& artist : artists) {
    if (artist.key.find(key) == std::string::npos || !test(artist)) continue;
    place(artist.key.starts_with(key) ? prefix : other, artist);
  }
  prefix.insert(prefix.end(), other.begin(), other.end());
  if (prefix.size() > limit) prefix.resize(limit);
  return prefix;
}

base::Task<IndexMatches> indexedMatches(std::shared_ptr<CombinedCore> core, std::shared_ptr<ArtistIndexes> indexes,
                                        std::string query, int limit, LibraryIds libraryIds) {
  IndexMatches out;
  const auto key = ids::keyOf(query);
  // An empty key would be found in every artist's key, and a negative limit would become a huge
  // one when cast to `size_t` below.
  if (key.empty() || limit <= 0) co_return out;
  for (const auto& scope : co_await indexesInScope(core, indexes, libraryIds)) {
    // Track ids are gathered per server, since they are the server's own and are asked of it in
    // one call. The limit too applies to each server: with limit 20, two servers can give up to 40
    // artists.
    std::vector<std::string> trackIds;
    std::set<std::string> gathered;
    auto artists = bestMatches(scope.index.artists(), key, std::size_t(limit),
                               [&](const IndexedArtist& a) { return scope.covers(a) && a.isArtist(); });
    for (const auto* match : artists) {
      auto artist = indexArtist(*core, scope.tag, *scope.source, *match);
      if (!artist) continue;
      out.artists.push_back(*artist);
      for (const auto& id : match->trackIds()) {
        // Ends only this artist's tracks; the artists after it are still listed. As the best
        // matches come first, their tracks fill the limit first.
        if (std::ssize(trackIds) >= limit) break;
        if (gathered.insert(id).second) trackIds.push_back(id);
      }
    }
    auto composers = bestMatches(scope.index.artists(), key, std::size_t(limit),
                                 [&](const IndexedArtist& a) { return scope.covers(a) && a.isComposer(); });
    for (const auto* match : composers)
      if (auto artist = indexArtist(*core, scope.tag, *scope.source, *match)) out.composers.push_back(*artist);
    if (trackIds.empty()) continue;
    // A failed read costs only this server's tracks: its artists and composers are already in
    // `out`, and the loop goes on to the next server.
    try {
      for (const auto& track : co_await scope.source->tracksById(trackIds))
        if (!core->isOff(scope.tag, track->library.id)) out.tracks.push_back(trackOf(*core, track, scope.tag));
    } catch (...) {
      base::log("the tracks of the artists found in the index could not be read: {}",
                base::describe(std::current_exception()));
    }
  }
  co_return out;
}

base::Task<kz::ArtistList> indexedArtists(std::shared_ptr<CombinedCore> core, std::shared_ptr<ArtistIndexes> indexes,
                                          LibraryIds libraryIds, bool composers) {
  std::vector<kz::Artist> out;
  kz::Slicer slicer;
  for (const auto& scope : co_await indexesInScope(core, indexes, libraryIds)) {
    for (const auto& artist : scope.index.artists()) {
      // An index can be long, so the loop gives way to other work whenever its time slice is used
      // up.
      if (slicer.usedUp()) co_await slicer.pause();
      if (!(composers ? artist.isComposer() : artist.isArtist()) || !scope.covers(artist)) continue;
      if (auto made = indexArtist(*core, scope.tag, *scope.source, artist)) out.push_back(*made);
    }
  }
  co_return out;
}

kz::ArtistList plusIndexed(const kz::ArtistList& found, const kz::ArtistList& indexed) {
  if (indexed.empty()) return found;
  std::vector<kz::Artist> out = found.toVector();
  std::set<std::string> idsSeen, pairs;
  for (const auto& artist : found) {
    idsSeen.insert(artist->id);
    pairs.insert(pairOf(artist));
  }
  for (const auto& artist : indexed) {
    // Each insert both tests and records, so duplicates within `indexed` are dropped as well. The
    // second test catches an artist that is listed under another id but has the same library and
    // name key.
    if (!idsSeen.insert(artist->id).second) continue;
    if (!pairs.insert(pairOf(artist)).second) continue;
    out.push_back(artist);
  }
  return out;
}

}  // namespace core
