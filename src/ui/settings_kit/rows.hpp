// The settings kit's layout pieces: one settings row (title, description, modified dot, reset and a control beside
// or below the text), the rounded group of rows, the inset well of child rows, dividers, a page's head with its
// count of changed settings, and the responsive grid of choice cards.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "view/color.hpp"
#include "view/core.hpp"

namespace kit {

enum class KitDensity { normal, compact, well };

struct KitRow {
  std::string title;
  std::string description;
  bool modified = false;
  /// Shown after the title, on its line (wrapping below it when the line is full).
  std::vector<view::View> notices;
  view::Action onReset;
  std::string resetTooltip;
  view::View control;
  /// The control's width, when known: a wide control moves below the text in a narrow row.
  std::optional<double> controlWidth;
  KitDensity density = KitDensity::normal;
  /// While given, the text and the control are dimmed and this note stands under the text.
  view::View blockedNote;
  bool highlighted = false;
  /// Stretched across the row under everything else.
  view::View below;
  /// The control always stands below the text.
  bool compound = false;
  /// Stands in for a stacked control that is wider than the row.
  view::View narrowSelect;
  /// Keeps the reset button's space when there is no button.
  bool keepsResetSlot = false;
  bool hasWell = false;
  view::View build(view::Context& context) const;
};

/// Whether a row `width` wide inside its padding puts its control below the text.
bool kitRowStacks(double width, bool hasControl, bool compound, std::optional<double> controlWidth, bool resetSlot);

/// The views with a divider before each one but the first.
std::vector<view::View> kitSplit(const std::vector<view::View>& views);

struct KitDivider {
  view::View build(view::Context& context) const;
};

struct KitGroup {
  std::vector<view::View> children;
  view::Color border = 0xFF23232B;
  view::View build(view::Context& context) const;
};

struct KitWell {
  bool off = false;
  std::vector<view::View> children;
  view::View build(view::Context& context) const;
};

struct KitPageHeader {
  std::string title;
  std::string subtitle;
  int changed = 0;
  /// The first "Reset all" was pressed: the next one resets.
  bool armed = false;
  view::Action onReset;
  view::View build(view::Context& context) const;
};

struct KitCardGrid {
  std::vector<view::View> children;
  double minCardWidth = 220;
  double gap = 10;
  view::View build(view::Context& context) const;
};

/// The columns of a card grid `width` wide.
int kitGridColumns(double width, double minCardWidth, double gap, std::size_t count);

}  // namespace kit
