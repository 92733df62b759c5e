// Counts plays for the scrobblers: the time a track is heard is measured on the monotonic clock while the player
// plays it (pauses and the part skipped by a seek are not heard), and a play counts once it reaches half the track
// or four minutes, whichever comes first (four minutes for a track of unknown length). A counted play goes to every
// scrobbler with the time it began. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/clock.hpp"
#include "base/object.hpp"
#include "base/signal.hpp"
#include "kz_core/track.hpp"
#include "scrobble/scrobble_service.hpp"

namespace playback {
class PlayerService;
}

namespace scrobble {

/// What the counter reads of the player.
struct PlayerView {
  /// The queue entry that plays: the same track queued twice is two plays.
  std::optional<std::int64_t> entry;
  std::optional<kz::Track> track;
  bool playing = false;
  std::chrono::microseconds position{0};
};

class PlayCounter : public base::Object {
 public:
  static constexpr base::Duration kTick = std::chrono::seconds(5);
  /// A play counts after at most this much heard time.
  static constexpr base::Duration kMostNeeded = std::chrono::seconds(240);

  explicit PlayCounter(std::vector<std::shared_ptr<ScrobbleService>> scrobblers, base::Duration tick = kTick);

  /// Follows the player's changes and positions from now on.
  void follow(std::shared_ptr<playback::PlayerService> player);
  /// Takes the player as it is now.
  void observe(const PlayerView& view);
  /// Adds the time heard up to now and hands on a play that has reached its mark (the quit hook's last count).
  void tick();

  /// How long a track of that length must be heard to count (zero: unknown).
  static base::Duration neededFor(std::chrono::milliseconds length);

 private:
  struct Current {
    std::int64_t entry = 0;
    kz::Track track;
    std::optional<std::int64_t> startedAtMs;
    base::Duration heard{0};
    /// Since when it plays, while it plays.
    std::optional<base::TimePoint> since;
    bool counted = false;
    std::chrono::microseconds lastPosition{0};
  };
  void begin(std::int64_t entry, const kz::Track& track);
  void startTicking();

  std::vector<std::shared_ptr<ScrobbleService>> scrobblers_;
  base::Duration tickEvery_;
  std::optional<Current> current_;
  std::shared_ptr<playback::PlayerService> player_;
  base::Subscription changes_;
  base::Subscription progress_;
  base::Timer ticker_;
};

}  // namespace scrobble
