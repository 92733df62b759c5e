#include "support/display.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/input-event-codes.h>
#include <map>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>
#include <glib.h>

#include "support/child_process.hpp"

namespace support {

namespace {

/// The compositor's output scale under Wayland: windows there are drawn at twice their logical size.
constexpr int kWaylandScale = 2;
/// How long the compositor may take to answer one command of its seat.
constexpr int kAnswerLimitMs = 5000;
/// How long the compositor's shell client may take to start, and how often the test asks whether it has.
constexpr gint64 kShellLimitUs = 60'000'000;
constexpr gulong kShellPollUs = 20'000;
/// The same for the X server's first client.
constexpr gint64 kServerLimitUs = 30'000'000;
constexpr gulong kServerPollUs = 20'000;

/// The display numbers test displays take. Those below are left to the machine's own desktops.
constexpr int kFirstNumber = 10;
constexpr int kLastNumber = 999;
/// How many numbers a display tries when servers outside the tests take them between the check and the start.
constexpr int kStartTries = 5;

/// Whether an X server that is not a test display's holds the number: its lock file names a process that runs, or
/// its socket file takes connections. Only the file tells: the abstract socket beside it belongs to one network
/// namespace, and a server in another does not see it.
bool heldByAnotherServer(int number) {
  std::ifstream lock(fmt::format("/tmp/.X{}-lock", number));
  if (int owner = 0; lock >> owner && owner > 0 && (::kill(owner, 0) == 0 || errno == EPERM)) return true;
  const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return true;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const auto path = fmt::format("/tmp/.X11-unix/X{}", number);
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  const bool listening = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(probe);
  return listening;
}

/// Takes the lowest number from `from` on that no other test display holds and no other server uses, and answers
/// it, with `lock` set to the descriptor whose lock holds it until it is closed; -1 when none is free. The locks are
/// files of their own in /tmp, which every test program sees, whatever network namespace it runs in.
int holdDisplayNumber(int from, int& lock) {
  for (int number = from; number <= kLastNumber; ++number) {
    const auto path = fmt::format("/tmp/.kestrune-display-{}.lock", number);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // Another user's lock file can still be locked through a descriptor that only reads.
    if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || heldByAnotherServer(number)) {
      ::close(fd);
      continue;
    }
    lock = fd;
    return number;
  }
  return -1;
}

/// The test's end of the socket to the compositor's seat; -1 under X.
int seatSocket = -1;
bool wayland = false;
bool seated = true;

std::string ask(const std::string& command) {
  if (seatSocket < 0) throw std::runtime_error("no Wayland seat to give input to");
  const std::string line = command + "\n";
  if (::write(seatSocket, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    throw std::runtime_error("the compositor's seat does not listen");
  std::string answer;
  char c = 0;
  while (true) {
    pollfd p{.fd = seatSocket, .events = POLLIN, .revents = 0};
    if (::poll(&p, 1, kAnswerLimitMs) != 1 || ::read(seatSocket, &c, 1) != 1)
      throw std::runtime_error("the compositor's seat did not answer " + command);
    if (c == '\n') return answer;
    answer += c;
  }
}

void run(const std::vector<std::string>& argv) {
  std::vector<const gchar*> args;
  for (const auto& a : argv) args.push_back(a.c_str());
  args.push_back(nullptr);
  g_spawn_sync(nullptr, const_cast<gchar**>(args.data()), nullptr,
               static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

/// Linux key codes of the keys the tests press, by xdotool's names. The compositor's layout is US international,
/// whose apostrophe key is the dead acute.
int keyCode(const std::string& name) {
  static const std::map<std::string, int> named = {{"Return", KEY_ENTER},
                                                   {"Tab", KEY_TAB},
                                                   {"Escape", KEY_ESC},
                                                   {"BackSpace", KEY_BACKSPACE},
                                                   {"Delete", KEY_DELETE},
                                                   {"space", KEY_SPACE},
                                                   {"Left", KEY_LEFT},
                                                   {"Right", KEY_RIGHT},
                                                   {"Up", KEY_UP},
                                                   {"Down", KEY_DOWN},
                                                   {"Home", KEY_HOME},
                                                   {"End", KEY_END},
                                                   {"Menu", KEY_COMPOSE},
                                                   {"ctrl", KEY_LEFTCTRL},
                                                   {"shift", KEY_LEFTSHIFT},
                                                   {"alt", KEY_LEFTALT},
                                                   {"super", KEY_LEFTMETA},
                                                   {"semicolon", KEY_SEMICOLON},
                                                   {"comma", KEY_COMMA},
                                                   {"period", KEY_DOT},
                                                   {"minus", KEY_MINUS},
                                                   {"slash", KEY_SLASH},
                                                   {"KP_Add", KEY_KPPLUS},
                                                   {"KP_Subtract", KEY_KPMINUS},
                                                   {"apostrophe", KEY_APOSTROPHE},
                                                   {"dead_acute", KEY_APOSTROPHE}};
  if (auto it = named.find(name); it != named.end()) return it->second;
  static const int letters[] = {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I,
                                KEY_J, KEY_K, KEY_L, KEY_M, KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R,
                                KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
  static const int digits[] = {KEY_0, KEY_1, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9};
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') return letters[name[0] - 'a'];
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') return digits[name[0] - '0'];
  throw std::runtime_error("no key code for " + name);
}

void press(const std::string& combo) {
  std::vector<int> codes;
  std::stringstream parts(combo);
  for (std::string part; std::getline(parts, part, '+');) codes.push_back(keyCode(part));
  for (int code : codes) ask("key " + std::to_string(code) + " 1");
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) ask("key " + std::to_string(*it) + " 0");
}

}  // namespace

void PrivateDisplay::SetUp() {
  const char* kind = std::getenv("KESTRUNE_TEST_DISPLAY");
  if (kind && std::string(kind) == "wayland")
    startWayland();
  else
    startX();
}

void PrivateDisplay::startX() {
  // KESTRUNE_TEST_SCREEN ("1920x1080") sets another size, for the tests of where small windows go.
  const char* size = std::getenv("KESTRUNE_TEST_SCREEN");
  const std::string screen = (size && *size ? std::string(size) : std::string("1600x1000")) + "x24";
  for (int from = kFirstNumber, attempt = 0;; ++attempt) {
    const int number = holdDisplayNumber(from, numberLock_);
    if (number < 0)
      throw std::runtime_error(fmt::format("no display number is free from {} to {}", kFirstNumber, kLastNumber));
    if (startXOn(number, screen)) return;
    // Something outside the tests took the number after it was checked: its server turned this one away.
    ::close(numberLock_);
    numberLock_ = -1;
    if (attempt + 1 == kStartTries) throw std::runtime_error("Xvfb did not start on any of the numbers it was given");
    from = number + 1;
  }
}

bool PrivateDisplay::startXOn(int number, const std::string& screen) {
  // The number is given, not left to the server: one that picks its own sees only the sockets of its own network
  // namespace, so two test programs in namespaces of their own both took :0 and shared its socket file in /tmp.
  // Without -noreset the server would start over whenever its last client leaves (the probe below, a test's last
  // window) and turn away whoever connects meanwhile.
  const std::string name = ":" + std::to_string(number);
  const gchar* argv[] = {"Xvfb", name.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset", nullptr};
  GPid pid = 0;
  GError* error = nullptr;
  const bool ok = g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr,
                                static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                         G_SPAWN_STDERR_TO_DEV_NULL | G_SPAWN_STDOUT_TO_DEV_NULL),
                                endWithTest, thisProcess(), &pid, &error);
  if (!ok) {
    const std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("Xvfb did not start: " + message);
  }
  pid_ = pid;
  // The server listens a moment after it starts, and on a loaded machine can still turn the first clients away for
  // a moment: the tests begin once it takes one.
  const gint64 end = g_get_monotonic_time() + kServerLimitUs;
  for (gint status = -1;; g_usleep(kServerPollUs)) {
    const gchar* probe[] = {"xdpyinfo", "-display", name.c_str(), nullptr};
    if (g_spawn_sync(
            nullptr, const_cast<gchar**>(probe), nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
            nullptr, nullptr, nullptr, nullptr, &status, nullptr) &&
        g_spawn_check_wait_status(status, nullptr))
      break;
    int ended = 0;
    if (::waitpid(pid_, &ended, WNOHANG) == pid_) {
      pid_ = 0;
      return false;
    }
    if (g_get_monotonic_time() > end) throw std::runtime_error("Xvfb does not take clients on " + name);
  }
  setenv("DISPLAY", name.c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  setenv("GDK_BACKEND", "x11", 1);
  return true;
}

void PrivateDisplay::startWayland() {
  // A runtime folder of its own (0700, as the protocol's socket wants), holding the socket, the settings and the log.
  std::string pattern = (std::filesystem::temp_directory_path() / "wayland-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("no runtime folder for weston");
  runtimeFolder_ = pattern;
  const auto folder = std::filesystem::path(runtimeFolder_);
  std::ofstream(folder / "weston.ini") << "[core]\nidle-time=0\n"
                                       << "[keyboard]\nkeymap_layout=us\nkeymap_variant=intl\n"
                                       << "[shell]\npanel-position=none\nlocking=false\n"
                                       << "[input-method]\npath=\n";
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) throw std::runtime_error("no socket for weston");
  // Only the compositor's end is inherited.
  const int theirs = ::fcntl(pair[1], F_DUPFD, 3);
  ::close(pair[1]);
  seatSocket = pair[0];
  gchar** env = g_get_environ();
  env = g_environ_setenv(env, "XDG_RUNTIME_DIR", runtimeFolder_.c_str(), TRUE);
  env = g_environ_setenv(env, "KESTRUNE_WESTON_INPUT_FD", std::to_string(theirs).c_str(), TRUE);
  const char* seat = std::getenv("KESTRUNE_TEST_SEAT");
  seated = !seat || std::string(seat) != "none";
  if (!seated) env = g_environ_setenv(env, "KESTRUNE_WESTON_SEAT", "none", TRUE);
  const std::string config = "--config=" + (folder / "weston.ini").string();
  const std::string log = "--log=" + (folder / "weston.log").string();
  const std::string modules = std::string("--modules=") + KESTRUNE_WESTON_INPUT_MODULE;
  // The output is 1000 x 700 logical pixels, drawn at twice that.
  const std::string scale = "--scale=" + std::to_string(kWaylandScale);
  const gchar* argv[] = {"weston",        "--backend=headless-backend.so",
                         "--use-pixman",  "--socket=kestrune-test",
                         "--width=1000",  "--height=700",
                         scale.c_str(),   "--idle-time=0",
                         config.c_str(),  log.c_str(),
                         modules.c_str(), "--debug",
                         nullptr};
  GPid pid = 0;
  GError* error = nullptr;
  const bool ok = g_spawn_async(
      nullptr, const_cast<gchar**>(argv), env,
      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_LEAVE_DESCRIPTORS_OPEN |
                               G_SPAWN_STDERR_TO_DEV_NULL | G_SPAWN_STDOUT_TO_DEV_NULL),
      endWithTest, thisProcess(), &pid, &error);
  g_strfreev(env);
  ::close(theirs);
  if (!ok) {
    const std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("weston did not start: " + message);
  }
  pid_ = pid;
  // The seat answers once the compositor runs its loop, by which time its socket takes clients.
  ask("where");
  // The shell's own client starts beside the compositor, slowly on a loaded machine, and a move or resize under way
  // while it starts crashes it, which ends the compositor too: the tests begin once it shows its background.
  const gint64 end = g_get_monotonic_time() + kShellLimitUs;
  while (ask("ready") != "yes") {
    if (g_get_monotonic_time() > end) throw std::runtime_error("weston's shell did not start");
    g_usleep(kShellPollUs);
  }
  wayland = true;
  setenv("XDG_RUNTIME_DIR", runtimeFolder_.c_str(), 1);
  setenv("WAYLAND_DISPLAY", "kestrune-test", 1);
  setenv("GDK_BACKEND", "wayland", 1);
  unsetenv("DISPLAY");
}

void PrivateDisplay::TearDown() {
  if (seatSocket >= 0) {
    ::close(seatSocket);
    seatSocket = -1;
  }
  if (pid_ > 0) {
    endChild(pid_);
    pid_ = 0;
  }
  // Only once the server has gone, so that the next display to take the number finds its socket free.
  if (numberLock_ >= 0) {
    ::close(numberLock_);
    numberLock_ = -1;
  }
  if (!runtimeFolder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(runtimeFolder_, ignored);
  }
}

bool underWayland() { return wayland; }

int displayScale() { return wayland ? kWaylandScale : 1; }

bool hasSeat() { return seated; }

bool windowShown(int width, int height) {
  if (!wayland) return true;
  int x = 0, y = 0, w = 0, h = 0;
  return std::sscanf(ask("where").c_str(), "%d %d %d %d", &x, &y, &w, &h) == 4 && w == width && h == height;
}

std::string windowSizeLimits() {
  if (!wayland) return {};
  const std::string limits = ask("limits");
  return limits == "none" ? std::string() : limits;
}

void click(double originX, double originY, double x, double y) {
  if (!wayland) {
    run({"xdotool", "mousemove", std::to_string(static_cast<int>(originX + x)),
         std::to_string(static_cast<int>(originY + y)), "click", "1"});
    return;
  }
  ask("move " + std::to_string(x) + " " + std::to_string(y));
  ask("button " + std::to_string(BTN_LEFT) + " 1");
  ask("button " + std::to_string(BTN_LEFT) + " 0");
}

void clickScreen(double x, double y) {
  if (!wayland) {
    run({"xdotool", "mousemove", std::to_string(static_cast<int>(x)), std::to_string(static_cast<int>(y)), "click",
         "1"});
    return;
  }
  ask("moveto " + std::to_string(x) + " " + std::to_string(y));
  ask("button " + std::to_string(BTN_LEFT) + " 1");
  ask("button " + std::to_string(BTN_LEFT) + " 0");
}

void pointerDown(double originX, double originY, double x, double y) {
  if (!wayland) {
    run({"xdotool", "mousemove", "--sync", std::to_string(static_cast<int>(originX + x)),
         std::to_string(static_cast<int>(originY + y)), "mousedown", "1"});
    return;
  }
  ask("move " + std::to_string(x) + " " + std::to_string(y));
  ask("button " + std::to_string(BTN_LEFT) + " 1");
}

void pointerToScreen(double x, double y) {
  if (!wayland) {
    run({"xdotool", "mousemove", std::to_string(static_cast<int>(x)), std::to_string(static_cast<int>(y))});
    return;
  }
  ask("moveto " + std::to_string(x) + " " + std::to_string(y));
}

void pointerUp() {
  if (!wayland) {
    run({"xdotool", "mouseup", "1"});
    return;
  }
  ask("button " + std::to_string(BTN_LEFT) + " 0");
}

bool desktopHoldsPointer() { return !wayland || ask("held") == "yes"; }

std::vector<ShownWindow> shownWindows() {
  std::vector<ShownWindow> shown;
  if (!wayland) return shown;
  const std::string list = ask("windows");
  if (list == "none") return shown;
  std::stringstream entries(list);
  for (std::string entry; std::getline(entries, entry, '|');) {
    const auto tab = entry.rfind('\t');
    if (tab == std::string::npos) continue;
    ShownWindow window{.title = entry.substr(0, tab)};
    if (std::sscanf(entry.c_str() + tab + 1, "%d %d %d %d", &window.x, &window.y, &window.width, &window.height) == 4)
      shown.push_back(window);
  }
  return shown;
}

std::optional<std::string> keyboardFocus() {
  if (!wayland || !seated) return std::nullopt;
  std::string title = ask("focus");
  if (title == "none") return std::nullopt;
  return title;
}

bool windowPlace(int& left, int& top) {
  if (!wayland) {
    gchar* out = nullptr;
    const gchar* argv[] = {"xdotool", "getactivewindow", "getwindowgeometry", "--shell", nullptr};
    if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr,
                      &out, nullptr, nullptr, nullptr))
      return false;
    const std::string text = out ? out : "";
    g_free(out);
    const auto number = [&](const std::string& name) {
      const auto at = text.find(name + "=");
      return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + name.size() + 1);
    };
    left = number("X");
    top = number("Y");
    return left >= 0 && top >= 0;
  }
  int w = 0, h = 0;
  return std::sscanf(ask("where").c_str(), "%d %d %d %d", &left, &top, &w, &h) == 4;
}

void keys(const std::string& names) {
  if (!wayland) {
    std::vector<std::string> argv = {"xdotool", "key"};
    std::stringstream parts(names);
    for (std::string part; parts >> part;) argv.push_back(part);
    run(argv);
    return;
  }
  std::stringstream parts(names);
  for (std::string part; parts >> part;) press(part);
}

void typeText(const std::string& text) {
  if (!wayland) {
    run({"xdotool", "type", text});
    return;
  }
  static const std::map<char, std::string> punctuation = {{' ', "space"}, {':', "shift+semicolon"}, {';', "semicolon"},
                                                          {',', "comma"}, {'.', "period"},          {'-', "minus"},
                                                          {'/', "slash"}};
  for (char c : text) {
    if (auto it = punctuation.find(c); it != punctuation.end())
      press(it->second);
    else if (c >= 'A' && c <= 'Z')
      press(std::string("shift+") + static_cast<char>(c - 'A' + 'a'));
    else
      press(std::string(1, c));
  }
}

bool screenshot(const std::string& pngPath) {
  if (!wayland) return false;
  // The compositor's own screenshooter writes into the folder it runs in.
  const auto folder = std::filesystem::path(g_getenv("XDG_RUNTIME_DIR")) / "shots";
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::filesystem::create_directories(folder);
  const gchar* argv[] = {"weston-screenshooter", nullptr};
  gint status = -1;
  if (!g_spawn_sync(
          folder.c_str(), const_cast<gchar**>(argv), nullptr,
          static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
          nullptr, nullptr, nullptr, nullptr, &status, nullptr) ||
      !g_spawn_check_wait_status(status, nullptr))
    return false;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".png") {
      std::filesystem::rename(entry.path(), pngPath);
      return true;
    }
  }
  return false;
}

}  // namespace support
