/*
 * Keeps one full list, `all_`, and derives from it the display order and the shown list through
 * `arrange`, which has to run after a change to the playlists, the user's order or the waiting
 * deletes and before listeners are notified. Edits go to the combined library first and then come
 * back through a forced `load`. A delete passes from `deleteLater` to `commit` to `send`, with
 * `undoDelete` possible until the commit. Code that resumes after a wait compares `generation_`
 * with the value it started with, because `reset` may have switched to other sources meanwhile.
 */
#include "state/playlists_store.hpp"

#include <algorithm>

#include "base/async.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "core/combined_backend.hpp"

namespace state {

namespace {

/// How many playlists' items learning reads at once.
constexpr std::size_t kLearnBatch = 4;

std::vector<std::string> idsOf(const std::vector<kz::Playlist>& playlists) {
  std::vector<std::string> ids;
  ids.reserve(playlists.size());
  for (const auto& playlist : playlists) ids.push_back(playlist->id);
  return ids;
}

std::string orderKeyOf(const core::CombinedBackend& library) {
  if (const auto& key = library.filterKey()) return *key;
  return library.sourceId();
}

/// The items of a playlist, or none when they cannot be read.
base::Task<std::optional<kz::PlaylistItemList>> itemsOrNone(std::shared_ptr<core::CombinedBackend> library,
                                                            std::string playlistId) {
  try {
    co_return co_await library->playlistItems(std::move(playlistId));
  } catch (const base::Cancelled&) {
    // Cancellation has to pass through: turned into none, it would make `learnLibraries` record
    // the playlist as read and holding nothing.
    throw;
  } catch (const std::exception& error) {
    base::log("playlist items not read while learning: {}", error.what());
    co_return std::nullopt;
  }
}

}  // namespace

std::string playlistOrderKey(const std::string& orderKey) { return "playlists.order." + orderKey; }

PlaylistsStore::PlaylistsStore(std::shared_ptr<base::Preferences> preferences) : preferences_(std::move(preferences)) {}

std::vector<std::string> PlaylistsStore::aToZIds() const {
  struct Keyed {
    std::string title;
    const kz::Playlist* playlist;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(all_.size());
  // The pointers lead into `all_`, which must not change while `keyed` is in use. Lowering each
  // title once here spares doing it in every comparison.
  for (const auto& playlist : all_) keyed.push_back({base::text::toLower(playlist->title), &playlist});
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    // Equal titles are ordered by id, since `std::sort` promises no order for equals and `reorder`
    // compares its result with this list exactly.
    if (a.title != b.title) return a.title < b.title;
    return (*a.playlist)->id < (*b.playlist)->id;
  });
  std::vector<std::string> ids;
  ids.reserve(keyed.size());
  for (const auto& entry : keyed) ids.push_back((*entry.playlist)->id);
  return ids;
}

// Playlists missing from the user's order come first, A to Z, so a new one appears at the top.
// With a, b, c, d loaded and a user order of c, x, a, c the result is b, d, c, a: x is not loaded
// and the second c is a repeat.
void PlaylistsStore::arrange() {
  std::map<std::string, const kz::Playlist*> byId;
  for (const auto& playlist : all_) byId.emplace(playlist->id, &playlist);
  std::vector<std::string> order;
  const auto aToZ = aToZIds();
  if (!userOrder_) {
    order = aToZ;
  } else {
    const std::set<std::string> ordered(userOrder_->begin(), userOrder_->end());
    for (const auto& id : aToZ)
      if (!ordered.contains(id)) order.push_back(id);
    std::set<std::string> taken;
    for (const auto& id : *userOrder_)
      if (byId.contains(id) && taken.insert(id).second) order.push_back(id);
  }
  arranged_.clear();
  shown_.clear();
  for (const auto& id : order) {
    const auto& playlist = *byId.at(id);
    arranged_.push_back(playlist);
    // A playlist waiting for its delete stays in `arranged_`, so it keeps its place for an undo
    // and while others are reordered.
    if (!pendingFor(id)) shown_.push_back(playlist);
  }
}

void PlaylistsStore::saveOrder() {
  // Without a key, before the first load and after a reset, there is no preference to write to.
  if (!orderKey_) return;
  const auto key = playlistOrderKey(*orderKey_);
  if (userOrder_)
    base::spawn(preferences_->setTextList(key, *userOrder_));
  else
    base::spawn(preferences_->remove(key));
}

base::Task<std::vector<kz::Playlist>> PlaylistsStore::load(std::shared_ptr<core::CombinedBackend> library, bool force) {
  if (loaded_ && !force) co_return shown_;
  const auto generation = generation_;
  kz::PlaylistList playlists;
  try {
    playlists = co_await library->playlists();
  } catch (const base::Cancelled&) {
    throw;
  } catch (...) {
    // Listeners hear of a failed load too, although the lists are unchanged; a cancelled one ends
    // without a notification.
    notifyListeners();
    throw;
  }
  // A reset during the read means these playlists belong to the former sources, so they are
  // dropped and the current list is answered.
  if (generation != generation_) {
    notifyListeners();
    co_return shown_;
  }
  all_.assign(playlists.begin(), playlists.end());
  const auto key = orderKeyOf(*library);
  // The saved order is read only when the key changes. A reload under the same key keeps the order
  // in memory, whose write was merely spawned and may not have finished.
  if (key != orderKey_) {
    orderKey_ = key;
    userOrder_ = preferences_->getTextList(playlistOrderKey(key));
    // An empty saved list counts as no user order, so `hasUserOrder` answers false for it.
    if (userOrder_ && userOrder_->empty()) userOrder_.reset();
  }
  arrange();
  loaded_ = true;
  // What was learned survives a reload for playlists that are still there; only records of
  // vanished ones go, so `learnLibraries` need not read everything again.
  std::set<std::string> present;
  for (const auto& playlist : all_) present.insert(playlist->id);
  std::erase_if(learned_, [&](const auto& entry) { return !present.contains(entry.first); });
  notifyListeners();
  co_return shown_;
}

std::vector<kz::Playlist> PlaylistsStore::visibleFor(const LibrarySelection& selection) const {
  if (!selection) return shown_;
  std::vector<kz::Playlist> visible;
  for (const auto& playlist : shown_)
    if (isVisible(playlist->id, selection)) visible.push_back(playlist);
  return visible;
}

bool PlaylistsStore::isVisible(const std::string& playlistId, const LibrarySelection& selection) const {
  if (!selection) return true;
  const auto found = learned_.find(playlistId);
  if (found == learned_.end() || found->second.libraries.empty()) return true;
  // One library in common is enough: with only library a selected, a playlist from a and b is
  // visible and one from b alone is not.
  return std::ranges::any_of(found->second.libraries, [&](const auto& id) { return selection->contains(id); });
}

int PlaylistsStore::unlearned() const {
  return static_cast<int>(
      std::ranges::count_if(shown_, [&](const kz::Playlist& playlist) { return !learned_.contains(playlist->id); }));
}

// Album items count with their repeats, a given track at most once per playlist. Three items of
// the album and two of the given tracks make 5.
std::vector<std::pair<kz::Playlist, int>> PlaylistsStore::holding(const std::optional<std::string>& albumId,
                                                                  const std::set<std::string>& trackIds) const {
  std::vector<std::pair<kz::Playlist, int>> found;
  for (const auto& playlist : shown_) {
    const auto learned = learned_.find(playlist->id);
    // Unlike in `isVisible`, a playlist not learned yet is left out here, as nothing is known
    // about its items.
    if (learned == learned_.end()) continue;
    int count = 0;
    if (albumId) {
      const auto album = learned->second.albums.find(*albumId);
      if (album != learned->second.albums.end()) count += album->second;
    }
    for (const auto& id : trackIds)
      if (learned->second.tracks.contains(id)) ++count;
    if (count >= 1) found.emplace_back(playlist, count);
  }
  return found;
}

void PlaylistsStore::noteItems(const std::string& playlistId, const kz::PlaylistItemList& items, bool notify) {
  Learned learned;
  for (const auto& item : items) {
    if (item.track->albumId) ++learned.albums[*item.track->albumId];
    learned.tracks.insert(item.track->id);
    learned.libraries.insert(item.track->library.id);
  }
  const auto before = learned_.find(playlistId);
  // Reading the same items again must not wake the listeners, so the new record is compared before
  // it is moved into the map.
  bool unchanged = before != learned_.end() && before->second == learned;
  learned_.insert_or_assign(playlistId, std::move(learned));
  // The count came with the list and goes stale once items are added or removed; what was read is newer.
  const int count = static_cast<int>(items.size());
  const auto loaded = std::ranges::find_if(all_, [&](const kz::Playlist& p) { return p->id == playlistId; });
  if (loaded != all_.end() && (*loaded)->trackCount != count) {
    *loaded = loaded->copyWith([&](kz::PlaylistData& d) { d.trackCount = count; });
    // The other two lists still hold the playlist with its old count until they are rebuilt from
    // `all_`.
    arrange();
    unchanged = false;
  }
  if (!unchanged && notify) notifyListeners();
}

// Each round looks through `shown_` afresh, as it may have changed during the wait. Ten unlearned
// playlists are read as 4, 4 and 2, and the next round finds none and ends the loop.
base::Task<> PlaylistsStore::learnLibraries(std::shared_ptr<core::CombinedBackend> library) {
  if (learning_) co_return;
  learning_ = true;
  const auto generation = generation_;
  // The destructor runs on every way out, exceptions included; a `learning_` left set would turn
  // away all later calls. After a reset it also notifies, because a call made for the new sources
  // during this run returned at once and listeners may need to ask again.
  struct EndRun {
    PlaylistsStore& store;
    std::uint64_t generation;
    ~EndRun() {
      store.learning_ = false;
      if (store.generation_ != generation) store.notifyListeners();
    }
  } endRun{*this, generation};
  while (generation == generation_) {
    std::vector<std::string> batch;
    for (const auto& playlist : shown_) {
      if (learned_.contains(playlist->id)) continue;
      batch.push_back(playlist->id);
      if (batch.size() == kLearnBatch) break;
    }
    if (batch.empty()) break;
    std::vector<base::Task<std::optional<kz::PlaylistItemList>>> reads;
    reads.reserve(batch.size());
    for (const auto& id : batch) reads.push_back(itemsOrNone(library, id));
    auto results = co_await base::allOf(std::move(reads));
    // Checked again after the wait, so that items of the former sources do not enter the map that
    // `reset` has cleared.
    if (generation != generation_) break;
    for (std::size_t i = 0; i < batch.size(); ++i) {
      // An unreadable playlist gets an empty record. Without one it would be picked again in every
      // round and the loop would not end; with it the playlist stays visible under any selection.
      if (results[i])
        noteItems(batch[i], *results[i], false);
      else
        learned_.insert_or_assign(batch[i], Learned{});
    }
    notifyListeners();
  }
}

// A screen may show only part of the playlists, so the given ids are dealt out over the places
// they already occupy and the others stay put. With a, b, c, d arranged and d, b given, the result
// is a, d, c, b. Unknown and repeated ids are ignored.
void PlaylistsStore::reorder(const std::vector<std::string>& shownIds) {
  const auto current = idsOf(arranged_);
  const std::set<std::string> arrangedIds(current.begin(), current.end());
  std::vector<std::string> wanted;
  std::set<std::string> seen;
  for (const auto& id : shownIds)
    if (arrangedIds.contains(id) && seen.insert(id).second) wanted.push_back(id);
  std::vector<std::string> next;
  next.reserve(current.size());
  std::size_t taken = 0;
  // `seen` and `wanted` hold the same ids, so `taken` stays in range as long as an id is arranged
  // only once.
  for (const auto& id : current) next.push_back(seen.contains(id) ? wanted[taken++] : id);
  if (next == current) return;
  // An order equal to A to Z is stored as no order at all, so that playlists added later are
  // sorted in instead of being put on top.
  if (next == aToZIds()) {
    userOrder_.reset();
  } else {
    // Ids in the old order that are not loaded now are kept at the end, so their playlists are not
    // treated as new if they come back.
    const std::set<std::string> placed(next.begin(), next.end());
    if (userOrder_)
      for (const auto& id : *userOrder_)
        if (!placed.contains(id)) next.push_back(id);
    userOrder_ = std::move(next);
  }
  saveOrder();
  arrange();
  notifyListeners();
}

void PlaylistsStore::sortAToZ() {
  if (!userOrder_) return;
  userOrder_.reset();
  saveOrder();
  arrange();
  notifyListeners();
}

base::Task<kz::Playlist> PlaylistsStore::create(std::shared_ptr<core::CombinedBackend> library, std::string name,
                                                std::optional<std::string> home, std::vector<std::string> trackIds,
                                                std::optional<std::string> summary) {
  auto created =
      co_await library->createPlaylistIn(std::move(name), std::move(trackIds), std::move(home), std::move(summary));
  // Forced, because a plain load would return the lists it already has, without the new playlist.
  co_await load(library, true);
  co_return created;
}

base::Task<> PlaylistsStore::rename(std::shared_ptr<core::CombinedBackend> library, std::string playlistId,
                                    std::string name) {
  co_await library->renamePlaylist(std::move(playlistId), std::move(name), std::nullopt);
  co_await load(library, true);
}

base::Task<> PlaylistsStore::setCover(std::shared_ptr<core::CombinedBackend> library, std::string playlistId,
                                      kz::Bytes image) {
  co_await library->setPlaylistCover(std::move(playlistId), std::move(image));
  co_await load(library, true);
}

base::Task<> PlaylistsStore::addTracks(std::shared_ptr<core::CombinedBackend> library, std::string playlistId,
                                       std::vector<std::string> trackIds) {
  co_await library->addToPlaylist(playlistId, std::move(trackIds));
  // The reload fetches the playlists but not their items, so the outdated record is removed for
  // `learnLibraries` to read anew.
  learned_.erase(playlistId);
  co_await load(library, true);
}

std::shared_ptr<PendingDelete> PlaylistsStore::pendingFor(const std::string& playlistId) const {
  for (const auto& pending : pending_)
    if (pending->playlist->id == playlistId) return pending;
  return nullptr;
}

void PlaylistsStore::dropPending(const std::shared_ptr<PendingDelete>& pending) { std::erase(pending_, pending); }

std::shared_ptr<PendingDelete> PlaylistsStore::deleteLater(std::shared_ptr<core::CombinedBackend> library,
                                                           kz::Playlist playlist) {
  // Asking twice for the same playlist gives the same waiting delete, with its original due time.
  if (auto pending = pendingFor(playlist->id)) return pending;
  // The loop runs over a copy because `send` removes entries from `pending_`. `commit` is a plain
  // function, not a coroutine, so it acts even though its task is discarded.
  for (const auto& other : std::vector(pending_)) (void)commit(other);
  auto pending = std::make_shared<PendingDelete>();
  pending->playlist = std::move(playlist);
  pending->dueMs = base::wallMs() + kPlaylistUndoTime.count();
  pending->library = std::move(library);
  // The delete owns its timer, so a shared pointer to the delete in the callback would keep both
  // alive in a circle. If the store or the delete is gone, the callback does nothing.
  pending->timer = base::after(kPlaylistUndoTime,
                               [weakStore = base::weakFrom(this), weakPending = std::weak_ptr<PendingDelete>(pending)] {
                                 auto store = weakStore.lock();
                                 auto due = weakPending.lock();
                                 if (store && due) (void)store->commit(due);
                               });
  pending_.push_back(pending);
  arrange();
  notifyListeners();
  return pending;
}

base::Task<bool> PlaylistsStore::commit(std::shared_ptr<PendingDelete> pending) {
  // The timer, another delete, a flush and a reset can all end up here; the flag makes sure the
  // delete is sent once, and every caller gets the same completion.
  if (!pending->committed) {
    pending->committed = true;
    pending->timer.cancel();
    base::spawn(send(pending, generation_));
  }
  return pending->completion();
}

base::Task<> PlaylistsStore::send(std::shared_ptr<PendingDelete> pending, std::uint64_t generation) {
  try {
    co_await pending->library->deletePlaylist(pending->playlist->id);
  } catch (const base::Cancelled&) {
    throw;
  } catch (...) {
    pending->error = std::current_exception();
  }
  // After a reset the lists describe other sources, so only the waiting caller is answered.
  if (generation == generation_) {
    // Dropped after a failure as well, which lets `arrange` show the playlist again.
    dropPending(pending);
    if (!pending->error) {
      // The reference stays valid while `all_` is erased from, because `pending` holds its own
      // playlist.
      const auto& id = pending->playlist->id;
      std::erase_if(all_, [&](const kz::Playlist& playlist) { return playlist->id == id; });
      learned_.erase(id);
      if (userOrder_ && std::ranges::find(*userOrder_, id) != userOrder_->end()) {
        std::erase(*userOrder_, id);
        if (userOrder_->empty()) userOrder_.reset();
        saveOrder();
      }
    }
    arrange();
    notifyListeners();
  }
  // Completed last, so whoever waits finds `error` set and the lists up to date.
  pending->done_.complete(!pending->error);
}

bool PlaylistsStore::undoDelete(const std::string& playlistId) {
  auto pending = pendingFor(playlistId);
  // Once committed, the request is on its way and can no longer be taken back.
  if (!pending || pending->committed) return false;
  pending->timer.cancel();
  dropPending(pending);
  arrange();
  notifyListeners();
  pending->done_.complete(false);
  return true;
}

base::Task<std::vector<bool>> PlaylistsStore::flushDeletes() {
  std::vector<base::Task<bool>> answers;
  // Deletes already sent but unanswered are included; `commit` does not send them again and just
  // returns their completion.
  for (const auto& pending : std::vector(pending_)) answers.push_back(commit(pending));
  co_return co_await base::allOf(std::move(answers));
}

void PlaylistsStore::reset() {
  // This must come before `++generation_`: the sends then carry the old number, and their answers
  // leave the new lists alone.
  for (const auto& pending : std::vector(pending_)) (void)commit(pending);
  pending_.clear();
  all_.clear();
  arranged_.clear();
  shown_.clear();
  loaded_ = false;
  learned_.clear();
  orderKey_.reset();
  userOrder_.reset();
  ++generation_;
  notifyListeners();
}

void PlaylistsStore::dispose() {
  // Only timers are touched, so a delete that was already committed is not called back.
  for (const auto& pending : pending_) pending->timer.cancel();
}

}  // namespace state
