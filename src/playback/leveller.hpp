// Loudness levelling of the playing queue: which entry's gain the player carries, when a move to another entry
// switches it (a gapless hand-over waits until the old track has stopped sounding), and gliding the level to a new
// target. It only computes the level; the player service folds it into the volume it sends. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.hpp"
#include "base/object.hpp"
#include "playback/loudness.hpp"
#include "playback/loudness_store.hpp"
#include "playback/queue_entry.hpp"
#include "player/audio_player.hpp"

namespace playback {

/// An album being measured: its id, the tracks done and the album's track count.
struct MeasuringAlbum {
  std::string albumId;
  int done = 0;
  int total = 0;
  friend bool operator==(const MeasuringAlbum&, const MeasuringAlbum&) = default;
};

class Leveller : public base::Object {
 public:
  /// `playing` says whether a change would be heard, and so glides; `changed` sends the volume again with the
  /// level as it is now.
  Leveller(std::function<bool()> playing, std::function<void()> changed);

  const LoudnessSettings& settings() const { return settings_; }
  /// New settings; false, changing nothing, when they are the ones in force.
  bool setSettings(LoudnessSettings settings);
  /// The store whose measurements fill the gains of untagged tracks.
  void setStore(std::shared_ptr<LoudnessStore> store);
  /// The track with measured gains where its tags have none.
  kz::Track filled(const kz::Track& track) const;
  /// The level for that track under the settings, or none.
  std::optional<double> levelDbFor(const kz::Track& track) const { return settings_.levelDbFor(filled(track)); }
  /// The level applied now, in dB; glides move it.
  double levelDb() const { return levelDb_; }

  /// The track being measured now (with its album when measured by album); none ends the measuring and applies
  /// the level again, since the measurement may be the levelled track's.
  void setMeasuring(std::optional<std::string> trackId, std::optional<MeasuringAlbum> album);
  const std::optional<std::string>& measuringId() const { return measuringId_; }
  const std::optional<MeasuringAlbum>& measuringAlbum() const { return measuringAlbum_; }

  /// The entry whose level the player carries, or none.
  const std::optional<QueueEntry>& levelled() const { return levelled_; }
  /// Recomputes the level of the levelled entry and sends it; a changed level glides when asked.
  void apply(bool glide = true);
  /// The player moves to `entry`: `skipped` when asked to, and `handsOver` when the player reaches it by itself
  /// from the levelled entry. Only a hand-over near the levelled track's end waits before it switches.
  void moveTo(const QueueEntry& entry, bool skipped, bool handsOver);
  /// A playback event of the entry at the player's current index.
  void onEvent(const QueueEntry& entry, const player::PlaybackEvent& event);
  /// Drops a pending switch and a running glide, for the quit.
  void stop();

 private:
  bool nearEnd() const;
  void switchTo(const QueueEntry& entry);
  /// Moves the level to the target: over 1.5 s while playing when asked, else at once.
  void glideTo(bool glide, double target);

  std::function<bool()> playing_;
  std::function<void()> changed_;
  LoudnessSettings settings_;
  std::shared_ptr<LoudnessStore> store_ = base::make<LoudnessStore>();
  std::optional<std::string> measuringId_;
  std::optional<MeasuringAlbum> measuringAlbum_;
  std::optional<QueueEntry> levelled_;
  player::Micros levelledAt_{0};
  std::optional<player::Micros> levelledLength_;
  std::optional<std::int64_t> pending_;
  base::Timer switchTimer_;
  double levelDb_ = 0;
  double glideFrom_ = 0;
  double glideTarget_ = 0;
  int glideStep_ = 0;
  base::Timer glideTimer_;
};

}  // namespace playback
