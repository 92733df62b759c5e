// The kit's buttons: square or round icon buttons, the outlined round action, pills and the lime play circle.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ui/fx/icon.hpp"
#include "view/core.hpp"

namespace fx {

/// An icon button; without `onTap` it shows at 40% and does nothing.
struct FxIconButton {
  FxIconData icon;
  view::Action onTap;
  /// Shown below on hover and read by assistive technology.
  std::string tooltip;
  /// The name assistive technology reads when the tooltip says more than the name (its shortcut); else the
  /// tooltip is the name.
  std::string label;
  /// Set for a button that toggles: pressed while its pane is open or its mode is on.
  std::optional<bool> pressed;
  double box = 32;
  double iconSize = 18;
  std::optional<Color> color;
  /// Round with a 1 px outline.
  bool outlined = false;
  /// Round, filled with the text colour, the icon in the surface colour.
  bool filled = false;
  /// Lime, with a small dot under the icon (unless a badge is given).
  bool active = false;
  view::View badge;
  /// A short text over the icon (or instead of it when the icon is empty).
  std::string caption;
  view::View build(view::Context& context) const;
};

/// The 42 px outlined round button of page headers.
struct RoundAction {
  FxIconData icon;
  view::Action onTap;
  std::string tooltip;
  view::View build(view::Context& context) const;
};

/// A pill button with round ends; `primary` (a dialog's confirming action) and `prominent` (a page's lead action)
/// are lime. Without `onTap` it shows at 45% and does nothing.
struct FxPill {
  std::string label;
  /// What assistive technology reads where the label alone would not say what the pill acts on (one "Connect" of
  /// several); else the label.
  std::string readAs;
  view::Action onTap;
  std::optional<FxIconData> icon;
  /// The pill opens a menu: a chevron follows the label, as on every dropdown.
  bool dropdown = false;
  bool primary = false;
  bool prominent = false;
  double height = 36;
  bool compact = false;
  /// Told when the pill takes or loses the focus.
  std::function<void(bool focused)> onFocusChange;
  view::View build(view::Context& context) const;
};

/// A round lime play button.
struct FxPlayCircle {
  view::Action onTap;
  double size = 42;
  std::string label = "Play";
  view::View build(view::Context& context) const;
};

}  // namespace fx
