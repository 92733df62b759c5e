/*
 * Turns the analyzer's settings into colours and labels, and paints its bars and scope line. Plain
 * bars and the swatch spread a scheme's four colours over a gradient, LED segments take one colour
 * each through colorAt, and the scope mirrors the colours about its centre line. Levels are
 * fractions of the usable height, and y grows downward, so a level is subtracted from the bottom
 * edge.
 */
#include "ui/visualizer/analyzer_looks.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "view/box.hpp"
#include "view/path.hpp"
#include "visualizer/meter_bars.hpp"

namespace ui::visualizer {

namespace {

constexpr view::Color kPanel = 0xFF16151A;
constexpr view::Color kText = 0xFFEFEDF3;

// A mix from kPanel at 0 to kText at 1, so small values stay close to the panel.
view::Color stealth(double t) { return view::Color::lerp(kPanel, kText, t); }

// The axis runs from bottom to top, which puts colors[0] at the foot and colors[3] at the top.
view::Gradient upward(const std::array<view::Color, 4>& colors) {
  view::Gradient g{.from = view::Alignment::bottomCenter(), .to = view::Alignment::topCenter()};
  for (std::size_t i = 0; i < colors.size(); ++i) g.stops.push_back({kColorStops[i], colors[i]});
  return g;
}

}  // namespace

std::array<view::Color, 4> colorsOn(AnalyzerColors colors) {
  switch (colors) {
    case AnalyzerColors::kestrune:
      return {0xFF8B5CFF, 0xFFB44BFF, 0xFFFF4F9A, 0xFFFFB199};
    case AnalyzerColors::classic:
      return {0xFF2BD96B, 0xFFB8F23A, 0xFFFFC53D, 0xFFFF4D3D};
    case AnalyzerColors::ice:
      return {0xFF2563EB, 0xFF38BDF8, 0xFF7DD3FC, 0xFFE0F7FF};
    case AnalyzerColors::ember:
      return {0xFFB91C1C, 0xFFF97316, 0xFFFBBF24, 0xFFFFF1B8};
    case AnalyzerColors::mono:
      return {0xFF6B6577, 0xFF9C95A8, 0xFFCFC8DB, 0xFFF3EEFF};
    case AnalyzerColors::stealth:
      return {stealth(0.10), stealth(0.14), stealth(0.19), stealth(0.25)};
  }
  // Reached only by a value outside the named cases. As the switch has no default, a compiler can
  // warn about a scheme that was added without colours.
  return colorsOn(AnalyzerColors::classic);
}

// The stealth cap at 0.34 is lighter than that scheme's top bar colour at 0.25, so it still stands
// out above a full bar.
view::Color capOn(AnalyzerColors colors) { return colors == AnalyzerColors::stealth ? stealth(0.34) : kText; }

// White at about 8% opacity for stealth and about 35% for the others, as the dark segments would
// be outshone by the stronger line.
view::Color ledHighlightOn(AnalyzerColors colors) {
  return colors == AnalyzerColors::stealth ? view::Color(0x14FFFFFF) : view::Color(0x59FFFFFF);
}

// Finds the first stop at or above the position and mixes it with the one before. For example
// 0.485 lies between 0.32 and 0.65, t is 0.165 / 0.33 = 0.5, and the result is halfway between
// colors[1] and colors[2].
view::Color colorAt(const std::array<view::Color, 4>& colors, double at) {
  at = std::clamp(at, 0.0, 1.0);
  for (std::size_t i = 1; i < colors.size(); ++i) {
    if (at <= kColorStops[i]) {
      const double t = (at - kColorStops[i - 1]) / (kColorStops[i] - kColorStops[i - 1]);
      return view::Color::lerp(colors[i - 1], colors[i], t);
    }
  }
  // After the clamp the last stop, 1.0, catches every number, so only a NaN gets this far.
  return colors.back();
}

view::View AnalyzerColorsSwatch::build(view::Context&) const {
  return view::Box{.width = 14, .height = 14, .gradient = upward(colorsOn(colors)), .radius = 3};
}

void paintBars(view::Canvas& canvas, view::Size size, const ::visualizer::MeterBars& bars, const BarsLook& look) {
  const auto values = bars.values();
  const auto peaks = bars.peaks();
  const double n = static_cast<double>(values.size());
  const double w = size.width;
  const double h = size.height;
  // Three units stay free. With plain bars a cap at peak 1 then starts at exactly y = 0; with LEDs
  // the lowest segment, 3 high, ends exactly at the bottom.
  const double usable = h - 3;
  // Must come before the divisions by n below, which is 0 for an empty bar set.
  if (values.empty() || usable <= 0 || w <= 0) return;
  if (!look.led) {
    const double slot = w / n;
    // The gap is 22% of a slot, held between 0.5 and 3. A width of 200 with 20 bars gives slots of
    // 10, gaps of 2.2 and bars 7.8 wide, the first at x = 1.1.
    const double gap = std::clamp(0.22 * slot, 0.5, 3.0);
    // The gradient covers the whole area, not the single bar, so a colour stands for a height and
    // a low bar shows only the lower colours.
    const view::Rect area{0, 0, w, h};
    const auto gradient = upward(look.colors);
    for (std::size_t i = 0; i < values.size(); ++i) {
      const double x = static_cast<double>(i) * slot + gap / 2;
      const double v = values[i];
      if (v * usable > 0.5) {
        view::Path bar;
        bar.addRect({x, h - v * usable, slot - gap, v * usable});
        canvas.fillPath(bar, gradient, area);
      }
      // The cap is 2 high and starts 3 above the peak, which leaves 1 unit between it and a bar of
      // that height.
      if (look.cap && peaks[i] > 0)
        canvas.fillRect({x, h - peaks[i] * usable - 3, slot - gap, 2}, look.cap->withOpacity(0.9));
    }
    return;
  }
  // Segments repeat every 4.5: 3 high with 1.5 between. A height of 48 gives a usable 45, so 10
  // steps and 11 segments, the topmost at y = 0.
  const int segments = static_cast<int>(std::floor(usable / 4.5)) + 1;
  // What is left after n - 1 gaps of 3, shared equally: 100 wide with 2 bars gives 48.5 each.
  const double g = (w - 3 * (n - 1)) / n;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double x = static_cast<double>(i) * (g + 3);
    const int lit = static_cast<int>(std::lround(values[i] * segments));
    // lit is a count while peak is an index from 0, hence the minus one. With 11 segments, peak
    // 1.0 marks segment 10, and a peak that rounds to 0 gives -1, which no segment matches.
    const int peak = look.cap ? static_cast<int>(std::lround(peaks[i] * segments)) - 1 : -1;
    for (int k = 0; k < segments; ++k) {
      const view::Color color = colorAt(look.colors, (k + 0.5) / segments);
      const view::Rect rect{x, usable - 4.5 * k, g, 3};
      if (k < lit || k == peak) {
        // The glow reaches 1.2 past each side and is painted first, so the segment lies on top of
        // it.
        canvas.fillRounded({rect.x - 1.2, rect.y - 1.2, rect.width + 2.4, rect.height + 2.4}, view::Radii::all(2),
                           color.withOpacity(0.22));
        canvas.fillRounded(rect, view::Radii::all(1), color);
        canvas.fillRect({x + 1, rect.y, g - 2, 0.8}, look.highlight);
      } else {
        canvas.fillRounded(rect, view::Radii::all(1), color.withOpacity(0.12));
      }
    }
  }
}

void paintScope(view::Canvas& canvas, view::Size size, const ::visualizer::ScopeTrace& trace,
                const std::array<view::Color, 4>& colors) {
  const double w = size.width;
  const double h = size.height;
  if (w <= 0 || h <= 0) return;
  // Top to bottom: the scheme reversed, then again, so the centre line takes the bottom colour and the edges the top.
  const std::array<double, 7> at = {0, 0.18, 0.34, 0.5, 0.66, 0.82, 1.0};
  const std::array<view::Color, 7> shades = {colors[3], colors[2], colors[1], colors[0],
                                             colors[1], colors[2], colors[3]};
  const auto shadeAt = [&](double y) {
    const double f = std::clamp(y / h, 0.0, 1.0);
    for (std::size_t i = 1; i < at.size(); ++i)
      if (f <= at[i]) return view::Color::lerp(shades[i - 1], shades[i], (f - at[i - 1]) / (at[i] - at[i - 1]));
    return shades.back();
  };
  constexpr std::size_t last = ::visualizer::ScopeTrace::kLength - 1;
  const auto pointAt = [&](std::size_t i) {
    // The mean of both channels, enlarged 1.6 times and clamped: 0.5 on both gives 0.8, 0.7 on
    // both gives 1.12 and is held at 1, while 0.5 and -0.5 cancel to 0.
    const double a = std::clamp(1.6 * (trace.left[i] + trace.right[i]) / 2, -1.0, 1.0);
    // Dividing by the last index places the end points on both edges. The height keeps 1 unit of
    // margin: with h = 40, a = 0.8 lands at 20 - 0.8 × 19 = 4.8.
    return view::Point{static_cast<double>(i) * w / static_cast<double>(last), h / 2 - a * (h / 2 - 1)};
  };
  // Drawn piece by piece, each in the colour of its height; round ends join the pieces as round joins would.
  view::Point from = pointAt(0);
  for (std::size_t i = 1; i <= last; ++i) {
    const view::Point to = pointAt(i);
    view::Path piece;
    piece.moveTo(from).lineTo(to);
    canvas.strokePath(piece, {.width = 1.5, .color = shadeAt((from.y + to.y) / 2), .cap = view::LineCap::round});
    from = to;
  }
}

std::string labelOf(state::AnalyzerSpeed speed) {
  // Here and in the functions below, the enum's value is the index into the names, so they must
  // keep the order of the enumerators, and a new enumerator needs a name at its place.
  static constexpr std::array<const char*, 3> names = {"Slow", "Medium", "Fast"};
  return names[static_cast<std::size_t>(speed)];
}
std::string labelOf(state::PeakHold peaks) {
  static constexpr std::array<const char*, 4> names = {"Off", "Short", "Medium", "Long"};
  return names[static_cast<std::size_t>(peaks)];
}
std::string labelOf(state::AnalyzerColors colors) {
  static constexpr std::array<const char*, 6> names = {"Kestrune", "Classic", "Ice", "Ember", "Mono", "Stealth"};
  return names[static_cast<std::size_t>(colors)];
}
std::string labelOf(state::LevelMeter meter) {
  static constexpr std::array<const char*, 6> names = {"True peak", "VU",         "RMS",
                                                       "Momentary", "Short-term", "Integrated"};
  return names[static_cast<std::size_t>(meter)];
}
std::string shortLabelOf(state::LevelMeter meter) {
  // Must stay in step with the full names in labelOf, as both are indexed by the same enum.
  static constexpr std::array<const char*, 6> names = {"TP", "VU", "RMS", "M", "S", "I"};
  return names[static_cast<std::size_t>(meter)];
}

}  // namespace ui::visualizer
