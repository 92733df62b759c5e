// Where frequencies and gains lie on the equalizer's plot and back, the paths its curves are drawn with, and the
// frequency texts of its axis, values and labels. Plain functions; any thread.
#pragma once

#include <span>
#include <string>

#include "view/geometry.hpp"
#include "view/path.hpp"

namespace eq::ui {

/// The lowest and highest frequency on the plot; the axis is logarithmic between them.
inline constexpr double kPlotLowHz = 20;
inline constexpr double kPlotHighHz = 20000;

/// Where `hz` lies across a plot `width` wide: 20 Hz at the left edge, 20 kHz at the right, a decade a third of it.
double eqX(double hz, double width);
/// The frequency at `x` across a plot `width` wide, held to the plot's ends.
double eqFreqAt(double x, double width);
/// The gain at `y` down a plot `height` high whose half-height is `range` dB; not held to the plot.
double eqDbAt(double y, double range, double height);

/// A frequency rounded to a whole number with "," between groups of three digits: "1,000", "12,346".
std::string fmtHz(double hz);
/// A band's frequency as its label reads: "31.5", "63", "1k", "1.25k", "12.5k".
std::string isoLabel(double hz);

/// A response on the curve grid as a line: grid point i at its grid frequency, each value at its `eqY`.
view::Path curvePath(std::span<const double> values, view::Size size, double range);
/// Each contour of `path` cut into pieces `dash` long, `gap` apart, each a contour of its own (the last one cut at
/// the contour's end; a contour shorter than one dash stays whole).
view::Path dashed(const view::Path& path, double dash, double gap);

}  // namespace eq::ui
