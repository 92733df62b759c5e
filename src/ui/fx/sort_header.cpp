/*
 * Builds a row of column header cells that sort a list and open its column menu. SortHeader wraps
 * each column in a SortHeaderCell, hands the cells to the owner's layout and puts the row in one
 * tab group. A cell sends clicks, keys and assistive actions to the same two callbacks of its
 * column. Nothing is stored here: the owner changes the order and builds the header again.
 */
#include "ui/fx/sort_header.hpp"

#include "ui/fx/focusable.hpp"
#include "view/box.hpp"
#include "view/context_ref.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"

namespace fx {

using view::View;

namespace {

/// One cell, the whole of which the pointer presses: pressed by the pointer, the keys and assistive technology
/// alike, and the group's entry while its column is the sort in force.
struct SortHeaderCell {
  SortHeaderColumn column;
  double ringRadius = 6;
  double ringGap = 3;

  view::View build(view::Context& context) const {
    // Copied out of the column, because the handlers below run after this build and must not refer
    // back to the cell.
    const auto sort = column.onSort;
    const auto menu = column.onMenu;
    const auto look = column.look;
    // The ring's own width is added to the gap, so that the free room between label and ring is
    // the gap itself.
    const double radius = ringRadius, outset = FocusRing::of(theme::fxOf(context)).width() + ringGap;
    const view::ContextRef self(context);
    // The menu opens under the cell, as a right click on it would open it at the pointer.
    const view::Action menuUnder = menu ? view::Action([menu, self] {
      // The cell may be gone by the time the action runs; the menu is then given the position of
      // an empty rectangle.
      const auto* held = self.get();
      const view::Rect cell = held ? held->globalRect() : view::Rect{};
      menu({cell.center().x, cell.bottom()});
    })
                                        : view::Action();
    std::vector<view::SemanticsAction> actions;
    // A column without a menu has an empty action here, so none is announced and the menu key is
    // left alone.
    if (menuUnder) actions.push_back({.name = "Choose columns", .run = menuUnder});
    View label = view::Semantics{
        .role = view::Role::columnHeader,
        .label = column.name,
        .sort = column.order,
        .onPress = sort,
        .actions = std::move(actions),
        .child = view::Focusable{.onKey =
                                     [sort, menuUnder](const view::KeyEvent& event) {
                                       if (event.action == view::KeyAction::up) return false;
                                       const bool opens = isMenuKey(event) && menuUnder;
                                       // A key that neither opens the menu nor sorts is passed on.
                                       // Beyond this line, a key that does not open the menu is
                                       // sure to have a sort to run.
                                       if (!opens && !(sort && view::isActivation(event))) return false;
                                       // A held key acts once.
                                       if (event.action == view::KeyAction::down) opens ? menuUnder() : sort();
                                       return true;
                                     },
                                 .builder = [look, radius, outset](view::Context& c, bool, bool ring) -> view::View {
                                   return withFocusRing(c, look, ring, radius, false, outset);
                                 },
                                 .grouped = true,
                                 .groupEntry = column.order != view::SortOrder::none}};
    return view::Gestures{
        .onTap = sort,
        .onLongPress = menu,
        .onSecondaryTap = menu,
        .cursor = view::Cursor::click,
        .child = view::Box{.align = column.atEnd ? view::Alignment::centerRight() : view::Alignment::centerLeft(),
                           .child = std::move(label)}};
  }
};

}  // namespace

// Without a layout function the group holds an empty view, and the cells are not shown.
view::View SortHeader::build(view::Context&) const {
  std::vector<view::View> cells;
  cells.reserve(columns.size());
  for (const auto& column : columns)
    cells.push_back(SortHeaderCell{.column = column, .ringRadius = ringRadius, .ringGap = ringGap});
  return view::TabGroup{.arrows = view::TabGroup::Arrows::horizontal,
                        .child = layout ? layout(std::move(cells)) : view::View()};
}

}  // namespace fx
