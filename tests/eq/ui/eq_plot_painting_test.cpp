// The plot's mapping and frequency texts, dashing, and what the curves painter draws in each state of the editor,
// judged on the painted pixels.
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "eq/eq_curve.hpp"
#include "eq/ui/eq_plot_geometry.hpp"
#include "eq/ui/eq_plot_painters.hpp"
#include "eq/ui/eq_style.hpp"
#include "view/image.hpp"

namespace eq::ui {
namespace {

constexpr view::Size kPlot{880, 260};

TEST(EqPlotGeometry, MapsFrequenciesAndGainsBothWays) {
  EXPECT_DOUBLE_EQ(eqX(20, 880), 0);
  EXPECT_NEAR(eqX(20000, 880), 880, 1e-9);
  EXPECT_NEAR(eqX(200, 900), 300, 1e-9);  // a decade is a third of the width
  EXPECT_NEAR(eqFreqAt(440, 880), 632.456, 1e-3);
  EXPECT_DOUBLE_EQ(eqFreqAt(-5, 880), 20);
  EXPECT_DOUBLE_EQ(eqFreqAt(900, 880), 20000);
  EXPECT_NEAR(eqX(eqFreqAt(123, 880), 880), 123, 1e-9);
  EXPECT_DOUBLE_EQ(eqDbAt(0, 13.5, 260), 13.5);
  EXPECT_DOUBLE_EQ(eqDbAt(260, 25.5, 260), -25.5);
  EXPECT_DOUBLE_EQ(eqDbAt(130, 13.5, 260), 0);
  EXPECT_DOUBLE_EQ(eqDbAt(-26, 13.5, 260), 16.2);  // beyond the edge is not held
}

TEST(EqPlotGeometry, FrequencyTexts) {
  const std::vector<std::pair<double, std::string>> hz = {{999, "999"},        {1000, "1,000"},
                                                          {12345.6, "12,346"}, {1059.46, "1,059"},
                                                          {20000, "20,000"},   {1234567, "1,234,567"}};
  for (const auto& [value, text] : hz) EXPECT_EQ(fmtHz(value), text) << value;
  const std::vector<std::pair<double, std::string>> iso = {
      {31.5, "31.5"}, {63, "63"}, {20, "20"}, {1000, "1k"}, {1250, "1.25k"}, {12500, "12.5k"}, {20000, "20k"}};
  for (const auto& [value, text] : iso) EXPECT_EQ(isoLabel(value), text) << value;
}

TEST(EqPlotGeometry, DashesCutEachContourAndKeepShortOnesWhole) {
  view::Path line;
  line.moveTo({0, 0}).lineTo({10, 0});
  line.moveTo({0, 5}).lineTo({2, 5});
  const auto pieces = dashed(line, 3, 3);
  std::vector<std::pair<double, double>> spans;
  for (const auto& step : pieces.steps()) {
    if (step.op == view::Path::Op::move) spans.push_back({step.a.x, step.a.x});
    if (step.op == view::Path::Op::line) spans.back().second = step.a.x;
  }
  EXPECT_EQ(spans, (std::vector<std::pair<double, double>>{{0, 3}, {6, 9}, {0, 2}}));

  // A corner is followed: the second dash turns with the line.
  view::Path bent;
  bent.moveTo({0, 0}).lineTo({4, 0}).lineTo({4, 4});
  const auto turned = dashed(bent, 6, 1);
  ASSERT_GE(turned.steps().size(), 3u);
  EXPECT_EQ(turned.steps()[1].a, (view::Point{4, 0}));
  EXPECT_EQ(turned.steps()[2].a, (view::Point{4, 2}));
}

TEST(EqPlotGeometry, CurvePathPutsGridPointsAtTheirFrequencies) {
  std::vector<double> values(curveGrid().size(), 0.0);
  values.front() = 60;  // held at three half-heights: 40.5 dB at scale 12
  const auto path = curvePath(values, kPlot, eqRange(12));
  ASSERT_EQ(path.steps().size(), values.size());
  EXPECT_DOUBLE_EQ(path.steps()[0].a.y, eqY(40.5, 13.5, 260));
  EXPECT_DOUBLE_EQ(path.steps()[0].a.y, 130 - 3 * 130);
  EXPECT_NEAR(path.steps()[159].a.x, 880, 1e-9);
  EXPECT_NEAR(path.steps()[53].a.x, 880 * 53.0 / 159, 1e-9);
}

TEST(EqPlotGeometry, DbLabelsOfBothScales) {
  EXPECT_EQ(dbLabels(12), (std::vector<std::string>{"+12", "+6", "0 dB", "\u22126", "\u221212"}));
  EXPECT_EQ(dbLabels(24), (std::vector<std::string>{"+24", "+12", "0 dB", "\u221212", "\u221224"}));
}

// ---- The curves painter, state by state.

/// How many pixels of the picture lie within `tolerance` (per channel, 0..255) of `color`, over the plot's ground.
int countNear(const view::Image& image, view::Color color, int tolerance = 24, view::Rect area = {}) {
  if (area.width <= 0) area = {0, 0, double(image.width()), double(image.height())};
  int n = 0;
  for (int y = int(area.y); y < int(area.y + area.height); ++y) {
    for (int x = int(area.x); x < int(area.x + area.width); ++x) {
      const auto p = image.pixel(x, y);
      auto near = [&](int shift) {
        return std::abs(int((p >> shift) & 0xFF) - int((color.argb >> shift) & 0xFF)) <= tolerance;
      };
      n += near(16) && near(8) && near(0);
    }
  }
  return n;
}

view::Image paintScene(const EqCurveScene& scene) {
  return view::paintToImage({0, 0, kPlot.width, kPlot.height}, 1, [&](view::Canvas& canvas) {
    canvas.fillRect({0, 0, kPlot.width, kPlot.height}, eqPlotGround);
    EqGridPainter{.scale = scene.scale}.paint(canvas, kPlot);
    EqCurvesPainter{.scene = scene}.paint(canvas, kPlot);
  });
}

EqBands twoBands() {
  return {EqBand{.shape = EqShape::bell, .freq = 1000, .gain = 8, .q = 1},
          EqBand{.shape = EqShape::lowShelf, .freq = 100, .gain = -6, .q = 0.7, .place = EqPlace::left}};
}

/// A strip one pixel wide at the frequency, the full plot height.
view::Rect columnAt(double hz) { return {std::round(eqX(hz, kPlot.width)), 0, 1, kPlot.height}; }

/// Whether the ground low in the plot, inside the selected 1 kHz bell's bandwidth, is tinted.
bool shaded(const view::Image& image) {
  return (image.pixel(int(eqX(750, 880)), 250) & 0xFFFFFF) != (eqPlotGround.argb & 0xFFFFFF);
}

/// The row at mid-height away from the bell, where only a flat line at 0 dB can be.
constexpr view::Rect kFarMidRow{600, 129, 200, 3};

TEST(EqCurvesPainter, EachStateOfTheEditor) {
  const auto model = EqCurveModel::of(twoBands(), nullptr);
  const EqCurveScene base{.model = model, .scale = 12, .points = true, .live = true, .selected = 0};
  const view::Color lime = eqLive;
  const view::Color bandColor = Eq::band(0);
  const view::Color shelfColor = Eq::band(1);

  // Live: the total solid in lime with its fill, which reaches down from the bell's peak to the zero line.
  {
    const auto image = paintScene(base);
    EXPECT_GT(countNear(image, lime, 24, columnAt(1000)), 0);
    const double peak = eqY(8, 13.5, 260), mid = 130;
    const auto fill = image.pixel(int(eqX(1000, 880)) + 3, int((peak + mid) / 2));
    EXPECT_NE(fill & 0xFFFFFF, eqPlotGround.argb & 0xFFFFFF) << "the total is filled in its live colour";
    // The selected bell's bandwidth is shaded in its colour; the one-channel shelf is drawn dashed in its own.
    EXPECT_TRUE(shaded(image));
    EXPECT_GT(countNear(image, shelfColor, 30), 100);
  }
  // Off, another output edited: the total in grey, no lime anywhere, no fill.
  for (const auto& scene : {EqCurveScene{.model = model, .points = true, .live = false, .selected = 0, .active = false},
                            EqCurveScene{.model = model, .points = true, .live = false, .selected = 0}}) {
    const auto image = paintScene(scene);
    EXPECT_EQ(countNear(image, lime, 40), 0);
    EXPECT_GT(countNear(image, eqMuted, 16, columnAt(1000)), 0);
  }
  // Held in bypass while on: a flat lime line at 0 dB, and the total dashed in grey.
  {
    auto scene = base;
    scene.live = false;
    scene.bypass = true;
    const auto image = paintScene(scene);
    EXPECT_GT(countNear(image, lime, 24, kFarMidRow), 300);
    int greyColumns = 0, gaps = 0;
    for (double hz = 700; hz < 1400; hz *= 1.01) {
      (countNear(image, eqMuted, 16, columnAt(hz)) > 0 ? greyColumns : gaps)++;
    }
    EXPECT_GT(greyColumns, 5);
    EXPECT_GT(gaps, 5) << "the total is dashed";
    // Held in bypass while off: no flat line.
    scene.active = false;
    EXPECT_EQ(countNear(paintScene(scene), lime, 40), 0);
  }
  // Soloing the bell: its band-pass filled and stroked in lime, the total dashed grey, no fill of the total.
  {
    auto scene = base;
    scene.solo = 0;
    const auto image = paintScene(scene);
    EXPECT_GT(countNear(image, lime, 24, columnAt(1000)), 0);
    EXPECT_EQ(countNear(image, lime, 24, columnAt(25)), 0) << "the solo's band-pass is low far from the band";
    // A solo index beyond the bands counts as none: the live total again, no dashes.
    scene.solo = 7;
    EXPECT_EQ(countNear(paintScene(scene), lime, 24, columnAt(1000)),
              countNear(paintScene(base), lime, 24, columnAt(1000)));
  }
  // Soloing while held in bypass: no solo region, the flat line.
  {
    auto scene = base;
    scene.solo = 0;
    scene.bypass = true;
    scene.live = false;
    const auto image = paintScene(scene);
    EXPECT_GT(countNear(image, lime, 24, kFarMidRow), 300);
    EXPECT_EQ(countNear(image, lime, 24, {eqX(1000, 880) - 2, 0, 4, 100}), 0);
  }
  // The graphic view draws no band-level drawings: no band colour at all.
  {
    auto scene = base;
    scene.points = false;
    scene.selected.reset();
    const auto image = paintScene(scene);
    EXPECT_EQ(countNear(image, shelfColor, 12), 0);
    EXPECT_FALSE(shaded(image));
  }
  // A selected band that is off is not drawn and has no shade.
  {
    auto bands = twoBands();
    bands[0].on = false;
    auto scene = base;
    scene.model = EqCurveModel::of(bands, nullptr);
    const auto image = paintScene(scene);
    EXPECT_EQ(countNear(image, bandColor, 12), 0);
    EXPECT_FALSE(shaded(image));
  }
}

TEST(EqCurvesPainter, CorrectionCurvesUnderTheTotal) {
  const auto correction = EqCorrection::make("Studio cans", "Yours",
                                             {EqBand{.shape = EqShape::highShelf, .freq = 6000, .gain = -5, .q = 0.7}});
  const EqCurveScene scene{.model = EqCurveModel::of(twoBands(), correction), .points = true, .live = true};
  const auto on = paintScene(scene);
  EXPECT_GT(countNear(on, eqViolet, 20, {eqX(12000, 880), 0, 80, 260}), 10);
  EXPECT_GT(countNear(on, eqPresetLine, 12), 50);

  auto off = scene;
  off.model = EqCurveModel::of(twoBands(), correction->copyWith({.on = false}));
  const auto image = paintScene(off);
  EXPECT_EQ(countNear(image, eqViolet, 20), 0);
  EXPECT_GT(countNear(image, eqDisabled, 10, {eqX(12000, 880), 0, 80, 260}), 5);
}

TEST(EqCurvesPainter, RepaintsOnlyWhenTheSceneDiffers) {
  const auto model = EqCurveModel::of(twoBands(), nullptr);
  const EqCurvesPainter a{.scene = {.model = model}};
  EXPECT_FALSE(a.shouldRepaint(EqCurvesPainter{.scene = {.model = EqCurveModel::of(twoBands(), nullptr)}}))
      << "the same inputs give the same model";
  EXPECT_TRUE(a.shouldRepaint(EqCurvesPainter{.scene = {.model = model, .solo = 0}}));
  EXPECT_TRUE(a.shouldRepaint(EqCurvesPainter{.scene = {.model = model, .scale = 24}}));
}

TEST(EqDynamicPainter, ShowsReachAlwaysAndMovementOnlyWhileLive) {
  auto bands = std::make_shared<const EqBands>(
      EqBands{EqBand{.shape = EqShape::bell, .freq = 1000, .gain = 0, .q = 1, .dyn = true, .range = -8}});
  auto paint = [&](bool live, double change) {
    return view::paintToImage({0, 0, kPlot.width, kPlot.height}, 1, [&](view::Canvas& canvas) {
      canvas.fillRect({0, 0, kPlot.width, kPlot.height}, eqPlotGround);
      EqDynamicPainter{.bands = bands, .scale = 12, .gainOf = [&](int) { return std::optional(change); }, .live = live}
          .paint(canvas, kPlot);
    });
  };
  // The area between 0 dB and the moved curve, at the band, half-way down to −6 dB.
  const view::Rect between{eqX(1000, 880) - 1, eqY(-3, 13.5, 260), 3, 3};
  const auto still = paint(true, 0.04);
  const auto moving = paint(true, -6);
  const auto notLive = paint(false, -6);
  const auto outline = view::Color::lerp(eqPlotGround, eqLive, 0.6);
  EXPECT_GT(countNear(still, outline, 30, {eqX(1000, 880) - 2, eqY(-8, 13.5, 260) - 2, 5, 5}), 0)
      << "the reach outline at gain + range";
  EXPECT_EQ(countNear(still, eqPlotGround, 2, between), 9);
  EXPECT_EQ(countNear(notLive, eqPlotGround, 2, between), 9);
  EXPECT_EQ(countNear(moving, eqPlotGround, 2, between), 0);
}

}  // namespace
}  // namespace eq::ui
