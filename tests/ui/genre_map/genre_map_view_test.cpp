// The map as a view, driven through the window's own event path: clicks select and dive, Escape walks back out,
// the wheel zooms, an empty library says so, and the map is named for assistive technology.
#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "ui/genre_map/genre_camera.hpp"
#include "ui/genre_map/genre_map.hpp"
#include "view/provide.hpp"
#include "view/testing/tester.hpp"

namespace ui::genre_map {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<const GenreMapData> dataOf(const std::vector<std::pair<std::string, std::vector<std::string>>>& in) {
  std::vector<kz::Album> albums;
  std::vector<kz::GenreAlbum> input;
  for (std::size_t i = 0; i < in.size(); ++i) {
    kz::AlbumData data{.id = std::to_string(i), .title = "Title", .artistName = in[i].first};
    data.library = kz::Library{.id = "lib", .name = "Library"};
    data.genres = in[i].second;
    input.push_back({data.artistName, data.genres});
    albums.push_back(kz::Album(std::move(data)));
  }
  return std::make_shared<const GenreMapData>(kz::GenreGraph::build(input), kz::AlbumList(std::move(albums)),
                                              kz::ArtistList());
}

TEST(GenreMapView, ClicksSelectAndDiveAndEscapeWalksBackOut) {
  const auto data = dataOf({{"Ana", {"Rock", "Blues"}}, {"Bo", {"Rock", "Blues"}}, {"Cy", {"Rock"}}});
  int shifts = 0;
  // Reduced motion: every change lands at once and the camera rests where the test projects from.
  view::Tester t(GenreMap{.data = data, .topInset = 0, .onShift = [&] { ++shifts; }},
                 {.size = {900, 700}, .reduceMotion = true});
  t.pump();
  ASSERT_TRUE(t.exists(view::By::label("Map of 2 genres")));

  Camera camera;
  camera.jump();
  const auto scene = Scene::genres(data->graph());
  const auto rock = Projection(*scene, camera, {900, 700}, 0).points[0];
  t.tapAt(rock);
  t.pump();
  t.tapAt(rock);
  t.pump();
  EXPECT_EQ(shifts, 1);
  // In the dive Escape surfaces (the genre selected), then clears the selection, then passes on.
  EXPECT_TRUE(t.key("Escape"));
  t.pump();
  EXPECT_EQ(shifts, 2);
  EXPECT_TRUE(t.key("Escape"));
  t.pump();
  EXPECT_FALSE(t.key("Escape"));
}

TEST(GenreMapView, AnEmptyLibrarySaysSoAndOneGenreIsNamedInTheSingular) {
  {
    view::Tester t(GenreMap{.data = dataOf({})});
    t.pump();
    EXPECT_TRUE(t.exists(view::By::text("No genres")));
    EXPECT_TRUE(t.exists(view::By::text("Genre tags on your albums show up here as a map.")));
  }
  view::Tester t(GenreMap{.data = dataOf({{"Ana", {"Polka"}}})});
  t.pump();
  EXPECT_TRUE(t.exists(view::By::label("Map of 1 genre")));
  t.scrollAt({400, 300}, 200, 0, false);
  t.advance(100ms);
  t.leaveWindow();
}

TEST(GenreMapView, TheIdleTurnPaintsAtItsBeatAndRestsAfter45Seconds) {
  const auto data = dataOf({{"Ana", {"Rock", "Blues"}}, {"Bo", {"Rock", "Blues"}}});
  const auto root = [&](bool offstage) {
    return view::Offstage{.offstage = offstage, .child = GenreMap{.data = data}};
  };
  view::Tester t(root(false), {.size = {900, 700}});
  t.advance(6000ms);
  // From 2.5 s on only the 33 ms beat paints: about 30 frames a second, not the display's rate.
  auto before = t.framesDrawn();
  t.advance(1000ms);
  EXPECT_GE(t.framesDrawn() - before, 20u);
  EXPECT_LE(t.framesDrawn() - before, 40u);
  // Off stage the beat rests with the page's tickers.
  t.setRoot(root(true));
  t.advance(1000ms);
  t.setRoot(root(false));
  // Time off stage does not count toward the 45 s.
  t.advance(60000ms);
  before = t.framesDrawn();
  t.advance(2000ms);
  EXPECT_EQ(t.framesDrawn(), before);
}

}  // namespace
}  // namespace ui::genre_map
