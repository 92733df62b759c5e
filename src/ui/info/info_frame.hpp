// The frame of the info and edit dialogs of a track, an album or an artist: a card of fixed width hanging from the
// top of the window with a header, the section tabs (when there are two or more pages), the current page and a
// footer. The caller says which page is current and what a tab press does; the frame keeps nothing.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "view/core.hpp"

namespace ui::info {

/// A row of section tabs; pressing one (the selected one too) calls `onSelect` with its position.
struct InfoTabBar {
  /// What assistive technology calls the row.
  std::string label;
  std::vector<std::string> tabs;
  int index = 0;
  /// None: the tabs show but do nothing.
  std::function<void(int)> onSelect;
  view::View build(view::Context& context) const;
};

struct InfoFrame {
  std::string title;
  view::View header;
  /// The page names; fewer than two shows no tab bar.
  std::vector<std::string> tabs;
  int index = 0;
  /// None while the pages may not change (saving).
  std::function<void(int)> onTab;
  /// The current page; it takes the height left and shrinks to it.
  view::View body;
  view::View footer;
  view::View build(view::Context& context) const;
};

/// The frame's width.
inline constexpr double kInfoFrameWidth = 760;

}  // namespace ui::info
