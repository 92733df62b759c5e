// The root of a second window's views, shared by the tag sheet and the equalizer window: the program's theme (the
// one provided where the window's tree inherits from, else the built-in one) and its window colour around the
// content, a layer for menus and dialogs opened inside the window, and the window's title, which the desktop's
// title bar shows and screen readers name the window by.
#pragma once

#include <memory>
#include <string>

#include "view/core.hpp"

namespace theme {

struct TagSheetWindowRoot {
  std::string title;
  view::View child;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace theme
