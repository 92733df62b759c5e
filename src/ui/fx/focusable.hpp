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

/// A card of a grid or a row of cards (an album, an artist, a genre) as the keyboard reaches it: Tab and the arrow
/// keys focus it, Enter or Space opens it, and the menu key or Shift+F10 opens its menu under it. It says nothing to
/// assistive technology itself: the card's own Semantics above it does, and reads as focused.
struct FxCardFocus {
  view::Action onOpen;
  /// With the window position the menu opens at.
  std::function<void(view::Point)> onMenu;
  /// Built with whether the focus ring should show.
  std::function<view::View(view::Context&, bool ring)> builder;
  view::View build(view::Context& context) const;
};

/// The kit's focus ring alone, as a layer for a Stack that fills it, while `ring` is true (else nothing): for views
/// whose children must keep their state as the ring comes and goes.
view::View focusRingLayer(view::Context& context, bool ring, double radius, bool circle = false);

/// The child with the kit's focus ring over it while `ring` is true: 1.5 px of soft accent, at `radius` (or round).
view::View withFocusRing(view::Context& context, view::View child, bool ring, double radius, bool circle = false);

}  // namespace fx
