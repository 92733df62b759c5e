// The cell layout of the library pages' card grids: as many columns as the width holds cards of about the wanted
// width, with the cards stretched to fill it.
#pragma once

#include <cstddef>
#include <functional>

#include "view/scroll.hpp"

namespace fx {

struct CardCells {
  std::size_t columns = 1;
  /// A card's height: its square cover and two lines under it.
  double rowHeight = 0;
  double cellWidth = 0;
};

inline constexpr double kCardColumnGap = 22;
inline constexpr double kCardRowGap = 28;

/// The columns, row height and cell width for `available` pixels across and cards of about `wanted` pixels.
CardCells cellsOf(double available, double wanted);

/// The metrics of a view::Grid of cards of about `wanted` pixels.
std::function<view::GridMetrics(double)> cardCells(double wanted);

}  // namespace fx
