#include "view/mesh_canvas.hpp"

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "view/testing/tester.hpp"

namespace view {
namespace {

std::uint8_t red(std::uint32_t p) { return (p >> 16) & 0xFF; }
std::uint8_t green(std::uint32_t p) { return (p >> 8) & 0xFF; }
std::uint8_t blue(std::uint32_t p) { return p & 0xFF; }
std::uint8_t alpha(std::uint32_t p) { return p >> 24; }

/// Rasterises one frame; none when this machine has no off-screen OpenGL.
std::optional<Image> raster(MeshCanvas& canvas, MeshRenderer& renderer) {
  auto task = renderer.render(canvas.finish());
  EXPECT_TRUE(base::runUntil([&] { return task.ready(); }));
  if (!base::runSync(std::move(task))) return std::nullopt;
  EXPECT_TRUE(base::runUntil([&] { return static_cast<bool>(renderer.source()->latest()); }));
  return renderer.source()->latest();
}

TEST(MeshCanvas, RecordsDevicePixelsThroughItsTransforms) {
  MeshCanvas canvas({100, 50}, 2);
  canvas.translate(10, 5);
  canvas.save();
  canvas.scale(2, 2);
  const float xy[] = {0, 0, 1, 0, 0, 1};
  const std::uint32_t colours[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
  const std::uint16_t indices[] = {0, 1, 2, 0, 1, 7};  // the second names a vertex that was not given
  canvas.drawTriangles(xy, colours, indices, MeshBlend::plus);
  canvas.restore();
  canvas.fillRect({0, 0, 1, 1}, 0x80FFFFFF);
  const auto frame = canvas.finish();
  EXPECT_EQ(frame->width, 200);
  EXPECT_EQ(frame->height, 100);
  ASSERT_EQ(frame->draws.size(), 2u);
  EXPECT_EQ(frame->draws[0].count, 3u) << "the bad triangle is left out";
  EXPECT_EQ(frame->draws[0].blend, MeshBlend::plus);
  // (1, 0) scaled by 2, moved by (10, 5), then at 2 device pixels a pixel.
  EXPECT_FLOAT_EQ(frame->vertices[1].x, 24);
  EXPECT_FLOAT_EQ(frame->vertices[1].y, 10);
  EXPECT_EQ(frame->vertices[1].g, 0xFF);
  EXPECT_EQ(frame->vertices.back().a, 0x80);
  EXPECT_FLOAT_EQ(frame->vertices.back().x, 20) << "restore dropped the scale";
  EXPECT_TRUE(canvas.finish()->draws.empty()) << "finish empties the canvas";
}

TEST(MeshCanvas, RastersUprightWithBothBlendsAndCoversEachPixelOnce) {
  auto renderer = base::make<MeshRenderer>();
  MeshCanvas canvas({64, 32}, 1);
  canvas.fillRect({0, 0, 64, 32}, 0xFF000040);
  canvas.fillRect({0, 0, 64, 8}, 0xFFFF0000);  // the top rows
  // Two additive halves of red over each other sum to a full red.
  canvas.fillRect({0, 16, 16, 8}, 0xFF800000, MeshBlend::plus);
  canvas.fillRect({0, 16, 16, 8}, 0xFF800000, MeshBlend::plus);
  // A normal half-transparent green over the dark blue.
  canvas.fillRect({16, 16, 16, 8}, 0x8000FF00);
  // An additive stroke whose path runs over itself: where it crosses it is lit once, as along a plain stretch.
  Path cross;
  cross.moveTo({36, 12}).lineTo({60, 30}).lineTo({60, 12}).lineTo({36, 30});
  canvas.strokePath(cross, 4, 0xFF404040, MeshBlend::plus);
  const auto image = raster(canvas, *renderer);
  if (!image) GTEST_SKIP() << "no OpenGL here: " << renderer->problem();
  ASSERT_EQ(image->width(), 64);
  EXPECT_EQ(red(image->pixel(4, 2)), 0xFF) << "drawn rows come out at the top";
  EXPECT_EQ(blue(image->pixel(4, 28)), 0x40);
  EXPECT_GE(red(image->pixel(8, 20)), 0xFE);
  EXPECT_NEAR(green(image->pixel(24, 20)), 0x80, 2);
  EXPECT_NEAR(blue(image->pixel(24, 20)), 0x20, 2);
  EXPECT_EQ(alpha(image->pixel(24, 20)), 0xFF);
  EXPECT_EQ(red(image->pixel(48, 21)), 0x40) << "the crossing is not lit twice";
  EXPECT_NEAR(red(image->pixel(60, 21)), 0x40, 1) << "the sharp corner's round join is lit once";
}

TEST(MeshCanvas, EachStrokePaintsItsOwnPixelsAfterMany) {
  auto renderer = base::make<MeshRenderer>();
  MeshCanvas canvas({40, 40}, 1);
  canvas.fillRect({0, 0, 40, 40}, 0xFF000000);
  const auto stroke = [&](double y, std::uint32_t colour) {
    Path line;
    line.moveTo({2, y}).lineTo({38, y});
    canvas.strokePath(line, 2, colour, MeshBlend::plus);
  };
  // Over the same pixels, each stroke lights them again.
  stroke(4, 0xFF400000);
  stroke(4, 0xFF400000);
  // Hundreds of strokes elsewhere, then three on fresh pixels: the marks they leave never stop a later one.
  for (int i = 0; i < 300; ++i) stroke(10, 0xFF000001);
  for (int i = 0; i < 3; ++i) stroke(16, 0xFF200000);
  // A stroke through the notch of a U filled after it: the notch keeps the stroke's colour only.
  stroke(26, 0xFF000080);
  Path u;
  u.moveTo({2, 20}).lineTo({10, 20}).lineTo({10, 34}).lineTo({30, 34}).lineTo({30, 20}).lineTo({38, 20});
  u.lineTo({38, 38}).lineTo({2, 38}).close();
  canvas.fillPath(u, 0xFF00FF00);
  const auto image = raster(canvas, *renderer);
  if (!image) GTEST_SKIP() << "no OpenGL here: " << renderer->problem();
  EXPECT_EQ(red(image->pixel(20, 4)), 0x80);
  EXPECT_EQ(blue(image->pixel(20, 10)), 0xFF);
  EXPECT_EQ(red(image->pixel(20, 16)), 0x60);
  EXPECT_EQ(green(image->pixel(20, 26)), 0x00) << "the notch is outside the fill";
  EXPECT_EQ(blue(image->pixel(20, 26)), 0x80);
  EXPECT_EQ(green(image->pixel(5, 30)), 0xFF);
}

TEST(MeshCanvas, FillsConcavePathsAndPaintsRadialGradients) {
  auto renderer = base::make<MeshRenderer>();
  MeshCanvas canvas({60, 40}, 1);
  canvas.fillRect({0, 0, 60, 40}, 0xFF000000);
  // A U: its notch stays empty.
  Path u;
  u.moveTo({2, 2})
      .lineTo({10, 2})
      .lineTo({10, 30})
      .lineTo({20, 30})
      .lineTo({20, 2})
      .lineTo({28, 2})
      .lineTo({28, 38})
      .lineTo({2, 38})
      .close();
  canvas.fillPath(u, 0xFFFFFFFF);
  // A white-to-clear radial disc under a stretch: an ellipse twice as wide as it is high.
  canvas.save();
  canvas.translate(45, 20);
  canvas.scale(2, 1);
  canvas.fillCircle({0, 0}, 6, RadialPaint{.centre = {0, 0}, .radius = 6, .stops = {{0, 0xFFFFFFFF}, {1, 0x00FFFFFF}}},
                    MeshBlend::plus);
  canvas.restore();
  // A diamond filled from its middle in one pass: the wedge that closes it too.
  Path diamond;
  diamond.moveTo({45, 2}).lineTo({52, 8}).lineTo({45, 14}).lineTo({38, 8});
  canvas.fillAround(diamond, {45, 8}, RadialPaint{.centre = {45, 8}, .radius = 9, .stops = {{0, 0xFF00FF00}}},
                    MeshBlend::plus);
  const auto image = raster(canvas, *renderer);
  if (!image) GTEST_SKIP() << "no OpenGL here: " << renderer->problem();
  EXPECT_EQ(green(image->pixel(41, 5)), 0xFF) << "the closing wedge";
  EXPECT_EQ(green(image->pixel(47, 10)), 0xFF);
  EXPECT_EQ(green(image->pixel(39, 3)), 0x00) << "outside the diamond";
  EXPECT_EQ(red(image->pixel(5, 20)), 0xFF);
  EXPECT_EQ(red(image->pixel(15, 15)), 0x00) << "the notch";
  EXPECT_EQ(red(image->pixel(15, 35)), 0xFF);
  EXPECT_GT(red(image->pixel(45, 20)), 0xE0) << "bright in the middle";
  const auto half = red(image->pixel(51, 20));
  EXPECT_NEAR(half, 0x80, 0x10) << "half way along the long axis";
  EXPECT_NEAR(red(image->pixel(45, 23)), half, 0x10) << "as far along the short one";
  EXPECT_EQ(red(image->pixel(45, 30)), 0x00) << "nothing beyond the ellipse";
}

TEST(MeshCanvas, AViewShowsRenderedFramesThroughItsTexture) {
  auto renderer = base::make<MeshRenderer>();
  MeshCanvas canvas({20, 10}, 1);
  canvas.fillRect({0, 0, 20, 10}, 0xFF00FF00);
  if (!raster(canvas, *renderer)) GTEST_SKIP() << "no OpenGL here: " << renderer->problem();
  Tester t(Texture{.source = renderer->source()}, {.size = {20, 10}});
  t.pump();
  EXPECT_EQ(t.image().pixel(10, 5), 0xFF00FF00u);
}

}  // namespace
}  // namespace view
