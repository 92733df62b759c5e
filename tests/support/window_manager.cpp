#include "support/window_manager.hpp"

#include <signal.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>

#include <glib.h>

#include "support/display.hpp"

namespace support {

void PrivateWindowManager::SetUp() {
  // A Wayland compositor manages its windows itself.
  if (underWayland()) return;
  const gchar* argv[] = {"openbox", "--sm-disable", nullptr};
  GPid pid = 0;
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                              G_SPAWN_STDERR_TO_DEV_NULL | G_SPAWN_STDOUT_TO_DEV_NULL),
                     nullptr, nullptr, &pid, &error)) {
    const std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("openbox did not start: " + message);
  }
  pid_ = pid;
  // The manager is ready once it has taken the screen's selection.
  for (int i = 0; i < 200; ++i) {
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
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = 0;
}

}  // namespace support
