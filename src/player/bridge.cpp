/*
 * Keeps the players in a map by id and hands each of them the same settings and shared state. A
 * player enters the map before its libmpv player is ready, and leaves it when creation fails or
 * when its release is asked for. Calls that wait on several players walk a snapshot, because the
 * map can change while a coroutine is suspended.
 */
#include "player/bridge.hpp"

#include "base/log.hpp"
#include "player/library.hpp"
#include "player/native_player.hpp"

namespace player {

PlayerBridge::PlayerBridge(BridgeSettings settings, std::optional<base::Task<>> libraryLoaded)
    : settings_(std::make_shared<BridgeSettings>(std::move(settings))), shared_(std::make_shared<PlayerShared>()) {
  if (libraryLoaded)
    shared_->library = std::move(*libraryLoaded);
  else
    libraryPath();  // fails with NotInitialized before the library is resolved
}

PlayerBridge::~PlayerBridge() = default;

std::vector<std::shared_ptr<AudioPlayer>> PlayerBridge::snapshot() const {
  std::vector<std::shared_ptr<AudioPlayer>> out;
  out.reserve(players_.size());
  for (const auto& [id, player] : players_) out.push_back(player);
  return out;
}

std::shared_ptr<AudioPlayer> PlayerBridge::player(const std::string& id) const {
  auto found = players_.find(id);
  return found == players_.end() ? nullptr : found->second;
}

std::shared_ptr<AudioPlayer> PlayerBridge::makePlayer(std::string id) {
  if (players_.contains(id)) throw PlayerError("error", "Player " + id + " already exists!");
  base::log("player: instantiating new player {}", id);
  auto player = AudioPlayer::make(id, settings_, shared_);
  // Entered before creation has finished, so a second call with the same id throws even while the
  // first player is still being made.
  players_.emplace(id, player);
  base::spawn(forgetIfFailed(std::move(id), player));
  return player;
}

base::Task<> PlayerBridge::forgetIfFailed(std::string id, std::shared_ptr<AudioPlayer> player) {
  try {
    co_await player->created();
  } catch (const std::exception& error) {
    base::log("player: player {} could not be made: {}", id, error.what());
    // The id alone is not enough: after the wait it may belong to a newer player, which must stay
    // in the map.
    if (auto found = players_.find(id); found != players_.end() && found->second == player) players_.erase(found);
    co_return;
  }
  base::log("player: player ready! (players: {})", players_.size());
}

// This wait and the one in `forgetIfFailed` see the same failure in either order; whichever runs
// second finds the entry gone and erases nothing.
base::Task<std::shared_ptr<AudioPlayer>> PlayerBridge::createPlayer(std::string id) {
  auto player = makePlayer(id);
  try {
    co_await player->created();
  } catch (...) {
    // Gone before this answer, so that the id may be made again at once.
    if (auto found = players_.find(id); found != players_.end() && found->second == player) players_.erase(found);
    throw;
  }
  co_return player;
}

base::Task<> PlayerBridge::disposePlayer(std::string id) {
  // Looked up before `players_`, which the first call has already taken the id out of; otherwise a
  // repeated call would fail as unknown.
  if (auto running = disposals_.find(id); running != disposals_.end()) {
    base::log("player: disposal of {} was asked more than once", id);
    // A copy, since the first call erases the map entry once the release ends, while this one may
    // still be waiting.
    auto task = running->second;
    co_await task;
    co_return;
  }
  auto found = players_.find(id);
  if (found == players_.end()) throw PlayerError("error", "Player " + id + " doesn't exist.");
  auto player = found->second;
  players_.erase(found);
  base::log("player: disposing player {}", id);
  auto release = player->release();
  disposals_.emplace(id, release);
  try {
    co_await release;
  } catch (...) {
    disposals_.erase(id);
    throw;
  }
  disposals_.erase(id);
  base::log("player: player {} disposed!", id);
}

base::Task<> PlayerBridge::disposeAllPlayers() {
  base::log("player: disposing of all players...");
  std::vector<base::Task<>> releases;
  for (const auto& player : snapshot()) releases.push_back(player->release());
  // Cleared before the first wait, so no lookup finds a player that is being released.
  players_.clear();
  for (auto& release : releases) co_await release;
}

base::Task<> PlayerBridge::setAudioFilters(std::string chain) {
  // Stored before the waits: a player made during them is not in the snapshot and gets the chain
  // from the settings.
  settings_->audioFilters = chain;
  for (const auto& player : snapshot()) co_await player->setFilters(chain);
}

base::Task<bool> PlayerBridge::audioFilterCommand(std::string command, std::string argument, std::string target) {
  bool ok = true;
  for (const auto& player : snapshot()) {
    const bool accepted = player->filterCommand(command, argument, target);
    // A refusal counts only from a player that plays, and the loop still goes on to the rest. With
    // an idle player refusing and a playing one accepting, the answer is true, as it is with no
    // players.
    if (!accepted && player->playing()) ok = false;
  }
  co_return ok;
}

bool PlayerBridge::anyPlaying() const {
  for (const auto& [id, player] : players_)
    if (player->playing()) return true;
  return false;
}

base::Task<std::optional<std::string>> PlayerBridge::propertyOf(std::string uri, std::string name) {
  // Only the argument is normalised here, so the comparison relies on `currentUri` being in that
  // form already.
  const std::string wanted = normalizeUri(uri);
  for (const auto& player : snapshot()) {
    if (player->released() || player->currentUri().empty() || player->currentUri() != wanted) continue;
    co_return co_await player->property(name);
  }
  co_return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> pcmFileOptions(const std::string& path, const std::string& format,
                                                                int rate, const std::string& channels) {
  return {{"config", "no"},
          {"load-scripts", "no"},
          {"input-default-bindings", "no"},
          {"input-media-keys", "no"},
          {"ao", "pcm"},
          {"ao-pcm-waveheader", "no"},
          {"ao-pcm-file", path},
          {"audio-format", format},
          {"audio-samplerate", std::to_string(rate)},
          {"audio-channels", channels},
          {"replaygain", "no"},
          {"volume", "100"},
          {"cache-on-disk", "no"},
          {"demuxer-max-bytes", "8MiB"},
          {"demuxer-max-back-bytes", "0"},
          {"network-timeout", "30"}};
}

}  // namespace player
