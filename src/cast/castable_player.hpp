// The transport the playback engine drives: today the local player; while a speaker plays (later) the same
// operations reach the speaker. The sequence and its modes always live in the local player, reached through
// `local()`. UI thread only.
#pragma once

#include <memory>
#include <optional>

#include "base/object.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "player/audio_player.hpp"

namespace cast {

class CastablePlayer : public base::Object {
 public:
  explicit CastablePlayer(std::shared_ptr<player::AudioPlayer> local);

  /// The local player: its sequence, current index, modes and notifications.
  player::AudioPlayer& local() const { return *local_; }

  base::Task<> play();
  base::Task<> pause();
  /// Stops playback and lets the current file go: the sequence is emptied. Used before a file is rewritten.
  base::Task<> stop();
  /// Seeks in the current entry, or to `position` in the entry at `index`.
  base::Task<> seek(player::Micros position, std::optional<int> index = std::nullopt);
  /// To the start of the entry after the current one under the loop mode; nothing without one.
  base::Task<> seekToNext();
  /// To the start of the entry before the current one under the loop mode; nothing without one.
  base::Task<> seekToPrevious();
  base::Task<> setVolume(double factor);

  bool playing() const;
  player::ProcessingState processingState() const;
  player::Micros position() const;
  /// Whether a speaker has taken over playback.
  bool casting() const { return false; }
  bool castConnecting() const { return false; }

  /// A cast session started, ended or changed.
  base::Signal<>& changes() { return changes_; }

 private:
  std::shared_ptr<player::AudioPlayer> local_;
  base::Signal<> changes_;
};

}  // namespace cast
