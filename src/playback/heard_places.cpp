// The service's part in track places: telling the heard track what the player does, and moving a track that
// becomes current to its kept place.
#include "base/async.hpp"
#include "playback/player_service.hpp"

namespace playback {

void PlayerService::followHeard() {
  const bool resumes = hooks.tracksFrom && hooks.tracksFrom() == PlayFrom::lastPlace;
  heard_.follow(books_->book() ? std::nullopt : currentEntry(), player_->position(), trackPlaces.get(), resumes);
}

void PlayerService::placeNext() {
  const bool resumes = hooks.tracksFrom && hooks.tracksFrom() == PlayFrom::lastPlace;
  if (!resumes || !trackPlaces || books_->book() || player_->casting()) return;
  auto& local = player_->local();
  const auto next = local.nextIndex();
  if (!next || *next == local.currentIndex()) return;
  const auto entry = entryOf(local.sequence()[static_cast<std::size_t>(*next)]);
  if (!entry) return;
  // Reached by playing on, the entry opens there: a seek once it is ready would come after its start was heard.
  if (const auto place = trackPlaces->placeOf(entry->track)) local.openAheadAt(*next, *place);
}

base::Task<> PlayerService::seekResumed(std::int64_t entryId, Micros place) {
  // After the event that found the entry ready, not inside it.
  co_await base::yieldToLoop();
  if (auto entry = currentEntry(); entry && entry->id == entryId) co_await player_->seek(place);
}

}  // namespace playback
