// The segmented switch between a page's grid and its list (and, on the genres page, its map).
#pragma once

#include <functional>

#include "view/core.hpp"

namespace ui::browse {

struct ViewToggle {
  bool grid = true;
  /// True for the grid, false for the list.
  std::function<void(bool grid)> onChange;
  /// The third segment shows only with an action.
  bool mapActive = false;
  view::Action onMap;
  view::View build(view::Context& context) const;
};

}  // namespace ui::browse
