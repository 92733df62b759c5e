// The screens under the splash, routed by the stage of the user's sources: a waiting page while they open or a
// server is added, the sign-in screen while there is none (or a PIN waits for approval), the server picker, and the
// library shell once the library is ready. The collapsed window shows the waiting page for every stage but ready.
#pragma once

#include <functional>
#include <memory>

#include "view/core.hpp"
#include "windows/window_state.hpp"

namespace start {

struct RootView {
  /// The main window's state; made after the window, so it is asked for when the root is built.
  std::function<std::shared_ptr<windows::WindowState>()> windowState;
  view::View build(view::Context& context) const;
};

}  // namespace start
