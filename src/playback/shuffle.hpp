// Random orders that keep the same artist and album apart, put recently played tracks last and do not repeat the
// artist or album of the track playing before; and the picks of endless play. Pure apart from the generator and
// the clock.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "kz_core/track.hpp"

namespace playback {

using Random = std::mt19937;

/// When a track was last played (ms since the epoch), or none.
using LastPlayed = std::function<std::optional<std::int64_t>(const kz::Track&)>;

/// The track's artist grouping key: its artist id, else "n:" and the folded artist name.
std::string artistKey(const kz::Track& track);
/// The track's album grouping key: its album id, else "n:", the artist key, "/" and the folded album title.
std::string albumKey(const kz::Track& track);

/// The mean length of the tracks whose length is known; 210 s when none is.
std::chrono::milliseconds averageLength(const std::vector<kz::Track>& tracks);

/// A uniform number in [0, 1) with 53 random bits.
double uniform(Random& random);

/// The positions of `tracks` in shuffled order (see shuffleOrder).
std::vector<std::size_t> shuffledPositions(const std::vector<kz::Track>& tracks, const std::optional<kz::Track>& after,
                                           const LastPlayed& lastPlayed, Random& random);

/// The items in an order that spreads artists and albums evenly, recent plays last, and that does not begin with
/// the artist or album of `after`.
template <class T, class TrackOf>
std::vector<T> shuffleOrder(const std::vector<T>& items, const std::optional<kz::Track>& after,
                            const LastPlayed& lastPlayed, Random& random, TrackOf trackOf) {
  std::vector<kz::Track> tracks;
  tracks.reserve(items.size());
  for (const auto& item : items) tracks.push_back(trackOf(item));
  std::vector<T> out;
  out.reserve(items.size());
  for (auto at : shuffledPositions(tracks, after, lastPlayed, random)) out.push_back(items[at]);
  return out;
}

std::vector<kz::Track> shuffleTracks(const std::vector<kz::Track>& tracks, const std::optional<kz::Track>& after,
                                     const LastPlayed& lastPlayed, Random& random);

/// At most `count` tracks of the pool in play order: never-played and long-ago tracks first, each avoiding the
/// artists and albums of the last ten picks (including the tracks `before`).
std::vector<kz::Track> pickEndless(const std::vector<kz::Track>& pool, int count, std::chrono::milliseconds window,
                                   const LastPlayed& lastPlayed, const std::vector<kz::Track>& before = {});

}  // namespace playback
