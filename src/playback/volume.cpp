// The service's volume: the user's level and muting, what the player is sent, and the fade at quit.
#include <algorithm>
#include <cmath>

#include "base/async.hpp"
#include "base/log.hpp"
#include "playback/player_service.hpp"

namespace playback {
namespace {
/// The quit fade: 40 steps of 20 ms.
constexpr int kQuitSteps = 40;
constexpr auto kQuitStep = std::chrono::milliseconds(20);
}  // namespace

void PlayerService::setVolume(double volume) {
  if (player_->casting()) {
    // Nothing of the level or the fades reaches a speaker: it gets the user's volume as it is.
    castVolume_ = std::clamp(volume, 0.0, 1.0);
    notifyListeners();
    player_->session()->setVolume(static_cast<int>(std::lround(castVolume_ * 100)));
    return;
  }
  volume_->setVolume(volume);
  leveller_->apply();
  notifyListeners();
}

void PlayerService::toggleMute() {
  if (!player_->casting()) {
    setVolume(volume_->toggledMute());
  } else if (castVolume_ != 0) {
    castUnmuted_ = castVolume_;
    setVolume(0);
  } else {
    setVolume(castUnmuted_);
  }
}

void PlayerService::keepVolumeIn(SavedVolume saved) {
  volume_->keepIn(std::move(saved));
  sendVolume();
  notifyListeners();
}

void PlayerService::sendVolume() { base::spawn(player_->setVolume(volume_->playerVolume(leveller_->levelDb()))); }

base::Task<> PlayerService::fadeOutAndStop() {
  // From here on the sequence rests as the quit leaves it: a step under way ends first, and none begins meanwhile.
  auto step = co_await steps_->begin(Step::quitting);
  // A speaker plays on by itself after the program ends: the cast ends first, and nothing resumes here.
  try {
    co_await stopCasting(false, false);
  } catch (const std::exception& error) {
    base::log("cast: did not end at quit: {}", error.what());
  }
  // The track heard at quit starts there again next time.
  heard_.keep(trackPlaces.get());
  volume_->stopFades();
  leveller_->stop();
  try {
    if (player_->playing() && player_->processingState() != player::ProcessingState::completed) {
      const double from = player_->volume();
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

}  // namespace playback
