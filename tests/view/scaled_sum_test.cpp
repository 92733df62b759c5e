#include "view/scaled_sum.hpp"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace view {
namespace {

/// Where pixel (x, y) lies in a picture of rows `rowLength` long.
std::size_t indexOf(int x, int y, int rowLength) {
  return (static_cast<std::size_t>(y) * static_cast<std::size_t>(rowLength)) + static_cast<std::size_t>(x);
}

/// Channel `k` of `small` sampled with linear filtering at the centre of pixel (x, y) of a `width` × `height`
/// picture that it spans, clamped to its edge pixels, in doubles.
double sampled(const std::vector<std::uint32_t>& small, int sw, int sh, int width, int height, int x, int y, int k) {
  const double sx = std::clamp((x + 0.5) * sw / width - 0.5, 0.0, sw - 1.0);
  const double sy = std::clamp((y + 0.5) * sh / height - 0.5, 0.0, sh - 1.0);
  const int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
  const int x1 = std::min(x0 + 1, sw - 1), y1 = std::min(y0 + 1, sh - 1);
  const auto at = [&](int px, int py) { return static_cast<double>((small[indexOf(px, py, sw)] >> (8 * k)) & 0xFF); };
  const double fx = sx - x0, fy = sy - y0;
  return (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
}

TEST(ScaledSum, AddsTheSmallPictureAsLinearFilteringSpansItClampedAtItsEdgesAndAt255) {
  struct Case {
    const char* name;
    int smallWidth, smallHeight, width, height, rowLength;
  };
  const Case cases[] = {
      {"a quarter, as the tunnel's soft layers", 160, 90, 640, 360, 640},
      {"odd sizes, pixels not whole pixels of the picture, rows longer than the picture", 13, 8, 51, 31, 56},
      {"one pixel, spread over all", 1, 1, 9, 5, 9},
      {"one row and column, stretched one way only", 1, 6, 7, 6, 7},
  };
  std::mt19937 random(7);
  ScaledSumScratch scratch;  // shared, as a renderer's is between frames of different sizes
  for (const auto& c : cases) {
    for (const bool swap : {false, true}) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(swap ? "the first and third bytes traded" : "in the order read");
      std::vector<std::uint32_t> small(static_cast<std::size_t>(c.smallWidth * c.smallHeight));
      for (auto& p : small) p = static_cast<std::uint32_t>(random());
      std::vector<std::uint32_t> picture(static_cast<std::size_t>(c.rowLength * c.height));
      // Dark and bright pixels, so that some sums pass 255; the padding past each row stays as it is.
      for (auto& p : picture) p = static_cast<std::uint32_t>(random()) & (random() % 2 ? 0xFFFFFFFF : 0x3F3F3F3F);
      const auto before = picture;
      const bool opaque = addScaledUp(small, c.smallWidth, c.smallHeight,
                                      {picture.data(), c.width, c.height, c.rowLength}, scratch, swap);
      bool allOpaque = true;
      double worst = 0;
      for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.rowLength; ++x) {
          const auto i = indexOf(x, y, c.rowLength);
          if (x >= c.width) {
            ASSERT_EQ(picture[i], before[i]) << "past the row's end, at " << x << ", " << y;
            continue;
          }
          for (int k = 0; k < 4; ++k) {
            const double want = std::min(((before[i] >> (8 * k)) & 0xFF) +
                                             sampled(small, c.smallWidth, c.smallHeight, c.width, c.height, x, y, k),
                                         255.0);
            const int at = swap && k != 1 && k != 3 ? 2 - k : k;
            const auto got = static_cast<int>((picture[i] >> (8 * at)) & 0xFF);
            worst = std::max(worst, std::abs(got - want));
          }
          allOpaque = allOpaque && (picture[i] >> 24) == 0xFF;
        }
      }
      // Rounded twice, across and down, with weights in 1/256ths.
      EXPECT_LE(worst, 1.5) << "levels from exact linear filtering";
      EXPECT_EQ(opaque, allOpaque);
    }
  }
  // A picture that ends opaque everywhere says so.
  std::vector<std::uint32_t> small(4, 0xFF000000), picture(12, 0x00102030);
  EXPECT_TRUE(addScaledUp(small, 2, 2, {picture.data(), 4, 3, 4}, scratch));
  EXPECT_EQ(picture[5], 0xFF102030u);
}

}  // namespace
}  // namespace view
