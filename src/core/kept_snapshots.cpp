/*
 * Holds the albums and tracks that have kept values and refreshes them by asking the sources about
 * new or changed ids. albums() and tracks() hand out a stored task while its memo matches the tag
 * store version and the router's source id; otherwise refreshed() merges fresh answers into the
 * snapshot. Tracks that have vanished are searched for by their file, and when the tag store is
 * rekeyed, the refresh signals the change at its end. Raising generation_ keeps refreshes already
 * under way from writing into emptied snapshots.
 */
#include "core/kept_snapshots.hpp"

#include "base/async.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "core/combined_ids.hpp"
#include "core/combined_items.hpp"
#include "kz_core/slicer.hpp"

namespace core {
namespace {

// Track ids per request: 250 ids go out as 100, 100 and 50.
constexpr std::size_t kTrackBatch = 100;
// The most results asked for when a vanished track is searched for; a match beyond them is not
// found.
constexpr int kSearchLimit = 50;

}  // namespace

// Ties the item type to its member, so that refreshed() is written once for both kinds.
template <>
KeptSnapshots::Snapshot<KeptAlbum>& KeptSnapshots::snapshotOf<KeptAlbum>() {
  return albums_;
}
template <>
KeptSnapshots::Snapshot<KeptTrack>& KeptSnapshots::snapshotOf<KeptTrack>() {
  return tracks_;
}

// A change of tags or of sources makes the memo stale. This says nothing about the stored task,
// which callers test separately.
bool KeptSnapshots::memoHolds(const std::string& name) const {
  auto memo = memos_.find(name);
  return memo != memos_.end() && memo->second.version == core_->tagStore->version() &&
         memo->second.sourceKey == core_->router.sourceId();
}

void KeptSnapshots::dropMemoIfIncomplete(const std::string& name, std::uint64_t memo, bool complete) {
  if (complete) return;
  // An incomplete refresh is not kept: the next call asks again for what could not be read.
  auto found = memos_.find(name);
  // The number tells refreshes apart: if refresh 4 ends incomplete after refresh 5 has replaced
  // it, the memo of 5 must stay.
  if (found == memos_.end() || found->second.number != memo) return;
  memos_.erase(found);
  if (name == "albums") albumsMemo_.reset();
  if (name == "tracks") tracksMemo_.reset();
}

// Is not a coroutine itself but hands out the stored task, so callers arriving during a refresh
// share it instead of starting another.
base::Task<std::vector<KeptAlbum>> KeptSnapshots::albums() {
  if (!core_->keeping()) return []() -> base::Task<std::vector<KeptAlbum>> { co_return {}; }();
  if (!memoHolds("albums") || !albumsMemo_) {
    const auto number = ++memoCount_;
    // Must be written before refreshed() is called, because a refresh that ends at once looks for
    // this entry in dropMemoIfIncomplete.
    memos_["albums"] = Memo{core_->tagStore->version(), core_->router.sourceId(), number};
    Fetch<KeptAlbum> fetch = [weak = base::weakFrom(this)](SourceEntry entry, std::vector<std::string> ids,
                                                           std::map<std::string, Kept> kept) {
      return weak.lock()->fetchAlbums(std::move(entry), std::move(ids), std::move(kept));
    };
    auto task = refreshed<KeptAlbum>("albums", number, kz::ItemKind::album, fetch, nullptr);
    // A refresh that ended incomplete before answering here has dropped its memo already.
    if (!memoHolds("albums") || memos_["albums"].number != number) return task;
    albumsMemo_ = task;
  }
  return *albumsMemo_;
}

base::Task<std::vector<KeptTrack>> KeptSnapshots::tracks() {
  if (!core_->keeping()) return []() -> base::Task<std::vector<KeptTrack>> { co_return {}; }();
  if (!memoHolds("tracks") || !tracksMemo_) {
    const auto number = ++memoCount_;
    memos_["tracks"] = Memo{core_->tagStore->version(), core_->router.sourceId(), number};
    Fetch<KeptTrack> fetch = [weak = base::weakFrom(this)](SourceEntry entry, std::vector<std::string> ids,
                                                           std::map<std::string, Kept> kept) {
      return weak.lock()->fetchTracks(std::move(entry), std::move(ids), std::move(kept));
    };
    // A changed kept album title, album artist or original year reaches its tracks: ask those tracks again.
    AlsoStale<KeptTrack> alsoStale = [this](const base::OrderedMap<std::string, std::optional<KeptTrack>>& items) {
      std::set<std::string> out;
      // Measured from the marks of tracks_, not albums_: the album snapshot may already have taken
      // in a change that the tracks have not.
      const auto albums = changedKeys(tracks_.version, tracks_.dirtyMark, kz::ItemKind::album);
      if (albums.empty()) return out;
      for (const auto& [key, value] : items) {
        // Tracks stored as having nothing to show have no album to follow.
        if (!value || !value->track->albumId) continue;
        const auto& albumId = *value->track->albumId;
        auto tag = ids::tagOf(albumId);
        // Album ids on shown tracks are tagged, so they are taken apart and rebuilt in the key
        // form that changedKeys returns.
        if (tag && albums.contains(itemKey(*tag, ids::untag(albumId)))) out.insert(key);
      }
      return out;
    };
    auto task = refreshed<KeptTrack>("tracks", number, kz::ItemKind::track, fetch, alsoStale);
    if (!memoHolds("tracks") || memos_["tracks"].number != number) return task;
    tracksMemo_ = task;
  }
  return *tracksMemo_;
}

base::Task<std::set<std::string>> KeptSnapshots::hidden(std::function<base::Task<std::set<std::string>>()> compute) {
  if (!memoHolds("hidden") || !hiddenMemo_) {
    memos_["hidden"] = Memo{core_->tagStore->version(), core_->router.sourceId(), ++memoCount_};
    // The task is stored without waiting for it, so later callers share the same computation.
    hiddenMemo_ = compute();
  }
  return *hiddenMemo_;
}

// Without all, the snapshots survive and the next call asks just for what changed; with all,
// everything is read again.
void KeptSnapshots::forgetKept(bool all) {
  memos_.clear();
  albumsMemo_.reset();
  tracksMemo_.reset();
  hiddenMemo_.reset();
  if (all) forgetSnapshots();
}

void KeptSnapshots::forgetSnapshots() {
  // Refreshes under way compare this number before they write, so their results no longer reach
  // the snapshots.
  ++generation_;
  // A version below zero makes the next refresh a full one.
  albums_.version = tracks_.version = -1;
  albums_.dirtyMark = tracks_.dirtyMark = 0;
  albums_.items.clear();
  tracks_.items.clear();
  hiddenMemo_.reset();
  core_->dirty.clear();
  // These are the verdicts of checkHidden, which rest on the albums just forgotten.
  core_->hidden.clear();
}

std::set<std::string> KeptSnapshots::changedKeys(std::int64_t version, std::int64_t dirtyMark,
                                                 kz::ItemKind kind) const {
  std::map<std::string, std::string> tagOfSourceId;
  // Changes are recorded by source id but keys use the tag. Changes of sources the router does not
  // have now find no tag and are passed over.
  for (const auto& entry : core_->router.sources()) tagOfSourceId.emplace(entry.source->sourceId(), entry.tag);
  std::set<std::string> out;
  for (const auto& item : core_->tagStore->changedSince(version)) {
    if (item.kind != kind) continue;
    auto tag = tagOfSourceId.find(item.sourceId);
    if (tag != tagOfSourceId.end()) out.insert(itemKey(tag->second, item.itemId));
  }
  // With a dirtyMark of 4, marks numbered 3 and 4 are already covered and 5 is new.
  for (const auto& [mark, number] : core_->dirty)
    if (mark.first == kind && number > dirtyMark) out.insert(mark.second);
  return out;
}

template <class V>
base::Task<std::vector<V>> KeptSnapshots::refreshed(std::string memoName, std::uint64_t memo, kz::ItemKind kind,
                                                    Fetch<V> fetch, AlsoStale<V> alsoStale) {
  auto& snapshot = snapshotOf<V>();
  // Version and marks are read before the first await. A change made during the reads is then
  // newer than what gets stored, and the next refresh picks it up.
  const auto version = core_->tagStore->version();
  const auto dirtyMark = core_->dirtyCount;
  const auto generation = generation_;
  const auto sourceKey = core_->router.sourceId();
  // A snapshot that was never filled, or that came from other sources, cannot be built upon.
  const bool full = snapshot.version < 0 || snapshot.sourceKey != sourceKey;
  base::OrderedMap<std::string, std::optional<V>> items;
  std::set<std::string> again;
  if (!full) {
    // Works on a copy, so the snapshot stays whole until the write near the end.
    items = snapshot.items;
    again = changedKeys(snapshot.version, snapshot.dirtyMark, kind);
    if (alsoStale)
      for (const auto& key : alsoStale(items)) again.insert(key);
  }
  bool complete = true;
  // Collects the keys that still have kept values; entries outside it are removed below.
  std::set<std::string> seen;
  std::vector<std::pair<std::string, std::vector<std::string>>> asked;
  std::vector<base::Task<std::map<std::string, std::optional<V>>>> fetches;
  for (const auto& entry : core_->router.sources()) {
    std::map<std::string, Kept> kept;
    for (auto& [id, values] : core_->tagStore->itemsOf(entry.source->sourceId(), kind)) kept.emplace(id, values);
    std::vector<std::string> ids;
    for (const auto& [id, values] : kept) {
      const auto key = itemKey(entry.tag, id);
      seen.insert(key);
      // An entry stored as empty also counts as present, so an item known to have nothing to show
      // is not asked for at every refresh.
      if (full || again.contains(key) || !items.contains(key)) ids.push_back(id);
    }
    if (ids.empty()) continue;
    // Pushed together with fetches, so asked[i] belongs to answers[i]; sources with nothing to ask
    // are in neither.
    asked.emplace_back(entry.tag, ids);
    fetches.push_back(fetch(entry, ids, std::move(kept)));
  }
  std::vector<std::map<std::string, std::optional<V>>> answers;
  answers.reserve(fetches.size());
  for (auto& each : fetches) answers.push_back(co_await std::move(each));
  for (std::size_t i = 0; i < asked.size(); ++i) {
    for (const auto& id : asked[i].second) {
      auto found = answers[i].find(id);
      // An id missing from the answer could not be read, so its former value, if there is one,
      // stays. An id answered with an empty value was read and has nothing to show, which counts
      // as complete.
      if (found == answers[i].end()) {
        complete = false;
        continue;
      }
      items.insert_or_assign(itemKey(asked[i].first, id), found->second);
    }
  }
  // Collected first, because erasing during the loop would disturb the iteration.
  std::vector<std::string> gone;
  for (const auto& [key, value] : items)
    if (!seen.contains(key)) gone.push_back(key);
  for (const auto& key : gone) items.erase(key);
  // A slow refresh must not overwrite the result of one for a newer version, nor fill snapshots
  // that were emptied in the meantime.
  if (version >= snapshot.version && generation_ == generation) {
    snapshot.items = items;
    snapshot.sourceKey = sourceKey;
    // If a refresh from version 7 to 9 fails for one id, the good answers are stored but the
    // version stays 7, so the next refresh asks again for everything changed since 7.
    if (complete) {
      snapshot.version = version;
      snapshot.dirtyMark = dirtyMark;
    }
  }
  // Set by followGone. The signal goes out once per refresh, however many tracks moved, and after
  // the snapshot is written. The flag is cleared first, so that a refresh begun by a listener does
  // not signal again for the same move.
  if (rekeyed_) {
    rekeyed_ = false;
    core_->tagStore->changed.emit();
  }
  dropMemoIfIncomplete(memoName, memo, complete);
  std::vector<V> out;
  // Empty entries stay in the snapshot as answers but are not handed out.
  for (const auto& [key, value] : items)
    if (value) out.push_back(*value);
  co_return out;
}

base::Task<std::map<std::string, std::optional<KeptAlbum>>> KeptSnapshots::fetchAlbums(
    SourceEntry entry, std::vector<std::string> ids, std::map<std::string, Kept> kept) {
  auto out = std::make_shared<std::map<std::string, std::optional<KeptAlbum>>>();
  auto core = core_;
  co_await kz::eachAtOnce(kz::List<std::string>(ids), [entry, core, out, kept](const std::string& id) {
    // Everything is passed as a parameter, because a coroutine copies its parameters into its
    // frame, while captures would belong to a temporary lambda that may be gone after the first
    // suspension.
    return [](SourceEntry entry, std::shared_ptr<CombinedCore> core,
              std::shared_ptr<std::map<std::string, std::optional<KeptAlbum>>> out, std::string id,
              Kept kept) -> base::Task<> {
      try {
        auto album = co_await entry.source->album(id);
        // A missing album or one in a library switched off is still an answer, so it is recorded
        // as empty.
        if (!album || core->isOff(entry.tag, (*album)->library.id)) {
          (*out)[id] = std::nullopt;
          co_return;
        }
        // Taken from the source's own album, so computeHidden can tell which artist the album had
        // before kept values.
        auto artistId = (*album)->artistId ? std::optional(ids::tag(entry.tag, *(*album)->artistId)) : std::nullopt;
        (*out)[id] = KeptAlbum{albumOf(*core, *album, entry.tag), kept, artistId, (*album)->artistName};
      } catch (...) {
        // The id gets no entry, which refreshed() takes as incomplete.
        base::log("the album {} kept tags are for could not be read: {}", id, base::describe(std::current_exception()));
      }
    }(entry, core, out, id, kept.at(id));
  });
  co_return *out;
}

base::Task<std::map<std::string, std::optional<KeptTrack>>> KeptSnapshots::fetchTracks(
    SourceEntry entry, std::vector<std::string> ids, std::map<std::string, Kept> kept) {
  std::map<std::string, std::optional<KeptTrack>> out;
  std::vector<std::string> missing;
  kz::Slicer slicer;
  for (std::size_t from = 0; from < ids.size(); from += kTrackBatch) {
    std::vector<std::string> batch(ids.begin() + std::ptrdiff_t(from),
                                   ids.begin() + std::ptrdiff_t(std::min(ids.size(), from + kTrackBatch)));
    kz::TrackList answer;
    try {
      answer = co_await entry.source->tracksById(batch);
    } catch (...) {
      base::log("the tracks kept tags are for could not be read: {}", base::describe(std::current_exception()));
      // Ids from this batch on get no entry, so they are asked again by the next refresh, while
      // batches already read count.
      break;
    }
    std::map<std::string, kz::Track> byId;
    for (const auto& track : answer) byId.emplace(track->id, track);
    for (const auto& id : batch) {
      auto found = byId.find(id);
      if (found == byId.end()) {
        // The source did answer, so the track is recorded as empty and also looked for under a new
        // id.
        missing.push_back(id);
        out[id] = std::nullopt;
      } else if (core_->isOff(entry.tag, found->second->library.id)) {
        out[id] = std::nullopt;
      } else {
        out[id] = KeptTrack{trackOf(*core_, found->second, entry.tag), kept.at(id)};
      }
    }
    if (slicer.usedUp()) co_await slicer.pause();
  }
  co_await followGone(entry, std::move(missing), std::move(kept));
  co_return out;
}

base::Task<> KeptSnapshots::followGone(SourceEntry entry, std::vector<std::string> missing,
                                       std::map<std::string, Kept> kept) {
  if (!core_->tagStore || missing.empty()) co_return;
  std::set<std::string> gone;
  try {
    // Missing from an answer is not proof enough; kept values move when the source itself says the
    // track is gone.
    gone = co_await entry.source->tracksGone(missing);
  } catch (...) {
    base::log("which of the tracks kept tags are for are gone could not be asked: {}",
              base::describe(std::current_exception()));
    co_return;
  }
  const auto sourceId = entry.source->sourceId();
  for (const auto& id : missing) {
    auto values = kept.find(id);
    if (!gone.contains(id) || values == kept.end()) continue;
    try {
      auto newId = co_await newTrack(entry, id, values->second);
      if (!newId) continue;
      // Values already kept for the new id are not overwritten.
      if (core_->tagStore->kept(sourceId, kz::ItemKind::track, *newId)) continue;
      if (!co_await core_->tagStore->rekey(sourceId, id, *newId)) continue;
      rekeyed_ = true;
    } catch (...) {
      base::log("the track {} kept tags are for could not be looked for by its file: {}", id,
                base::describe(std::current_exception()));
    }
  }
}

// Finds the id a track has now by searching for its title key or file name, then demanding the
// same file path. Without a kept path there is nothing to decide by, and the search is not tried.
base::Task<std::optional<std::string>> KeptSnapshots::newTrack(SourceEntry entry, std::string oldId, Kept kept) {
  if (!kept.filePath || kept.filePath->empty()) co_return std::nullopt;
  std::string query;
  const bool byKey = kept.matchKey && !kept.matchKey->empty();
  if (byKey) {
    query = *kept.matchKey;
  } else {
    const auto& path = *kept.filePath;
    // Accepts both kinds of slash. "/music/Ann/07 Rain.flac" is searched for as "07 Rain"; a name
    // without a dot is used whole.
    const auto slash = path.find_last_of("/\\");
    query = slash == std::string::npos ? path : path.substr(slash + 1);
    if (const auto dot = query.rfind('.'); dot != std::string::npos) query.resize(dot);
  }
  // A file name such as ".flac" leaves nothing to search for.
  if (base::text::trim(query).empty()) co_return std::nullopt;
  auto results = co_await entry.source->search(query, kSearchLimit, std::nullopt);
  std::vector<kz::Track> withPath;
  std::vector<std::string> askAgain;
  for (const auto& track : results.tracks) {
    if (byKey && ids::keyOf(track->title) != *kept.matchKey) continue;
    if (track->file && !track->file->empty()) {
      withPath.push_back(track);
    } else {
      // Search results may lack the file, so these tracks are read again by id before their paths
      // are compared.
      askAgain.push_back(track->id);
    }
  }
  if (!askAgain.empty())
    for (const auto& track : co_await entry.source->tracksById(askAgain)) withPath.push_back(track);
  std::set<std::string> counted;
  std::optional<kz::Track> match;
  for (const auto& track : withPath) {
    // Counts distinct ids, so a track that turns up twice is still one match.
    if (track->file != kept.filePath || !counted.insert(track->id).second) continue;
    match = track;
  }
  // Two tracks with the same path leave the choice open, so neither is taken. A count of one also
  // guarantees that match is set, and finding the old id again means nothing has moved.
  if (counted.size() != 1 || (*match)->id == oldId) co_return std::nullopt;
  if (core_->isOff(entry.tag, (*match)->library.id)) co_return std::nullopt;
  co_return (*match)->id;
}

}  // namespace core
