#include "view/mesh_canvas.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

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

TEST(MeshCanvas, ASmoothStrokeIsOneBandWithMitresLitOnceAndRoundWhereItTurnsSharply) {
  auto renderer = base::make<MeshRenderer>();
  MeshCanvas canvas({64, 64}, 1);
  canvas.fillRect({0, 0, 64, 64}, 0xFF000000);
  // A ring of 64 corners, radius 24 and 6 wide about (32, 32); then an open line with one sharp corner.
  constexpr int kCorners = 64;
  Path ring;
  for (int i = 0; i < kCorners; ++i) {
    const double t = 2 * 3.141592653589793 * i / kCorners;
    const Point at{32 + 24 * std::cos(t), 32 + 24 * std::sin(t)};
    if (i == 0)
      ring.moveTo(at);
    else
      ring.lineTo(at);
  }
  ring.close();
  canvas.strokePath(ring, 6, 0xFF400000, MeshBlend::plus);
  const auto ringTriangles = canvas.finish()->draws.back().count / 3;
  EXPECT_EQ(ringTriangles, 2u * kCorners) << "two triangles a segment, and no joins of their own";

  canvas.fillRect({0, 0, 64, 64}, 0xFF000000);
  canvas.strokePath(ring, 6, 0xFF400000, MeshBlend::plus);
  Path corner;
  corner.moveTo({20, 20}).lineTo({44, 20}).lineTo({20, 30});
  canvas.strokePath(corner, 4, 0xFF004000, MeshBlend::plus);
  const auto image = raster(canvas, *renderer);
  if (!image) GTEST_SKIP() << "no OpenGL here: " << renderer->problem();
  // Along the ring, between corners and at them, at its middle and just inside both edges: lit once.
  for (int i = 0; i < 4 * kCorners; ++i) {
    const double t = 2 * 3.141592653589793 * i / (4 * kCorners);
    for (const double r : {22.2, 24.0, 25.8}) {
      const int x = static_cast<int>(std::floor(32 + r * std::cos(t))),
                y = static_cast<int>(std::floor(32 + r * std::sin(t)));
      SCOPED_TRACE(testing::Message() << "at " << x << ", " << y);
      if (y >= 18 && y <= 33 && x >= 17 && x <= 47) continue;  // where the corner's line runs
      EXPECT_EQ(red(image->pixel(x, y)), 0x40);
    }
    const int x = static_cast<int>(std::floor(32 + 28.5 * std::cos(t))),
              y = static_cast<int>(std::floor(32 + 28.5 * std::sin(t)));
    EXPECT_EQ(red(image->pixel(x, y)), 0x00) << "beyond the outer edge, at " << x << ", " << y;
  }
  EXPECT_EQ(green(image->pixel(44, 20)), 0x40) << "the sharp corner, lit once";
  EXPECT_EQ(green(image->pixel(45, 19)), 0x40) << "its round join reaches past the corner";
  EXPECT_EQ(green(image->pixel(48, 20)), 0x00) << "where a mitre would reach";
}

TEST(MeshCanvas, SoftDrawsArePlannedIntoOnePictureWhenAllAfterTheBottomIsAdditive) {
  using Blend = MeshBlend;
  struct Step {
    bool soft;
    Blend blend;
  };
  struct Case {
    const char* name;
    int divisor;
    std::vector<Step> steps;
    SoftPlan plan;
  };
  const Case cases[] = {
      {"bottom, sharp additive, soft additive",
       4,
       {{true, Blend::over}, {false, Blend::plus}, {true, Blend::plus}},
       {.under = 1, .firstOver = 2, .over = true, .merged = true, .additiveAbove = true}},
      {"bottom and additive only",
       4,
       {{true, Blend::over}, {true, Blend::over}, {false, Blend::plus}},
       {.under = 2, .firstOver = 3, .over = false, .merged = false, .additiveAbove = true}},
      {"a normal sharp draw before the soft additive ones",
       4,
       {{true, Blend::over}, {false, Blend::over}, {true, Blend::plus}, {false, Blend::plus}},
       {.under = 1, .firstOver = 2, .over = true, .merged = false}},
      {"a normal draw after them",
       4,
       {{true, Blend::over}, {true, Blend::plus}, {false, Blend::plus}, {true, Blend::plus}, {false, Blend::over}},
       {.under = 2, .firstOver = 3, .over = false, .merged = false}},
      {"no bottom",
       4,
       {{false, Blend::over}, {true, Blend::plus}},
       {.under = 0, .firstOver = 1, .over = true, .merged = false}},
      {"full size", 1, {{true, Blend::over}, {true, Blend::plus}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MeshCanvas canvas({40, 20}, 1);
    for (const auto& step : c.steps) {
      if (step.soft) canvas.beginSoft(c.divisor);
      canvas.fillRect({0, 0, 40, 20}, 0xFF102030, step.blend);
      canvas.endSoft();
    }
    const auto plan = planSoft(*canvas.finish());
    EXPECT_EQ(plan.under, c.plan.under);
    EXPECT_EQ(plan.over, c.plan.over);
    if (c.plan.over) EXPECT_EQ(plan.firstOver, c.plan.firstOver);
    EXPECT_EQ(plan.merged, c.plan.merged);
    EXPECT_EQ(plan.additiveAbove, c.plan.additiveAbove);
  }
}

TEST(MeshCanvas, OnlyAClosedStrokeThatCannotOverlapItselfIsDrawnWithoutTheStencil) {
  // Loops about (32, 32) of `corners` points, `turns` times round, their radius wobbling by `wobble` five times.
  const auto loop = [](int corners, double radius, double wobble, int turns = 1, bool repeatFirst = false) {
    Path p;
    for (int i = 0; i <= corners; ++i) {
      if (i == corners && !repeatFirst) break;
      const double t = 2 * 3.141592653589793 * turns * (i % corners) / corners;
      const double r = radius + wobble * std::sin(5 * t);
      const Point at{32 + r * std::cos(t), 32 + r * std::sin(t)};
      if (i == 0)
        p.moveTo(at);
      else
        p.lineTo(at);
    }
    return p.close();
  };
  Path twoRings = loop(64, 24, 0);
  const Path inner = loop(64, 12, 0);
  for (const auto& step : inner.steps()) {
    if (step.op == Path::Op::move) twoRings.moveTo(step.a);
    if (step.op == Path::Op::line) twoRings.lineTo(step.a);
  }
  Path arc;
  arc.moveTo({8, 32}).lineTo({32, 8}).lineTo({56, 32});
  struct Case {
    const char* what = "";
    Path path;
    double width = 0;
    bool stencil = false;
  };
  const Case cases[] = {
      {"a smooth ring", loop(64, 24, 0), 6, false},
      {"a ring whose last point is its first", loop(64, 24, 0, 1, true), 6, false},
      {"a ring wobbling in and out", loop(96, 22, 3), 4, false},
      {"a band wider than the ring is round", loop(64, 6, 0), 16, true},
      {"a wobble sharper than the band is wide", loop(96, 22, 3), 14, true},
      {"a loop going round twice", loop(128, 20, 0, 2), 4, true},
      {"two rings in one path", twoRings, 4, true},
      {"an open line", arc, 4, true},
  };
  MeshCanvas canvas({64, 64}, 1);
  for (const auto& c : cases) {
    canvas.strokePath(c.path, c.width, 0xFF400000, MeshBlend::plus);
    const auto frame = canvas.finish();
    ASSERT_EQ(frame->draws.size(), 1u) << c.what;
    EXPECT_EQ(frame->draws[0].kind == MeshFrame::Kind::cover, c.stencil) << c.what;
  }
  // Drawn, each is lit once wherever it reaches: the wobbling ring without the stencil, the one going round twice
  // with it.
  auto renderer = base::make<MeshRenderer>();
  for (const auto* c : {&cases[2], &cases[5]}) {
    canvas.fillRect({0, 0, 64, 64}, 0xFF000000);
    canvas.strokePath(c->path, c->width, 0xFF400000, MeshBlend::plus);
    const auto image = raster(canvas, *renderer);
    if (!image) GTEST_SKIP() << "no OpenGL here: " << renderer->problem();
    int lit = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const auto r = red(image->pixel(x, y));
        EXPECT_LE(r, 0x40) << c->what << " lit twice at " << x << ", " << y;
        lit += r == 0x40;
      }
    EXPECT_GT(lit, 300) << c->what;
  }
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

TEST(MeshCanvas, GradientsPaintTheirStopsAndOneClearBeyondItsCircleIsDrawnAsTheSquareAroundIt) {
  // A fog-like falloff of eight stops that ends clear, and beside it a gradient that ends in a colour; then a third
  // circle: each gradient of a frame has its own colours.
  const std::vector<Gradient::Stop> falloff = {{0.0, 0xFFFF8000},  {0.12, 0xF2FF8000}, {0.25, 0xD9FF8000},
                                               {0.4, 0xB0FF8000},  {0.55, 0x80FF8000}, {0.7, 0x50FF8000},
                                               {0.85, 0x28FF8000}, {1.0, 0x00FF8000}};
  const std::vector<Gradient::Stop> ending = {{0.0, 0xFF0000FF}, {0.5, 0x800000FF}, {1.0, 0x4000FF00}};
  MeshCanvas canvas({200, 100}, 1);
  canvas.fillRect({0, 0, 200, 100}, 0xFF000000);
  canvas.fillCircle({50, 50}, 45, RadialPaint{.centre = {50, 50}, .radius = 45, .stops = falloff}, MeshBlend::plus);
  canvas.fillCircle({150, 50}, 45, RadialPaint{.centre = {150, 50}, .radius = 45, .stops = ending}, MeshBlend::over);
  canvas.fillCircle({100, 10}, 8, RadialPaint{.centre = {100, 10}, .radius = 8, .stops = {{0, 0xFF00FF00}, {1, 0}}},
                    MeshBlend::plus);
  const auto frame = canvas.finish();
  ASSERT_EQ(frame->draws.size(), 4u);
  EXPECT_EQ(frame->draws[1].count, 6u) << "two triangles: the square around a circle clear beyond it";
  EXPECT_GT(frame->draws[2].count, 6u * 3) << "a gradient that ends in a colour stops at its circle";
  auto renderer = base::make<MeshRenderer>();
  auto task = renderer->render(frame);
  ASSERT_TRUE(base::runUntil([&] { return task.ready(); }));
  if (!base::runSync(std::move(task))) GTEST_SKIP() << "no OpenGL here: " << renderer->problem();
  ASSERT_TRUE(base::runUntil([&] { return static_cast<bool>(renderer->source()->latest()); }));
  const auto image = renderer->source()->latest();
  // The premultiplied colour of `stops` at t, over black.
  const auto expected = [](const std::vector<Gradient::Stop>& stops, double t, int shift) {
    std::size_t next = 0;
    while (next < stops.size() && stops[next].at < t) ++next;
    const auto channel = [&](std::size_t i) {
      const Color c = stops[i].color;
      return ((c.argb >> shift) & 0xFF) * c.alpha();
    };
    if (next == 0) return channel(0);
    if (next == stops.size()) return channel(stops.size() - 1);
    const double f = (t - stops[next - 1].at) / (stops[next].at - stops[next - 1].at);
    return channel(next - 1) + (channel(next) - channel(next - 1)) * f;
  };
  double worst = 0;
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 200; ++x) {
      const bool left = x < 100;
      const double t = std::hypot(x + 0.5 - (left ? 50 : 150), y + 0.5 - 50) / 45;
      if (std::abs(t - 1) * 45 < 1.5 || (x >= 90 && x < 110 && y < 20)) continue;  // the rims, the small circle
      const auto p = image.pixel(x, y);
      if (t > 1) {
        EXPECT_EQ(p, 0xFF000000u) << "beyond the circles, at " << x << ", " << y;
        continue;
      }
      for (int shift : {0, 8, 16})
        worst = std::max(worst,
                         std::abs(static_cast<int>((p >> shift) & 0xFF) - expected(left ? falloff : ending, t, shift)));
    }
  }
  EXPECT_LE(worst, 2) << "levels from the stops' colours";
  EXPECT_GT(green(image.pixel(100, 10)), 0xE0);
}

TEST(MeshCanvas, SoftLayersScaledUpMatchTheirFullSizeAndWhatFollowsStaysSharp) {
  auto renderer = base::make<MeshRenderer>();
  // A haze from beyond the top left corner, then a sharp line; 51 × 31 is odd, so the smaller picture's pixels are
  // not whole pixels of the frame, and none of them may reach past its edge.
  // The line normal or additive: over an additive line the smaller picture may be added last (as a software
  // rasteriser has it done), over a normal one it may not.
  const auto picture = [&](int divisor, MeshBlend line) {
    MeshCanvas canvas({51, 31}, 1);
    canvas.beginSoft(divisor);
    canvas.fillRect({0, 0, 51, 31}, 0xFF000020);
    canvas.fillCircle({-10, 0}, 70,
                      RadialPaint{.centre = {-10, 0}, .radius = 70, .stops = {{0, 0xFFFFFFFF}, {1, 0x00FFFFFF}}},
                      MeshBlend::plus);
    // A hard edge among the soft layers, which the smaller picture blurs.
    canvas.fillRect({40, 0, 1, 31}, 0xFF00FF00);
    canvas.endSoft();
    canvas.fillRect({20, 0, 1, 31}, 0xFFFF0000, line);
    return raster(canvas, *renderer);
  };
  for (const auto line : {MeshBlend::over, MeshBlend::plus}) {
    SCOPED_TRACE(line == MeshBlend::plus ? "an additive line" : "a normal line");
    const auto full = picture(1, line);
    if (!full) GTEST_SKIP() << "no OpenGL here: " << renderer->problem();
    const auto half = picture(2, line);
    ASSERT_TRUE(half);
    ASSERT_EQ(half->width(), 51);
    int worst = 0;
    for (int y = 0; y < 31; ++y) {
      if (line == MeshBlend::over)
        EXPECT_EQ(half->pixel(20, y), 0xFFFF0000u) << "the line drawn after the mark, at row " << y;
      else
        EXPECT_EQ(red(half->pixel(20, y)), 0xFF) << "the line, at row " << y;
      for (int x = 0; x < 51; ++x) {
        const auto a = half->pixel(x, y), b = full->pixel(x, y);
        EXPECT_EQ(a >> 24, 0xFFu) << x << ", " << y;
        if ((line == MeshBlend::over && x == 20) || std::abs(x - 40) <= 3) continue;
        for (int shift : {0, 8, 16})
          worst =
              std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
      }
    }
    EXPECT_LE(worst, 3) << "the scaled-up haze strays from the full-size one";
    EXPECT_EQ(green(full->pixel(40, 15)), 0xFF);
    EXPECT_LT(green(half->pixel(40, 15)), 0xF0) << "the soft layers were drawn at full size";
  }
}

TEST(MeshCanvas, SoftDrawsAmongSharpOnesAreDrawnSmallerOnlyWhenAllAfterThemIsAdditive) {
  auto renderer = base::make<MeshRenderer>();
  // A soft background, a sharp line, then soft and additive draws (a haze with a hard edge in it), then a sharp
  // line: additive, so those soft draws can be summed in a smaller picture and added at the end; or normal, which
  // they may not be put after. The background's smaller picture and theirs lie side by side and must not mix.
  const auto picture = [&](int divisor, MeshBlend last) {
    MeshCanvas canvas({51, 31}, 1);
    canvas.beginSoft(divisor);
    canvas.fillRect({0, 0, 51, 31}, 0xFF000020);
    canvas.endSoft();
    canvas.fillRect({30, 0, 1, 31}, 0xFF202020, MeshBlend::plus);
    canvas.beginSoft(divisor);
    canvas.fillCircle({-10, 0}, 70,
                      RadialPaint{.centre = {-10, 0}, .radius = 70, .stops = {{0, 0xC0FFFFFF}, {1, 0x00FFFFFF}}},
                      MeshBlend::plus);
    canvas.fillRect({40, 0, 1, 31}, 0xFF00FF00, MeshBlend::plus);
    canvas.endSoft();
    canvas.fillRect({10, 0, 1, 31}, 0xFF0000FF, last);
    return raster(canvas, *renderer);
  };
  for (const auto last : {MeshBlend::plus, MeshBlend::over}) {
    SCOPED_TRACE(last == MeshBlend::plus ? "additive after" : "normal after");
    const auto full = picture(1, last);
    if (!full) GTEST_SKIP() << "no OpenGL here: " << renderer->problem();
    const auto soft = picture(2, last);
    ASSERT_TRUE(soft);
    if (last == MeshBlend::over) {
      EXPECT_EQ(soft->pixel(10, 15), 0xFF0000FFu) << "the haze was put over the line drawn after it";
      EXPECT_EQ(soft->pixel(40, 15), full->pixel(40, 15)) << "drawn at full size in its place";
      continue;
    }
    EXPECT_LT(green(soft->pixel(40, 15)), 0xF0) << "the soft draws were drawn at full size";
    for (int y = 0; y < 31; ++y)
      for (int x = 0; x < 51; ++x) {
        if (std::abs(x - 40) <= 3) continue;
        const auto a = soft->pixel(x, y), b = full->pixel(x, y);
        EXPECT_EQ(alpha(a), 0xFF);
        for (int shift : {0, 8, 16})
          ASSERT_LE(std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)), 3)
              << x << ", " << y;
      }
  }
}

TEST(MeshCanvas, ANextFrameIsRecordedIntoTheLastOnesStorageOnlyOnceNothingHoldsIt) {
  auto renderer = base::make<MeshRenderer>();
  const auto record = [](MeshCanvas& canvas, std::uint32_t colour) {
    canvas.fillRect({0, 0, 8, 8}, colour);
    canvas.fillRect({2, 2, 4, 4}, 0xFF00FF00, MeshBlend::plus);
  };
  MeshCanvas first({8, 8}, 1);
  record(first, 0xFFFF0000);
  auto held = first.finish();
  auto task = renderer->render(held);
  ASSERT_TRUE(base::runUntil([&] { return task.ready(); }));
  if (!base::runSync(std::move(task))) GTEST_SKIP() << "no OpenGL here: " << renderer->problem();
  EXPECT_FALSE(renderer->takeSpare()) << "a frame still held is never handed out to be written";

  MeshCanvas second({8, 8}, 1);
  record(second, 0xFF0000FF);
  auto drawn = second.finish();
  const auto* secondStorage = drawn->vertices.data();
  held.reset();
  auto again = renderer->render(std::move(drawn));
  ASSERT_TRUE(base::runUntil([&] { return again.ready(); }));
  ASSERT_TRUE(base::runSync(std::move(again)));
  auto spare = renderer->takeSpare();
  ASSERT_TRUE(spare);
  EXPECT_EQ(spare->vertices.data(), secondStorage);
  MeshCanvas third({8, 8}, 1);
  third.reuse(std::move(spare));
  record(third, 0xFFFFFFFF);
  const auto frame = third.finish();
  EXPECT_EQ(frame->vertices.data(), secondStorage) << "recorded into the spare's storage";
  EXPECT_EQ(frame->draws.size(), 2u) << "nothing of the frame before is left";
  EXPECT_EQ(frame->vertices.size(), 8u);
  EXPECT_EQ(frame->vertices[0].b, 0xFF);
  EXPECT_EQ(frame->vertices[0].r, 0xFF);
}

TEST(MeshCanvas, APictureStillHeldIsNeverReadIntoAgainWhileLaterFramesArePublished) {
  auto renderer = base::make<MeshRenderer>();
  // Frames of their own colours over a soft haze (the summed path on a software rasteriser); the first few
  // pictures are held, more of them than the renderer keeps, while later ones come.
  const auto frame = [&](std::uint32_t colour) {
    MeshCanvas canvas({40, 30}, 1);
    canvas.beginSoft(4);
    canvas.fillRect({0, 0, 40, 30}, 0xFF000000);
    canvas.endSoft();
    canvas.fillRect({0, 0, 40, 30}, colour, MeshBlend::plus);
    return raster(canvas, *renderer);
  };
  const std::uint32_t colours[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF};
  std::vector<Image> held;
  for (const auto colour : colours) {
    auto image = frame(colour);
    if (!image) GTEST_SKIP() << "no OpenGL here: " << renderer->problem();
    held.push_back(*image);
  }
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(frame(i % 2 ? 0xFFFFFFFF : 0xFF808080));
  for (std::size_t i = 0; i < held.size(); ++i)
    for (const auto [x, y] : {std::pair{0, 0}, {39, 29}, {20, 15}})
      EXPECT_EQ(held[i].pixel(x, y), colours[i]) << "picture " << i << " at " << x << ", " << y;
  // Once let go of, pictures are read into again, and each frame still shows its own colour.
  held.clear();
  for (const auto colour : colours) {
    const auto image = frame(colour);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixel(20, 15), colour);
  }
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
