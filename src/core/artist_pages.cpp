/*
 * Answers what an artist's page shows, namely its tracks, its own albums, the albums it is
 * credited on by role and those it appears on, and finds an artist by name. Page questions go
 * through the same stages: the ids that stand for the page are gathered, servers are asked through
 * the router, the artists index fills in where it is needed, and values kept in the app are laid
 * over the result last. Answers from servers and index carry server ids and must pass the
 * switched-off check with those before they become combined items. Duplicates are then dropped by
 * combined id, the first one found staying in place. Names, aliases and splits are read from the
 * shared core.
 */
#include "core/artist_pages.hpp"

#include <algorithm>
#include <set>

#include "base/log.hpp"
#include "base/text.hpp"
#include "core/combined_ids.hpp"
#include "core/combined_items.hpp"
#include "core/fan_out.hpp"
#include "core/kept_listings.hpp"
#include "core/made_up_artists.hpp"
#include "kz_core/slicer.hpp"

namespace core {
namespace {

using F = kz::MetadataField;

/// How many tracks of an index one `tracksById` asks for.
constexpr std::size_t kIndexBatch = 100;
/// Where a track without a number sorts: after every numbered one.
constexpr int kUnnumbered = 1 << 30;

// Gives a copy of the name given to the artist, or nothing when it has none.
std::optional<std::string> aliasOf(const CombinedCore& core, const std::string& artistId) {
  const auto& aliases = core.aliases();
  auto found = aliases.find(artistId);
  return found == aliases.end() ? std::nullopt : std::optional(found->second);
}

// The pointer leads into the core's own map, so a caller that suspends afterwards copies the entry
// first, as withKeptCredits does.
const SeenArtist* seenOf(const CombinedCore& core, const std::string& artistId) {
  auto found = core.artistsSeen.find(artistId);
  return found == core.artistsSeen.end() ? nullptr : &found->second;
}

/// Whether the reference is the artist: by id, or by the name known for it or given to it.
bool refIs(const CombinedCore& core, const kz::ArtistRef& ref, const std::string& artistId, const std::string& name) {
  return ref.id == artistId || isNameOf(core, ref.name, name, artistId);
}

/// Older albums first; albums without a year count as year 0.
void byYear(std::vector<kz::Album>& albums) {
  // Sorting pairs of year and position lets the position settle ties, so albums of one year keep
  // their order. Albums of 1999, no year and 1999 give (1999,0), (0,1), (1999,2) and come out as
  // positions 1, 0, 2.
  std::vector<std::pair<int, std::size_t>> order;
  order.reserve(albums.size());
  for (std::size_t i = 0; i < albums.size(); ++i) order.emplace_back(albums[i]->year.value_or(0), i);
  std::sort(order.begin(), order.end());
  std::vector<kz::Album> sorted;
  sorted.reserve(order.size());
  for (const auto& [year, at] : order) sorted.push_back(albums[at]);
  albums = std::move(sorted);
}

}  // namespace

// The artist's own id always comes first, followed by the key of each split that names it. A split
// whose key is the artist itself is left out, or the page would be asked for twice. A size of 1
// therefore means that no other split names the artist, which tracksForArtist relies on.
std::vector<std::string> ArtistPages::namesOfPage(const std::string& artistId) const {
  std::vector<std::string> names = {artistId};
  for (const auto* split : splitsNaming(*core_, artistId))
    if (split->key != artistId) names.push_back(split->key);
  return names;
}

// Goes through the page's ids in order, and a track reached through several of them is listed
// once, where it was first met. Kept values come last because they work on the complete list.
base::Task<kz::TrackList> ArtistPages::tracksForArtist(std::string artistId) {
  const auto names = namesOfPage(artistId);
  std::vector<kz::Track> out;
  std::set<std::string> seen;
  auto add = [&](const kz::TrackList& tracks) {
    for (const auto& track : tracks)
      if (seen.insert(track->id).second) out.push_back(track);
  };
  for (const auto& name : names) {
    if (!ids::isMadeUpArtist(name)) {
      auto route = core_->router.route(name);
      std::vector<kz::Track> own;
      for (const auto& track :
           co_await reportingUnreachable(route.owner, route.owner->tracksForArtist(route.raw), core_->onUnreachable))
        if (!core_->isOff(route.tag, track->library.id)) own.push_back(trackOf(*core_, track, route.tag));
      // The list holds only tracks of libraries that are switched on, so the test for an empty one
      // below also succeeds when every track the source gave was in a switched-off library.
      add(own);
      // A source artist that no split names and that its source lists no tracks for is known from credits only.
      if (names.size() == 1 && own.empty()) add(co_await indexedTracks(name, std::nullopt));
    }
    // A made-up artist has no server to ask, so its tracks come from the index alone. A split's
    // key is looked up here too, with the page's artist as the one whose credit must still stand
    // on edited tracks.
    if (ids::isMadeUpArtist(name) || name != artistId) add(co_await indexedTracks(name, artistId));
  }
  co_return co_await withKeptTracks(core_, snapshots_, combined_.lock(), artistId, out);
}

// Looks through track artists, album artists and contributors, and one match by id or by name key
// is enough. With no id given only names count; testing for the id first keeps a reference without
// one from matching on that absence.
bool creditsArtist(const kz::Track& track, const std::optional<std::string>& id, const std::string& name) {
  const auto key = ids::keyOf(name);
  auto names = [&](const kz::ArtistRef& ref) { return (id && ref.id == id) || ids::keyOf(ref.name) == key; };
  for (const auto& ref : track.credits())
    if (names(ref)) return true;
  for (const auto& ref : track->albumArtists)
    if (names(ref)) return true;
  for (const auto& credit : track->contributors)
    if (names({credit.name, credit.id})) return true;
  return false;
}

// Reads the tracks the index lists for one artist from its server, then leaves out those whose
// edits removed the credit. The second argument is the artist whose credit is looked for; without
// it, the indexed artist itself is meant. An artist the index does not know gives an empty list.
base::Task<kz::TrackList> ArtistPages::indexedTracks(std::string artistId, std::optional<std::string> credited) {
  auto who = co_await indexedFor(core_, indexes_, artistId);
  if (!who) co_return kz::TrackList{};
  const auto trackIds = who->artist.trackIds();
  const auto matchId = credited ? credited : who->combinedId();
  std::string matchName = who->artist.name;
  // When a split's tracks are read for the page of one of its artists, edited tracks must name
  // that artist, not the split, so its known name replaces the indexed one.
  if (credited)
    if (const auto* seen = seenOf(*core_, *credited)) matchName = seen->name;
  const auto alias = aliasOf(*core_, credited.value_or(artistId));
  std::vector<kz::Track> out;
  // For 250 ids the batches are 0 to 99, 100 to 199 and 200 to 249; the minimum keeps the last one
  // from running past the end.
  for (std::size_t from = 0; from < trackIds.size(); from += kIndexBatch) {
    std::vector<std::string> batch(trackIds.begin() + std::ptrdiff_t(from),
                                   trackIds.begin() + std::ptrdiff_t(std::min(trackIds.size(), from + kIndexBatch)));
    kz::TrackList tracks;
    // A failed batch ends the reading, but the tracks of the batches before it are still returned.
    try {
      tracks = co_await who->source->tracksById(batch);
    } catch (...) {
      base::log("the tracks of {} could not be read: {}", artistId, base::describe(std::current_exception()));
      break;
    }
    for (const auto& track : tracks) {
      if (core_->isOff(who->tag, track->library.id)) continue;
      // Only a track with kept values of its own or on its album has its credits checked. For the
      // others the index's word stands.
      const bool edited = core_->kept(who->tag, kz::ItemKind::track, track->id) ||
                          (track->albumId && core_->kept(who->tag, kz::ItemKind::album, *track->albumId));
      auto made = trackOf(*core_, track, who->tag);
      // Kept values may have taken the artist off the track; the name given to a made-up artist still counts.
      if (edited && !creditsArtist(made, matchId, matchName) && !(alias && creditsArtist(made, matchId, *alias)))
        continue;
      out.push_back(made);
    }
  }
  co_return co_await kz::sortedByInSlices(kz::TrackList(std::move(out)), [](const kz::Track& a, const kz::Track& b) {
    // Sorts by year, album title without regard to case, disc, then track number. A missing year
    // counts as 0 and a missing disc as 1, so track 3 without a disc comes before an unnumbered
    // track of disc 1.
    auto key = [](const kz::Track& t) {
      return std::tuple(t->year.value_or(0), base::text::toLower(t->albumTitle), t->discNumber.value_or(1),
                        t->index.value_or(kUnnumbered));
    };
    const auto x = key(a), y = key(b);
    return x < y ? -1 : y < x ? 1 : 0;
  });
}

base::Task<kz::AlbumList> ArtistPages::albumsForArtist(std::string artistId) {
  // The lookup remembers a made-up artist's name and library, by which kept album artists find it.
  if (ids::isMadeUpArtist(artistId)) co_await indexedFor(core_, indexes_, artistId);
  std::vector<kz::Album> out;
  std::set<std::string> seen;
  // Made-up ids are skipped as no server lists albums for them. The page of a made-up artist thus
  // gets its albums from the source artists whose splits name it and from the kept values added at
  // the end.
  for (const auto& name : namesOfPage(artistId)) {
    if (ids::isMadeUpArtist(name)) continue;
    auto route = core_->router.route(name);
    for (const auto& album :
         co_await reportingUnreachable(route.owner, route.owner->albumsForArtist(route.raw), core_->onUnreachable)) {
      if (core_->isOff(route.tag, album->library.id)) continue;
      auto made = albumOf(*core_, album, route.tag);
      if (seen.insert(made->id).second) out.push_back(made);
    }
  }
  co_return co_await withKeptAlbums(core_, snapshots_, artistId, out);
}

// Builds combined albums from what the index holds, without asking the server for them, and pairs
// each with the artist's credit on it. The test runs before an album is built, so unwanted ones
// cost little.
std::vector<ArtistPages::IndexedAlbumCredit> ArtistPages::indexedAlbums(
    const IndexedWho& who, const std::function<bool(const AlbumCredit&)>& test) const {
  std::vector<IndexedAlbumCredit> out;
  const auto libraries = who.source->libraries();
  for (const auto& [key, credit] : who.artist.albums) {
    // An empty key stands for no album and is skipped, as is a key the index has no album for.
    const auto* indexed = key.empty() ? nullptr : who.index.album(key);
    if (!indexed || !test(credit)) continue;
    // The index holds only the library's id while an album needs the whole library, so albums of a
    // library the server no longer lists are left out.
    auto library = std::find_if(libraries.begin(), libraries.end(),
                                [&](const kz::Library& each) { return each.id == indexed->library; });
    if (library == libraries.end() || core_->isOff(who.tag, library->id)) continue;
    // The ids here are still the server's own; albumOf turns the album into a combined one with
    // the server's tag.
    kz::Album album({.id = indexed->id,
                     .title = indexed->title,
                     .sortTitle = indexed->sortTitle,
                     .artistName = indexed->artistName,
                     .artistId = indexed->artistId,
                     .artists = indexed->artists,
                     .compilation = indexed->compilation,
                     .library = *library,
                     .thumb = indexed->thumb,
                     .year = indexed->year,
                     .trackCount = indexed->trackCount,
                     .releaseType = indexed->releaseType});
    out.emplace_back(albumOf(*core_, album, who.tag), credit);
  }
  return out;
}

base::Task<kz::CreditedAlbums> ArtistPages::creditedOn(std::string artistId) {
  Credits roles;
  // Duplicates are tracked for each role separately: an album may stand under both composer and
  // conductor, but once in each.
  std::map<kz::CreditRole, std::set<std::string>> seen;
  for (const auto& name : namesOfPage(artistId)) {
    Credits own;
    if (!ids::isMadeUpArtist(name)) {
      auto route = core_->router.route(name);
      for (const auto& [role, albums] :
           co_await reportingUnreachable(route.owner, route.owner->creditedOn(route.raw), core_->onUnreachable))
        for (const auto& album : albums)
          if (!core_->isOff(route.tag, album->library.id)) own[role].push_back(albumOf(*core_, album, route.tag));
    }
    for (const auto& [role, albums] : co_await withIndexedCredits(name, std::move(own)))
      for (const auto& album : albums)
        if (seen[role].insert(album->id).second) roles[role].push_back(album);
  }
  kz::CreditedAlbums inRoleOrder;
  for (auto& [role, albums] : roles)
    if (!albums.empty()) inRoleOrder[role] = kz::AlbumList(std::move(albums));
  co_return co_await withKeptCredits(artistId, std::move(inRoleOrder));
}

// Adds index credits for made-up artists only; for a source artist the server's own answer is
// returned unchanged.
base::Task<ArtistPages::Credits> ArtistPages::withIndexedCredits(std::string name, Credits credits) {
  if (!ids::isMadeUpArtist(name)) co_return credits;
  auto who = co_await indexedFor(core_, indexes_, name);
  if (!who) co_return credits;
  // The index holds roles as text. Text that names no credit role gives nothing, and an album with
  // only such roles is not even built.
  auto roleOf = [](const std::string& text) { return kz::enumNamed<kz::CreditRole>(ids::keyOf(text)); };
  Credits extra;
  auto named = [&](const AlbumCredit& credit) {
    return std::any_of(credit.roles.begin(), credit.roles.end(), [&](const std::string& r) { return roleOf(r); });
  };
  for (const auto& [album, credit] : indexedAlbums(*who, named))
    for (const auto& text : credit.roles)
      if (auto role = roleOf(text)) extra[*role].push_back(album);
  if (extra.empty()) co_return credits;
  for (auto& [role, albums] : extra) {
    auto& into = credits[role];
    std::set<std::string> present;
    for (const auto& album : into) present.insert(album->id);
    std::vector<kz::Album> fresh;
    for (const auto& album : albums)
      if (!present.contains(album->id)) fresh.push_back(album);
    // Only the added albums are sorted by year; those already listed keep their order and stay in
    // front.
    byYear(fresh);
    into.insert(into.end(), fresh.begin(), fresh.end());
  }
  co_return credits;
}

// Adds albums whose edited tracks now credit the artist. Without a known name and library for the
// artist there is nothing to match by, and the credits are returned as they came.
base::Task<kz::CreditedAlbums> ArtistPages::withKeptCredits(std::string artistId, kz::CreditedAlbums credits) {
  const auto* who = seenOf(*core_, artistId);
  if (!core_->keeping() || !who) co_return credits;
  // A copy, because the core's map may change while the kept tracks are awaited below.
  const SeenArtist known = *who;
  const auto kept = co_await snapshots_->tracks();
  struct Kind {
    kz::CreditRole role;
    std::vector<F> fields;
  };
  // Pairs each role with the edited fields that can affect it. An edit of the narrator is looked
  // at for the composer role as well, but the track's contributor must still have that role.
  for (const auto& kind :
       {Kind{kz::CreditRole::composer, {F::composer, F::narrator}}, Kind{kz::CreditRole::conductor, {F::conductor}},
        Kind{kz::CreditRole::lyricist, {F::lyricist}}}) {
    std::set<std::string> seen;
    if (auto present = credits.find(kind.role); present != credits.end())
      for (const auto& album : present->second) seen.insert(album->id);
    auto core = core_;
    auto test = [core, kind, known, artistId](const KeptTrack& each) {
      // A track counts only if one of this role's fields was edited, it is in the artist's
      // library, and a contributor in this role is the artist.
      if (std::none_of(kind.fields.begin(), kind.fields.end(), [&](F field) { return each.kept.has(field); }))
        return false;
      if (each.track->library.id != known.libraryId) return false;
      return std::any_of(each.track->contributors.begin(), each.track->contributors.end(), [&](const kz::Credit& c) {
        return c.role == kind.role && refIs(*core, {c.name, c.id}, artistId, known.name);
      });
    };
    auto extra = co_await albumsOfKept(combined_.lock(), kept, test, seen);
    if (extra.empty()) continue;
    // A role the sources did not give is added after theirs.
    auto& into = credits[kind.role];
    auto albums = into.toVector();
    albums.insert(albums.end(), extra.begin(), extra.end());
    into = kz::AlbumList(std::move(albums));
  }
  co_return credits;
}

// Collects appearances for each of the page's ids, takes out albums filed under the artist itself,
// and then applies kept values.
base::Task<kz::AlbumList> ArtistPages::appearsOn(std::string artistId) {
  std::set<std::string> splitKeys;
  for (const auto* split : splitsNaming(*core_, artistId)) splitKeys.insert(split->key);
  std::vector<kz::Album> gathered;
  std::set<std::string> seen;
  for (const auto& name : namesOfPage(artistId)) {
    std::vector<kz::Album> own;
    if (!ids::isMadeUpArtist(name)) {
      auto route = core_->router.route(name);
      for (const auto& album :
           co_await reportingUnreachable(route.owner, route.owner->appearsOn(route.raw), core_->onUnreachable)) {
        if (core_->isOff(route.tag, album->library.id)) continue;
        // An album filed under a split artist that names this one is among its own albums.
        if (album->artistId && splitKeys.contains(ids::tag(route.tag, *album->artistId))) continue;
        own.push_back(albumOf(*core_, album, route.tag));
      }
    }
    for (const auto& album : co_await withIndexedAppearances(name, std::move(own), artistId))
      if (seen.insert(album->id).second) gathered.push_back(album);
  }
  std::vector<kz::Album> out;
  for (const auto& album : gathered)
    if (album->artistId != artistId) out.push_back(album);
  co_return co_await withKeptAppearances(artistId, std::move(out));
}

// Adds albums on which the index met the artist. The name is the id looked up in the index, while
// artistId is the page's artist, whose credit must survive any edits; the two differ when a
// split's key is looked up.
base::Task<std::vector<kz::Album>> ArtistPages::withIndexedAppearances(std::string name, std::vector<kz::Album> albums,
                                                                       std::string artistId) {
  auto who = co_await indexedFor(core_, indexes_, name);
  if (!who) co_return albums;
  const auto* seenArtist = seenOf(*core_, artistId);
  const std::string matchName = seenArtist ? seenArtist->name : who->artist.name;
  const bool madeUp = ids::isMadeUpArtist(name);
  std::set<std::string> present;
  for (const auto& album : albums) present.insert(album->id);
  std::vector<IndexedAlbumCredit> found;
  for (auto& pair : indexedAlbums(*who, [](const AlbumCredit& credit) { return credit.isArtist(); })) {
    if (present.contains(pair.first->id)) continue;
    // An album filed under the source artist is its own, not an appearance.
    if (!madeUp && pair.first->artistId == name) continue;
    found.push_back(std::move(pair));
  }
  // Leaving here saves the request for the artist's own albums and the reading of kept values.
  if (found.empty()) co_return albums;
  if (!madeUp) {
    // The server may list among the artist's own albums some that the index only met the artist on.
    try {
      // If this request fails, the albums found stay in and only this narrowing is lost.
      std::set<std::string> own;
      for (const auto& album : co_await who->source->albumsForArtist(ids::untag(name)))
        own.insert(ids::tag(who->tag, album->id));
      std::erase_if(found, [&](const IndexedAlbumCredit& pair) { return own.contains(pair.first->id); });
    } catch (...) {
      base::log("the albums of {} could not be read, to leave them out of those it appears on: {}", name,
                base::describe(std::current_exception()));
    }
  }
  if (core_->keeping()) {
    std::map<std::string, kz::Track> keptTracks;
    for (const auto& each : co_await snapshots_->tracks()) keptTracks.emplace(each.track->id, each.track);
    std::map<std::string, kz::Album> keptAlbums;
    for (const auto& each : co_await snapshots_->albums()) keptAlbums.emplace(each.album->id, each.album);
    const auto alias = aliasOf(*core_, artistId);
    // An album stays while one credit on it still holds. If the artist is on three tracks and
    // edits took it off two, the unedited third keeps the album. If all three were edited away,
    // only an album artist credit can keep it, and that one is checked only when the album itself
    // was edited.
    auto stands = [&](const IndexedAlbumCredit& pair) {
      const auto& [album, credit] = pair;
      if (credit.roles.contains("artist")) {
        for (const auto& trackId : credit.tracks) {
          // The index lists tracks by the server's ids and kept tracks are found by combined ones,
          // so the tag is added first.
          auto kept = keptTracks.find(ids::tag(who->tag, trackId));
          if (kept == keptTracks.end() || creditsArtist(kept->second, artistId, matchName) ||
              (alias && creditsArtist(kept->second, artistId, *alias)))
            return true;
        }
      }
      if (credit.roles.contains("albumArtist")) {
        auto kept = keptAlbums.find(album->id);
        if (kept == keptAlbums.end()) return true;
        const auto refs = kept->second.credits();
        return std::any_of(refs.begin(), refs.end(),
                           [&](const kz::ArtistRef& ref) { return refIs(*core_, ref, artistId, matchName); });
      }
      return false;
    };
    std::erase_if(found, [&](const IndexedAlbumCredit& pair) { return !stands(pair); });
  }
  std::vector<kz::Album> extra;
  extra.reserve(found.size());
  for (const auto& [album, credit] : found) extra.push_back(album);
  byYear(extra);
  albums.insert(albums.end(), extra.begin(), extra.end());
  co_return albums;
}

// Works in two steps: albums that edits moved to the artist's own are taken out, then albums with
// an edited track that now names the artist are added. An artist not seen yet gets only the first
// step.
base::Task<std::vector<kz::Album>> ArtistPages::withKeptAppearances(std::string artistId,
                                                                    std::vector<kz::Album> albums) {
  if (!core_->keeping()) co_return albums;
  const auto shift = co_await keptShift(core_, snapshots_, artistId);
  std::set<std::string> movedHere;
  for (const auto& album : shift.into) movedHere.insert(album->id);
  std::vector<kz::Album> rest;
  for (const auto& album : albums)
    if (!movedHere.contains(album->id)) rest.push_back(album);
  const auto* who = seenOf(*core_, artistId);
  if (!who) co_return rest;
  const SeenArtist known = *who;
  // Starting with the moved albums keeps the search below from bringing back those just taken out.
  std::set<std::string> seen = movedHere;
  for (const auto& album : rest) seen.insert(album->id);
  auto core = core_;
  auto isThem = [core, artistId, known](const kz::ArtistRef& ref) { return refIs(*core, ref, artistId, known.name); };
  auto test = [known, isThem](const KeptTrack& each) {
    // Only tracks whose artist field was edited count here, and only in the artist's own library.
    if (!each.kept.has(F::artist) || each.track->library.id != known.libraryId) return false;
    const auto refs = each.track.credits();
    return std::any_of(refs.begin(), refs.end(), isThem);
  };
  for (const auto& album : co_await albumsOfKept(combined_.lock(), co_await snapshots_->tracks(), test, seen)) {
    // An album the artist is album artist of is among its own albums, not its appearances.
    const auto refs = album.credits();
    if (std::none_of(refs.begin(), refs.end(), isThem)) rest.push_back(album);
  }
  co_return rest;
}

// Tries one place after another and returns the first match: split parts, the server, its index,
// artists with an edited title, and last people named only by kept credits.
base::Task<std::optional<kz::Artist>> ArtistPages::artistNamed(std::string name, kz::Library library) {
  const auto key = ids::keyOf(name);
  // Only parts without an id become made-up artists here; a part that has one is left to the
  // lookups below.
  for (const auto& [id, split] : core_->splits) {
    if (split.libraryId != library.id) continue;
    for (const auto& part : split.names)
      if (!part.id && ids::keyOf(part.name) == key) co_return madeArtist(*core_, part.name, library);
  }
  auto route = core_->router.route(library.id);
  auto found = co_await route.owner->artistNamed(name, kz::Library{route.raw, library.name});
  if (found) co_return artistOf(*core_, *found, route.tag);
  // The index is asked with the server's own library id and the name's key. Finding nothing there
  // lets the search go on to kept values.
  if (ids::isServerTag(route.tag) && indexes_) {
    if (auto index = co_await indexes_->indexOf(route.owner))
      if (const auto* indexed = index->named(route.raw, key))
        if (auto artist = indexArtist(*core_, route.tag, *route.owner, *indexed)) co_return artist;
  }
  for (const auto& artist : co_await keptMadeUp(core_, indexes_, [](const Kept& kept) { return kept.has(F::title); }))
    if (artist->library.id == library.id && ids::sameName(artist->name, name)) co_return artist;
  // People only kept credits name: album artists, then composers, then conductors and lyricists.
  for (const auto& [composers, credits] : {std::pair(false, false), std::pair(true, false), std::pair(false, true)}) {
    for (const auto& artist :
         co_await madeUpFor(core_, snapshots_, kz::ArtistList{}, composers, key, credits, std::nullopt))
      if (artist->library.id == library.id && ids::keyOf(artist->name) == key) co_return artist;
  }
  co_return std::nullopt;
}

}  // namespace core
