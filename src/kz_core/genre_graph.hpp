// The genre graph: the library's most used genres, how strongly they go together (albums that carry both, artists
// who play both), the clusters they form and a place for each in three dimensions. The genre map draws it.
//
// A pure function of the albums' genres and artists: one library gives one graph, byte for byte, on every run and
// machine, whatever order its albums arrive in (only `albumGenres` follows that order). So the building counts with
// ordered containers, sorts by total orders, works on one thread and uses no floating-point function but the four
// operations and the square root, whose results are the same everywhere (the file is compiled without contracting
// multiplications and additions into one).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kz {

/// One album as the graph sees it: its album artist's name and its genre texts as stored.
struct GenreAlbum {
  std::string artistName;
  std::vector<std::string> genres;
};

/// One charted genre.
struct GenreNode {
  /// The genre's key (`GenreGraph::genreKey`), under which its spellings meet.
  std::string name;
  /// Its spellings as found on albums, the most used first (ties in code-unit order); the first is the name shown.
  std::vector<std::string> spellings;
  /// Albums carrying it.
  int albumCount = 0;
  /// Distinct album artists (by `GenreGraph::artistKey`) of those albums.
  int artistCount = 0;
  /// Its cluster, 0 being the one with the most albums; −1 for a genre with no link.
  int cluster = -1;
  /// Its place: the nodes are centred on their mean and scaled so that nine in ten lie within 1 of it.
  double x = 0, y = 0, z = 0;
};

/// A weighted link between two nodes, `from` below `to`; the weight lies in (0, 1].
struct GenreLink {
  int from = 0;
  int to = 0;
  double weight = 0;
};

class GenreGraph {
 public:
  /// At most this many genres are charted.
  static constexpr std::size_t kMaxNodes = 150;
  /// A link is kept only when it is among the heaviest this many of one of its ends.
  static constexpr std::size_t kLinksPerNode = 12;

  /// Builds the graph of `albums`. Pure: takes a while for a large library, so the map runs it on a worker.
  static GenreGraph build(const std::vector<GenreAlbum>& albums);

  /// The genre text's key: its NFC form lower-cased, every "&" written "and", then every character that is not a
  /// letter or a number dropped; may be empty.
  static std::string genreKey(const std::string& text);
  /// The album artist's key: the name's NFC form lower-cased with every character that is not a letter or a digit
  /// dropped; none when that is empty or names various artists ("variousartists", "va", "artistesvariés" …).
  static std::optional<std::string> artistKey(const std::string& name);

  /// The charted genres, most albums first (ties by key).
  const std::vector<GenreNode>& nodes() const { return nodes_; }
  /// The links, ordered by their ends.
  const std::vector<GenreLink>& links() const { return links_; }
  /// For each album in the order given to `build`, the ascending indexes of its charted genres.
  const std::vector<std::vector<int>>& albumGenres() const { return albumGenres_; }
  /// How many distinct genres were left out of the chart.
  int uncharted() const { return uncharted_; }
  /// The number of clusters: the largest cluster number plus 1, 0 when no node is in one.
  int clusterCount() const;
  /// The node's links as (other node, weight), heaviest first (ties by the other's index).
  std::vector<std::pair<int, double>> neighbours(int node) const;

  /// The nodes, links and uncharted count as text, numbers written exactly: what "the same graph" means. The albums'
  /// genre lists are left out, since they follow the order the albums came in.
  std::string serialise() const;

 private:
  std::vector<GenreNode> nodes_;
  std::vector<GenreLink> links_;
  std::vector<std::vector<int>> albumGenres_;
  int uncharted_ = 0;
};

}  // namespace kz
