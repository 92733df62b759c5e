// The row that exports the shortcuts the user changed to a file and imports such a file, saying how it went.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/task.hpp"
#include "view/core.hpp"
#include "view/host.hpp"

namespace settings_pages {

/// Asks the user for a file; empty when none was chosen.
using ChooseFile = std::function<base::Task<std::vector<std::string>>(view::FileChoice)>;

struct ShortcutsFileView {
  /// The window's own chooser when unset.
  ChooseFile choose;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace settings_pages
