/*
 * Runs the launcher as a child process with its output sent to a log file, and watches and drives
 * its windows through command line tools and short Python scripts. These go through commandOutput,
 * where a non-zero exit status becomes an empty optional, which the callers here turn into false
 * or an empty list. The pressing and reading helpers act once, so a caller that must wait wraps
 * them in a polling loop. The music folder helpers open the library's files in this process
 * instead.
 */
#include "desktop/program.hpp"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <glib.h>
#include <gtest/gtest.h>

#include "backends/local/local_backend.hpp"
#include "base/files.hpp"
#include "base/loop.hpp"
#include "support/child_process.hpp"

namespace desktop {

namespace {

int logCounter = 0;

}  // namespace

// Returns as soon as the process is forked, not when the program is up: a launcher that cannot be
// executed shows later as exit status 127. The argv pointers lead into `program` and `arguments`,
// so both have to live until after the fork.
Program::Program(std::vector<std::string> arguments) {
  const std::string program = std::string(KESTRUNE_BUNDLE_DIR) + "/kestrune";
  logPath_ = (std::filesystem::temp_directory_path() /
              ("kestrune-run-" + std::to_string(::getpid()) + "-" + std::to_string(++logCounter) + ".log"))
                 .string();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (auto& arg : arguments) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t test = ::getpid();
  const int pid = ::fork();
  if (pid < 0) throw std::runtime_error("could not start the program");
  if (pid == 0) {
    support::endWithParent(test, SIGKILL);
    const int log = ::open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (log >= 0) {
      ::dup2(log, 1);
      ::dup2(log, 2);
    }
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  // Only the test gets here: the child has become the launcher or left through _exit, which skips
  // the exit handlers and unflushed buffers it copied from the test.
  pid_ = pid;
}

Program::~Program() {
  // running() also collects a process that has ended by itself, so the signal goes only to a child
  // not yet waited for, whose id no other process can have been given.
  if (running()) {
    ::kill(pid_, SIGKILL);
    waitForExit(std::chrono::seconds(5));
  }
  std::filesystem::remove(logPath_);
}

// A child can be waited for only once, so its status is kept in status_ and later calls answer
// from there. Until then waitpid is asked every 20 ms without blocking.
std::optional<int> Program::waitForExit(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!status_) {
    int status = 0;
    const int done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // Death by a signal reads as in a shell: SIGKILL, signal 9, gives 137 and SIGSEGV, signal
      // 11, gives 139, so neither passes for an exit with 0.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    // The time is checked after asking, so a limit of zero still asks once, which running() relies
    // on.
    if (std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status_;
}

bool Program::running() { return !waitForExit(std::chrono::milliseconds(0)); }

std::string Program::output() const {
  std::ifstream in(logPath_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Blocks until the command ends and sets no time limit. No shell is involved, so titles and paths
// with spaces or quotes need no escaping. An empty string means success without output, which is
// not the same as none.
std::optional<std::string> commandOutput(const std::vector<std::string>& argv) {
  std::vector<gchar*> args;
  for (const auto& arg : argv) args.push_back(const_cast<gchar*>(arg.c_str()));
  args.push_back(nullptr);
  gchar* out = nullptr;
  gint status = 0;
  if (!g_spawn_sync(nullptr, args.data(), nullptr,
                    static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr, &out,
                    nullptr, &status, nullptr))
    return std::nullopt;
  std::string text = out ? out : "";
  g_free(out);
  if (!g_spawn_check_wait_status(status, nullptr)) return std::nullopt;
  return text;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // One last look, for a condition that came true during the final sleep; with a limit of zero it
  // is the only one.
  return condition();
}

// In place of a sleep, the loop runs for 200 ms with a condition that never holds. Servers on this
// loop get their turn there, not while `condition` blocks in a command.
bool eventuallyServing(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    (void)base::runUntil([] { return false; }, base::Duration(200));
  }
  return condition();
}

std::vector<std::string> visibleWindows(const std::string& title) {
  std::vector<std::string> ids;
  auto out = commandOutput({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
  if (!out) return ids;
  std::istringstream lines(*out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) ids.push_back(line);
  return ids;
}

bool waitForWindow(const std::string& title, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (!visibleWindows(title).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void closeWindow(const std::string& title) { commandOutput({"wmctrl", "-F", "-c", title}); }

namespace {

std::shared_ptr<backends::local::LocalBackend> openLibrary() {
  const auto data = base::dataDir();
  std::filesystem::create_directories(data);
  return base::runSync(backends::local::LocalBackend::open((data / "art").string(), (data / "library.db").string()),
                       std::chrono::seconds(30));
}

}  // namespace

std::string addMusicFolder(const std::string& folder) {
  auto local = openLibrary();
  auto library = base::runSync(local->addFolder(folder), std::chrono::seconds(30));
  base::runSync(local->rescanFolder(library.id), std::chrono::seconds(60));
  return library.id;
}

std::filesystem::path oneTrackMusic() {
  const auto folder = std::filesystem::temp_directory_path() / "one-track-music";
  const auto file = folder / "one.flac";
  // The file's presence alone decides, so later calls with the same temporary folder skip ffmpeg.
  if (std::filesystem::exists(file)) return folder;
  std::filesystem::create_directories(folder);
  if (!commandOutput({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=330:duration=20",
                      "-metadata", "title=Blue Hours", "-metadata", "album=Morning", file.string()}))
    throw std::runtime_error("ffmpeg did not make " + file.string());
  return folder;
}

void removeMusicFolder(const std::string& libraryId) {
  auto local = openLibrary();
  base::runSync(local->removeFolder(libraryId), std::chrono::seconds(30));
}

namespace {

/// Presses the first node named `label` with one of the comma-separated accessible `roles`.
bool pressNode(const std::string& label, const std::string& roles) {
  // Debian's own interpreter has the accessibility bindings.
  static const char* const script = R"(
import sys, pyatspi
roles = sys.argv[2].split(",")
def find(node, depth=0):
    if node is None or depth > 60: return None
    if node.name == sys.argv[1] and node.getRoleName() in roles: return node
    for i in range(node.childCount):
        hit = find(node.getChildAtIndex(i), depth + 1)
        if hit: return hit
    return None
for app in pyatspi.Registry.getDesktop(0):
    hit = find(app)
    if hit and hit.queryAction().doAction(0):
        sys.exit(0)
sys.exit(1)
)";
  // The exit status is the answer: 0 once an action was carried out, 1 when no application had a
  // match whose action worked. Label and roles arrive as sys.argv[1] and sys.argv[2] and are not
  // pasted into the script, so quotes in a label do no harm.
  return commandOutput({"/usr/bin/python3", "-c", script, label, roles}).has_value();
}

}  // namespace

bool pressButton(const std::string& label) { return pressNode(label, "push button"); }

bool pressRadio(const std::string& label) { return pressNode(label, "radio button"); }

// An entry that turns something on and off has a role of its own, hence the list. The first match
// in tree order wins, so a button of the same name that comes earlier is the one pressed.
bool pressEntry(const std::string& label) { return pressNode(label, "push button,menu item,check menu item"); }

bool pressListItem(const std::string& label) { return pressNode(label, "list item"); }

bool pressToggle(const std::string& label) { return pressNode(label, "toggle button"); }

std::optional<std::string> focusedText(const std::string& title) {
  static const char* const script = R"(
import sys, pyatspi
def find(node, depth=0):
    if node is None or depth > 60: return None
    if node.getRoleName() == "text" and node.getState().contains(pyatspi.STATE_FOCUSED): return node
    for i in range(node.childCount):
        hit = find(node.getChildAtIndex(i), depth + 1)
        if hit: return hit
    return None
for app in pyatspi.Registry.getDesktop(0):
    for window in app:
        hit = find(window) if window is not None and window.name == sys.argv[1] else None
        if hit:
            text = hit.queryText()
            sys.stdout.write(text.getText(0, text.characterCount))
            sys.exit(0)
sys.exit(1)
)";
  // The script adds no newline, so the text compares directly with what was typed; an empty field
  // gives an empty string, not none.
  return commandOutput({"/usr/bin/python3", "-c", script, title});
}

// xdotool types into whatever has the focus, so each step waits until the one before shows its
// effect. `folder` has to be an absolute path: for "/tmp/music" the slash is typed first, then
// "tmp/music".
bool chooseFolder(const std::string& title, const std::string& folder) {
  const auto windows = visibleWindows(title);
  if (windows.empty()) return false;
  const auto& chooser = windows.front();
  commandOutput({"xdotool", "windowactivate", "--sync", chooser});
  if (!eventually([&] { return commandOutput({"xdotool", "getactivewindow"}) == chooser + "\n"; })) return false;
  // The first "/" opens the location field; a key typed before the field has the focus is lost, so the rest of the
  // path follows once the field reads the slash.
  commandOutput({"xdotool", "type", "/"});
  if (!eventually([&] { return focusedText(title) == "/"; })) return false;
  commandOutput({"xdotool", "type", "--delay", "80", folder.substr(1)});
  // The chooser may complete the name inline, selected after the caret, with the folder's slash: that part goes.
  const auto typed = [&] {
    const auto text = focusedText(title);
    return text == folder || text == folder + "/";
  };
  if (!eventually(typed)) return false;
  commandOutput({"xdotool", "key", "Delete"});
  commandOutput({"xdotool", "key", "Return"});
  // A chooser still open after five seconds gets a second Return. One that has closed must not, as
  // the key would land in the window that has the focus by then.
  if (!eventually([&] { return visibleWindows(title).empty(); }, std::chrono::seconds(5)))
    commandOutput({"xdotool", "key", "Return"});
  return eventually([&] { return visibleWindows(title).empty(); });
}

std::vector<std::string> accessibleNames() {
  static const char* const script = R"(
import pyatspi
def walk(node, depth=0):
    if node is None or depth > 60: return
    if node.name: print(node.name.replace("\n", " "))
    for i in range(node.childCount):
        walk(node.getChildAtIndex(i), depth + 1)
for app in pyatspi.Registry.getDesktop(0):
    walk(app)
)";
  std::vector<std::string> names;
  const auto out = commandOutput({"/usr/bin/python3", "-c", script});
  if (!out) return names;
  std::istringstream lines(*out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) names.push_back(line);
  return names;
}

void key(const std::string& name) { commandOutput({"xdotool", "key", "--clearmodifiers", name}); }

bool signInToSubsonic(const std::string& window, const std::string& url, const std::string& user,
                      const std::string& password) {
  // The press is itself the polled condition: it is tried until it succeeds once and is not
  // repeated after that.
  if (!eventuallyServing([] { return pressButton("Connect to Navidrome"); })) return false;
  if (!eventuallyServing([] { return shows("Server address"); })) return false;
  commandOutput({"xdotool", "windowactivate", "--sync", window});
  const std::vector<std::string> texts = {url, user, password};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Ctrl+A selects what the field already holds, so the typed text replaces it. Tab follows the
    // address and the user, Return the password; this counts on the first field having the focus
    // and on the fields standing in that order.
    key("ctrl+a");
    commandOutput({"xdotool", "type", "--delay", "40", texts[i]});
    key(i + 1 == texts.size() ? "Return" : "Tab");
  }
  return eventuallyServing([] { return !shows("Where is your music?"); });
}

bool shows(const std::string& name) {
  const auto names = accessibleNames();
  // Names are compared whole: "Server" does not find "Server address". Each call walks the trees
  // afresh in a new Python process.
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string shown() { return ::testing::PrintToString(accessibleNames()); }

}  // namespace desktop
