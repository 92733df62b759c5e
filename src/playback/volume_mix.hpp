// What the player's volume is made of besides the loudness level: the user's volume (muting remembers it, and a
// change is saved once it has rested), the play and pause fade, and the sleep timer's fade. UI thread only.
#pragma once

#include <functional>

#include "base/clock.hpp"
#include "base/object.hpp"
#include "base/task.hpp"
#include "playback/saved_volume.hpp"

namespace playback {

class VolumeMix : public base::Object {
 public:
  /// `changed` sends the volume again; a fade calls it at every step.
  explicit VolumeMix(std::function<void()> changed) : changed_(std::move(changed)) {}

  /// The user's volume, 0 to 1.
  double volume() const { return volume_; }
  /// Sets the user's volume (below 0.005 counts as 0) and saves it once it has rested.
  void setVolume(double volume);
  /// The volume a mute toggle sets: 0, remembering the volume, or the remembered one.
  double toggledMute();
  /// Takes the store of the saved volumes and reads both.
  void keepIn(SavedVolume saved);
  /// Saves a pending change now.
  void flush();

  /// The player's volume for that level.
  double playerVolume(double levelDb) const;
  /// The sleep timer's fade factor, 0 to 1.
  void setSleepFade(double factor) { sleepFade_ = factor; }

  /// The play and pause fade's factor, 0 to 1.
  double fade() const { return fade_; }
  /// Sets the fade's factor at once.
  void setFade(double factor);
  /// Ends a running fade at its next step.
  void stopFades() { ++fades_; }
  /// Moves the fade's factor to the target over that time; false when another fade or a stop overtook it.
  base::Task<bool> fadeTo(double target, base::Duration time);

 private:
  void save();

  std::function<void()> changed_;
  double volume_ = 1.0;
  double unmuted_ = 1.0;
  SavedVolume saved_;
  base::Timer saveTimer_;
  bool savePending_ = false;
  double sleepFade_ = 1.0;
  double fade_ = 1.0;
  int fades_ = 0;
};

}  // namespace playback
