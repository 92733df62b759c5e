/*
 * Multiplies the user's volume, taken with the loudness level, by two independent fade factors.
 * `setFade`, and `fadeTo` through it, has the result sent again through `changed_`; after the
 * other setters the caller must send it.
 */
#include "playback/volume_mix.hpp"

#include <algorithm>

#include "base/async.hpp"
#include "playback/loudness.hpp"

namespace playback {
namespace {
/// Below this the volume counts as silence.
constexpr double kSilent = 0.005;
/// Below this a volume is never what unmuting restores.
constexpr double kLeastUnmuted = 0.05;
constexpr auto kSaveDelay = std::chrono::milliseconds(600);
constexpr auto kFadeStep = std::chrono::milliseconds(15);
}  // namespace

void VolumeMix::setVolume(double volume) {
  // Snapping to exactly 0 is what lets `toggledMute` recognise silence by `==`.
  volume_ = volume < kSilent ? 0.0 : std::clamp(volume, 0.0, 1.0);
  savePending_ = true;
  auto weak = base::weakFrom(this);
  saveTimer_ = base::after(kSaveDelay, [weak] {
    if (auto self = weak.lock()) self->save();
  });
}

double VolumeMix::toggledMute() {
  if (volume_ == 0) return unmuted_;
  // Muting at 0.03 leaves the older remembered volume in place. The caller passes the result to
  // `setVolume`.
  if (volume_ >= kLeastUnmuted) unmuted_ = volume_;
  return 0;
}

void VolumeMix::keepIn(SavedVolume saved) {
  saved_ = std::move(saved);
  volume_ = saved_.level();
  unmuted_ = saved_.unmuted();
}

void VolumeMix::flush() {
  if (savePending_) save();
}

void VolumeMix::save() {
  saveTimer_ = {};
  savePending_ = false;
  if (volume_ >= kLeastUnmuted) unmuted_ = volume_;
  saved_.save(volume_, unmuted_);
}

double VolumeMix::playerVolume(double levelDb) const { return engineVolume(levelDb, volume_) * sleepFade_ * fade_; }

void VolumeMix::setFade(double factor) {
  fade_ = factor;
  changed_();
}

base::Task<bool> VolumeMix::fadeTo(double target, base::Duration time) {
  // The latest number owns the fade; a newer fade or `stopFades` changes it, and this one quits
  // before writing again.
  const int mine = ++fades_;
  // 300 ms gives 20 steps; under 15 ms still gives one, so the target is reached.
  const int steps = std::max<int>(1, static_cast<int>(time / kFadeStep));
  const double start = fade_;
  for (int i = 1; i <= steps; ++i) {
    co_await base::sleepFor(time / steps);
    if (fades_ != mine) co_return false;
    setFade(start + (target - start) * i / steps);
  }
  co_return true;
}

}  // namespace playback
