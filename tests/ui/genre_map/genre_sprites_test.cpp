// The star images, the label cache and the corner marks.
#include "ui/genre_map/genre_sprites.hpp"

#include <cmath>

#include <cairo.h>
#include <gtest/gtest.h>

#include "base/loop.hpp"

namespace ui::genre_map {
namespace {

TEST(StarSprites, AreMadeOnceAtEverySizeFromTheirFormulas) {
  const auto sizes = StarSprites::sizes();
  EXPECT_EQ(sizes.front(), 14);
  EXPECT_EQ(sizes.back(), 345);
  for (std::size_t i = 1; i + 1 < sizes.size(); ++i)
    EXPECT_NEAR(sizes[i] / static_cast<double>(sizes[i - 1]), 1.07, 0.05);

  const int n = 192;
  const auto halo = StarSprites::render(false, n), core = StarSprites::render(true, n);
  const auto at = [&](const std::vector<std::uint8_t>& image, int i, int j) { return image[j * n + i]; };
  // Corners of the halo (r above 1) and the core beyond r = 0.3 are clear; both centres are nearly full.
  EXPECT_EQ(at(halo, 0, 0), 0);
  EXPECT_EQ(at(halo, n - 1, n - 1), 0);
  EXPECT_EQ(at(core, n / 2 + static_cast<int>(0.31 * n / 2), n / 2), 0);
  EXPECT_GE(at(halo, n / 2, n / 2), 250);
  EXPECT_GE(at(core, n / 2, n / 2), 250);
  // The spikes run along the axes, not the diagonals.
  EXPECT_GT(at(halo, n / 2 + 50, n / 2), at(halo, n / 2 + 35, n / 2 + 35));

  auto first = StarSprites::load();
  auto second = StarSprites::load();
  const auto a = base::runSync(std::move(first)), b = base::runSync(std::move(second));
  EXPECT_EQ(a.get(), b.get());
  ASSERT_EQ(a->buckets().size(), sizes.size());
  EXPECT_EQ(a->nearest(10).size, 14);
  EXPECT_EQ(a->nearest(1000).size, 345);
  const auto& bucket = a->nearest(100);
  EXPECT_EQ(cairo_image_surface_get_width(bucket.halo.get()), bucket.size);
  EXPECT_EQ(cairo_image_surface_get_format(bucket.core.get()), CAIRO_FORMAT_A8);
}

TEST(LabelCache, LaysEachKeyOutOnceAndKeepsOnlyTheCurrentReadout) {
  LabelCache cache;
  const view::TextStyle style;
  const auto& rock = cache.get("body|ROCK", "ROCK", style);
  EXPECT_EQ(cache.get("body|ROCK", "ignored", style).native(), rock.native());
  EXPECT_EQ(cache.size(), 1u);
  const void* readout = cache.slot("AZ 040\xC2\xB0", style).native();
  EXPECT_EQ(cache.slot("AZ 040\xC2\xB0", style).native(), readout);
  EXPECT_EQ(cache.size(), 2u);
  cache.slot("AZ 041\xC2\xB0", style);
  EXPECT_EQ(cache.size(), 2u);
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_NE(cache.get("body|ROCK", "ROCK", style).native(), nullptr);
}

TEST(CornerTicks, MarkTheBoxCorners3PxOutsideWith8PxArms) {
  // A 100 × 40 box drawn 10 px into a surface: the top-left mark runs from (5, −3) to (−3, −3) to (−3, 5).
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 130, 70);
  cairo_t* cr = cairo_create(surface);
  cairo_translate(cr, 10.5, 10.5);
  {
    view::Canvas canvas(cr, 1);
    paintCornerTicks(canvas, {100, 40}, view::Color(0xFF8C8995));
  }
  cairo_surface_flush(surface);
  const auto alpha = [&](int x, int y) {
    const auto* row = cairo_image_surface_get_data(surface) + (y + 10) * cairo_image_surface_get_stride(surface);
    return row[(x + 10) * 4 + 3];
  };
  EXPECT_GT(alpha(-3, -3), 0);
  EXPECT_GT(alpha(5, -3), 0);
  EXPECT_GT(alpha(-3, 5), 0);
  EXPECT_EQ(alpha(7, -3), 0);
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_GT(alpha(103, 43), 0);
  EXPECT_EQ(alpha(50, -3), 0);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

}  // namespace
}  // namespace ui::genre_map
