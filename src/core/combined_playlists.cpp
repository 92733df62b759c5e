/*
 * Strips the source tag from ids on the way in, calls the owning source with its raw ids, and puts
 * the tag back on whatever is returned. Existing playlists are resolved through the router, whose
 * route gives the owner, the raw id and the tag together. A new playlist has no id yet, so
 * createPlaylist asks homeFor for a tag instead. Mixed track lists are refused before a source is
 * called.
 */
#include "core/combined_playlists.hpp"

#include <algorithm>

#include "core/combined_errors.hpp"
#include "core/combined_ids.hpp"
#include "core/combined_items.hpp"
#include "core/fan_out.hpp"

namespace core {

// The tracks decide first, then the wished home, then the first server, then the local folders. A
// home given along with tracks is therefore ignored: tracks tagged "a" with home "b" give "a".
std::string CombinedPlaylists::homeFor(const std::vector<std::string>& trackIds,
                                       const std::optional<std::string>& home) const {
  // Tags stay optional here, so ids without a tag count as a place of their own: one untagged and
  // one tagged id make two entries and throw.
  std::vector<std::optional<std::string>> distinct;
  for (const auto& id : trackIds) {
    auto tag = ids::tagOf(id);
    if (std::find(distinct.begin(), distinct.end(), tag) == distinct.end()) distinct.push_back(tag);
  }
  if (distinct.size() > 1) {
    std::vector<std::string> names;
    for (const auto& tag : distinct)
      if (tag) names.push_back(core_->router.nameOf(*tag));
    throw MixedSourcesError("A playlist holds tracks from one place: these come from " + ids::andList(names) + ".");
  }
  // Tracks that all lack a tag share the single empty entry, which is answered as "s".
  if (distinct.size() == 1) return distinct.front().value_or("s");
  if (home) return *home;
  const auto& servers = core_->router.serverEntries();
  // The folders are named here without a check that they are there; createPlaylist looks the tag
  // up and throws when no source answers to it.
  return servers.empty() ? std::string(ids::kFolders) : servers.front().tag;
}

// Repeated ids must stay in the result, because addToPlaylist compares its size with the request;
// dropping repeats would make a list with the same track twice look mixed.
std::vector<std::string> CombinedPlaylists::addableTo(const std::string& playlistId,
                                                      const std::vector<std::string>& trackIds) const {
  const auto tag = ids::tagOf(playlistId);
  std::vector<std::string> out;
  for (const auto& id : trackIds)
    if (ids::tagOf(id) == tag) out.push_back(id);
  return out;
}

std::vector<std::string> CombinedPlaylists::playlistHomes() const {
  std::vector<std::string> out;
  for (const auto& entry : core_->router.serverEntries()) out.push_back(entry.tag);
  if (core_->router.local()) out.emplace_back(ids::kFolders);
  return out;
}

base::Task<kz::Playlist> CombinedPlaylists::createPlaylist(std::string title, std::vector<std::string> trackIds,
                                                           std::optional<std::string> home,
                                                           std::optional<std::string> summary) {
  const auto tag = homeFor(trackIds, home);
  auto source = core_->router.byTag(tag);
  if (!source) throw NoSourceError("No connected source for a new playlist");
  auto playlist = co_await source->createPlaylist(std::move(title), ids::untagged(trackIds), std::move(summary));
  // The source answers with its own id, so the playlist gets the tag it was created under; later
  // calls route by it.
  co_return playlistOf(playlist, tag);
}

base::Task<> CombinedPlaylists::addToPlaylist(std::string playlistId, std::vector<std::string> trackIds) {
  auto route = core_->router.route(playlistId);
  // All or nothing: if two of three tracks fit, 2 differs from 3 and the call throws before the
  // source is asked.
  if (addableTo(playlistId, trackIds).size() != trackIds.size())
    throw MixedSourcesError("A playlist holds tracks from one place: this one is in " +
                            core_->router.nameOf(route.tag) + ", and some of these are elsewhere.");
  co_await route.owner->addToPlaylist(route.raw, ids::untagged(trackIds));
}

base::Task<kz::PlaylistItemList> CombinedPlaylists::playlistItems(std::string playlistId) {
  auto route = core_->router.route(playlistId);
  auto items = co_await reportingUnreachable(route.owner, route.owner->playlistItems(route.raw), core_->onUnreachable);
  std::vector<kz::PlaylistItem> out;
  // The item ids are tagged as well as the tracks; removeFromPlaylist and movePlaylistItem take
  // that tag off again.
  for (const auto& item : items)
    out.push_back({ids::tag(route.tag, item.playlistItemID), trackOf(*core_, item.track, route.tag)});
  co_return out;
}

base::Task<> CombinedPlaylists::removeFromPlaylist(std::string playlistId, std::string itemId) {
  auto route = core_->router.route(playlistId);
  // The playlist id alone picks the source; the tag of the item id is only stripped.
  co_await route.owner->removeFromPlaylist(route.raw, ids::untag(itemId));
}

base::Task<> CombinedPlaylists::movePlaylistItem(std::string playlistId, std::string itemId,
                                                 std::optional<std::string> afterItemId) {
  auto route = core_->router.route(playlistId);
  // A missing item to move after stays empty all the way to the source, so it remains distinct
  // from an id.
  std::optional<std::string> after;
  if (afterItemId) after = ids::untag(*afterItemId);
  co_await route.owner->movePlaylistItem(route.raw, ids::untag(itemId), after);
}

base::Task<> CombinedPlaylists::renamePlaylist(std::string playlistId, std::string title,
                                               std::optional<std::string> summary) {
  auto route = core_->router.route(playlistId);
  co_await route.owner->renamePlaylist(route.raw, std::move(title), std::move(summary));
}

base::Task<> CombinedPlaylists::deletePlaylist(std::string playlistId) {
  auto route = core_->router.route(playlistId);
  co_await route.owner->deletePlaylist(route.raw);
}

base::Task<> CombinedPlaylists::setPlaylistCover(std::string playlistId, kz::Bytes image) {
  auto route = core_->router.route(playlistId);
  co_await route.owner->setPlaylistCover(route.raw, std::move(image));
}

}  // namespace core
