/*
 * Turns sizes, gains and frequencies into the text styles, plot positions and labels that the
 * equalizer's views share; the functions keep no state.
 */
#include "eq/ui/eq_style.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace eq::ui {

view::TextStyle eqText(double size, EqTextOptions options) {
  view::TextStyle style;
  style.family = options.mono ? "GeistMono" : "Geist";
  style.size = size;
  style.color = options.color;
  style.height = options.height.value_or(0);
  style.tracking = options.tracking * size;
  // Rounds to a hundred within 100 to 900: 450 becomes 500 and 1000 becomes 900, while the axis
  // keeps the exact weight.
  style.weight = (std::clamp(static_cast<int>(std::lround(options.weight / 100)) - 1, 0, 8) + 1) * 100;
  style.axes = {{"wght", options.weight}};
  if (options.mono) style.features = {"tnum"};
  return style;
}

view::TextStyle eqCaps() {
  return eqText(10.5, {.color = eqInkDim, .height = 1.0, .mono = true, .tracking = 0.1, .weight = 500});
}

double eqY(double db, double range, double height) {
  return height / 2 - std::clamp(db, -3 * range, 3 * range) * (height / 2) / range;
}

double r1(double x) { return std::round(x * 10) / 10; }

std::string fmtDb(double x) {
  const double r = r1(x);
  if (std::abs(r) < 0.05) return "0.0";
  return fmt::format("{}{:.1f}", r > 0 ? "+" : "\u2212", std::abs(r));
}

double snapFreq(double f) {
  // Written as a negation so that NaN also gives 20 and does not reach the logarithm.
  if (!(f > 0)) return 20;
  const double step = std::pow(10.0, std::floor(std::log10(f)) - 1);
  return std::clamp(std::round(f / step) * step, 20.0, 20000.0);
}

}  // namespace eq::ui
