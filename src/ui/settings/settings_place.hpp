// Where the last settings window was left: its page, filter, query, scroll offsets and section, for the next window
// opened without a page or row. Kept for the run only. UI thread only.
#pragma once

#include <optional>
#include <string>

#include "ui/settings_model/registry.hpp"

namespace settings {

struct SettingsPlace {
  std::optional<SettingsPage> page;
  bool modifiedOnly = false;
  std::string query;
  double contentOffset = 0;
  double navOffset = 0;
  std::optional<std::string> section;
};

/// The one place of the run, which the open window keeps up to date.
SettingsPlace& lastSettingsPlace();

}  // namespace settings
