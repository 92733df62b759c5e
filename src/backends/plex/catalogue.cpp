/*
 * Answers catalogue questions (albums, artists, tracks, search, radio, recent items) by turning
 * Plex JSON into kz objects. A typical listing picks its libraries with select, runs one read per
 * library through acrossLibraries, then sorts, shuffles or cuts the joined result. Lookups by id
 * go to /library/metadata instead and work out the library from the item itself. Tracks pass
 * through formatted on the way out, which hides those being deleted and fills in remembered audio
 * formats. The code reads libraries_ but doesn't fill it, so load has to have run first.
 */
#include <algorithm>

#include "backends/plex/library_jobs.hpp"
#include "backends/plex/mapping.hpp"
#include "backends/plex/plex_backend.hpp"
#include "backends/plex/section_listing.hpp"
#include "backends/remote/loose.hpp"
#include "backends/remote/stable_order.hpp"
#include "backends/remote/strict.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "kz_core/slicer.hpp"

namespace backends::plex {
namespace {

using base::Json;
using remote::member;

constexpr remote::ItemContext kListing{.item = "listing", .server = kServerInMessages};
// Used twice in radioTracks: to work out how many tracks each neighbour may give, and as the cap
// on the final list.
constexpr std::size_t kRadioTracks = 100;

std::string sectionPath(const kz::Library& library) {
  return "/library/sections/" + base::uri::escape(library.id) + "/all";
}

// Paging headers that ask for the first window of a listing. A negative limit is clamped, so -5 is
// sent as size "0" rather than as a negative number.
net::Headers firstItems(int limit) {
  return {{"X-Plex-Container-Start", "0"}, {"X-Plex-Container-Size", std::to_string(std::max(limit, 0))}};
}

template <class T>
std::vector<T> toVector(kz::List<T> list) {
  return list.toVector();
}

}  // namespace

base::Task<kz::AlbumList> PlexBackend::albums(kz::LibraryFilter libraryIds) {
  return albumsWhere(std::move(libraryIds), {});
}

// The filter keeps albums rated above 0, so a rating of any height makes a favourite and an
// unrated album is left out.
base::Task<kz::AlbumList> PlexBackend::favoriteAlbums(kz::LibraryFilter libraryIds) {
  return albumsWhere(std::move(libraryIds), {{"userRating>>", "0"}});
}

// The filter is handed on to the section read, while library is copied into it because withTraits
// needs it again afterwards. traitsOf is called before the listing is awaited, and its result is
// what withTraits then applies to the finished list.
base::Task<std::vector<kz::Album>> PlexBackend::albumsOfSection(kz::Library library, base::QueryParams filter) {
  auto traits = traitsOf(library);
  auto listed = co_await sectionAll<kz::Album>(library, "9", std::move(filter), albumOf);
  co_return toVector(co_await withTraits(library, std::move(listed), traits));
}

base::Task<kz::AlbumList> PlexBackend::albumsWhere(kz::LibraryFilter ids, base::QueryParams filter) {
  // The filter is captured by value because the same lambda serves every selected library, and
  // each call needs its own copy to give away.
  auto joined = co_await acrossLibraries<kz::Album>(
      select(ids), [this, filter](kz::Library library) { return albumsOfSection(std::move(library), filter); });
  // The joined list is in library order until here. The lowercased key makes the sort ignore case,
  // so "abba" and "ABBA" fall together whichever library they come from.
  co_return co_await kz::sortedInSlices(kz::AlbumList(std::move(joined)),
                                        [](const kz::Album& album) { return base::text::toLower(album->sortTitle); });
}

base::Task<kz::ArtistList> PlexBackend::artists(kz::LibraryFilter libraryIds) {
  return artistsWhere(std::move(libraryIds), {});
}

base::Task<kz::ArtistList> PlexBackend::favoriteArtists(kz::LibraryFilter libraryIds) {
  return artistsWhere(std::move(libraryIds), {{"userRating>>", "0"}});
}

base::Task<kz::ArtistList> PlexBackend::artistsWhere(kz::LibraryFilter ids, base::QueryParams filter) {
  auto joined = co_await acrossLibraries<kz::Artist>(select(ids), [this, filter](kz::Library library) {
    return sectionAll<kz::Artist>(std::move(library), "8", filter, artistOf);
  });
  co_return co_await kz::sortedInSlices(kz::ArtistList(std::move(joined)),
                                        [](const kz::Artist& artist) { return base::text::toLower(artist->sortName); });
}

// Asks the server for artists with this title, then checks the answers itself: both names are
// trimmed and lowercased and must be equal, so " Björk " can find "Björk" but a partial match is
// passed over. A blank name returns nothing without a request. If several artists match, the first
// in sortName order wins, since artistsWhere sorts.
base::Task<std::optional<kz::Artist>> PlexBackend::artistNamed(std::string name, kz::Library library) {
  const auto wanted = base::text::toLower(base::text::trim(name));
  if (wanted.empty()) co_return std::nullopt;
  const auto found =
      co_await artistsWhere(std::set<std::string>{library.id}, {{"title", std::string(base::text::trim(name))}});
  for (const auto& artist : found)
    if (base::text::toLower(base::text::trim(artist->name)) == wanted) co_return artist;
  co_return std::nullopt;
}

base::Task<kz::TrackList> PlexBackend::tracks(kz::LibraryFilter libraryIds) {
  auto joined = co_await acrossLibraries<kz::Track>(select(libraryIds), [this](kz::Library library) {
    return sectionAll<kz::Track>(std::move(library), "10", {{"includeElements", "Stream"}}, trackOf);
  });
  co_return formatted(std::move(joined));
}

// Unlike tracks(), this reads each section with a single getJson call and formats the tracks per
// section, so the joined list needs no further pass.
base::Task<kz::TrackList> PlexBackend::favoriteTracks(kz::LibraryFilter libraryIds) {
  auto joined = co_await acrossLibraries<kz::Track>(
      select(libraryIds), [this](kz::Library library) -> base::Task<std::vector<kz::Track>> {
        // The coroutine is an inner lambda without captures that takes what it needs as
        // parameters. Parameters are copied into the coroutine frame, whereas captures live in the
        // lambda object and could be gone when the coroutine resumes. The shared self also keeps
        // the backend alive while the request is pending. The other per-library reads below follow
        // the same pattern.
        return [](std::shared_ptr<PlexBackend> self, kz::Library library) -> base::Task<std::vector<kz::Track>> {
          const auto answer = co_await self->getJson(
              sectionPath(library), {{"type", "10"}, {"userRating>>", "0"}, {"includeElements", "Stream"}});
          std::vector<kz::Track> out;
          for (const auto& item : metadataOf(answer)) out.push_back(trackOf(item, library));
          co_return toVector(self->formatted(std::move(out)));
        }(std::static_pointer_cast<PlexBackend>(shared_from_this()), std::move(library));
      });
  co_return joined;
}

// Every library in libraries_ is asked, because an artist id alone doesn't tell which section it
// belongs to. Within a library the server's order is kept, newest year first, and no sort follows
// the join.
base::Task<kz::AlbumList> PlexBackend::albumsForArtist(std::string artistId) {
  co_return co_await acrossLibraries<kz::Album>(libraries_, [this, artistId](kz::Library library) {
    return [](std::shared_ptr<PlexBackend> self, kz::Library library,
              std::string artistId) -> base::Task<std::vector<kz::Album>> {
      auto listed = co_await self->sectionAll<kz::Album>(
          library, "9", {{"artist.id", artistId}, {"sort", "year:desc,originallyAvailableAt:desc"}}, albumOf);
      co_return toVector(co_await self->withTraits(library, std::move(listed)));
    }(std::static_pointer_cast<PlexBackend>(shared_from_this()), std::move(library), artistId);
  });
}

// An answer with no items gives nullopt, but a 404 leaves getJson as PlexNotFound and reaches the
// caller.
base::Task<std::optional<kz::Album>> PlexBackend::album(std::string albumId) {
  const auto answer = co_await getJson("/library/metadata/" + base::uri::escape(albumId));
  const auto items = metadataOf(answer);
  if (items.empty()) co_return std::nullopt;
  co_return albumOf(items.front(), libraryFor(items.front(), libraries_));
}

// Shared by the album and artist track lists. Items that aren't tracks are skipped, and each track
// gets its library from its own item, as the path names only the parent.
base::Task<std::vector<kz::Track>> PlexBackend::childTracks(std::string path, base::QueryParams query) {
  const auto answer = co_await getJson(std::move(path), std::move(query));
  std::vector<kz::Track> out;
  for (const auto& item : metadataOf(answer))
    if (isType(item, "track")) out.push_back(trackOf(item, libraryFor(item, libraries_)));
  co_return toVector(formatted(std::move(out)));
}

base::Task<kz::TrackList> PlexBackend::tracksForAlbum(std::string albumId) {
  co_return co_await childTracks("/library/metadata/" + base::uri::escape(albumId) + "/children",
                                 {{"includeElements", "Stream"}});
}

base::Task<kz::TrackList> PlexBackend::tracksForArtist(std::string artistId) {
  co_return co_await childTracks("/library/metadata/" + base::uri::escape(artistId) + "/allLeaves", {});
}

// One request covers the whole server, so narrowing to libraries happens here, item by item. The
// limit goes to the server and isn't applied again to the lists. A blank query returns empty
// results without a request.
base::Task<kz::SearchResults> PlexBackend::search(std::string query, int limit, kz::LibraryFilter libraryIds) {
  const auto trimmed = std::string(base::text::trim(query));
  if (trimmed.empty()) co_return kz::SearchResults{};
  const auto answer = co_await getJson("/hubs/search", {{"query", trimmed},
                                                        {"limit", std::to_string(limit)},
                                                        {"includeCollections", "0"},
                                                        {"includeExternalMedia", "0"}});
  std::vector<kz::Artist> artists;
  std::vector<kz::Album> albums;
  std::vector<kz::Track> tracks;
  std::vector<kz::Playlist> playlists;
  const auto& hubs = member(member(answer, "MediaContainer"), "Hub");
  if (hubs.is_array()) {
    for (const auto& hub : hubs) {
      // The kind is read from the hub and decides how all its items are mapped; a hub of another
      // kind adds nothing.
      const auto type = base::json::str(hub, "type").value_or("");
      const auto& items = member(hub, "Metadata");
      if (!items.is_array()) continue;
      for (const auto& item : items) {
        if (type == "playlist") {
          // Playlists are handled before the library checks, so libraryIds doesn't narrow them.
          // Only audio playlists are kept.
          if (member(item, "playlistType") == Json("audio")) playlists.push_back(playlistOf(item));
          continue;
        }
        const auto library = libraryFor(item, libraries_);
        // The server also searches sections that load left out, such as films. Items whose library
        // isn't in libraries_ are dropped here, before the caller's filter is looked at.
        if (std::find(libraries_.begin(), libraries_.end(), library) == libraries_.end()) continue;
        if (libraryIds && !libraryIds->contains(library.id)) continue;
        if (type == "artist") {
          artists.push_back(artistOf(item, library));
        } else if (type == "album") {
          albums.push_back(traitedIfRead(albumOf(item, library)));
        } else if (type == "track") {
          tracks.push_back(trackOf(item, library));
        }
      }
    }
  }
  co_return kz::SearchResults{.artists = std::move(artists),
                              .albums = std::move(albums),
                              .tracks = formatted(std::move(tracks)),
                              .playlists = std::move(playlists),
                              .composers = {}};
}

// Gives up to share random tracks of one album or artist. Shuffling before the cut is what makes
// the choice random; cutting first would always take the opening tracks. A failed read yields an
// empty list, so one bad neighbour doesn't end the whole radio.
base::Task<std::vector<kz::Track>> PlexBackend::radioShare(kz::RadioKind kind, std::string id, std::size_t share) {
  std::vector<kz::Track> tracks;
  try {
    tracks = toVector(kind == kz::RadioKind::album ? co_await tracksForAlbum(id) : co_await tracksForArtist(id));
  } catch (...) {
    co_return std::vector<kz::Track>{};
  }
  std::shuffle(tracks.begin(), tracks.end(), random_);
  if (tracks.size() > share) tracks.resize(share);
  co_return tracks;
}

// Builds a radio from what the server calls nearest to the seed. A track seed gets tracks back
// directly, while an album or artist seed gets up to 12 neighbours that radioShare expands into
// tracks. Genre seeds return an empty list without a request. The library filter is applied last,
// so fewer than 100 tracks may remain.
base::Task<kz::TrackList> PlexBackend::radioTracks(kz::RadioSeed seed, kz::LibraryFilter libraryIds, int) {
  if (seed.kind == kz::RadioKind::genre) co_return kz::TrackList{};
  const bool trackSeed = seed.kind == kz::RadioKind::track;
  const auto answer = co_await getJson("/library/metadata/" + base::uri::escape(seed.id) + "/nearest",
                                       {{"limit", trackSeed ? "100" : "12"}});
  const auto items = metadataOf(answer);
  std::vector<kz::Track> found;
  if (trackSeed) {
    std::vector<kz::Track> mapped;
    for (const auto& item : items)
      if (isType(item, "track")) mapped.push_back(trackOf(item, libraryFor(item, libraries_)));
    found = toVector(formatted(std::move(mapped)));
  } else {
    // Rounds 100 divided by the number of neighbours upwards: 12 items give (100 + 11) / 12 = 9
    // each, up to 108 in all, which the loop below cuts to 100. The max with 1 avoids dividing by
    // zero when there are no neighbours.
    const std::size_t share =
        (kRadioTracks + std::max<std::size_t>(items.size(), 1) - 1) / std::max<std::size_t>(items.size(), 1);
    std::vector<base::Task<std::vector<kz::Track>>> reads;
    for (const auto& item : items) {
      const auto id = remote::idText(member(item, "ratingKey"));
      if (id) reads.push_back(radioShare(seed.kind, *id, share));
    }
    for (auto& read : reads)
      for (auto& track : co_await read) found.push_back(std::move(track));
  }
  std::vector<kz::Track> out;
  for (auto& track : found) {
    if (libraryIds && !libraryIds->contains(track->library.id)) continue;
    out.push_back(std::move(track));
    if (out.size() == kRadioTracks) break;
  }
  co_return out;
}

// Each library is asked for its own latest albums up to the full limit, because all the winners
// may come from one library. The time is carried beside the album so the lists can be merged: with
// limit 2, times 50, 40 and 45, 10 give 50 and 45.
base::Task<kz::AlbumList> PlexBackend::recentlyPlayed(kz::LibraryFilter libraryIds, int limit) {
  using Played = std::pair<std::int64_t, kz::Album>;
  auto joined = co_await acrossLibraries<Played>(select(libraryIds), [this, limit](kz::Library library) {
    return [](std::shared_ptr<PlexBackend> self, kz::Library library, int limit) -> base::Task<std::vector<Played>> {
      const auto answer = co_await self->getJson(
          sectionPath(library), {{"type", "9"}, {"sort", "lastViewedAt:desc"}, {"lastViewedAt>>", "0"}},
          firstItems(limit));
      std::vector<Played> out;
      for (const auto& item : metadataOf(answer)) {
        const auto viewed = remote::integer(item, "lastViewedAt", {.item = "album", .server = kServerInMessages});
        // Without a time the album has no place in the merged order, so it is skipped.
        if (!viewed) continue;
        out.emplace_back(*viewed, self->traitedIfRead(albumOf(item, library)));
      }
      co_return out;
    }(std::static_pointer_cast<PlexBackend>(shared_from_this()), std::move(library), limit);
  });
  // The stable sort keeps albums with equal times in the order of their libraries.
  joined = remote::stableSorted(std::move(joined), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<kz::Album> out;
  for (auto& [viewed, album] : joined) {
    if (static_cast<int>(out.size()) >= limit) break;
    out.push_back(std::move(album));
  }
  co_return out;
}

base::Task<kz::AlbumList> PlexBackend::recentlyAdded(kz::LibraryFilter libraryIds, int limit) {
  auto joined = co_await acrossLibraries<kz::Album>(select(libraryIds), [this, limit](kz::Library library) {
    return [](std::shared_ptr<PlexBackend> self, kz::Library library, int limit) -> base::Task<std::vector<kz::Album>> {
      const auto answer =
          co_await self->getJson(sectionPath(library), {{"type", "9"}, {"sort", "addedAt:desc"}}, firstItems(limit));
      std::vector<kz::Album> out;
      for (const auto& item : metadataOf(answer)) out.push_back(self->traitedIfRead(albumOf(item, library)));
      co_return out;
    }(std::static_pointer_cast<PlexBackend>(shared_from_this()), std::move(library), limit);
  });
  joined = remote::stableSorted(std::move(joined), [](const kz::Album& a, const kz::Album& b) {
    // Albums without an added time go last. Two of them compare as equal, which keeps this a valid
    // ordering and leaves them in their joined order.
    if (!a->addedMs || !b->addedMs) return a->addedMs.has_value() && !b->addedMs.has_value();
    return *a->addedMs > *b->addedMs;
  });
  // The clamp matters for a negative limit: cast straight to size_t it would become a huge size,
  // while here the list is emptied.
  if (static_cast<int>(joined.size()) > limit) joined.resize(static_cast<std::size_t>(std::max(limit, 0)));
  co_return joined;
}

base::Task<kz::TrackList> PlexBackend::randomTracks(kz::LibraryFilter libraryIds, int limit) {
  auto joined = co_await acrossLibraries<kz::Track>(select(libraryIds), [this, limit](kz::Library library) {
    return [](std::shared_ptr<PlexBackend> self, kz::Library library, int limit) -> base::Task<std::vector<kz::Track>> {
      const auto answer = co_await self->getJson(
          sectionPath(library), {{"type", "10"}, {"sort", "random"}, {"includeElements", "Stream"}}, firstItems(limit));
      std::vector<kz::Track> out;
      for (const auto& item : metadataOf(answer)) out.push_back(trackOf(item, library));
      co_return toVector(self->formatted(std::move(out)));
    }(std::static_pointer_cast<PlexBackend>(shared_from_this()), std::move(library), limit);
  });
  // Each section is already random, but the joined list still runs library by library. Without
  // this shuffle the cut would favour the first libraries.
  std::shuffle(joined.begin(), joined.end(), random_);
  if (static_cast<int>(joined.size()) > limit) joined.resize(static_cast<std::size_t>(std::max(limit, 0)));
  co_return joined;
}

base::Task<std::int64_t> PlexBackend::trackTotal(kz::LibraryFilter libraryIds) {
  const auto totals = co_await acrossLibraries<std::int64_t>(select(libraryIds), [this](kz::Library library) {
    return [](std::shared_ptr<PlexBackend> self, kz::Library library) -> base::Task<std::vector<std::int64_t>> {
      // A window of size 0 asks for no tracks, only for the container with its totalSize. A
      // section that reports none counts as 0.
      const auto answer = co_await self->getJson(sectionPath(library), {{"type", "10"}}, firstItems(0));
      co_return std::vector<std::int64_t>{
          remote::integer(member(answer, "MediaContainer"), "totalSize", kListing).value_or(0)};
    }(std::static_pointer_cast<PlexBackend>(shared_from_this()), std::move(library));
  });
  std::int64_t sum = 0;
  for (const auto total : totals) sum += total;
  co_return sum;
}

// Reads several tracks in one request. Each id is escaped before joining, so that the commas added
// here stay separators.
base::Task<std::vector<kz::Track>> PlexBackend::tracksIn(std::vector<std::string> ids) {
  std::vector<std::string> escaped;
  escaped.reserve(ids.size());
  for (const auto& id : ids) escaped.push_back(base::uri::escape(id));
  const auto answer = co_await getJson("/library/metadata/" + base::text::join(escaped, ","));
  std::vector<kz::Track> out;
  for (const auto& item : metadataOf(answer))
    if (isType(item, "track")) out.push_back(trackOf(item, libraryFor(item, libraries_)));
  co_return toVector(formatted(std::move(out)));
}

// Reads the ids in chunks of kIdsPerRequest; with a chunk size of 2, five ids would go as 0-1, 2-3
// and 4. When a chunk answers 404 its ids are asked for one by one, so an unknown id costs only
// itself. Other errors end the whole call.
base::Task<kz::TrackList> PlexBackend::tracksById(std::vector<std::string> trackIds) {
  std::vector<kz::Track> out;
  for (std::size_t at = 0; at < trackIds.size(); at += kIdsPerRequest) {
    const auto end = std::min(trackIds.size(), at + kIdsPerRequest);
    std::vector<std::string> chunk(trackIds.begin() + long(at), trackIds.begin() + long(end));
    // C++ forbids co_await inside a catch handler, so the handler only sets this flag and the
    // retry runs after it. tracksIn throws before anything is added to out, so the retry can't
    // produce duplicates.
    bool missing = false;
    try {
      for (auto& track : co_await tracksIn(chunk)) out.push_back(std::move(track));
    } catch (const PlexNotFound&) {
      missing = true;
    }
    if (!missing) continue;
    for (const auto& id : chunk) {
      try {
        for (auto& track : co_await tracksIn({id})) out.push_back(std::move(track));
      } catch (const PlexNotFound&) {
      }
    }
  }
  co_return out;
}

// Delivers tracks page by page instead of collecting them, one library after another. Each page
// goes through formatted first, so it may reach the caller shorter than the server sent it.
base::Task<> PlexBackend::readTracks(kz::LibraryFilter libraryIds, kz::TrackPage page, std::optional<std::int64_t>) {
  for (const auto& library : select(libraryIds)) {
    PageSink<kz::Track> onPage = [this, page](std::vector<kz::Track> tracks) {
      return page(formatted(std::move(tracks)));
    };
    co_await sectionAll<kz::Track>(library, "10", {{"includeElements", "Stream"}}, trackOf, onPage);
  }
}

}  // namespace backends::plex
