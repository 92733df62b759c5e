// Where the program's screens join the library shell and the root view: each screen folder adds its builders to
// the one set of screens provided above the root.
#pragma once

#include <memory>

#include "ui/shell/screens.hpp"

namespace start {

std::shared_ptr<ui::shell::Screens> programScreens();

}  // namespace start
