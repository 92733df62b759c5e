// The text of a command's current shortcut for tooltips and labels, following the user's key map.
#pragma once

#include <optional>
#include <string>

#include "view/core.hpp"

namespace fx {

/// The shortcut's text ("Space", "Ctrl+→"), or nothing; with `listen` the caller rebuilds when that command's
/// keys change (and only then).
std::optional<std::string> commandHint(view::Context& context, const std::string& id, bool listen = true);
/// "Label (hint)", or the label alone when the command has no shortcut.
std::string commandTip(view::Context& context, const std::string& label, const std::string& id);

}  // namespace fx
