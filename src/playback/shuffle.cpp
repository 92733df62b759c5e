/*
 * Orders tracks so that the same artist or album seldom follows itself and recently heard tracks
 * come late. shuffledPositions works on indices: it spreads the fresh tracks evenly, appends the
 * recent ones, and lets a last pass pull neighbours apart. pickEndless instead chooses one track
 * after another from a pool and draws no random numbers, so the pool's order decides between
 * equals. Both compare tracks through artistKey and albumKey, and take play times as wall-clock
 * milliseconds.
 */
#include "playback/shuffle.hpp"

#include <map>
#include <set>

#include "base/clock.hpp"
#include "base/text.hpp"

namespace playback {
namespace {

constexpr auto kUnknownLength = std::chrono::milliseconds(210'000);
constexpr double kArtistJitter = 0.25;
// Bounds the search for a replacement, so a long list by one artist does not cost quadratic time.
constexpr std::size_t kSeparateLookAhead = 64;
constexpr std::size_t kHistory = 10;

std::string folded(std::string_view text) {
  auto trimmed = base::text::trim(text);
  return base::text::foldCase(trimmed);
}

/// Groups positions by a key: groups in order of first appearance, members in input order.
std::vector<std::vector<std::size_t>> groupBy(const std::vector<std::size_t>& positions,
                                              const std::function<std::string(std::size_t)>& key) {
  std::map<std::string, std::size_t> slot;
  std::vector<std::vector<std::size_t>> groups;
  for (auto at : positions) {
    // groups.size() is the index a new group will get; for a known key the stored index stays.
    auto [it, added] = slot.try_emplace(key(at), groups.size());
    if (added) groups.emplace_back();
    groups[it->second].push_back(at);
  }
  return groups;
}

/// Places every group's members evenly on a line, with the group offset at random and each member moved by up
/// to `jitter` of its slot, and reads the line in order.
std::vector<std::size_t> place(const std::vector<std::vector<std::size_t>>& groups, Random& random, double jitter) {
  std::vector<std::pair<double, std::size_t>> line;
  for (const auto& group : groups) {
    const double offset = uniform(random);
    const double m = static_cast<double>(group.size());
    for (std::size_t j = 0; j < group.size(); ++j) {
      const double u = uniform(random);
      // Four members with offset 0.5 and no jitter stand at 0.125, 0.375, 0.625 and 0.875, and a
      // single one anywhere from 0 to 1. A jitter of 0.25 moves neighbours at most half a slot
      // closer, so a group's members keep their order.
      line.emplace_back((static_cast<double>(j) + offset + (2 * u - 1) * jitter) / m, group[j]);
    }
  }
  std::sort(line.begin(), line.end());
  std::vector<std::size_t> out;
  out.reserve(line.size());
  for (const auto& [position, at] : line) out.push_back(at);
  return out;
}

// Swaps each place from the back with a random one at or before it. The cap keeps the index in
// that range whatever rounding does to the product.
void uniformShuffle(std::vector<std::size_t>& items, Random& random) {
  for (std::size_t i = items.size(); i > 1; --i) {
    const auto j = static_cast<std::size_t>(uniform(random) * static_cast<double>(i));
    std::swap(items[i - 1], items[std::min(j, i - 1)]);
  }
}

// Works on two levels: an artist's albums are spread over that artist's run, then the runs of all
// artists over the whole. The second placement keeps the order within a run, so the album spacing
// survives it.
std::vector<std::size_t> spread(const std::vector<std::size_t>& fresh, const std::vector<std::string>& artists,
                                const std::vector<std::string>& albums, Random& random) {
  std::vector<std::vector<std::size_t>> artistRuns;
  for (const auto& artist : groupBy(fresh, [&](std::size_t at) { return artists[at]; })) {
    auto byAlbum = groupBy(artist, [&](std::size_t at) { return albums[at]; });
    for (auto& album : byAlbum) uniformShuffle(album, random);
    artistRuns.push_back(place(byAlbum, random, 0));
  }
  return place(artistRuns, random, kArtistJitter);
}

// Walks from front to back and, where an item shares artist or album with the one before, brings
// forward the nearest later item that shares neither. Artists A, A, B, C on separate albums become
// A, B, A, C. If none is found within the look-ahead, the item stays where it is.
void separate(std::vector<std::size_t>& order, const std::vector<std::string>& artists,
              const std::vector<std::string>& albums, const std::optional<kz::Track>& after) {
  const std::string afterArtist = after ? artistKey(*after) : "";
  const std::string afterAlbum = after ? albumKey(*after) : "";
  for (std::size_t i = 0; i < order.size(); ++i) {
    // Without a preceding track the first item has nothing to clash with, and the empty keys above
    // are not compared.
    if (i == 0 && !after) continue;
    const std::string& prevArtist = i == 0 ? afterArtist : artists[order[i - 1]];
    const std::string& prevAlbum = i == 0 ? afterAlbum : albums[order[i - 1]];
    if (artists[order[i]] != prevArtist && albums[order[i]] != prevAlbum) continue;
    const std::size_t end = std::min(order.size(), i + 1 + kSeparateLookAhead);
    for (std::size_t k = i + 1; k < end; ++k) {
      if (artists[order[k]] != prevArtist && albums[order[k]] != prevAlbum) {
        // Item k moves to i and the items between move one place later.
        const auto begin = order.begin();
        std::rotate(begin + static_cast<std::ptrdiff_t>(i), begin + static_cast<std::ptrdiff_t>(k),
                    begin + static_cast<std::ptrdiff_t>(k + 1));
        break;
      }
    }
  }
}

}  // namespace

// The prefix marks a key made from a name, so an artist named "42" does not match the artist id
// "42". Tracks with neither id nor name share one key.
std::string artistKey(const kz::Track& track) {
  if (track->artistId) return *track->artistId;
  return "n:" + folded(track->artistName);
}

// The artist is part of a key made from a title, so equal titles by two artists stay two albums.
std::string albumKey(const kz::Track& track) {
  if (track->albumId) return *track->albumId;
  return "n:" + artistKey(track) + "/" + folded(track->albumTitle);
}

// Lengths of zero or less count as unknown and are left out: 180 s, 240 s and 0 average 210 s.
std::chrono::milliseconds averageLength(const std::vector<kz::Track>& tracks) {
  std::int64_t sum = 0;
  std::int64_t count = 0;
  for (const auto& track : tracks) {
    if (track->duration.count() <= 0) continue;
    sum += track->duration.count();
    ++count;
  }
  return count == 0 ? kUnknownLength : std::chrono::milliseconds(sum / count);
}

// Gives a number from 0 to just below 1 with 53 random bits, as many as a double holds exactly.
// The shifts expect 32-bit draws, and separate statements fix which draw comes first.
double uniform(Random& random) {
  const std::uint64_t high = random() >> 6;  // 26 bits
  const std::uint64_t low = random() >> 5;   // 27 bits
  return static_cast<double>((high << 27) + low) / static_cast<double>(std::uint64_t{1} << 53);
}

// Returns each index of `tracks` exactly once.
std::vector<std::size_t> shuffledPositions(const std::vector<kz::Track>& tracks, const std::optional<kz::Track>& after,
                                           const LastPlayed& lastPlayed, Random& random) {
  std::vector<std::size_t> all(tracks.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  if (tracks.size() < 2) return all;
  std::vector<std::string> artists, albums;
  std::set<std::string> distinctAlbums;
  for (const auto& track : tracks) {
    artists.push_back(artistKey(track));
    albums.push_back(albumKey(track));
    distinctAlbums.insert(albums.back());
  }
  // One or two albums leave too little to spread, so this path ignores `after` and the play times.
  if (distinctAlbums.size() < 3) {
    uniformShuffle(all, random);
    return all;
  }
  const std::int64_t now = base::wallMs();
  const auto average = averageLength(tracks);
  std::int64_t total = 0;
  // The time the whole list takes to play is the limit for "recent". With 20 tracks of 3 minutes
  // that is an hour: a track heard 50 minutes ago is recent, one heard 70 minutes ago is fresh.
  for (const auto& track : tracks) total += (track->duration.count() > 0 ? track->duration : average).count();
  std::vector<std::size_t> fresh;
  std::vector<std::pair<std::int64_t, std::size_t>> recent;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const auto played = lastPlayed ? lastPlayed(tracks[i]) : std::nullopt;
    if (!played || *played <= now - total)
      fresh.push_back(i);
    else
      recent.emplace_back(*played, i);
  }
  // Oldest play first, so what was heard last comes last.
  std::sort(recent.begin(), recent.end());
  auto order = spread(fresh, artists, albums, random);
  for (const auto& [time, at] : recent) order.push_back(at);
  // Runs over the joined order, so the seam between fresh and recent tracks is covered; a recent
  // track may move forward here.
  separate(order, artists, albums, after);
  return order;
}

std::vector<kz::Track> shuffleTracks(const std::vector<kz::Track>& tracks, const std::optional<kz::Track>& after,
                                     const LastPlayed& lastPlayed, Random& random) {
  return shuffleOrder(tracks, after, lastPlayed, random, [](const kz::Track& track) { return track; });
}

// Returns fewer than `count` tracks once the pool is used up, and none for a count of zero or
// less.
std::vector<kz::Track> pickEndless(const std::vector<kz::Track>& pool, int count, std::chrono::milliseconds window,
                                   const LastPlayed& lastPlayed, const std::vector<kz::Track>& before) {
  const std::int64_t now = base::wallMs();
  std::vector<kz::Track> candidates;
  std::vector<std::pair<std::int64_t, std::size_t>> recent;
  for (std::size_t i = 0; i < pool.size(); ++i) {
    const auto played = lastPlayed ? lastPlayed(pool[i]) : std::nullopt;
    if (!played || *played <= now - window.count())
      candidates.push_back(pool[i]);
    else
      recent.emplace_back(*played, i);
  }
  std::sort(recent.begin(), recent.end());
  // Recent tracks are not excluded but queue up behind the others, the longest unheard first.
  for (const auto& [time, at] : recent) candidates.push_back(pool[at]);

  std::vector<kz::Track> history(before.size() > kHistory ? before.end() - kHistory : before.begin(), before.end());
  std::vector<kz::Track> picked;
  while (static_cast<int>(picked.size()) < count && !candidates.empty()) {
    std::size_t chosen = 0;
    // Looks for a candidate that shares no artist or album with the last w tracks, and shortens w
    // until one fits. After artists X, Y with only Y and X left, w = 2 finds none and w = 1 takes
    // X. If even w = 1 fails, or there is no history, the first candidate is taken.
    for (std::size_t w = std::min(kHistory, history.size()); w >= 1; --w) {
      std::set<std::string> artists, albums;
      for (std::size_t k = history.size() - w; k < history.size(); ++k) {
        artists.insert(artistKey(history[k]));
        albums.insert(albumKey(history[k]));
      }
      const auto found = std::find_if(candidates.begin(), candidates.end(), [&](const kz::Track& track) {
        return !artists.contains(artistKey(track)) && !albums.contains(albumKey(track));
      });
      if (found != candidates.end()) {
        chosen = static_cast<std::size_t>(found - candidates.begin());
        break;
      }
    }
    picked.push_back(candidates[chosen]);
    // The pick joins the history, so the next choice keeps its distance from it as well.
    history.push_back(candidates[chosen]);
    candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(chosen));
  }
  return picked;
}

}  // namespace playback
