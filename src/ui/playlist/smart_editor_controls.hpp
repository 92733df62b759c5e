// The smart-playlist editor's own controls: a box that opens a menu of choices, the dashed Add rule button, a
// choice of such a menu, and the faint words after a field's value. They show what they are given and call back.
// UI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/fx/menu.hpp"
#include "view/core.hpp"

namespace ui::playlist {

/// The height of the editor's boxes and fields.
inline constexpr double kSmartControlHeight = 36;

/// A box that opens a menu of choices under itself.
struct DropBox {
  std::string label;
  std::string name;
  /// None: as wide as its place.
  std::optional<double> width;
  std::function<std::vector<fx::FxMenuEntry>()> entries;

  view::View build(view::Context&) const;
  void open(view::Context& context) const;
};

struct AddRuleButton {
  view::Action onTap;
  view::View build(view::Context&) const;
};

/// A choice in a drop box's menu, the chosen one marked.
fx::FxMenuEntry smartChoice(std::string label, bool chosen, view::Action pick);

/// Words after a field's value ("min", "tracks max").
view::View smartSuffix(view::Context& c, const std::string& text);

}  // namespace ui::playlist
