#include "support/window_manager.hpp"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <glib.h>

#include "support/child_process.hpp"
#include "support/display.hpp"

namespace support {

namespace {

/// How long the window manager may take to take the display.
constexpr gint64 kStartLimitUs = 60'000'000;

/// Writes the system's configuration of the manager without the desktop's own mouse bindings, and answers where; empty
/// when there is none to start from (the manager then keeps its built-in one). Input that misses a window reaches the
/// desktop, where a right click opens the desktop's menu: a letter or a later click picks from it, and two of its
/// entries restart or end the manager, after which no window comes back when it is raised.
std::string configWithoutDesktopMenus() {
  for (const gchar* const* dir = g_get_system_config_dirs(); *dir; ++dir) {
    std::ifstream in(std::filesystem::path(*dir) / "openbox" / "rc.xml");
    if (!in) continue;
    std::stringstream read;
    read << in.rdbuf();
    std::string config = read.str();
    const auto start = config.find("<context name=\"Root\">");
    if (start == std::string::npos) return {};
    const std::string closing = "</context>";
    const auto end = config.find(closing, start);
    if (end == std::string::npos) return {};
    config.erase(start, end + closing.size() - start);
    const auto written = std::filesystem::temp_directory_path() / "openbox-rc.xml";
    std::ofstream(written) << config;
    return written.string();
  }
  return {};
}

}  // namespace

void PrivateWindowManager::SetUp() {
  // A Wayland compositor manages its windows itself.
  if (underWayland()) return;
  const auto config = configWithoutDesktopMenus();
  std::vector<const gchar*> argv = {"openbox", "--sm-disable"};
  if (!config.empty()) {
    argv.push_back("--config-file");
    argv.push_back(config.c_str());
  }
  argv.push_back(nullptr);
  // What it says goes to a file of the test's own, to tell why when it ends at its start.
  const auto said = std::filesystem::temp_directory_path() / "openbox.log";
  const int out = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  GPid pid = 0;
  GError* error = nullptr;
  const bool spawned = g_spawn_async_with_fds(nullptr, const_cast<gchar**>(argv.data()), nullptr,
                                              static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                                              endWithTest, thisProcess(), &pid, -1, out, out, &error);
  if (out >= 0) ::close(out);
  if (!spawned) {
    const std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("openbox did not start: " + message);
  }
  pid_ = pid;
  // The manager is ready once it has taken the screen's selection, which on a loaded machine takes a while.
  const gint64 end = g_get_monotonic_time() + kStartLimitUs;
  while (g_get_monotonic_time() < end) {
    int ended = 0;
    if (::waitpid(pid_, &ended, WNOHANG) == pid_) {
      pid_ = 0;
      std::stringstream text;
      text << std::ifstream(said).rdbuf();
      throw std::runtime_error("openbox ended at its start (status " + std::to_string(ended) + "): " + text.str());
    }
    gchar* out = nullptr;
    gint status = 0;
    const gchar* probe[] = {"wmctrl", "-m", nullptr};
    g_spawn_sync(nullptr, const_cast<gchar**>(probe), nullptr,
                 static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr, &out,
                 nullptr, &status, nullptr);
    const bool ready = out && std::string(out).find("Openbox") != std::string::npos;
    g_free(out);
    if (ready) return;
    g_usleep(25 * 1000);
  }
  throw std::runtime_error("openbox did not take the display");
}

void PrivateWindowManager::TearDown() {
  // Openbox has been seen to take a SIGTERM and not end.
  endChild(pid_);
  pid_ = 0;
}

}  // namespace support
