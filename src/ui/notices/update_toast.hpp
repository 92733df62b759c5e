// The update toast: a small card at the main window's bottom right while an update is offered, downloading or ready,
// with the one action that fits. Dismissed, it stays away until the state or the offered version changes.
#pragma once

#include <memory>

#include "view/core.hpp"

namespace ui::notices {

/// The toast's width.
inline constexpr double kUpdateToastWidth = 300;

/// A 4 px download bar: the track across the width, the fill from the left over `percent` of it.
struct UpdateBar {
  int percent = 0;
  view::View build(view::Context& context) const;
};

/// Finds the updater among the services; empty while nothing is offered.
struct UpdateToast {
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace ui::notices
