// A deeper view that a panel opens in the settings window's content column in place of its page, and the
// navigation through which it does so. The window provides the navigation around its content column; a panel shown
// anywhere else finds none and shows the same view in a dialog of its own. UI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "view/core.hpp"

namespace kit {

struct SettingsSubpage {
  std::string title;
  std::string subtitle;
  /// The label of the button that closes it.
  std::string backLabel;
  std::function<view::View(view::Context&)> builder;
};

/// What a panel inside the settings window reaches of it.
struct SettingsNav {
  /// Opens the subpage, or closes the open one with none.
  std::function<void(std::optional<SettingsSubpage>)> open;
  bool operator==(const SettingsNav&) const { return true; }
};

}  // namespace kit
