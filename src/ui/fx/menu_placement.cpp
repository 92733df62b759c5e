/*
 * Turns a requested point or a row's rectangle into the top-left corner of a menu card or flyout,
 * holding no state and clamping last so that the window margin wins over the wanted position.
 */
#include "ui/fx/menu_placement.hpp"

namespace fx {

view::Point placeMenu(view::Size window, view::Size card, view::Point at, bool above, std::optional<double> pinnedTop) {
  const double w = window.width, h = window.height;
  double x = at.x;
  if (x + card.width > w - kMenuEdge) x = w - kMenuEdge - card.width;
  double top = at.y;
  // A card asked to sit above ignores the pin. Without a pin, a 300 px card at y 400 in a 600 px
  // window would end at 700, past 592, so it flips to top 100.
  if (!above && pinnedTop)
    top = clampLowWins(*pinnedTop, kMenuEdge, h - kMenuEdge - card.height);
  else if (above || at.y + card.height > h - kMenuEdge)
    top = clampLowWins(at.y - card.height, kMenuEdge, h - kMenuEdge - card.height);
  return {clampLowWins(x, kMenuEdge, w), clampLowWins(top, kMenuEdge, h)};
}

FlyoutSide flyoutSide(view::Size window, const view::Rect& row) {
  // Right needs 201 px beyond the row: 8 + 5 + 188.
  if (window.width - kMenuEdge - (row.right() + kFlyoutGap) >= kFlyoutMinWidth) return FlyoutSide::right;
  if (row.left() - kFlyoutGap - kMenuEdge >= kFlyoutMinWidth) return FlyoutSide::left;
  return FlyoutSide::below;
}

view::Point placeFlyout(view::Size window, view::Size card, const view::Rect& row) {
  double x = 0, y = 0;
  switch (flyoutSide(window, row)) {
    case FlyoutSide::right:
      x = row.right() + kFlyoutGap;
      y = row.top() - 7;
      break;
    case FlyoutSide::left:
      x = row.left() - kFlyoutGap - card.width;
      y = row.top() - 7;
      break;
    case FlyoutSide::below:
      y = row.bottom() + 2;
      if (y + card.height > window.height - kMenuEdge) y = row.top() - 2 - card.height;
      x = row.right() + 7 - card.width;
      break;
  }
  return {clampLowWins(x, kMenuEdge, window.width - kMenuEdge - card.width),
          clampLowWins(y, kMenuEdge, window.height - kMenuEdge - card.height)};
}

}  // namespace fx
