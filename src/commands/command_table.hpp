// The one table of commands that keyboard shortcuts, the remote control and the commands settings page reach, and
// the questions asked of it with a key map: a command's keys, the command a combination runs, the hint shown.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/ordered_map.hpp"

namespace commands {

/// The user's keys where they differ from the defaults: command id to the combinations that replace them (an
/// empty list: no keys). Insertion order is kept when written out.
using Keymap = base::OrderedMap<std::string, std::vector<std::string>>;

struct AppCommand {
  std::string_view id;
  std::string_view label;
  /// "Playback", "View", "Library" or "App".
  std::string_view group;
  std::vector<std::string_view> keys;
  /// A Ctrl or Alt combination may run it while a text field has the focus.
  bool whileTyping = false;
  /// It also runs on the auto-repeat of a held key.
  bool repeats = false;
  /// A remote run first brings the main window forward.
  bool raises = false;
  /// Another key handler runs it; the shell's handler leaves it alone.
  bool ownHandler = false;
};

/// Every command, in the table's order (which `commandFor`, the settings page and the remote list follow).
std::span<const AppCommand> allCommands();

/// The row with that id; an unknown id is a programming error and throws std::out_of_range.
const AppCommand& commandById(std::string_view id);
/// Whether the table has a row with that id.
bool isCommandId(std::string_view id);

/// The command's keys under the key map: its entry there, else its defaults.
std::vector<std::string> keysOf(const AppCommand& command, const Keymap& keymap);
/// Whether the program has what the command runs; a command it lacks is offered nowhere and holds no key (today it
/// has them all).
bool offered(const AppCommand& command);
/// The first offered command in table order whose keys hold the combination.
const AppCommand* commandFor(std::string_view combo, const Keymap& keymap);
/// The first of the command's keys that is no media key: the shortcut shown for it.
std::optional<std::string> hintKey(const AppCommand& command, const Keymap& keymap);

}  // namespace commands
