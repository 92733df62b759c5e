#include "core/artist_pages.hpp"

#include <set>

#include "base/log.hpp"
#include "base/text.hpp"
#include "core/combined_ids.hpp"
#include "core/combined_items.hpp"
#include "core/indexed_artists.hpp"
#include "core/kept_listings.hpp"
#include "core/made_up_artists.hpp"
#include "kz_core/slicer.hpp"

namespace core {

std::vector<std::string> ArtistPages::namesOfPage(const std::string& artistId) const {
  std::vector<std::string> names = {artistId};
  for (const auto* split : splitsNaming(*core_, artistId))
    if (split->key != artistId) names.push_back(split->key);
  return names;
}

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
      for (const auto& track : co_await route.owner->tracksForArtist(route.raw))
        if (!core_->isOff(route.tag, track->library.id)) own.push_back(trackOf(*core_, track, route.tag));
      add(own);
      // A source artist that no split names and that its source lists no tracks for is known from credits only.
      if (names.size() == 1 && own.empty()) add(co_await indexedTracks(name, std::nullopt));
    }
    if (ids::isMadeUpArtist(name) || name != artistId) add(co_await indexedTracks(name, artistId));
  }
  co_return co_await withKeptTracks(core_, snapshots_, combined_.lock(), artistId, out);
}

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

base::Task<std::optional<ArtistPages::Indexed>> ArtistPages::indexedFor(std::string artistId) {
  auto tag = ids::tagOf(artistId);
  if (!ids::isServerTag(tag) || !indexes_) co_return std::nullopt;
  auto source = core_->router.byTag(*tag);
  if (!source) co_return std::nullopt;
  auto index = co_await indexes_->indexOf(source);
  if (!index) co_return std::nullopt;
  const IndexedArtist* found = nullptr;
  if (auto parts = ids::madeUpParts(artistId)) {
    found = index->named(parts->libraryId, parts->nameKey);
  } else {
    if (auto seen = core_->artistsSeen.find(artistId); seen != core_->artistsSeen.end())
      found = index->named(ids::untag(seen->second.libraryId), ids::keyOf(seen->second.name));
    if (!found) found = index->withId(ids::untag(artistId));
  }
  if (!found) co_return std::nullopt;
  core_->artistsSeen.try_emplace(artistId, SeenArtist{found->name, ids::tag(*tag, found->library)});
  co_return Indexed{*tag, source, *found};
}

base::Task<kz::TrackList> ArtistPages::indexedTracks(std::string artistId, std::optional<std::string> credited) {
  auto who = co_await indexedFor(artistId);
  if (!who) co_return kz::TrackList{};
  const auto trackIds = who->artist.trackIds();
  std::optional<std::string> matchId = credited;
  if (!credited && who->artist.id) matchId = ids::tag(who->tag, *who->artist.id);
  std::string matchName = who->artist.name;
  if (credited)
    if (auto seen = core_->artistsSeen.find(*credited); seen != core_->artistsSeen.end()) matchName = seen->second.name;
  std::vector<kz::Track> out;
  constexpr std::size_t kBatch = 100;
  for (std::size_t from = 0; from < trackIds.size(); from += kBatch) {
    std::vector<std::string> batch(trackIds.begin() + std::ptrdiff_t(from),
                                   trackIds.begin() + std::ptrdiff_t(std::min(trackIds.size(), from + kBatch)));
    kz::TrackList tracks;
    try {
      tracks = co_await who->source->tracksById(batch);
    } catch (...) {
      base::log("the tracks of {} could not be read: {}", artistId, base::describe(std::current_exception()));
      break;
    }
    for (const auto& track : tracks) {
      if (core_->isOff(who->tag, track->library.id)) continue;
      const bool edited = core_->kept(who->tag, kz::ItemKind::track, track->id) ||
                          (track->albumId && core_->kept(who->tag, kz::ItemKind::album, *track->albumId));
      auto made = trackOf(*core_, track, who->tag);
      if (edited && !creditsArtist(made, matchId, matchName)) continue;
      out.push_back(made);
    }
  }
  co_return co_await kz::sortedByInSlices(kz::TrackList(std::move(out)), [](const kz::Track& a, const kz::Track& b) {
    auto key = [](const kz::Track& t) {
      constexpr int kUnnumbered = 1 << 30;
      return std::tuple(t->year.value_or(0), base::text::toLower(t->albumTitle), t->discNumber.value_or(1),
                        t->index.value_or(kUnnumbered));
    };
    const auto x = key(a), y = key(b);
    return x < y ? -1 : y < x ? 1 : 0;
  });
}

base::Task<kz::AlbumList> ArtistPages::albumsForArtist(std::string artistId) {
  std::vector<kz::Album> out;
  std::set<std::string> seen;
  for (const auto& name : namesOfPage(artistId)) {
    if (ids::isMadeUpArtist(name)) continue;
    auto route = core_->router.route(name);
    for (const auto& album : co_await route.owner->albumsForArtist(route.raw)) {
      if (core_->isOff(route.tag, album->library.id)) continue;
      auto made = albumOf(*core_, album, route.tag);
      if (seen.insert(made->id).second) out.push_back(made);
    }
  }
  co_return co_await withKeptAlbums(core_, snapshots_, artistId, out);
}

base::Task<std::map<kz::CreditRole, kz::AlbumList>> ArtistPages::creditedOn(std::string artistId) {
  std::map<kz::CreditRole, std::vector<kz::Album>> roles;
  std::map<kz::CreditRole, std::set<std::string>> seen;
  for (const auto& name : namesOfPage(artistId)) {
    if (ids::isMadeUpArtist(name)) continue;
    auto route = core_->router.route(name);
    for (const auto& [role, albums] : co_await route.owner->creditedOn(route.raw)) {
      for (const auto& album : albums) {
        if (core_->isOff(route.tag, album->library.id)) continue;
        auto made = albumOf(*core_, album, route.tag);
        if (seen[role].insert(made->id).second) roles[role].push_back(made);
      }
    }
  }
  std::map<kz::CreditRole, kz::AlbumList> out;
  for (auto& [role, albums] : roles)
    if (!albums.empty()) out.emplace(role, std::move(albums));
  co_return out;
}

base::Task<kz::AlbumList> ArtistPages::appearsOn(std::string artistId) {
  std::set<std::string> splitKeys;
  for (const auto* split : splitsNaming(*core_, artistId)) splitKeys.insert(split->key);
  std::vector<kz::Album> out;
  std::set<std::string> seen;
  for (const auto& name : namesOfPage(artistId)) {
    if (ids::isMadeUpArtist(name)) continue;
    auto route = core_->router.route(name);
    for (const auto& album : co_await route.owner->appearsOn(route.raw)) {
      if (core_->isOff(route.tag, album->library.id)) continue;
      if (album->artistId && splitKeys.contains(ids::tag(route.tag, *album->artistId))) continue;
      auto made = albumOf(*core_, album, route.tag);
      if (made->artistId == artistId) continue;
      if (seen.insert(made->id).second) out.push_back(made);
    }
  }
  co_return out;
}

base::Task<std::optional<kz::Artist>> ArtistPages::artistNamed(std::string name, kz::Library library) {
  const auto key = ids::keyOf(name);
  for (const auto& [id, split] : core_->splits) {
    if (split.libraryId != library.id) continue;
    for (const auto& part : split.names)
      if (!part.id && ids::keyOf(part.name) == key) co_return madeArtist(*core_, part.name, library);
  }
  auto route = core_->router.route(library.id);
  auto found = co_await route.owner->artistNamed(name, kz::Library{route.raw, library.name});
  if (found) co_return artistOf(*core_, *found, route.tag);
  if (ids::isServerTag(route.tag) && indexes_) {
    if (auto index = co_await indexes_->indexOf(route.owner))
      if (const auto* indexed = index->named(route.raw, key))
        if (auto artist = indexArtist(*core_, route.tag, *route.owner, *indexed)) co_return *artist;
  }
  co_return std::nullopt;
}

}  // namespace core
