// The playlists of the combined library as the screens show them: in the user's own order for the current set of
// sources (or A to Z), without those waiting out their undo time before deletion, and with what each playlist is
// known to hold, so that screens can show only the playlists of the chosen libraries. Writes go to the combined
// library, after which the store reloads. UI thread only.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "base/completer.hpp"
#include "base/object.hpp"
#include "base/preferences.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "kz_core/bytes.hpp"
#include "kz_core/playlist.hpp"

namespace core {
class CombinedBackend;
}

namespace state {

/// How long a deleted playlist can be brought back before the delete is sent.
inline constexpr base::Duration kPlaylistUndoTime = std::chrono::seconds(5);

/// One playlist delete that waits for its time or for the source's answer. Shared by the store and the caller that
/// shows the undo notice.
struct PendingDelete {
  kz::Playlist playlist;
  std::int64_t dueMs = 0;  ///< wall time at which the delete is sent; the undo notice is timed from it
  std::shared_ptr<core::CombinedBackend> library;
  base::Timer timer;
  bool committed = false;
  /// Set when the source refused or failed the delete.
  std::exception_ptr error;

  /// True when the playlist was deleted; false when the delete was undone or failed.
  base::Task<bool> completion() const { return done_.task(); }

 private:
  friend class PlaylistsStore;
  base::Completer<bool> done_;
};

/// Which libraries' playlists a screen shows: the selected combined library ids, or none for all.
using LibrarySelection = std::optional<std::set<std::string>>;

class PlaylistsStore : public base::Object, public base::ChangeNotifier {
 public:
  explicit PlaylistsStore(std::shared_ptr<base::Preferences> preferences);

  /// The playlists screens see, in display order.
  const std::vector<kz::Playlist>& shown() const { return shown_; }
  bool loaded() const { return loaded_; }
  /// Whether the user set an order of their own (a drag did; "Sort A to Z" removes it).
  bool hasUserOrder() const { return userOrder_.has_value(); }

  /// Reloads from every source (library filter not applied) unless already loaded and not forced; answers the
  /// shown playlists. A failure is passed on and the previous lists stay.
  base::Task<std::vector<kz::Playlist>> load(std::shared_ptr<core::CombinedBackend> library, bool force = false);

  std::vector<kz::Playlist> visibleFor(const LibrarySelection& selection) const;
  /// A playlist not learned yet, or learned with no libraries, is visible everywhere.
  bool isVisible(const std::string& playlistId, const LibrarySelection& selection) const;
  /// How many shown playlists have not been learned yet.
  int unlearned() const;
  /// The shown playlists that hold items of the album or some of the tracks, with how many.
  std::vector<std::pair<kz::Playlist, int>> holding(const std::optional<std::string>& albumId,
                                                    const std::set<std::string>& trackIds) const;

  /// Reads the items of the shown playlists not learned yet, four at a time, notifying after each four.
  base::Task<> learnLibraries(std::shared_ptr<core::CombinedBackend> library);
  /// Records what a playlist holds, and how many items, after someone read its items.
  void noteItems(const std::string& playlistId, const kz::PlaylistItemList& items, bool notify = true);

  /// Applies a new order given as the ids of the playlists a screen shows, in their new order.
  void reorder(const std::vector<std::string>& shownIds);
  void sortAToZ();

  base::Task<kz::Playlist> create(std::shared_ptr<core::CombinedBackend> library, std::string name,
                                  std::optional<std::string> home = std::nullopt,
                                  std::vector<std::string> trackIds = {},
                                  std::optional<std::string> summary = std::nullopt);
  base::Task<> rename(std::shared_ptr<core::CombinedBackend> library, std::string playlistId, std::string name);
  base::Task<> setCover(std::shared_ptr<core::CombinedBackend> library, std::string playlistId, kz::Bytes image);
  base::Task<> addTracks(std::shared_ptr<core::CombinedBackend> library, std::string playlistId,
                         std::vector<std::string> trackIds);

  /// Hides the playlist and sends its delete after the undo time; any other waiting delete is sent at once.
  std::shared_ptr<PendingDelete> deleteLater(std::shared_ptr<core::CombinedBackend> library, kz::Playlist playlist);
  /// True when the delete was still waiting and is now cancelled.
  bool undoDelete(const std::string& playlistId);
  /// Sends every waiting delete now; ends when all have been answered.
  base::Task<std::vector<bool>> flushDeletes();

  /// Forgets everything for a new set of sources; deletes already waiting are sent, their answers ignored.
  void reset();
  /// Stops the delete timers without sending their deletes.
  void dispose();

 private:
  struct Learned {
    std::set<std::string> libraries;
    std::map<std::string, int> albums;
    std::set<std::string> tracks;
    friend bool operator==(const Learned&, const Learned&) = default;
  };

  void arrange();
  std::vector<std::string> aToZIds() const;
  void saveOrder();
  std::shared_ptr<PendingDelete> pendingFor(const std::string& playlistId) const;
  void dropPending(const std::shared_ptr<PendingDelete>& pending);
  base::Task<bool> commit(std::shared_ptr<PendingDelete> pending);
  base::Task<> send(std::shared_ptr<PendingDelete> pending, std::uint64_t generation);

  std::shared_ptr<base::Preferences> preferences_;
  std::vector<kz::Playlist> all_;
  std::vector<kz::Playlist> arranged_;
  std::vector<kz::Playlist> shown_;
  bool loaded_ = false;
  std::optional<std::string> orderKey_;
  std::optional<std::vector<std::string>> userOrder_;
  std::vector<std::shared_ptr<PendingDelete>> pending_;  // in the order the deletes were asked for
  std::map<std::string, Learned> learned_;
  bool learning_ = false;
  std::uint64_t generation_ = 0;
};

/// The preference that holds the user's playlist order for an order key.
std::string playlistOrderKey(const std::string& orderKey);

}  // namespace state
