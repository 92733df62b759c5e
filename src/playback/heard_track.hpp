// The music track being heard and how far, for its kept place: a track that becomes current is followed (and
// moved to its kept place once it is ready, when tracks start there), and its place is kept when it is left or
// paused. The player service tells it what happens; the places themselves live in `TrackPlaces`. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "playback/queue_entry.hpp"
#include "playback/track_places.hpp"
#include "player/audio_player.hpp"

namespace playback {

class HeardTrack {
 public:
  /// Keeps the heard track's place in `places` (none keeps nothing).
  void keep(TrackPlaces* places) const;
  /// Keeps the place and stops following the track.
  void leave(TrackPlaces* places);
  /// The player's current music entry (none while a book plays), at `position`: another entry is followed from
  /// there, or from its kept place when `resumes`, unless it was loaded at a saved position.
  void follow(const std::optional<QueueEntry>& current, player::Micros position, TrackPlaces* places, bool resumes);
  /// The next entry followed was loaded at a saved position, or no longer is.
  void setLoadedAtPlace(bool loaded) { loadedAtPlace_ = loaded; }
  /// The person moved within the heard track.
  void moved(player::Micros position) {
    if (heard_) heardAt_ = position;
  }
  /// A playback event of the entry at the player's current index. The kept place to seek the entry to when the
  /// event finds it ready for a pending resume (never in a book); then nothing else of the event counts.
  std::optional<player::Micros> onEvent(const player::PlaybackEvent& event, const QueueEntry& entry, bool inBook);

 private:
  std::optional<QueueEntry> heard_;
  player::Micros heardAt_{0};
  /// A kept place to seek to once its entry is ready, with the entry's id.
  std::optional<std::pair<player::Micros, std::int64_t>> resumeAt_;
  bool loadedAtPlace_ = false;
};

}  // namespace playback
