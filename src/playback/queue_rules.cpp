/*
 * Computes queue positions and derived lists from the values passed in, keeping no state of its
 * own. Functions that pick entries to remove return their indices in ascending order and leave the
 * removal to the caller. upcoming() is the base for later(), nextUp() and duplicatesAfterInsert(),
 * and the isExplicit flag decides which of the first two an entry falls into.
 */
#include "playback/queue_rules.hpp"

#include <algorithm>

#include "kz_core/ids.hpp"

namespace playback {

// With three entries, index 2 leads to 0 under RepeatMode::all and to none otherwise. A single
// entry never follows itself here, even under all.
std::optional<int> followingIndex(int current, int size, RepeatMode repeat) {
  if (current + 1 < size) return current + 1;
  if (repeat == RepeatMode::all && size > 1) return 0;
  return std::nullopt;
}

// The track at `keep` survives even when leftOut matches it. keepIndex is its place in the
// shortened list: dropping track 0 while keeping track 1 gives 0. An empty leftOut drops nothing.
KeptTracks withoutOff(const std::vector<kz::Track>& tracks, const std::function<bool(const kz::Track&)>& leftOut,
                      std::optional<int> keep) {
  KeptTracks kept;
  for (int i = 0; i < static_cast<int>(tracks.size()); ++i) {
    const bool isKeep = keep && *keep == i;
    if (!isKeep && leftOut && leftOut(tracks[i])) continue;
    if (isKeep) kept.keepIndex = static_cast<int>(kept.tracks.size());
    kept.tracks.push_back(tracks[i]);
  }
  return kept;
}

// Looks from the current entry to the end first and only then backwards. With labels at 0 and 3
// and current 1 the answer is 3, although 0 is nearer.
std::optional<int> labelledIndex(const Entries& entries, std::optional<int> current) {
  const int n = static_cast<int>(entries.size());
  if (!current || *current < 0 || *current >= n) return std::nullopt;
  for (int i = *current; i < n; ++i)
    if (entries[i].from) return i;
  for (int i = *current - 1; i >= 0; --i)
    if (entries[i].from) return i;
  return std::nullopt;
}

std::string contextLabel(const Entries& entries, std::optional<int> current) {
  const auto at = labelledIndex(entries, current);
  return at ? *entries[*at].from : std::string();
}

// Uses the same entry as contextLabel, so picture and label belong together; that entry may have a
// label but no picture.
std::optional<std::string> contextThumb(const Entries& entries, std::optional<int> current) {
  const auto at = labelledIndex(entries, current);
  return at ? entries[*at].fromThumb : std::nullopt;
}

// Entries without a label are ignored; two different labels, or none at all, give none.
std::optional<std::string> soleSource(const Entries& entries) {
  std::optional<std::string> sole;
  for (const auto& entry : entries) {
    if (!entry.from) continue;
    if (sole && *sole != *entry.from) return std::nullopt;
    sole = entry.from;
  }
  return sole;
}

// Returns copies, which is why later() and nextUp() may move entries out of the result.
Entries upcoming(const Entries& entries, std::optional<int> current) {
  if (!current || *current < 0 || *current + 1 >= static_cast<int>(entries.size())) return {};
  return Entries(entries.begin() + *current + 1, entries.end());
}

Entries later(const Entries& entries, std::optional<int> current) {
  Entries out;
  for (auto& entry : upcoming(entries, current))
    if (!entry.isExplicit) out.push_back(std::move(entry));
  return out;
}

// An empty switchingTo equals no id, so nothing is held back then.
Entries nextUp(const Entries& entries, std::optional<int> current, std::optional<std::int64_t> switchingTo) {
  Entries out;
  for (auto& entry : upcoming(entries, current))
    if (entry.isExplicit && entry.id != switchingTo) out.push_back(std::move(entry));
  return out;
}

// Explicit entries count only when they lie before current, while ids in dropOnPass count on
// either side. The current entry is never listed.
std::vector<int> goneAround(const Entries& entries, int current, const std::set<std::int64_t>& dropOnPass) {
  std::vector<int> out;
  for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
    if (i == current) continue;
    if ((entries[i].isExplicit && i < current) || dropOnPass.contains(entries[i].id)) out.push_back(i);
  }
  return out;
}

namespace {
std::set<std::string> idsOf(const std::vector<kz::Track>& tracks) {
  std::set<std::string> ids;
  for (const auto& track : tracks) ids.insert(track->id);
  return ids;
}
}  // namespace

// Takes the entries as they were before the insert but returns indices valid after it, with the
// added tracks placed right behind current. With current 1 and two tracks added, a match at old
// index 3 has k = 1 and is reported as 1 + 1 + 2 + 1 = 5.
std::vector<int> duplicatesAfterInsert(const Entries& entries, int current, const std::vector<kz::Track>& added) {
  const auto ids = idsOf(added);
  const int n = static_cast<int>(added.size());
  std::vector<int> out;
  const auto next = upcoming(entries, current);
  for (int k = 0; k < static_cast<int>(next.size()); ++k)
    if (ids.contains(next[k].track->id)) out.push_back(current + 1 + n + k);
  return out;
}

// Old tracks keep their order behind the new context, and only those still upcoming and not among
// the added ones remain.
std::vector<kz::Track> contextOnTop(const std::vector<kz::Track>& newContext, const std::vector<kz::Track>& oldContext,
                                    const Entries& upcomingEntries, const std::vector<kz::Track>& added) {
  const auto addedIds = idsOf(added);
  std::set<std::string> upcomingIds;
  for (const auto& entry : upcomingEntries) upcomingIds.insert(entry.track->id);
  auto out = newContext;
  for (const auto& track : oldContext)
    if (upcomingIds.contains(track->id) && !addedIds.contains(track->id)) out.push_back(track);
  return out;
}

bool isHit(const kz::Track& track, const TurnedOffItems& items,
           const std::function<bool(const kz::Track&, const TurnedOffItems&)>& credited) {
  if (items.contains({kz::ItemKind::track, track->id})) return true;
  if (track->albumId && items.contains({kz::ItemKind::album, *track->albumId})) return true;
  if (track->artistId && items.contains({kz::ItemKind::artist, *track->artistId})) return true;
  // The callback is asked only after the direct id lookups miss; without one the track is no hit.
  return credited && credited(track, items);
}

// Includes the current entry; a negative current gives an empty list.
std::vector<kz::Track> contextUpTo(const Entries& entries, int current) {
  std::vector<kz::Track> out;
  for (int i = 0; i <= current && i < static_cast<int>(entries.size()); ++i)
    if (!entries[i].isExplicit) out.push_back(entries[i].track);
  return out;
}

std::vector<int> outsideLibraries(const Entries& entries, std::optional<int> current,
                                  const std::set<std::string>& libraries) {
  std::vector<int> out;
  for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
    // An empty current matches no index, so every entry is then checked.
    if (i == current) continue;
    const auto tag = kz::tags::untag(entries[i].track->id);
    // Tracks with this tag stay whatever their library is.
    if (tag && tag->tag == kz::tags::kOpened) continue;
    if (!libraries.contains(entries[i].track->library.id)) out.push_back(i);
  }
  return out;
}

// Compares the entry's own id, not the track's.
std::optional<int> indexOfId(const Entries& entries, std::int64_t id) {
  for (int i = 0; i < static_cast<int>(entries.size()); ++i)
    if (entries[i].id == id) return i;
  return std::nullopt;
}

}  // namespace playback
