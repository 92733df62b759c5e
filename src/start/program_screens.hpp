// Where the program's screens join the library shell and the root view: each screen folder adds its builders to
// the one set of screens provided above the root.
#pragma once

#include <memory>

#include "ui/shell/screens.hpp"

struct KestrunePresetview;

namespace start {

/// `presetview` is the render plug-in's table the launcher handed over, none when it is absent.
std::shared_ptr<ui::shell::Screens> programScreens(const KestrunePresetview* presetview);

}  // namespace start
