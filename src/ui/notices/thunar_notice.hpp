// The card at the main window's lower right that says a running Thunar has not read the program's change of its
// "Open with Kestrune" action yet, and offers to restart it. It asks the shared `entries::ThunarWatch`; without one,
// or for a copy that is not installed, it never shows.
#pragma once

#include <memory>

#include "view/core.hpp"

namespace ui::notices {

struct ThunarNotice {
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace ui::notices
