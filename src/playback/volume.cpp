// The service's volume: the user's level, muting, the play and pause fade, and saving the level.
#include <algorithm>

#include "base/async.hpp"
#include "base/log.hpp"
#include "playback/player_service.hpp"

namespace playback {
namespace {
/// Below this the volume counts as silence.
constexpr double kSilent = 0.005;
/// Below this a volume is never what unmuting restores.
constexpr double kLeastUnmuted = 0.05;
constexpr auto kSaveDelay = std::chrono::milliseconds(600);
constexpr auto kFadeStep = std::chrono::milliseconds(15);
/// The quit fade: 40 steps of 20 ms.
constexpr int kQuitSteps = 40;
constexpr auto kQuitStep = std::chrono::milliseconds(20);
}  // namespace

void PlayerService::setVolume(double volume) {
  volume_ = volume < kSilent ? 0.0 : std::clamp(volume, 0.0, 1.0);
  volumeSavePending_ = true;
  auto weak = base::weakFrom(this);
  volumeSave_ = base::after(kSaveDelay, [weak] {
    if (auto self = weak.lock()) self->saveVolume();
  });
  leveller_->apply();
  notifyListeners();
}

void PlayerService::toggleMute() {
  if (volume_ != 0) {
    if (volume_ >= kLeastUnmuted) unmuted_ = volume_;
    setVolume(0);
  } else {
    setVolume(unmuted_);
  }
}

void PlayerService::keepVolumeIn(SavedVolume saved) {
  savedVolume_ = std::move(saved);
  volume_ = savedVolume_.level();
  unmuted_ = savedVolume_.unmuted();
  sendVolume();
  notifyListeners();
}

void PlayerService::flushVolume() {
  if (volumeSavePending_) saveVolume();
}

void PlayerService::saveVolume() {
  volumeSave_ = {};
  volumeSavePending_ = false;
  if (volume_ >= kLeastUnmuted) unmuted_ = volume_;
  savedVolume_.save(volume_, unmuted_);
}

void PlayerService::sendVolume() {
  base::spawn(player_->setVolume(engineVolume(leveller_->levelDb(), volume_) * sleepFade_ * fade_));
}

base::Task<> PlayerService::fadeOutAndStop() {
  // The track heard at quit starts there again next time.
  keepHeard();
  ++fades_;
  leveller_->stop();
  try {
    if (player_->playing() && player_->processingState() != player::ProcessingState::completed) {
      const double from = player_->local().volume();
      for (int i = 1; i <= kQuitSteps; ++i) {
        co_await player_->setVolume(from * (kQuitSteps - i) / kQuitSteps);
        co_await base::sleepFor(kQuitStep);
      }
    }
    co_await player_->stop();
  } catch (const std::exception& error) {
    base::log("the player did not stop at quit: {}", error.what());
  }
}

base::Task<bool> PlayerService::fadePause(double target) {
  const int mine = ++fades_;
  const int steps = std::max<int>(1, static_cast<int>(fadeTime / kFadeStep));
  const double start = fade_;
  for (int i = 1; i <= steps; ++i) {
    co_await base::sleepFor(fadeTime / steps);
    if (fades_ != mine) co_return false;
    fade_ = start + (target - start) * i / steps;
    sendVolume();
  }
  co_return true;
}

}  // namespace playback
