/*
 * Lists, makes and edits the server's playlists through Subsonic requests, and sends ratings. A
 * playlist item has no id of its own: it is known by its position at the time it was read, so
 * earlier entries that come or go make an item id point elsewhere. Edits to an existing playlist
 * take that playlist's FIFO lock and keep it until their requests are answered, so edits made
 * through this object never interleave. Long track lists are cut into slices of one request each.
 * Operations the API lacks end in an UnsupportedError.
 */
#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "backends/remote/format_error.hpp"
#include "backends/remote/loose.hpp"
#include "backends/subsonic/subsonic_backend.hpp"
#include "backends/subsonic/subsonic_errors.hpp"
#include "base/json.hpp"
#include "kz_core/unsupported.hpp"

namespace backends::subsonic {
namespace {

using base::Json;
using remote::member;

/// How many ids or positions one rewriting request carries, so that its URL stays well below servers' limits
/// (some refuse URLs past 8 KB; an id may be a 36-character UUID).
constexpr std::size_t kEditSlice = 50;

// Reads an item id back as a position below `count`. The number must fill the whole text: with 3
// entries "2" gives 2, while "", "2x", "-1" and "3" give none.
std::optional<std::size_t> positionOf(const std::string& itemId, std::size_t count) {
  std::size_t at = 0;
  const auto [end, error] = std::from_chars(itemId.data(), itemId.data() + itemId.size(), at);
  if (error != std::errc() || end != itemId.data() + itemId.size() || at >= count) return std::nullopt;
  return at;
}

}  // namespace

base::Task<kz::PlaylistList> SubsonicBackend::playlists() {
  const auto answer = co_await get("getPlaylists");
  std::vector<kz::Playlist> out;
  // Anything but an array here gives an empty result instead of an error.
  const auto& list = member(member(answer, "playlists"), "playlist");
  if (list.is_array())
    for (const auto& item : list) out.push_back(mapper_.playlist(item));
  co_return out;
}

base::Task<kz::PlaylistItemList> SubsonicBackend::playlistItems(std::string playlistId) {
  const auto answer = co_await get("getPlaylist", {{"id", playlistId}});
  std::vector<kz::PlaylistItem> out;
  const auto& entries = member(member(answer, "playlist"), "entry");
  if (entries.is_array()) {
    std::size_t position = 0;
    for (const auto& entry : entries) {
      const auto& albumId = member(entry, "albumId");
      // An entry without a text album id is looked up under "", so unless it names its own library
      // it normally gets the first one.
      const auto library = libraryForItem(entry, albumId.is_string() ? albumId.get<std::string>() : "");
      auto mapped = track(entry, library);
      // The zero-based position becomes the item id, because removal takes positions. It also
      // keeps two entries of the same song apart.
      out.push_back({std::to_string(position++), std::move(mapped)});
    }
  }
  co_return out;
}

// The playlist is made with the first slice of the tracks and the rest are added to it, so that a long selection
// is never one overlong URL.
base::Task<kz::Playlist> SubsonicBackend::createPlaylist(std::string title, std::vector<std::string> trackIds,
                                                         std::optional<std::string>) {
  base::QueryParams params = {{"name", title}};
  // With 120 tracks the first request carries 50, and the append below sends the other 70 as 50
  // and 20.
  const auto first = std::min(trackIds.size(), kEditSlice);
  for (std::size_t i = 0; i < first; ++i) params.emplace_back("songId", trackIds[i]);
  const auto answer = co_await get("createPlaylist", params);
  std::optional<kz::Playlist> made;
  if (const auto* playlist = base::json::object(answer, "playlist")) {
    made = mapper_.playlist(*playlist);
  } else {
    // The answer held no playlist object, so the new playlist is looked up by title. The search
    // runs from the back, so of several playlists with this title the last one listed is taken.
    const auto all = co_await playlists();
    for (auto it = all.vector().rbegin(); it != all.vector().rend() && !made; ++it)
      if ((*it)->title == title) made = *it;
  }
  if (!made) throw remote::FormatError(fmt::format("{} made no playlist named \"{}\".", mapper_.server(), title));
  if (first == trackIds.size()) co_return *made;
  // The lock can only be taken now, since the id that keys it comes from the server's answer.
  const auto lock = playlistLock((*made)->id);
  auto turn = co_await lock->lock();
  co_await appendToPlaylist((*made)->id, std::move(trackIds), first);
  co_return *made;
}

// Gives the same lock for the same id, making it at first use. Callers hold a shared pointer, so
// the lock lives on while they wait, whatever happens to the map.
std::shared_ptr<base::FifoLock> SubsonicBackend::playlistLock(const std::string& playlistId) {
  auto& slot = playlistLocks_[playlistId];
  if (!slot) slot = std::make_shared<base::FifoLock>();
  return slot;
}

base::Task<> SubsonicBackend::renamePlaylist(std::string playlistId, std::string title,
                                             std::optional<std::string> summary) {
  base::QueryParams params = {{"playlistId", playlistId}, {"name", title}};
  // Without a summary the parameter is left out altogether, which is a different request from one
  // with an empty comment.
  if (summary) params.emplace_back("comment", *summary);
  const auto lock = playlistLock(playlistId);
  // `turn` has to stay a named local: it holds the lock until the coroutine ends, after the answer
  // has come.
  auto turn = co_await lock->lock();
  (void)co_await get("updatePlaylist", params);
}

base::Task<> SubsonicBackend::deletePlaylist(std::string playlistId) {
  const auto lock = playlistLock(playlistId);
  auto turn = co_await lock->lock();
  (void)co_await get("deletePlaylist", {{"id", playlistId}});
}

base::Task<> SubsonicBackend::addToPlaylist(std::string playlistId, std::vector<std::string> trackIds) {
  if (trackIds.empty()) co_return;
  const auto lock = playlistLock(playlistId);
  auto turn = co_await lock->lock();
  // The append takes no lock itself, so that callers already holding one can use it.
  co_await appendToPlaylist(std::move(playlistId), std::move(trackIds), 0);
}

// Adds the tracks from `from` on to the end of the playlist, a slice to a request; the caller holds its lock.
base::Task<> SubsonicBackend::appendToPlaylist(std::string playlistId, std::vector<std::string> trackIds,
                                               std::size_t from) {
  for (std::size_t at = from; at < trackIds.size(); at += kEditSlice) {
    base::QueryParams params = {{"playlistId", playlistId}};
    for (std::size_t i = at; i < std::min(trackIds.size(), at + kEditSlice); ++i)
      params.emplace_back("songIdToAdd", trackIds[i]);
    (void)co_await get("updatePlaylist", params);
  }
}

base::Task<> SubsonicBackend::removeFromPlaylist(std::string playlistId, std::string itemId) {
  const auto lock = playlistLock(playlistId);
  // The item id is the position itself, so it is sent unchanged.
  auto turn = co_await lock->lock();
  (void)co_await get("updatePlaylist", {{"playlistId", playlistId}, {"songIndexToRemove", itemId}});
}

base::Task<> SubsonicBackend::movePlaylistItem(std::string playlistId, std::string itemId,
                                               std::optional<std::string> afterItemId) {
  const auto lock = playlistLock(playlistId);
  auto turn = co_await lock->lock();
  // The rewrite reads the positions and then removes by them, so the lock must span both.
  co_await rewritePlaylist(std::move(playlistId), std::move(itemId), std::move(afterItemId));
}

// The API cannot move an entry, so the playlist is written anew: the new order is appended first, then the old
// entries are removed from the highest position down. A failure midway leaves every song in the playlist
// (perhaps twice), never an emptied one, and removing from the top keeps the lower positions valid.
base::Task<> SubsonicBackend::rewritePlaylist(std::string playlistId, std::string itemId,
                                              std::optional<std::string> afterItemId) {
  // Read afresh under the lock, since both the item ids and the number of old entries to remove
  // depend on the current state.
  const auto items = (co_await playlistItems(playlistId)).toVector();
  const auto from = positionOf(itemId, items.size());
  if (!from) throw remote::FormatError("That playlist entry is no longer there. Open the playlist again.");
  auto order = items;
  // A copy, because the erase below destroys the element.
  const auto moved = order[*from];
  order.erase(order.begin() + static_cast<std::ptrdiff_t>(*from));
  // Items keep the ids they were read with. Moving "0" after "2" in A B C D leaves B C D; C has id
  // "2" at index 1, so `to` is 2 and the result is B C A D. Without `afterItemId` the entry goes
  // to the front.
  std::size_t to = 0;
  if (afterItemId) {
    for (std::size_t i = 0; i < order.size(); ++i)
      if (order[i].playlistItemID == *afterItemId) to = i + 1;
  }
  order.insert(order.begin() + static_cast<std::ptrdiff_t>(to), moved);
  std::vector<std::string> ids;
  ids.reserve(order.size());
  for (const auto& item : order) ids.push_back(item.track->id);
  co_await appendToPlaylist(playlistId, std::move(ids), 0);
  // The old entries still fill the positions below items.size(), as the new ones were appended.
  // With 120 of them the requests remove 119 to 70, 69 to 20 and 19 to 0.
  for (std::size_t end = items.size(); end > 0;) {
    // The comparison keeps the unsigned subtraction from wrapping below zero on the last slice.
    const std::size_t begin = end > kEditSlice ? end - kEditSlice : 0;
    base::QueryParams params = {{"playlistId", playlistId}};
    for (std::size_t i = end; i > begin; --i) params.emplace_back("songIndexToRemove", std::to_string(i - 1));
    (void)co_await get("updatePlaylist", params);
    end = begin;
  }
}

base::Task<> SubsonicBackend::setPlaylistCover(std::string, kz::Bytes) {
  throw kz::UnsupportedError("Subsonic servers do not support playlist covers");
  // Never reached, but it makes the function a coroutine, so the error reaches the caller through
  // the task and not from the call itself.
  co_return;
}

// Turns a rating of 0 to 10 into whole stars and returns what was stored: 7 becomes 3.5, rounds to
// 4 stars and comes back as 8.
base::Task<double> SubsonicBackend::setRating(std::string itemId, double rating) {
  int stars = 0;
  // Any finite rating above 0 gives at least one star, so 0.4 is not taken as clearing. Zero,
  // negative and non-finite values give 0 stars.
  if (std::isfinite(rating) && rating > 0) stars = static_cast<int>(std::clamp(std::round(rating / 2), 1.0, 5.0));
  (void)co_await get("setRating", {{"id", itemId}, {"rating", std::to_string(stars)}});
  const auto kind = itemKinds_.find(itemId);
  // The kind was noted when the item was mapped; an id not seen yet counts as a track.
  const auto which = kind == itemKinds_.end() ? kz::ItemKind::track : kind->second;
  const std::string key = which == kz::ItemKind::album ? "albumId" : which == kz::ItemKind::artist ? "artistId" : "id";
  (void)co_await get(stars == 0 ? "unstar" : "star", {{key, itemId}});
  co_return stars * 2.0;
}

base::Task<> SubsonicBackend::updateMetadata(kz::MetadataEdit) {
  throw kz::UnsupportedError("Subsonic servers do not support metadata editing");
  co_return;
}

base::Task<> SubsonicBackend::updateArtwork(kz::ArtworkEdit) {
  throw kz::UnsupportedError("Subsonic servers do not support artwork editing");
  co_return;
}

base::Task<> SubsonicBackend::updateBackground(kz::ArtworkEdit) {
  throw kz::UnsupportedError("Subsonic servers do not support backgrounds");
  co_return;
}

base::Task<kz::AlbumMerge> SubsonicBackend::mergeAlbums(std::string, std::vector<std::string>) {
  throw kz::UnsupportedError("Subsonic servers do not support merging albums");
  co_return kz::AlbumMerge{};
}

base::Task<std::vector<kz::AlbumMatch>> SubsonicBackend::albumMatches(std::string, std::optional<std::string>,
                                                                      std::optional<std::string>) {
  throw kz::UnsupportedError("Subsonic servers have no album matching");
  co_return std::vector<kz::AlbumMatch>{};
}

}  // namespace backends::subsonic
