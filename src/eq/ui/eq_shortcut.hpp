// The equalizer's keyboard command, "Equalizer on or off", taken anywhere in the program: outermost around the
// application's views, it sees every key the focused view leaves, and switches the equalizer on a press of the
// command's keys (the user's, else the default Ctrl+Shift+E). A held key switches once; while the user types, only
// a Ctrl or Alt combination counts. UI thread only.
#pragma once

#include "view/core.hpp"
#include "view/events.hpp"

namespace eq::ui {

struct EqShortcut {
  view::View child;
  view::View build(view::Context& context) const;
};

}  // namespace eq::ui
