// A list whose rows are dragged to new places: the others make room as the row passes, and near the top or bottom
// edge the list scrolls by itself.
#pragma once

#include <functional>
#include <memory>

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
  std::shared_ptr<StateBase> createState() const;
};

}  // namespace view
