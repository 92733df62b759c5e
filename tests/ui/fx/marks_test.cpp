// Marks and states: bars and pins in motion, the unreachable-source error, and controls dimmed while unavailable.
#include "ui/fx/marks.hpp"

#include <gtest/gtest.h>

#include "core/combined_errors.hpp"
#include "ui/fx/source_mark.hpp"
#include "ui/fx/states.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/paint.hpp"
#include "view/picture.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/svg.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace fx {
namespace {

using view::By;

TEST(NowPlayingBars, HeightsFollowTheTriangleWaveAndStandStillWhenPaused) {
  // While paused the time is ignored and the bars hold fixed shares of the height: 14, 7.98 and
  // 10.92 for a height of 14.
  const auto still = barHeights(14, false, 0.4);
  EXPECT_DOUBLE_EQ(still[0], 14);
  EXPECT_DOUBLE_EQ(still[1], 0.57 * 14);
  EXPECT_DOUBLE_EQ(still[2], 0.78 * 14);
  const auto start = barHeights(14, true, 0);
  // The first bar starts at 0.55 of the height, 7.7 here, and reaches the full 14 at 0.5.
  EXPECT_DOUBLE_EQ(start[0], 14 * 0.55);
  const auto half = barHeights(14, true, 0.5);
  EXPECT_DOUBLE_EQ(half[0], 14);
}

TEST(NowPlayingBars, PaintOnlyTheirBoxAFewTimesASecondAndRestWhenPausedHiddenOrClippedAway) {
  // Three bars 3 wide with two gaps of 2 make 13 by 14, placed at 20, 20 by the padding. The pixel
  // loops below cover the same area, x 20 to 32 and y 20 to 33.
  constexpr view::Rect kBox{20, 20, 3 * 3 + 2 * 2, 14};
  enum class Shown { playing, paused, hidden, clipped };
  // Every state keeps the same nesting of Transform, Offstage and clipping box and changes only
  // their values, so setRoot moves one set of bars between states.
  auto screen = [](Shown shown) {
    view::View bars = NowPlayingBars{.height = 14, .barWidth = 3, .playing = shown != Shown::paused};
    // Moved below the bottom of a clipping box, as a row built ahead of a list's view is.
    bars = view::Transform::translate(0, shown == Shown::clipped ? 100 : 0, std::move(bars));
    return view::View(
        view::Box{.padding = view::Insets::all(20),
                  .align = view::Alignment::topLeft(),
                  .fill = 0xFF000000,
                  .child = view::Box{.width = 60,
                                     .height = 60,
                                     .align = view::Alignment::topLeft(),
                                     .clip = true,
                                     .child = view::Offstage{.offstage = shown == Shown::hidden, .child = bars}}});
  };
  view::Tester t(screen(Shown::playing), {.size = {200, 200}});
  int treeChanges = 0;
  const auto listening = t.stage().treeChanged().listen([&] { ++treeChanges; });
  // Counts only the frames drawn during the span, by the difference of the running total.
  const auto framesOver = [&](base::Duration span) {
    const auto before = t.framesDrawn();
    t.advance(span);
    return t.framesDrawn() - before;
  };
  const auto shownBars = [&] {
    const auto image = t.image();
    std::vector<std::uint32_t> pixels;
    for (int y = 20; y < 34; ++y)
      for (int x = 20; x < 33; ++x) pixels.push_back(image.pixel(x, y));
    return pixels;
  };
  const auto first = shownBars();
  const auto playing = framesOver(base::Duration(1000));
  // About 20 frames a second, one each 50 ms or so, far fewer than a display draws.
  EXPECT_GE(playing, 18u);
  EXPECT_LE(playing, 21u) << "the bars painted at the display's rate";
  // The last step repainted exactly the bars' own box, not the 60 by 60 box around it.
  EXPECT_EQ(t.lastDamage(), kBox);
  EXPECT_NE(shownBars(), first) << "the bars did not move";
  EXPECT_EQ(treeChanges, 0) << "a frame of the bars alone had the tree read again";
  // Between steps the bars must wait without asking for the next frame; otherwise the window would
  // never come to rest while music plays.
  EXPECT_TRUE(t.settle()) << "the window wanted frames between the bars' steps";

  for (const auto still : {Shown::paused, Shown::hidden, Shown::clipped}) {
    t.setRoot(screen(still));
    // Lets the frames caused by the change of state itself pass, so the second that follows must
    // draw none at all.
    t.advance(base::Duration(100));
    EXPECT_EQ(framesOver(base::Duration(1000)), 0u) << static_cast<int>(still);
  }
  t.setRoot(screen(Shown::playing));
  // At about 20 a second, 200 ms gives some 4 frames. The bars have to start again by themselves
  // after being clipped away.
  EXPECT_GT(framesOver(base::Duration(200)), 2u) << "the bars did not move again";
}

TEST(AnimatedPin, SwingsUprightWithAnOvershootAndBouncesUp) {
  // A 45 degree tilt in radians, worked out with 3.14159: 3.14159 / 4 = 0.7853975. The tolerance
  // is tight enough that a more exact pi, which differs by about 7e-7, would fail here.
  EXPECT_NEAR(pinPose(0).rotation, 0.7853975, 1e-9);
  EXPECT_NEAR(pinPose(1).rotation, 0, 1e-9);
  EXPECT_LT(pinPose(0.7).rotation, 0);  // past upright before it settles
  // The scale is 1.2 at 0.6 and returns to 1 by the end.
  EXPECT_NEAR(pinPose(0.6).scale, 1.2, 1e-9);
  EXPECT_NEAR(pinPose(1).scale, 1.0, 1e-9);
  // Negative is upwards: the pin is 5 px up at 0.3 and back on its spot by 0.8, before the pose
  // ends.
  EXPECT_NEAR(pinPose(0.3).offset, -5, 1e-9);
  EXPECT_NEAR(pinPose(0.8).offset, 0, 1e-9);
}

TEST(FxError, AnUnreachableSourceNamesItselfWithoutASecondLine) {
  view::Tester t(view::Column{.children = {FxError{std::make_exception_ptr(core::SourceUnreachable("Home", false))},
                                           FxError{std::make_exception_ptr(std::runtime_error("disk full"))}},
                              .shrink = true});
  // The texts of both errors in order: the unreachable source gives one line with its name, while
  // any other exception gives a general title and then its own message.
  EXPECT_EQ(t.texts(), (std::vector<std::string>{"Can't reach Home", "Something went wrong", "disk full"}));
}

TEST(FxError, OffersRetryOnlyWhereTheLoadCanBeAskedAgain) {
  int retries = 0;
  view::Tester t(
      view::Column{.children = {FxError{.error = std::make_exception_ptr(core::SourceUnreachable("Home", false)),
                                        .onRetry = [&] { ++retries; }},
                                FxError{.error = std::make_exception_ptr(std::runtime_error("disk full"))}},
                   .shrink = true});
  // Both errors are on screen, so a single Retry means the one without onRetry shows no button.
  EXPECT_EQ(t.count(view::By::text("Retry")), 1u);
  t.tap(view::By::text("Retry"));
  EXPECT_EQ(retries, 1);
}

TEST(Unavailable, FadesFromWhereItIsAndIgnoresThePointerWhileOff) {
  int taps = 0;
  bool off = false;
  // Reads `off` by reference, so set it first and then call setRoot(make()) to apply the change.
  auto make = [&] {
    return view::View(view::Box{
        .align = view::Alignment::topLeft(),
        .child = Unavailable{.off = off,
                             .child = view::Tap{.onTap = [&] { ++taps; },
                                                .child = view::Box{.width = 40, .height = 40, .fill = 0xFFFF0000}}}});
  };
  view::Tester t(make(), {.size = {100, 100}});
  const auto opacity = [&] {
    for (auto* e : t.all(By::type<view::Opacity>())) return e->view().as<view::Opacity>()->opacity;
    // No real opacity is -1, so a missing Opacity view fails the first check below.
    return -1.0;
  };
  EXPECT_DOUBLE_EQ(opacity(), 1);  // the first showing starts at its target
  off = true;
  t.setRoot(make());
  // Stops part of the way through the fade, between 1 and the dimmed 0.35.
  t.advance(std::chrono::milliseconds(110));
  const double midway = opacity();
  EXPECT_GT(midway, 0.35);
  EXPECT_LT(midway, 1);
  off = false;
  t.setRoot(make());
  t.advance(std::chrono::milliseconds(16));
  EXPECT_LT(opacity(), 1);  // it turns back from where it was, not from fully off
  // Allows a slight dip at the turn. A restart from 0.35 would fall below this bound unless midway
  // were already under 0.40.
  EXPECT_GT(opacity(), midway - 0.05);
  off = true;
  t.setRoot(make());
  // Runs the fade to its end, so the exact dimmed value can be checked.
  t.settle();
  EXPECT_NEAR(opacity(), 0.35, 1e-9);
  // The middle of the 40 by 40 box, where the tap would land if the child still took the pointer.
  t.tapAt({20, 20});
  EXPECT_EQ(taps, 0);
}

// A screen reader hears the button inside as it is, with no nameless panel of the wrapper's around it, and
// nothing of it while off.
TEST(Unavailable, AddsNoNodeOfItsOwnAndHidesItsChildWhileOff) {
  auto make = [](bool off) {
    return view::View(Unavailable{
        .off = off,
        .child = view::Semantics{.role = view::Role::button, .label = "Rename", .child = view::Box{.width = 20}}});
  };
  view::Tester t(make(false), {.size = {100, 100}});
  const auto& button = t.one(By::label("Rename"));
  EXPECT_TRUE(t.readable(button));
  // Walks from the button up to the root, so a semantics node added at any level is caught.
  for (auto* above = button.parent(); above; above = above->parent())
    EXPECT_EQ(above->semantics(), nullptr) << "a node around the button";
  t.setRoot(make(true));
  t.settle();
  EXPECT_FALSE(t.readable(By::label("Rename")));
}

TEST(Unavailable, KeepsTheFocusOutWhileOff) {
  int presses = 0;
  auto make = [&](bool off) {
    return view::View(view::Row{
        .children = {Unavailable{.off = off,
                                 .child = view::Focusable{.onKey =
                                                              [&](const view::KeyEvent& e) {
                                                                // Only the press of Return counts, not its release.
                                                                // Other keys are left unhandled, so Tab can still
                                                                // move the focus.
                                                                if (e.key != "Return" ||
                                                                    e.action != view::KeyAction::down)
                                                                  return false;
                                                                ++presses;
                                                                return true;
                                                              },
                                                          .builder = [](view::Context&, bool, bool) -> view::View {
                                                            return view::Box{.width = 20, .height = 20};
                                                          }}}},
        .shrink = true});
  };
  view::Tester t(make(false), {.size = {100, 100}});
  t.key("Tab");
  t.key("Return");
  EXPECT_EQ(presses, 1);
  t.setRoot(make(true));  // turning off drops the focus inside
  // Two separate checks while off: this Return shows that the focus was dropped, and the Tab and
  // Return after it show that the focus can't get back in.
  t.key("Return");
  t.key("Tab");
  t.key("Return");
  EXPECT_EQ(presses, 1);
  t.setRoot(make(false));
  // Once on again, the control can be reached with Tab as before, and the count goes from 1 to 2.
  t.key("Tab");
  t.key("Return");
  EXPECT_EQ(presses, 2);
}

}  // namespace
}  // namespace fx

namespace fx {
namespace {

TEST(SourceMark, KindsAndSizes) {
  EXPECT_TRUE(SourceMark::has("plex"));
  EXPECT_TRUE(SourceMark::has("sonos"));
  EXPECT_FALSE(SourceMark::has("folders"));
  EXPECT_FALSE(SourceMark::has(""));
  // The kind is the part before the colon; an id without a colon is its own kind.
  EXPECT_EQ(SourceMark::kindOf("plex:abc123"), "plex");
  EXPECT_EQ(SourceMark::kindOf("local"), "local");

  view::Tester t(view::Box{.align = view::Alignment::topLeft(),
                           .fill = 0xFF16151A,
                           .child = view::Row{.children = {SourceMark{"plex", 22}, SourceMark{"subsonic", 22},
                                                           SourceMark{"jellyfin", 22}, SourceMark{"emby", 22},
                                                           SourceMark{"kzserver", 22}, SourceMark{"sonos", 22},
                                                           SourceMark{"folders", 22}},
                                              .gap = 8,
                                              .shrink = true}},
                 {.size = {280, 40}});
  // Called on the spot, so `widths` is the list itself, in the order of the row.
  const auto widths = [&] {
    std::vector<double> out;
    for (auto* e : t.all(By::type<SourceMark>())) out.push_back(e->globalRect().width);
    return out;
  }();
  // The size of 22 isn't always the width: the marks keep their own proportions, from 18 to 44.
  // The last kind has no logo, as has() says above, and takes no width.
  EXPECT_EQ(widths, (std::vector<double>{18, 24, 22, 22, 22, 44, 0}));
  // Each logo drawn from a file finds its file: a missing one would leave an empty box of the same size.
  EXPECT_EQ(t.all(By::type<view::Svg>()).size(), 4u);
  EXPECT_EQ(t.all(By::type<view::Picture>()).size(), 1u);
  t.savePng("source_marks.png");
}

}  // namespace
}  // namespace fx
