// The head of every library page (title, count, controls and the rule under it) and the caption over a section.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "view/core.hpp"

namespace ui::browse {

struct PageHeader {
  std::string title;
  /// A count such as the number of albums.
  std::optional<std::string> subtitle;
  /// Chips and sliders; they wrap at the end of the title's row when they do not fit on one line.
  std::vector<view::View> controls;
  /// The view toggle and action buttons, after the controls.
  std::vector<view::View> actions;
  /// A row under the title (tab pills), stretched to the full width.
  view::View bottom;
  bool rule = false;
  view::View build(view::Context& context) const;
};

struct SectionLabel {
  std::string text;
  view::View build(view::Context& context) const;
};

/// Lays its children side by side at the end of the space when they fit, else stacks them, end-aligned.
struct OverflowBar {
  std::vector<view::View> children;
  double spacing = 16;
  double overflowSpacing = 10;
  std::unique_ptr<view::Element> createElement() const;
};

}  // namespace ui::browse
