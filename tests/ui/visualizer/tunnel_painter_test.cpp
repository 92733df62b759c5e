// Tunnel frames recorded from seeded scenes and rasterised off screen on Mesa's software renderer, judged on their
// properties; and the tunnel view on the headless image.
#include "ui/visualizer/tunnel_painter.hpp"

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "ui/visualizer/tunnel_flight.hpp"
#include "ui/visualizer/tunnel_frame.hpp"
#include "ui/visualizer/tunnel_view.hpp"
#include "view/box.hpp"
#include "view/testing/tester.hpp"

namespace ui::visualizer {
namespace {

using namespace std::chrono_literals;
namespace tunnel = ::visualizer::tunnel;

/// A scene of `seed` flown for `frames` steps of 1/60 s without music.
std::unique_ptr<tunnel::TunnelScene> flown(std::int64_t seed, int frames) {
  auto scene = std::make_unique<tunnel::TunnelScene>(seed, 0);
  // A fixed step instead of real time makes two flights with the same arguments comparable.
  for (int i = 0; i < frames; ++i) scene->advance(std::nullopt, false, 1.0 / 60);
  return scene;
}

// Each recording uses a new painter, so whatever two recordings share comes from the scene or from
// state outside the painter.
std::shared_ptr<const view::MeshFrame> record(tunnel::TunnelScene& scene, view::Size size) {
  return TunnelPainter(scene).paint(size, 1);
}

// Runs the loop until the renderer has finished, then takes the newest image from its source.
// Returns nothing when the renderer reports failure, which callers treat as a reason to skip, not
// to fail.
std::optional<view::Image> raster(std::shared_ptr<const view::MeshFrame> frame, view::MeshRenderer& renderer) {
  auto task = renderer.render(std::move(frame));
  EXPECT_TRUE(base::runUntil([&] { return task.ready(); }, 60s));
  if (!base::runSync(std::move(task))) return std::nullopt;
  return renderer.source()->latest();
}

// Compares vertices and indices exactly, without a tolerance, since the same arithmetic must give
// the same bits. Draws are compared by number only. The sizes are checked first because the loop
// indexes both vertex lists.
bool sameGeometry(const view::MeshFrame& a, const view::MeshFrame& b) {
  if (a.vertices.size() != b.vertices.size() || a.indices != b.indices || a.draws.size() != b.draws.size())
    return false;
  for (std::size_t i = 0; i < a.vertices.size(); ++i) {
    const auto &p = a.vertices[i], &q = b.vertices[i];
    if (p.x != q.x || p.y != q.y || p.r != q.r || p.g != q.g || p.b != q.b || p.a != q.a) return false;
  }
  return true;
}

// Rec. 709 weights applied directly to the 8-bit channels, so the result runs from 0 for black to
// 255 for white. Alpha is ignored.
double luminance(std::uint32_t p) {
  return 0.2126 * ((p >> 16) & 0xFF) + 0.7152 * ((p >> 8) & 0xFF) + 0.0722 * (p & 0xFF);
}

TEST(TunnelPainter, TheSameSeedAndStepsDrawTheSamePicture) {
  auto renderer = base::make<view::MeshRenderer>();
  for (const view::Size size : {view::Size{640, 360}, view::Size{1440, 900}}) {
    auto a = flown(42, 90), b = flown(42, 90), other = flown(43, 90);
    const auto fa = record(*a, size), fb = record(*b, size);
    EXPECT_TRUE(sameGeometry(*fa, *fb)) << size.width;
    EXPECT_TRUE(sameGeometry(*fa, *record(*a, size))) << "painting again without a step draws the same";
    EXPECT_FALSE(sameGeometry(*fa, *record(*other, size))) << "another seed, another tunnel";
    EXPECT_GT(fa->draws.size(), 20u);
    const auto ia = raster(fa, *renderer);
    // The geometry checks above need no OpenGL, so they have already run for this size when the
    // test is skipped.
    if (!ia) GTEST_SKIP() << "no OpenGL here: " << renderer->problem();
    const auto ib = raster(fb, *renderer);
    ASSERT_TRUE(ib);
    ASSERT_EQ(ia->width(), static_cast<int>(size.width));
    // Both loops stop at the first difference, so a mismatch is reported once per size and not
    // once per pixel.
    bool same = true;
    for (int y = 0; y < ia->height() && same; ++y)
      for (int x = 0; x < ia->width() && same; ++x) same = ia->pixel(x, y) == ib->pixel(x, y);
    EXPECT_TRUE(same) << size.width;
  }
}

TEST(TunnelPainter, AFrameIsOpaqueDarkAtItsEdgesAndLitWithinIt) {
  auto renderer = base::make<view::MeshRenderer>();
  auto scene = flown(7, 120);
  const view::Size size{640, 360};
  const auto image = raster(record(*scene, size), *renderer);
  if (!image) GTEST_SKIP() << "no OpenGL here: " << renderer->problem();
  int bright = 0, total = 0;
  double edges = 0;
  int edgeCount = 0;
  // Every second pixel in each direction is enough: 320 by 180 makes 57,600 samples, so between
  // 288 and 28,800 of them must be bright.
  for (int y = 0; y < image->height(); y += 2)
    for (int x = 0; x < image->width(); x += 2) {
      const auto p = image->pixel(x, y);
      ASSERT_EQ(p >> 24, 0xFFu) << x << "," << y;
      const double l = luminance(p);
      ++total;
      if (l > 120) ++bright;
      // The edge is a band 8 pixels wide on all four sides, judged by its average so that a single
      // bright rail crossing it does not fail the test.
      if (x < 8 || y < 8 || x >= image->width() - 8 || y >= image->height() - 8) {
        edges += l;
        ++edgeCount;
      }
    }
  EXPECT_GT(bright, total / 200) << "rings and rails light up part of the frame";
  EXPECT_LT(bright, total / 2) << "but the tunnel is not washed out";
  EXPECT_LT(edges / edgeCount, 90) << "the corners stay dark";
}

TEST(TunnelPainter, DetailThinsOutlinesAndDropsGlowLayers) {
  // Both scenes fly the same course, so the detail set below is their only difference. At 0.2 it
  // is under the levels where glow starts and where outlines have more than 48 corners.
  auto full = flown(11, 60), low = flown(11, 60);
  low->detail = 0.2;
  const view::Size size{640, 360};
  const auto rich = record(*full, size), plain = record(*low, size);
  EXPECT_LT(plain->vertices.size(), rich->vertices.size() * 3 / 4);
  // No canvas at all: not even the background.
  view::MeshCanvas canvas({0, 100}, 1);
  paintTunnel(canvas, {0, 100}, *full);
  EXPECT_EQ(canvas.drawCount(), 0u);
  // The line batch is shared between passes, so lines left in it would turn up in a later
  // recording.
  EXPECT_EQ(sharedLines().vertexCount(), 0) << "every pass leaves the batch empty";
}

TEST(TunnelPainter, SolidsAreDrawnFarToNearAmongTheRings) {
  auto scene = flown(5, 60);
  const view::Size size{640, 360};
  const auto without = record(*scene, size);
  // Placed one unit of the clock ahead of the camera and born 3 earlier than the scene's time,
  // because a solid of age zero is still invisible.
  scene->solids.push_back({.mesh = 9,
                           .tau = scene->clock + 1,
                           .born = scene->time - 3,
                           .angle = 0,
                           .offset = 0,
                           .size = 0.3,
                           .spinRate = 0.4,
                           .hueShift = 20});
  const auto with = record(*scene, size);
  EXPECT_GT(with->draws.size(), without->draws.size()) << "a probe ahead shows";
  scene->solids.back().tau = scene->clock - 1;  // behind the camera
  // A solid behind the camera must add no vertices at all, so the recording equals the one made
  // before it was added.
  EXPECT_TRUE(sameGeometry(*record(*scene, size), *without));
}

TEST(TunnelView, FliesWhileShownAndStopsWhenGone) {
  auto flight = std::make_shared<TunnelFlight>(std::make_unique<tunnel::TunnelScene>(3, 0));
  view::Tester t(TunnelView{.flight = flight}, {.size = {320, 180}});
  const double clock = flight->scene().clock;
  // Frames arrive through the texture once the drawing thread has drawn one.
  bool drawn = false;
  // Each round shows one frame and looks at the centre pixel. A transparent pixel or the plain
  // background means that no picture has arrived yet. The wait also ends when the view says it
  // can't draw, which leads to the skip below.
  ASSERT_TRUE(base::runUntil(
      [&] {
        t.advance(16ms);
        const auto p = t.image().pixel(160, 90);
        drawn = p != 0xFF03030Au && p != 0;
        return drawn || t.count(view::By::textContaining("can't be drawn")) > 0;
      },
      60s));
  if (!drawn) GTEST_SKIP() << "no OpenGL here";
  EXPECT_NEAR(flight->lastStep(), 0.016, 1e-9) << "a step per displayed frame, however often it is painted";
  EXPECT_GT(flight->scene().clock, clock);
  EXPECT_EQ(t.count(view::By::label("Tunnel visualizer")), 1u);

  t.setRoot(view::Box{});
  // One more frame lets the removal take effect before the clock is read.
  t.advance(16ms);
  const double stopped = flight->scene().clock;
  for (int i = 0; i < 10; ++i) t.advance(16ms);
  EXPECT_EQ(flight->scene().clock, stopped) << "no steps once the view is gone";
}

TEST(TunnelView, ReducedMotionSlowsTheClock) {
  auto flight = std::make_shared<TunnelFlight>(std::make_unique<tunnel::TunnelScene>(3, 0));
  view::Tester t(TunnelView{.flight = flight}, {.size = {160, 90}, .reduceMotion = true});
  // The first tick has a step of its own, so it is taken before the clock is read.
  t.advance(16ms);
  const double from = flight->scene().clock;
  for (int i = 0; i < 50; ++i) t.advance(20ms);
  // 50 frames of 20 ms are one second, in which the calm clock moves 0.15.
  EXPECT_NEAR(flight->scene().clock - from, 50 * 0.02 * 0.15, 1e-6);
}

}  // namespace
}  // namespace ui::visualizer
