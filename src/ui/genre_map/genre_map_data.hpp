// Everything the genre map knows of the library: the genre graph of the albums' genres, the albums it was built
// from, the artists' pictures and an index of albums by album artist; and the questions the map's scenes and panels
// ask of it. Made once per load and never changed after, but for the by-artist index, built at its first use;
// safe to read from a worker.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/task.hpp"
#include "kz_core/album.hpp"
#include "kz_core/artist.hpp"
#include "kz_core/genre_graph.hpp"
#include "kz_core/library.hpp"
#include "view/color.hpp"

namespace ui::genre_map {

/// One artist as charted in one genre, made per question.
struct GenreArtist {
  /// `GenreGraph::artistKey` of the album artist's name.
  std::string key;
  /// The name, id and library as on the artist's first album in the genre.
  std::string name;
  std::optional<std::string> id;
  kz::Library library;
  std::optional<std::string> thumb;
  /// The artist's albums carrying the genre, ascending.
  std::vector<int> albums;
  /// All the artist's albums in the library, whatever their genres.
  int total = 0;
  /// For each other charted genre, how many of the artist's albums carry it; most first, ties by genre.
  std::vector<std::pair<int, int>> elsewhere;

  /// The part of the artist's albums that carry the genre; at 0.6 and above a core artist.
  double share() const { return total > 0 ? static_cast<double>(albums.size()) / total : 0; }
};

class GenreMapData {
 public:
  /// Waits for the albums (their failure is the load's), builds the graph on a worker, then waits for the artists,
  /// whose failure only leaves the map without artists' pictures.
  static base::Task<std::shared_ptr<const GenreMapData>> load(base::Task<kz::AlbumList> albums,
                                                              base::Task<kz::ArtistList> artists);

  /// Keeps `graph` and `albums` as they are; the artists give their pictures, a later one of an id replacing an
  /// earlier.
  GenreMapData(kz::GenreGraph graph, kz::AlbumList albums, const kz::ArtistList& artists);

  /// Each artist's albums, by artist key, as album indexes ascending; pure, so that a worker may make it.
  using ArtistIndex = std::map<std::string, std::vector<int>>;
  static ArtistIndex indexArtists(const std::vector<std::string>& artistNames);
  /// The same with the artist index made beforehand, for the albums' artist names in album order.
  GenreMapData(kz::GenreGraph graph, kz::AlbumList albums, const kz::ArtistList& artists, ArtistIndex byArtist);

  const kz::GenreGraph& graph() const { return graph_; }
  /// In the order the graph was built from: album i is the graph's album i.
  const kz::AlbumList& albums() const { return albums_; }
  const std::map<std::string, std::string>& artistThumbs() const { return artistThumbs_; }

  /// The genre's artists, most albums in it first, ties by name in lower case; compilations' albums chart none.
  std::vector<GenreArtist> artistsIn(int genre) const;
  /// The albums carrying the genre, ascending.
  std::vector<int> albumsOf(int genre) const;
  /// All the artist's albums, in album order.
  std::vector<kz::Album> albumsBy(const GenreArtist& artist) const;
  /// `albumsBy`, newest first, undated last, equal years by title ("Unknown album" for a blank one).
  std::vector<kz::Album> albumsNewestFirst(const GenreArtist& artist) const;
  /// The libraries the genre's albums come from, in the order first met.
  std::vector<kz::Library> librariesOf(int genre) const;
  /// The genre itself, then the rest of its cluster by albums; the genre alone when it is in none.
  std::vector<int> clusterOf(int genre) const;
  /// The most used spelling of the cluster's genre with the most albums.
  std::string clusterName(int genre) const;
  /// Up to 100 of the cluster's albums, taken in turn from each of its genres' shuffled albums: a new mix each call.
  std::vector<kz::Album> clusterAlbums(int genre) const;

 private:
  const ArtistIndex& byArtist() const;

  kz::GenreGraph graph_;
  kz::AlbumList albums_;
  std::map<std::string, std::string> artistThumbs_;
  /// Made on first use when not given, once even when a worker and the UI thread ask together.
  mutable std::optional<ArtistIndex> byArtist_;
  mutable std::once_flag byArtistOnce_;
};

/// A genre's colour: its cluster's entry of the map's seven, grey for a genre in no cluster.
view::Color genreColor(const kz::GenreNode& node);

/// "12 GENRES", "1 GENRE": the number, a blank and the word (given in capitals and singular), "S" added unless the
/// number is 1.
std::string countText(std::int64_t n, const std::string& word);

}  // namespace ui::genre_map
