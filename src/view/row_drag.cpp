/*
 * Pure arithmetic for dragging a row, with no state beyond the RowDrag value; positions passed in
 * share one vertical coordinate system.
 */
#include "view/row_drag.hpp"

#include <algorithm>
#include <cmath>

namespace view {

RowDrag RowDrag::start(std::size_t position, double pointerY, double listTop, double extent) {
  const double rowTop = listTop + static_cast<double>(position) * extent;
  return RowDrag{.from = position, .gap = position, .pointerY = pointerY, .grabOffset = pointerY - rowTop};
}

std::size_t RowDrag::gapAt(double listTop, std::size_t count, double extent) const {
  // With rows 48 high, the list at 100, the pointer at 260 and a grab offset of 10, the centre is
  // 174 into the list, so the gap is 3.
  const double centre = pointerY - grabOffset + extent / 2 - listTop;
  const double at = std::clamp(std::floor(centre / extent), 0.0, static_cast<double>(count - 1));
  return static_cast<std::size_t>(at);
}

double RowDrag::shiftOf(std::size_t position, double extent) const {
  // Taken from 1 with the gap at 3, rows 2 and 3 move up one extent.
  if (from < gap && position > from && position <= gap) return -extent;
  if (gap < from && position >= gap && position < from) return extent;
  return 0;
}

double edgeDepth(double pointerY, double top, double bottom, double edge) {
  double depth = 0;
  // With an edge of 48, a pointer 12 below the top gives -0.75; beyond the box the clamp holds it
  // at -1.
  if (pointerY < top + edge) depth = -(top + edge - pointerY) / edge;
  if (pointerY > bottom - edge) depth = (pointerY - (bottom - edge)) / edge;
  return std::clamp(depth, -1.0, 1.0);
}

}  // namespace view
