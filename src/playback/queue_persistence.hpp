// Keeps the play queue across runs: the entries, the current index and position and the play modes as one JSON
// text under "queue.state", written shortly after every change and regularly while music plays, and read back
// paused, only while every saved track still belongs to the same source. UI thread only.
#pragma once

#include <memory>

#include "base/clock.hpp"
#include "base/json_fwd.hpp"
#include "base/preferences.hpp"
#include "base/signal.hpp"
#include "playback/player_service.hpp"

namespace playback {

class QueuePersistence : public base::Object {
 public:
  QueuePersistence(std::shared_ptr<PlayerService> service, std::shared_ptr<base::Preferences> preferences);

  /// Saves 800 ms after the last change, and every 5 s while playing.
  void attach();
  void detach();
  /// Saves at once.
  void saveNow();
  /// Rebuilds the saved queue into an empty player, paused; true when it did.
  base::Task<bool> restoreFor(BackendPtr backend);
  /// Whether `restoreFor` brought the saved queue back in this run.
  bool restored() const { return restored_; }

  /// Whether every saved track's source tag still names the same source in `backend`.
  static bool stillApplies(const base::Json& saved, const kz::MusicBackend& backend,
                           const std::vector<kz::Track>& tracks);
  /// The saved form of the service's queue, or none when there is nothing to save.
  static std::optional<base::Json> savedForm(const PlayerService& service);

 private:
  void save();

  std::shared_ptr<PlayerService> service_;
  std::shared_ptr<base::Preferences> preferences_;
  base::Subscription changes_;
  base::Timer pending_;
  base::Timer periodic_;
  bool restored_ = false;
};

}  // namespace playback
