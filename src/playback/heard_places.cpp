// The service's part in track places: following the music track being heard, keeping its place when it is left
// or paused, and moving a track that becomes current to its kept place.
#include "base/async.hpp"
#include "playback/player_service.hpp"

namespace playback {
namespace {
/// A resume waits for the entry to be ready; by then a position past this means the person already moved.
constexpr Micros kResumeWithin = std::chrono::seconds(2);
}  // namespace

void PlayerService::keepHeard() {
  if (heard_ && trackPlaces) trackPlaces->keep(heard_->track, heardAt_);
}

void PlayerService::leaveHeard() {
  if (!heard_) return;
  keepHeard();
  heard_.reset();
}

void PlayerService::resumeTrack(const QueueEntry& entry) {
  resumeAt_.reset();
  if (!trackPlaces || !hooks.tracksFrom || hooks.tracksFrom() != PlayFrom::lastPlace) return;
  if (auto place = trackPlaces->placeOf(entry.track)) {
    resumeAt_ = std::pair(*place, entry.id);
    heardAt_ = *place;
  }
}

void PlayerService::followHeard() {
  const auto current = bookState_.book ? std::nullopt : currentEntry();
  if (!(current && heard_ && current->id == heard_->id)) {
    leaveHeard();
    if (current) {
      heard_ = current;
      heardAt_ = player_->position();
      if (restoredAt_)
        resumeAt_.reset();
      else
        resumeTrack(*current);
    }
  }
  restoredAt_ = false;
}

bool PlayerService::resumeOnEvent(const player::PlaybackEvent& event, const QueueEntry& entry) {
  if (!resumeAt_ || bookState_.book || resumeAt_->second != entry.id ||
      event.processingState != player::ProcessingState::ready)
    return false;
  const auto [place, id] = *resumeAt_;
  resumeAt_.reset();
  if (event.updatePosition >= kResumeWithin) return false;
  heardAt_ = place;
  base::spawn(seekResumed(id, place));
  return true;
}

base::Task<> PlayerService::seekResumed(std::int64_t entryId, Micros place) {
  // After the event that found the entry ready, not inside it.
  co_await base::yieldToLoop();
  if (auto entry = currentEntry(); entry && entry->id == entryId) co_await player_->seek(place);
}

}  // namespace playback
