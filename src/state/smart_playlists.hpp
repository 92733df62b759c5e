// The smart playlists of the combined library: their rules (kept in the playlist's description where the source
// keeps one, else in a preference on this computer), the tracks the rules pick from a library, and creating and
// bringing playlists up to date with their rules. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>

#include "base/object.hpp"
#include "base/preferences.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "kz_core/album.hpp"
#include "kz_core/playlist.hpp"
#include "kz_core/track.hpp"
#include "smart/rules.hpp"

namespace core {
class CombinedBackend;
}

namespace state {

class PlaylistsStore;

/// How many track ids one create or add request carries at most.
inline constexpr std::size_t kPlaylistBatch = 200;

class SmartPlaylists : public base::Object, public base::ChangeNotifier {
 public:
  explicit SmartPlaylists(std::shared_ptr<base::Preferences> preferences);

  /// The ids of the libraries that hold audiobooks, whose tracks never enter a smart playlist.
  void setBookLibraries(std::function<std::set<std::string>()> provider) { bookLibraries_ = std::move(provider); }

  /// The rules kept on this computer, else those in the playlist's description; none for an ordinary playlist.
  std::optional<smart::SmartRules> rulesOf(const core::CombinedBackend& library, const kz::Playlist& playlist) const;
  bool isSmart(const core::CombinedBackend& library, const kz::Playlist& playlist) const {
    return rulesOf(library, playlist).has_value();
  }
  /// Drops the rules kept for a playlist that was deleted.
  void forget(const core::CombinedBackend& library, const std::string& playlistId);

  /// The tracks the rules pick for the playlist (none: a new one) among the library's own tracks of its home, in
  /// one pass.
  kz::TrackList pick(const core::CombinedBackend& library, const smart::SmartRules& rules, const kz::AlbumList& albums,
                     const std::optional<std::string>& playlistId, const kz::TrackList& tracks);
  /// The same in time slices; the playlist's present tracks keep their places in a random order.
  base::Task<kz::TrackList> pickInSlices(std::shared_ptr<core::CombinedBackend> library, smart::SmartRules rules,
                                         kz::AlbumList albums, kz::TrackList tracks, kz::TrackList current = {},
                                         std::optional<std::string> home = std::nullopt);

  /// Creates the playlist with the picked tracks, in batches, and its rules in its description where the source can
  /// write both in one step. Where it cannot, the rules follow the playlist, and a preference names the create
  /// until they are kept, so that `finishCreates` can mend a create the program did not live to finish.
  base::Task<kz::Playlist> create(std::shared_ptr<core::CombinedBackend> library,
                                  std::shared_ptr<PlaylistsStore> playlists, std::string name, smart::SmartRules rules,
                                  kz::TrackList picked);
  /// Keeps the new rules and name and brings the tracks in line. When the source refuses the new name, the rules
  /// are still kept and the tracks brought in line, and then the refusal is passed on.
  base::Task<kz::Playlist> update(std::shared_ptr<core::CombinedBackend> library,
                                  std::shared_ptr<PlaylistsStore> playlists, kz::Playlist playlist, std::string name,
                                  smart::SmartRules rules, kz::AlbumList albums, kz::TrackList tracks);
  /// Gives their rules to the playlists that a create cut short left without them (see `create`), once their source
  /// is connected, and forgets the creates that made no playlist. Creates still under way are left to finish.
  base::Task<> finishCreates(std::shared_ptr<core::CombinedBackend> library, std::shared_ptr<PlaylistsStore> playlists);
  /// Removes the items the rules no longer pick and adds those they newly pick; true when anything changed.
  /// Refreshes of one playlist run one after the other.
  base::Task<bool> refresh(std::shared_ptr<core::CombinedBackend> library, kz::Playlist playlist,
                           smart::SmartRules rules, kz::AlbumList albums, kz::TrackList tracks);

 private:
  struct Kept {
    std::optional<kz::Playlist> reloaded;
    std::exception_ptr renameFailure;
  };
  struct Running {
    std::uint64_t serial = 0;
    base::Task<bool> task;
  };

  std::string keyOf(const core::CombinedBackend& library, const std::string& playlistId) const;
  base::Task<Kept> keep(std::shared_ptr<core::CombinedBackend> library, std::shared_ptr<PlaylistsStore> playlists,
                        std::string playlistId, std::string name, smart::SmartRules rules);
  base::Task<bool> refreshAfter(std::optional<base::Task<bool>> previous, std::uint64_t serial,
                                std::shared_ptr<core::CombinedBackend> library, kz::Playlist playlist,
                                smart::SmartRules rules, kz::AlbumList albums, kz::TrackList tracks);
  base::Task<bool> bringInLine(std::shared_ptr<core::CombinedBackend> library, kz::Playlist playlist,
                               smart::SmartRules rules, kz::AlbumList albums, kz::TrackList tracks);

  std::shared_ptr<base::Preferences> preferences_;
  std::shared_ptr<std::mt19937_64> random_;
  std::function<std::set<std::string>()> bookLibraries_ = [] { return std::set<std::string>{}; };
  std::map<std::string, Running> running_;
  std::uint64_t serial_ = 0;
  /// The preferences naming the creates under way in this run, which `finishCreates` leaves alone.
  std::set<std::string> creating_;
  /// Whether a `finishCreates` runs; another one called meanwhile has nothing to add.
  bool finishing_ = false;
};

/// The preference that keeps a playlist's rules: "smart.rules.", the owning source's id, "." and the raw id.
std::string smartRulesKey(const std::string& sourceId, const std::string& rawPlaylistId);
/// The preference that names a smart playlist's create until its rules are kept: "smart.creating.", the home
/// source's id, "." and the name.
std::string smartCreatingKey(const std::string& sourceId, const std::string& name);

}  // namespace state
