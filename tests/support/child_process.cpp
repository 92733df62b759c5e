#include "support/child_process.hpp"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace support {

void endWithParent(pid_t parent, int signal) {
  ::prctl(PR_SET_PDEATHSIG, signal);
  // A parent that ended before the line above sends nothing: the child goes at once instead.
  if (::getppid() != parent) ::_exit(1);
}

void endWithTest(gpointer parent) { endWithParent(static_cast<pid_t>(GPOINTER_TO_INT(parent))); }

gpointer thisProcess() { return GINT_TO_POINTER(::getpid()); }

void endChild(pid_t pid, std::chrono::milliseconds limit) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  const auto until = std::chrono::steady_clock::now() + limit;
  while (::waitpid(pid, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return;
    }
    g_usleep(10 * 1000);
  }
}

}  // namespace support
