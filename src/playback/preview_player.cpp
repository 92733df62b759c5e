/*
 * Plays one short clip on a separate player registered as "preview" while the main player waits.
 * PreviewPlayer::play first ends the clip before it, pauses the main player if it is playing, then
 * hands the address to PreviewEngine, which makes its player on first use. The clip ends through
 * finish, reached by a stop, by the engine's ended signal or by the main player starting again.
 * State can change during every wait, so clip_, preview_ and disposed_ are checked again
 * afterwards.
 */
#include "playback/preview_player.hpp"

#include <algorithm>
#include <utility>

#include "playback/loudness.hpp"

namespace playback {

PreviewEngine::PreviewEngine(std::shared_ptr<player::PlayerBridge> bridge) : bridge_(std::move(bridge)) {}

base::Task<> PreviewEngine::play(std::string address, double volume) {
  if (disposed_) throw std::logic_error("The preview player has been disposed.");
  if (!player_) {
    // Clips asked close together share one making of the player.
    if (!making_) making_ = bridge_->createPlayer("preview");
    auto making = *making_;
    std::shared_ptr<player::AudioPlayer> made;
    try {
      made = co_await making;
    } catch (...) {
      making_.reset();  // the next clip tries again
      throw;
    }
    if (disposed_) throw std::logic_error("The preview player has been disposed.");
    // Another play that shared the same making may have set player_ during the wait; setting it
    // twice would also listen twice.
    if (!player_) {
      player_ = std::move(made);
      auto weak = base::weakFrom(this);
      events_ = player_->playbackEvents().listen([weak](const player::PlaybackEvent& event) {
        auto self = weak.lock();
        if (self && (event.processingState == player::ProcessingState::completed || event.errorCode))
          self->ended_.emit();
      });
    }
  }
  co_await player_->setVolume(volume);
  co_await player_->load({player::Source{.uri = address}}, std::nullopt, std::nullopt);
  co_await player_->play();
}

base::Task<> PreviewEngine::stop() {
  if (!player_) co_return;
  co_await player_->pause();
  co_await player_->clear();
}

base::Task<> PreviewEngine::setVolume(double volume) {
  if (player_) co_await player_->setVolume(volume);
}

base::Task<> PreviewEngine::dispose() {
  if (disposed_) co_return;
  disposed_ = true;
  events_.reset();
  player_.reset();
  // A making still under way is awaited, so that a player finished after disposed_ was set is
  // still found and released below.
  if (auto making = std::exchange(making_, std::nullopt)) {
    try {
      co_await *making;
    } catch (...) {
      co_return;  // no player was made
    }
  }
  if (bridge_->player("preview")) co_await bridge_->disposePlayer("preview");
}

PreviewPlayer::PreviewPlayer(std::shared_ptr<PlayerService> service, std::shared_ptr<player::PlayerBridge> bridge)
    : service_(std::move(service)), engine_(base::make<PreviewEngine>(std::move(bridge))) {}

void PreviewPlayer::start() {
  auto weak = base::weakFrom(this);
  subscriptions_.push_back(engine_->ended().listen([weak] {
    if (auto self = weak.lock()) base::spawn(self->finish(true));
  }));
  subscriptions_.push_back(service_->listen([weak] {
    if (auto self = weak.lock()) self->mainChanged();
  }));
}

double PreviewPlayer::volumeNow() const { return engineVolume(std::nullopt, service_->volume()); }

base::Task<> PreviewPlayer::play(std::string key, ApplePreview preview) {
  // finish clears resumeMain_, so the wish is carried over: if clip A paused the music, clip B
  // finds it not playing, yet ending B must still resume it.
  const bool keep = resumeMain_;
  co_await finish(false);
  resumeMain_ = keep;
  const int mine = ++clip_;
  key_ = key;
  preview_ = preview;
  loading_ = true;
  notifyListeners();
  if (service_->playing()) {
    resumeMain_ = true;
    // The pause notifies mainChanged as well; this flag keeps it from acting on a change made
    // here.
    pausingMain_ = true;
    try {
      co_await service_->pause();
    } catch (...) {
      pausingMain_ = false;
      throw;
    }
    pausingMain_ = false;
    // A stop (or another clip) while the main player was pausing ends this one before it starts.
    if (clip_ != mine || !preview_) co_return;
  }
  volume_ = std::clamp(volumeNow(), 0.0, 1.0);
  try {
    co_await engine_->play(preview.previewUrl, volume_);
  } catch (...) {
    // Spawned, because a coroutine cannot await inside a catch handler.
    if (clip_ == mine && preview_) base::spawn(finish(true));
    throw;
  }
  if (clip_ != mine) co_return;
  loading_ = false;
  notifyListeners();
}

base::Task<> PreviewPlayer::finish(bool resume) {
  const bool had = preview_.has_value();
  key_.reset();
  preview_.reset();
  loading_ = false;
  const bool resumeMain = resume && resumeMain_;
  resumeMain_ = false;
  // State is cleared before the first wait, so a second finish for the same clip returns here and
  // cannot resume the music twice.
  if (!had) co_return;
  notifyListeners();
  co_await engine_->stop();
  if (resumeMain) co_await service_->play();
}

base::Task<> PreviewPlayer::dispose() {
  subscriptions_.clear();
  key_.reset();
  preview_.reset();
  loading_ = false;
  resumeMain_ = false;
  co_await engine_->dispose();
}

void PreviewPlayer::mainChanged() {
  if (!preview_ || pausingMain_) return;
  if (service_->playing()) {
    resumeMain_ = false;
    base::spawn(finish(false));
    return;
  }
  const double volume = std::clamp(volumeNow(), 0.0, 1.0);
  if (volume != volume_) {
    volume_ = volume;
    base::spawn(engine_->setVolume(volume));
  }
}

}  // namespace playback
