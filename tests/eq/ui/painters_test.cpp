// What the painters draw where it matters: the dial's pointer and value arc, the threshold meter's lit segments and
// marker, the levelling meter's target, and the shared tokens and formats they are drawn with.
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "eq/ui/eq_painters.hpp"
#include "eq/ui/eq_style.hpp"
#include "view/image.hpp"

namespace eq::ui {
namespace {

/// The picture a painter makes of a box of `size`, at scale 1.
template <class P>
view::Image picture(const P& painter, view::Size size) {
  return view::paintToImage(view::Rect::of({}, size), 1, [&](view::Canvas& c) {
    c.fillRect(view::Rect::of({}, size), 0xFF000000);
    painter.paint(c, size);
  });
}

/// Whether the pixel at (x, y) is within a few levels of `color` in each channel (the pictures are opaque).
bool near(const view::Image& image, double x, double y, view::Color color, int slack = 24) {
  const std::uint32_t p = image.pixel(static_cast<int>(x), static_cast<int>(y));
  for (int shift = 0; shift < 24; shift += 8) {
    const int a = static_cast<int>((p >> shift) & 0xFF), b = static_cast<int>((color.argb >> shift) & 0xFF);
    if (std::abs(a - b) > slack) return false;
  }
  return true;
}

TEST(EqStyle, FormatsAndPlotMapping) {
  EXPECT_EQ(fmtDb(3), "+3.0");
  EXPECT_EQ(fmtDb(-2.25), "\u22122.3");
  EXPECT_EQ(fmtDb(0.04), "0.0");
  EXPECT_EQ(fmtDb(-0.04), "0.0");
  EXPECT_EQ(fmtDb(0.05), "+0.1");
  for (const auto& [in, out] :
       {std::pair{1234.0, 1200.0}, {87.4, 87.0}, {20.6, 21.0}, {19876.0, 20000.0}, {15.0, 20.0}, {1059.46, 1100.0}}) {
    EXPECT_DOUBLE_EQ(snapFreq(in), out) << in;
  }
  EXPECT_DOUBLE_EQ(eqY(0, eqRange(12), 200), 100);
  EXPECT_DOUBLE_EQ(eqY(13.5, eqRange(12), 200), 0);
  EXPECT_DOUBLE_EQ(eqY(100, eqRange(12), 200), eqY(40.5, eqRange(12), 200));
  const auto mono = eqText(11.5, {.mono = true, .weight = 550});
  EXPECT_EQ(mono.family, "GeistMono");
  EXPECT_EQ(mono.weight, 600);
  EXPECT_EQ(mono.axis("wght"), 550);
  EXPECT_EQ(mono.features, std::vector<std::string>{"tnum"});
}

TEST(DialPainter, ThePointerSpansTheTravelAndAnArcShowsOnlyAwayFromTheOrigin) {
  const view::Size box{60, 60};
  const double s = 2, r = 12 * s, c = 30;
  auto at = [&](double angle, double radius) {
    return view::Point{c + radius * std::cos(angle), c + radius * std::sin(angle)};
  };
  // Position 0 points to the lower left (135°), 1 to the lower right (45°).
  for (const auto& [position, degrees] : {std::pair{0.0, 135.0}, {1.0, 45.0}, {0.5, 270.0}}) {
    const auto image = picture(DialPainter{.position = position, .origin = position}, box);
    const auto p = at(degrees * std::numbers::pi / 180, 0.45 * r);
    EXPECT_TRUE(near(image, p.x, p.y, eqInk, 40)) << position;
  }
  // A bipolar knob at +: the arc runs from the top to the value; none at its origin.
  const auto top = at(-std::numbers::pi / 2 + 0.2, r);
  EXPECT_TRUE(near(picture(DialPainter{.position = 0.75, .origin = 0.5}, box), top.x, top.y, eqViolet, 40));
  EXPECT_FALSE(near(picture(DialPainter{.position = 0.5005, .origin = 0.5}, box), top.x, top.y, eqViolet, 40));
}

TEST(MeterPainter, SegmentsLightUpToTheLevelInLimeAboveTheThreshold) {
  // Taller than the inspector's, so that each segment spans several pixels.
  const view::Size box{40, 200};
  const double cell = 200.0 / 20;
  // A height `within` segment j (0 its top, 1 its bottom), read in the left column (15..21) or the right (23..29).
  auto segmentY = [&](int j, double within) { return 200 - cell * (j + 1) + 0.5 + within * (cell - 1); };
  const auto half = picture(MeterPainter{.leftDb = -58.5, .thresholdDb = -30, .enabled = true}, box);
  // −58.5 dB fills half of the lowest segment: lit near its bottom, dark near its top.
  EXPECT_FALSE(near(half, 18, segmentY(0, 0.85), eqPlotGround, 4));
  EXPECT_TRUE(near(half, 18, segmentY(0, 0.1), eqPlotGround, 4));

  const auto loud = picture(MeterPainter{.leftDb = 0.0, .thresholdDb = -12, .enabled = true}, box);
  EXPECT_TRUE(near(loud, 18, segmentY(16, 0.5), eqLive));   // centre −10.5 dB
  EXPECT_FALSE(near(loud, 18, segmentY(15, 0.5), eqLive));  // centre −13.5 dB
  // No levels: the cells stay dark, the right column too.
  const auto none = picture(MeterPainter{.thresholdDb = -12, .enabled = false}, box);
  EXPECT_TRUE(near(none, 18, segmentY(16, 0.5), eqPlotGround, 4));
  EXPECT_TRUE(near(none, 26, segmentY(16, 0.5), eqPlotGround, 4));
  // A threshold below −60 dB is drawn at the bottom, dim while disabled.
  const auto low = picture(MeterPainter{.thresholdDb = -80, .enabled = false}, box);
  EXPECT_TRUE(near(low, 35, 199.5, eqInkDim, 40));
}

TEST(Meter, TheTargetShowsOnlyWhereItPartsFromTheAppliedGain) {
  const view::Size box{240, 14};
  const Meter base{.valueDb = -3,
                   .targetDb = -6,
                   .active = true,
                   .trackColor = 0xFF202020,
                   .markColor = 0xFF505050,
                   .fillColor = 0xFF7C5CFF};
  // x(−5 dB), past the value's dot and inside the target bar.
  const double x = -5.0 / 12 * 120 + 120;
  EXPECT_FALSE(near(picture(base, box), x, 7, 0xFF202020, 4));
  auto close = base;
  close.targetDb = -3.04;
  EXPECT_TRUE(near(picture(close, box), x, 7, 0xFF202020, 4));
}

}  // namespace
}  // namespace eq::ui
