/*
 * Checks how the tunnel turns display times, frame costs, pointer positions and ink into scene
 * state, first through free functions and then through a whole TunnelFlight. In the Flight tests,
 * time, timings and ink go in through tick, onTimings and setInk, and the results are read back
 * from the scene. Detail and ink set a target that later ticks approach, so those tests set it,
 * run for a while and then look. Test time only moves forward within a test, because successive
 * runs continue from the same counter.
 */
#include "ui/visualizer/tunnel_flight.hpp"

#include <gtest/gtest.h>

#include "ui/visualizer/tunnel_loop.hpp"

namespace ui::visualizer {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// The values are recording times in milliseconds. Rasterising is fixed at 0.1 ms so that recording
// is the larger cost in each case.
std::vector<view::MeshTiming> costs(std::initializer_list<double> ms) {
  std::vector<view::MeshTiming> out;
  for (double m : ms) out.push_back({.record = microseconds(static_cast<long>(m * 1000)), .raster = microseconds(100)});
  return out;
}

TEST(TunnelLoop, TimeStepsAndDetail) {
  // A previous time of zero marks the first tick, so the 5 ms since then is ignored and a nominal
  // frame is used.
  EXPECT_DOUBLE_EQ(tickStep(microseconds(5000), microseconds(0)), 1.0 / 60) << "the first tick";
  // Steps are held between 0.0005 s and 0.1 s: a gap of 300 ms counts as 0.1 and one of 100 µs as
  // 0.0005.
  EXPECT_DOUBLE_EQ(tickStep(microseconds(1'300'000), microseconds(1'000'000)), 0.1);
  EXPECT_DOUBLE_EQ(tickStep(microseconds(1'000'100), microseconds(1'000'000)), 0.0005);
  EXPECT_DOUBLE_EQ(tickStep(microseconds(1'016'000), microseconds(1'000'000)), 0.016);

  // Slow batches scale the detail by 11 over the cost, at most halving it and stopping at 0.2, so
  // 0.3 with 30 ms gives 0.2 and not 0.15. Fast batches add 0.02 once per batch, not per frame, up
  // to 1.
  const struct {
    double from;
    std::vector<view::MeshTiming> batch;
    double to;
  } cases[] = {
      {1.0, costs({20, 20, 20}), 0.55},  // 11 / 20
      {1.0, costs({30}), 0.5},           // never more than halved
      {0.3, costs({30}), 0.2},           // the floor
      {0.5, costs({5, 5}), 0.52},
      {0.99, costs({5}), 1.0},
      {0.8, costs({10}), 0.8},              // within the budget's band
      {0.8, costs({300, 400}), 0.8},        // only stalls: nothing counted
      {0.8, costs({300, 20}), 0.8 * 0.55},  // the stall left out
      {0.8, {}, 0.8},
  };
  for (const auto& c : cases) EXPECT_NEAR(detailAfter(c.from, c.batch), c.to, 1e-12) << c.from;
  // The larger of the two costs counts.
  const view::MeshTiming raster{.record = microseconds(1000), .raster = microseconds(20'000)};
  EXPECT_NEAR(detailAfter(1, std::span(&raster, 1)), 0.55, 1e-12);

  EXPECT_DOUBLE_EQ(slewDetail(1, 0.5, 0.1), 0.975) << "down 0.25 a second";
  EXPECT_DOUBLE_EQ(slewDetail(0.5, 1, 0.1), 0.51) << "up 0.1 a second";
  // A full upward step would be 0.01 and overshoot, so the result lands on the target itself.
  EXPECT_DOUBLE_EQ(slewDetail(0.5, 0.501, 0.1), 0.501);
}

TEST(TunnelLoop, PointerAndColour) {
  EXPECT_EQ(pointerSteer({50, 25}, {100, 50}), (std::pair<double, double>{0, 0}));
  EXPECT_EQ(pointerSteer({100, 0}, {100, 50}), (std::pair<double, double>{1, 1})) << "right edge, top edge";
  EXPECT_EQ(pointerSteer({-50, 100}, {100, 50}), (std::pair<double, double>{-1, -1}));
  // A width of zero gives no steering instead of a division by zero.
  EXPECT_EQ(pointerSteer({5, 5}, {0, 50}), (std::pair<double, double>{0, 0}));

  // The shorter way round: from 350 toward 10 the hue rises through 360.
  const auto [hue, saturation] = easedColour(350, 0.5, hsl(10, 1, 0.5).colour(), 0.1);
  EXPECT_GT(hue, 350);
  EXPECT_LT(saturation, 1);
  EXPECT_GT(saturation, 0.5);
  const auto [back, unused] = easedColour(10, 0.8, hsl(350, 1, 0.5).colour(), 0.1);
  EXPECT_LT(back, 10);
  (void)unused;

  const view::Color greys[] = {0xFF808080, 0xFF202020, 0xFFF0F0F0};
  EXPECT_FALSE(vivid(greys).has_value());
  // Both colours span 0x20 to 0xC0, so they tie and the order decides. The chosen hue is kept but
  // its lightness is raised, from about 0.44 to 0.66.
  const view::Color mixed[] = {0xFF808080, 0xFF2040C0, 0xFFC02020};
  const auto ink = vivid(mixed);
  ASSERT_TRUE(ink.has_value());
  const Hsl h = hslOf(Ink::of(ink->argb));
  EXPECT_NEAR(h.lightness, 0.66, 0.01);
  EXPECT_NEAR(h.hue, hslOf(Ink::of(0xFF2040C0)).hue, 1) << "the first of equal scores";
}

// Ticks a flight at 50 frames a second with the same inputs for the whole run. Time advances
// before the tick, so the first tick comes at 20 ms.
struct Flight : ::testing::Test {
  TunnelFlight flight{std::make_unique<::visualizer::tunnel::TunnelScene>(1234, 0)};
  milliseconds at{0};
  void run(double seconds, FlightInputs in = {}) {
    for (int i = 0; i < static_cast<int>(seconds * 50); ++i) {
      at += milliseconds(20);
      flight.tick(at, in);
    }
  }
};

TEST_F(Flight, TheClockRunsSlowWithoutATrackAndSlowerWhenCalm) {
  // The first tick takes 1/60 s whatever the time, so it is spent before measuring. The 100 ticks
  // after it then add up to exactly 2 s.
  run(0.02);
  const double c0 = flight.scene().clock;
  run(2);
  EXPECT_NEAR((flight.scene().clock - c0) / 2, 0.35, 1e-9);
  const double c1 = flight.scene().clock;
  run(2, {.calm = true});
  EXPECT_NEAR((flight.scene().clock - c1) / 2, 0.15, 1e-9);
}

TEST_F(Flight, AFrameTickedTwiceStepsOnce) {
  run(0.1);
  const double clock = flight.scene().clock;
  flight.tick(at, {});
  EXPECT_EQ(flight.scene().clock, clock) << "a second paint of the same frame";
  flight.tick(at + microseconds(100), {});
  EXPECT_DOUBLE_EQ(flight.lastStep(), 0.0005);
}

TEST_F(Flight, ResetsOncePerTrackAndFollowsTheSettings) {
  run(0.1);
  EXPECT_EQ(flight.resets(), 0) << "no track, nothing to reset";
  // Five ticks with one id reset once. Going from none to "a", to "b" and back to none makes three
  // resets.
  run(0.1, {.trackId = "a", .speed = 5, .roll = false});
  EXPECT_EQ(flight.resets(), 1);
  EXPECT_EQ(flight.scene().speedSetting, 5);
  EXPECT_FALSE(flight.scene().rollOn);
  run(0.1, {.trackId = "b"});
  run(0.1);
  EXPECT_EQ(flight.resets(), 3);
  EXPECT_EQ(flight.scene().timeline, nullptr);
}

TEST_F(Flight, SlowFramesThinTheOutlines) {
  run(0.1);
  flight.onTimings(costs({20, 20}));
  EXPECT_NEAR(flight.targetDetail(), 0.55, 1e-12);
  run(3);
  EXPECT_NEAR(flight.scene().detail, 0.55, 1e-9) << "eased down at 0.25 a second";
  EXPECT_EQ(vertsFor(flight.scene().detail), 64);
  // A second slow batch multiplies again: 0.55 * 0.55 is 0.3025, low enough for 48 corners.
  flight.onTimings(costs({20}));
  run(3);
  EXPECT_EQ(vertsFor(flight.scene().detail), 48);
  // Fast frames win the detail back slowly.
  for (int i = 0; i < 40; ++i) flight.onTimings(costs({4}));
  EXPECT_DOUBLE_EQ(flight.targetDetail(), 1);
  // One second at 0.1 a second only reaches about 0.40, although the target is already 1.
  run(1);
  EXPECT_LT(flight.scene().detail, 0.5);
}

TEST_F(Flight, InkSnapsBeforeTheFirstTickAndEasesAfter) {
  flight.setInk(kDefaultInk, true);
  EXPECT_NEAR(flight.scene().hue, hslOf(Ink::of(kDefaultInk)).hue, 1e-9);
  EXPECT_DOUBLE_EQ(flight.scene().saturation, 1);
  // Without the second argument the ink is only a target, and the ticks move the scene towards it.
  flight.setInk(hsl(30, 0.2, 0.5).colour());
  run(0.1);
  EXPECT_GT(flight.scene().hue, hslOf(Ink::of(kDefaultInk)).hue) << "from 254 the shorter way to 30 rises";
  run(10);
  EXPECT_NEAR(flight.scene().hue, 30, 1) << "as near as 8-bit colour holds it";
  EXPECT_NEAR(flight.scene().saturation, 0.7, 0.01) << "never paler than 0.7";
}

TEST_F(Flight, PointerSteersOnlyWhenAllowedAndMoved) {
  auto& s = flight.scene();
  flight.pointer({90, 10}, {100, 100}, false);
  EXPECT_EQ(s.sincePointer, 99) << "steering off";
  flight.pointer({50, 50}, {100, 100}, true);
  EXPECT_EQ(s.sincePointer, 0);
  EXPECT_EQ(s.pointerX, 0);
  // An arbitrary mark: any steering would set it back to 0. The moves below add up to 10 pixels,
  // so small steps must not accumulate into one that steers.
  s.sincePointer = 5;
  for (int i = 1; i <= 20; ++i) flight.pointer({50 + 0.5 * i, 50}, {100, 100}, true);
  EXPECT_EQ(s.sincePointer, 5) << "half-pixel moves never steer";
  flight.pointer({80, 50}, {100, 100}, true);
  EXPECT_NEAR(s.pointerX, 0.6, 1e-12);
}

}  // namespace
}  // namespace ui::visualizer
