// The map's frame painted on a Cairo surface and judged on what shows: stars only with their images, labels only
// while the scene is clearly visible, sparks and arcs that stand still under reduced motion, the rings, the readout
// and its words, and when a new painter must repaint.
#include "ui/genre_map/genre_painter.hpp"

#include <cmath>
#include <memory>

#include <cairo.h>
#include <gtest/gtest.h>

namespace ui::genre_map {
namespace {

struct Surface {
  Surface(int w, int h)
      : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)), cr(cairo_create(surface)), canvas(cr, 1) {}
  ~Surface() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  /// The pixel's brightest channel.
  int at(double x, double y) {
    cairo_surface_flush(surface);
    const auto* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const auto* px = data + static_cast<int>(y) * stride + static_cast<int>(x) * 4;
    return std::max({px[0], px[1], px[2]});
  }
  /// Whether any pixel in the box is lime (strong red and green, weak blue).
  bool limeWithin(double x0, double y0, double x1, double y1) {
    cairo_surface_flush(surface);
    const auto* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = static_cast<int>(y0); y < y1; ++y)
      for (int x = static_cast<int>(x0); x < x1; ++x) {
        const auto* px = data + y * stride + x * 4;
        if (px[2] > 80 && px[1] > 80 && px[0] < px[1] / 2) return true;
      }
    return false;
  }
  std::vector<unsigned char> bytes() {
    cairo_surface_flush(surface);
    const auto* data = cairo_image_surface_get_data(surface);
    return {data, data + cairo_image_surface_get_stride(surface) * cairo_image_surface_get_height(surface)};
  }
  cairo_surface_t* surface;
  cairo_t* cr;
  view::Canvas canvas;
};

std::shared_ptr<const Scene> threeBodies() {
  Scene::Bodies bodies{.xs = {0, 0.8, -0.8},
                       .ys = {0, 0, 0},
                       .zs = {0, 0, 0.2},
                       .sizes = {1, 0.6, 0.4},
                       .colors = {0xFFE0503A, 0xFF3AA0E0, 0xFF60D080},
                       .labels = {"ROCK", "BLUES", "JAZZ"}};
  return std::make_shared<const Scene>(std::vector<kz::GenreLink>{{0, 1, 0.8}, {0, 2, 1.7}}, std::move(bodies),
                                       "3 GENRES");
}

class MapPainterTest : public ::testing::Test {
 protected:
  MapPainterTest() {
    camera->jump();
    inputs.scene = threeBodies();
    inputs.camera = camera;
    inputs.glow = &glow;
    inputs.labels = &labels;
    inputs.style = view::TextStyle{.family = "monospace", .size = 10.5, .tracking = 1.3};
  }
  view::Point pointOf(int body) {
    return Projection(*inputs.scene, *camera, size, inputs.topInset).points[static_cast<std::size_t>(body)];
  }
  void paint(Surface& s) {
    labels.clear();
    MapPainter(inputs).paint(s.canvas, size);
  }

  std::shared_ptr<Camera> camera = std::make_shared<Camera>();
  Glow glow;
  LabelCache labels;
  MapPainter::Inputs inputs;
  view::Size size{800, 600};
  static inline std::shared_ptr<const StarSprites> sprites_ = StarSprites::make();
};

TEST_F(MapPainterTest, StarsNeedTheirImagesAndLabelsAClearlyVisibleScene) {
  const auto rock = pointOf(0);
  {
    Surface s(800, 600);
    paint(s);
    EXPECT_LT(s.at(rock.x, rock.y), 40);
    // Everything but the stars: the labels and the readout were laid out.
    EXPECT_GT(labels.size(), 3u);
  }
  inputs.sprites = sprites_;
  {
    Surface s(800, 600);
    paint(s);
    EXPECT_GT(s.at(rock.x, rock.y), 200);
  }
  // Halfway through a change the stars fade with it and no label, bearing or marker is drawn: only the readout.
  inputs.fade = [] { return 0.5; };
  {
    Surface s(800, 600);
    paint(s);
    EXPECT_GT(s.at(rock.x, rock.y), 60);
    EXPECT_EQ(labels.size(), 1u);
  }
}

TEST_F(MapPainterTest, AFadingSceneLaysOutLabelsAheadComingInAndNoneGoingOut) {
  const auto laidOut = [&](double fade, Fading fading) {
    inputs.fade = [fade] { return fade; };
    inputs.fading = [fading] { return fading; };
    Surface s(800, 600);
    paint(s);
    return labels.size();
  };
  // Shown in full: three labels, four bearings and the readout.
  EXPECT_EQ(laidOut(1, Fading::none), 8u);
  // Too faint to show labels, a scene coming in has them laid out for when it can; one going out has none.
  EXPECT_EQ(laidOut(0.3, Fading::in), 4u);
  EXPECT_EQ(laidOut(0.3, Fading::out), 1u);
  // Still clear enough to show them on its way out, it lays out none anew.
  EXPECT_EQ(laidOut(0.9, Fading::out), 5u);
}

TEST_F(MapPainterTest, SparksAndArcsMoveWithTheClockUnlessMotionIsReduced) {
  inputs.sprites = sprites_;
  inputs.selected = 0;
  glow.step(inputs.scene, 0, std::nullopt);
  for (const bool reduce : {false, true}) {
    SCOPED_TRACE(reduce);
    inputs.reduceMotion = reduce;
    Surface a(800, 600), b(800, 600);
    camera->clock = 0.3;
    paint(a);
    camera->clock = 1.1;
    paint(b);
    EXPECT_EQ(a.bytes() == b.bytes(), reduce);
  }
  // The brackets stand in lime around the selected body.
  Surface s(800, 600);
  paint(s);
  const auto c = pointOf(0);
  EXPECT_TRUE(s.limeWithin(c.x - 60, c.y - 60, c.x + 60, c.y + 60));
  EXPECT_FALSE(s.limeWithin(0, 0, 100, 100));
}

TEST_F(MapPainterTest, ASelectedBodyBehindTheCameraHasNoRing) {
  inputs.selected = 0;
  // Looking from inside the scene, past the selected body at the origin.
  camera->distance = camera->distanceTo = 0.2;
  camera->jump();
  Surface s(800, 600);
  paint(s);
  EXPECT_FALSE(s.limeWithin(0, 0, 800, 600));
}

TEST_F(MapPainterTest, NothingOfTheMapReachesIntoThePageHeader) {
  // A star 65 px under the header, its glow 90 px across, and the chart's rings, would all reach over the title.
  inputs.sprites = sprites_;
  inputs.topInset = 300;
  camera->distanceTo = 1.2;
  camera->lookYTo = -0.3;
  camera->jump();
  Surface s(800, 600);
  paint(s);
  // The glow runs right up to the header's edge.
  const auto rock = pointOf(0);
  EXPECT_GT(s.at(rock.x, 301), 0);
  int most = 0;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 800; x += 2) most = std::max(most, s.at(x, y));
  EXPECT_EQ(most, 0);
}

TEST(MapPainterReadout, ShowsTheBearingsAndStandsAsideForAWidePanel) {
  Camera camera;
  camera.jump();
  camera.distance = 3.1;
  EXPECT_EQ(MapPainter::bearings(camera), "AZ 040\xC2\xB0   EL +016\xC2\xB0   R 3.1");
  struct Case {
    double yaw, pitch, distance;
    const char* text;
  };
  for (const auto& c : {Case{0.1, 0.1, 6, "AZ 006\xC2\xB0   EL -006\xC2\xB0   R 6.0"},
                        Case{-0.1, 0, 1.25, "AZ 354\xC2\xB0   EL +000\xC2\xB0   R 1.2"},
                        Case{2 * 3.14159265358979 - 0.001, -1.35, 2.46, "AZ 000\xC2\xB0   EL +077\xC2\xB0   R 2.5"}}) {
    camera.yaw = c.yaw;
    camera.pitch = c.pitch;
    camera.distance = c.distance;
    EXPECT_EQ(MapPainter::bearings(camera), c.text);
  }
  // Width, artist panel open, the readout's width, where the corner's hint or panel ends: shown?
  struct Place {
    double width;
    bool panelOpen;
    double readout, corner;
    bool shown;
  };
  for (const auto& c : {Place{1000, true, 200, 0, false},  // the artist's covers take the row
                        Place{1000, false, 200, 424, true}, Place{600, true, 200, 0, true},
                        Place{600, true, 200, 424, false},  // it would stand over the panel
                        Place{556, false, 200, 344, false}, Place{584, false, 200, 344, true}})
    EXPECT_EQ(MapPainter::readoutShown(c.width, c.panelOpen, c.readout, c.corner), c.shown)
        << c.width << " " << c.panelOpen << " " << c.corner;
}

TEST_F(MapPainterTest, TheReadoutStandsInTheCornerAboveTheCaption) {
  Surface s(800, 600);
  paint(s);
  // Two lines of muted text end 24 px from the right and the bottom; the corner beyond them stays dark.
  const auto lit = [&](double x0, double y0, double x1, double y1) {
    int most = 0;
    for (double y = y0; y < y1; ++y)
      for (double x = x0; x < x1; ++x) most = std::max(most, s.at(x, y));
    return most;
  };
  EXPECT_GT(lit(700, 540, 776, 576), 80);
  EXPECT_GT(lit(700, 500, 776, 548), 80);
  EXPECT_LT(lit(777, 577, 800, 600), 20);
  EXPECT_EQ(labels.slot(MapPainter::bearings(*camera) + "\n3 GENRES", inputs.style).lineCount(), 2);
}

TEST_F(MapPainterTest, ItsTextsGrowWithTheTextScaling) {
  const auto readoutWidth = [&](double scaler) {
    inputs.textScaler = scaler;
    Surface s(800, 600);
    paint(s);
    return labels.slot(MapPainter::bearings(*camera) + "\n3 GENRES", inputs.style).size().width;
  };
  const double usual = readoutWidth(1);
  EXPECT_NEAR(readoutWidth(1.5) / usual, 1.5, 0.15);
}

TEST_F(MapPainterTest, RepaintsForAnyChangeButTheCameraGlowAndFade) {
  const MapPainter base(inputs);
  EXPECT_FALSE(MapPainter(inputs).shouldRepaint(base));
  auto moved = inputs;
  moved.fade = [] { return 0.2; };
  camera->yaw = 2;
  EXPECT_FALSE(MapPainter(moved).shouldRepaint(base));
  for (int k = 0; k < 5; ++k) {
    auto changed = inputs;
    if (k == 4) changed.textScaler = 1.25;
    if (k == 0) changed.hover = 1;
    if (k == 1) changed.sprites = sprites_;
    if (k == 2) changed.topInset = std::nan("");
    if (k == 3) changed.scene = threeBodies();
    EXPECT_TRUE(MapPainter(changed).shouldRepaint(base)) << k;
  }
}

}  // namespace
}  // namespace ui::genre_map
