// Queue edits while a book plays: they change the parked music queue, which comes back when the book is left.
#include <algorithm>

#include "playback/player_service.hpp"

namespace playback {

void PlayerService::parkTracks(std::vector<kz::Track> tracks, bool next) {
  auto& parked = *bookState_.parked;
  const auto via = parked.backend ? parked.backend : backend_;
  if (!via) return;
  std::vector<QueueEntry> made;
  made.reserve(tracks.size());
  for (const auto& track : tracks) made.push_back(*makeEntry(*via, track, true, std::nullopt, std::nullopt));
  if (!parked.backend) parked.backend = via;
  const bool empty = parked.entries.empty();
  const auto at = next && !empty ? parked.entries.begin() + parked.index + 1 : parked.entries.end();
  parked.entries.insert(at, made.begin(), made.end());
  notifyListeners();
}

void PlayerService::removeParked(std::vector<int> indices) {
  auto& parked = *bookState_.parked;
  std::sort(indices.begin(), indices.end(), std::greater<>());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  for (int i : indices) {
    if (i < 0 || i >= static_cast<int>(parked.entries.size())) continue;
    parked.entries.erase(parked.entries.begin() + i);
    if (i < parked.index) --parked.index;
  }
  notifyListeners();
}

void PlayerService::moveParked(int from, int to) {
  auto& parked = *bookState_.parked;
  const int n = static_cast<int>(parked.entries.size());
  if (parked.entries.empty()) return;
  const int source = parked.index + 1 + from;
  const int target = parked.index + 1 + to;
  if (source <= parked.index || source >= n || target <= parked.index || target >= n || source == target) return;
  auto entry = parked.entries[source];
  parked.entries.erase(parked.entries.begin() + source);
  parked.entries.insert(parked.entries.begin() + target, std::move(entry));
  notifyListeners();
}

void PlayerService::playNextParked(const QueueEntry& entry) {
  auto& parked = *bookState_.parked;
  const auto a = indexOfId(parked.entries, entry.id);
  if (!a || parked.entries.empty() || *a == parked.index || (*a == parked.index + 1 && entry.isExplicit)) return;
  const auto via = parked.backend ? parked.backend : backend_;
  if (!via) return;
  removeParked({*a});
  const auto made = *makeEntry(*via, entry.track, true, std::nullopt, std::nullopt);
  parked.entries.insert(parked.entries.begin() + parked.index + 1, made);
  notifyListeners();
}

void PlayerService::clearParked(bool upcomingOnly) {
  auto& parked = *bookState_.parked;
  endEndless();
  ++plays_;
  if (upcomingOnly) {
    if (parked.entries.empty()) return;
    contextTracks_ = contextUpTo(parked.entries, parked.index);
    parked.entries.resize(parked.index + 1);
  } else {
    contextTracks_.clear();
    parked.entries.clear();
    parked.index = 0;
    parked.position = Micros(0);
  }
  notifyListeners();
}

void PlayerService::removeTurnedOffParked(const TurnedOffItems& items) {
  auto& parked = *bookState_.parked;
  std::vector<int> hits;
  for (int i = 0; i < static_cast<int>(parked.entries.size()); ++i)
    if (i != parked.index && isHit(parked.entries[i].track, items, hooks.creditedOff)) hits.push_back(i);
  removeParked(hits);
  if (parked.entries.empty() || !isHit(parked.entries[parked.index].track, items, hooks.creditedOff)) return;
  const int n = static_cast<int>(parked.entries.size());
  const auto next = followingIndex(parked.index, n, repeat_);
  if (next) {
    parked.entries.erase(parked.entries.begin() + parked.index);
    // The next entry slid into the current place, unless the queue wrapped round.
    if (*next < parked.index) parked.index = 0;
  }
  parked.position = Micros(0);
  notifyListeners();
}

}  // namespace playback
