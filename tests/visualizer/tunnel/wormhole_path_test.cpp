#include "visualizer/tunnel/wormhole_path.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace visualizer::tunnel {
namespace {

bool same(const Vec3& a, const Vec3& b) { return a == b; }

bool same(const PathFrame& a, const PathFrame& b) {
  return same(a.position, b.position) && same(a.tangent, b.tangent) && same(a.normal, b.normal) &&
         same(a.binormal, b.binormal);
}

TEST(WormholePathTest, StartsAtTheOriginHeadingAlongZWithAFortyUnitMeander) {
  WormholePath path(7, 1000);
  EXPECT_EQ(path.base(), 2000);
  EXPECT_EQ(path.kind(), StretchKind::meander);
  EXPECT_EQ(path.stretchLength(), 40);
  PathFrame f = path.frameAt(1000);
  EXPECT_EQ(f.position, Vec3(0, 0, 0));
  EXPECT_EQ(f.tangent, Vec3(0, 0, 1));
  EXPECT_EQ(f.normal, Vec3(1, 0, 0));
  EXPECT_EQ(f.binormal, Vec3(0, 1, 0));
  // The first stretch is not lengthened by pace.
  WormholePath fast(7, 1000);
  fast.pace = 5;
  EXPECT_EQ(fast.stretchLength(), 40);
}

TEST(WormholePathTest, FramesStayOrthonormalAndTheCurveDoesNotDependOnTheOrderOfQueries) {
  WormholePath walked(42, 0);
  WormholePath jumped(42, 0);
  jumped.frameAt(3000);  // grows the whole stretch at once
  for (double s = 0; s <= 3000; s += 7.25) {
    PathFrame f = walked.frameAt(s);
    ASSERT_TRUE(same(f, jumped.frameAt(s))) << s;
    EXPECT_NEAR(f.tangent.length(), 1, 1e-9);
    EXPECT_NEAR(f.normal.length(), 1, 1e-9);
    EXPECT_NEAR(f.tangent.dot(f.normal), 0, 1e-9);
    EXPECT_NEAR((f.tangent.cross(f.normal) - f.binormal).length(), 0, 1e-9);
  }
  // Consecutive samples are half a unit apart along the curve.
  Vec3 a = walked.frameAt(1500).position;
  Vec3 b = walked.frameAt(1500.5).position;
  EXPECT_NEAR((b - a).length(), 0.5, 1e-3);
}

TEST(WormholePathTest, KeepsHeadingTowardTheGalaxy) {
  WormholePath path(5, 0);
  path.pace = 3;
  double worst = 1;
  for (double s = 200; s <= 20000; s += 5) worst = std::min(worst, path.frameAt(s).tangent.dot(WormholePath::galaxy()));
  // Stretches are redrawn until they keep within the cone; a steering bend brings a stray heading back.
  EXPECT_GT(worst, 0.2);
}

TEST(WormholePathTest, TrimsInBatchesOfMoreThanEightAndClampsQueriesBehindTheWindow) {
  WormholePath path(3, 0);
  path.frameAt(100);
  path.trim(10, 6);  // could drop 8 samples
  EXPECT_EQ(path.base(), 0);
  path.trim(10, 5.5);  // could drop 9
  EXPECT_EQ(path.base(), 9);
  EXPECT_EQ(path.firstKept(), 4.5);
  EXPECT_TRUE(same(path.frameAt(1), path.frameAt(4.5)));
}

TEST(WormholePathTest, UntwistTakesThePathsOwnTwistOutOfFramesAndRates) {
  // Find a stretch that twists.
  WormholePath path(11, 0);
  double s = 0;
  for (; s < 50000; s += 5) {
    if (std::abs(path.turningAt(s).twist) > 1e-3) break;
  }
  ASSERT_LT(s, 50000);
  Turning raw = path.turningAt(s);
  path.untwist = 1;
  path.twistRef = path.twistedAt(s - 20);
  Turning untwisted = path.turningAt(s);
  EXPECT_EQ(untwisted.twist, 0);
  EXPECT_NEAR(std::hypot(untwisted.yaw, untwisted.pitch), std::hypot(raw.yaw, raw.pitch), 1e-12);
  // Untwisted back to the reference, the normal at s is turned by the twist gathered since.
  PathFrame turned = path.frameAt(s);
  path.untwist = 0;
  PathFrame full = path.frameAt(s);
  double angle = path.twistedAt(s) - path.twistRef;
  EXPECT_NEAR(turned.normal.dot(full.normal), std::cos(angle), 1e-9);
  EXPECT_NEAR((turned.position - full.position).length(), 0, 1e-12);
}

}  // namespace
}  // namespace visualizer::tunnel
