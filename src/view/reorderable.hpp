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
  std::function<View(Context&, std::size_t)> builder;
  /// Told when a row dropped somewhere else: from its old index to its new one.
  std::function<void(std::size_t from, std::size_t to)> onReorder;
  std::shared_ptr<ScrollController> controller;
  /// How near the edge the pointer must be for the list to scroll, and how fast it scrolls there at most.
  double edge = 48;
  double edgeSpeed = 900;  // pixels a second
  /// Rows start a drag only from a `ReorderHandle` inside them; otherwise a drag anywhere on a row moves it.
  bool handlesOnly = false;
  /// Draws the floating copy of the dragged row, given how far it has lifted (0 to 1 over `kReorderLift`); by
  /// default the row itself, slightly faded.
  std::function<View(Context&, View row, double lift)> proxy;
  std::shared_ptr<StateBase> createState() const;
};

/// How long a dragged row takes to lift.
inline constexpr base::Duration kReorderLift{200};

/// The part of a row that starts its drag in a `Reorderable` with `handlesOnly` (a grip).
struct ReorderHandle {
  View child;
  View build(Context& context) const;
};

}  // namespace view
