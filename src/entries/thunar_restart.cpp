/*
 * Finds the user's Thunar processes under /proc, compares their start times with the noted time of
 * the last action change, and on request quits them and starts the daemon again. Start times come
 * from two readings, the uptime for the boot moment and each process's tick count since boot, so
 * that they can be compared with the wall clock time in the note. `ThunarWatch` ties the note, the
 * check and the restart together. The check and the restart each list the processes afresh, and a
 * process that has quit but is not yet collected counts as gone in both.
 */
#include "entries/thunar_restart.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include <gio/gio.h>

#include "base/async.hpp"
#include "base/clock.hpp"
#include "base/completer.hpp"
#include "base/error.hpp"
#include "base/files.hpp"
#include "base/log.hpp"
#include "base/preferences.hpp"
#include "base/text.hpp"
#include "entries/file_manager_entries.hpp"

extern char** environ;  // NOLINT: the process's environment, as POSIX names it

namespace entries {
namespace {

constexpr std::int64_t kTicksPerSecond = 100;
// Start times are pieced together from 10 ms ticks and an uptime read apart from the clock, so a
// small error must not make a Thunar started just after a change look older than it.
constexpr std::int64_t kLeeway = 250;
// `kGoneLimit` starts to count only after the quit command has ended or run into `kQuitLimit`, so
// the two waits can add up to 11000.
constexpr base::Duration kQuitLimit{5000};
constexpr base::Duration kGoneLimit{6000};
constexpr base::Duration kGoneLook{100};

std::optional<std::string> readSmall(const std::filesystem::path& path) {
  // Files under /proc can vanish or be refused between two reads; a read that throws becomes no
  // value, so that one such process does not end the whole listing.
  try {
    return base::readFileIfExists(path);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

/// The number after "Uid:" at the start of a status file's line.
std::optional<long> userOf(std::string_view status) {
  for (const auto line : base::text::split(status, "\n")) {
    if (!line.starts_with("Uid:")) continue;
    // The trim is needed because from_chars skips no blanks. It stops at the first character that
    // is no digit, so "1000", a tab and "1000" give 1000, the real user id.
    auto rest = base::text::trim(line.substr(4));
    long uid = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), uid);
    if (error == std::errc() && end != rest.data()) return uid;
    return std::nullopt;
  }
  return std::nullopt;
}

/// The value of `name` in an environ file's NUL-separated entries.
std::optional<std::string> environValue(std::string_view environ, std::string_view name) {
  // The separator needs its explicit length, as a plain "\0" literal would read as empty text. The
  // check for "=" right after the name keeps `PATH` from matching an entry such as `PATHS=x`.
  for (const auto entry : base::text::split(environ, std::string_view("\0", 1)))
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
      return std::string(entry.substr(name.size() + 1));
  return std::nullopt;
}

bool allDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Callers build arrays of pointers into these strings, so the returned vector must outlive the
// spawn call that uses them.
std::vector<std::string> envp(const std::map<std::string, std::string>& environment) {
  std::vector<std::string> out;
  out.reserve(environment.size());
  for (const auto& [name, value] : environment) out.push_back(std::string(name).append("=").append(value));
  return out;
}

/// Thunar as found on the search path of the environment it is given, so that it starts as the user's would.
std::string thunarProgram(const std::map<std::string, std::string>& environment) {
  const auto path = environment.contains("PATH") ? std::optional(environment.at("PATH")) : std::nullopt;
  for (const auto& folder : folderList(path, "/usr/local/bin:/usr/bin:/bin"))
    if (::access((std::filesystem::path(folder) / "thunar").c_str(), X_OK) == 0)
      return (std::filesystem::path(folder) / "thunar").string();
  return "thunar";
}

/// Runs `thunar` with one argument and exactly `environment`; answers when it ends or after `limit`.
base::Task<> runThunar(std::string argument, std::map<std::string, std::string> environment, base::Duration limit) {
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(
      GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
  const auto strings = envp(environment);
  std::vector<const char*> env;
  env.reserve(strings.size() + 1);
  for (const auto& entry : strings) env.push_back(entry.c_str());
  env.push_back(nullptr);
  g_subprocess_launcher_set_environ(launcher, const_cast<char**>(env.data()));  // NOLINT: GLib copies them
  const auto program = thunarProgram(environment);
  const char* argv[] = {program.c_str(), argument.c_str(), nullptr};
  GError* raw = nullptr;
  GSubprocess* child = g_subprocess_launcher_spawnv(launcher, argv, &raw);
  g_object_unref(launcher);
  if (child == nullptr) {
    std::string message = raw != nullptr ? raw->message : "thunar could not be started";
    if (raw != nullptr) g_error_free(raw);
    throw std::runtime_error(message);
  }
  // The completer lives on the heap and belongs to the callback, which may run long after a
  // timeout has ended this coroutine and its locals.
  auto* done = new base::Completer<void>();
  auto task = done->task();
  g_subprocess_wait_async(
      child, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<base::Completer<void>> completer(static_cast<base::Completer<void>*>(data));
        // The result is not looked at: only that the command ended counts here, not how.
        g_subprocess_wait_finish(G_SUBPROCESS(source), result, nullptr);
        completer->complete();
      },
      done);
  // The pending wait holds its own reference to the child, so this one can go now.
  g_object_unref(child);
  try {
    co_await base::withTimeout(std::move(task), limit);
  } catch (const base::TimeoutError&) {
    // Taking too long counts as done: whether the processes went is looked at next.
  }
}

}  // namespace

// The write is handed to `base::spawn` and not awaited, so that plain functions such as
// `noteChange` can call this.
void ThunarNote::note(std::int64_t ms) { base::spawn(preferences_->setInt(kKey, ms)); }

std::optional<std::int64_t> ThunarNote::writtenAt() const { return preferences_->getInt(kKey); }

std::filesystem::path thunarUcaPath(const Environment& environment) {
  const auto config = environment("XDG_CONFIG_HOME");
  const std::string base =
      config && !config->empty() ? *config : environment("HOME").value_or("") + std::string("/.config");
  return std::filesystem::path(base + "/Thunar/uca.xml");
}

bool thunarBehind(std::int64_t notedMs, const std::vector<std::int64_t>& startedAt) {
  // One old process is enough, and an empty list is never behind. For a note of 10000, a start at
  // 9749 is behind and one at 9750 is not.
  return std::any_of(startedAt.begin(), startedAt.end(), [&](std::int64_t at) { return at < notedMs - kLeeway; });
}

namespace {

/// Whether a process's stat line is that of one that has quit and waits for its parent to collect it (its parent
/// may be slow to: an init that reaps now and then).
bool quit(std::string_view stat) {
  const auto close = stat.rfind(')');
  // The state letter stands two places after the ")": in "812 (thunar) Z 1" it is Z. Without this
  // test, `restartThunar` would wait its full limit for a process that is already dead.
  return close != std::string_view::npos && close + 2 < stat.size() &&
         (stat[close + 2] == 'Z' || stat[close + 2] == 'X');
}

}  // namespace

std::optional<std::int64_t> processStartedAt(std::string_view stat, std::int64_t bootMs) {
  const auto close = stat.rfind(')');
  if (close == std::string_view::npos || close + 2 > stat.size()) return std::nullopt;
  const auto fields = base::text::split(stat.substr(close + 2), " ");
  // The split begins at the state, the line's third field, so index 19 is its 22nd field, the
  // start time in ticks since boot.
  if (fields.size() < 20) return std::nullopt;
  const auto field = base::text::trim(fields[19]);
  std::int64_t ticks = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), ticks);
  if (error != std::errc() || end != field.data() + field.size() || ticks < 0) return std::nullopt;
  // With a boot time of 1000000, 12345 ticks are 123450 ms, which gives 1123450.
  return bootMs + static_cast<std::int64_t>(std::llround(static_cast<double>(ticks) * 1000.0 / kTicksPerSecond));
}

std::optional<std::int64_t> bootTime(std::string_view uptime, std::int64_t nowMs) {
  const auto text = base::text::trim(uptime);
  if (text.empty()) return std::nullopt;
  const auto first = text.substr(0, text.find(' '));
  double seconds = 0;
  const auto [end, error] = std::from_chars(first.data(), first.data() + first.size(), seconds);
  // from_chars also reads "inf" and "nan" as numbers, hence the test for a finite value.
  if (error != std::errc() || end != first.data() + first.size() || !std::isfinite(seconds) || seconds < 0)
    return std::nullopt;
  // An uptime of 5025.37 at the time 10000000 puts the boot at 4974630.
  return nowMs - static_cast<std::int64_t>(std::llround(seconds * 1000));
}

std::vector<RunningThunar> runningThunars(const Environment& environment, const std::filesystem::path& proc) {
  std::vector<RunningThunar> found;
  const auto boot = bootTime(readSmall(proc / "uptime").value_or(""), base::wallMs());
  // Without the boot time no start time can be worked out, so no process is listed at all.
  if (!boot) return found;
  const auto ownUser = userOf(readSmall(proc / "self" / "status").value_or(""));
  const auto ownBus = environment("DBUS_SESSION_BUS_ADDRESS");
  try {
    for (const auto& entry : std::filesystem::directory_iterator(proc)) {
      const auto name = entry.path().filename().string();
      if (!allDigits(name)) continue;
      const auto& folder = entry.path();
      const auto comm = readSmall(folder / "comm");
      if (!comm || base::text::toLower(base::text::trim(*comm)) != "thunar") continue;
      // If the own user id cannot be read this filter is off; if only the other process's cannot,
      // that process is skipped.
      if (ownUser && userOf(readSmall(folder / "status").value_or("")) != ownUser) continue;
      // A process is ruled out only when its bus address can be read and differs; one with no
      // readable address stays in the list.
      if (ownBus) {
        if (const auto environ = readSmall(folder / "environ")) {
          const auto bus = environValue(*environ, "DBUS_SESSION_BUS_ADDRESS");
          if (bus && *bus != *ownBus) continue;
        }
      }
      const auto stat = readSmall(folder / "stat").value_or("");
      if (quit(stat)) continue;
      const auto started = processStartedAt(stat, *boot);
      if (!started) continue;
      bool daemon = false;
      if (const auto cmdline = readSmall(folder / "cmdline"))
        for (const auto argument : base::text::split(*cmdline, std::string_view("\0", 1)))
          daemon = daemon || argument == "--daemon";
      found.push_back({std::stol(name), *started, daemon});
    }
  } catch (const std::exception& error) {
    // The processes found before the failure are still returned.
    base::log("[open with] Thunar processes could not be listed: {}", error.what());
  }
  return found;
}

std::map<std::string, std::string> environmentMap() {
  std::map<std::string, std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    // The split is at the first "=", so a value may hold more of them; of two entries with one
    // name the first stays.
    out.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return out;
}

std::map<std::string, std::string> launchEnv(const std::map<std::string, std::string>& environment) {
  std::map<std::string, std::string> out;
  const auto appDir = environment.contains("APPDIR") ? environment.at("APPDIR") : std::string();
  for (const auto& [name, value] : environment) {
    if (name == "APPDIR" || name == "APPIMAGE" || name == "ARGV0" || name == "OWD") continue;
    // The test for an empty `appDir` must come first: every value contains the empty text and
    // every piece starts with it, so all variables would be dropped.
    if (appDir.empty() || value.find(appDir) == std::string::npos) {
      out.emplace(name, value);
      continue;
    }
    std::vector<std::string> kept;
    for (const auto piece : base::text::split(value, ":"))
      if (!piece.empty() && !piece.starts_with(appDir)) kept.emplace_back(piece);
    // With APPDIR=/tmp/m, the value "/tmp/m/usr/bin:/usr/bin" becomes "/usr/bin". A variable with
    // no piece left is omitted, not set to an empty value.
    if (!kept.empty()) out.emplace(name, base::text::join(kept, ":"));
  }
  return out;
}

std::optional<ThunarBehind> thunarBehindNow(ThunarNote& note, bool installed, const Environment& environment) {
  if (!installed) return std::nullopt;
  try {
    const auto path = thunarUcaPath(environment);
    const bool holds = hasThunarAction(base::readFileIfExists(path).value_or(""));
    auto noted = note.writtenAt();
    // With no note yet, the file's own modification time stands in and is saved for later checks.
    // If the file lacks the action too, there is nothing a Thunar could have missed.
    if (!noted) {
      if (!holds) return std::nullopt;
      struct stat info{};
      if (::stat(path.c_str(), &info) != 0) throw std::system_error(errno, std::generic_category(), path.string());
      // Whole milliseconds, to match the note: 12 s and 345678901 ns give 12345.
      noted = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
      note.note(*noted);
    }
    std::vector<std::int64_t> starts;
    for (const auto& thunar : runningThunars(environment)) starts.push_back(thunar.startedAt);
    if (!thunarBehind(*noted, starts)) return std::nullopt;
    // The file shows which way the change went: an old Thunar lacks an action that is there now,
    // or still shows one that is gone.
    return holds ? ThunarBehind::adds : ThunarBehind::removes;
  } catch (const std::exception& error) {
    base::log("[open with] could not tell whether Thunar has read its actions: {}", error.what());
    return std::nullopt;
  }
}

base::Task<bool> restartThunar(bool installed) {
  if (!installed) co_return false;
  // The list is taken before the quit, as both the wait and the choice to start a daemon again
  // depend on it.
  const auto running = runningThunars(processEnvironment());
  if (running.empty()) co_return true;
  const auto environment = launchEnv(environmentMap());
  try {
    co_await runThunar("--quit", environment, kQuitLimit);
  } catch (const std::exception& error) {
    // A failed quit command does not end the restart; whether the processes go away decides the
    // result.
    base::log("[open with] Thunar could not be asked to quit: {}", error.what());
  }
  const auto until = base::now() + kGoneLimit;
  const auto allGone = [&] {
    return std::all_of(running.begin(), running.end(), [&](const RunningThunar& thunar) {
      const auto stat = readSmall("/proc/" + std::to_string(thunar.pid) + "/stat");
      return !stat || quit(*stat);
    });
  };
  while (!allGone() && base::now() < until) co_await base::sleepFor(kGoneLook);
  // Looked at once more, so that a process that went just as the time ran out still counts as
  // gone.
  if (!allGone()) {
    base::log("[open with] Thunar did not quit");
    co_return false;
  }
  // Only a daemon is started again; a Thunar that ran without `--daemon` stays closed.
  if (std::any_of(running.begin(), running.end(), [](const RunningThunar& thunar) { return thunar.daemon; })) {
    const auto strings = envp(environment);
    std::vector<char*> env;
    for (const auto& entry : strings) env.push_back(const_cast<char*>(entry.c_str()));  // NOLINT: GLib reads them
    env.push_back(nullptr);
    // Detached, so that it outlives the program.
    const auto program = thunarProgram(environment);
    const char* argv[] = {program.c_str(), "--daemon", nullptr};
    GError* raw = nullptr;
    if (!g_spawn_async(nullptr, const_cast<char**>(argv), env.data(),  // NOLINT: GLib takes these as char**
                       GSpawnFlags(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr, nullptr,
                       &raw)) {
      base::log("[open with] Thunar could not be started again: {}", raw != nullptr ? raw->message : "no reason given");
      if (raw != nullptr) g_error_free(raw);
    }
  }
  base::log("[open with] restarted Thunar, which lists Open with Kestrune now");
  co_return true;
}

ThunarWatch::ThunarWatch(std::shared_ptr<base::Preferences> preferences, bool installed, Environment environment)
    : note_(std::move(preferences)), installed_(installed), environment_(std::move(environment)) {}

void ThunarWatch::noteChange() { note_.note(base::wallMs()); }

// Not const, because the check may save a first note taken from the file's time.
std::optional<ThunarBehind> ThunarWatch::behindNow() { return thunarBehindNow(note_, installed_, environment_); }

base::Task<bool> ThunarWatch::restart() const { return restartThunar(installed_); }

}  // namespace entries
