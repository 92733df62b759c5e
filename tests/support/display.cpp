#include "support/display.hpp"

#include <cstdlib>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <glib.h>

namespace support {

void PrivateDisplay::SetUp() {
  // Xvfb picks a free display number and writes it to the pipe.
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("no pipe for Xvfb");
  const std::string fd = std::to_string(fds[1]);
  const gchar* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp", nullptr};
  GPid pid = 0;
  GError* error = nullptr;
  const bool ok = g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr,
                                static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_LEAVE_DESCRIPTORS_OPEN |
                                                         G_SPAWN_STDERR_TO_DEV_NULL | G_SPAWN_STDOUT_TO_DEV_NULL),
                                nullptr, nullptr, &pid, &error);
  ::close(fds[1]);
  if (!ok) {
    const std::string message = error->message;
    g_error_free(error);
    ::close(fds[0]);
    throw std::runtime_error("Xvfb did not start: " + message);
  }
  pid_ = pid;
  std::string number;
  char c = 0;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  if (number.empty()) throw std::runtime_error("Xvfb gave no display");
  setenv("DISPLAY", (":" + number).c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  setenv("GDK_BACKEND", "x11", 1);
}

void PrivateDisplay::TearDown() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = 0;
}

}  // namespace support
