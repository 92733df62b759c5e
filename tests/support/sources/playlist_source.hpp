// A FakeSource whose playlists can also be renamed, described, deleted and emptied item by item, and whose item
// reads or deletes can be made to fail one playlist at a time.
#pragma once

#include <set>
#include <string>

#include "support/sources/fake_source.hpp"

namespace support {

class PlaylistSource : public FakeSource {
 public:
  using FakeSource::FakeSource;

  /// Whether a rename keeps the summary it is given (a source that drops descriptions keeps none).
  bool keepsSummaries = true;
  /// Whether a create keeps the summary it is given with the playlist, as the local source does.
  bool createsWithSummary = false;
  /// Whether a create fails after it made the playlist, as when the program ends between the source's writes.
  bool failsAfterCreate = false;
  /// Playlist ids whose items cannot be read, and whose deletes fail.
  std::set<std::string> unreadable;
  std::set<std::string> undeletable;

  base::Task<kz::PlaylistItemList> playlistItems(std::string playlistId) override;
  base::Task<> renamePlaylist(std::string playlistId, std::string title, std::optional<std::string> summary) override;
  base::Task<> deletePlaylist(std::string playlistId) override;
  base::Task<kz::Playlist> createPlaylist(std::string title, std::vector<std::string> trackIds,
                                          std::optional<std::string> summary) override;
  base::Task<> addToPlaylist(std::string playlistId, std::vector<std::string> trackIds) override;
  base::Task<> removeFromPlaylist(std::string playlistId, std::string itemId) override;

 private:
  /// Appends an item for each known track among the ids, in their order.
  void fill(const std::string& playlistId, const std::vector<std::string>& trackIds);

  int nextItem_ = 0;
};

}  // namespace support
