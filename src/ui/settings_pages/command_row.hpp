// The row of one command on the Commands page: its shortcut in a cell that records a new one when tapped, with a
// line that asks before taking a combination from another command, and a reset that gives the defaults back.
// Recording and the question live only here; every change is stored in the key map at once.
#pragma once

#include <memory>
#include <string>

#include "view/core.hpp"

namespace settings_pages {

/// What the status line says while the row records.
inline constexpr const char* kRecordingHelp = "Press a key or combination. Esc cancels, Backspace clears.";

struct CommandRowView {
  std::string commandId;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace settings_pages
