/*
 * Turns the environment variables that matter to the desktop entries into folders and paths. Both
 * `from` functions read through an `Environment` function, so the same code runs on the real
 * process or on values handed in; the two `current` functions supply the real process. The XDG
 * variables are kept as they were read, and the defaults are filled in only when a folder method
 * is called. Nothing is cached, so each call works its answer out again from the stored values.
 */
#include "entries/shell_env.hpp"

#include <cstdlib>
#include <system_error>
#include <unistd.h>

#include "base/text.hpp"

namespace entries {
namespace {

// An empty variable counts as unset here, so an empty `XDG_CONFIG_HOME` leads to the default
// folder and not to an empty path.
bool isSet(const std::optional<std::string>& value) { return value && !value->empty(); }

std::filesystem::path resolvedExecutable() {
  std::error_code error;
  // The error code overload keeps a failed read from throwing. The empty path returned then is not
  // absolute, so `programPath` passes over the AppImage and answers an empty string.
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path;
}

/// Whether `path` lies inside `folder`, both made absolute and normal.
bool liesUnder(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const auto inner = path.lexically_normal();
  const auto outer = folder.lexically_normal();
  // Relative paths are not resolved against the working folder; one on either side ends the test
  // with false.
  if (!inner.is_absolute() || !outer.is_absolute()) return false;
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // the trailing "" of a folder written with a final slash
    // Whole components are compared, not characters: /tmp/app2/run is not under /tmp/app, since
    // `app2` differs from `app`.
    if (i == inner.end() || *i != *o) return false;
  }
  return i != inner.end();
}

}  // namespace

Environment processEnvironment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

std::vector<std::string> folderList(const std::optional<std::string>& value, const std::string& fallback) {
  std::vector<std::string> out;
  // The fallback is chosen before the split: "/a::/b" gives /a and /b, while ":" counts as set and
  // gives an empty list.
  for (const auto piece : base::text::split(isSet(value) ? *value : fallback, ":"))
    if (!piece.empty()) out.emplace_back(piece);
  return out;
}

std::string programPath(const Environment& environment, const std::filesystem::path& executable) {
  const auto appImage = environment("APPIMAGE");
  const auto appDir = environment("APPDIR");
  if (isSet(appImage) && isSet(appDir) && liesUnder(executable, *appDir)) return *appImage;
  return executable.string();
}

LinuxShellEnv LinuxShellEnv::from(const Environment& environment, const std::filesystem::path& executable) {
  // The namespace in `entries::programPath` is needed: inside the struct the bare name means the
  // field.
  return LinuxShellEnv{.home = environment("HOME").value_or(""),
                       .dataHome = environment("XDG_DATA_HOME"),
                       .configHome = environment("XDG_CONFIG_HOME"),
                       .configDirs = environment("XDG_CONFIG_DIRS"),
                       .searchPath = environment("PATH"),
                       .programPath = entries::programPath(environment, executable),
                       .processId = static_cast<long>(::getpid())};
}

LinuxShellEnv LinuxShellEnv::current() { return from(processEnvironment(), resolvedExecutable()); }

std::filesystem::path LinuxShellEnv::configDir() const {
  return isSet(configHome) ? std::filesystem::path(*configHome) : std::filesystem::path(home) / ".config";
}

std::filesystem::path LinuxShellEnv::dataFolder() const {
  return isSet(dataHome) ? std::filesystem::path(*dataHome) : std::filesystem::path(home) / ".local" / "share";
}

std::vector<std::filesystem::path> LinuxShellEnv::configFolders() const {
  std::vector<std::filesystem::path> out;
  for (const auto& folder : folderList(configDirs, "/etc/xdg")) out.emplace_back(folder);
  return out;
}

std::vector<std::filesystem::path> LinuxShellEnv::searchFolders() const {
  std::vector<std::filesystem::path> out;
  for (const auto& folder : folderList(searchPath, "/usr/local/bin:/usr/bin:/bin")) out.emplace_back(folder);
  return out;
}

bool LinuxShellEnv::has(const std::string& program) const {
  std::error_code error;
  // Existence is all that is asked, not the right to run the file. A folder that cannot be looked
  // into counts as a miss, as `error` is not read.
  for (const auto& folder : searchFolders())
    if (std::filesystem::exists(folder / program, error)) return true;
  return false;
}

XdgDirs XdgDirs::from(const Environment& environment) {
  return XdgDirs{.home = environment("HOME").value_or(""),
                 .configHome = environment("XDG_CONFIG_HOME"),
                 .configDirs = environment("XDG_CONFIG_DIRS"),
                 .dataHome = environment("XDG_DATA_HOME"),
                 .dataDirs = environment("XDG_DATA_DIRS"),
                 .currentDesktop = environment("XDG_CURRENT_DESKTOP"),
                 .processId = static_cast<long>(::getpid())};
}

XdgDirs XdgDirs::current() { return from(processEnvironment()); }

std::filesystem::path XdgDirs::configFolder() const {
  return isSet(configHome) ? std::filesystem::path(*configHome) : std::filesystem::path(home) / ".config";
}

std::filesystem::path XdgDirs::userList() const { return configFolder() / "mimeapps.list"; }

std::vector<std::filesystem::path> XdgDirs::configDirList() const {
  std::vector<std::filesystem::path> out;
  for (const auto& folder : folderList(configDirs, "/etc/xdg")) out.emplace_back(folder);
  return out;
}

std::vector<std::filesystem::path> XdgDirs::dataDirList() const {
  std::vector<std::filesystem::path> out;
  for (const auto& folder : folderList(dataDirs, "/usr/local/share:/usr/share")) out.emplace_back(folder);
  return out;
}

std::filesystem::path XdgDirs::dataHomeFolder() const {
  return isSet(dataHome) ? std::filesystem::path(*dataHome) : std::filesystem::path(home) / ".local" / "share";
}

std::vector<std::string> XdgDirs::desktops() const {
  std::vector<std::string> out;
  // Only an unset variable is caught here; an empty one also ends as an empty list, as empty
  // pieces are dropped below. "ubuntu:GNOME" gives `ubuntu` and `gnome`.
  if (!currentDesktop) return out;
  const auto lower = base::text::toLower(*currentDesktop);
  for (const auto piece : base::text::split(lower, ":"))
    if (!piece.empty()) out.emplace_back(piece);
  return out;
}

std::vector<std::filesystem::path> XdgDirs::applicationFolders() const {
  // With HOME=/home/u and the rest unset, the list is /home/u/.local/share/applications,
  // /usr/local/share/applications, /usr/share/applications.
  std::vector<std::filesystem::path> out = {dataHomeFolder() / "applications"};
  for (const auto& folder : dataDirList()) out.push_back(folder / "applications");
  return out;
}

}  // namespace entries
