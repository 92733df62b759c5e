// The music queue while a book plays: parked when the book starts, edited in place meanwhile, and loaded again
// when the book is left.
#include <algorithm>

#include "playback/player_service.hpp"

namespace playback {

// ---- parking and coming back ----

base::Task<> PlayerService::leaveMusic() {
  ++plays_;
  if (hooks.onBookPlays) hooks.onBookPlays();
  // Books play only on this computer.
  co_await stopCasting(false, false);
  co_await player_->pause();
}

// Call this while the music is still loaded: the entries, the index and the position are all read
// live here, and once a book is loaded they would describe the book. A queue without a current
// entry parks index 0.
void PlayerService::parkQueue() {
  heard_.leave(trackPlaces.get());
  parked_ =
      Parked{.entries = loaded(), .index = at().value_or(0), .position = player_->position(), .backend = backend_};
}

base::Task<bool> PlayerService::loadBook(BackendPtr source, books::Book book, int file, Micros offset) {
  // A book goes into the player as an ordinary queue with one source per file, so `file` is the
  // index to start at and `offset` counts from the start of that file, not of the book.
  co_return co_await load(sourcesFor(*source, book.files, false, book.title, book.thumb), file, offset);
}

base::Task<> PlayerService::backToMusic() { co_await backToQueue(false); }

base::Task<bool> PlayerService::backToQueue(bool tell) {
  // False means there was nothing to come back from. True means the book was left, even when
  // loading the music then failed.
  if (!parked_ || !books_->book()) co_return false;
  co_await player_->pause();
  // The parked queue is taken out before the book is left and the music loads, so code running
  // meanwhile no longer finds a queue to edit.
  auto parked = std::move(*parked_);
  parked_.reset();
  books_->leave(tell);
  // The backend comes back before the sources are built, since `sourceOf` reads `*backend_`.
  if (parked.backend) backend_ = parked.backend;
  if (!parked.entries.empty() && backend_) {
    std::vector<player::Source> sources;
    sources.reserve(parked.entries.size());
    for (const auto& entry : parked.entries)
      sources.push_back(sourceOf(*backend_, std::make_shared<QueueEntry>(entry)));
    // Removing the last entry while it is the current one leaves the index past the end: with
    // three entries and index 2, removing entry 2 leaves two entries, and the clamp turns 2 into
    // 1.
    const int index = std::clamp(parked.index, 0, static_cast<int>(sources.size()) - 1);
    // Set before the load and taken back if the load fails. A queue parked at position 0 does not
    // count as loaded at a place.
    heard_.setLoadedAtPlace(parked.position.count() > 0);
    if (!co_await load(std::move(sources), index, parked.position)) heard_.setLoadedAtPlace(false);
    co_await player_->setLoopMode(loopMode());
  } else {
    co_await clearAll();
  }
  // Music resumes at normal speed, whatever speed the book was played at.
  co_await player_->setSpeed(1);
  notifyListeners();
  base::spawn(topUp());
  co_return true;
}

// ---- edits of the parked queue ----

void PlayerService::parkTracks(std::vector<kz::Track> tracks, BackendPtr given, bool next) {
  // This and the edits below dereference `parked_` unchecked, so a queue must be parked when they
  // are called.
  auto& parked = *parked_;
  // The parked queue's own backend wins over the given one, which is adopted only when the queue
  // has none, so that `backToQueue` can restore it later.
  const auto via = parked.backend ? parked.backend : given;
  if (!via) return;
  std::vector<QueueEntry> made;
  made.reserve(tracks.size());
  for (const auto& track : tracks) made.push_back(*makeEntry(*via, track, true, std::nullopt, std::nullopt));
  if (!parked.backend) parked.backend = via;
  const bool empty = parked.entries.empty();
  // The new entries keep their order: with index 1, two tracks put next land at 2 and 3. An empty
  // queue has no current entry to go after, so they go to the end.
  const auto at = next && !empty ? parked.entries.begin() + parked.index + 1 : parked.entries.end();
  parked.entries.insert(at, made.begin(), made.end());
  notifyListeners();
}

void PlayerService::removeParked(std::vector<int> indices) {
  auto& parked = *parked_;
  // Going from the highest index down keeps the remaining indices valid. With index 2, removing
  // {1, 3} erases 3, then 1, and the index drops to 1, still on the same entry. Removing the
  // current entry itself leaves the index as it is, now naming the entry that followed.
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
  auto& parked = *parked_;
  const int n = static_cast<int>(parked.entries.size());
  if (parked.entries.empty()) return;
  // `from` and `to` count from the entry after the current one, so with index 2, moving 0 to 2
  // means entry 3 to place 5. The current entry and those before it can be neither moved nor
  // displaced.
  const int source = parked.index + 1 + from;
  const int target = parked.index + 1 + to;
  if (source <= parked.index || source >= n || target <= parked.index || target >= n || source == target) return;
  auto entry = parked.entries[source];
  parked.entries.erase(parked.entries.begin() + source);
  // After the erase, inserting at `target` puts the entry at exactly that index, whether it moved
  // up or down.
  parked.entries.insert(parked.entries.begin() + target, std::move(entry));
  notifyListeners();
}

void PlayerService::playNextParked(const QueueEntry& entry) {
  auto& parked = *parked_;
  const auto a = indexOfId(parked.entries, entry.id);
  if (!a || parked.entries.empty() || *a == parked.index || (*a == parked.index + 1 && entry.isExplicit)) return;
  const auto via = parked.backend ? parked.backend : backend_;
  // Checked before the removal, so that an entry is not lost when no new one can be made for it.
  if (!via) return;
  removeParked({*a});
  const auto made = *makeEntry(*via, entry.track, true, std::nullopt, std::nullopt);
  // The index is read after the removal, which may have lowered it: moving entry 0 with index 2
  // leaves index 1, and the new entry goes to place 2.
  parked.entries.insert(parked.entries.begin() + parked.index + 1, made);
  notifyListeners();
}

void PlayerService::clearParked(bool upcomingOnly) {
  auto& parked = *parked_;
  // Nothing parked has nothing after it: endless play, radio and a play on its way go on.
  if (upcomingOnly && parked.entries.empty()) return;
  endEndless();
  ++plays_;
  if (upcomingOnly) {
    contextTracks_ = contextUpTo(parked.entries, parked.index);
    parked.entries.resize(parked.index + 1);
  } else {
    contextTracks_.clear();
    parked.entries.clear();
    // Index and position go back to zero with the entries, so that tracks parked later start from
    // the first one at its beginning. The backend stays.
    parked.index = 0;
    parked.position = Micros(0);
  }
  notifyListeners();
}

void PlayerService::removeTurnedOffParked(const TurnedOffItems& items) {
  auto& parked = *parked_;
  std::vector<int> hits;
  for (int i = 0; i < static_cast<int>(parked.entries.size()); ++i)
    if (i != parked.index && isHit(parked.entries[i].track, items, hooks.creditedOff)) hits.push_back(i);
  // The others go first and the current entry is judged after, by its new index, because
  // `removeParked` moves the index along with it.
  removeParked(hits);
  if (parked.entries.empty() || !isHit(parked.entries[parked.index].track, items, hooks.creditedOff)) return;
  const int n = static_cast<int>(parked.entries.size());
  // With three entries and index 1, the following index is 2: entry 1 is erased and index 1 now
  // names the old entry 2. With index 2 wrapping round to 0, the index becomes 0. Without a
  // following entry the current one stays, and just its position is reset.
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
