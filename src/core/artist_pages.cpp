#include "core/artist_pages.hpp"

#include <set>

#include "core/combined_ids.hpp"
#include "core/combined_items.hpp"
#include "core/kept_listings.hpp"
#include "core/made_up_artists.hpp"

namespace core {

std::vector<std::string> ArtistPages::namesOfPage(const std::string& artistId) const {
  std::vector<std::string> names = {artistId};
  for (const auto* split : splitsNaming(*core_, artistId))
    if (split->key != artistId) names.push_back(split->key);
  return names;
}

base::Task<kz::TrackList> ArtistPages::tracksForArtist(std::string artistId) {
  std::vector<kz::Track> out;
  std::set<std::string> seen;
  for (const auto& name : namesOfPage(artistId)) {
    if (ids::isMadeUpArtist(name)) continue;
    auto route = core_->router.route(name);
    for (const auto& track : co_await route.owner->tracksForArtist(route.raw)) {
      if (core_->isOff(route.tag, track->library.id)) continue;
      auto made = trackOf(*core_, track, route.tag);
      if (seen.insert(made->id).second) out.push_back(made);
    }
  }
  co_return out;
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
  co_return std::nullopt;
}

}  // namespace core
