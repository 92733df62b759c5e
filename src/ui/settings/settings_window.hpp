// The settings window: one modal dialog in which every page of the settings registry is browsed, searched,
// filtered to what was changed, and reset. A column of navigation (search, an All/Modified filter, the page list or
// the search results) stands beside the current page, whose groups and rows come from the registry. Within one run
// a window opened without a page or row comes back where the last one was left. UI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/task.hpp"
#include "ui/settings_kit/subpage.hpp"
#include "ui/settings_model/registry.hpp"
#include "view/core.hpp"

namespace settings {

/// Where a settings window opens, and what the program adds to it.
struct SettingsOpening {
  /// Sources when neither a page nor a row is given and nothing is remembered.
  std::optional<SettingsPage> page;
  /// Opens the row's page with the row scrolled into view and highlighted; it wins over the page.
  std::optional<std::string> row;
  SettingsFacts facts;
  SettingsContributions contributions;
};

struct SettingsDialog {
  SettingsOpening opening;
  std::shared_ptr<view::StateBase> createState() const;
};

/// Opens the settings window over the page; ends when it closes.
base::Task<> showSettingsDialog(view::Context& context, SettingsOpening opening);

/// Forgets where the last window was left (tests; a new run starts afresh anyway).
void forgetSettingsPlace();

}  // namespace settings
