// The rules of the play queue as plain functions over values: what comes next, which label the queue shows, which
// entries leave it once they are passed, and how a new context lands on top of a kept queue.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kz_core/item_kind.hpp"
#include "kz_core/track.hpp"
#include "playback/queue_entry.hpp"

namespace playback {

using Entries = std::vector<QueueEntry>;

/// A set of (kind, id) pairs the user turned off.
using TurnedOffItems = std::set<std::pair<kz::ItemKind, std::string>>;

/// The entry that plays after `current` in a queue of `size` entries: the next one, the first after the last
/// under repeat all (with more than one entry), else none.
std::optional<int> followingIndex(int current, int size, RepeatMode repeat);

/// The tracks kept when turned-off ones are left out, and the new index of the `keep` track (which always stays).
struct KeptTracks {
  std::vector<kz::Track> tracks;
  std::optional<int> keepIndex;
};
KeptTracks withoutOff(const std::vector<kz::Track>& tracks, const std::function<bool(const kz::Track&)>& leftOut,
                      std::optional<int> keep = std::nullopt);

/// The entry whose label the queue shows: the nearest one with a `from`, searched from `current` to the end, then
/// backwards from the one before it; none without a current index or label.
std::optional<int> labelledIndex(const Entries& entries, std::optional<int> current);
std::string contextLabel(const Entries& entries, std::optional<int> current);
std::optional<std::string> contextThumb(const Entries& entries, std::optional<int> current);
/// The one `from` that every labelled entry shares; none when two differ or none has one.
std::optional<std::string> soleSource(const Entries& entries);

/// The entries after `current`; empty without a current index.
Entries upcoming(const Entries& entries, std::optional<int> current);
/// The upcoming entries of the context (not explicit).
Entries later(const Entries& entries, std::optional<int> current);
/// The upcoming explicit entries, but not the one being switched to.
Entries nextUp(const Entries& entries, std::optional<int> current, std::optional<std::int64_t> switchingTo);

/// Indices, ascending, of the entries that leave the queue now that `current` plays: explicit entries before it
/// and entries marked to go once passed, wherever they stand; never `current` itself.
std::vector<int> goneAround(const Entries& entries, int current, const std::set<std::int64_t>& dropOnPass);

/// Where the upcoming duplicates of the new tracks stand once `count` new entries went in after `current`.
std::vector<int> duplicatesAfterInsert(const Entries& entries, int current, const std::vector<kz::Track>& added);

/// The context of a play on top of a kept queue: the new context tracks, then those of the old context that are
/// still upcoming and not among the new tracks.
std::vector<kz::Track> contextOnTop(const std::vector<kz::Track>& newContext, const std::vector<kz::Track>& oldContext,
                                    const Entries& upcomingEntries, const std::vector<kz::Track>& added);

/// Whether the turned-off items hit the track: its own id, its album or its artist; `credited` answers for the
/// artists credited on it.
bool isHit(const kz::Track& track, const TurnedOffItems& items,
           const std::function<bool(const kz::Track&, const TurnedOffItems&)>& credited);

/// The tracks of the context entries up to and including `current`.
std::vector<kz::Track> contextUpTo(const Entries& entries, int current);

/// Indices of the entries (other than `current`) outside the libraries, keeping opened files.
std::vector<int> outsideLibraries(const Entries& entries, std::optional<int> current,
                                  const std::set<std::string>& libraries);

/// The index of the entry with that id, or none.
std::optional<int> indexOfId(const Entries& entries, std::int64_t id);

}  // namespace playback
