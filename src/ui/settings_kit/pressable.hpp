// The surface under every interactive control of the settings kit: hover, tap, keyboard focus with its ring, what
// assistive technology reads, and an optional tip.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "view/core.hpp"

namespace kit {

struct KitPressable {
  /// Enabled exactly when set.
  view::Action onTap;
  /// Built with whether the pointer is over it; a disabled pressable is always built at rest.
  std::function<view::View(view::Context&, bool hovered)> builder;
  /// The corner radius of the box; the focus ring stands 3 px outside it.
  double ringRadius = 8;
  std::string label;
  std::string tooltip;
  std::optional<bool> selected;
  std::optional<bool> toggled;
  /// One of a set of choices (a segment, a choice card): read as a radio button, checked while it is the chosen one.
  std::optional<bool> picked;
  view::View build(view::Context& context) const;
};

}  // namespace kit
