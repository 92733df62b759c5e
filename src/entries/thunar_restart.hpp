// Thunar reads its custom actions only when it starts, and its daemon can run for a whole login: after the program
// changes its action, a running Thunar shows the old menu until it starts again. This tells whether a running Thunar
// of this user and session started before the change, and restarts it on request.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/task.hpp"
#include "entries/shell_env.hpp"

namespace base {
class Preferences;
}

namespace entries {

/// When the program last changed its Thunar action, in milliseconds since the epoch.
class ThunarNote {
 public:
  static constexpr const char* kKey = "shell.thunarWrittenAt";
  explicit ThunarNote(std::shared_ptr<base::Preferences> preferences) : preferences_(std::move(preferences)) {}
  void note(std::int64_t ms);
  std::optional<std::int64_t> writtenAt() const;

 private:
  std::shared_ptr<base::Preferences> preferences_;
};

struct RunningThunar {
  long pid = 0;
  std::int64_t startedAt = 0;
  bool daemon = false;
};

/// What a running Thunar is behind on.
enum class ThunarBehind { adds, removes };

/// `XDG_CONFIG_HOME` (else ~/.config), then "Thunar/uca.xml".
std::filesystem::path thunarUcaPath(const Environment& environment);

/// Whether a start time lies more than 250 ms before the noted change.
bool thunarBehind(std::int64_t notedMs, const std::vector<std::int64_t>& startedAt);

/// A process's start from its stat file, read from the last ")" so that a command name holding blanks or ")" is
/// no trouble; none when the line cannot be read. At 100 clock ticks a second.
std::optional<std::int64_t> processStartedAt(std::string_view stat, std::int64_t bootMs);

/// When the machine started, from /proc/uptime's text and the time now.
std::optional<std::int64_t> bootTime(std::string_view uptime, std::int64_t nowMs);

/// The Thunar processes of this user on this session bus, read from `proc`.
std::vector<RunningThunar> runningThunars(const Environment& environment, const std::filesystem::path& proc = "/proc");

/// The process's own environment as a map.
std::map<std::string, std::string> environmentMap();

/// The environment to start Thunar with: without the variables of the program's AppImage, and without its folders
/// in any list of folders.
std::map<std::string, std::string> launchEnv(const std::map<std::string, std::string>& environment);

/// Whether a running Thunar has not read the program's latest change of its action; none when it has, or when
/// this copy is not installed.
std::optional<ThunarBehind> thunarBehindNow(ThunarNote& note, bool installed, const Environment& environment);

/// Asks the running Thunars to quit, waits for them, and starts the daemon again when one was a daemon. True when
/// none ran or all quit.
base::Task<bool> restartThunar(bool installed);

/// Thunar as the file-manager notice sees it, for one copy in one environment: the change of the action noted when
/// it is written, whether a running Thunar is behind on it, and the restart. The start routine makes the one the
/// program shares; its screens find it among their services.
class ThunarWatch {
 public:
  ThunarWatch(std::shared_ptr<base::Preferences> preferences, bool installed,
              Environment environment = processEnvironment());

  /// Notes that the program changed its Thunar action now, to the millisecond.
  void noteChange();
  std::optional<ThunarBehind> behindNow();
  base::Task<bool> restart() const;
  bool installed() const { return installed_; }

 private:
  ThunarNote note_;
  bool installed_;
  Environment environment_;
};

}  // namespace entries
