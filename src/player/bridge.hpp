// The player bridge: the players of the playback engine by id, the settings they start with, and the operations
// that reach all of them (the equaliser's filters, "is anything playing", a property of whichever player plays a
// location). The start routine makes one for the run. UI thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/task.hpp"
#include "player/audio_player.hpp"

namespace player {

class PlayerBridge : public base::Object {
 public:
  /// Needs `ensureInitialized` to have succeeded, or `libraryLoaded`, when given, to be the loading under way:
  /// players made before it ends wait for it, and fail with its failure.
  explicit PlayerBridge(BridgeSettings settings = {}, std::optional<base::Task<>> libraryLoaded = std::nullopt);
  ~PlayerBridge() override;

  /// The settings players read when they are made; changes reach players made afterwards.
  BridgeSettings& settings() { return *settings_; }

  /// Makes a player and answers it once libmpv is ready. Fails with PlayerError "error" when the id is taken,
  /// and with the libmpv failure when no player could be made.
  base::Task<std::shared_ptr<AudioPlayer>> createPlayer(std::string id);
  /// Makes a player and answers it at once, while its libmpv player is made off the UI thread: what it is asked
  /// meanwhile waits for that, and what it reports is its empty state until then (see `AudioPlayer::created`). A
  /// player that could not be made leaves the bridge. Throws PlayerError "error" when the id is taken.
  std::shared_ptr<AudioPlayer> makePlayer(std::string id);
  /// Releases the player; a second call for the same id waits for the first. Fails with PlayerError "error" for
  /// an unknown id.
  base::Task<> disposePlayer(std::string id);
  base::Task<> disposeAllPlayers();
  std::shared_ptr<AudioPlayer> player(const std::string& id) const;

  /// Remembers the chain for later players and sets it on every player, one after another.
  base::Task<> setAudioFilters(std::string chain);
  /// Changes one filter value live on every player; false when a player that plays refused it.
  base::Task<bool> audioFilterCommand(std::string command, std::string argument, std::string target);
  bool anyPlaying() const;
  /// A libmpv property of the first player whose current entry is `uri` (compared after normalisation);
  /// nothing when no player plays it.
  base::Task<std::optional<std::string>> propertyOf(std::string uri, std::string name);

 private:
  std::vector<std::shared_ptr<AudioPlayer>> snapshot() const;
  base::Task<> forgetIfFailed(std::string id, std::shared_ptr<AudioPlayer> player);

  std::shared_ptr<BridgeSettings> settings_;
  std::shared_ptr<PlayerShared> shared_;
  std::map<std::string, std::shared_ptr<AudioPlayer>> players_;
  std::map<std::string, base::Task<>> disposals_;
};

/// The libmpv options of a decode into a headerless PCM file at `path`: `format` ("s16", "s32") at `rate` in
/// `channels` ("stereo", "mono"), at
/// full volume without replay gain, with nothing of the user's libmpv set-up (configuration, scripts, key bindings)
/// taking part.
std::vector<std::pair<std::string, std::string>> pcmFileOptions(const std::string& path, const std::string& format,
                                                                int rate, const std::string& channels);

}  // namespace player
