#include "entries/launch_at_login.hpp"

#include <algorithm>

#include "base/files.hpp"
#include "base/log.hpp"
#include "entries/quoting.hpp"

namespace entries {

std::string linuxAutostartEntry(const std::string& programPath) {
  // GLib's sessions look for an entry's program by the Exec line's first word as it stands, before "%%" is read as
  // "%", and skip the entry when no such file exists: a path holding "%" is therefore started through env.
  const std::string launcher = programPath.find('%') != std::string::npos ? "env " : "";
  return std::string("[Desktop Entry]\nType=Application\nName=Kestrune\nExec=") + launcher + execArg(programPath) +
         " --at-login\nIcon=" + kAppId + "\nX-GNOME-Autostart-enabled=true\n";
}

std::filesystem::path autostartEntryPath(const LinuxShellEnv& env) {
  return env.configDir() / "autostart" / kDesktopId;
}

bool applyLaunchAtLogin(const LinuxShellEnv& env, bool installed, bool on, bool atLaunch) {
  if (!installed || (atLaunch && !on)) return false;
  try {
    const auto path = autostartEntryPath(env);
    if (on) {
      base::writeFileAtomic(path, linuxAutostartEntry(env.programPath.empty() ? "kestrune" : env.programPath),
                            base::WriteOptions{.mode = 0644});
    } else {
      std::filesystem::remove(path);
    }
    base::log("[startup] {} the launch at startup entry", on ? "wrote" : "removed");
    return true;
  } catch (const std::exception& error) {
    base::log("[startup] the launch at startup entry could not be written: {}", error.what());
    return false;
  }
}

bool launchedAtLogin(const std::vector<std::string>& arguments, const Environment& environment) {
  return std::find(arguments.begin(), arguments.end(), "--at-login") != arguments.end() ||
         environment("KESTRUNE_AT_LOGIN") == "1";
}

}  // namespace entries
