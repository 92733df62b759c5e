#include "ui/visualizer/line_batch.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace ui::visualizer {
namespace {

const Ink kWhite = Ink::white;

TEST(LineBatch, DotsCapsAndFaintLines) {
  const struct {
    double width;
    bool round;
    double alpha;
    int vertices;
  } cases[] = {
      {3, true, 1, 4 + 3 + 3},  // a zero-length round line is an octagonal dot
      {2.99, true, 1, 4},       // thinner: a square as wide as the line, one quad
      {3, false, 1, 0},         // without caps nothing is left of it
      {3, true, 0.001, 0},      // too faint to be seen
      {3, true, 0.002, 10},    {0, true, 1, 0},
  };
  for (const auto& c : cases) {
    LineBatch batch;
    batch.line(5, 5, 5, 5, kWhite.withAlpha(c.alpha), c.width, c.round);
    EXPECT_EQ(batch.vertexCount(), c.vertices) << c.width << " " << c.round << " " << c.alpha;
  }
  // A square dot reaches half the width beyond the point each way.
  LineBatch batch;
  batch.line(5, 5, 5, 5, kWhite, 2);
  const auto p = batch.positions();
  double lo = 1e9, hi = -1e9;
  for (std::size_t i = 0; i < p.size(); i += 2) {
    lo = std::min<double>(lo, p[i]);
    hi = std::max<double>(hi, p[i]);
  }
  EXPECT_DOUBLE_EQ(lo, 4);
  EXPECT_DOUBLE_EQ(hi, 6);
  // A thin line with square caps is one quad reaching half the width past both ends.
  LineBatch thin;
  thin.line(10, 5, 20, 5, kWhite, 2);
  EXPECT_EQ(thin.indexCount(), 6);
  const auto q = thin.positions();
  lo = 1e9, hi = -1e9;
  for (std::size_t i = 0; i < q.size(); i += 2) {
    lo = std::min<double>(lo, q[i]);
    hi = std::max<double>(hi, q[i]);
  }
  EXPECT_DOUBLE_EQ(lo, 9);
  EXPECT_DOUBLE_EQ(hi, 21);
}

TEST(LineBatch, AStripOfTwoIsALineInItsOwnColours) {
  LineBatch line, strip;
  line.line(0, 0, 10, 0, Ink::of(0xFF102030), 4);
  const double points[] = {0, 0, 10, 0};
  const std::uint32_t colours[] = {0xFF102030, 0xFF102030};
  strip.strip(points, colours, 2, 4);
  ASSERT_EQ(strip.vertexCount(), line.vertexCount());
  EXPECT_EQ(strip.indexCount(), line.indexCount());
  // The same corners, listed in the order each builds them: compare them as sets.
  auto corners = [](const LineBatch& b) {
    std::vector<std::pair<float, float>> c;
    for (std::size_t i = 0; i < b.positions().size(); i += 2) c.emplace_back(b.positions()[i], b.positions()[i + 1]);
    std::ranges::sort(c);
    return c;
  };
  EXPECT_EQ(corners(strip), corners(line));

  // No alpha test in a strip: a clear colour is written as given.
  LineBatch clear;
  const std::uint32_t none[] = {0x00FFFFFF, 0x00FFFFFF};
  clear.strip(points, none, 2, 4);
  EXPECT_EQ(clear.vertexCount(), 10);

  // Scaled about the origin, the width kept.
  LineBatch scaled;
  const double far[] = {100, 0, 200, 0};
  scaled.strip(far, colours, 2, 2, 1.02);
  EXPECT_FLOAT_EQ(scaled.positions()[0], 102);
  EXPECT_FLOAT_EQ(scaled.positions()[1], 1);
  EXPECT_FLOAT_EQ(scaled.positions()[3], -1);
}

TEST(LineBatch, LoopsAndRibbons) {
  const double triangle[] = {0, 0, 10, 0, 0, 10};
  LineBatch batch;
  batch.loop(triangle, 3, 2, kWhite);
  EXPECT_EQ(batch.vertexCount(), 6);
  EXPECT_EQ(batch.indexCount(), 18) << "six triangles, the last point joined to the first";
  batch.loop(triangle, 2, 2, kWhite);
  EXPECT_EQ(batch.vertexCount(), 6) << "two points make no loop";

  LineBatch band;
  const double inner[] = {0, 0, 10, 0, 20, 0}, outer[] = {0, 5, 10, 5, 20, 5};
  const std::uint32_t colours[] = {1, 2, 3};
  band.ribbon(inner, outer, colours, 3);
  EXPECT_EQ(band.vertexCount(), 6);
  EXPECT_EQ(band.indexCount(), 12);
  EXPECT_EQ(band.vertexColours()[5], 3);
}

TEST(LineBatch, SealsBeforeSixtyThousandVerticesAndEmptiesOnDraw) {
  LineBatch batch;
  view::MeshCanvas canvas({100, 100}, 1);
  batch.draw(canvas, view::MeshBlend::plus);
  EXPECT_EQ(canvas.drawCount(), 0u) << "an empty batch draws nothing";
  // 6,100 lines of 10 vertices: the call that would cross 60,000 seals the first batch.
  for (int i = 0; i < 6100; ++i) batch.line(0, i % 100, 50, i % 100, kWhite, 4);
  EXPECT_EQ(batch.sealedCount(), 1u);
  EXPECT_EQ(batch.vertexCount(), 1000);
  batch.draw(canvas, view::MeshBlend::plus);
  EXPECT_EQ(canvas.drawCount(), 2u);
  EXPECT_EQ(batch.vertexCount(), 0);
  EXPECT_EQ(batch.sealedCount(), 0u);
  const auto frame = canvas.finish();
  EXPECT_EQ(frame->vertices.size(), 61'000u);
  // Still usable afterwards.
  batch.line(0, 0, 1, 1, kWhite, 1);
  EXPECT_EQ(batch.vertexCount(), 4);
}

}  // namespace
}  // namespace ui::visualizer
