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
  /// Needs `ensureInitialized` to have succeeded.
  explicit PlayerBridge(BridgeSettings settings = {});
  ~PlayerBridge() override;

  /// The settings players read when they are made; changes reach players made afterwards.
  BridgeSettings& settings() { return *settings_; }

  /// Makes a player and answers it once libmpv is ready. Fails with PlayerError "error" when the id is taken,
  /// and with the libmpv failure when no player could be made.
  base::Task<std::shared_ptr<AudioPlayer>> createPlayer(std::string id);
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
