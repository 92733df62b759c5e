#include "kz_core/genre_graph.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <tuple>

#include <fmt/format.h>
#include <glib.h>

#include "kz_core/genre_key.hpp"

namespace kz {
namespace {

// ---- Keys

/// Names that stand for many artists, which the map never charts as one. Keys, so already folded.
constexpr std::array<std::string_view, 7> kVariousArtists = {
    "variousartists", "various", "va", "verschiedeneinterpreten", "artistesvaries", "artistesvariés", "artistasvarios"};

bool isLetter(gunichar ch) {
  switch (g_unichar_type(ch)) {
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_OTHER_LETTER:
      return true;
    default:
      return false;
  }
}

/// The text between its first and last character that is not white space.
std::string trimmed(const std::string& text) {
  if (!g_utf8_validate(text.c_str(), static_cast<gssize>(text.size()), nullptr)) return text;
  const char* begin = text.c_str();
  const char* end = begin + text.size();
  while (begin < end && g_unichar_isspace(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
  while (end > begin) {
    const char* last = g_utf8_find_prev_char(begin, end);
    if (last == nullptr || !g_unichar_isspace(g_utf8_get_char(last))) break;
    end = last;
  }
  return std::string(begin, end);
}

// ---- Counting

/// What the albums say of one genre key.
struct KeyCount {
  int albums = 0;
  /// Each spelling with the number of albums that use it.
  std::map<std::string, int> spellings;
  std::set<std::string> artists;
};

/// The charted genres' keys, most albums first, ties by key; the count of the rest.
std::pair<std::vector<std::string>, int> chartedKeys(const std::map<std::string, KeyCount>& counts) {
  std::vector<std::pair<int, std::string>> byAlbums;
  byAlbums.reserve(counts.size());
  for (const auto& [key, count] : counts) byAlbums.emplace_back(count.albums, key);
  std::sort(byAlbums.begin(), byAlbums.end(),
            [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
  const std::size_t kept = std::min(byAlbums.size(), GenreGraph::kMaxNodes);
  std::vector<std::string> keys;
  keys.reserve(kept);
  for (std::size_t i = 0; i < kept; ++i) keys.push_back(byAlbums[i].second);
  return {keys, static_cast<int>(byAlbums.size() - kept)};
}

std::vector<std::string> spellingsByUse(const std::map<std::string, int>& spellings) {
  std::vector<std::pair<int, std::string>> byUse;
  byUse.reserve(spellings.size());
  for (const auto& [spelling, uses] : spellings) byUse.emplace_back(uses, spelling);
  std::sort(byUse.begin(), byUse.end(),
            [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
  std::vector<std::string> out;
  out.reserve(byUse.size());
  for (auto& entry : byUse) out.push_back(std::move(entry.second));
  return out;
}

// ---- Links

/// A count for every pair of nodes a < b, kept in one triangle.
class PairCounts {
 public:
  explicit PairCounts(std::size_t n) : n_(n), counts_(n * n, 0) {}
  void add(int a, int b) { ++counts_[static_cast<std::size_t>(a) * n_ + static_cast<std::size_t>(b)]; }
  int at(int a, int b) const { return counts_[static_cast<std::size_t>(a) * n_ + static_cast<std::size_t>(b)]; }

  /// Adds one to every pair of the ascending list `nodes`.
  void addPairsOf(const std::vector<int>& nodes) {
    for (std::size_t i = 0; i < nodes.size(); ++i)
      for (std::size_t j = i + 1; j < nodes.size(); ++j) add(nodes[i], nodes[j]);
  }

 private:
  std::size_t n_;
  std::vector<int> counts_;
};

/// 0.6 · A/√(albums_a · albums_b) + 0.4 · R/√(artists_a · artists_b), a term being 0 where its divisor is.
double linkWeight(int sharedAlbums, int sharedArtists, const GenreNode& a, const GenreNode& b) {
  const double albums = static_cast<double>(a.albumCount) * static_cast<double>(b.albumCount);
  const double artists = static_cast<double>(a.artistCount) * static_cast<double>(b.artistCount);
  double weight = 0;
  if (albums > 0) weight += 0.6 * static_cast<double>(sharedAlbums) / std::sqrt(albums);
  if (artists > 0) weight += 0.4 * static_cast<double>(sharedArtists) / std::sqrt(artists);
  return weight;
}

std::vector<GenreLink> strongestLinks(const std::vector<GenreNode>& nodes, const PairCounts& albums,
                                      const PairCounts& artists) {
  const int n = static_cast<int>(nodes.size());
  std::vector<GenreLink> candidates;
  for (int a = 0; a < n; ++a) {
    for (int b = a + 1; b < n; ++b) {
      const int sharedAlbums = albums.at(a, b), sharedArtists = artists.at(a, b);
      if (sharedAlbums + sharedArtists < 2) continue;
      const double weight = linkWeight(sharedAlbums, sharedArtists, nodes[a], nodes[b]);
      if (weight >= 0.02) candidates.push_back({a, b, weight});
    }
  }
  // Each end ranks its candidates, heaviest first and ties by the other end; a link stays when one of its ends
  // holds it among its heaviest few.
  std::vector<std::vector<std::pair<double, int>>> byNode(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    byNode[candidates[i].from].emplace_back(candidates[i].weight, static_cast<int>(i));
    byNode[candidates[i].to].emplace_back(candidates[i].weight, static_cast<int>(i));
  }
  std::vector<char> kept(candidates.size(), 0);
  for (int node = 0; node < n; ++node) {
    auto& ranked = byNode[node];
    const auto other = [&](int link) {
      return candidates[link].from == node ? candidates[link].to : candidates[link].from;
    };
    std::sort(ranked.begin(), ranked.end(), [&](const auto& x, const auto& y) {
      return x.first != y.first ? x.first > y.first : other(x.second) < other(y.second);
    });
    for (std::size_t i = 0; i < std::min(ranked.size(), GenreGraph::kLinksPerNode); ++i) kept[ranked[i].second] = 1;
  }
  std::vector<GenreLink> links;
  for (std::size_t i = 0; i < candidates.size(); ++i)
    if (kept[i]) links.push_back(candidates[i]);
  return links;
}

// ---- Clusters: modularity by local moves and aggregation

/// A weighted undirected graph: every edge in the lists of both its ends, and each node's own weight (the edges
/// inside the group a node of an aggregated graph stands for).
struct WeightedGraph {
  std::vector<std::vector<std::pair<int, double>>> adjacent;
  std::vector<double> inside;
  std::size_t size() const { return inside.size(); }
};

/// The local moves over `graph` in node order until a pass moves nothing: each node's community, numbered by the
/// node it started at. Answers whether any node moved.
bool moveLocally(const WeightedGraph& graph, std::vector<int>& community) {
  const std::size_t n = graph.size();
  std::vector<double> degree(n, 0), total(n, 0);
  double doubled = 0;
  for (std::size_t i = 0; i < n; ++i) {
    degree[i] = 2 * graph.inside[i];
    for (const auto& [j, weight] : graph.adjacent[i]) degree[i] += weight;
    doubled += degree[i];
    community[i] = static_cast<int>(i);
    total[i] = degree[i];
  }
  if (doubled <= 0) return false;
  std::vector<double> toCommunity(n, 0);
  std::vector<int> touched;
  bool movedAny = false;
  // A pass that moves nothing ends the moves; the bound only guards against a cycle of equal gains.
  for (int pass = 0; pass < 1000; ++pass) {
    bool moved = false;
    for (std::size_t i = 0; i < n; ++i) {
      const int own = community[i];
      total[own] -= degree[i];
      touched.clear();
      touched.push_back(own);
      for (const auto& [j, weight] : graph.adjacent[i]) {
        const int other = community[j];
        if (toCommunity[other] == 0 && std::find(touched.begin(), touched.end(), other) == touched.end())
          touched.push_back(other);
        toCommunity[other] += weight;
      }
      std::sort(touched.begin(), touched.end());
      // The gain of joining c, less what is the same for every c: the weight to c less what c's total would bring
      // by chance. The best wins; among equal gains the lowest community.
      int best = own;
      double bestGain = toCommunity[own] - total[own] * degree[i] / doubled;
      for (const int c : touched) {
        const double gain = toCommunity[c] - total[c] * degree[i] / doubled;
        if (gain > bestGain || (gain == bestGain && c < best)) {
          best = c;
          bestGain = gain;
        }
      }
      for (const int c : touched) toCommunity[c] = 0;
      total[best] += degree[i];
      if (best != own) {
        community[i] = best;
        moved = true;
      }
    }
    if (!moved) break;
    movedAny = true;
  }
  return movedAny;
}

/// Each linked node's cluster, before numbering: the communities after moving and aggregating until nothing moves.
/// `linked` lists the graph's nodes in node order; the answer is parallel to it.
std::vector<int> communities(const std::vector<GenreLink>& links, const std::vector<int>& linked, int nodeCount) {
  std::vector<int> compact(static_cast<std::size_t>(nodeCount), -1);
  for (std::size_t i = 0; i < linked.size(); ++i) compact[linked[i]] = static_cast<int>(i);
  WeightedGraph graph;
  graph.adjacent.resize(linked.size());
  graph.inside.assign(linked.size(), 0);
  for (const auto& link : links) {
    graph.adjacent[compact[link.from]].emplace_back(compact[link.to], link.weight);
    graph.adjacent[compact[link.to]].emplace_back(compact[link.from], link.weight);
  }
  std::vector<int> member(linked.size());
  for (std::size_t i = 0; i < member.size(); ++i) member[i] = static_cast<int>(i);
  std::vector<int> community(graph.size());
  while (graph.size() > 1 && moveLocally(graph, community)) {
    // The communities become the nodes of the next level, numbered in the order their first node comes.
    std::vector<int> renumbered(graph.size(), -1);
    int next = 0;
    for (std::size_t i = 0; i < graph.size(); ++i)
      if (renumbered[community[i]] < 0) renumbered[community[i]] = next++;
    WeightedGraph coarser;
    coarser.adjacent.resize(static_cast<std::size_t>(next));
    coarser.inside.assign(static_cast<std::size_t>(next), 0);
    std::map<std::pair<int, int>, double> between;
    for (std::size_t i = 0; i < graph.size(); ++i) {
      const int ci = renumbered[community[i]];
      coarser.inside[ci] += graph.inside[i];
      for (const auto& [j, weight] : graph.adjacent[i]) {
        if (static_cast<std::size_t>(j) <= i) continue;
        const int cj = renumbered[community[j]];
        if (ci == cj)
          coarser.inside[ci] += weight;
        else
          between[{std::min(ci, cj), std::max(ci, cj)}] += weight;
      }
    }
    for (const auto& [ends, weight] : between) {
      coarser.adjacent[ends.first].emplace_back(ends.second, weight);
      coarser.adjacent[ends.second].emplace_back(ends.first, weight);
    }
    for (auto& m : member) m = renumbered[community[m]];
    graph = std::move(coarser);
    community.assign(graph.size(), 0);
  }
  return member;
}

/// Numbers the clusters by their distinct albums, most first, ties by their lowest node.
void numberClusters(std::vector<GenreNode>& nodes, const std::vector<GenreLink>& links,
                    const std::vector<std::vector<int>>& albumGenres) {
  std::vector<int> linked;
  {
    std::vector<char> hasLink(nodes.size(), 0);
    for (const auto& link : links) hasLink[link.from] = hasLink[link.to] = 1;
    for (std::size_t i = 0; i < nodes.size(); ++i)
      if (hasLink[i]) linked.push_back(static_cast<int>(i));
  }
  const auto raw = communities(links, linked, static_cast<int>(nodes.size()));
  std::vector<int> clusterOf(nodes.size(), -1);
  int clusters = 0;
  for (std::size_t i = 0; i < linked.size(); ++i) {
    clusterOf[linked[i]] = raw[i];
    clusters = std::max(clusters, raw[i] + 1);
  }
  std::vector<int> albums(static_cast<std::size_t>(clusters), 0), lowest(static_cast<std::size_t>(clusters), -1);
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (clusterOf[i] >= 0 && lowest[clusterOf[i]] < 0) lowest[clusterOf[i]] = static_cast<int>(i);
  std::vector<int> seen;
  for (const auto& genres : albumGenres) {
    seen.clear();
    for (const int node : genres) {
      const int cluster = clusterOf[node];
      if (cluster >= 0 && std::find(seen.begin(), seen.end(), cluster) == seen.end()) {
        seen.push_back(cluster);
        ++albums[cluster];
      }
    }
  }
  std::vector<int> order(static_cast<std::size_t>(clusters));
  for (int c = 0; c < clusters; ++c) order[c] = c;
  std::sort(order.begin(), order.end(),
            [&](int a, int b) { return albums[a] != albums[b] ? albums[a] > albums[b] : lowest[a] < lowest[b]; });
  std::vector<int> number(static_cast<std::size_t>(clusters));
  for (int rank = 0; rank < clusters; ++rank) number[order[rank]] = rank;
  for (std::size_t i = 0; i < nodes.size(); ++i) nodes[i].cluster = clusterOf[i] >= 0 ? number[clusterOf[i]] : -1;
}

// ---- Layout

/// splitmix64: the same numbers everywhere from the same seed.
class Numbers {
 public:
  explicit Numbers(std::uint64_t seed) : state_(seed) {}
  /// A number in [−1, 1).
  double next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * (2.0 / 9007199254740992.0) - 1.0;
  }

 private:
  std::uint64_t state_;
};

struct Vec3 {
  double x = 0, y = 0, z = 0;
};

Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double lengthSquared(Vec3 a) { return a.x * a.x + a.y * a.y + a.z * a.z; }

constexpr std::uint64_t kLayoutSeed = 0x6B65737472756E65ULL;
constexpr int kPasses = 300;
/// The first pass's largest step; each pass after it steps less, down to nothing.
constexpr double kFirstStep = 0.1;
/// The distance at which a link's pull and the push between two nodes balance.
constexpr double kSpacing = 0.15;
/// How strongly each node is drawn to its cluster's centre, and every node to the middle.
constexpr double kClusterPull = 0.08;
constexpr double kGravity = 0.01;

/// Force-directed places from seeded starting places: every pair pushes apart, links pull together by their
/// weight, each node is drawn to its cluster's centre and all gently to the middle; the steps cool to nothing.
void layOut(std::vector<GenreNode>& nodes, const std::vector<GenreLink>& links) {
  const std::size_t n = nodes.size();
  if (n == 0) return;
  Numbers numbers(kLayoutSeed);
  std::vector<Vec3> place(n);
  for (auto& p : place) {
    p.x = numbers.next();
    p.y = numbers.next();
    p.z = numbers.next();
  }
  int clusters = 0;
  for (const auto& node : nodes) clusters = std::max(clusters, node.cluster + 1);
  std::vector<Vec3> push(n), centre(static_cast<std::size_t>(clusters));
  std::vector<int> members(static_cast<std::size_t>(clusters));
  const double spacing2 = kSpacing * kSpacing;
  for (int pass = 0; pass < kPasses; ++pass) {
    std::fill(push.begin(), push.end(), Vec3{});
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i + 1; j < n; ++j) {
        const Vec3 apart = place[i] - place[j];
        const double d2 = lengthSquared(apart) + 1e-6;
        const Vec3 force = apart * (spacing2 / d2);
        push[i] = push[i] + force;
        push[j] = push[j] - force;
      }
    }
    for (const auto& link : links) {
      const Vec3 apart = place[link.to] - place[link.from];
      const double d = std::sqrt(lengthSquared(apart));
      const Vec3 force = apart * (link.weight * d / kSpacing);
      push[link.from] = push[link.from] + force;
      push[link.to] = push[link.to] - force;
    }
    std::fill(centre.begin(), centre.end(), Vec3{});
    std::fill(members.begin(), members.end(), 0);
    for (std::size_t i = 0; i < n; ++i) {
      if (nodes[i].cluster < 0) continue;
      centre[nodes[i].cluster] = centre[nodes[i].cluster] + place[i];
      ++members[nodes[i].cluster];
    }
    for (int c = 0; c < clusters; ++c)
      if (members[c] > 0) centre[c] = centre[c] * (1.0 / members[c]);
    const double step = kFirstStep * static_cast<double>(kPasses - pass) / kPasses;
    for (std::size_t i = 0; i < n; ++i) {
      Vec3 move = push[i] - place[i] * kGravity;
      if (nodes[i].cluster >= 0) move = move + (centre[nodes[i].cluster] - place[i]) * kClusterPull;
      const double length = std::sqrt(lengthSquared(move));
      if (length > step) move = move * (step / length);
      place[i] = place[i] + move;
    }
  }
  // Centred on the mean, and scaled so that the node at nine tenths of the distances lies at 1.
  Vec3 mean;
  for (const auto& p : place) mean = mean + p;
  mean = mean * (1.0 / static_cast<double>(n));
  std::vector<double> distances(n);
  for (std::size_t i = 0; i < n; ++i) {
    place[i] = place[i] - mean;
    distances[i] = std::sqrt(lengthSquared(place[i]));
  }
  std::sort(distances.begin(), distances.end());
  const double reach = distances[(9 * n + 9) / 10 - 1];
  const double scale = reach > 0 ? 1.0 / reach : 1.0;
  for (std::size_t i = 0; i < n; ++i) {
    nodes[i].x = place[i].x * scale;
    nodes[i].y = place[i].y * scale;
    nodes[i].z = place[i].z * scale;
  }
}

}  // namespace

std::string GenreGraph::genreKey(const std::string& text) { return kz::genreKey(text); }

std::optional<std::string> GenreGraph::artistKey(const std::string& name) {
  const std::unique_ptr<char, decltype(&g_free)> composed(g_utf8_normalize(name.c_str(), -1, G_NORMALIZE_NFC), &g_free);
  if (!composed) return std::nullopt;
  std::string key;
  for (const char* p = composed.get(); *p; p = g_utf8_next_char(p)) {
    const gunichar ch = g_unichar_tolower(g_utf8_get_char(p));
    if (isLetter(ch) || g_unichar_type(ch) == G_UNICODE_DECIMAL_NUMBER) {
      char buffer[6];
      key.append(buffer, static_cast<std::size_t>(g_unichar_to_utf8(ch, buffer)));
    }
  }
  if (key.empty() || std::find(kVariousArtists.begin(), kVariousArtists.end(), key) != kVariousArtists.end())
    return std::nullopt;
  return key;
}

GenreGraph GenreGraph::build(const std::vector<GenreAlbum>& albums) {
  GenreGraph graph;
  std::map<std::string, KeyCount> counts;
  std::vector<std::vector<std::string>> keysOf(albums.size());
  std::vector<std::optional<std::string>> artistOf(albums.size());
  for (std::size_t i = 0; i < albums.size(); ++i) {
    artistOf[i] = artistKey(albums[i].artistName);
    std::set<std::string> keys;
    std::set<std::pair<std::string, std::string>> spellings;
    for (const auto& genre : albums[i].genres) {
      std::string spelling = trimmed(genre);
      std::string key = genreKey(spelling);
      if (key.empty()) continue;
      auto& count = counts[key];
      if (keys.insert(key).second) {
        ++count.albums;
        if (artistOf[i]) count.artists.insert(*artistOf[i]);
      }
      if (spellings.emplace(key, spelling).second) ++count.spellings[spelling];
    }
    keysOf[i].assign(keys.begin(), keys.end());
  }

  auto [charted, uncharted] = chartedKeys(counts);
  graph.uncharted_ = uncharted;
  std::map<std::string, int> nodeOf;
  for (std::size_t i = 0; i < charted.size(); ++i) {
    const auto& count = counts.at(charted[i]);
    graph.nodes_.push_back(GenreNode{.name = charted[i],
                                     .spellings = spellingsByUse(count.spellings),
                                     .albumCount = count.albums,
                                     .artistCount = static_cast<int>(count.artists.size())});
    nodeOf.emplace(charted[i], static_cast<int>(i));
  }

  const std::size_t n = graph.nodes_.size();
  PairCounts sharedAlbums(n), sharedArtists(n);
  std::map<std::string, std::set<int>> genresOfArtist;
  graph.albumGenres_.resize(albums.size());
  for (std::size_t i = 0; i < albums.size(); ++i) {
    auto& genres = graph.albumGenres_[i];
    for (const auto& key : keysOf[i])
      if (const auto found = nodeOf.find(key); found != nodeOf.end()) genres.push_back(found->second);
    std::sort(genres.begin(), genres.end());
    sharedAlbums.addPairsOf(genres);
    if (artistOf[i] && !genres.empty()) genresOfArtist[*artistOf[i]].insert(genres.begin(), genres.end());
  }
  for (const auto& [artist, genres] : genresOfArtist)
    sharedArtists.addPairsOf(std::vector<int>(genres.begin(), genres.end()));

  graph.links_ = strongestLinks(graph.nodes_, sharedAlbums, sharedArtists);
  numberClusters(graph.nodes_, graph.links_, graph.albumGenres_);
  layOut(graph.nodes_, graph.links_);
  return graph;
}

int GenreGraph::clusterCount() const {
  int count = 0;
  for (const auto& node : nodes_) count = std::max(count, node.cluster + 1);
  return count;
}

std::vector<std::pair<int, double>> GenreGraph::neighbours(int node) const {
  std::vector<std::pair<int, double>> out;
  for (const auto& link : links_) {
    if (link.from == node) out.emplace_back(link.to, link.weight);
    if (link.to == node) out.emplace_back(link.from, link.weight);
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  return out;
}

std::string GenreGraph::serialise() const {
  std::string out = fmt::format("uncharted {}\n", uncharted_);
  for (const auto& node : nodes_) {
    out += fmt::format("node {} albums {} artists {} cluster {} at {:a} {:a} {:a} spelt", node.name, node.albumCount,
                       node.artistCount, node.cluster, node.x, node.y, node.z);
    for (const auto& spelling : node.spellings) out += fmt::format(" [{}]", spelling);
    out += '\n';
  }
  for (const auto& link : links_) out += fmt::format("link {} {} {:a}\n", link.from, link.to, link.weight);
  return out;
}

}  // namespace kz
