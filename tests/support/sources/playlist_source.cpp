/*
 * Adds playlist changes that show up in later reads: created and added tracks become entries in
 * playlistEntries, which removals and deletes then take away. Creating and adding run the
 * FakeSource method first, for its log and planted failure, and then fill in the entries.
 */
#include "support/sources/playlist_source.hpp"

#include <algorithm>
#include <stdexcept>

namespace support {

base::Task<kz::PlaylistItemList> PlaylistSource::playlistItems(std::string playlistId) {
  // Thrown ahead of the FakeSource read, so this refusal leaves no line in calls.
  if (unreadable.contains(playlistId)) throw std::runtime_error("items of " + playlistId + " unreadable");
  co_return co_await FakeSource::playlistItems(std::move(playlistId));
}

base::Task<> PlaylistSource::renamePlaylist(std::string playlistId, std::string title,
                                            std::optional<std::string> summary) {
  calls.push_back("renamePlaylist " + playlistId + " " + title);
  if (failure) std::rethrow_exception(failure);
  for (auto& playlist : playlistList) {
    if (playlist->id != playlistId) continue;
    playlist = playlist.copyWith([&](kz::PlaylistData& data) {
      data.title = title;
      // A rename without a summary leaves the old one in place.
      if (keepsSummaries && summary) data.summary = summary;
    });
    co_return;
  }
  throw std::runtime_error("no playlist " + playlistId);
}

base::Task<> PlaylistSource::deletePlaylist(std::string playlistId) {
  calls.push_back("deletePlaylist " + playlistId);
  // Refuses before anything is erased, so the playlist and its entries stay, though the attempt is
  // logged.
  if (undeletable.contains(playlistId)) throw std::runtime_error("the server refused");
  std::erase_if(playlistList, [&](const kz::Playlist& playlist) { return playlist->id == playlistId; });
  playlistEntries.erase(playlistId);
  co_return;
}

base::Task<> PlaylistSource::addToPlaylist(std::string playlistId, std::vector<std::string> trackIds) {
  co_await FakeSource::addToPlaylist(playlistId, trackIds);
  fill(playlistId, trackIds);
}

base::Task<kz::Playlist> PlaylistSource::createPlaylist(std::string title, std::vector<std::string> trackIds,
                                                        std::optional<std::string> summary) {
  // trackIds is copied, not moved, because fill() still needs it below. The summary is held back
  // here and set afterwards only if both flags allow it.
  auto playlist = co_await FakeSource::createPlaylist(std::move(title), trackIds, std::nullopt);
  if (createsWithSummary && keepsSummaries) {
    playlist = playlist.copyWith([&](kz::PlaylistData& data) { data.summary = summary; });
    // The playlist just made is the last in the list, so the listed copy gets the summary as well
    // as the returned one.
    playlistList.back() = playlist;
  }
  fill(playlist->id, trackIds);
  // By now the playlist and its entries exist, so the caller sees an error while a later read
  // finds the playlist.
  if (failsAfterCreate) throw std::runtime_error("the connection dropped after the create");
  co_return playlist;
}

// Item ids count up across all playlists, so a track added twice gives two items that can be
// removed separately. From a fresh source, t1, t9, t2 with t9 unknown gives i1 for t1 and i2 for
// t2.
void PlaylistSource::fill(const std::string& playlistId, const std::vector<std::string>& trackIds) {
  auto& entries = playlistEntries[playlistId];
  for (const auto& id : trackIds) {
    const auto found = std::ranges::find_if(trackList, [&](const kz::Track& track) { return track->id == id; });
    if (found != trackList.end()) entries.push_back({"i" + std::to_string(++nextItem_), *found});
  }
}

base::Task<> PlaylistSource::removeFromPlaylist(std::string playlistId, std::string itemId) {
  calls.push_back("removeFromPlaylist " + playlistId + " " + itemId);
  if (failure) std::rethrow_exception(failure);
  // An item id that is not there removes nothing and raises no error.
  std::erase_if(playlistEntries[playlistId],
                [&](const kz::PlaylistItem& item) { return item.playlistItemID == itemId; });
  co_return;
}

}  // namespace support
