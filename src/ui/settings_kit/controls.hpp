// The settings kit's controls and display pieces: buttons, icon buttons, links, switches, status pills, the
// modified dot, icon tiles, progress bars, the radio mark, field labels and helper lines. Every value comes from
// the caller; none keeps state.
#pragma once

#include <optional>
#include <string>

#include "ui/fx/icon.hpp"
#include "ui/settings_kit/style.hpp"
#include "view/color.hpp"
#include "view/core.hpp"

namespace kit {

enum class KitButtonKind { secondary, primary, quiet, danger };
enum class KitTone { ok, neutral, accent, warn };

/// A pill button; without `onPress` it is drawn at 45 % and does nothing.
struct KitButton {
  std::string label;
  view::Action onPress;
  std::optional<fx::FxIconData> icon;
  /// Drawn before the label in place of an icon (a source's mark).
  view::View leading;
  KitButtonKind kind = KitButtonKind::secondary;
  /// Quiet buttons are always 26 high.
  double height = 32;
  /// Fills the width given instead of hugging its content.
  bool expand = false;
  /// Another label the button may take in place (a confirming one): it is never narrower than that label would
  /// make it, so that the views beside it stay put when the label changes.
  std::string widestLabel;
  view::View build(view::Context& context) const;
};

/// A 30 px square icon button; without `onPress` it is drawn at 40 %.
struct KitIconButton {
  fx::FxIconData icon;
  view::Action onPress;
  std::string label;
  std::string tooltip;
  bool danger = false;
  view::View build(view::Context& context) const;
};

struct KitLink {
  std::string text;
  view::Action onTap;
  double size = 12.5;
  view::View build(view::Context& context) const;
};

/// An on/off switch; without `onChange` it does nothing.
struct KitSwitch {
  bool value = false;
  std::function<void(bool)> onChange;
  std::string label;
  view::View build(view::Context& context) const;
};

struct KitStatus {
  std::string text;
  KitTone tone = KitTone::neutral;
  bool dot = false;
  view::View build(view::Context& context) const;
};

/// A 6 px dot; in the modified colour it marks a setting changed from its default.
struct KitDot {
  Color color = 0xFF9D85FF;
  view::View build(view::Context& context) const;
};

struct KitIconTile {
  std::optional<fx::FxIconData> icon;
  /// Shown instead of the icon (a source's logo).
  view::View content;
  double size = 36;
  double radius = 8;
  bool bordered = false;
  view::View build(view::Context& context) const;
};

/// A 4 px bar filled from the left over `fraction` (clamped to 0..1).
struct KitBar {
  double fraction = 0;
  Color fill = 0xFF9D85FF;
  view::View build(view::Context& context) const;
};

/// The radio mark of choice cards.
struct KitRadio {
  bool selected = false;
  view::View build(view::Context& context) const;
};

/// A field's label, with an optional hint at the right end.
struct KitFieldLabel {
  std::string label;
  std::string hint;
  view::View build(view::Context& context) const;
};

struct KitHelper {
  std::string text;
  view::View build(view::Context& context) const;
};

}  // namespace kit

namespace kit {

/// `child` drawn at 42 %, deaf to the pointer and out of the focus order while `dim`.
view::View kitDim(view::View child, bool dim);

}  // namespace kit
