/*
 * Pins the numbers behind the tunnel's look: levels of detail, visibility, hue folding, fog, blur
 * and colour conversion. The functions are called directly with literal values, without a scene or
 * a canvas, so each expectation depends on its arguments alone. Most inputs sit at or just beside
 * a threshold, where a changed comparison or constant would show first.
 */
#include "ui/visualizer/tunnel_styling.hpp"

#include <functional>

#include <gtest/gtest.h>

namespace ui::visualizer {
namespace {

// One row of the table below. The call is stored as a function and made in the loop, where a
// mismatch is reported with its label.
struct Case {
  const char* what;
  std::function<double()> got;
  double want;
};

// Outline corners change just above 0.66 and between 0.34 and 0.33. Rings thin out by powers of
// two as the gap narrows: at a quarter of the full gap ring 4 still shows, at an eighth ring -4
// does not, and ring 0 shows even at 0.001. Hue bands wrap at both ends, so -1 falls in band 23
// and 360 in band 0.
TEST(TunnelStyling, LevelsAtTheirEdges) {
  const std::vector<Case> cases = {
      {"glow off at 0.3", [] { return glowShare(0.3); }, 0},
      {"glow half at 0.45", [] { return glowShare(0.45); }, 0.5},
      {"glow full at 0.6", [] { return glowShare(0.6); }, 1},
      {"outline at 0.661", [] { return vertsFor(0.661); }, 96},
      {"outline at 0.66", [] { return vertsFor(0.66); }, 64},
      {"outline at 0.34", [] { return vertsFor(0.34); }, 64},
      {"outline at 0.33", [] { return vertsFor(0.33); }, 48},
      {"ring 6 half the gap", [] { return ringShown(6, 3, 6); }, 1},
      {"odd ring half the gap", [] { return ringShown(3, 3, 6); }, 0},
      {"ring 0 nearly no gap", [] { return ringShown(0, 0.001, 6); }, 1},
      {"ring 4 at a quarter gap", [] { return ringShown(4, 1.5, 6); }, 1},
      {"ring 4 at an eighth", [] { return ringShown(-4, 0.75, 6); }, 0},
      {"wide gap shows all", [] { return ringShown(7, 6, 6); }, 1},
      {"no split at depth 21", [] { return ringSplit(1, 21); }, 0},
      {"full split near", [] { return ringSplit(1, 1); }, 0.02},
      {"band of -1", [] { return strutHueBand(-1); }, 23},
      {"band of 360", [] { return strutHueBand(360); }, 0},
      {"strut hue of 23", [] { return strutHue(23); }, 172.5},
      {"thin pulses below 14", [] { return pulseThickness(10); }, 1},
      {"thick pulses at 100", [] { return pulseThickness(100); }, 5.5},
      {"stars a third at low detail", [] { return starShare(0.3, 0.1); }, 1},
      {"and not beyond", [] { return starShare(0.44, 0.1); }, 0},
      {"specks kept at full speed", [] { return speckKeep(0.12, 1); }, 1},
      {"and gone from 0.22", [] { return speckKeep(0.22, 1); }, 0},
      {"near stars opaque", [] { return starOpacity(0.3, 0); }, 1},
      {"far stars settle", [] { return starOpacity(1, 0.5); }, 0.65},
      {"solid invisible at once", [] { return solidVisibility(0, 5, 1); }, 0},
      {"solid shown", [] { return solidVisibility(2, 5, 1); }, 1},
  };
  for (const auto& c : cases) EXPECT_NEAR(c.got(), c.want, 1e-9) << c.what;
}

TEST(TunnelStyling, OffGreenFoldsGreensOntoYellowAndCyan) {
  // Hues between 60 and 180 are squeezed to a thirtieth of their distance from the nearer end: 100
  // becomes 60 + 40 / 30, and 150 becomes 180 - 30 / 30. The factor drops smoothly from 1 at 90 to
  // 0 at 120 and is back at 1 by 150. Other hues only wrap, as -30 does to 330.
  const struct {
    double in, hue, factor;
  } cases[] = {{100, 61.0 + 1.0 / 3, 0.7407407407407407},
               {-30, 330, 1},
               {60, 60, 1},
               {120, 178, 0},
               {150, 179, 1},
               {180, 180, 1},
               {90, 61, 1}};
  for (const auto& c : cases) {
    const auto [hue, factor] = offGreen(c.in);
    EXPECT_NEAR(hue, c.hue, 1e-9) << c.in;
    EXPECT_NEAR(factor, c.factor, 1e-9) << c.in;
  }
}

TEST(TunnelStyling, FalloffAndBlurCopies) {
  // A strength of 2 pushes the inner stops past full opacity, where they are clamped, while the
  // last stop still ends fully transparent.
  const auto f = fogFalloff(Ink::of(0xFF336699), 2);
  ASSERT_EQ(f.stops.size(), 8u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(f.colours[i].a, 1) << "clamped at stop " << f.stops[i];
  EXPECT_LT(f.colours[5].a, 1);
  EXPECT_EQ(f.colours[7].a, 0);
  EXPECT_EQ(f.colours[2].packed() & 0xFFFFFF, 0x336699u) << "the colour kept";

  EXPECT_TRUE(motionBlurCopies(0.009).empty());
  // At full strength the first values go from 1 - 1/64 to 1 - 8/64, and the weights fall to an
  // eighth between the first copy and the last.
  const auto copies = motionBlurCopies(1);
  ASSERT_EQ(copies.size(), 8u);
  EXPECT_DOUBLE_EQ(copies.front().first, 0.984375);
  EXPECT_NEAR(copies.front().second, 0.2844444, 1e-6);
  EXPECT_DOUBLE_EQ(copies.back().first, 0.875);
  EXPECT_NEAR(copies.back().second, 0.0355555, 1e-6);
  EXPECT_EQ(motionBlurCopies(3).size(), 8u) << "clamped to 1";
}

TEST(TunnelStyling, Colours) {
  EXPECT_EQ(rainbowRingColour(-1).packed(), 0xFFD45CFFu) << "violet";
  EXPECT_EQ(rainbowRingColour(7).packed(), 0xFFFF3B3Bu);
  // Only the green channel, 0x80, stays in its place; the other two become 0 and the alpha becomes
  // full.
  EXPECT_EQ(channelOf(Ink::of(0x80FF8040), 1).packed(), 0xFF008000u);
  EXPECT_EQ(starTint(Ink::of(0xFF7DB4FF), 1).packed(), 0xFFFFFFFFu) << "far stars turn white";
  EXPECT_EQ(starTint(Ink::of(0xFF7DB4FF), 0).packed(), 0xFF7DB4FFu);
  EXPECT_EQ(hsl(0, 1, 0.5).packed(), 0xFFFF0000u);
  EXPECT_EQ(hsl(-120, 1, 0.5).packed(), 0xFF0000FFu);
  // The bar's hue lies 30 past the given 350 and wraps round to 20.
  EXPECT_EQ(rainbowBarColour(350, 1).packed(), hsl(20, 1, 0.58).packed());
  const Hsl violet = hslOf(Ink::of(0xFFA68BFF));
  EXPECT_NEAR(violet.hue, 253.97, 0.01);
  EXPECT_NEAR(violet.saturation, 1, 1e-9);
  // Converting to hue, saturation and lightness and back must return the same bytes, not merely a
  // close colour.
  EXPECT_EQ(hsl(violet.hue, violet.saturation, violet.lightness).packed(), 0xFFA68BFFu);
}

}  // namespace
}  // namespace ui::visualizer
