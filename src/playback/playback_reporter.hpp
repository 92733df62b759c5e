// Tells the source that owns the playing track what the player does: when a play starts, pauses or resumes,
// every 10 s while it plays, and once more as stopped, at the place it really ended, when another entry (or
// nothing) takes its place, the queue plays out at its end, or the same entry goes round again from its start
// after most of it played (repeat one, a queue of one under repeat all), which begins a new play. That place
// follows the player's progress, so a track that ends between two reports still stops where it ended. Each report
// goes through the combined library to the owning source and is not awaited, retried or queued. UI thread only.
#pragma once

#include <memory>
#include <optional>

#include "base/clock.hpp"
#include "base/object.hpp"
#include "base/signal.hpp"
#include "kz_core/music_backend.hpp"
#include "kz_core/playback.hpp"
#include "playback/player_service.hpp"

namespace playback {

class PlaybackReporter : public base::Object {
 public:
  explicit PlaybackReporter(std::shared_ptr<PlayerService> service);

  /// Listens to the service's changes; call once.
  void attach();

 private:
  void changed();
  /// Follows the player's position within the reported play; true when it went back to the start of the entry
  /// after passing most of it, which ends that play and begins (and reports) a new one.
  bool follow();
  /// Takes the player's position as the last one when it is trustworthy.
  void notePosition();
  /// Stops the reported play at its last position, once: a play that ended is not stopped again.
  void stopReported();
  void report(const kz::Track& track, const BackendPtr& library, kz::PlaybackState state, Micros position) const;

  std::shared_ptr<PlayerService> service_;
  base::Subscription changes_;
  base::Subscription progress_;
  std::optional<kz::Track> reported_;
  /// The queue entry whose play is reported.
  std::optional<std::int64_t> reportedEntry_;
  BackendPtr reportedLibrary_;
  bool wasPlaying_ = false;
  /// The reported play has been stopped at the queue's end; playing the track again begins a new one.
  bool ended_ = false;
  Micros lastPosition_{0};
  base::Timer timer_;
};

}  // namespace playback
