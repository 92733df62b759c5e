// What the genre map shows at one time: glowing bodies in space, each with a place, a size, a colour and a label,
// joined by links and ringed by markers. The whole library's scene has a body per genre; a dive's has the genre as
// its sun and its artists around it. Scenes are made once per change and never altered after.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kz_core/genre_graph.hpp"
#include "ui/genre_map/genre_map_data.hpp"
#include "view/color.hpp"

namespace ui::genre_map {

/// Where a change of scene stands: the old scene fading out, or the new one fading in.
enum class Fading { none, out, in };

/// A neighbouring genre on the rim of a dive.
struct Marker {
  double x = 0, y = 0, z = 0;
  std::string label;
  view::Color color;
  /// The genre it leads to.
  int genre = 0;
};

class Scene {
 public:
  struct Bodies {
    std::vector<double> xs, ys, zs;
    std::vector<double> sizes;
    std::vector<view::Color> colors;
    std::vector<std::string> labels;
  };

  Scene(std::vector<kz::GenreLink> links, Bodies bodies, std::string caption, std::optional<int> sun = std::nullopt,
        std::vector<Marker> markers = {});

  /// The whole library: a body per charted genre where the graph laid it out, sized by albums, coloured by cluster.
  static std::shared_ptr<const Scene> genres(const kz::GenreGraph& graph);

  std::size_t count() const { return bodies_.xs.size(); }
  const std::vector<double>& xs() const { return bodies_.xs; }
  const std::vector<double>& ys() const { return bodies_.ys; }
  const std::vector<double>& zs() const { return bodies_.zs; }
  const std::vector<double>& sizes() const { return bodies_.sizes; }
  const std::vector<view::Color>& colors() const { return bodies_.colors; }
  const std::vector<std::string>& labels() const { return bodies_.labels; }
  const std::vector<kz::GenreLink>& links() const { return links_; }
  /// Per body, (other body, weight) for each of its links, heaviest first.
  const std::vector<std::vector<std::pair<int, double>>>& neighbours() const { return neighbours_; }
  /// The central body of a dive, which is never hovered or selected.
  std::optional<int> sun() const { return sun_; }
  const std::vector<Marker>& markers() const { return markers_; }
  const std::string& caption() const { return caption_; }
  /// The bodies by size, largest first, and each body's place in that order.
  const std::vector<int>& order() const { return order_; }
  const std::vector<int>& sizeRank() const { return sizeRank_; }

 private:
  std::vector<kz::GenreLink> links_;
  Bodies bodies_;
  std::string caption_;
  std::optional<int> sun_;
  std::vector<Marker> markers_;
  std::vector<std::vector<std::pair<int, double>>> neighbours_;
  std::vector<int> order_, sizeRank_;
};

/// Per body, the other end and weight of each of its links, heaviest first.
std::vector<std::vector<std::pair<int, double>>> neighboursOf(std::size_t count,
                                                              const std::vector<kz::GenreLink>& links);

/// A dive into one genre: the genre as a sun and its leading artists around it, placed by how much of their work
/// lies elsewhere and drawn toward the genres it lies in.
struct System {
  /// At most this many artists are charted.
  static constexpr std::size_t kMostArtists = 120;

  int genre = 0;
  /// The charted artists: body i + 1 is artist i.
  std::vector<GenreArtist> artists;
  /// The genre's artists beyond those charted.
  int hidden = 0;
  std::shared_ptr<const Scene> scene;

  static System build(const GenreMapData& data, int genre);
};

}  // namespace ui::genre_map
