#include "cast/castable_player.hpp"

namespace cast {

CastablePlayer::CastablePlayer(std::shared_ptr<player::AudioPlayer> local) : local_(std::move(local)) {}

base::Task<> CastablePlayer::play() { return local_->play(); }

base::Task<> CastablePlayer::pause() { return local_->pause(); }

base::Task<> CastablePlayer::stop() { return local_->clear(); }

base::Task<> CastablePlayer::seek(player::Micros position, std::optional<int> index) {
  return local_->seek(position, index);
}

base::Task<> CastablePlayer::seekToNext() {
  if (auto next = local_->nextIndex()) co_await seek(player::Micros(0), next);
}

base::Task<> CastablePlayer::seekToPrevious() {
  if (auto previous = local_->previousIndex()) co_await seek(player::Micros(0), previous);
}

base::Task<> CastablePlayer::setVolume(double factor) { return local_->setVolume(factor); }

bool CastablePlayer::playing() const { return local_->playing(); }

player::ProcessingState CastablePlayer::processingState() const { return local_->processingState(); }

player::Micros CastablePlayer::position() const { return local_->position(); }

}  // namespace cast
