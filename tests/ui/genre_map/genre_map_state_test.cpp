// The map's state on the test clock: taps and double taps, the Escape ladder, scene changes and what they refuse,
// drags, pinches and the wheel, the hover's linger, the idle turn and when every engine rests, reduced motion, and
// new data arriving under a dive or a change.
#include "ui/genre_map/genre_map_state.hpp"

#include <cmath>

#include <cairo.h>
#include <gtest/gtest.h>

#include "base/completer.hpp"
#include "base/loop.hpp"
#include "genre_fixtures.hpp"
#include "ui/genre_map/genre_painter.hpp"

namespace ui::genre_map {
namespace {

using namespace std::chrono_literals;
using fixtures::album;
using fixtures::genreNamed;

/// Two linked pairs of genres, each on albums of a few artists, and a lone one.
std::shared_ptr<const GenreMapData> library(bool withJazz = true) {
  std::vector<kz::Album> albums;
  int n = 0;
  const auto add = [&](const std::string& artist, std::vector<std::string> genres) {
    albums.push_back(album(std::to_string(n++), artist, std::move(genres)));
  };
  for (const auto* artist : {"Ana", "Bo", "Cy"}) {
    add(artist, {"Rock", "Blues"});
    add(artist, {"Rock"});
  }
  if (withJazz)
    for (const auto* artist : {"Dee", "Eve"}) {
      add(artist, {"Jazz", "Soul"});
      add(artist, {"Jazz"});
    }
  add("Fay", {"Polka"});
  return fixtures::sharedDataOf(std::move(albums));
}

class MapStateTest : public ::testing::Test {
 protected:
  using DiveBuilder = std::function<base::Task<System>(std::shared_ptr<const GenreMapData>, int)>;

  explicit MapStateTest(DiveBuilder buildDive = {})
      : state(MapState::Hooks{.rebuild = [this] { ++rebuilds; },
                              .takeFocus = [this] { ++focused; },
                              .onShift = [this] { ++shifts; },
                              .frames =
                                  [this](bool on) {
                                    if (on) tickerStart = base::now();
                                  },
                              .buildDive = std::move(buildDive)}) {
    state.setArea({1440, 900}, 86);
  }

  /// Moves the clock on in frames of 16 ms, the ticker ticking while it runs.
  void run(base::Duration d) {
    for (base::Duration passed{0}; passed < d; passed += 16ms) {
      clock.advance(16ms);
      if (state.ticking()) state.tick(base::now() - tickerStart);
    }
  }
  void settle() { run(4000ms); }

  view::Point pointOf(int body) {
    const Projection projection(*state.scene(), *state.camera(), state.size(), state.topInset());
    EXPECT_TRUE(projection.shown(body));
    return projection.points[static_cast<std::size_t>(body)];
  }
  /// Shows `data` and lets the camera come to rest.
  void load(std::shared_ptr<const GenreMapData> d) {
    state.setData(std::move(d));
    settle();
  }
  void diveInto(int genre) {
    const auto i = static_cast<std::size_t>(genre);
    state.dive(genre, state.scene()->xs()[i], state.scene()->ys()[i], state.scene()->zs()[i]);
    run(1500ms);
    ASSERT_FALSE(state.shifting());
  }

  base::TestClock clock;
  int rebuilds = 0, focused = 0, shifts = 0;
  base::TimePoint tickerStart{};
  MapState state;
};

TEST_F(MapStateTest, TwoTapsCloseInTimeAndPlaceDiveOtherwiseTheySelectTwice) {
  struct Case {
    base::Duration gap;
    double apart;
    bool dives;
  };
  const auto data = library();
  load(data);
  for (const auto& c : {Case{300ms, 10, true}, Case{500ms, 0, false}, Case{100ms, 20, false}}) {
    SCOPED_TRACE(testing::Message() << c.gap.count() << " ms, " << c.apart << " px");
    if (state.system()) {
      state.surface();
      run(1500ms);
    }
    state.select(std::nullopt);
    settle();
    // A genre that is not hidden behind a nearer one.
    int rock = 0;
    while (state.hitAt(pointOf(rock)) != rock) ++rock;
    auto p = pointOf(rock);
    // A few pixels inside the disc each way, so that both taps hit it.
    const double half = c.apart / 2;
    state.tap({p.x - half, p.y});
    EXPECT_EQ(state.selected(), rock);
    clock.advance(c.gap);
    // Selecting moves the camera; the second tap lands where the first did on the screen.
    state.tap({p.x + half, p.y});
    if (c.dives) {
      EXPECT_TRUE(state.shifting());
      run(1500ms);
      ASSERT_TRUE(state.system());
      EXPECT_EQ(state.system()->genre, rock);
      EXPECT_EQ(state.scene()->sun(), 0);
    } else {
      EXPECT_FALSE(state.shifting());
      EXPECT_FALSE(state.system());
    }
  }
}

TEST_F(MapStateTest, EscapeClearsTheArtistSurfacesClearsTheGenreThenPassesOn) {
  const auto data = library();
  load(data);
  const int rock = genreNamed(*data, "Rock");
  diveInto(rock);
  EXPECT_EQ(shifts, 1);
  EXPECT_GE(focused, 1);
  settle();
  // A double tap in a dive selects the artist and does not dive.
  const auto artist = pointOf(1);
  state.tap(artist);
  state.tap(artist);
  EXPECT_FALSE(state.shifting());
  EXPECT_EQ(state.selected(), 1);

  EXPECT_TRUE(state.escape());
  EXPECT_FALSE(state.selected());
  EXPECT_TRUE(state.escape());
  run(1500ms);
  EXPECT_FALSE(state.system());
  EXPECT_EQ(state.scene(), state.genres());
  EXPECT_EQ(state.selected(), rock);
  EXPECT_TRUE(state.escape());
  EXPECT_FALSE(state.selected());
  EXPECT_FALSE(state.escape());
}

TEST_F(MapStateTest, AChangeFadesOutAndInAndRefusesTapsAndHitsMeanwhile) {
  const auto data = library();
  load(data);
  const int rock = genreNamed(*data, "Rock"), jazz = genreNamed(*data, "Jazz");
  const auto jazzAt = pointOf(jazz);
  const auto i = static_cast<std::size_t>(rock);
  state.dive(rock, state.scene()->xs()[i], state.scene()->ys()[i], state.scene()->zs()[i]);
  run(300ms);
  EXPECT_LT(state.fade(), 1);
  EXPECT_GT(state.fade(), 0);
  EXPECT_FALSE(state.system());
  // Neither a tap nor a second change is taken while the first runs.
  state.tap(jazzAt);
  EXPECT_FALSE(state.hitAt(jazzAt));
  state.surface();
  state.dive(jazz, 0, 0, 0);
  run(400ms);
  ASSERT_TRUE(state.system());
  EXPECT_EQ(state.system()->genre, rock);
  EXPECT_LT(state.fade(), 0.5);
  run(800ms);
  EXPECT_FALSE(state.shifting());
  EXPECT_EQ(state.fade(), 1);
  EXPECT_EQ(shifts, 1);
  EXPECT_FALSE(state.selected());
}

TEST_F(MapStateTest, PinchesDragsAndTheWheelStayWithinTheirLimits) {
  load(library());
  struct Case {
    double from, scale, to;
  };
  for (const auto& c : {Case{3, 0.25, 6.0}, Case{3, 4, 1.2}, Case{3, 1.5, 2}}) {
    state.camera()->distanceTo = c.from;
    state.dragStart();
    state.dragUpdate({0, 0}, c.scale, true);
    EXPECT_DOUBLE_EQ(state.camera()->distanceTo, c.to) << c.scale;
    state.dragEnd(0);
  }
  // Upward past the pole and back down past the other: the pitch stops at 1.35 either way; the map follows at once.
  state.dragStart();
  EXPECT_TRUE(state.dragging());
  state.dragUpdate({0, -1000});
  EXPECT_DOUBLE_EQ(state.camera()->pitch, 1.35);
  state.dragUpdate({0, 5000});
  EXPECT_DOUBLE_EQ(state.camera()->pitch, -1.35);
  const double yaw = state.camera()->yaw;
  state.dragUpdate({100, 0});
  EXPECT_DOUBLE_EQ(state.camera()->yaw, yaw - 0.8);
  // A fling leaves a spin that slows down by itself.
  state.dragEnd(1000);
  EXPECT_FALSE(state.dragging());
  EXPECT_DOUBLE_EQ(state.camera()->spin, -1000 * 0.008 * 0.35);
  settle();
  EXPECT_EQ(state.camera()->spin, 0);

  state.camera()->distanceTo = 3;
  state.wheel(100);
  EXPECT_NEAR(state.camera()->distanceTo, 3 * std::exp(0.12), 1e-12);
  for (int k = 0; k < 50; ++k) state.wheel(-300);
  EXPECT_DOUBLE_EQ(state.camera()->distanceTo, 1.2);
}

TEST_F(MapStateTest, AGenreLeftForEmptySpaceKeepsTheFocusFor150Ms) {
  const auto data = library();
  load(data);
  const int rock = genreNamed(*data, "Rock"), jazz = genreNamed(*data, "Jazz");
  state.setHover(rock);
  EXPECT_EQ(state.focus(), rock);
  state.setHover(std::nullopt);
  EXPECT_EQ(state.focus(), rock);
  run(140ms);
  EXPECT_EQ(state.focus(), rock);
  run(32ms);
  EXPECT_FALSE(state.focus());
  // Reaching another genre within the linger moves the focus at once.
  state.setHover(rock);
  state.setHover(std::nullopt);
  state.setHover(jazz);
  EXPECT_EQ(state.focus(), jazz);
  EXPECT_FALSE(state.linger());
}

TEST_F(MapStateTest, LeftAloneItTurnsFromTwoAndAHalfSecondsAndIsStillAfter45) {
  load(library());
  state.zoom(1);
  run(500ms);
  // At rest and idle: only the 33 ms timer runs, turning the map.
  EXPECT_FALSE(state.ticking());
  EXPECT_TRUE(state.ambientRunning());
  double yaw = state.camera()->yaw;
  run(1000ms);
  EXPECT_LT(state.idle(), 2.5);
  EXPECT_DOUBLE_EQ(state.camera()->yaw, yaw);
  run(5000ms);
  EXPECT_GT(state.camera()->yaw, yaw);
  EXPECT_FALSE(state.ticking());
  run(40000ms);
  EXPECT_FALSE(state.ticking());
  EXPECT_FALSE(state.ambientRunning());
  EXPECT_EQ(clock.pendingTimers(), 0u);
  yaw = state.camera()->yaw;
  run(5000ms);
  EXPECT_DOUBLE_EQ(state.camera()->yaw, yaw);

  // An interaction wakes it; leaving the application stops the turn at once, coming back starts it again.
  state.zoom(1);
  settle();
  EXPECT_TRUE(state.ambientRunning());
  state.setResumed(false);
  EXPECT_FALSE(state.ambientRunning());
  EXPECT_EQ(clock.pendingTimers(), 0u);
  state.setResumed(true);
  EXPECT_TRUE(state.ambientRunning());
  // Off stage no timer runs either.
  state.setSurroundings(false, false);
  EXPECT_FALSE(state.ambientRunning());
  state.zoom(1.1);
  EXPECT_FALSE(state.ticking());
}

TEST_F(MapStateTest, UnderReducedMotionChangesAreImmediateAndNothingMovesByItself) {
  const auto data = library();
  state.setSurroundings(true, true);
  load(data);
  EXPECT_FALSE(state.ambientRunning());
  const int rock = genreNamed(*data, "Rock");
  state.dive(rock, 0, 0, 0);
  EXPECT_FALSE(state.shifting());
  ASSERT_TRUE(state.system());
  EXPECT_EQ(state.camera()->distance, state.camera()->distanceTo);
  state.dragStart();
  state.dragUpdate({10, 0});
  state.dragEnd(2000);
  EXPECT_EQ(state.camera()->spin, 0);
  const double yaw = state.camera()->yaw;
  run(10000ms);
  EXPECT_DOUBLE_EQ(state.camera()->yaw, yaw);
  EXPECT_FALSE(state.ticking());
  EXPECT_FALSE(state.ambientRunning());
}

TEST_F(MapStateTest, ReducedMotionTurnedOnDuringAChangeEndsItAtOnce) {
  const auto data = library();
  load(data);
  const int rock = genreNamed(*data, "Rock");
  // Once before the action is due (it runs now) and once after (only the fade-in is cut short).
  for (const auto before : {200ms, 800ms}) {
    SCOPED_TRACE(before.count());
    state.setSurroundings(false, true);
    if (state.system()) {
      state.surface();
      run(1500ms);
    }
    ASSERT_FALSE(state.system());
    state.dive(rock, 0, 0, 0);
    run(before);
    ASSERT_TRUE(state.shifting());
    state.setSurroundings(true, true);
    EXPECT_FALSE(state.shifting());
    EXPECT_EQ(state.fade(), 1);
    ASSERT_TRUE(state.system());
    EXPECT_EQ(state.camera()->distance, state.camera()->distanceTo);
    // Taps are taken again at once.
    const auto artist = pointOf(1);
    state.tap(artist);
    EXPECT_EQ(state.selected(), 1);
  }
}

TEST_F(MapStateTest, NewDataKeepsTheDiveAndSelectionByNameAndForgetsTheLastTap) {
  const auto data = library();
  load(data);
  const int rock = genreNamed(*data, "Rock");
  diveInto(rock);
  settle();
  state.tap(pointOf(1));
  const auto label = state.scene()->labels()[1];

  // An equal but different object is new data: the dive is built again and the artist stays selected.
  load(library());
  ASSERT_TRUE(state.system());
  EXPECT_EQ(state.data()->graph().nodes()[static_cast<std::size_t>(state.system()->genre)].spellings.front(), "Rock");
  ASSERT_TRUE(state.selected());
  EXPECT_EQ(state.scene()->labels()[static_cast<std::size_t>(*state.selected())], label);

  // Without the genre the whole map shows.
  state.select(std::nullopt);
  state.surface();
  run(1500ms);
  diveInto(genreNamed(*state.data(), "Jazz"));
  load(library(false));
  EXPECT_FALSE(state.system());
  EXPECT_EQ(state.scene(), state.genres());

  // A tap, then a reload, then a second tap where the first was: no dive into whatever holds that index now.
  const auto fresh = library();
  load(fresh);
  const int polka = genreNamed(*fresh, "Polka");
  const auto p = pointOf(polka);
  state.tap(p);
  state.setData(library());
  state.tap(p);
  EXPECT_FALSE(state.shifting());
}

TEST_F(MapStateTest, NewDataDuringAChangeDropsItAndBacksTheCameraOut) {
  const auto data = library();
  load(data);
  const int rock = genreNamed(*data, "Rock");
  const auto i = static_cast<std::size_t>(rock);
  state.dive(rock, state.scene()->xs()[i], state.scene()->ys()[i], state.scene()->zs()[i]);
  run(200ms);
  ASSERT_TRUE(state.shifting());
  state.setData(library());
  EXPECT_FALSE(state.shifting());
  EXPECT_EQ(state.fade(), 1);
  EXPECT_FALSE(state.system());
  EXPECT_DOUBLE_EQ(state.camera()->distanceTo, 3.1);
  settle();
  EXPECT_NEAR(state.camera()->distance, 3.1, 0.01);
}

TEST_F(MapStateTest, AnEmptyLibraryNeverStartsAnEngine) {
  state.setData(fixtures::sharedDataOf({}));
  state.zoom(1.1);
  state.setResumed(true);
  EXPECT_FALSE(state.ticking());
  EXPECT_FALSE(state.ambientRunning());
  state.tap({100, 300});
  EXPECT_FALSE(state.selected());
  EXPECT_FALSE(state.hitAt({100, 300}));
}

TEST_F(MapStateTest, LabelsAFrameLeftWaitingKeepTheFramesGoingUntilEachIsLaidOutAndFadedIn) {
  std::vector<kz::Album> albums;
  for (int g = 0; g < 40; ++g)
    albums.push_back(album(std::to_string(g), "Artist " + std::to_string(g), {"Genre " + std::to_string(g)}));
  load(fixtures::sharedDataOf(std::move(albums)));
  ASSERT_FALSE(state.ticking());

  auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1440, 900);
  auto* cr = cairo_create(surface);
  const auto paint = [&] {
    view::Canvas canvas(cr, 1);
    MapPainter({.scene = state.scene(),
                .camera = state.camera(),
                .glow = &state.glow(),
                .labels = &state.labelCache(),
                .style = view::TextStyle{.family = "monospace", .size = 10.5, .tracking = 1.3},
                .topInset = 86,
                .onLabelsWaiting = [&] { state.labelsWaiting(); }})
        .paint(canvas, {1440, 900});
  };
  // As a change of the text scale does while the map stands still: every laid-out label is dropped.
  state.labelCache().clear();
  paint();
  EXPECT_TRUE(state.ticking());
  const auto first = state.labelCache().size();
  for (int frames = 0; frames < 100 && state.ticking(); ++frames) {
    run(16ms);
    paint();
  }
  EXPECT_FALSE(state.ticking());
  EXPECT_FALSE(state.labelCache().waiting());
  EXPECT_GT(state.labelCache().size(), first);
  EXPECT_GT(state.labelCache().size(), std::size_t{LabelCache::kLayoutsPerFrame} + 1);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

/// The map with its dives' systems built elsewhere: each build waits until the test answers it.
class DiveBuiltElsewhereTest : public MapStateTest {
 protected:
  DiveBuiltElsewhereTest()
      : MapStateTest([this](std::shared_ptr<const GenreMapData> data, int genre) {
          builds.push_back({std::move(data), genre, base::Completer<System>()});
          return builds.back().answer.task();
        }) {}

  struct Build {
    std::shared_ptr<const GenreMapData> data;
    int genre;
    base::Completer<System> answer;
  };
  void answer(Build& build) { build.answer.complete(System::build(*build.data, build.genre)); }
  /// Frames go on, with what was posted to the loop run between them, until `done` holds (at most 200).
  bool framesUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 200 && !done(); ++i) {
      base::detail::runPosted();
      run(16ms);
    }
    return done();
  }

  std::vector<Build> builds;
};

TEST_F(DiveBuiltElsewhereTest, TheOldSceneFadesOutAndTheChangeWaitsDarkForTheBuild) {
  const auto data = library();
  load(data);
  const int rock = genreNamed(*data, "Rock");
  state.dive(rock, 0, 0, 0);
  ASSERT_EQ(builds.size(), 1u);
  EXPECT_EQ(builds[0].genre, rock);
  // Long past the fade-out, the change holds at dark on the old scene and refuses taps.
  run(1000ms);
  EXPECT_TRUE(state.shifting());
  EXPECT_EQ(state.fade(), 0);
  EXPECT_FALSE(state.system());
  EXPECT_EQ(state.scene(), state.genres());
  EXPECT_TRUE(state.ticking());
  answer(builds[0]);
  ASSERT_TRUE(framesUntil([&] { return state.system().has_value(); }));
  EXPECT_EQ(state.system()->genre, rock);
  EXPECT_EQ(state.scene()->sun(), 0);
  run(1500ms);
  EXPECT_FALSE(state.shifting());
  EXPECT_EQ(state.fade(), 1);
}

TEST_F(DiveBuiltElsewhereTest, AStaleOrFailedBuildNeverShowsAndAFailedOneIsMadeHere) {
  const auto data = library();
  load(data);
  const int rock = genreNamed(*data, "Rock"), jazz = genreNamed(*data, "Jazz");
  // New data drops the change; its build answering later shows nothing.
  state.dive(rock, 0, 0, 0);
  run(200ms);
  load(library());
  answer(builds[0]);
  base::detail::runPosted();
  run(1500ms);
  EXPECT_FALSE(state.system());
  EXPECT_EQ(state.scene(), state.genres());

  // A build that is dropped unanswered: the dive still ends, its system made on the spot.
  state.dive(genreNamed(*state.data(), "Jazz"), 0, 0, 0);
  ASSERT_EQ(builds.size(), 2u);
  builds[1] = Build{};
  ASSERT_TRUE(framesUntil([&] { return state.system().has_value(); }));
  EXPECT_EQ(state.system()->genre, jazz);
  run(1500ms);
  EXPECT_FALSE(state.shifting());
}

TEST_F(DiveBuiltElsewhereTest, NewDataUnderADiveShowsOnceItsSystemIsBuiltAndOnlyTheLatestCounts) {
  const auto data = library();
  load(data);
  const int rock = genreNamed(*data, "Rock");
  state.dive(rock, 0, 0, 0);
  answer(builds[0]);
  ASSERT_TRUE(framesUntil([&] { return state.system() && !state.shifting(); }));
  state.tap(pointOf(1));
  ASSERT_TRUE(state.selected());
  const auto label = state.scene()->labels()[1];
  const auto scene = state.scene();

  // Until the new data's dive is built the old one stays, taking taps; data handed in again restarts nothing.
  const auto fresh = library(), fresher = library();
  state.setData(fresh);
  state.setData(fresh);
  ASSERT_EQ(builds.size(), 2u);
  EXPECT_EQ(builds[1].data, fresh);
  EXPECT_EQ(builds[1].genre, genreNamed(*fresh, "Rock"));
  EXPECT_EQ(state.data(), data);
  EXPECT_EQ(state.scene(), scene);
  // Newer data before the build answers: the older build's answer is dropped.
  state.setData(fresher);
  ASSERT_EQ(builds.size(), 3u);
  answer(builds[1]);
  base::detail::runPosted();
  EXPECT_EQ(state.data(), data);
  answer(builds[2]);
  ASSERT_TRUE(framesUntil([&] { return state.data() == fresher; }));
  ASSERT_TRUE(state.system());
  EXPECT_EQ(state.system()->genre, genreNamed(*fresher, "Rock"));
  EXPECT_NE(state.scene(), scene);
  ASSERT_TRUE(state.selected());
  EXPECT_EQ(state.scene()->labels()[static_cast<std::size_t>(*state.selected())], label);

  // On the whole map new data shows at once.
  state.select(std::nullopt);
  state.surface();
  ASSERT_TRUE(framesUntil([&] { return !state.system() && !state.shifting(); }));
  const auto last = library();
  state.setData(last);
  EXPECT_EQ(state.data(), last);
  EXPECT_EQ(builds.size(), 3u);
}

}  // namespace
}  // namespace ui::genre_map
