// How a page of the settings window closes the window before it starts something that takes the whole program
// window, such as a sign-in whose screens show in place of the library and would otherwise stand under the
// settings. The window provides it around its pages; a panel shown anywhere else has nothing to close. UI thread
// only.
#pragma once

#include <functional>

#include "view/core.hpp"

namespace kit {

/// Provided by the settings window to the views of its pages.
struct SettingsLeave {
  /// Closes the window; once, however often it is called, and nothing once the window is gone.
  std::function<void()> leave;
  bool operator==(const SettingsLeave&) const { return true; }
};

/// What closes the settings window that holds `context`, to keep for later (a dialog's action, say); it does
/// nothing when `context` is in no settings window.
inline std::function<void()> settingsLeaver(view::Context& context) {
  if (const auto* provided = context.read<SettingsLeave>(); provided && provided->leave) return provided->leave;
  return [] {};
}

}  // namespace kit
