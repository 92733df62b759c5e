/*
 * Sweeps block indices and distances through the tunnel's pattern functions, checking value ranges
 * and that functions taking a block agree with those taking a distance. Each expectation is
 * computed from its inputs alone, so the tests share no state and run in any order.
 */
#include "visualizer/tunnel/tunnel_patterns.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

namespace visualizer::tunnel {
namespace {

TEST(TunnelPatternsTest, HashKeepsOnlyTheLowBitsOfItsProducts) {
  for (std::int64_t n : {0LL, 1LL, -1LL, 7919LL * 123456 + 5, -3571LL * 98765, (1LL << 40) + 17}) {
    // Multiplying as unsigned wraps modulo 2^64; the signed product of the largest input would
    // overflow, which is undefined.
    auto other = static_cast<std::int64_t>(static_cast<std::uint64_t>(n) * 2654435761u);
    EXPECT_EQ(hash(n), mix31(other)) << n;
    EXPECT_GE(hash(n), 0);
    EXPECT_LT(hash(n), 1LL << 31);
  }
  // The result takes the divisor's sign: −7 = −2 · 5 + 3, where the % operator would give −2.
  EXPECT_EQ(mod(-7, 5), 3);
}

TEST(TunnelPatternsTest, BlockPatternsTakeOnlyTheirValues) {
  for (std::int64_t a = -400; a < 400; ++a) {
    double size = sizeOf(a);
    ASSERT_TRUE(size == 0.5 || size == 1 || size == 1.7 || size == 2.8) << a;
    // From 0 up, blocks pair as (0, 1), (2, 3) and so on, and the largest size covers both or
    // neither.
    if (a >= 0 && a % 2 == 0) ASSERT_EQ(sizeOf(a) == 2.8, sizeOf(a + 1) == 2.8) << a;
    int shape = shapeOf(a);
    ASSERT_GE(shape, 3);
    ASSERT_LE(shape, 8);
    double sides = sidesAt(300.0 * static_cast<double>(a) + 0.39 * 300);
    ASSERT_EQ(sides, shapeOf(a)) << a;
  }
}

TEST(TunnelPatternsTest, RingOutlineIsAPolygonRoundedByItsRoundness) {
  const double pi = std::numbers::pi;
  for (int n = 3; n <= 8; ++n) {
    for (int j = 0; j < n; ++j) {
      double corner = 2 * pi * j / n;
      EXPECT_NEAR(ringShape(n, corner, 0, 0), 1, 1e-12);
      // Midway between corners the edge lies nearest the centre: for a square, cos 45° ≈ 0.707 of
      // the corner radius.
      EXPECT_NEAR(ringShape(n, corner + pi / n, 0, 0), std::cos(pi / n), 1e-12);
      EXPECT_NEAR(ringShape(n, corner + 0.3, 0, 1), 1, 1e-12);
    }
  }
}

TEST(TunnelPatternsTest, FogClearsNearAndHidesTheFarEnd) {
  struct Case {
    double ahead;
    double want;
    double tolerance;
  };
  const Case cases[] = {{-5, 1, 0}, {0.35, 1, 0}, {37.8, 0.65, 0.02}, {83.6, 0, 0}, {120, 0, 0}};
  for (const Case& c : cases) EXPECT_NEAR(fogAt(c.ahead), c.want, c.tolerance) << c.ahead;
}

TEST(TunnelPatternsTest, WallRunsRampInsideTheirSpanOnly) {
  int runs = 0;
  for (std::int64_t a = 0; a < 200; ++a) {
    WallRun run = wallRun(a);
    if (thousandths(hash(4253 * a + 61)) < 0.3) {
      ASSERT_EQ(run.kind, 0);
      ASSERT_EQ(wallAt(1000.0 * static_cast<double>(a) + 500).kind, 0);
      continue;
    }
    ++runs;
    ASSERT_GE(run.start, 1000.0 * static_cast<double>(a));
    ASSERT_LE(run.start + run.length, 1000.0 * static_cast<double>(a + 1) + 1e-9);
    EXPECT_EQ(wallAt(run.start).strength, 0);
    EXPECT_EQ(wallAt(run.start - 1).kind, 0);
    EXPECT_NEAR(wallAt(run.start + run.length / 2).strength, 1, 1e-12);
  }
  // Guards against a loop that skips nearly everything: evenly spread draws leave about 140 of 200
  // blocks with a run.
  EXPECT_GT(runs, 100);
}

TEST(TunnelPatternsTest, PickedRailsAreOnWhereTheyArePicked) {
  for (std::int64_t a = 0; a < 300; ++a) {
    double x = 150.0 * static_cast<double>(a) + 20;  // before the blend toward the next block
    int r = pickRail(a, 3, x);
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 16);
    bool any = false;
    for (int k = 0; k < 16; ++k) any = any || railOn(a, k) == 1;
    // A block with no rail on still yields a valid index, so only the range is checked there.
    if (any) ASSERT_EQ(railOn(a, r), 1) << a;
  }
}

}  // namespace
}  // namespace visualizer::tunnel
