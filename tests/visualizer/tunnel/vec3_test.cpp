/*
 * Runs the Vec3 operations through a table of named cases compared component by component, with
 * the dot product checked apart because it gives a number.
 */
#include "visualizer/tunnel/vec3.hpp"

#include <numbers>

#include <gtest/gtest.h>

namespace visualizer::tunnel {
namespace {

void expectNear(const Vec3& got, const Vec3& want) {
  EXPECT_NEAR(got.x, want.x, 1e-12);
  EXPECT_NEAR(got.y, want.y, 1e-12);
  EXPECT_NEAR(got.z, want.z, 1e-12);
}

TEST(Vec3Test, OperationsGiveTheirResults) {
  struct Case {
    const char* name = nullptr;
    Vec3 got;
    Vec3 want;
  };
  const double pi = std::numbers::pi;
  // Its length is 3, so the axis is (1/3, 2/3, 2/3), oblique to all three coordinate axes.
  Vec3 tilted = Vec3{1, 2, 2}.unit();
  // Both cross products and the quarter turn from x to y fix the handedness, so a swapped sign
  // fails.
  const Case cases[] = {
      {"unit of zero stays zero", Vec3{0, 0, 0}.unit(), {0, 0, 0}},
      {"unit of (3, 0, 4)", Vec3{3, 0, 4}.unit(), {0.6, 0, 0.8}},
      {"x cross y", Vec3{1, 0, 0}.cross({0, 1, 0}), {0, 0, 1}},
      {"y cross x", Vec3{0, 1, 0}.cross({1, 0, 0}), {0, 0, -1}},
      {"lerp beyond its end", Vec3{0, 0, 0}.lerp({2, 2, 2}, 1.5), {3, 3, 3}},
      {"quarter turn about z", Vec3{1, 0, 0}.turned({0, 0, 1}, pi / 2), {0, 1, 0}},
      {"turn by nothing", Vec3{0.3, -2, 5}.turned(tilted, 0), {0.3, -2, 5}},
      {"turn about itself", tilted.turned(tilted, 1.234), tilted},
      {"sum and difference", Vec3{1, 2, 3} + Vec3{4, 5, 6} - Vec3{1, 1, 1} * 2, {3, 5, 7}},
  };
  for (const Case& c : cases) {
    // Adds the row's name to a failure, which would otherwise show only expectNear's lines.
    SCOPED_TRACE(c.name);
    expectNear(c.got, c.want);
  }
  // 1 · 4 − 2 · 5 + 3 · 6 = 12.
  EXPECT_DOUBLE_EQ(Vec3(1, 2, 3).dot({4, -5, 6}), 12);
}

}  // namespace
}  // namespace visualizer::tunnel
