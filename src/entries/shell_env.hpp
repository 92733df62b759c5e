// What the desktop entries read of the environment, taken once per call: the user's XDG folders, the search path
// and the program's own path.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace entries {

/// Reads one environment variable; none when unset. Tests give their own.
using Environment = std::function<std::optional<std::string>(const std::string& name)>;

/// The process's own environment.
Environment processEnvironment();

/// The program's id among the desktop's applications, and its desktop entry's file name.
inline constexpr const char* kAppId = "audio.tolvaren.kestrune";
inline constexpr const char* kDesktopId = "audio.tolvaren.kestrune.desktop";

/// The path to start the program by: the AppImage file when this copy runs from one, else its own executable.
/// `APPIMAGE` counts only when the executable lies under `APPDIR`, where an AppImage unpacks itself: a copy started
/// by another program's AppImage inherits both, and must not take that program's file for its own.
std::string programPath(const Environment& environment, const std::filesystem::path& executable);

/// The folders and programs the file managers' entries go by.
struct LinuxShellEnv {
  std::string home;
  std::optional<std::string> dataHome, configHome, configDirs, searchPath;
  std::string programPath;
  long processId = 0;

  /// From `environment`, with `executable` the program's resolved executable.
  static LinuxShellEnv from(const Environment& environment, const std::filesystem::path& executable);
  /// From the process itself.
  static LinuxShellEnv current();

  /// `XDG_CONFIG_HOME`, else ~/.config.
  std::filesystem::path configDir() const;
  /// `XDG_DATA_HOME`, else ~/.local/share.
  std::filesystem::path dataFolder() const;
  /// `XDG_CONFIG_DIRS`, else /etc/xdg.
  std::vector<std::filesystem::path> configFolders() const;
  /// `PATH`, else /usr/local/bin:/usr/bin:/bin.
  std::vector<std::filesystem::path> searchFolders() const;
  /// Whether a program of that name lies in a search folder.
  bool has(const std::string& program) const;
};

/// The folders the desktop's default applications are found in.
struct XdgDirs {
  std::string home;
  std::optional<std::string> configHome, configDirs, dataHome, dataDirs, currentDesktop;
  long processId = 0;

  static XdgDirs from(const Environment& environment);
  static XdgDirs current();

  std::filesystem::path configFolder() const;
  /// The user's own mimeapps.list.
  std::filesystem::path userList() const;
  std::vector<std::filesystem::path> configDirList() const;
  std::vector<std::filesystem::path> dataDirList() const;
  std::filesystem::path dataHomeFolder() const;
  /// `XDG_CURRENT_DESKTOP` in lower case, split at ":".
  std::vector<std::string> desktops() const;
  /// The data home's applications folder, then each data folder's.
  std::vector<std::filesystem::path> applicationFolders() const;
};

/// The value split at ":" without empty pieces; `fallback` when the value is unset or empty.
std::vector<std::string> folderList(const std::optional<std::string>& value, const std::string& fallback);

}  // namespace entries
