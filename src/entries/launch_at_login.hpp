// Starting at login: the user's autostart entry, written while the setting is on, and telling a run that started
// that way.
#pragma once

#include <string>
#include <vector>

#include "entries/shell_env.hpp"

namespace entries {

/// The autostart entry that starts the program at `programPath` with "--at-login" (through env when the path holds
/// a "%", which the desktop's own launcher could not find it by).
std::string linuxAutostartEntry(const std::string& programPath);

/// Where the entry goes.
std::filesystem::path autostartEntryPath(const LinuxShellEnv& env);

/// Writes the entry (on) or removes it; nothing unless `installed`, and at launch an off setting removes nothing.
/// True when it was written or the removal ran.
bool applyLaunchAtLogin(const LinuxShellEnv& env, bool installed, bool on, bool atLaunch);

/// Whether this run was started at login: "--at-login" among the arguments, or `KESTRUNE_AT_LOGIN` exactly "1".
bool launchedAtLogin(const std::vector<std::string>& arguments, const Environment& environment);

}  // namespace entries
