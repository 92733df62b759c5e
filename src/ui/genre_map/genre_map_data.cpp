/*
 * Keeps the albums and what is derived from them aligned by position: album i of the list, of the
 * graph's album genres and of the artist index is one and the same album, and every query here
 * relies on it. Loading builds the graph and the artist index together on a worker and hands both
 * to the constructor; an object made without the index builds it when first asked. The per-genre
 * queries start from the indexes of the albums carrying the genre, or from the members of its
 * cluster, and compute a fresh result on each call.
 */
#include "ui/genre_map/genre_map_data.hpp"

#include <algorithm>
#include <array>
#include <random>
#include <set>

#include <fmt/format.h>

#include "base/text.hpp"
#include "base/worker.hpp"

namespace ui::genre_map {
namespace {

constexpr std::size_t kClusterAlbums = 100;

constexpr std::array<std::uint32_t, 7> kPalette = {0xFF9DB8FF, 0xFFB39BFF, 0xFFFFD9A3, 0xFF7FE3F0,
                                                   0xFFE59BFF, 0xFFA8F0C8, 0xFFFFB199};
constexpr std::uint32_t kUnclustered = 0xFFC9CCD8;

std::optional<std::string> keyOf(const kz::Album& album) { return kz::GenreGraph::artistKey(album->artistName); }

/// The title an album sorts by among one artist's: lower case, "Unknown album" for a blank one.
std::string sortingTitle(const kz::Album& album) {
  const auto title = base::text::trim(album->title);
  return base::text::toLower(title.empty() ? std::string("Unknown album") : std::string(title));
}

}  // namespace

base::Task<std::shared_ptr<const GenreMapData>> GenreMapData::load(base::Task<kz::AlbumList> albums,
                                                                   base::Task<kz::ArtistList> artists) {
  const kz::AlbumList list = co_await std::move(albums);
  std::vector<kz::GenreAlbum> input;
  input.reserve(list.size());
  // One entry per album with none skipped, or the graph's album indexes would no longer match the
  // list.
  for (const auto& album : list) input.push_back({album->artistName, album->genres});
  // The artists' keys cost as much again as the graph: both are made on the worker.
  auto [graph, index] = co_await base::runInWorker([input = std::move(input)] {
    std::vector<std::string> names;
    names.reserve(input.size());
    for (const auto& album : input) names.push_back(album.artistName);
    return std::pair{kz::GenreGraph::build(input), indexArtists(names)};
  });
  kz::ArtistList artistList;
  try {
    artistList = co_await std::move(artists);
  } catch (const std::exception&) {
    // The map without the artists' pictures.
  }
  co_return std::make_shared<const GenreMapData>(std::move(graph), list, artistList, std::move(index));
}

GenreMapData::GenreMapData(kz::GenreGraph graph, kz::AlbumList albums, const kz::ArtistList& artists)
    : graph_(std::move(graph)), albums_(std::move(albums)) {
  // Artists without a picture get no entry, so a later artist with the same id but no picture
  // leaves the earlier picture in place.
  for (const auto& artist : artists)
    if (artist->thumb) artistThumbs_[artist->id] = *artist->thumb;
}

GenreMapData::GenreMapData(kz::GenreGraph graph, kz::AlbumList albums, const kz::ArtistList& artists,
                           ArtistIndex byArtist)
    : GenreMapData(std::move(graph), std::move(albums), artists) {
  // Set during construction, so the one-time step in byArtist finds an index and builds nothing.
  byArtist_ = std::move(byArtist);
}

GenreMapData::ArtistIndex GenreMapData::indexArtists(const std::vector<std::string>& artistNames) {
  ArtistIndex index;
  // A name without a key is left out, yet its position still counts: for the names A, keyless, A
  // the list of A is 0, 2.
  for (std::size_t i = 0; i < artistNames.size(); ++i)
    if (const auto key = kz::GenreGraph::artistKey(artistNames[i])) index[*key].push_back(static_cast<int>(i));
  return index;
}

const GenreMapData::ArtistIndex& GenreMapData::byArtist() const {
  // A second caller waits here until the first has finished, so the reference returned below is to
  // a complete index that no later call replaces. Should the indexing throw, the flag stays unset
  // and the next call tries again.
  std::call_once(byArtistOnce_, [this] {
    if (byArtist_) return;
    std::vector<std::string> names;
    names.reserve(albums_.size());
    for (const auto& album : albums_) names.push_back(album->artistName);
    byArtist_ = indexArtists(names);
  });
  return *byArtist_;
}

std::vector<int> GenreMapData::albumsOf(int genre) const {
  std::vector<int> out;
  const auto& genres = graph_.albumGenres();
  // The binary search needs each album's genres in ascending order; in an unordered list it could
  // miss the genre and lose the album.
  for (std::size_t i = 0; i < genres.size(); ++i)
    if (std::binary_search(genres[i].begin(), genres[i].end(), genre)) out.push_back(static_cast<int>(i));
  return out;
}

// Groups the genre's albums by artist, then counts each artist's albums and other genres over the
// whole library, and last sorts a list of indexes and moves the artists out in that order.
std::vector<GenreArtist> GenreMapData::artistsIn(int genre) const {
  std::vector<GenreArtist> artists;
  std::map<std::string, std::size_t> indexOf;
  for (const int i : albumsOf(genre)) {
    const auto& album = albums_[static_cast<std::size_t>(i)];
    const auto key = keyOf(album);
    if (!key) continue;
    // The size before the push is the index the new artist gets; for a key already met, emplace
    // changes nothing and yields the earlier index.
    auto [found, added] = indexOf.emplace(*key, artists.size());
    if (added) {
      GenreArtist artist{.key = *key, .name = album->artistName, .id = album->artistId, .library = album->library};
      if (artist.id)
        if (const auto thumb = artistThumbs_.find(*artist.id); thumb != artistThumbs_.end())
          artist.thumb = thumb->second;
      artists.push_back(std::move(artist));
    }
    artists[found->second].albums.push_back(i);
  }
  const auto& index = byArtist();
  const auto& genresOf = graph_.albumGenres();
  for (auto& artist : artists) {
    // Throws for an unknown key, so an index given to the constructor must cover the artist names
    // of these very albums.
    const auto& all = index.at(artist.key);
    artist.total = static_cast<int>(all.size());
    std::map<int, int> counts;
    // Albums outside the asked genre count too: asked for genre 1, an artist with albums in {1,
    // 4}, {4, 6} and {1} gets a total of 3 and elsewhere (4, 2), (6, 1).
    for (const int album : all)
      for (const int other : genresOf[static_cast<std::size_t>(album)])
        if (other != genre) ++counts[other];
    artist.elsewhere.assign(counts.begin(), counts.end());
    std::sort(artist.elsewhere.begin(), artist.elsewhere.end(), [](const auto& a, const auto& b) {
      return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
  }
  std::vector<std::string> lowerNames;
  lowerNames.reserve(artists.size());
  for (const auto& artist : artists) lowerNames.push_back(base::text::toLower(artist.name));
  std::vector<std::size_t> order(artists.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (artists[a].albums.size() != artists[b].albums.size())
      return artists[a].albums.size() > artists[b].albums.size();
    // The index as the last tie keeps artists of equal name in the order first met, which
    // std::sort alone does not promise.
    return lowerNames[a] != lowerNames[b] ? lowerNames[a] < lowerNames[b] : a < b;
  });
  std::vector<GenreArtist> sorted;
  sorted.reserve(artists.size());
  for (const auto i : order) sorted.push_back(std::move(artists[i]));
  return sorted;
}

// An artist whose key is not in the index gets an empty list, where artistsIn would throw.
std::vector<kz::Album> GenreMapData::albumsBy(const GenreArtist& artist) const {
  std::vector<kz::Album> out;
  const auto& index = byArtist();
  if (const auto found = index.find(artist.key); found != index.end())
    for (const int i : found->second) out.push_back(albums_[static_cast<std::size_t>(i)]);
  return out;
}

std::vector<kz::Album> GenreMapData::albumsNewestFirst(const GenreArtist& artist) const {
  auto albums = albumsBy(artist);
  std::vector<std::pair<int, std::string>> keys;
  keys.reserve(albums.size());
  // An undated album counts as year -1, which the descending order puts behind 1999 and 1970
  // alike.
  for (const auto& album : albums) keys.emplace_back(album->year.value_or(-1), sortingTitle(album));
  std::vector<std::size_t> order(albums.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (keys[a].first != keys[b].first) return keys[a].first > keys[b].first;
    return keys[a].second != keys[b].second ? keys[a].second < keys[b].second : a < b;
  });
  std::vector<kz::Album> out;
  out.reserve(albums.size());
  for (const auto i : order) out.push_back(albums[i]);
  return out;
}

std::vector<kz::Library> GenreMapData::librariesOf(int genre) const {
  std::vector<kz::Library> out;
  for (const int i : albumsOf(genre)) {
    const auto& library = albums_[static_cast<std::size_t>(i)]->library;
    if (std::find(out.begin(), out.end(), library) == out.end()) out.push_back(library);
  }
  return out;
}

std::vector<int> GenreMapData::clusterOf(int genre) const {
  const auto& nodes = graph_.nodes();
  // Not range checked: the genre must be a node index of this graph.
  const int cluster = nodes[static_cast<std::size_t>(genre)].cluster;
  std::vector<int> out = {genre};
  if (cluster < 0) return out;
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (static_cast<int>(i) != genre && nodes[i].cluster == cluster) out.push_back(static_cast<int>(i));
  // The sort starts behind the first element, so the asked genre stays in front: genre 5 with 2
  // albums, beside 3 with 9 and 7 with 4, gives 5, 3, 7.
  std::sort(out.begin() + 1, out.end(), [&](int a, int b) {
    const int albumsA = nodes[static_cast<std::size_t>(a)].albumCount;
    const int albumsB = nodes[static_cast<std::size_t>(b)].albumCount;
    return albumsA != albumsB ? albumsA > albumsB : a < b;
  });
  return out;
}

std::string GenreMapData::clusterName(int genre) const {
  const auto members = clusterOf(genre);
  // The lowest node index wins, so each genre of a cluster yields the same name; that it is the
  // biggest genre rests on the order of the graph's nodes.
  const auto& node = graph_.nodes()[static_cast<std::size_t>(*std::min_element(members.begin(), members.end()))];
  return node.spellings.empty() ? node.name : node.spellings.front();
}

std::vector<kz::Album> GenreMapData::clusterAlbums(int genre) const {
  std::mt19937 random{std::random_device{}()};
  std::vector<std::vector<int>> lists;
  for (const int member : clusterOf(genre)) {
    auto albums = albumsOf(member);
    std::shuffle(albums.begin(), albums.end(), random);
    lists.push_back(std::move(albums));
  }
  std::vector<kz::Album> out;
  std::set<int> taken;
  // Each round takes one album from each list that still has one. The lists 4, 7 and 7, 2 give 4
  // and 7, then skip the repeated 7 and add 2.
  for (std::size_t round = 0; out.size() < kClusterAlbums; ++round) {
    bool any = false;
    for (const auto& list : lists) {
      if (round >= list.size()) continue;
      // Set before the check for repeats, so a round that meets only albums already taken does not
      // end the search early.
      any = true;
      if (taken.insert(list[round]).second) {
        out.push_back(albums_[static_cast<std::size_t>(list[round])]);
        if (out.size() == kClusterAlbums) break;
      }
    }
    if (!any) break;
  }
  return out;
}

view::Color genreColor(const kz::GenreNode& node) {
  if (node.cluster < 0) return view::Color(kUnclustered);
  // Clusters past the seventh reuse the colours: cluster 9 gets entry 2, the same as cluster 2.
  return view::Color(kPalette[static_cast<std::size_t>(node.cluster) % kPalette.size()]);
}

std::string countText(std::int64_t n, const std::string& word) {
  return fmt::format("{} {}{}", n, word, n == 1 ? "" : "S");
}

}  // namespace ui::genre_map
