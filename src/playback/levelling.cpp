// The service's levelling: which entry's gain the player carries, and switching it when the entry changes.
#include "playback/player_service.hpp"

namespace playback {
namespace {
/// Within this of its end a track is about to hand over gaplessly to the next one.
constexpr Micros kNearEnd = std::chrono::milliseconds(1500);
/// How long a gapless hand-over waits before the new level applies: the old track still sounds.
constexpr auto kLevelDelay = std::chrono::milliseconds(200);
}  // namespace

void PlayerService::setLoudness(LoudnessSettings settings) {
  if (settings == loudness_) return;
  loudness_ = settings;
  applyVolume();
  notifyListeners();
}

void PlayerService::setLoudnessStore(std::shared_ptr<LoudnessStore> store) {
  loudnessStore_ = std::move(store);
  applyVolume();
}

kz::Track PlayerService::levelTrack(const kz::Track& track) const {
  return loudnessStore_ ? loudnessStore_->fill(track) : track;
}

std::optional<double> PlayerService::currentLevelDb() const {
  const auto track = current();
  if (!track) return std::nullopt;
  return loudness_.levelDbFor(levelTrack(*track));
}

std::optional<double> PlayerService::currentGainDb() const {
  const auto level = currentLevelDb();
  if (!level) return std::nullopt;
  return appliedDb(volume_, *level);
}

void PlayerService::setLoudnessMeasuring(std::optional<std::string> trackId, std::optional<MeasuringAlbum> album) {
  measuringId_ = std::move(trackId);
  measuringAlbum_ = measuringId_ ? std::move(album) : std::nullopt;
  if (!measuringId_) applyVolume();
  notifyListeners();
}

bool PlayerService::levelledNearEnd() const {
  if (!levelled_) return false;
  auto length = std::chrono::duration_cast<Micros>(levelled_->track->duration);
  if (length.count() <= 0) length = levelledLength_.value_or(Micros(0));
  return length.count() > 0 && length - levelledAt_ < kNearEnd;
}

void PlayerService::switchLevel(const QueueEntry& entry) {
  levelPending_.reset();
  levelTimer_.cancel();
  levelled_ = entry;
  levelledAt_ = Micros(0);
  levelledLength_.reset();
  applyVolume(false);
}

void PlayerService::levelTo(std::optional<QueueEntry> entry, bool skipped) {
  if (!entry) return;
  if (!skipped && levelPending_ == entry->id) return;
  levelPending_.reset();
  levelTimer_.cancel();
  if (levelled_ && levelled_->id == entry->id) return;
  bool natural = false;
  if (levelled_) {
    const auto& sequence = player_->local().sequence();
    std::optional<int> from, to;
    for (int i = 0; i < static_cast<int>(sequence.size()) && !(from && to); ++i) {
      const auto queued = entryOf(sequence[i]);
      if (!queued) continue;
      if (queued->id == levelled_->id) from = i;
      if (queued->id == entry->id) to = i;
    }
    natural = from && to &&
              (*to == *from + 1 ||
               (repeat_ == RepeatMode::all && *from + 1 == static_cast<int>(sequence.size()) && *to == 0));
  }
  if (!skipped && natural && playing() && levelledNearEnd()) {
    levelPending_ = entry->id;
    auto weak = base::weakFrom(this);
    levelTimer_ = base::after(kLevelDelay, [weak, next = *entry] {
      if (auto self = weak.lock()) self->switchLevel(next);
    });
    return;
  }
  switchLevel(*entry);
}

}  // namespace playback
