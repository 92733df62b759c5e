// The toggle in a side panel's header that pins the panel beside the page or lets it float over it, and says why
// it cannot be pinned while the window is too narrow. UI thread only.
#pragma once

#include <functional>
#include <string>

#include "view/core.hpp"

namespace ui::queue {

struct PinButton {
  /// The word that names the panel in the tips ("queue", "lyrics").
  std::string panel;
  bool pinned = false;
  /// The window has room to pin the panel.
  bool canPin = true;
  /// Called with the pinned state wanted.
  std::function<void(bool)> onToggle;

  /// Only an unpinned panel can be blocked.
  bool blocked() const { return !pinned && !canPin; }
  /// The tip's first line.
  std::string tip() const;

  view::View build(view::Context& context) const;
};

}  // namespace ui::queue
