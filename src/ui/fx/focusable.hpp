// The kit's focusable press target: tapped with the pointer, pressed with Enter or Space, announced as a button,
// and told when to show its focus ring (only when the focus came from the keyboard).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "theme/fx_theme.hpp"
#include "view/canvas.hpp"
#include "view/core.hpp"
#include "view/events.hpp"
#include "view/semantics.hpp"

namespace fx {

struct FxFocusable {
  /// Enabled exactly when set.
  view::Action onTap;
  /// Built with whether the focus ring should show (focused from the keyboard and enabled).
  std::function<view::View(view::Context&, bool ring)> builder;
  /// What assistive technology reads.
  std::string label;
  std::string tooltip;
  /// Set for a button that stays pressed while what it opens is open: a toggle, announced with its state.
  std::optional<bool> pressed;
  /// Read as this rather than as a button or toggle (a segment of a choice is a radio button); `pressed` is then
  /// its checked state.
  std::optional<view::Role> role;
  /// The chosen one of a row of tabs.
  std::optional<bool> selected;
  /// Told when it takes or loses the focus (a row that shows its buttons only under the pointer shows them while
  /// one has it).
  std::function<void(bool focused)> onFocusChange;
  /// Takes the focus when it first shows (the first choice of a dialog), without its ring.
  bool autofocus = false;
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

/// A row of a list that opens what it shows (an album, an artist, a genre), read as a list item: a click, Enter or
/// Space once Tab reached it, or assistive technology's press opens it, and a secondary click, a long press or the
/// menu key opens its menu. `plate` draws the row with whether the pointer is over it and whether the focus ring
/// shows; the kit's ring is drawn over the plate, which lies `side` within the row's edges.
struct FxListRow {
  std::string label;
  view::Action onOpen;
  /// With the window position the menu opens at.
  std::function<void(view::Point)> onMenu;
  double side = 0;
  double radius = 8;
  std::function<view::View(view::Context&, bool hovered, bool ring)> plate;
  view::View build(view::Context& context) const;
};

/// True for the keys that open the focused item's menu: the menu key alone, or Shift+F10.
bool isMenuKey(const view::KeyEvent& event);

/// The ring's look, for controls that paint it themselves.
struct FocusRing {
  double band = 0;
  double edge = 0;
  view::Color color;
  view::Color edgeColor;
  static FocusRing of(const theme::FxTheme& fx);
  /// The built-in theme's, for views drawn without a context at hand.
  static FocusRing standard();
  /// Across both hairlines and the band.
  double width() const { return band + 2 * edge; }
  /// Painted inside `r`, its outer edge on `r`'s.
  void paint(view::Canvas& canvas, const view::Rect& r, const view::Radii& radii) const;
};

/// The kit's focus ring alone, as a layer for a Stack that fills it, while `ring` is true (else nothing): for views
/// whose children must keep their state as the ring comes and goes. The ring is a band of soft accent between two
/// dark hairlines, so that it reads on a white cover as on a black one. Its outer edge follows the layer's at
/// `radius` (or round), or lies `outset` beyond it.
view::View focusRingLayer(view::Context& context, bool ring, double radius, bool circle = false, double outset = 0);

/// The same with the ring's look given.
view::View focusRingLayer(const FocusRing& look, double radius, bool circle = false, double outset = 0);

/// The child with the kit's focus ring over it while `ring` is true. The child keeps its elements (and a focus
/// inside it) as the ring comes and goes, and is laid out as it would be alone.
view::View withFocusRing(view::Context& context, view::View child, bool ring, double radius, bool circle = false,
                         double outset = 0);

}  // namespace fx
