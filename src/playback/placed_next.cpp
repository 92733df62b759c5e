// Entries put right after the current one, kept after it when the player goes on to the next entry while they are
// being put in place. libmpv appends an entry and then moves it: a track that ends between the two leaves the new
// entry behind the entry played on to, where it would count as passed and leave the queue unplayed.
#include <algorithm>

#include "playback/player_service.hpp"

namespace playback {

void PlayerService::moveAsked() {
  askedMoveAt_ = base::now();
  // An entry the service itself goes past was passed.
  placedNext_.clear();
}

void PlayerService::notePlacedNext(int index, const std::vector<player::Source>& sources) {
  const auto entries = loaded();
  const auto c = at();
  if (!c || index != *c + 1 || index >= static_cast<int>(entries.size())) return;
  for (const auto& source : sources)
    if (auto entry = entryOf(source)) placedNext_[entry->id] = {.behind = entries[*c].id, .ahead = entries[index].id};
}

std::vector<std::int64_t> PlayerService::overtakenNext() {
  if (placedNext_.empty()) return {};
  const auto entries = loaded();
  const auto c = at();
  if (!c || *c >= static_cast<int>(entries.size())) return {};
  const auto current = entries[*c].id;
  std::vector<std::int64_t> overtaken;
  for (int i = 0; i < *c; ++i)
    if (auto note = placedNext_.find(entries[i].id); note != placedNext_.end() && note->second.ahead == current)
      overtaken.push_back(entries[i].id);
  // Once the player is on another entry than these two, the notes' entries are where the player's moves put them.
  std::erase_if(placedNext_, [&](const auto& note) {
    return !indexOfId(entries, note.first) || (current != note.second.behind && current != note.second.ahead);
  });
  return overtaken;
}

}  // namespace playback
