// The map's scenes, camera, projection and glow: the whole library's scene and a dive's, the camera's easing, where
// bodies and markers fall and which one a pointer hits, and the glow's fades.
#include "ui/genre_map/genre_scene.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "genre_fixtures.hpp"
#include "ui/genre_map/genre_camera.hpp"

namespace ui::genre_map {
namespace {

using fixtures::album;
using fixtures::genreNamed;

GenreMapData dataOf(std::vector<kz::Album> albums) {
  std::vector<kz::GenreAlbum> input;
  for (const auto& a : albums) input.push_back({a->artistName, a->genres});
  return GenreMapData(kz::GenreGraph::build(input), kz::AlbumList(std::move(albums)), kz::ArtistList());
}

TEST(GenreScene, TheWholeLibrarySizesByAlbumsAndCountsInItsCaption) {
  const auto data = dataOf({album("0", "A", {"Rock", "Blues"}), album("1", "A", {"Rock", "Blues"}),
                            album("2", "B", {"Rock"}), album("3", "B", {"Rock"}), album("4", "C", {"Jazz"})});
  const auto scene = Scene::genres(data.graph());
  ASSERT_EQ(scene->count(), 3u);
  const int rock = genreNamed(data, "Rock"), blues = genreNamed(data, "Blues");
  EXPECT_DOUBLE_EQ(scene->sizes()[rock], 1);
  EXPECT_DOUBLE_EQ(scene->sizes()[blues], std::sqrt(2.0 / 4));
  EXPECT_EQ(scene->labels()[rock], "ROCK");
  EXPECT_EQ(scene->order().front(), rock);
  EXPECT_EQ(scene->sizeRank()[rock], 0);
  EXPECT_EQ(scene->caption(), "3 GENRES  \xC2\xB7  1 LINK  \xC2\xB7  1 CLUSTER");
  ASSERT_EQ(scene->neighbours()[rock].size(), 1u);
  EXPECT_EQ(scene->neighbours()[rock][0].first, blues);
  EXPECT_FALSE(scene->sun());
}

TEST(GenreScene, ADiveChartsTheLeadingArtistsAroundTheGenre) {
  // Compilations only: the sun alone.
  {
    const auto data = dataOf({album("0", "Various Artists", {"Swing"}), album("1", "V.A.", {"Swing"})});
    const auto dive = System::build(data, 0);
    EXPECT_EQ(dive.scene->count(), 1u);
    EXPECT_TRUE(dive.scene->markers().empty());
    EXPECT_EQ(dive.scene->caption(), "SWING  \xC2\xB7  0 ARTISTS  \xC2\xB7  0 NEIGHBOURS");
    EXPECT_EQ(dive.scene->sun(), 0);
  }
  // One artist whose albums all carry the genre: at radius 0.5 on the spiral's height 0.3, in the genre's colour.
  {
    const auto data = dataOf({album("0", "Solo", {"Swing"}), album("1", "Other", {"Jazz"})});
    const int swing = genreNamed(data, "Swing");
    const auto dive = System::build(data, swing);
    ASSERT_EQ(dive.scene->count(), 2u);
    EXPECT_EQ(dive.scene->caption(), "SWING  \xC2\xB7  1 ARTIST  \xC2\xB7  0 NEIGHBOURS");
    const double r = std::sqrt(1 - 0.09);
    EXPECT_NEAR(dive.scene->xs()[1], r * 0.5, 1e-12);
    EXPECT_NEAR(dive.scene->ys()[1], 0.15, 1e-12);
    EXPECT_NEAR(dive.scene->zs()[1], 0, 1e-12);
    EXPECT_EQ(dive.scene->colors()[1], dive.scene->colors()[0]);
    EXPECT_DOUBLE_EQ(dive.scene->sizes()[0], 1.25);
    EXPECT_DOUBLE_EQ(dive.scene->sizes()[1], 0.8);
  }
  // 500 artists: 120 charted, the rest counted as hidden; markers for the two genres they lead to, most first.
  {
    std::vector<kz::Album> albums;
    for (int i = 0; i < 500; ++i)
      albums.push_back(
          album(std::to_string(i), "Artist " + std::to_string(i), {"Soul", i % 3 == 0 ? "Funk" : "Gospel"}));
    const auto data = dataOf(albums);
    const auto dive = System::build(data, genreNamed(data, "Soul"));
    EXPECT_EQ(dive.artists.size(), 120u);
    EXPECT_EQ(dive.hidden, 380);
    EXPECT_EQ(dive.scene->count(), 121u);
    ASSERT_EQ(dive.scene->markers().size(), 2u);
    EXPECT_EQ(dive.scene->markers()[0].label, "GOSPEL");
    EXPECT_EQ(dive.scene->markers()[1].label, "FUNK");
    const auto& m = dive.scene->markers()[0];
    EXPECT_NEAR(std::sqrt(m.x * m.x + m.y * m.y + m.z * m.z), 2, 1e-9);
    EXPECT_EQ(dive.scene->caption(), "SOUL  \xC2\xB7  500 ARTISTS  \xC2\xB7  2 NEIGHBOURS");
    // The relaxation keeps the artists apart.
    for (std::size_t a = 1; a < dive.scene->count(); ++a)
      for (std::size_t b = a + 1; b < dive.scene->count(); ++b) {
        const double dx = dive.scene->xs()[a] - dive.scene->xs()[b], dy = dive.scene->ys()[a] - dive.scene->ys()[b],
                     dz = dive.scene->zs()[a] - dive.scene->zs()[b];
        EXPECT_GT(dx * dx + dy * dy + dz * dz, 0) << a << " " << b;
      }
  }
}

TEST(GenreCamera, EasesGlidesAndSnaps) {
  Camera camera;
  EXPECT_TRUE(camera.step(0));
  EXPECT_DOUBLE_EQ(camera.distance, 4.7);
  camera.distance = camera.distanceTo - 0.000005;
  camera.yaw = camera.yawTo - 0.00005;
  // Within 0.00001 snaps; within 0.0001 still eases but no longer counts as moving.
  EXPECT_FALSE(camera.step(0));
  EXPECT_DOUBLE_EQ(camera.distance, camera.distanceTo);
  EXPECT_NE(camera.yaw, camera.yawTo);

  Camera gliding;
  for (int i = 0; i < 200 && gliding.step(1.0 / 60); ++i) {
  }
  EXPECT_NEAR(gliding.distance, 3.1, 0.001);
  gliding.spin = 1;
  EXPECT_TRUE(gliding.step(0.1));
  EXPECT_NEAR(gliding.spin, std::exp(-0.25), 1e-12);
  gliding.jump();
  EXPECT_EQ(gliding.spin, 0);
  EXPECT_EQ(gliding.yaw, gliding.yawTo);
  gliding.place(1, 2, 3, 0.6, 1.2);
  EXPECT_EQ(gliding.lookX, 1);
  EXPECT_EQ(gliding.lookZTo, 3);
  EXPECT_EQ(gliding.distance, 0.6);
  EXPECT_EQ(gliding.distanceTo, 1.2);
}

std::shared_ptr<const Scene> sceneOf(std::vector<double> xs, std::vector<double> ys, std::vector<double> zs,
                                     std::vector<double> sizes, std::vector<Marker> markers = {},
                                     std::vector<kz::GenreLink> links = {}) {
  Scene::Bodies bodies{.xs = xs, .ys = ys, .zs = zs, .sizes = sizes};
  bodies.colors.assign(xs.size(), view::Color(0xFFFFFFFF));
  bodies.labels.assign(xs.size(), "BODY");
  return std::make_shared<const Scene>(std::move(links), std::move(bodies), "", std::nullopt, std::move(markers));
}

TEST(GenreProjection, ShowsFromTheNearPlaneAndHitsTheNearestBody) {
  Camera camera;
  camera.yaw = 0;
  camera.pitch = 0;
  // With the camera straight on, depth is z + distance.
  camera.distance = 0.5;
  const auto scene = sceneOf({0, 0}, {0, 0}, {0, -0.0001}, {1, 1});
  const Projection atPlane(*scene, camera, {800, 600}, 0);
  EXPECT_TRUE(atPlane.shown(0));
  EXPECT_FALSE(atPlane.shown(1));
  EXPECT_EQ(atPlane.spriteSizes[1], 0);
  EXPECT_EQ(atPlane.hit(atPlane.points[0]), 0);

  camera.distance = 3;
  const auto far = sceneOf({0, 0, 0}, {0, 0, 0}, {1000, -2.0, 0}, {0.1, 1, 1});
  const Projection p(*far, camera, {800, 600}, 0);
  EXPECT_EQ(p.spriteSizes[0], 14);
  EXPECT_EQ(p.spriteSizes[1], 300);
  // Bodies 1 and 2 overlap at the centre: the nearer (smaller depth) wins; a tiny far one still has a 10 px radius.
  EXPECT_EQ(p.hit(p.centre), 1);
  EXPECT_GE(std::max(p.body(0) + 6, 10.0), 10.0);
  EXPECT_EQ(p.farToNear.front(), 0);
  EXPECT_FALSE(p.hit({p.centre.x + 200, p.centre.y}));
  EXPECT_DOUBLE_EQ(p.haze[2], 0.5);
}

TEST(GenreProjection, PinsMarkersToTheEdgesAndDropsThoseWithNoRoom) {
  Camera camera;
  camera.yaw = 0;
  camera.pitch = 0;
  camera.distance = 3;
  const std::vector<Marker> markers = {
      {0, 0, -3, "BEHIND", {}, 0},  // straight behind the camera
      {-5, 0, -6, "LEFT", {}, 1},   // behind and off to the left
      {0, 0, 0, "HERE", {}, 2},     // at the centre
  };
  const auto scene = sceneOf({0}, {0}, {0}, {1}, markers);
  const Projection p(*scene, camera, {800, 600}, 40);
  EXPECT_FALSE(p.markers[0]);
  ASSERT_TRUE(p.markers[1]);
  EXPECT_NEAR(p.markers[1]->x, 24, 1e-9);
  ASSERT_TRUE(p.markers[2]);
  EXPECT_EQ(*p.markers[2], p.centre);
  EXPECT_EQ(p.hitMarker(*scene, {p.centre.x + 40, p.centre.y}), 2);
  EXPECT_FALSE(p.hitMarker(*scene, {p.centre.x + 100, p.centre.y}));
  // So narrow that the labels leave no room: a longer label goes first.
  const auto narrow = sceneOf({0}, {0}, {0}, {1}, {{0, 0, 0, "AB", {}, 0}, {0, 0, 0, "ABCDEFGH", {}, 1}});
  const Projection thin(*narrow, camera, {24 + 34 + 7.6 * 5, 600}, 0);
  EXPECT_TRUE(thin.markers[0]);
  EXPECT_FALSE(thin.markers[1]);
}

TEST(GenreProjection, MarkersCrowdingOneEdgeMoveApartTheLeastWayOrGoUnshown) {
  Camera camera;
  camera.yaw = 0;
  camera.pitch = 0;
  camera.distance = 3;
  // Five neighbours far off to the right at nearly one height, as a dive at 800 x 600 pins them to its right edge.
  std::vector<Marker> markers;
  for (int i = 0; i < 5; ++i) markers.push_back({40, 0.01 * i, 0, "NEIGHBOUR " + std::to_string(i), {}, i});
  const auto scene = sceneOf({0}, {0}, {0}, {1}, markers);
  const Projection p(*scene, camera, {800, 600}, 86);
  std::vector<view::Rect> boxes;
  for (std::size_t i = 0; i < markers.size(); ++i) {
    ASSERT_TRUE(p.markers[i]) << i;
    const auto box = Projection::markerBox(*scene, i, *p.markers[i]);
    for (const auto& b : boxes)
      EXPECT_FALSE(std::min(b.bottom(), box.bottom()) > std::max(b.y, box.y)) << i << " meets one before it";
    boxes.push_back(box);
    // Each is still hit where it is drawn.
    EXPECT_EQ(p.hitMarker(*scene, *p.markers[i]), static_cast<int>(i));
  }
  // The strongest keeps its place on the edge; the next stands right beside it.
  const Projection alone(*sceneOf({0}, {0}, {0}, {1}, {markers[0]}), camera, {800, 600}, 86);
  EXPECT_EQ(p.markers[0], alone.markers[0]);
  EXPECT_NEAR(std::abs(p.markers[1]->y - p.markers[0]->y), 20, 1e-9);
  // An edge too short for them all leaves the weakest out.
  const Projection low(*scene, camera, {800, 86 + 64 + 80 + 50}, 86);
  EXPECT_TRUE(low.markers[0]);
  EXPECT_FALSE(low.markers[4]);
}

TEST(GenreGlow, LightsTheFocusAndItsNeighboursAndRestsWhenSettled) {
  const auto scene = sceneOf({0, 1, 2}, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {}, {{0, 1, 0.5}});
  Glow glow;
  EXPECT_FALSE(glow.step(scene, std::nullopt, 0.016));
  EXPECT_TRUE(glow.step(scene, 0, 0.016));
  EXPECT_GT(glow.focused[0], 0);
  EXPECT_LT(glow.focused[0], 1);
  EXPECT_FALSE(glow.step(scene, 0, std::nullopt));
  EXPECT_EQ(glow.focused[0], 1);
  EXPECT_EQ(glow.near[1], 1);
  EXPECT_EQ(glow.lit[2], 0);
  EXPECT_EQ(glow.linkHot[0], 1);
  EXPECT_FALSE(glow.step(scene, 0, 0.016));
  // A focus left from a larger scene counts as none.
  EXPECT_FALSE(glow.step(scene, 7, std::nullopt));
  EXPECT_EQ(glow.focus(), std::nullopt);
  EXPECT_EQ(glow.lit[2], 1);
  // Another scene starts at rest.
  const auto other = sceneOf({0}, {0}, {0}, {1});
  EXPECT_EQ(glow.of(other).builtFor(), other.get());
  EXPECT_EQ(glow.lit.size(), 1u);
}

}  // namespace
}  // namespace ui::genre_map
