// A list whose rows are dragged to new places: the others make room as the row passes, and near the top or bottom
// edge the list scrolls by itself.
#pragma once

#include <functional>
#include <memory>

#include "base/clock.hpp"
#include "view/core.hpp"
#include "view/scroll.hpp"

namespace view {

struct Reorderable {
  std::size_t count = 0;
  double extent = 48;
  /// Builds the row at an index; only the rows in view are built.
  std::function<View(Context&, std::size_t)> builder;
  /// Told when a row dropped somewhere else: from its old index to its new one.
  std::function<void(std::size_t from, std::size_t to)> onReorder;
  std::shared_ptr<ScrollController> controller;
  /// How near the edge the pointer must be for the list to scroll, and how fast it scrolls there at most.
  double edge = 48;
  double edgeSpeed = 900;  // pixels a second
  /// How far below the top of the list's box the top band starts: a bar pinned there covers the rows under it.
  double edgeInset = 0;
  /// Rows start a drag only from a `ReorderHandle` inside them; otherwise a drag anywhere on a row moves it.
  bool handlesOnly = false;
  /// Draws the floating copy of the dragged row, given how far it has lifted (0 to 1 over `kReorderLift`); by
  /// default the row itself, slightly faded.
  std::function<View(Context&, View row, double lift)> proxy;
  /// Places the rows (an `Items` segment) among other segments of a viewport of the caller's, such as a page's
  /// scroll view under its header, and returns that viewport; `controller` must then be its controller. Without
  /// it the rows are a scroll view of their own. Either way the floating row and the edge bands are over the
  /// whole of this view's box.
  std::function<View(Context&, View rows)> viewport;
  /// Names the rows' segment, to find a row in the viewport (to reveal it).
  Handle<> rows;
  std::shared_ptr<StateBase> createState() const;
};

/// How long a dragged row takes to lift.
inline constexpr base::Duration kReorderLift{200};

/// The part of a row that starts its drag in a `Reorderable` with `handlesOnly` (a grip).
struct ReorderHandle {
  View child;
  View build(Context& context) const;
};

/// What a row of a `Reorderable` is in a drag, read from inside the row, which rebuilds when it changes: `held` is
/// the dragged row in its place in the list (drawn empty; what it holds, such as its grip, carries on the drag),
/// `floating` the copy of it that follows the pointer.
enum class ReorderPart { resting, held, floating };
ReorderPart reorderPartOf(Context& context);

}  // namespace view
