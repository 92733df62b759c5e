// The desktop can lose the release of a press (a grab broken by a popup, a drag that left the window). The press
// would then stay open for good and every later press be ignored. A new press of the button that the open press
// holds, on the same kind of device, shows the open press to be stale: it is cancelled before the new one is
// handled. Another button pressed during a press belongs to that press, and a press of another device never
// cancels one.
#pragma once

#include <optional>

#include "view/events.hpp"

namespace view {

struct OpenPress {
  Button button = Button::none;
  bool mouse = true;
};

/// Whether the press `event` finds the `open` press stale.
bool stalePress(const std::optional<OpenPress>& open, const PointerEvent& event);

}  // namespace view
