/*
 * Filters candidate tracks by a rule set, puts the matches in order, cuts them to the limit, and
 * works out which playlist items to remove and which tracks to add. Both pick functions run the
 * same steps: drop repeated ids, match, order or shuffle, then limit. The limit has to come last,
 * since it keeps the front of the list. `planChange` then compares the result with the playlist by
 * track id and changes nothing itself.
 */
#include "smart/picks.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "base/clock.hpp"
#include "base/text.hpp"
#include "kz_core/slicer.hpp"

namespace smart {

namespace {

/// A missing time sorts before any real one.
constexpr auto kNoTime = std::numeric_limits<std::int64_t>::min();

template <class T>
int ascending(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

/// Negative when `a` goes before `b` in the order; 0 for `random`, which is no order.
int compareFor(SmartSort sort, const kz::Track& a, const kz::Track& b) {
  // Descending orders pass `b` before `a`. A missing play time counts as `kNoTime`, so never
  // played tracks come last under `recentlyPlayed` and first under `leastRecentlyPlayed`.
  switch (sort) {
    case SmartSort::random:
      return 0;
    case SmartSort::mostPlayed:
      return ascending(b->playCount.value_or(0), a->playCount.value_or(0));
    case SmartSort::recentlyPlayed:
      return ascending(b->lastPlayedMs.value_or(kNoTime), a->lastPlayedMs.value_or(kNoTime));
    case SmartSort::leastRecentlyPlayed:
      return ascending(a->lastPlayedMs.value_or(kNoTime), b->lastPlayedMs.value_or(kNoTime));
    case SmartSort::recentlyAdded:
      return ascending(b->addedMs.value_or(kNoTime), a->addedMs.value_or(kNoTime));
    case SmartSort::topRated:
      return ascending(b->rating.value_or(0), a->rating.value_or(0));
    case SmartSort::artist: {
      const auto artistOf = [](const kz::Track& t) {
        return base::text::toLower(t->albumArtist.value_or(t->artistName));
      };
      if (int c = base::text::compareUtf16(artistOf(a), artistOf(b))) return c;
      if (int c = base::text::compareUtf16(base::text::toLower(a->albumTitle), base::text::toLower(b->albumTitle)))
        return c;
      // Folds disc and track into one number: disc 1, track 12 gives 1012 and sorts before disc 2,
      // track 5 at 2005. A missing disc counts as the first.
      const auto place = [](const kz::Track& t) { return t->discNumber.value_or(1) * 1000 + t->index.value_or(0); };
      return ascending(place(a), place(b));
    }
    case SmartSort::newest:
      return ascending(b->year.value_or(0), a->year.value_or(0));
    case SmartSort::oldest:
      // A missing year counts as 9999 here and as 0 under `newest`, so such tracks go to the end
      // in both orders.
      return ascending(a->year.value_or(9999), b->year.value_or(9999));
  }
  return 0;
}

/// The kept tracks of a random pick: the present members first, in their order, then the others shuffled.
std::vector<kz::Track> randomly(const std::vector<kz::Track>& kept, const kz::TrackList& current,
                                std::mt19937_64& random) {
  // The map points into `kept`, which must stay unchanged while it is in use.
  std::map<std::string, const kz::Track*> byId;
  for (const auto& track : kept) byId.emplace(track->id, &track);
  std::vector<kz::Track> out;
  std::set<std::string> placed;
  // With A, B, C, D kept and C, X, A, C present, this places C and A: X no longer matches and the
  // second C is already placed. B and D are left for the shuffle.
  for (const auto& member : current) {
    const auto found = byId.find(member->id);
    if (found != byId.end() && placed.insert(member->id).second) out.push_back(*found->second);
  }
  std::vector<kz::Track> rest;
  for (const auto& track : kept)
    if (!placed.contains(track->id)) rest.push_back(track);
  std::shuffle(rest.begin(), rest.end(), random);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

kz::TrackList limited(const SmartRules& rules, std::vector<kz::Track> tracks) {
  if (rules.limit && static_cast<std::size_t>(*rules.limit) < tracks.size()) tracks.resize(*rules.limit);
  return tracks;
}

}  // namespace

kz::TrackList order(const SmartRules& rules, const kz::TrackList& tracks) {
  if (rules.sort == SmartSort::random) return tracks;
  // Each track paired with its position, so that ties keep the given order without a second pass.
  std::vector<std::size_t> positions(tracks.size());
  for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = i;
  std::sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
    const int c = compareFor(rules.sort, tracks[a], tracks[b]);
    return c != 0 ? c < 0 : a < b;
  });
  std::vector<kz::Track> out;
  out.reserve(positions.size());
  for (auto at : positions) out.push_back(tracks[at]);
  return out;
}

base::Task<kz::TrackList> orderInSlices(SmartRules rules, kz::TrackList tracks) {
  if (rules.sort == SmartSort::random) co_return tracks;
  co_return co_await kz::sortedByInSlices(
      tracks, [sort = rules.sort](const kz::Track& a, const kz::Track& b) { return compareFor(sort, a, b); });
}

base::Task<kz::TrackList> pickInSlices(SmartRules rules, kz::TrackList candidates, AlbumLookup albumOf,
                                       kz::TrackList current, GenreLookup genresOf, Random random) {
  // Read once, so that every track is measured against the same moment even when the slices take a
  // while.
  const auto nowMs = base::wallMs();
  std::set<std::string> seen;
  auto kept = co_await kz::whereInSlices(candidates, [&](const kz::Track& track) {
    // The id is noted before the rules are asked, so a repeated id is dropped even if its first
    // track did not match.
    if (!seen.insert(track->id).second) return false;
    return rules.matches(track, genresOf(track), nowMs, albumOf(track));
  });
  std::vector<kz::Track> picked;
  if (rules.sort == SmartSort::random) {
    // `random` is dereferenced only here and must not be null for this order. As the present
    // members lead the result, the limit cuts newcomers first: with a limit of 3 and three members
    // still matching, none gets in.
    picked = randomly(std::vector<kz::Track>(kept.begin(), kept.end()), current, *random);
  } else {
    auto ordered = co_await orderInSlices(rules, kept);
    picked.assign(ordered.begin(), ordered.end());
  }
  co_return limited(rules, std::move(picked));
}

kz::TrackList pick(const SmartRules& rules, const kz::TrackList& candidates, const AlbumLookup& albumOf,
                   const GenreLookup& genresOf, std::mt19937_64& random) {
  const auto nowMs = base::wallMs();
  std::set<std::string> seen;
  std::vector<kz::Track> kept;
  for (const auto& track : candidates)
    if (seen.insert(track->id).second && rules.matches(track, genresOf(track), nowMs, albumOf(track)))
      kept.push_back(track);
  // No present members are passed, so the whole result is shuffled.
  if (rules.sort == SmartSort::random) return limited(rules, randomly(kept, {}, random));
  auto ordered = order(rules, kept);
  return limited(rules, std::vector<kz::Track>(ordered.begin(), ordered.end()));
}

PlannedChange planChange(const kz::PlaylistItemList& items, const kz::TrackList& wanted) {
  std::set<std::string> wantedIds;
  for (const auto& track : wanted) wantedIds.insert(track->id);
  PlannedChange plan;
  std::set<std::string> held;
  // With items a, b, a, c and c, a, d wanted, the first a and the c stay. The plan removes the
  // second a, then b, and adds d. Items that stay keep their playlist order, even where the wanted
  // order differs.
  for (const auto& item : items) {
    const auto& id = item.track->id;
    if (wantedIds.contains(id) && held.insert(id).second) continue;
    plan.remove.push_back(item.playlistItemID);
  }
  // Removing from the end leaves the positions of the items still to be removed unchanged.
  std::reverse(plan.remove.begin(), plan.remove.end());
  std::set<std::string> adding;
  for (const auto& track : wanted)
    if (!held.contains(track->id) && adding.insert(track->id).second) plan.add.push_back(track->id);
  return plan;
}

}  // namespace smart
