#include "visualizer/tunnel/vec3.hpp"

#include <gtest/gtest.h>

namespace visualizer::tunnel {
namespace {
TEST(Vec3Test, Placeholder) { EXPECT_EQ(Vec3(1, 2, 3).x, 1); }
}  // namespace
}  // namespace visualizer::tunnel
