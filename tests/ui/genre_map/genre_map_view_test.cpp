// The map as a view, driven through the window's own event path: clicks select and dive, Escape walks back out,
// the wheel zooms, an empty library says so, and the map is named for assistive technology.
#include <algorithm>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "ui/genre_map/genre_camera.hpp"
#include "ui/genre_map/genre_map.hpp"
#include "ui/genre_map/genre_scene.hpp"
#include "view/provide.hpp"
#include "view/surroundings.hpp"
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

/// The brightest channel anywhere in the box.
int brightestWithin(const view::Image& image, view::Rect box) {
  int most = 0;
  for (int y = static_cast<int>(box.y); y < static_cast<int>(box.bottom()); ++y)
    for (int x = static_cast<int>(box.x); x < static_cast<int>(box.right()); ++x) {
      const auto px = image.pixel(x, y);
      most = std::max({most, int(px >> 16 & 0xFF), int(px >> 8 & 0xFF), int(px & 0xFF)});
    }
  return most;
}

TEST(GenreMapView, TheReadoutGivesWayToTheCornersHintAndPanelWhereTheyWouldMeet) {
  const auto data = dataOf({{"Ana", {"Rock", "Blues"}}, {"Ana", {"Rock"}}, {"Bo", {"Rock", "Blues"}}});
  const auto readoutLit = [](view::Tester& t, view::Size size) {
    // The right end of both readout lines ("R 3.1" and the caption) stands in this box.
    return brightestWithin(t.freshImage(), {size.width - 24 - 80, size.height - 24 - 30, 80, 30}) > 80;
  };
  {
    // Wide, nothing selected: the readout stands clear of the hint.
    view::Tester t(GenreMap{.data = data}, {.size = {1000, 700}, .reduceMotion = true});
    t.pump();
    EXPECT_TRUE(readoutLit(t, {1000, 700}));
  }
  // The map beside a 680 px window's collapsed sidebar: no room for the covers, nor for the readout beside the
  // artist's panel.
  const view::Size size{556, 700};
  view::Tester t(GenreMap{.data = data}, {.size = size, .reduceMotion = true});
  t.pump();
  Camera camera;
  camera.jump();
  const auto rock = Projection(*Scene::genres(data->graph()), camera, size, 0).points[0];
  t.tapAt(rock);
  t.pump();
  t.tapAt(rock);
  t.pump();
  ASSERT_TRUE(t.exists(view::By::label("Artists in Rock")));
  Camera inside;
  inside.place(0, 0, 0, 9, 3.1);
  inside.jump();
  const auto ana = Projection(*System::build(*data, 0).scene, inside, size, 0).points[1];
  t.tapAt(ana);
  t.pump();
  ASSERT_TRUE(t.exists(view::By::text("Edit genres")));
  EXPECT_FALSE(readoutLit(t, size));
  // Closed again, the readout comes back only where the two-line hint leaves it room.
  t.key("Escape");
  t.pump();
  ASSERT_FALSE(t.exists(view::By::text("Edit genres")));
  t.resize({900, 700});
  t.pump();
  EXPECT_TRUE(readoutLit(t, {900, 700}));
}

TEST(GenreMapView, ThePointerShowsAnOpenHandOverSpaceAPointingOneOverAGenreAndAClosedOneInADrag) {
  const auto data = dataOf({{"Ana", {"Rock", "Blues"}}, {"Bo", {"Rock", "Blues"}}});
  const view::Size size{900, 700};
  view::Tester t(GenreMap{.data = data}, {.size = size, .reduceMotion = true});
  t.pump();
  Camera camera;
  camera.jump();
  const auto rock = Projection(*Scene::genres(data->graph()), camera, size, 0).points[0];
  t.hoverAt({60, 200});
  t.pump();
  EXPECT_EQ(t.cursor(), view::Cursor::grab);
  t.hoverAt(rock);
  t.pump();
  EXPECT_EQ(t.cursor(), view::Cursor::click);
  t.press({60, 200});
  for (int i = 1; i <= 5; ++i) {
    t.moveTo({60.0 + 10 * i, 200});
    t.pump();
  }
  EXPECT_EQ(t.cursor(), view::Cursor::grabbing);
  t.release({110, 200});
}

TEST(GenreMapView, ItsTextsFollowTheDesktopsTextScaling) {
  const auto data = dataOf({{"Ana", {"Rock", "Blues"}}, {"Bo", {"Rock", "Blues"}}});
  const view::Size size{1000, 700};
  view::Tester t(GenreMap{.data = data}, {.size = size, .reduceMotion = true});
  t.pump();
  // Half as large again, the readout reaches this far left of its usual start.
  const view::Rect beyond{size.width - 24 - 360, size.height - 24 - 30, 80, 30};
  EXPECT_LE(brightestWithin(t.freshImage(), beyond), 80);
  view::Surroundings::of(t.stage()).setTextScale(1.5);
  t.pump();
  EXPECT_GT(brightestWithin(t.freshImage(), beyond), 80);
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

/// Frames on the test clock, with real time for the workers between them, until `done` (at most about 10 s).
bool framesUntil(view::Tester& t, const std::function<bool()>& done) {
  for (int i = 0; i < 2000 && !done(); ++i) {
    t.advance(16ms);
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

TEST(GenreMapView, ADiveAndNewDataUnderItAreBuiltOnTheWorkerPool) {
  const auto data = dataOf({{"Ana", {"Rock", "Blues"}}, {"Bo", {"Rock", "Blues"}}, {"Cy", {"Rock"}}});
  const view::Size size{1000, 700};
  view::Tester t(GenreMap{.data = data}, {.size = size});
  t.advance(1500ms);
  Camera camera;
  camera.jump();
  const auto rock = Projection(*Scene::genres(data->graph()), camera, size, 0).points[0];
  t.tapAt(rock);
  t.pump();
  t.tap(view::By::text("Dive in"));
  ASSERT_TRUE(framesUntil(t, [&] { return t.exists(view::By::label("Artists in Rock")); }));

  // The same genre spelled anew: the dive goes on in the new data once its artists are built.
  t.setRoot(GenreMap{.data = dataOf({{"Ana", {"ROCK", "Blues"}}, {"Bo", {"ROCK", "Blues"}}, {"Cy", {"ROCK"}}})});
  EXPECT_TRUE(framesUntil(t, [&] { return t.exists(view::By::label("Artists in ROCK")); }));
}

}  // namespace
}  // namespace ui::genre_map
