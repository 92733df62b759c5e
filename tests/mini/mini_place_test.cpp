// Where the mini player goes and what brings it out, as tables: the auto place on one display with a panel along
// its bottom and beside others, the always place, the hot corner's dwell, and the track changes that bring it out.
#include "mini/mini_place.hpp"

#include <gtest/gtest.h>

#include "mini/hot_corner.hpp"

namespace mini {
namespace {

using windows::DisplayInfo;
using windows::Edges;
using windows::ScreenCorner;

/// 1920 x 1080 at `left` with a 40 px panel along the bottom.
DisplayInfo screen(std::string name, double left, bool primary = false, double scale = 1) {
  return {.name = std::move(name),
          .frame = {left, 0, left + 1920, 1080},
          .workArea = {left, 0, left + 1920, 1040},
          .scaleFactor = scale,
          .primary = primary};
}

TEST(MiniPlace, AutoSlidesInFromBeyondTheFreeEdge) {
  struct Case {
    std::vector<DisplayInfo> displays;
    std::string key;
    ScreenCorner corner;
    Edges target;
    std::optional<view::Point> start;
  };
  const std::vector<Case> cases{
      // One display: 16 px in from the work area, from beyond the right edge.
      {{screen("A", 0, true)}, "", ScreenCorner::bottomRight, {1544, 956, 1904, 1024}, view::Point{1920, 956}},
      {{screen("A", 0, true)}, "", ScreenCorner::topLeft, {16, 16, 376, 84}, view::Point{-360, 16}},
      // A display to the right: it comes up from below instead.
      {{screen("A", 0, true), screen("B", 1920)},
       "A@0,0",
       ScreenCorner::bottomRight,
       {1544, 956, 1904, 1024},
       view::Point{1544, 1080}},
      // On the right display, chosen by its key.
      {{screen("A", 0, true), screen("B", 1920)},
       "B@1920,0",
       ScreenCorner::bottomLeft,
       {1936, 956, 2296, 1024},
       view::Point{1936, 1080}},
  };
  for (const auto& c : cases) {
    const auto placed = autoPlace(c.displays, c.key, c.corner, kMiniSize, std::nullopt);
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->target, c.target) << c.key;
    EXPECT_EQ(placed->start, c.start) << c.key;
  }
  // Other displays on both sides of the corner: no slide.
  const std::vector<DisplayInfo> boxed{
      screen("A", 0, true),
      screen("B", 1920),
      {.name = "C", .frame = {0, 1080, 1920, 2160}, .workArea = {0, 1080, 1920, 2160}}};
  EXPECT_EQ(autoPlace(boxed, "", ScreenCorner::bottomRight, kMiniSize, std::nullopt)->start, std::nullopt);
  EXPECT_FALSE(autoPlace({}, "", ScreenCorner::bottomRight, kMiniSize, std::nullopt));
}

TEST(MiniPlace, AlwaysKeepsADraggedPlaceOnTheDisplays) {
  const std::vector<DisplayInfo> two{screen("A", 0, true), screen("B", 1920)};
  // No stored place: the bottom right of the display holding the main window.
  EXPECT_EQ(alwaysRect(std::nullopt, kMiniSize, two, Edges{2000, 100, 2800, 700}), (Edges{3464, 956, 3824, 1024}));
  EXPECT_EQ(alwaysRect(view::Point{300, 200}, kMiniSize, two, std::nullopt), (Edges{300, 200, 660, 268}));
  // A place now beyond the displays is pulled back into the work area.
  EXPECT_EQ(alwaysRect(view::Point{3800, 1030}, kMiniSize, two, std::nullopt), (Edges{3480, 972, 3840, 1040}));
  EXPECT_EQ(alwaysRect(std::nullopt, kMiniSize, {}, std::nullopt), (Edges{100, 100, 460, 168}));
}

TEST(MiniPlace, AlwaysStandsClearOfTheMainWindowsBar) {
  const std::vector<DisplayInfo> one{screen("A", 0, true)};
  struct Case {
    Edges main;
    Edges mini;
  };
  const std::vector<Case> cases{
      // In the bottom right, or maximised: the corner would sit on the bar's buttons, so it stands 16 px above it.
      {{480, 140, 1920, 1040}, {1544, 878, 1904, 946}},
      {{0, 0, 1920, 1040}, {1544, 878, 1904, 946}},
      // Ending above the corner, or away to the left: the corner covers no bar.
      {{800, 100, 1900, 900}, {1544, 956, 1904, 1024}},
      {{0, 300, 1200, 1040}, {1544, 956, 1904, 1024}},
  };
  for (const auto& c : cases) EXPECT_EQ(alwaysRect(std::nullopt, kMiniSize, one, c.main), c.mini) << c.main.left;
  // A work area too low for room above the bar: beside the window, on the side nearer.
  const Edges low{0, 0, 1920, 160};
  EXPECT_EQ(clearOfBar({1544, 76, 1904, 144}, {1100, 20, 1920, 160}, low), (Edges{724, 76, 1084, 144}));
  // Where nothing fits it stays.
  EXPECT_EQ(clearOfBar({10, 76, 370, 144}, {0, 0, 400, 160}, {0, 0, 400, 160}), (Edges{10, 76, 370, 144}));
}

TEST(MiniPlace, ANewTrackBringsItOutOnlyWhileAnotherAppHasTheFocus) {
  struct Case {
    TrackChange change;
    bool out;
  };
  const TrackChange base{.before = "a", .now = "b", .playing = true, .autoMode = true, .ready = true};
  auto with = [&base](auto edit) {
    TrackChange c = base;
    edit(c);
    return c;
  };
  const std::vector<Case> cases{
      {base, true},
      {with([](TrackChange& c) { c.mainFocused = true; }), false},
      {with([](TrackChange& c) { c.now = "a"; }), false},
      {with([](TrackChange& c) { c.now = ""; }), false},
      {with([](TrackChange& c) { c.autoMode = false; }), false},
      {with([](TrackChange& c) { c.ready = false; }), false},
      // A queue loaded while paused does not bring it out; one that starts playing does.
      {with([](TrackChange& c) {
         c.before = "";
         c.playing = false;
       }),
       false},
      {with([](TrackChange& c) { c.before = ""; }), true},
      {with([](TrackChange& c) { c.playing = false; }), true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(comesOut(cases[i].change), cases[i].out) << i;
}

TEST(HotCornerWatch, TriggersAfterRestingAndNotAgainUntilThePointerLeaves) {
  HotCornerWatch watch;
  auto at = [](int ms) { return base::TimePoint(base::Duration(ms)); };
  EXPECT_EQ(watch.tick(at(0), true), HotCornerEvent::none);
  EXPECT_EQ(watch.tick(at(199), true), HotCornerEvent::none);
  EXPECT_EQ(watch.tick(at(200), true), HotCornerEvent::entered);
  EXPECT_EQ(watch.tick(at(300), true), HotCornerEvent::none);
  EXPECT_EQ(watch.tick(at(400), false), HotCornerEvent::left);
  EXPECT_EQ(watch.tick(at(500), false), HotCornerEvent::none);

  // Dismissed while the pointer rests: nothing until it has left once.
  EXPECT_EQ(watch.tick(at(600), true), HotCornerEvent::none);
  watch.disarm();
  EXPECT_EQ(watch.tick(at(1000), true), HotCornerEvent::none);
  EXPECT_EQ(watch.tick(at(1100), false), HotCornerEvent::none);
  EXPECT_EQ(watch.tick(at(1200), true), HotCornerEvent::none);
  EXPECT_EQ(watch.tick(at(1400), true), HotCornerEvent::entered);
}

}  // namespace
}  // namespace mini
