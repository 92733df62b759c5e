// The view the main window shows after the start: the program's name and what the program holds now. The library
// shell takes its place.
#pragma once

#include "view/core.hpp"

namespace start {

struct RootView {
  view::View build(view::Context& context) const;
};

}  // namespace start
