// One row of the settings registry drawn in the settings window: the control that edits its value by its kind,
// its description, notices, blocked note, changed mark and reset with its tip, and its children in a well under
// it. The layout itself is the kit's row; this decides what goes into it. It reads the settings and rebuilds when
// they change.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "state/app_settings.hpp"
#include "ui/settings_kit/rows.hpp"
#include "ui/settings_model/registry.hpp"
#include "view/core.hpp"

namespace settings {

/// Finds the handle that names a drawn row by its key (made on first request), for scrolling to it.
using RowHandles = std::function<view::Handle<>(const std::string& key)>;

struct SettingRowView {
  Row row;
  bool highlighted = false;
  /// The key the window highlights, handed on to child rows.
  std::string highlightedKey;
  RowHandles handles;
  /// Chosen by content when absent.
  std::optional<kit::KitDensity> density;
  /// Draws the row's children under it.
  bool nested = true;
  view::View build(view::Context& context) const;
};

/// The tip of a row's reset button; empty for the general "Reset to default".
std::string resetTip(const Row& row);

/// Opens the menu of a choice row's options under the control of `context`, the current one marked and the default
/// named; the menu is at least `width` wide and ends at the control's right edge.
void openSettingMenu(view::Context& context, const Row& row, std::shared_ptr<state::AppSettings> settings,
                     double width);

}  // namespace settings
