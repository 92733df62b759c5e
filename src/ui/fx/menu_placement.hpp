// Where a menu card and its flyouts go: always 8 px inside the window; when a card is larger than the window,
// its top-left edge stays inside (the lower bound wins).
#pragma once

#include <optional>

#include "view/geometry.hpp"

namespace fx {

inline constexpr double kMenuEdge = 8;
inline constexpr double kFlyoutGap = 5;
inline constexpr double kFlyoutMinWidth = 188;

/// `value` within [low, high]; when high < low, low.
constexpr double clampLowWins(double value, double low, double high) {
  return value > high ? (high < low ? low : high) : value < low ? low : value;
}

/// The top-left corner of a menu card of `card` size asked for at `at` in a window of `window` size. With `above`
/// it ends at the point; otherwise it flips up when it would pass the bottom edge. `pinnedTop` keeps the card
/// still while a flyout is open.
view::Point placeMenu(view::Size window, view::Size card, view::Point at, bool above,
                      std::optional<double> pinnedTop = std::nullopt);

enum class FlyoutSide { right, left, below };

FlyoutSide flyoutSide(view::Size window, const view::Rect& row);

/// The top-left corner of a flyout of `card` size beside (or below) the row at `row`.
view::Point placeFlyout(view::Size window, view::Size card, const view::Rect& row);

}  // namespace fx
