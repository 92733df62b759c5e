// "Open with Kestrune" in the file managers the user has: a custom action in Thunar's uca.xml (shared with the
// user's other actions), a Dolphin service menu, Nemo and Caja actions and a script for Files. Written while the
// setting is on and removed when it goes off; every call works from the files on disk, so a repeat changes nothing.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "entries/shell_env.hpp"

namespace entries {

/// The text that marks the program's own action in uca.xml.
inline constexpr const char* kThunarMarker = "<unique-id>kestrune-open</unique-id>";

std::string dolphinServiceMenu(const std::string& programPath);
std::string nemoAction(const std::string& programPath);
std::string fileManagerAction(const std::string& programPath);
std::string nautilusScript(const std::string& programPath);
std::string thunarAction(const std::string& programPath);

bool hasThunarAction(const std::string& text);

/// uca.xml's text with the program's action put in (or taken out, when `action` is none), everything else kept.
/// A blank text starts from `systemDefault` when that is not blank, else from an empty list of actions.
std::string withThunarAction(const std::string& current, const std::optional<std::string>& action,
                             const std::string& systemDefault);

/// Brings every entry in line with `on`: the labels of those changed, in order ("Thunar", "Dolphin", "Nemo",
/// "Caja", "Files"). Throws on a failure to write, leaving the entries written before it. A uca.xml that exists
/// and cannot be read is left alone, with a line in the log.
std::vector<std::string> applyLinuxEntries(const LinuxShellEnv& env, bool on);

/// The call the start routine makes: nothing unless `installed`; at launch (`atLaunch`) an off setting removes
/// nothing. Logs what changed and calls `thunarChanged` when Thunar's entry did; true when an entry changed.
bool applyFileManagerEntries(const LinuxShellEnv& env, bool installed, bool on, bool atLaunch,
                             const std::function<void()>& thunarChanged);

}  // namespace entries
