// The equalizer's small controls, one look and one keyboard behaviour: switches, segmented choices, pill, icon and
// quiet buttons, menu lines, the hold-to-bypass button, dots, hairlines, shape glyphs and dashed swatches. They keep
// no equalizer state: each shows the values it is given and reports through the callbacks it is given.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "eq/eq_band.hpp"
#include "eq/ui/eq_press.hpp"
#include "ui/fx/icon.hpp"
#include "view/color.hpp"
#include "view/core.hpp"
#include "view/geometry.hpp"

namespace eq::ui {

/// Bypasses the equalizer exactly while it is held, with the pointer or with Space or Enter; released on the
/// pointer's release or exit, the key's release, a focus loss, and when the button goes away. Its owner binds
/// `hold` to the controller's `holdBypass` and `bypassedNow` to its `bypassHold`.
struct EqBypassButton {
  /// The controller's hold state as of this build (what the face shows).
  bool bypassed = false;
  /// The equalizer is switched on; otherwise the button shows dimmed and a press holds nothing.
  bool enabled = true;
  /// The controller's hold operation.
  std::function<void(bool down)> hold;
  /// The controller's hold state now, which may have moved since this build (a press and a release within one
  /// frame); `bypassed` when absent.
  std::function<bool()> bypassedNow;
  double height = 30;
  std::shared_ptr<view::StateBase> createState() const;
};

struct EqSwitch {
  bool value = false;
  /// With the new value; without one the switch only shows (and takes no focus).
  std::function<void(bool)> onChanged;
  std::string semanticLabel;
  double trackWidth = 40;
  double trackHeight = 22;
  double knobDiameter = 16;
  double knobInset = 3;
  /// The lime style of the equalizer's main switch.
  bool loud = false;
  view::View build(view::Context& context) const;
};

template <class T>
struct EqSegOption {
  T value;
  std::string label;
  /// Shown instead of the label.
  std::optional<fx::FxIconData> icon;
  /// Else the label.
  std::optional<std::string> semanticLabel;
  std::optional<std::string> tooltip;
};

/// One option of a segmented control as it is drawn; `EqSeg` maps its values onto these.
struct EqSegItem {
  std::string label;
  std::optional<fx::FxIconData> icon;
  std::string semanticLabel;
  std::optional<std::string> tooltip;
  bool selected = false;
  view::Action onTap;
};

struct EqSegStyle {
  double optionHeight = 22;
  double sidePadding = 8;
  double outerRadius = 8;
  double innerRadius = 6;
  double fontSize = 12;
  /// Monospaced digits.
  bool mono = false;
  /// Fills the width given, the options sharing it equally.
  bool expand = false;
};

/// The drawn segmented control: options 2 px apart in one dark bordered box, one group for assistive technology.
view::View eqSegView(std::vector<EqSegItem> items, std::string semanticLabel, EqSegStyle style);

/// A row of choices of which one is selected; tapping any (the selected one too) reports its value.
template <class T>
struct EqSeg {
  std::vector<EqSegOption<T>> options;
  T selected;
  std::function<void(T)> onChanged;
  std::string semanticLabel;
  EqSegStyle style;
  view::View build(view::Context&) const {
    std::vector<EqSegItem> items;
    for (const auto& option : options) {
      view::Action tap;
      if (onChanged) tap = [change = onChanged, value = option.value] { change(value); };
      items.push_back({.label = option.label,
                       .icon = option.icon,
                       .semanticLabel = option.semanticLabel.value_or(option.label),
                       .tooltip = option.tooltip,
                       .selected = option.value == selected,
                       .onTap = std::move(tap)});
    }
    return eqSegView(std::move(items), semanticLabel, style);
  }
};

/// The caption above a choice's segments; shared by every `EqChoice`.
view::View eqChoiceLayout(const std::string& caption, view::View seg, std::optional<double> width, bool enabled);

template <class T>
struct EqChoiceOption {
  T value;
  std::string label;
  std::string semanticLabel;
};

/// A caption over a segmented control of 26 px options; with a width it is exactly that wide.
template <class T>
struct EqChoice {
  std::string caption;
  std::vector<EqChoiceOption<T>> options;
  T selected;
  std::function<void(T)> onChanged;
  bool enabled = true;
  std::optional<double> width;
  view::View build(view::Context& context) const {
    EqSeg<T> seg{.selected = selected,
                 .onChanged = enabled ? onChanged : nullptr,
                 .semanticLabel = caption,
                 .style = {.optionHeight = 26,
                           .sidePadding = width ? 4.0 : 9.0,
                           .outerRadius = 8,
                           .innerRadius = 6,
                           .fontSize = 12,
                           .expand = width.has_value()}};
    for (const auto& option : options) {
      seg.options.push_back({.value = option.value, .label = option.label, .semanticLabel = option.semanticLabel});
    }
    return eqChoiceLayout(caption, seg.build(context), width, enabled);
  }
};

struct EqPillButton {
  std::string label;
  /// Without one the pill shows at 40 % and takes no focus.
  view::Action onTap;
  double height = 32;
  double sidePadding = 14;
  int fontWeight = 600;
  view::Color background = 0xFF24242C;
  view::Color border = 0xFF34343E;
  view::Color textColor = 0xFFEDEDF1;
  bool expand = false;
  std::optional<std::string> semanticLabel;
  view::View build(view::Context& context) const;
};

struct EqIconButton {
  fx::FxIconData icon;
  view::Action onTap;
  std::string semanticLabel;
  double boxSize = 28;
  double iconSize = 16;
  double cornerRadius = 7;
  view::Color iconColor = 0xFFA1A1AC;
  std::optional<std::string> tooltip;
  view::View build(view::Context& context) const;
};

/// A text-only violet button on a pill that lights faintly under the pointer.
struct EqQuietButton {
  std::string label;
  view::Action onTap;
  view::View build(view::Context& context) const;
};

/// One line of an equalizer menu: its own content, or a label in the line's text style.
struct MenuLine {
  /// Drawn in the line; the label in 13 px text of `textColor` when absent.
  view::View content;
  std::string label;
  view::Action onTap;
  bool selected = false;
  double height = 32;
  /// The label when absent.
  std::optional<std::string> semanticLabel;
  view::Color textColor = 0xFFEDEDF1;
  view::View build(view::Context& context) const;
};

struct EqDot {
  view::Color color;
  double diameter = 8;
  view::View build(view::Context& context) const;
};

/// A 1 px line across the width given.
struct EqHairline {
  view::Color color = 0xFF2C2C35;
  view::Insets margin{6, 4, 6, 4};
  view::View build(view::Context& context) const;
};

/// The icon of a band shape in a box `width` wide and 12/16 of that high.
struct ShapeGlyph {
  EqShape shape = EqShape::bell;
  double width = 16;
  view::Color color = 0xFFEDEDF1;
  view::View build(view::Context& context) const;
};

/// A 14 × 2 sample of a dashed curve, for legends.
struct DashSwatch {
  view::Color color;
  view::View build(view::Context& context) const;
};

}  // namespace eq::ui
