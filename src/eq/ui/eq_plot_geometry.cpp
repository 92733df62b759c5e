/*
 * Converts between frequency or gain and plot position, formats frequencies as text, and builds
 * the paths that the painters stroke. Curves are sampled at the points of `curveGrid`. Dashing
 * first flattens a path into polylines, then measures each along its length and cuts it there, so
 * dashes keep their length around corners and curves. The functions share constants but no
 * changing state.
 */
#include "eq/ui/eq_plot_geometry.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "eq/eq_curve.hpp"
#include "eq/ui/eq_style.hpp"

namespace eq::ui {

namespace {

// The natural log of the plot's frequency ratio, ln 1000 or about 6.91. `eqX` divides one natural
// log by another, so the base cancels out: 200 Hz gives ln 10 / ln 1000, a third of the width.
const double kDecades = std::log(kPlotHighHz / kPlotLowHz);

/// How many straight pieces a curve step of a path is measured and cut as.
constexpr int kCurvePieces = 16;

view::Point bezierAt(view::Point p0, view::Point c1, view::Point c2, view::Point p3, double t) {
  const double u = 1 - t;
  const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
  return {a * p0.x + b * c1.x + c * c2.x + d * p3.x, a * p0.y + b * c1.y + c * c2.y + d * p3.y};
}

/// The path's contours as polylines.
std::vector<std::vector<view::Point>> contoursOf(const view::Path& path) {
  std::vector<std::vector<view::Point>> contours;
  for (const auto& step : path.steps()) {
    switch (step.op) {
      case view::Path::Op::move:
        contours.push_back({step.a});
        break;
      case view::Path::Op::line:
        // A line with no contour before it starts one at its own end point, which adds a segment
        // of no length.
        if (contours.empty()) contours.push_back({step.a});
        contours.back().push_back(step.a);
        break;
      case view::Path::Op::curve: {
        if (contours.empty()) contours.push_back({step.c});
        // Taken as a copy, because the points appended below can move the vector's storage.
        const view::Point from = contours.back().back();
        for (int i = 1; i <= kCurvePieces; ++i) {
          contours.back().push_back(bezierAt(from, step.a, step.b, step.c, double(i) / kCurvePieces));
        }
        break;
      }
      case view::Path::Op::close:
        if (!contours.empty() && contours.back().size() > 1) {
          // Repeating the first point gives the closing edge a length of its own, so dashes run
          // along it too.
          auto first = contours.back().front();
          contours.back().push_back(first);
        }
        break;
    }
  }
  return contours;
}

/// Adds the part of `line` from distance `from` to `to` along it as a contour of its own.
void addPiece(view::Path& out, const std::vector<view::Point>& line, const std::vector<double>& at, double from,
              double to) {
  // Finds the segment that holds distance `d` and interpolates within it. With `at` = {0, 10, 30},
  // d = 15 picks the segment from 10 to 30 and t = 0.25. The clamp keeps both d = 0 and the full
  // length on a real segment, which needs at least two points.
  auto pointAt = [&](double d) {
    const auto it = std::upper_bound(at.begin(), at.end(), d);
    const size_t i = std::clamp<size_t>(size_t(it - at.begin()), 1, at.size() - 1);
    const double span = at[i] - at[i - 1];
    // Repeated points make a segment of no length; t = 0 avoids dividing by it.
    const double t = span > 0 ? (d - at[i - 1]) / span : 0;
    return view::Point{line[i - 1].x + (line[i].x - line[i - 1].x) * t,
                       line[i - 1].y + (line[i].y - line[i - 1].y) * t};
  };
  out.moveTo(pointAt(from));
  for (size_t i = 1; i < line.size(); ++i) {
    // Corners strictly inside the dash are kept; its two ends come from `pointAt`.
    if (at[i] > from && at[i] < to) out.lineTo(line[i]);
  }
  out.lineTo(pointAt(to));
}

}  // namespace

double eqX(double hz, double width) { return width * std::log(hz / kPlotLowHz) / kDecades; }

double eqFreqAt(double x, double width) {
  // A plot without width reads as its low end, 20 Hz.
  const double t = width > 0 ? std::clamp(x / width, 0.0, 1.0) : 0;
  return kPlotLowHz * std::pow(kPlotHighHz / kPlotLowHz, t);
}

// With a range of 12 and a height of 200, y = 50 gives 12 − 0.25 · 24 = 6 dB. The height must not
// be zero.
double eqDbAt(double y, double range, double height) { return range - (y / height) * 2 * range; }

std::string fmtHz(double hz) {
  const auto whole = static_cast<long long>(std::llround(hz));
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, whole < 0 ? -whole : whole).ptr;
  const auto count = static_cast<int>(end - digits);
  std::string text = whole < 0 ? "-" : "";
  for (int i = 0; i < count; ++i) {
    // A comma goes in where the digits still to come are a multiple of three: in 12346 that is
    // before the 3.
    if (i > 0 && (count - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

std::string isoLabel(double hz) {
  const bool kilo = hz >= 1000;
  const double value = kilo ? hz / 1000 : hz;
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  std::string text(buffer, end);
  if (text.ends_with(".0")) text.resize(text.size() - 2);
  return kilo ? text + "k" : text;
}

view::Path curvePath(std::span<const double> values, view::Size size, double range) {
  const auto& grid = curveGrid();
  view::Path path;
  // The shorter of the two sets the length, so no values give an empty path.
  const size_t n = std::min(values.size(), grid.size());
  for (size_t i = 0; i < n; ++i) {
    const view::Point p{eqX(grid[i], size.width), eqY(values[i], range, size.height)};
    if (i == 0) {
      path.moveTo(p);
    } else {
      path.lineTo(p);
    }
  }
  return path;
}

view::Path dashed(const view::Path& path, double dash, double gap) {
  view::Path out;
  // With neither dash nor gap the loop below would never advance.
  if (dash <= 0) return out;
  for (const auto& line : contoursOf(path)) {
    if (line.size() < 2) continue;
    std::vector<double> at{0};
    for (size_t i = 1; i < line.size(); ++i) {
      at.push_back(at.back() + std::hypot(line[i].x - line[i - 1].x, line[i].y - line[i - 1].y));
    }
    const double length = at.back();
    // The pattern restarts on each contour. Dash 5 and gap 4 on a length of 12 give 0 to 5 and 9
    // to 12.
    for (double d = 0; d < length; d += dash + gap) addPiece(out, line, at, d, std::min(d + dash, length));
  }
  return out;
}

}  // namespace eq::ui
