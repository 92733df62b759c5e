// A library's genres with a shape planted in them, so that what the genre graph finds can be checked against what
// was planted: 10,000 albums by 900 artists; 136 genres in 14 groups, an album carrying one to three of its
// artist's group's genres and one album in fifty one genre of another group as well; one group's genre spelt
// "Hip-Hop", "hip hop" and "HipHop"; 14 lone genres, each on the albums of an artist of its own and nothing else;
// and 1,350 rare genres on one or two albums each. Header only, with no dependency beyond the standard library.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace support {

struct PlantedAlbum {
  /// "Artist n", n being the album's number modulo the artists' count, as the large library names them.
  std::string artist;
  std::vector<std::string> genres;
  /// The planted group of the album's artist, or −1 for an artist of a lone genre.
  int group = -1;
};

struct PlantedGenres {
  static constexpr int kAlbums = 10'000;
  static constexpr int kArtists = 900;
  static constexpr int kGroups = 14;
  static constexpr int kLone = 14;
  static constexpr int kRare = 1'350;
  /// The first artist of a lone genre; artists from here on have one each.
  static constexpr int kFirstLoneArtist = kArtists - kLone;

  std::vector<PlantedAlbum> albums;
  /// Each group's genres as their most used spelling.
  std::vector<std::vector<std::string>> groups;
  std::vector<std::string> lone;
};

namespace planted {

/// splitmix64, so that the shape is the same on every run.
inline std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

/// The group of a group artist: the groups have different numbers of artists, the first the most.
inline int groupOfArtist(int artist) {
  int first = 0;
  for (int group = 0; group < PlantedGenres::kGroups; ++group) {
    int size = 28 + 5 * (PlantedGenres::kGroups - 1 - group);
    if (group == 0) size += PlantedGenres::kFirstLoneArtist - 847;
    if (artist < first + size) return group;
    first += size;
  }
  return -1;
}

}  // namespace planted

inline PlantedGenres plantGenres() {
  PlantedGenres out;
  for (int group = 0; group < PlantedGenres::kGroups; ++group) {
    std::vector<std::string> genres;
    const int size = group < 10 ? 10 : 9;
    for (int j = 0; j < size; ++j)
      genres.push_back(group == 3 && j == 0 ? "Hip-Hop"
                                            : "Group " + std::to_string(group) + " Style " + std::to_string(j));
    out.groups.push_back(std::move(genres));
  }
  for (int k = 0; k < PlantedGenres::kLone; ++k) out.lone.push_back("Lone Genre " + std::to_string(k));

  const auto spelt = [](const std::string& genre, std::uint64_t h) -> std::string {
    if (genre != "Hip-Hop") return genre;
    const auto roll = h % 20;
    return roll < 12 ? "Hip-Hop" : roll < 17 ? "hip hop" : "HipHop";
  };
  out.albums.resize(PlantedGenres::kAlbums);
  for (int n = 0; n < PlantedGenres::kAlbums; ++n) {
    auto& album = out.albums[n];
    const int artist = n % PlantedGenres::kArtists;
    album.artist = "Artist " + std::to_string(artist);
    if (artist >= PlantedGenres::kFirstLoneArtist) {
      album.genres.push_back(out.lone[artist - PlantedGenres::kFirstLoneArtist]);
      continue;
    }
    album.group = planted::groupOfArtist(artist);
    const auto& own = out.groups[album.group];
    std::uint64_t h = planted::mix(static_cast<std::uint64_t>(n));
    // One to three of the group's genres, chosen without repeats.
    std::vector<int> pool(own.size());
    for (std::size_t j = 0; j < pool.size(); ++j) pool[j] = static_cast<int>(j);
    const int count = 1 + static_cast<int>(h % 3);
    for (int t = 0; t < count; ++t) {
      h = planted::mix(h);
      const auto pick = static_cast<std::size_t>(t) + h % (pool.size() - static_cast<std::size_t>(t));
      std::swap(pool[t], pool[pick]);
      album.genres.push_back(spelt(own[pool[t]], planted::mix(h)));
    }
    h = planted::mix(h);
    if (h % 50 == 0) {
      const int other =
          (album.group + 1 + static_cast<int>((h >> 8) % (PlantedGenres::kGroups - 1))) % PlantedGenres::kGroups;
      const auto& theirs = out.groups[other];
      album.genres.push_back(spelt(theirs[(h >> 16) % theirs.size()], h >> 24));
    }
  }
  // The rare genres go on albums of the groups' artists, one each and every other one on a second album too.
  const auto groupAlbum = [](int n) {
    while (n % PlantedGenres::kArtists >= PlantedGenres::kFirstLoneArtist) n = (n + 1) % PlantedGenres::kAlbums;
    return n;
  };
  for (int r = 0; r < PlantedGenres::kRare; ++r) {
    const std::string genre = "Rare " + std::to_string(r);
    const int first = groupAlbum((r * 37) % PlantedGenres::kAlbums);
    out.albums[first].genres.push_back(genre);
    if (r % 2 == 0) {
      const int second = groupAlbum((r * 37 + 5'003) % PlantedGenres::kAlbums);
      if (second != first) out.albums[second].genres.push_back(genre);
    }
  }
  return out;
}

}  // namespace support
