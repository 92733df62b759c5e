// The segmented switch between a page's grid and its list (and, on the genres page, its map).
#pragma once

#include <functional>
#include <memory>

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

  /// The toggle of a page whose state takes the choice with `setGrid`; a choice made once the page has gone does
  /// nothing.
  template <class State>
  static ViewToggle of(std::weak_ptr<State> owner, bool grid, void (State::*setGrid)(bool)) {
    return ViewToggle{.grid = grid, .onChange = [owner, setGrid](bool chosen) {
                        if (auto state = owner.lock(); state && state->mounted()) ((*state).*setGrid)(chosen);
                      }};
  }
};

}  // namespace ui::browse
