// The now-playing bar over a real folder library of ffmpeg files played by a real libmpv player: what it shows
// while nothing, a track or a book plays, how it follows seeking, volume, shuffle and repeat, how its pieces roll,
// and that a position report repaints only the progress views. Also the width budget and the small rules of its
// controls.
#include <algorithm>

#include <gtest/gtest.h>

#include "app/local_folders.hpp"
#include "base/completer.hpp"
#include "books/book.hpp"
#include "kz_core/music_backend.hpp"
#include "playback/service_fixture.hpp"
#include "state/ratings_store.hpp"
#include "ui/album/album_fixture.hpp"
#include "ui/album/album_screen.hpp"
#include "ui/bar/now_playing_art.hpp"
#include "ui/bar/now_playing_bar.hpp"
#include "ui/bar/seek_bar.hpp"
#include "ui/bar/seek_row.hpp"
#include "ui/bar/track_roll.hpp"
#include "ui/bar/transport_row.hpp"
#include "ui/bar/volume_controls.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "ui/shell/screens.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"

namespace ui::bar {
namespace {

using namespace std::chrono_literals;
using playback::await;
using view::By;

TEST(BarBudget, SharesTheWidthAsTheSidesAndTheCentreNarrow) {
  // With speakers allowed and no equalizer: F = 396, M = 168.
  const auto at1440 = barBudget(1440, false, false, true);
  EXPECT_DOUBLE_EQ(at1440.centre, 568);
  EXPECT_DOUBLE_EQ(at1440.side, 396);
  EXPECT_TRUE(at1440.wide);
  EXPECT_DOUBLE_EQ(at1440.slider, 92);
  // Wide exactly from 2F + 480.
  EXPECT_TRUE(barBudget(2 * 396 + 480, false, false, true).wide);
  EXPECT_FALSE(barBudget(2 * 396 + 479, false, false, true).wide);

  // Without speakers (F = 352): the sides give way first, then the centre from 620 to 400, then the sides below F
  // and the stars, then the centre down to 320 while the sides hold at M, then the sides under M.
  struct Case {
    double width, centre, side;
    bool wide, stars;
  };
  const std::vector<Case> cases{{1600, 620, 450, true, true},  {1404, 620, 352, true, true},
                                {1184, 400, 352, true, true},  {1100, 400, 310, false, true},
                                {900, 400, 210, false, false}, {600, 320, 100, false, false},
                                {800, 384, 168, false, false}, {744, 328, 168, false, false}};
  for (const auto& c : cases) {
    const auto budget = barBudget(c.width);
    EXPECT_DOUBLE_EQ(budget.centre, c.centre) << c.width;
    EXPECT_DOUBLE_EQ(budget.side, c.side) << c.width;
    EXPECT_EQ(budget.wide, c.wide) << c.width;
    EXPECT_EQ(budget.starsRoom, c.stars) << c.width;
  }
  // The inline slider goes once it would be narrower than 48 px.
  EXPECT_DOUBLE_EQ(barBudget(1100).slider, 92);
  EXPECT_DOUBLE_EQ(barBudget(900).slider, 0);
  // The equalizer button needs sides of at least M.
  EXPECT_TRUE(barBudget(1440, true, true).equalizer);
  EXPECT_FALSE(barBudget(700, true, true).equalizer);
}

TEST(BarRules, DragLimitsTheRampGapsAndTimeSlots) {
  EXPECT_DOUBLE_EQ(SeekBar::dragMax(0s), 1);
  EXPECT_NEAR(SeekBar::dragMax(30s), 0.9, 1e-9);
  EXPECT_NEAR(SeekBar::dragMax(240s) * 240, 235, 1e-6);
  EXPECT_EQ(rampAt(0).argb, kSeekRamp[0]);
  EXPECT_EQ(rampAt(1).argb, kSeekRamp[3]);
  EXPECT_EQ(rampAt(1.0 / 3).argb, kSeekRamp[1]);
  EXPECT_DOUBLE_EQ(TransportRow::gapFor(620), 16);
  EXPECT_DOUBLE_EQ(TransportRow::gapFor(340), 16);
  EXPECT_NEAR(TransportRow::gapFor(320), 12.67, 0.01);
  // Labels keep one width for a whole track: an hour-long track's is as wide as "-0:00:00", never under 38.
  EXPECT_DOUBLE_EQ(SeekRow::slotWidth(30s), kTimeSlotMin);
  EXPECT_GE(SeekRow::slotWidth(3723s), kTimeSlotMin);
  EXPECT_EQ(SeekRow::slotWidth(3723s), SeekRow::slotWidth(3600s + 59min));
}

TEST(BarRules, VolumeFromThePanelAndTheWheelStaysWithinBounds) {
  EXPECT_DOUBLE_EQ(volumeAtY(8), 1);
  EXPECT_DOUBLE_EQ(volumeAtY(2), 1);
  EXPECT_DOUBLE_EQ(volumeAtY(68), 0.5);
  EXPECT_DOUBLE_EQ(volumeAtY(128), 0);
  EXPECT_DOUBLE_EQ(volumeAtY(140), 0);
  EXPECT_DOUBLE_EQ(volumeAfterWheel(0.5, 100), 0.4);
  EXPECT_DOUBLE_EQ(volumeAfterWheel(0.02, 100), 0);
  EXPECT_DOUBLE_EQ(volumeAfterWheel(0.98, -100), 1);
}

TEST(BarRules, ARollBringsTheNewPieceUpAndFadesTheOldOneEarly) {
  // Entering from below: 24 px down and unseen at first, in place and whole at the end.
  EXPECT_DOUBLE_EQ(rollPlace(0, 1, 0, 0).dy, kRollDistance);
  EXPECT_DOUBLE_EQ(rollPlace(0, 1, 0, 0).opacity, 0);
  EXPECT_DOUBLE_EQ(rollPlace(0.3, 1, 0, 0).opacity, 0);
  EXPECT_DOUBLE_EQ(rollPlace(1, 1, 0, 0).dy, 0);
  EXPECT_DOUBLE_EQ(rollPlace(1, 1, 0, 0).opacity, 1);
  // Leaving upwards: gone after 45 % of its exit while it still moves.
  EXPECT_DOUBLE_EQ(rollPlace(1, 0, 0.45, -1).opacity, 0);
  EXPECT_GT(rollPlace(1, 0, 0.45, -1).dy, -kRollDistance);
  EXPECT_DOUBLE_EQ(rollPlace(1, 0, 1, -1).dy, -kRollDistance);
}

/// A library of long ffmpeg tracks with covers, a real player service over it and the services the bar reads.
class BarTest : public playback::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    ratings_ = base::make<state::RatingsStore>();
  }

  /// An album folder of `titles`, each track `seconds` long, with one cover.
  std::vector<kz::Track> addAlbum(const std::string& folder, const std::string& album,
                                  const std::vector<std::string>& titles, const std::string& colour,
                                  double seconds = 30) {
    const auto dir = music_.music_.folder() / "music" / folder;
    std::filesystem::create_directories(dir);
    int n = 0;
    for (const auto& title : titles) {
      ++n;
      auto file = fixtures::makeAudio(dir, "track" + std::to_string(n),
                                      {.extension = "flac",
                                       .seconds = seconds,
                                       .metadata = {{"title", title},
                                                    {"album", album},
                                                    {"artist", "Ada Lumen"},
                                                    {"album_artist", "Ada Lumen"},
                                                    {"track", std::to_string(n)}}});
      fixtures::embedPicture(file, fixtures::makePng(dir, 300, colour), "image/png");
    }
    auto& lib = music_.music_;
    if (!lib.appState) lib.open();
    if (!added_) {
      base::runSync(lib.appState->folders().addFolder((lib.folder() / "music").string()), 30s);
      added_ = true;
    } else {
      base::runSync(lib.appState->folders().localFolders()->rescanAll(), 30s);
      lib.appState->libraryChanged();
    }
    std::vector<kz::Track> tracks;
    base::runUntil(
        [&] {
          tracks.clear();
          for (const auto& a : base::runSync(lib.appState->library()->albums(std::nullopt)))
            if (a->title == album) tracks = base::runSync(lib.appState->library()->tracksForAlbum(a->id)).toVector();
          return tracks.size() == titles.size();
        },
        30s);
    lib.filter->useSource(lib.appState->filterKey());
    return tracks;
  }

  view::View provided(view::View child) {
    child = view::ProvideService<state::RatingsStore>{.service = ratings_, .child = std::move(child)};
    child = view::ProvideService<playback::PlayerService>{.service = service_, .child = std::move(child)};
    return music_.provided(std::move(child));
  }

  /// The bar at the bottom of a window `width` wide, as the shell shows it.
  view::View barAt() {
    return provided(view::Stack{
        .children = {view::Positioned{
            .left = 0, .right = 0, .bottom = 0, .child = NowPlayingBar{.onQueue = [this] { ++queueTaps_; }}}},
        .fit = view::StackFit::expand});
  }

  void play(const std::vector<kz::Track>& tracks, int at = 0) {
    await(service_->playContext(music_.music_.appState->library(), tracks, "Album", {},
                                {.shuffled = false, .startAt = at}));
    ASSERT_TRUE(waitFor([&] { return service_->playing(); }));
  }

  bool shows(view::Tester& t, const std::function<bool()>& done) { return music_.shows(t, done); }

  album::AlbumMusic music_;
  std::shared_ptr<state::RatingsStore> ratings_;
  bool added_ = false;
  int queueTaps_ = 0;
};

TEST_F(BarTest, NothingPlayingShowsThePromptAndNoMenuNorTag) {
  addAlbum("a", "Quiet", {"One"}, "teal", 5);
  view::Tester t(barAt(), {.size = {1440, 900}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Nothing playing")); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Press play for a shuffle of everything")));
  // Previous and next do nothing; play is there, since a library is.
  EXPECT_TRUE(t.exists(By::label("Previous")));
  t.secondaryTap(By::text("Nothing playing"));
  EXPECT_FALSE(t.exists(By::text("Start radio")));
  // The play button starts a shuffle of everything.
  t.tap(By::label("Play"));
  EXPECT_TRUE(shows(t, [&] { return service_->playing() && service_->endless(); }));
  t.settle();
  t.savePng("bar-nothing.png");

  // The last button takes the window to full screen and, renamed, back.
  t.tap(By::label("Full screen"));
  EXPECT_EQ(t.windowRequests(), std::vector<std::string>{"fullscreen"});
  t.tap(By::label("Leave full screen"));
  EXPECT_EQ(t.windowRequests(), (std::vector<std::string>{"fullscreen", "fullscreen"}));
  EXPECT_TRUE(t.exists(By::label("Full screen")));
}

TEST_F(BarTest, AnEmptyLibraryPromisesNoShuffleAndPlaySaysWhyNothingPlays) {
  music_.music_.addFolder("empty", {});
  view::Tester t(fx::UprightToasts{.child = barAt()}, {.size = {1440, 900}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Add music in Settings \u203A Sources")); }))
      << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Nothing playing")));
  EXPECT_FALSE(t.exists(By::text("Press play for a shuffle of everything")));
  t.tap(By::label("Play"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::textContaining("Nothing to play yet")); }))
      << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::textContaining("Settings \u203A Sources")));
  EXPECT_TRUE(service_->entries().empty());
  t.advance(400ms);
  t.savePng("bar-empty-library.png");

  // Music arrives: the promise comes back, and play keeps it.
  addAlbum("a", "Quiet", {"One"}, "teal", 5);
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Press play for a shuffle of everything")); }))
      << ::testing::PrintToString(t.texts());
  EXPECT_FALSE(t.exists(By::text("Add music in Settings \u203A Sources")));
  t.advance(5s);  // the toast over the bar has gone
  EXPECT_FALSE(t.exists(By::textContaining("Nothing to play yet")));
  t.tap(By::label("Play"));
  EXPECT_TRUE(shows(t, [&] { return service_->playing() && service_->endless(); }));
}

TEST_F(BarTest, FollowsRealPlaybackAndRollsTheTitleWhileASharedCoverStays) {
  const auto tracks = addAlbum("a", "Northern Lines", {"First Light", "Second Wind"}, "teal");
  const auto other = addAlbum("b", "Elsewhere", {"Far Away"}, "orange");
  auto all = tracks;
  all.insert(all.end(), other.begin(), other.end());
  view::Tester t(barAt(), {.size = {1440, 900}});
  play(all);
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("First Light")); })) << ::testing::PrintToString(t.texts());
  t.settle();
  const auto covers = [&] { return t.count(By::type<fx::FxArt>()); };
  EXPECT_EQ(covers(), 1u);

  // Next: the title rolls (old and new in motion together) while the album's cover stays one.
  t.tap(By::label("Next"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Second Wind")); }));
  t.advance(100ms);
  EXPECT_TRUE(t.exists(By::text("First Light"))) << ::testing::PrintToString(t.texts());
  EXPECT_EQ(covers(), 1u);
  t.settle();
  EXPECT_FALSE(t.exists(By::text("First Light")));
  // Into another album: the cover rolls too.
  t.tap(By::label("Next"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Far Away")); }));
  t.advance(100ms);
  EXPECT_EQ(covers(), 2u);
  t.settle();
  EXPECT_EQ(covers(), 1u);
  // The second line names the artist and the album.
  EXPECT_TRUE(t.exists(By::textContaining("Ada Lumen"))) << ::testing::PrintToString(t.texts());
  // It stands on its own, so the keyboard stops at it to open the artist or the album.
  const auto stops = t.tabCycle();
  EXPECT_NE(std::find(stops.begin(), stops.end(), "Ada Lumen"), stops.end()) << ::testing::PrintToString(stops);

  // Seeking: a tap at the middle of the bar seeks to about half the track.
  const auto bar = t.rectOf(By::label("Seek"));
  t.tapAt({bar.x + bar.width / 2, bar.y + bar.height / 2});
  ASSERT_TRUE(shows(t, [&] {
    const auto at = service_->positionNow();
    return at > 12s && at < 20s;
  })) << service_->positionNow().count();

  // A position report repaints only the seek row.
  t.settle();
  const auto row = t.rectOf(By::label("Seek"));
  const auto frames = t.framesDrawn();
  ASSERT_TRUE(shows(t, [&] { return t.framesDrawn() > frames; }));
  const auto damage = t.lastDamage();
  EXPECT_GE(damage.y, row.y - 12) << damage.y;
  EXPECT_LE(damage.y + damage.height, row.y + row.height + 12);

  // Shuffle and repeat follow the service; repeat steps off, all, one, off. Shuffle reads as a toggle whose state
  // follows the service, as its lime does.
  const auto shuffleChecked = [&] { return t.one(By::label("Shuffle")).view().as<view::Semantics>()->checked; };
  EXPECT_EQ(t.one(By::label("Shuffle")).view().as<view::Semantics>()->role, view::Role::toggle);
  EXPECT_EQ(shuffleChecked(), false);
  t.tap(By::label("Shuffle"));
  EXPECT_TRUE(shows(t, [&] { return service_->shuffle(); }));
  EXPECT_TRUE(shows(t, [&] { return shuffleChecked() == true; }));
  t.tap(By::label("Repeat"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::label("Repeat list")); }));
  t.tap(By::label("Repeat list"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::label("Repeat one")); }));
  EXPECT_TRUE(t.exists(By::text("1")));
  t.tap(By::label("Repeat one"));
  EXPECT_TRUE(shows(t, [&] { return t.exists(By::label("Repeat")); }));
  EXPECT_EQ(service_->repeat(), playback::RepeatMode::off);

  // Volume: a drag along the inline slider sets it, the mute button mutes and restores it.
  const auto volume = t.rectOf(By::label("Volume"));
  t.dragFrom({volume.x + volume.width * 0.8, volume.y + volume.height / 2}, {-volume.width * 0.5, 0});
  EXPECT_NEAR(service_->volume(), 0.3, 0.08);
  const double set = service_->volume();
  t.tap(By::label("Mute"));
  EXPECT_TRUE(shows(t, [&] { return service_->volume() == 0 && t.exists(By::label("Unmute")); }));
  t.tap(By::label("Unmute"));
  EXPECT_DOUBLE_EQ(service_->volume(), set);
  // Tab follows the screen: the mute button, then the slider to its right, which shows the focus ring.
  const auto order = t.tabCycle();
  const auto stop = [&](const std::string& name) {
    return std::find(order.begin(), order.end(), name) - order.begin();
  };
  ASSERT_LT(stop("Mute"), std::ssize(order)) << ::testing::PrintToString(order);
  EXPECT_EQ(stop("Volume"), (stop("Mute") + 1) % std::ssize(order)) << ::testing::PrintToString(order);
  const auto* focused = t.focusedSemantics();
  for (int i = 0; i < 60 && !(focused && focused->label == "Volume"); ++i) {
    t.key("Tab");
    focused = t.focusedSemantics();
  }
  ASSERT_TRUE(focused && focused->label == "Volume");
  t.settle();
  t.savePng("bar-volume-focus.png");

  // The queue button runs the shell's toggle.
  t.tap(By::label("Queue"));
  EXPECT_EQ(queueTaps_, 1);
  // A toggle, told the card is closed (the shell says when it is open).
  EXPECT_EQ(t.one(By::label("Queue")).semantics()->checked, std::optional<bool>(false));
  t.settle();
  t.savePng("bar-1440.png");
  for (const double width : {1000.0, 800.0}) {
    t.resize({width, 900});
    t.settle();
    EXPECT_TRUE(t.exists(By::text("Far Away"))) << width;
    t.savePng("bar-" + std::to_string(static_cast<int>(width)) + ".png");
  }
  // At 800 px the sides lose the lyrics and full-screen buttons and the inline slider.
  EXPECT_FALSE(t.exists(By::label("Full screen (coming soon)")));
  EXPECT_TRUE(t.exists(By::label("Mute")));
}

TEST_F(BarTest, ATrackChangeRebuildsAndRepaintsOnlyThePiecesThatShowTheTrack) {
  const auto tracks = addAlbum("a", "Northern Lines", {"First Light", "Second Wind", "Third Rail"}, "teal");
  view::Tester t(barAt(), {.size = {1440, 900}});
  play(tracks);
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("First Light")); }));
  t.settle();
  // The transport row's description is made only by a build of the bar around it.
  const auto* transport = t.one(By::type<TransportRow>()).view().node();
  const std::vector<view::Rect> still = {t.rectOf(By::label("Previous")), t.rectOf(By::label("Shuffle")),
                                         t.rectOf(By::label("Repeat")), t.rectOf(By::label("Full screen"))};
  std::vector<view::Rect> painted;
  const auto keep = [&] {
    for (const auto& r : t.lastPainted().rects()) painted.push_back(r);
  };
  await(service_->next());
  ASSERT_TRUE(base::runUntil(
      [&] {
        while (t.drawFrame()) keep();
        return t.exists(By::text("Second Wind"));
      },
      30s));
  // The roll runs to its end.
  for (int frame = 0; frame < 60; ++frame) {
    t.advance(16ms);
    keep();
  }
  EXPECT_FALSE(t.exists(By::text("First Light")));
  EXPECT_EQ(t.one(By::type<TransportRow>()).view().node(), transport) << "the whole bar was built again";
  for (const auto& button : still)
    for (const auto& r : painted)
      EXPECT_FALSE(r.intersects(button)) << "a button that did not change was painted again";
}

TEST_F(BarTest, TheStarsKeepTheKeyboardAsTheyAreRatedAndQuickStepsAddUp) {
  const auto tracks = addAlbum("a", "Northern Lines", {"First Light"}, "teal");
  const auto id = tracks.front()->id;
  // The program gives the pages the library that stores what they rate.
  view::Tester t(view::ProvideService<kz::MusicBackend>{.service = music_.music_.appState->library(), .child = barAt()},
                 {.size = {1440, 900}});
  play(tracks);
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::label("Rating")); })) << ::testing::PrintToString(t.texts());
  t.settle();
  const auto onStars = [&] {
    const auto* focused = t.focusedSemantics();
    return focused && focused->label == "Rating";
  };
  for (int i = 0; i < 40 && !onStars(); ++i) t.key("Tab");
  ASSERT_TRUE(onStars()) << ::testing::PrintToString(t.tabCycle());

  // Each step rebuilds the stars in place, and the keyboard stays on them for the next.
  for (const double wanted : {1.0, 2.0}) {
    t.key("Right");
    ASSERT_TRUE(shows(t, [&] { return ratings_->ratingOf(id) == wanted; })) << wanted;
    t.settle();
    ASSERT_TRUE(onStars()) << wanted;
  }
  // Three presses that come before the bar is built again add up.
  for (int i = 0; i < 3; ++i) {
    t.stage().dispatchKey({.action = view::KeyAction::down, .key = "Right"});
    t.stage().dispatchKey({.action = view::KeyAction::up, .key = "Right"});
  }
  ASSERT_TRUE(shows(t, [&] { return ratings_->ratingOf(id) == 5; })) << ratings_->ratingOf(id);
  t.settle();
  ASSERT_TRUE(onStars());
  EXPECT_EQ(t.focusedSemantics()->value, "2\u00BD stars");
  t.savePng("bar-stars-focused.png");
}

TEST_F(BarTest, TheTitleAndCoverOpenTheAlbumAndWaitingLeavesOnlyTheVolume) {
  const auto tracks = addAlbum("a", "Northern Lines", {"First Light"}, "teal");
  auto screens = std::make_shared<shell::Screens>();
  bool waiting = false;
  screens->waitingOnSources = [&waiting](view::Context&) { return waiting; };
  view::View bar =
      view::Stack{.children = {view::Positioned{.left = 0, .right = 0, .bottom = 0, .child = NowPlayingBar{}}},
                  .fit = view::StackFit::expand};
  view::Tester t(
      view::ProvideService<shell::Screens>{
          .service = screens,
          .child = provided(
              view::Navigator{.initial = view::Route{.builder = [bar](view::Context&) { return bar; }, .name = "first"},
                              .root = true})},
      {.size = {1440, 900}});
  play(tracks);
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("First Light")); }));
  t.tap(By::text("First Light"));
  EXPECT_TRUE(shows(t, [&] { return t.exists(By::type<album::AlbumScreen>()); }));

  // While the library waits on a source, the transport ignores the pointer and the volume still answers.
  waiting = true;
  t.setRoot(view::ProvideService<shell::Screens>{.service = screens, .child = provided(bar)});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::label("Shuffle")); }));
  t.settle();
  t.tap(By::label("Shuffle"));
  t.settle();
  EXPECT_FALSE(service_->shuffle());
  t.tap(By::label("Mute"));
  EXPECT_TRUE(shows(t, [&] { return service_->volume() == 0; }));
}

TEST_F(BarTest, ASeekDragStopsShortOfTheEndAndAClosedRowStandsStill) {
  const auto tracks = addAlbum("a", "Short", {"Thirty"}, "navy", 30);
  auto live = base::make<LiveFlag>(true);
  view::Tester t(provided(view::Box{.width = 600, .height = 40, .child = SeekRow{.service = service_, .live = live}}),
                 {.size = {640, 80}});
  play(tracks);
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("-0:30")) || t.exists(By::text("-0:29")); }))
      << ::testing::PrintToString(t.texts());
  // Dragged past the end, a 30 s track stops at 27 s; a tap at the end is not held back.
  const auto bar = t.rectOf(By::label("Seek"));
  t.dragFrom({bar.x + bar.width * 0.5, bar.y + bar.height / 2}, {bar.width, 0});
  ASSERT_TRUE(shows(t, [&] { return service_->positionNow() >= 26s; }));
  EXPECT_LE(service_->positionNow(), 27s + 500ms);
  EXPECT_TRUE(shows(t, [&] { return t.exists(By::text("0:27")) || t.exists(By::text("0:28")); }));
  await(service_->seek(5s));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("0:05")) || t.exists(By::text("0:06")); }));
  // A screen reader hears the place as a time of the track's length, not as a fraction.
  const auto spoken = t.one(By::label("Seek")).semantics()->value;
  EXPECT_TRUE(spoken == "0:05 of 0:30" || spoken == "0:06 of 0:30") << spoken;

  // While its surface is closed the row shows the position of that moment and follows nothing.
  live->set(false);
  t.pump();
  const auto shown = t.texts();
  ASSERT_TRUE(waitFor([&] { return service_->positionNow() >= 8s; }));
  t.pump();
  EXPECT_EQ(t.texts(), shown);
  live->set(true);
  EXPECT_TRUE(shows(t, [&] { return t.exists(By::text("0:08")) || t.exists(By::text("0:09")); }));
}

TEST_F(BarTest, GoingBackRollsDownAndRepeatAllWrapsForward) {
  const auto tracks = addAlbum("a", "Five", {"T1", "T2", "T3", "T4", "T5"}, "purple", 20);
  play(tracks, 4);
  await(service_->setRepeat(playback::RepeatMode::all));
  const auto entries = service_->entries();
  ASSERT_EQ(entries.size(), 5u);
  ASSERT_TRUE(waitFor([&] { return service_->currentEntry() && service_->currentEntry()->id == entries[4].id; }));
  // From the last to the first under repeat-all is going on; from the first to the last is going back.
  await(service_->next());
  ASSERT_TRUE(waitFor([&] { return service_->currentEntry()->id == entries[0].id; }));
  EXPECT_FALSE(TrackRoll::wentBack(*service_, entries[4].id));
  await(service_->skipTo(entries[2]));
  ASSERT_TRUE(waitFor([&] { return service_->currentEntry()->id == entries[2].id; }));
  EXPECT_TRUE(TrackRoll::wentBack(*service_, entries[3].id));
  EXPECT_FALSE(TrackRoll::wentBack(*service_, entries[1].id));
  // An entry no longer queued counts as forward.
  EXPECT_FALSE(TrackRoll::wentBack(*service_, 1'000'000));
}

TEST_F(BarTest, ABookShowsItsStepsSpeedAndSleepTimerAndItsTitle) {
  auto tracks = addAlbum("book", "The Long Road", {"Part One", "Part Two"}, "olive", 40);
  await(music_.music_.settings->setPlaybarShows(state::PlaybarButton::shuffle, false));
  await(music_.music_.settings->setPlaybarShows(state::PlaybarButton::repeat, false));
  view::Tester t(barAt(), {.size = {1440, 900}});
  kz::Album album = kz::Album::ofTrack(tracks.front());
  const auto book = books::Book::ofAlbum(album, tracks);
  ASSERT_TRUE(await(service_->playBook(music_.music_.appState->library(), book, {}, {})));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::label("Back 15 s")); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("The Long Road")));
  EXPECT_TRUE(t.exists(By::label("Forward 30 s")));
  EXPECT_TRUE(t.exists(By::label("Speed")));
  EXPECT_TRUE(t.exists(By::label("Sleep timer")));
  EXPECT_TRUE(t.exists(By::textContaining("Ada Lumen")));
  // Forward 30 s moves through the book.
  t.tap(By::label("Forward 30 s"));
  EXPECT_TRUE(shows(t, [&] { return service_->bookElapsed() >= 30s; }));
  // The wheel over the speed button steps the speed.
  t.scroll(By::label("Speed"), -40, 0, false);
  EXPECT_TRUE(shows(t, [&] { return std::abs(service_->speed() - 1.05) < 0.001; }));
  // The sleep timer, once set, shows in its tip.
  service_->sleepTimer()->sleepIn(15min);
  EXPECT_TRUE(shows(t, [&] { return t.exists(By::label("Sleep timer: 15 min")); }));
  t.settle();
  t.savePng("bar-book.png");
}

TEST_F(BarTest, ABookBroughtBackPausedShowsItsChapterAndATapSeeksInIt) {
  const auto path = dir_ / "keeper.m4b";
  support::makeChapteredTone(path, 330, 30, {{0, "The Island"}, {10, "A Letter"}, {20, "The Storm"}});
  const books::Book book{
      .id = "f~keeper",
      .title = "The Keeper",
      .author = "Ada Winslow",
      .files = {kz::Track(
          {.id = "f~keeper0", .title = "Keeper", .duration = 30s, .mediaKey = path.string(), .file = path.string()})}};
  // The chapters are read from the opened file; here they come in once the row already shows the place, with
  // nothing moving after them, as when a book comes back paused at a start.
  base::Completer<> chaptersRead;
  const auto read = [](std::shared_ptr<playback::PlayerService> service, base::Completer<> gate,
                       std::string name) -> base::Task<std::optional<std::string>> {
    if (name.starts_with("chapter-list")) co_await gate.task();
    auto value = co_await service->player().local().property(std::move(name));
    if (value.empty()) co_return std::nullopt;
    co_return value;
  };
  service_->hooks.propertyReader = [this, read, chaptersRead](const std::string&, std::string name) {
    return read(service_, chaptersRead, std::move(name));
  };
  view::Tester t(barAt(), {.size = {1440, 900}});
  // Back paused at its place, 4 s into the file and its first chapter; kept a moment ago, so without a rewind.
  ASSERT_TRUE(await(service_->playBook(source_, book, {.file = 0, .offset = 4s, .at = base::wallMs()},
                                       {.resume = true, .start = false})));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("0:04")) && t.exists(By::text("-0:26")); }))
      << ::testing::PrintToString(t.texts());
  t.settle();
  chaptersRead.complete();
  // Then the row is the chapter's and the second line names it, though the chapter index stays the same.
  ASSERT_TRUE(shows(t, [&] {
    return t.exists(By::text("Ada Winslow \u00B7 The Island")) && t.exists(By::text("0:04")) &&
           t.exists(By::text("-0:06"));
  })) << ::testing::PrintToString(t.texts());
  EXPECT_FALSE(service_->playing());

  // A tap halfway along the bar goes halfway into the chapter, not into the file, and the book stays paused.
  const auto bar = t.rectOf(By::label("Seek in chapter"));
  t.tapAt({bar.x + bar.width / 2, bar.y + bar.height / 2});
  ASSERT_TRUE(shows(t, [&] { return service_->positionNow() >= 4500ms && service_->positionNow() <= 5500ms; }))
      << service_->positionNow().count();
  EXPECT_TRUE(shows(t, [&] { return t.exists(By::text("0:05")) && t.exists(By::text("-0:05")); }))
      << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Ada Winslow \u00B7 The Island")));
  EXPECT_FALSE(service_->playing());
}

TEST_F(BarTest, ThePopUpVolumeTakesTheWheelTheArrowKeysAndAPressInItsPanel) {
  addAlbum("a", "Quiet", {"One"}, "teal", 5);
  service_->setVolume(0.5);
  view::Tester t(
      provided(view::Box{.align = view::Alignment::bottomCenter(), .child = VolumePopButton{.service = service_}}),
      {.size = {400, 400}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::label("Volume")); }));
  t.scroll(By::label("Volume"), 100, 0, false);
  EXPECT_NEAR(service_->volume(), 0.4, 1e-9);
  t.scroll(By::label("Volume"), -2000, 0, false);
  EXPECT_DOUBLE_EQ(service_->volume(), 1);
  // A click opens the panel; a press above the track's top sets full volume, below its end silence.
  service_->setVolume(0.5);
  t.tap(By::label("Volume"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::label("Mute")); }));
  t.settle();
  t.savePng("volume-panel.png");
  // The slider takes the focus as the panel opens: the arrow keys step it, and Tab goes on to Mute.
  const auto focusedLabel = [&] {
    const auto* focused = t.focusedSemantics();
    return focused ? focused->label : std::string();
  };
  ASSERT_EQ(focusedLabel(), "Volume") << ::testing::PrintToString(t.tabCycle());
  t.key("Up");
  EXPECT_NEAR(service_->volume(), 0.55, 1e-9);
  t.key("Left");
  t.key("Down");
  EXPECT_NEAR(service_->volume(), 0.45, 1e-9);
  t.key("End");
  EXPECT_DOUBLE_EQ(service_->volume(), 1);
  t.key("Tab");
  EXPECT_EQ(focusedLabel(), "Mute");
  // While open the button has no tip: the one "Volume" is the panel's slider.
  const auto slider = t.rectOf(By::label("Volume"));
  t.tapAt({slider.x + slider.width / 2, slider.y + 3});
  EXPECT_DOUBLE_EQ(service_->volume(), 1);
  t.tapAt({slider.x + slider.width / 2, slider.y + slider.height - 2});
  EXPECT_DOUBLE_EQ(service_->volume(), 0);
  // A click outside closes it.
  t.tapAt({10, 10});
  EXPECT_TRUE(shows(t, [&] { return !t.exists(By::label("Unmute")) && !t.exists(By::label("Mute")); }));
}

TEST_F(BarTest, TheArtKeeperHoldsTheCurrentAndNextCoversAndFollowsTheQueue) {
  const auto first = addAlbum("a", "North", {"N1"}, "teal", 20);
  const auto second = addAlbum("b", "South", {"S1"}, "orange", 20);
  auto pictures = base::make<view::PictureCache>(view::PictureCache::Options{});
  auto library = music_.music_.appState->library();
  auto art = base::make<NowPlayingArt>([library] { return library; }, service_, pictures);
  art->start();
  // Nothing plays: nothing is held and a surface need not wait.
  await(art->ready());
  EXPECT_FALSE(art->current().uri());
  EXPECT_FALSE(art->next().uri());

  play({first.front(), second.front()});
  await(art->ready(5000ms));
  const auto northCover = artFor(library.get(), &first.front());
  const auto southCover = artFor(library.get(), &second.front());
  ASSERT_TRUE(northCover && southCover);
  EXPECT_EQ(art->current().uri(), northCover);
  EXPECT_TRUE(art->current().image());
  EXPECT_EQ(art->next().uri(), southCover);
  EXPECT_EQ(artDecodeWidth(northCover), northCover->starts_with("file:") ? std::optional(192) : std::nullopt);

  // The next track becomes the current one: its cover moves over, and nothing follows it.
  await(service_->next());
  ASSERT_TRUE(waitFor([&] { return currentId() == second.front()->id; }));
  await(art->ready(5000ms));
  EXPECT_EQ(art->current().uri(), southCover);
  EXPECT_TRUE(art->current().image());
  EXPECT_FALSE(art->next().uri());

  // A cover that cannot be read ends the wait as soon as it fails.
  HeldArt broken(pictures);
  broken.hold("file:///nowhere/cover.png", 192);
  await(broken.ready());
  EXPECT_FALSE(broken.image());
}

}  // namespace
}  // namespace ui::bar
