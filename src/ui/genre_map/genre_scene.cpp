/*
 * Turns the map's data into scenes the painter can draw: parallel arrays of bodies, with links,
 * rim markers and a caption. Scene::genres charts the whole graph at the coordinates its nodes
 * carry, while System::build works out places for one genre's artists around that genre. Both end
 * in the Scene constructor, which derives the neighbour lists and the order by size. An index
 * means the same body in each array; in a system, body 0 is the genre itself and artist i is body
 * i + 1.
 */
#include "ui/genre_map/genre_scene.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "ui/fx/labels.hpp"

namespace ui::genre_map {
namespace {

// In radians, π(3 - √5). Turning by it from point to point spreads a spiral evenly over a sphere.
constexpr double kGoldenAngle = 2.399963229728653;
// With each move at most 0.04, an artist can travel no further than 80 × 0.04 = 3.2. The work is
// this many passes over all pairs of artists.
constexpr int kRelaxPasses = 80;
constexpr std::size_t kMostMarkers = 8;
constexpr const char* kSeparator = "  \xC2\xB7  ";

struct Vec {
  double x = 0, y = 0, z = 0;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double length(Vec a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
// The floor on the length keeps a zero vector at zero instead of dividing by zero.
Vec unit(Vec a) { return a * (1.0 / std::max(length(a), 1e-6)); }

Vec placeOf(const kz::GenreNode& node) { return {node.x, node.y, node.z}; }

std::string upper(const std::string& text) { return fx::upperCase(text); }

std::string shownName(const kz::GenreNode& node) {
  return upper(node.spellings.empty() ? node.name : node.spellings.front());
}

}  // namespace

std::vector<std::vector<std::pair<int, double>>> neighboursOf(std::size_t count,
                                                              const std::vector<kz::GenreLink>& links) {
  std::vector<std::vector<std::pair<int, double>>> out(count);
  for (const auto& link : links) {
    // Each link is entered at both ends, which must both be below `count`.
    out[static_cast<std::size_t>(link.from)].emplace_back(link.to, link.weight);
    out[static_cast<std::size_t>(link.to)].emplace_back(link.from, link.weight);
  }
  for (auto& list : out)
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
      // Heaviest first; equal weights fall back to the lower index, which keeps the order
      // repeatable.
      return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
  return out;
}

Scene::Scene(std::vector<kz::GenreLink> links, Bodies bodies, std::string caption, std::optional<int> sun,
             std::vector<Marker> markers)
    : links_(std::move(links)),
      bodies_(std::move(bodies)),
      caption_(std::move(caption)),
      sun_(sun),
      markers_(std::move(markers)) {
  // Works from the members, as the parameters have been moved from by now.
  neighbours_ = neighboursOf(count(), links_);
  order_.resize(count());
  for (std::size_t i = 0; i < count(); ++i) order_[i] = static_cast<int>(i);
  std::sort(order_.begin(), order_.end(), [&](int a, int b) {
    const double sa = bodies_.sizes[static_cast<std::size_t>(a)], sb = bodies_.sizes[static_cast<std::size_t>(b)];
    return sa != sb ? sa > sb : a < b;
  });
  // The inverse of the order: for sizes 0.5, 0.2 and 1 the order is 2, 0, 1 and the ranks are 1,
  // 2, 0.
  sizeRank_.resize(count());
  for (std::size_t rank = 0; rank < order_.size(); ++rank)
    sizeRank_[static_cast<std::size_t>(order_[rank])] = static_cast<int>(rank);
}

std::shared_ptr<const Scene> Scene::genres(const kz::GenreGraph& graph) {
  const auto& nodes = graph.nodes();
  // Starts at 1 so that a graph whose genres have no albums does not divide by zero below.
  int largest = 1;
  for (const auto& node : nodes) largest = std::max(largest, node.albumCount);
  Bodies bodies;
  for (const auto& node : nodes) {
    bodies.xs.push_back(node.x);
    bodies.ys.push_back(node.y);
    bodies.zs.push_back(node.z);
    // The root softens the differences: 25 albums against a largest genre of 100 give 0.5, not
    // 0.25.
    bodies.sizes.push_back(std::sqrt(static_cast<double>(node.albumCount) / largest));
    bodies.colors.push_back(genreColor(node));
    bodies.labels.push_back(shownName(node));
  }
  auto caption = countText(static_cast<std::int64_t>(nodes.size()), "GENRE") + kSeparator +
                 countText(static_cast<std::int64_t>(graph.links().size()), "LINK") + kSeparator +
                 countText(graph.clusterCount(), "CLUSTER");
  return std::make_shared<const Scene>(graph.links(), std::move(bodies), std::move(caption));
}

System System::build(const GenreMapData& data, int genre) {
  const auto& nodes = data.graph().nodes();
  const auto& node = nodes[static_cast<std::size_t>(genre)];
  const Vec centre = placeOf(node);
  auto all = data.artistsIn(genre);
  const std::size_t n = std::min(all.size(), kMostArtists);

  // Each artist's anchor: a point of a golden-angle spiral, drawn toward the artist's other genres by how much of
  // its work lies there, at a radius from 0.5 (all of it in this genre) to nearly 1.5 (almost none).
  std::vector<Vec> anchors(n), places(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& artist = all[i];
    // Heights step evenly from top to bottom: four artists stand at 0.75, 0.25, -0.25 and -0.75. A
    // lone artist would fall on 0 and is set at 0.3 instead.
    const double y = n == 1 ? 0.3 : 1 - (static_cast<double>(i) + 0.5) * 2 / static_cast<double>(n);
    const double r = std::sqrt(std::max(1 - y * y, 0.0));
    const double angle = static_cast<double>(i) * kGoldenAngle;
    const Vec base{r * std::cos(angle), y, r * std::sin(angle)};
    Vec pull;
    for (const auto& [other, count] : artist.elsewhere)
      pull = pull + unit(placeOf(nodes[static_cast<std::size_t>(other)]) - centre) * count;
    const double outside = 1 - artist.share();
    Vec point = base;
    // An artist with no other genre, or whose pulls cancel out, keeps its point on the spiral.
    if (length(pull) > 1e-6) {
      // With a share of 0.4, 0.6 lies outside: the weight is 0.71 and the radius 1.1.
      const double weight = outside * 0.6 + 0.35;
      point = base * (1 - weight) + unit(pull) * weight;
    }
    anchors[i] = unit(point) * (outside + 0.5);
    places[i] = anchors[i];
  }
  // A short relaxation that spreads close artists apart, each move at most 0.04 long.
  for (int pass = 0; pass < kRelaxPasses; ++pass) {
    for (std::size_t j = 0; j < n; ++j) {
      // A spring back to the anchor, against which the others push with a force that falls off
      // with the square of the distance. The 0.001 added below keeps that force finite for two
      // artists in one place.
      Vec force = (anchors[j] - places[j]) * 0.12;
      for (std::size_t k = 0; k < n; ++k) {
        if (k == j) continue;
        const Vec d = places[j] - places[k];
        const double u = d.x * d.x + d.y * d.y + d.z * d.z + 0.001;
        force = force + d * (0.0015 / (u * std::sqrt(u)));
      }
      const double size = length(force);
      if (size > 0.04) force = force * (0.04 / size);
      // Moved at once, so the artists after this one in the pass already see its new place.
      places[j] = places[j] + force;
    }
  }

  // The neighbouring genres the charted artists lead to most.
  std::map<int, int> totals;
  for (std::size_t i = 0; i < n; ++i)
    for (const auto& [other, count] : all[i].elsewhere) totals[other] += count;
  std::vector<std::pair<int, int>> ranked(totals.begin(), totals.end());
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  std::vector<Marker> markers;
  for (std::size_t i = 0; i < std::min(ranked.size(), kMostMarkers); ++i) {
    const auto& target = nodes[static_cast<std::size_t>(ranked[i].first)];
    // In the same direction that pulled the artists, but at a distance of 2, beyond the anchors'
    // reach.
    const Vec at = unit(placeOf(target) - centre) * 2;
    markers.push_back({at.x, at.y, at.z, shownName(target), genreColor(target), ranked[i].first});
  }

  Scene::Bodies bodies;
  const view::Color own = genreColor(node);
  bodies.xs.push_back(0);
  bodies.ys.push_back(0);
  bodies.zs.push_back(0);
  bodies.sizes.push_back(1.25);
  bodies.colors.push_back(own);
  bodies.labels.push_back(shownName(node));
  // Sizes are measured against the first artist, so the list has to come with the most albums
  // first for them to end at 0.8. An artist with 4 albums against 16 gets 0.5 × 0.6 + 0.2 = 0.5.
  const double most = n > 0 ? static_cast<double>(all[0].albums.size()) : 1;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& artist = all[i];
    bodies.xs.push_back(places[i].x);
    bodies.ys.push_back(places[i].y);
    bodies.zs.push_back(places[i].z);
    bodies.sizes.push_back(std::sqrt(static_cast<double>(artist.albums.size()) / most) * 0.6 + 0.2);
    view::Color color = own;
    // Tinted toward the first of the other genres by the share of work outside this one.
    if (!artist.elsewhere.empty())
      color = view::Color::lerp(own, genreColor(nodes[static_cast<std::size_t>(artist.elsewhere.front().first)]),
                                std::clamp(1 - artist.share(), 0.0, 1.0));
    bodies.colors.push_back(color);
    bodies.labels.push_back(upper(artist.name));
  }
  // Counts all the genre's artists, the uncharted included.
  const auto artists = static_cast<std::int64_t>(all.size());
  auto caption = shownName(node) + kSeparator + fmt::format("{} {}", artists, artists == 1 ? "ARTIST" : "ARTISTS") +
                 kSeparator + countText(static_cast<std::int64_t>(markers.size()), "NEIGHBOUR");

  System system;
  system.genre = genre;
  // Taken before the resize below cuts the list down to the charted artists.
  system.hidden = static_cast<int>(all.size() - n);
  all.resize(n);
  system.artists = std::move(all);
  system.scene = std::make_shared<const Scene>(std::vector<kz::GenreLink>{}, std::move(bodies), std::move(caption), 0,
                                               std::move(markers));
  return system;
}

}  // namespace ui::genre_map
