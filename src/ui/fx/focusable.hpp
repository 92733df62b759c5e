// The kit's focusable press target: tapped with the pointer, pressed with Enter or Space, announced as a button,
// and told when to show its focus ring (only when the focus came from the keyboard).
#pragma once

#include <functional>
#include <string>

#include "view/core.hpp"

namespace fx {

struct FxFocusable {
  /// Enabled exactly when set.
  view::Action onTap;
  /// Built with whether the focus ring should show (focused from the keyboard and enabled).
  std::function<view::View(view::Context&, bool ring)> builder;
  /// What assistive technology reads.
  std::string label;
  std::string tooltip;
  view::View build(view::Context& context) const;
};

/// The child with the kit's focus ring over it while `ring` is true: 1.5 px of soft accent, at `radius` (or round).
view::View withFocusRing(view::Context& context, view::View child, bool ring, double radius, bool circle = false);

}  // namespace fx
