/*
 * Answers the backend's lookups: text search, radio, recently played and added albums, credits,
 * guest appearances and an artist by name. Most of them build one task per library, join these
 * with joinAll into a flat list, and then order, deduplicate or trim that list here, because each
 * library's answer was limited on its own. Lookups that reach albums through tracks take two
 * steps: they collect album ids from the tracks, then fetch the albums behind those ids. Names are
 * compared in the form lowerTrimmed gives, since the server's search term only narrows the
 * candidates.
 */
#include <algorithm>

#include <fmt/format.h>

#include "backends/jellyfin/jellyfin_backend.hpp"
#include "backends/jellyfin/mapping.hpp"
#include "backends/jellyfin/pager.hpp"
#include "backends/remote/join_all.hpp"
#include "backends/remote/loose.hpp"
#include "backends/remote/stable_order.hpp"
#include "base/json.hpp"
#include "base/text.hpp"

namespace backends::jellyfin {
namespace {

using base::Json;
using remote::member;

// Gives the form in which names are compared, so " Nina Simone " and "nina simone" match. Both
// sides of a comparison must be in this form.
std::string lowerTrimmed(std::string_view text) { return base::text::asciiLower(std::string(base::text::trim(text))); }

using remote::joinAll;

// Keeps the first artist for each id and stops at the limit: ids a, b, a, c with limit 3 give a,
// b, c. The same artist may be found in several libraries, and the copy from the earlier entry
// wins. A limit of zero or less gives an empty list.
std::vector<kz::Artist> distinctFirst(std::vector<kz::Artist> artists, int limit) {
  std::vector<kz::Artist> out;
  std::set<std::string> seen;
  for (auto& artist : artists) {
    if (out.size() >= static_cast<std::size_t>(std::max(limit, 0))) break;
    // The insert reports whether the id was new, so one call both tests and records it.
    if (seen.insert(artist->id).second) out.push_back(std::move(artist));
  }
  return out;
}

// Trims a joined list from the end, so the caller must put the items in the wanted order first.
// Seven items with limit 5 keep the first five; a shorter list comes back unchanged. Unlike
// distinctFirst, it doesn't look for duplicates.
template <class T>
std::vector<T> cut(std::vector<T> items, int limit) {
  if (items.size() > static_cast<std::size_t>(std::max(limit, 0))) items.resize(static_cast<std::size_t>(limit));
  return items;
}

}  // namespace

// The library and the query are taken by value because this is a coroutine: callers store the task
// and await it after their loop has moved on, so the task needs its own copies. The library is
// passed to albumOf for each item, as the caller knows which library it asked.
base::Task<std::vector<kz::Album>> JellyfinBackend::albumsFound(kz::Library library, base::QueryParams query) {
  const auto answer = co_await get("Items", std::move(query));
  std::vector<kz::Album> out;
  for (const auto& item : objectsOf(member(answer, "Items"))) out.push_back(albumOf(item, library));
  co_return out;
}

base::Task<std::vector<kz::Track>> JellyfinBackend::tracksFound(kz::Library library, base::QueryParams query) {
  co_return co_await tracksOnce(std::move(library), std::move(query));
}

// The path is a parameter because album artists and composers are asked for at different
// endpoints, while both answers hold their artists under "Items".
base::Task<std::vector<kz::Artist>> JellyfinBackend::artistsFound(kz::Library library, std::string path,
                                                                  base::QueryParams query) {
  const auto answer = co_await get(path, std::move(query));
  std::vector<kz::Artist> out;
  for (const auto& item : objectsOf(member(answer, "Items"))) out.push_back(artistOf(item, library));
  co_return out;
}

// Playlists are asked for once for the user, with no library given, so the library filter of a
// search doesn't narrow them.
base::Task<std::vector<kz::Playlist>> JellyfinBackend::playlistsFound(std::string term, int limit) {
  const auto answer = co_await get("Items", {{"UserId", userId_},
                                             {"SearchTerm", term},
                                             {"IncludeItemTypes", "Playlist"},
                                             {"Recursive", "true"},
                                             {"Limit", std::to_string(limit)},
                                             {"Fields", "ChildCount,Overview"}});
  std::vector<kz::Playlist> out;
  // Video playlists are dropped after the server has applied the limit, so fewer than the limit
  // may come back. A playlist without a MediaType is kept.
  for (const auto& item : objectsOf(member(answer, "Items")))
    if (base::json::str(item, "MediaType") != "Video") out.push_back(playlistFrom(item));
  co_return out;
}

// Asks each selected library for artists, albums, tracks and composers, and asks once for
// playlists. Each request carries the full limit, as all the best hits may lie in one library;
// three libraries with limit 10 can give 30 albums, which are cut to 10 at the end.
base::Task<kz::SearchResults> JellyfinBackend::search(std::string query, int limit, kz::LibraryFilter libraryIds) {
  const std::string term(base::text::trim(query));
  // A blank query ends here with empty results, before a request is built.
  if (term.empty()) co_return kz::SearchResults{};
  const auto count = std::to_string(limit);
  std::vector<base::Task<std::vector<kz::Artist>>> artistAsks;
  std::vector<base::Task<std::vector<kz::Album>>> albumAsks;
  std::vector<base::Task<std::vector<kz::Track>>> trackAsks;
  std::vector<base::Task<std::vector<kz::Artist>>> composerAsks;
  for (const auto& library : select(libraryIds)) {
    artistAsks.push_back(artistsFound(library, "Artists/AlbumArtists",
                                      {{"UserId", userId_},
                                       {"ParentId", library.id},
                                       {"SearchTerm", term},
                                       {"Limit", count},
                                       {"Fields", std::string(kArtistFields)}}));
    albumAsks.push_back(albumsFound(
        library,
        in(library, "MusicAlbum", {{"SearchTerm", term}, {"Limit", count}, {"Fields", std::string(kAlbumFields)}})));
    trackAsks.push_back(tracksFound(
        library, in(library, "Audio", {{"SearchTerm", term}, {"Limit", count}, {"Fields", trackFields(emby())}})));
    // The composer query is built by a helper that already puts in the library and the term, so
    // only the limit and the fields are added to it.
    auto composerQuery = composersIn(library, term);
    composerQuery.emplace_back("Limit", count);
    composerQuery.emplace_back("Fields", std::string(kArtistFields));
    composerAsks.push_back(artistsFound(library, composerPath(), std::move(composerQuery)));
  }
  auto playlistAsk = playlistsFound(term, limit);
  auto artists = joinAll(std::move(artistAsks));
  auto albums = joinAll(std::move(albumAsks));
  auto tracks = joinAll(std::move(trackAsks));
  auto composers = joinAll(std::move(composerAsks));
  kz::SearchResults out;
  // Artists and composers are deduplicated by id before the limit counts, so repeats from other
  // libraries don't use up places. Albums and tracks are only cut.
  out.artists = distinctFirst(co_await artists, limit);
  out.albums = cut(co_await albums, limit);
  out.tracks = cut(co_await tracks, limit);
  // Needs no cut, since it comes from a single request that already carried the limit.
  out.playlists = co_await playlistAsk;
  out.composers = distinctFirst(co_await composers, limit);
  co_return out;
}

// A genre seed draws random tracks from each selected library. Other seeds use the server's
// instant mix for the seed item, which is asked for without a library, so the filter has to be
// applied to the answer.
base::Task<kz::TrackList> JellyfinBackend::radioTracks(kz::RadioSeed seed, kz::LibraryFilter libraryIds, int limit) {
  const auto count = std::to_string(limit);
  if (seed.kind == kz::RadioKind::genre) {
    std::vector<base::Task<std::vector<kz::Track>>> asks;
    for (const auto& library : select(libraryIds))
      asks.push_back(tracksOnce(
          library, in(library, "Audio",
                      {{"Genres", seed.id}, {"SortBy", "Random"}, {"Limit", count}, {"Fields", trackFields(emby())}})));
    // Each library may return the full count, so the joined list is cut again. The cut keeps
    // tracks from the front of the joined list and doesn't shuffle them across libraries.
    co_return cut(co_await joinAll(std::move(asks)), limit);
  }
  // The id becomes part of the path here and is escaped for that; in the genre branch it travels
  // as a query value.
  const auto answer = co_await get(fmt::format("Items/{}/InstantMix", base::uri::escape(seed.id)),
                                   {{"UserId", userId_}, {"Limit", count}, {"Fields", trackFields(emby())}});
  std::vector<Json> audio;
  // Items of other types in the mix are left out before mapping, because tracksMapped is to
  // receive tracks only.
  for (auto& item : objectsOf(member(answer, "Items")))
    if (base::json::str(item, "Type") == "Audio") audio.push_back(std::move(item));
  auto mapped = co_await tracksMapped(std::move(audio));
  // No filter means all libraries. With a filter, tracks are removed after the server applied the
  // limit: a mix of 50 with 20 tracks from other libraries gives 30, and no more are fetched.
  if (!libraryIds) co_return mapped;
  std::vector<kz::Track> out;
  for (auto& track : mapped)
    if (libraryIds->contains(track->library.id)) out.push_back(std::move(track));
  co_return out;
}

// Derives recently played albums from recently played tracks: newest tracks per library, merged by
// play time, reduced to distinct album ids, then fetched as albums in one request.
base::Task<kz::AlbumList> JellyfinBackend::recentlyPlayed(kz::LibraryFilter libraryIds, int limit) {
  std::vector<base::Task<std::vector<kz::Track>>> asks;
  // Five times the limit is asked for because tracks played in a row often share an album; for 10
  // albums, each library gives up to 50 tracks. If those tracks cover fewer albums, the list is
  // shorter.
  for (const auto& library : select(libraryIds))
    asks.push_back(tracksOnce(library, in(library, "Audio",
                                          {{"Filters", "IsPlayed"},
                                           {"SortBy", "DatePlayed"},
                                           {"SortOrder", "Descending"},
                                           {"Limit", std::to_string(5 * limit)},
                                           {"Fields", trackFields(emby())}})));
  auto played = co_await joinAll(std::move(asks));
  // Each library's answer is sorted only within itself, so the joined list is sorted again, newest
  // first. A track without a play time counts as 0 and goes to the end.
  played = remote::stableSorted(std::move(played), [](const kz::Track& a, const kz::Track& b) {
    return a->lastPlayedMs.value_or(0) > b->lastPlayedMs.value_or(0);
  });
  // Collects album ids in order of their latest play. Tracks from albums A, A, B, A, C with limit
  // 2 give A, B; tracks without an album are passed over.
  std::vector<std::string> ids;
  for (const auto& track : played) {
    if (ids.size() >= static_cast<std::size_t>(std::max(limit, 0))) break;
    if (track->albumId && std::find(ids.begin(), ids.end(), *track->albumId) == ids.end())
      ids.push_back(*track->albumId);
  }
  // Without ids there is nothing to ask for, and a request with an empty id list is avoided.
  if (ids.empty()) co_return kz::AlbumList{};
  std::string joined;
  for (const auto& id : ids) joined += (joined.empty() ? "" : ",") + id;
  const auto answer = co_await get("Items", {{"UserId", userId_},
                                             {"Ids", joined},
                                             {"IncludeItemTypes", "MusicAlbum"},
                                             {"Recursive", "true"},
                                             {"Fields", std::string(kAlbumFields)}});
  // The answer is indexed by id so that the result can follow the order of ids, whatever order the
  // server used.
  std::map<std::string, Json> byId;
  for (auto& item : objectsOf(member(answer, "Items")))
    if (const auto id = base::json::str(item, "Id")) byId.emplace(*id, std::move(item));
  std::vector<kz::Album> out;
  // An id the server returned no album for is skipped, so the result can be shorter than ids.
  for (const auto& id : ids)
    if (const auto found = byId.find(id); found != byId.end()) out.push_back(albumOf(found->second, libraryFor(id)));
  co_return out;
}

// Each library is asked for the full limit, since the newest albums may all lie in one of them;
// the joined list is then sorted and cut.
base::Task<kz::AlbumList> JellyfinBackend::recentlyAdded(kz::LibraryFilter libraryIds, int limit) {
  std::vector<base::Task<std::vector<kz::Album>>> asks;
  for (const auto& library : select(libraryIds))
    asks.push_back(albumsFound(library, in(library, "MusicAlbum",
                                           {{"SortBy", "DateCreated"},
                                            {"SortOrder", "Descending"},
                                            {"Limit", std::to_string(limit)},
                                            {"Fields", std::string(kAlbumFields)}})));
  auto all = co_await joinAll(std::move(asks));
  // Albums without an added time count as 0 and sort last, which makes them the first to be cut.
  all = remote::stableSorted(std::move(all), [](const kz::Album& a, const kz::Album& b) {
    return a->addedMs.value_or(0) > b->addedMs.value_or(0);
  });
  co_return cut(std::move(all), limit);
}

// Finds the ids under which one name may be credited. An artist item and a person item can share a
// name but have different ids, so persons with the same name are added to the given id.
base::Task<std::set<std::string>> JellyfinBackend::personIds(std::string artistId) {
  const auto object = co_await item(artistId);
  const auto name = lowerTrimmed(base::json::str(object, "Name").value_or(""));
  std::set<std::string> out = {artistId};
  // A person item already has the id that credits use, and an empty name can't be matched; in both
  // cases the given id stands alone.
  if (base::json::str(object, "Type") == "Person" || name.empty()) co_return out;
  const auto people = co_await items("Persons", {{"UserId", userId_}, {"SearchTerm", name}});
  // The search may also return names that merely resemble the term, so only equal names are taken.
  for (const auto& person : people)
    if (lowerTrimmed(base::json::str(person, "Name").value_or("")) == name)
      if (const auto id = base::json::str(person, "Id")) out.insert(*id);
  co_return out;
}

// Collects, for one library, the roles the given ids hold on each album. Album ids come from the
// credited tracks; an album with two roles gives two pairs, while twelve tracks with the same role
// still give one.
base::Task<std::vector<std::pair<kz::CreditRole, kz::Album>>> JellyfinBackend::creditsIn(kz::Library library,
                                                                                         std::set<std::string> ids) {
  std::map<std::string, std::set<kz::CreditRole>> roles;
  std::vector<std::string> order;
  for (const auto& person : ids) {
    const auto tracks = co_await items("Items", in(library, "Audio",
                                                   {{emby() ? "ArtistIds" : "PersonIds", person},
                                                    {"Fields", emby() ? "Composers" : "People"},
                                                    {"EnableImages", "false"},
                                                    {"EnableUserData", "false"}}));
    for (const auto& track : tracks) {
      const auto albumId = base::json::str(track, "AlbumId");
      if (!albumId) continue;
      for (const auto& credit : emby() ? composerCredits(track) : peopleCredits(track)) {
        // A track lists the credits of other people too, and only those of the id being asked
        // about count.
        if (credit.id != person) continue;
        // This test must come before the next line, where the index operator creates the entry;
        // afterwards the album would never look new and order would miss it.
        if (!roles.contains(*albumId)) order.push_back(*albumId);
        roles[*albumId].insert(credit.role);
      }
    }
  }
  const auto albums = co_await albumsByIds(library, order);
  std::vector<std::pair<kz::CreditRole, kz::Album>> out;
  for (const auto& album : albums)
    for (const auto role : roles[album->id]) out.emplace_back(role, album);
  co_return out;
}

// Goes through all libraries of the backend, groups the albums by role and sorts each group by
// year.
base::Task<kz::CreditedAlbums> JellyfinBackend::creditedOn(std::string artistId) {
  // On Emby the artist's own id is used for the credit query; otherwise the ids of persons with
  // the same name are needed too.
  const auto ids = emby() ? std::set<std::string>{artistId} : co_await personIds(artistId);
  std::vector<base::Task<std::vector<std::pair<kz::CreditRole, kz::Album>>>> asks;
  asks.reserve(libraries_.size());
  for (const auto& library : libraries_) asks.push_back(creditsIn(library, ids));
  const auto pairs = co_await joinAll(std::move(asks));
  std::map<kz::CreditRole, std::vector<kz::Album>> grouped;
  for (const auto& [role, album] : pairs) grouped[role].push_back(album);
  kz::CreditedAlbums out;
  for (auto& [role, albums] : grouped) out[role] = remote::byYear(std::move(albums));
  co_return out;
}

// Finds albums in one library where the artist plays on a track without being an album artist of
// it. The name must come in lower case and trimmed, as appearsOn passes it, because only the other
// side is lowered here.
base::Task<std::vector<kz::Album>> JellyfinBackend::appearancesIn(kz::Library library, std::string artistId,
                                                                  std::string name) {
  std::vector<std::string> ids = {artistId};
  if (!name.empty()) {
    const auto artists =
        co_await items("Artists", {{"UserId", userId_}, {"ParentId", library.id}, {"SearchTerm", name}});
    for (const auto& artist : artists) {
      const auto id = base::json::str(artist, "Id");
      if (!id || *id == artistId) continue;
      // An artist entry may combine several names. If one part equals the wanted name, that
      // entry's id is searched as well; the break keeps an id from being added twice.
      for (const auto& part : kz::ArtistRef::split(base::json::str(artist, "Name").value_or("")))
        if (base::text::asciiLower(part) == name) {
          ids.push_back(*id);
          break;
        }
    }
  }
  std::vector<std::string> albumIds;
  for (const auto& id : ids) {
    const auto tracks = co_await items("Items", {{"UserId", userId_},
                                                 {"ParentId", library.id},
                                                 {"IncludeItemTypes", "Audio"},
                                                 {"Recursive", "true"},
                                                 {"ArtistIds", id},
                                                 {"EnableImages", "false"},
                                                 {"EnableUserData", "false"}});
    for (const auto& track : tracks) {
      const auto albumId = base::json::str(track, "AlbumId");
      if (!albumId) continue;
      const auto albumArtists = objectsOf(member(track, "AlbumArtists"));
      // Tracks whose album artists include the main artist are skipped, as those albums are the
      // artist's own. The test uses artistId even when a combined entry is being searched.
      if (std::any_of(albumArtists.begin(), albumArtists.end(),
                      [&](const Json& a) { return base::json::str(a, "Id") == artistId; }))
        continue;
      const auto artistItems = objectsOf(member(track, "ArtistItems"));
      // The track itself must list the id that was searched, and an album id is added only once,
      // even when several tracks or ids lead to it.
      if (std::any_of(artistItems.begin(), artistItems.end(),
                      [&](const Json& a) { return base::json::str(a, "Id") == id; }) &&
          std::find(albumIds.begin(), albumIds.end(), *albumId) == albumIds.end())
        albumIds.push_back(*albumId);
    }
  }
  co_return co_await albumsByIds(library, albumIds);
}

base::Task<kz::AlbumList> JellyfinBackend::appearsOn(std::string artistId) {
  const auto object = co_await item(artistId);
  // A person item gets an empty list here; its albums come through creditedOn.
  if (base::json::str(object, "Type") == "Person") co_return kz::AlbumList{};
  const auto name = lowerTrimmed(base::json::str(object, "Name").value_or(""));
  std::vector<base::Task<std::vector<kz::Album>>> asks;
  asks.reserve(libraries_.size());
  for (const auto& library : libraries_) asks.push_back(appearancesIn(library, artistId, name));
  co_return remote::byYear(co_await joinAll(std::move(asks)));
}

// Returns the first artist in the library whose whole name matches apart from case and outer
// spaces, or nothing. A blank name returns without a request, and a near match is not accepted.
base::Task<std::optional<kz::Artist>> JellyfinBackend::artistNamed(std::string name, kz::Library library) {
  const auto wanted = lowerTrimmed(name);
  if (wanted.empty()) co_return std::nullopt;
  const auto artists = co_await items("Artists", {{"UserId", userId_},
                                                  {"ParentId", library.id},
                                                  {"SearchTerm", std::string(base::text::trim(name))},
                                                  {"Fields", std::string(kArtistFields)}});
  for (const auto& artist : artists)
    if (lowerTrimmed(base::json::str(artist, "Name").value_or("")) == wanted) co_return artistOf(artist, library);
  co_return std::nullopt;
}

}  // namespace backends::jellyfin
