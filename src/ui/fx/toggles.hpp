// Check boxes and chips: controls that show an on/off choice the caller keeps.
#pragma once

#include <optional>
#include <string>

#include "ui/fx/icon.hpp"
#include "view/core.hpp"

namespace fx {

/// A check box; `mixed` (some of a group) wins over `checked`. The caller flips the value in `onTap`.
struct FxCheckBox {
  bool checked = false;
  bool mixed = false;
  view::Action onTap;
  double size = 16;
  std::string label;
  view::View build(view::Context& context) const;
};

/// A 30 px chip with round ends: a filter or a choice among several.
struct FxChip {
  std::string label;
  bool selected = false;
  view::Action onTap;
  /// A library's colour dot before the label.
  std::optional<Color> libraryColor;
  /// A figure after the label.
  std::string count;
  bool dashed = false;
  view::View leading;
  view::View trailing;
  /// One line cut with an ellipsis beyond this width; without it the label is never cut.
  std::optional<double> maxLabelWidth;
  /// Opens a menu of choices: read as a button called `menuName` ("Sort: Author"), not as a toggle.
  std::string menuName;
  view::View build(view::Context& context) const;
};

}  // namespace fx
