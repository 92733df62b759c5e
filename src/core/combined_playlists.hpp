// Playlists across sources: a playlist lives in one source and holds only that source's tracks; every operation is
// sent to the source its id names, and a new playlist is made where its tracks live.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/object.hpp"
#include "core/combined_core.hpp"
#include "kz_core/playlist.hpp"

namespace core {

class CombinedPlaylists : public base::Object {
 public:
  explicit CombinedPlaylists(std::shared_ptr<CombinedCore> core) : core_(std::move(core)) {}

  base::Task<kz::Playlist> createPlaylist(std::string title, std::vector<std::string> trackIds,
                                          std::optional<std::string> home, std::optional<std::string> summary);
  base::Task<> addToPlaylist(std::string playlistId, std::vector<std::string> trackIds);
  base::Task<kz::PlaylistItemList> playlistItems(std::string playlistId);
  base::Task<> removeFromPlaylist(std::string playlistId, std::string itemId);
  base::Task<> movePlaylistItem(std::string playlistId, std::string itemId, std::optional<std::string> afterItemId);
  base::Task<> renamePlaylist(std::string playlistId, std::string title, std::optional<std::string> summary);
  base::Task<> deletePlaylist(std::string playlistId);
  base::Task<> setPlaylistCover(std::string playlistId, kz::Bytes image);

  /// The tag of the source where a new playlist of these tracks is made.
  std::string homeFor(const std::vector<std::string>& trackIds, const std::optional<std::string>& home) const;
  /// The ids, in order, that may go into the playlist: those of its own source.
  std::vector<std::string> addableTo(const std::string& playlistId, const std::vector<std::string>& trackIds) const;
  /// Where a playlist can be made: the servers in order, then the local folders.
  std::vector<std::string> playlistHomes() const;

 private:
  std::shared_ptr<CombinedCore> core_;
};

}  // namespace core
