/*
 * Turns a width into a column count and cell size, then wraps that as the function a grid calls
 * with its own width, so both use the same arithmetic.
 */
#include "ui/fx/card_grid.hpp"

#include <algorithm>
#include <cmath>

namespace fx {

namespace {
constexpr double kCardChrome = 44;
constexpr double kCardLines = 52;
constexpr double kMaxColumns = 1 << 20;
}  // namespace

CardCells cellsOf(double available, double wanted) {
  // Rounding up keeps cards at or below roughly the wanted size: 1000 across and 180 wanted give
  // 1000 / 224 = 4.46, so 5 columns. The lower bound keeps one column at zero width, which the
  // division below relies on.
  const double n = std::clamp(std::ceil(available / (wanted + kCardChrome)), 1.0, kMaxColumns);
  // Five columns have four gaps: (1000 - 88) / 5 = 182.4, and a row is then 234.4 high.
  const double cell = std::max(0.0, available - (n - 1) * kCardColumnGap) / n;
  return {static_cast<std::size_t>(n), cell + kCardLines, cell};
}

std::function<view::GridMetrics(double)> cardCells(double wanted) {
  return [wanted](double across) {
    const auto cells = cellsOf(across, wanted);
    return view::GridMetrics{.columns = cells.columns,
                             .cellWidth = cells.cellWidth,
                             .cellHeight = cells.rowHeight,
                             .columnGap = kCardColumnGap,
                             .rowGap = kCardRowGap};
  };
}

}  // namespace fx
