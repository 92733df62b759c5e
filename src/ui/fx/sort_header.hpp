// The header over a list's columns that sorts it: one Tab stop for the whole row, Left and Right (Home, End)
// between its columns, Enter or Space sorting by the focused one as a click does, and the menu key or Shift+F10
// opening the column menu as a secondary click does. Each cell reads as a column header with its name and sort.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "view/core.hpp"
#include "view/events.hpp"
#include "view/semantics.hpp"

namespace fx {

/// One column of a sorting header.
struct SortHeaderColumn {
  /// What a reader hears: "Title".
  std::string name;
  view::SortOrder order = view::SortOrder::none;
  /// A click, Enter or Space on the cell.
  view::Action onSort;
  /// A secondary click, a long press or the menu key, with the window position the menu opens at.
  std::function<void(view::Point)> onMenu;
  /// The label as it is drawn (with its chevron while sorted), which the focus ring goes around.
  view::View look;
  /// The label stands at the cell's end (a column of numbers held to the right).
  bool atEnd = false;
};

struct SortHeader {
  std::vector<SortHeaderColumn> columns;
  /// Places the cells, one per column and in their order, in the row the list's rows line up with.
  std::function<view::View(std::vector<view::View> cells)> layout;
  /// The corner radius of the focus ring around a label, and the room between the label and the ring.
  double ringRadius = 6;
  double ringGap = 3;
  view::View build(view::Context& context) const;
};

}  // namespace fx
