// The service's side of levelling: the level it reports for the current entry, and which entry the leveller
// follows as the player moves.
#include "playback/player_service.hpp"

namespace playback {

void PlayerService::setLoudness(LoudnessSettings settings) {
  if (leveller_->setSettings(settings)) notifyListeners();
}

// None without a current track, or when the settings give that track no level.
std::optional<double> PlayerService::currentLevelDb() const {
  const auto track = current();
  if (!track) return std::nullopt;
  return leveller_->levelDbFor(*track);
}

// Unlike the plain level, this is what remains after the engine's volume ceiling, so it can be
// lower when a strong boost meets a high volume.
std::optional<double> PlayerService::currentGainDb() const {
  const auto level = currentLevelDb();
  if (!level) return std::nullopt;
  return appliedDb(volume_->volume(), *level);
}

void PlayerService::setLoudnessMeasuring(std::optional<std::string> trackId, std::optional<MeasuringAlbum> album) {
  leveller_->setMeasuring(std::move(trackId), std::move(album));
  notifyListeners();
}

void PlayerService::levelTo(std::optional<QueueEntry> entry, bool skipped) {
  if (!entry) return;
  const auto& levelled = leveller_->levelled();
  // The order is checked against the entry levelled so far, so this must be worked out before the
  // move replaces it.
  leveller_->moveTo(*entry, skipped, levelled && handsOver(levelled->id, entry->id));
}

// Compares positions of entry ids, not tracks, so a track queued twice is told apart. In a
// sequence of three, 0 to 1 is a hand-over, and 2 to 0 only when repeating all.
bool PlayerService::handsOver(std::int64_t from, std::int64_t to) const {
  const auto& sequence = player_->local().sequence();
  std::optional<int> fromAt, toAt;
  for (int i = 0; i < static_cast<int>(sequence.size()) && !(fromAt && toAt); ++i) {
    const auto queued = entryOf(sequence[i]);
    if (!queued) continue;
    if (queued->id == from) fromAt = i;
    if (queued->id == to) toAt = i;
  }
  return fromAt && toAt &&
         (*toAt == *fromAt + 1 ||
          (repeat_ == RepeatMode::all && *fromAt + 1 == static_cast<int>(sequence.size()) && *toAt == 0));
}

}  // namespace playback
