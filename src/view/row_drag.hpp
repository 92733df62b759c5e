// The arithmetic of a `Reorderable`'s drag, over values: for a row of a list of rows of one height, the place it was
// taken from, the gap it would drop into, where it floats under the pointer, and how fast the pointer near an edge
// scrolls the list.
#pragma once

#include <cstddef>

namespace view {

struct RowDrag {
  /// The dragged row's place in the list, and the place it takes when dropped now.
  std::size_t from = 0;
  std::size_t gap = 0;
  /// The pointer's height, and how far below the row's top it took hold of the row.
  double pointerY = 0;
  double grabOffset = 0;

  /// A drag of the row at `position` of a list whose rows are `extent` high and whose top is at `listTop`.
  static RowDrag start(std::size_t position, double pointerY, double listTop, double extent);
  /// The place under the dragged row's centre in a list of `count` rows (at least one).
  std::size_t gapAt(double listTop, std::size_t count, double extent) const;
  /// How far the row at `position` moves aside to make room at the gap.
  double shiftOf(std::size_t position, double extent) const;
  /// The dragged row's top in a box whose top is at `top`.
  double floatingTop(double top) const { return pointerY - grabOffset - top; }
};

/// How fast a drag scrolls the list, from -1 (up at the most) to 1: the pointer's depth into the band `edge` high
/// inside the top or bottom of the box from `top` to `bottom`, and 0 between the bands.
double edgeDepth(double pointerY, double top, double bottom, double edge);

}  // namespace view
