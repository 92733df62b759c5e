// The one question asked before anything is removed or signed out: a title, a text, "Cancel" and a named confirm.
#pragma once

#include <string>

#include "base/task.hpp"
#include "view/core.hpp"

namespace sources {

/// True only when the user pressed the confirm button; Cancel, Escape and a tap outside count as no.
base::Task<bool> confirm(view::Context& context, std::string confirmLabel, std::string text, std::string title);

}  // namespace sources
