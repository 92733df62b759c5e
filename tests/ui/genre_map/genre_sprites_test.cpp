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

  // The core keeps only its square that is not clear, and every pixel of that as rendered.
  for (const auto& b : a->buckets()) {
    SCOPED_TRACE(b.size);
    const int side = b.size - 2 * b.coreInset;
    ASSERT_EQ(cairo_image_surface_get_width(b.core.get()), side);
    EXPECT_LT(side, b.size / 2 + 2);
    const auto full = StarSprites::render(true, b.size);
    cairo_surface_flush(b.core.get());
    const auto* kept = cairo_image_surface_get_data(b.core.get());
    const int stride = cairo_image_surface_get_stride(b.core.get());
    std::size_t lost = 0, changed = 0;
    for (int j = 0; j < b.size; ++j)
      for (int i = 0; i < b.size; ++i) {
        const int x = i - b.coreInset, y = j - b.coreInset;
        const auto v = full[static_cast<std::size_t>(j) * b.size + i];
        if (x < 0 || y < 0 || x >= side || y >= side)
          lost += v;
        else
          changed += v != kept[y * stride + x];
      }
    EXPECT_EQ(lost, 0u);
    EXPECT_EQ(changed, 0u);
  }
}

TEST(LabelCache, AFramesAllowanceHoldsBackLabelsWhichThenFadeInWhileStepsStandInForEachOther) {
  LabelCache cache;
  const view::TextStyle style;
  cache.startFrame(1, 2);
  // Within the allowance labels come at once; beyond it they wait, but for an emphasised one.
  EXPECT_EQ(cache.label(0, false, 8, "ROCK", style).shown, 1);
  EXPECT_NE(cache.label(1, false, 5, "BLUES", style).layout, nullptr);
  EXPECT_EQ(cache.label(2, false, 8, "JAZZ", style).layout, nullptr);
  EXPECT_NE(cache.label(3, true, 8, "SOUL", style).layout, nullptr);
  EXPECT_TRUE(cache.waiting());
  EXPECT_EQ(cache.size(), 3u);

  // The next frame lays the waiting one out, fading in from then; a new step of a label laid out before stands
  // in with that one until its own turn.
  cache.startFrame(1.1, 1);
  const auto jazz = cache.label(2, false, 8, "JAZZ", style);
  ASSERT_NE(jazz.layout, nullptr);
  EXPECT_EQ(jazz.shown, 0);
  const auto blues = cache.label(1, false, 7, "BLUES", style);
  EXPECT_EQ(blues.layout, cache.label(1, false, 5, "BLUES", style).layout);
  EXPECT_EQ(blues.shown, 1);
  EXPECT_TRUE(cache.waiting());

  cache.startFrame(1.1 + LabelCache::kFadeIn / 2, 1);
  EXPECT_NEAR(cache.label(2, false, 8, "JAZZ", style).shown, 0.5, 1e-9);
  EXPECT_NE(cache.label(1, false, 7, "BLUES", style).layout, cache.label(1, false, 5, "BLUES", style).layout);
  cache.startFrame(2, 1);
  EXPECT_EQ(cache.label(2, false, 8, "JAZZ", style).shown, 1);
  EXPECT_FALSE(cache.waiting());

  // Without an allowance (frames that may not follow soon) every label is laid out and shown at once.
  cache.clear();
  cache.startFrame(3, std::nullopt);
  for (int body = 0; body < 40; ++body) EXPECT_EQ(cache.label(body, false, 4, "GENRE", style).shown, 1);
  EXPECT_FALSE(cache.waiting());
  EXPECT_EQ(cache.size(), 40u);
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
