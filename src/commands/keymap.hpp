// Key maps as values: read from stored or imported JSON, trimmed of entries that equal the defaults, changed by
// giving a combination to one command, and carried in the shortcuts file. Every change gives a new map.
#pragma once

#include <optional>
#include <string>

#include "base/json_fwd.hpp"
#include "commands/command_table.hpp"

namespace commands {

/// Only known command ids with lists of valid combinations, later duplicates dropped; anything else: empty.
Keymap cleanKeymap(const base::Json& value);
/// The entries that differ from their command's defaults, in order.
Keymap trimKeymap(const Keymap& keymap);
/// Gives the combination to `id` and takes it from every other command.
Keymap assignCombo(const Keymap& keymap, const std::string& id, const std::string& combo);
/// Gives `id` its default keys again and takes them from every other command that holds one, so that no combination
/// ends up on two commands.
Keymap resetCombos(const Keymap& keymap, const std::string& id);
/// Leaves `id` with its media keys only.
Keymap clearCombos(const Keymap& keymap, const std::string& id);
/// The imported entries over the current ones; their combinations leave every other command.
Keymap mergeKeymap(const Keymap& current, const Keymap& imported);

/// The key map as JSON (ids to arrays of combinations).
base::Json keymapJson(const Keymap& keymap);

/// The shortcuts file; `app` is "Kestrune " and the version.
std::string encodeCommandsFile(const Keymap& keymap, const std::string& app);
/// The cleaned key map of a shortcuts file, or nothing when the text is not one.
std::optional<Keymap> decodeCommandsFile(const std::string& text);

}  // namespace commands
