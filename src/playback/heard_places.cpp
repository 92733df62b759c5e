// The service's part in track places: telling the heard track what the player does, and moving a track that
// becomes current to its kept place.
#include "base/async.hpp"
#include "playback/player_service.hpp"

namespace playback {

void PlayerService::followHeard() {
  const bool resumes = hooks.tracksFrom && hooks.tracksFrom() == PlayFrom::lastPlace;
  heard_.follow(books_->book() ? std::nullopt : currentEntry(), player_->position(), trackPlaces.get(), resumes);
}

base::Task<> PlayerService::seekResumed(std::int64_t entryId, Micros place) {
  // After the event that found the entry ready, not inside it.
  co_await base::yieldToLoop();
  if (auto entry = currentEntry(); entry && entry->id == entryId) co_await player_->seek(place);
}

}  // namespace playback
