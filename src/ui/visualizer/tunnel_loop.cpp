/*
 * Computes the time step, the eased detail and colour, and the steering from plain arguments,
 * keeping no state between calls. The detail is settled in two stages: detailAfter picks a target
 * from measured costs and slewDetail walks toward it.
 */
#include "ui/visualizer/tunnel_loop.hpp"

#include <algorithm>
#include <cmath>

namespace ui::visualizer {

namespace {

/// Frames that cost more than this (a stall, a suspend) say nothing about the machine's pace.
constexpr double kOutlierMs = 250;

}  // namespace

double tickStep(std::chrono::microseconds elapsed, std::chrono::microseconds last) {
  if (last.count() == 0) return 1.0 / 60;
  return std::clamp(static_cast<double>((elapsed - last).count()) / 1e6, 0.0005, 0.1);
}

double slewDetail(double current, double target, double dt) {
  return current + std::clamp(target - current, -0.25 * dt, 0.1 * dt);
}

// A frame costs the larger of record and raster, not their sum. Averages from 7.7 to 12.65 ms
// leave the detail alone; at 22 ms, 0.9 becomes 0.9 * 11 / 22 = 0.45, and one batch can at most
// halve it.
double detailAfter(double detail, std::span<const view::MeshTiming> timings) {
  double sum = 0;
  int count = 0;
  for (const auto& t : timings) {
    const double cost = static_cast<double>(std::max(t.record, t.raster).count()) / 1000;
    if (cost > kOutlierMs) continue;
    sum += cost;
    ++count;
  }
  if (count == 0) return detail;
  const double avg = sum / count;
  if (avg > kFrameBudgetMs * 1.15) return std::max(detail * std::max(kFrameBudgetMs / avg, 0.5), 0.2);
  if (avg < kFrameBudgetMs * 0.7) return std::min(detail * 1.04, 1.0);
  return detail;
}

std::pair<double, double> pointerSteer(view::Point position, view::Size size) {
  if (size.width <= 0 || size.height <= 0) return {0, 0};
  return {std::clamp((position.x / size.width - 0.5) * 2, -1.0, 1.0),
          std::clamp(-(position.y / size.height - 0.5) * 2, -1.0, 1.0)};
}

std::optional<view::Color> vivid(std::span<const view::Color> colours) {
  std::optional<Ink> best;
  Hsl bestHsl;
  double bestScore = 0.12;
  for (const auto c : colours) {
    const Ink ink = Ink::of(c.argb);
    const Hsl h = hslOf(ink);
    // Lightness 0.5 keeps the saturation whole; at 0.9 it counts for 1 - 0.4 * 1.4 = 0.44 of
    // itself.
    const double score = h.saturation * (1 - std::abs(h.lightness - 0.5) * 1.4);
    if (score > bestScore) {
      best = ink;
      bestHsl = h;
      bestScore = score;
    }
  }
  if (!best) return std::nullopt;
  return hsl(bestHsl.hue, std::max(bestHsl.saturation, 0.65), 0.66, best->a).colour();
}

std::pair<double, double> easedColour(double hue, double saturation, view::Color ink, double dt) {
  const double k = 1 - std::exp(-2 * dt);
  const Hsl target = hslOf(Ink::of(ink.argb));
  // Gives the turn between -180 and 180: from 350 to 10 it is 200 - 180 = +20, not -340.
  const double turn = wrapped(target.hue - hue + 540, 360) - 180;
  return {wrapped(hue + turn * k + 360, 360), saturation + (std::max(target.saturation, 0.7) - saturation) * k};
}

}  // namespace ui::visualizer
