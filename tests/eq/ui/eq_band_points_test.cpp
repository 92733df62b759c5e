// What a band point shows and where it sits, and the edits of its keys and wheel, as plain functions of a band.
#include "eq/ui/eq_band_points.hpp"

#include <gtest/gtest.h>

#include "eq/ui/eq_plot_geometry.hpp"
#include "eq/ui/eq_style.hpp"

namespace eq::ui {
namespace {

constexpr view::Size kPlot{880, 260};

TEST(EqBandPoints, LabelsReadAsTheBandIs) {
  EXPECT_EQ(pointLabel(2, EqBand{.shape = EqShape::bell, .freq = 1250, .gain = 4.5, .q = 1.41}),
            "Band 3, Bell, 1,250 Hz, +4.5 dB, Q 1.41");
  EXPECT_EQ(pointLabel(0, EqBand{.shape = EqShape::highCut, .freq = 16000, .slope = 48, .on = false}),
            "Band 1, High cut, 16,000 Hz, 48 dB per octave, off");
  EXPECT_EQ(pointLabel(4, EqBand{.shape = EqShape::notch, .freq = 60, .q = 8}), "Band 5, Notch, 60 Hz, Q 8.00");
}

TEST(EqBandPoints, WhereAPointSits) {
  // A notch sits at −12 dB on both scales, a cut and a band pass on the 0 dB line.
  for (int scale : {12, 24}) {
    const auto notch = pointCentre(EqBand{.shape = EqShape::notch, .freq = 1000}, kPlot, scale);
    EXPECT_DOUBLE_EQ(notch.y, eqY(-12, eqRange(scale), 260)) << scale;
    EXPECT_DOUBLE_EQ(pointCentre(EqBand{.shape = EqShape::lowCut, .freq = 80, .gain = 9}, kPlot, scale).y, 130);
  }
  // +20 dB on the ±12 scale stays 4 px inside the top edge; −30 dB 4 px inside the bottom.
  EXPECT_DOUBLE_EQ(pointCentre(EqBand{.freq = 1000, .gain = 20}, kPlot, 12).y, 4);
  EXPECT_DOUBLE_EQ(pointCentre(EqBand{.freq = 1000, .gain = -30}, kPlot, 12).y, 256);
  EXPECT_DOUBLE_EQ(pointCentre(EqBand{.freq = 20000, .gain = 0}, kPlot, 12).x, 880);
}

TEST(EqBandPoints, DragsWheelAndKeys) {
  const EqBand bell{.shape = EqShape::bell, .freq = 1000, .gain = 0, .q = 1};
  // Horizontal drags give two significant figures; the right edge is 20 kHz; a notch keeps its gain.
  EXPECT_EQ(draggedBand(bell, 1, 130, {eqX(1234, 880), 130}, false, kPlot, 12).freq, 1200);
  EXPECT_EQ(draggedBand(bell, 1, 130, {eqX(87.4, 880), 130}, false, kPlot, 12).freq, 87);
  EXPECT_EQ(draggedBand(bell, 1, 130, {900, 130}, false, kPlot, 12).freq, 20000);
  EXPECT_EQ(draggedBand(bell, 1, 130, {440, -500}, false, kPlot, 24).gain, 24) << "held to ±24 dB";
  const EqBand notch{.shape = EqShape::notch, .freq = 1000, .gain = 3, .q = 4};
  EXPECT_EQ(draggedBand(notch, 4, 130, {440, 10}, false, kPlot, 12).gain, 3);
  // Alt measures from the drag's start: a press of Alt mid-drag changes only the Q.
  const auto q = draggedBand(bell.copyWith({.freq = 3000}), 2, 100, {10, 60}, true, kPlot, 12);
  EXPECT_DOUBLE_EQ(q.q, 4);
  EXPECT_EQ(q.freq, 3000);

  EXPECT_DOUBLE_EQ(narrowedBand(bell, true).q, 1.1);
  EXPECT_DOUBLE_EQ(narrowedBand(bell.copyWith({.q = 18}), true).q, 18);
  EXPECT_DOUBLE_EQ(narrowedBand(bell.copyWith({.q = 0.1}), false).q, 0.1);
  const EqBand cut{.shape = EqShape::lowCut, .freq = 80, .slope = 12};
  EXPECT_EQ(narrowedBand(cut, false).slope, 12);
  EXPECT_EQ(narrowedBand(cut, true).slope, 24);

  auto key = [](const EqBand& band, std::string name, bool shift = false) {
    return keyedBand(band, {.key = std::move(name), .modifiers = {.shift = shift}});
  };
  EXPECT_DOUBLE_EQ(key(bell, "Right")->freq, 1059.5);
  EXPECT_DOUBLE_EQ(key(bell, "Right", true)->freq, 1014.5);
  EXPECT_DOUBLE_EQ(key(bell.copyWith({.freq = 20000}), "Right")->freq, 20000);
  EXPECT_DOUBLE_EQ(key(bell.copyWith({.gain = 23.8}), "Up")->gain, 24);
  EXPECT_DOUBLE_EQ(key(bell, "Down", true)->gain, -0.1);
  EXPECT_EQ(*key(cut, "Up"), cut) << "handled, but a cut has no gain";
  EXPECT_FALSE(key(bell, "F10").has_value());
  EXPECT_DOUBLE_EQ(rangeFor(30), 24);
  EXPECT_DOUBLE_EQ(rangeFor(-3.26), -3.3);
}

}  // namespace
}  // namespace eq::ui
