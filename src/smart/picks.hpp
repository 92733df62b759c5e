// Choosing a smart playlist's tracks by its rules, in time slices for whole libraries or in one pass for a preview,
// ordering them, and planning the removals and additions that bring a playlist's items in line with a pick.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/task.hpp"
#include "kz_core/album.hpp"
#include "kz_core/list.hpp"
#include "kz_core/playlist.hpp"
#include "kz_core/track.hpp"
#include "smart/rules.hpp"

namespace smart {

/// A track's album as the caller finds it, or none.
using AlbumLookup = std::function<std::optional<kz::Album>(const kz::Track&)>;
/// The genres a genre rule compares for a track.
using GenreLookup = std::function<std::vector<std::string>(const kz::Track&)>;
/// The caller's generator for random orders; shared, because a pick in slices outlives the call.
using Random = std::shared_ptr<std::mt19937_64>;

/// The tracks in the rules' order; stable, and unchanged for `random`.
kz::TrackList order(const SmartRules& rules, const kz::TrackList& tracks);
base::Task<kz::TrackList> orderInSlices(SmartRules rules, kz::TrackList tracks);

/// The tracks the rules pick from the candidates. With a random order, the present members that still match keep
/// their places at the front and only new ones are shuffled in after them.
base::Task<kz::TrackList> pickInSlices(SmartRules rules, kz::TrackList candidates, AlbumLookup albumOf,
                                       kz::TrackList current, GenreLookup genresOf, Random random);
/// The same in one pass and without present members, for small lists.
kz::TrackList pick(const SmartRules& rules, const kz::TrackList& candidates, const AlbumLookup& albumOf,
                   const GenreLookup& genresOf, std::mt19937_64& random);

struct PlannedChange {
  /// Item ids to remove, the last item first.
  std::vector<std::string> remove;
  /// Track ids to append, in the wanted order.
  std::vector<std::string> add;
  friend bool operator==(const PlannedChange&, const PlannedChange&) = default;
};

/// Keeps the first item of each wanted track in place, removes the rest and appends the wanted tracks not held.
PlannedChange planChange(const kz::PlaylistItemList& items, const kz::TrackList& wanted);

}  // namespace smart
