// The genre graph: what it finds in a library with a planted shape, that it comes out the same whatever the order
// and the thread, its counting and weighting rules on small fixtures, and input that could stall it.
#include "kz_core/genre_graph.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include <glib.h>
#include <gtest/gtest.h>

#include "support/planted_genres.hpp"

namespace kz {
namespace {

std::vector<GenreAlbum> asAlbums(const support::PlantedGenres& planted) {
  std::vector<GenreAlbum> albums;
  for (const auto& album : planted.albums) albums.push_back({album.artist, album.genres});
  return albums;
}

int nodeNamed(const GenreGraph& graph, const std::string& spelling) {
  const auto key = GenreGraph::genreKey(spelling);
  for (std::size_t i = 0; i < graph.nodes().size(); ++i)
    if (graph.nodes()[i].name == key) return static_cast<int>(i);
  return -1;
}

std::string sha256(const std::string& text) {
  const std::unique_ptr<char, decltype(&g_free)> digest(
      g_compute_checksum_for_string(G_CHECKSUM_SHA256, text.c_str(), static_cast<gssize>(text.size())), &g_free);
  return digest.get();
}

class PlantedGraph : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    planted_ = new support::PlantedGenres(support::plantGenres());
    graph_ = new GenreGraph(GenreGraph::build(asAlbums(*planted_)));
  }
  static void TearDownTestSuite() {
    delete graph_;
    delete planted_;
  }
  static support::PlantedGenres* planted_;
  static GenreGraph* graph_;
};

support::PlantedGenres* PlantedGraph::planted_ = nullptr;
GenreGraph* PlantedGraph::graph_ = nullptr;

TEST_F(PlantedGraph, ChartsThePlantedGenresAndFindsTheirGroupsAsClusters) {
  const auto& graph = *graph_;
  ASSERT_EQ(graph.nodes().size(), 150u);
  EXPECT_EQ(graph.uncharted(), 1'350);
  EXPECT_EQ(graph.clusterCount(), 14);
  for (std::size_t i = 1; i < graph.nodes().size(); ++i)
    EXPECT_GE(graph.nodes()[i - 1].albumCount, graph.nodes()[i].albumCount);

  // "Hip-Hop", "hip hop" and "HipHop" are one node, shown as its most used spelling.
  const int hipHop = nodeNamed(graph, "Hip-Hop");
  ASSERT_GE(hipHop, 0);
  const std::vector<std::string> spellings = {"Hip-Hop", "hip hop", "HipHop"};
  EXPECT_EQ(graph.nodes()[hipHop].spellings, spellings);

  // Every group is one cluster and no two groups share one; each lone genre is in none.
  std::map<int, int> groupOfCluster;
  for (std::size_t group = 0; group < planted_->groups.size(); ++group) {
    const int cluster = graph.nodes()[nodeNamed(graph, planted_->groups[group][0])].cluster;
    ASSERT_GE(cluster, 0);
    for (const auto& genre : planted_->groups[group]) {
      const int node = nodeNamed(graph, genre);
      ASSERT_GE(node, 0) << genre;
      EXPECT_EQ(graph.nodes()[node].cluster, cluster) << genre;
    }
    EXPECT_TRUE(groupOfCluster.emplace(cluster, static_cast<int>(group)).second) << "group " << group;
  }
  for (const auto& genre : planted_->lone) {
    const int node = nodeNamed(graph, genre);
    ASSERT_GE(node, 0) << genre;
    EXPECT_EQ(graph.nodes()[node].cluster, -1) << genre;
    EXPECT_TRUE(graph.neighbours(node).empty()) << genre;
  }

  // Clusters are numbered by the albums carrying any of their genres, most first, as counted from what was planted.
  std::vector<int> albumsOfGroup(planted_->groups.size(), 0);
  for (const auto& album : planted_->albums) {
    std::set<int> groups;
    for (const auto& genre : album.genres)
      for (std::size_t group = 0; group < planted_->groups.size(); ++group)
        for (const auto& member : planted_->groups[group])
          if (GenreGraph::genreKey(member) == GenreGraph::genreKey(genre)) groups.insert(static_cast<int>(group));
    for (const int group : groups) ++albumsOfGroup[group];
  }
  for (int cluster = 1; cluster < 14; ++cluster)
    EXPECT_GE(albumsOfGroup[groupOfCluster[cluster - 1]], albumsOfGroup[groupOfCluster[cluster]]) << cluster;
}

TEST_F(PlantedGraph, LaysEachGroupOutAroundItsOwnCentre) {
  const auto& graph = *graph_;
  const auto& nodes = graph.nodes();
  std::vector<std::array<double, 3>> centre(planted_->groups.size(), {0, 0, 0});
  for (std::size_t group = 0; group < planted_->groups.size(); ++group) {
    for (const auto& genre : planted_->groups[group]) {
      const auto& node = nodes[nodeNamed(graph, genre)];
      centre[group][0] += node.x / static_cast<double>(planted_->groups[group].size());
      centre[group][1] += node.y / static_cast<double>(planted_->groups[group].size());
      centre[group][2] += node.z / static_cast<double>(planted_->groups[group].size());
    }
  }
  const auto distance = [](const GenreNode& node, const std::array<double, 3>& at) {
    return std::sqrt((node.x - at[0]) * (node.x - at[0]) + (node.y - at[1]) * (node.y - at[1]) +
                     (node.z - at[2]) * (node.z - at[2]));
  };
  for (std::size_t group = 0; group < planted_->groups.size(); ++group) {
    for (const auto& genre : planted_->groups[group]) {
      const auto& node = nodes[nodeNamed(graph, genre)];
      for (std::size_t other = 0; other < planted_->groups.size(); ++other)
        if (other != group) EXPECT_LT(distance(node, centre[group]), distance(node, centre[other])) << genre;
    }
  }
  // Centred, and scaled so that nine in ten lie within 1.
  double mx = 0, my = 0, mz = 0;
  int within = 0;
  for (const auto& node : nodes) {
    mx += node.x;
    my += node.y;
    mz += node.z;
    if (std::sqrt(node.x * node.x + node.y * node.y + node.z * node.z) <= 1 + 1e-12) ++within;
  }
  EXPECT_NEAR(mx, 0, 1e-9);
  EXPECT_NEAR(my, 0, 1e-9);
  EXPECT_NEAR(mz, 0, 1e-9);
  EXPECT_EQ(within, 135);
}

TEST_F(PlantedGraph, IsTheSameGraphInAnyOrderOnAnyThread) {
  // The albums shuffled, built on a worker while other threads keep the processor busy.
  auto albums = asAlbums(*planted_);
  std::vector<std::size_t> order(albums.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(20));
  std::vector<GenreAlbum> shuffled;
  for (const auto i : order) shuffled.push_back(albums[i]);

  std::atomic<bool> done = false;
  std::vector<std::thread> busy;
  for (int i = 0; i < 3; ++i)
    busy.emplace_back([&] {
      volatile double sink = 1;
      while (!done) sink = std::sqrt(sink + 1.5);
    });
  std::unique_ptr<GenreGraph> again;
  std::thread worker([&] { again = std::make_unique<GenreGraph>(GenreGraph::build(shuffled)); });
  worker.join();
  done = true;
  for (auto& thread : busy) thread.join();

  EXPECT_EQ(again->serialise(), graph_->serialise());
  // Only the albums' genre lists follow the order they came in.
  for (std::size_t k = 0; k < order.size(); ++k) ASSERT_EQ(again->albumGenres()[k], graph_->albumGenres()[order[k]]);
  // The same bytes on every machine: a change of this digest is a change of every user's map.
  EXPECT_EQ(sha256(graph_->serialise()), "10fd913ac9e094273eb0ec5be9610e07a5e8cbfb6d5212f91c1764c20985cbbf");
}

TEST(GenreGraph, CountsEachGenreAndSpellingOncePerAlbumAndWeighsLinksByAlbumsAndArtists) {
  const auto graph = GenreGraph::build({
      {"X", {"A", "B"}},
      {"X", {" A ", "B", "b"}},
      {"X", {"A", "a"}},
      {"Y", {"B", "C"}},
      {"Various Artists", {"c", "D"}},
      {"Z", {"D", "", "  ", "-"}},
  });
  ASSERT_EQ(graph.nodes().size(), 4u);
  const int a = nodeNamed(graph, "A"), b = nodeNamed(graph, "B"), c = nodeNamed(graph, "C"), d = nodeNamed(graph, "D");
  EXPECT_EQ(graph.nodes()[a].albumCount, 3);
  EXPECT_EQ(graph.nodes()[a].artistCount, 1);
  EXPECT_EQ(graph.nodes()[b].albumCount, 3);
  EXPECT_EQ(graph.nodes()[b].artistCount, 2);
  // Trimmed spellings, each counted once per album: "A" on three, "a" on one.
  EXPECT_EQ(graph.nodes()[a].spellings, (std::vector<std::string>{"A", "a"}));
  EXPECT_EQ(graph.nodes()[b].spellings, (std::vector<std::string>{"B", "b"}));
  // Ties between spellings in code-unit order.
  EXPECT_EQ(graph.nodes()[c].spellings, (std::vector<std::string>{"C", "c"}));
  // The compilation counts for C and D but charts no artist.
  EXPECT_EQ(graph.nodes()[c].albumCount, 2);
  EXPECT_EQ(graph.nodes()[c].artistCount, 1);
  EXPECT_EQ(graph.nodes()[d].artistCount, 1);

  // A–B: two albums of three each, one artist of one and two: 0.6·2/3 + 0.4·1/√2.
  // B–C: one album of three and two, one artist of two and one: 0.6·1/√6 + 0.4·1/√2.
  // C–D: one album (the compilation's) and no artist: 1 in all, under the two a link needs. A–C: nothing.
  const auto ofB = graph.neighbours(b);
  ASSERT_EQ(ofB.size(), 2u);
  EXPECT_EQ(ofB[0].first, a);
  EXPECT_DOUBLE_EQ(ofB[0].second, 0.6 * 2 / 3 + 0.4 / std::sqrt(2.0));
  EXPECT_EQ(ofB[1].first, c);
  EXPECT_DOUBLE_EQ(ofB[1].second, 0.6 / std::sqrt(6.0) + 0.4 / std::sqrt(2.0));
  EXPECT_TRUE(graph.neighbours(d).empty());
  EXPECT_EQ(graph.nodes()[d].cluster, -1);
  EXPECT_EQ(graph.clusterCount(), 1);
  EXPECT_EQ(graph.albumGenres()[5], std::vector<int>{d});
}

TEST(GenreGraph, KeysMeetAcrossSpellingsCompositionAndVariousArtists) {
  struct Case {
    std::string a, b;
  };
  // Genres: a decomposed é meets the composed one; "&" is "and"; numbers count.
  for (const auto& [x, y] : std::vector<Case>{{"E\xCC\x81lectro", "\xC3\x89lectro"},
                                              {"R&B", "r and b"},
                                              {"Hip-Hop", "HipHop"},
                                              {"80s \xC2\xB2", "80s\xC2\xB2"}})
    EXPECT_EQ(GenreGraph::genreKey(x), GenreGraph::genreKey(y)) << x;
  EXPECT_NE(GenreGraph::genreKey("80s \xC2\xB2"), GenreGraph::genreKey("80s"));
  EXPECT_EQ(GenreGraph::genreKey(" - / "), "");

  EXPECT_EQ(GenreGraph::artistKey("AC/DC"), GenreGraph::artistKey("acdc"));
  EXPECT_EQ(GenreGraph::artistKey("Beyonce\xCC\x81"), GenreGraph::artistKey("Beyonc\xC3\xA9"));
  for (const std::string various :
       {"Various Artists", "V.A.", "VA", "Verschiedene Interpreten", "Artistes Vari\xC3\xA9s",
        "Artistes Varie\xCC\x81s", "Artistes Varies", "Artistas Varios", "various", "?!"})
    EXPECT_EQ(GenreGraph::artistKey(various), std::nullopt) << various;
}

TEST(GenreGraph, ChartsHugeAlbumsAndNamesByTheRulesWithoutStalling) {
  std::vector<std::string> many;
  for (int i = 0; i < 500; ++i) many.push_back("Genre " + std::to_string(1000 + i));
  many.push_back(std::string(10'000, 'z'));
  const auto started = std::chrono::steady_clock::now();
  const auto graph = GenreGraph::build({{"One", many}, {"Two", {std::string(10'000, 'z')}}});
  // Not a benchmark: only a bound far beyond what the work needs, against a stall.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  ASSERT_EQ(graph.nodes().size(), 150u);
  EXPECT_EQ(graph.uncharted(), 501 - 150);
  // The long genre is on both albums and so first; the rest tie at one album and go by key.
  EXPECT_EQ(graph.nodes()[0].name, std::string(10'000, 'z'));
  EXPECT_EQ(graph.nodes()[1].name, "genre1000");
  // Every genre has more candidates than it keeps, so each keeps at least its own heaviest few.
  for (int i = 0; i < 150; ++i) EXPECT_GE(graph.neighbours(i).size(), GenreGraph::kLinksPerNode);

  const auto empty = GenreGraph::build({});
  EXPECT_TRUE(empty.nodes().empty());
  EXPECT_EQ(empty.clusterCount(), 0);
}

}  // namespace
}  // namespace kz
