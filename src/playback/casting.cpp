// The service's side of casting: the items a speaker plays, starting and ending a cast, the speaker's volume, and
// following the speaker's state as the local player's.
#include <algorithm>
#include <cmath>

#include "base/clock.hpp"
#include "base/log.hpp"
#include "playback/player_service.hpp"

namespace playback {
namespace {
/// The artwork size a speaker is offered.
constexpr int kCastArtSize = 600;
}  // namespace

std::optional<cast::CastItem> PlayerService::castItem(const player::Source& source) const {
  const auto entry = entryOf(source);
  if (!backend_ || !entry) return std::nullopt;
  const auto& track = entry->track;
  cast::CastItem item{.id = std::to_string(entry->id),
                      .title = track->title,
                      .artist = track->artistName,
                      .album = track.albumName(),
                      .duration = std::chrono::duration_cast<base::Duration>(track->duration),
                      .sampleRate = track->sampleRate};
  try {
    // The speaker gets the source's own file or full stream, whatever quality the entry plays at here.
    item.uri = backend_->streamUri(track, kz::StreamQuality::original, std::nullopt);
  } catch (const std::exception&) {
    return std::nullopt;  // no connected source owns the track
  }
  if (track->thumb) item.art = backend_->imageUri(*track->thumb, kCastArtSize);
  return item;
}

base::Task<> PlayerService::castTo(cast::CastSessionOpener opener) {
  const auto self = base::sharedFrom(this);
  co_await player_->cast(std::move(opener));
  notifyListeners();
}

base::Task<> PlayerService::stopCasting(bool resume, bool ended) {
  const auto self = base::sharedFrom(this);
  if (!player_->casting() && !player_->castConnecting()) co_return;
  co_await player_->endCast(resume, ended);
  // The speaker's volume never reached the local player: it gets its own again.
  sendVolume();
  notifyListeners();
}

base::Task<> PlayerService::refreshCastVolume() {
  const auto self = base::sharedFrom(this);
  const auto session = player_->casting() ? player_->session() : nullptr;
  if (!session) co_return;
  try {
    const int level = co_await session->speaker().volume();
    castVolume_ = std::clamp(level, 0, 100) / 100.0;
    if (castVolume_ > 0) castUnmuted_ = castVolume_;
    notifyListeners();
  } catch (const std::exception& error) {
    base::log("cast: no volume: {}", error.what());
  }
}

void PlayerService::onCastChange() {
  if (player_->casting()) {
    auto& local = player_->local();
    const auto position = player_->position();
    onPlaybackEvent(player::PlaybackEvent{.processingState = player_->processingState(),
                                          .updateTimeMs = base::wallMs(),
                                          .updatePosition = position,
                                          .bufferedPosition = position,
                                          .duration = local.duration(),
                                          .currentIndex = local.currentIndex()});
  }
  notePlaying();
  notifyListeners();
}

}  // namespace playback
