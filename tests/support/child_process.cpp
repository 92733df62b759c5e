#include "support/child_process.hpp"

#include <sys/prctl.h>
#include <unistd.h>

namespace support {

void endWithParent(pid_t parent, int signal) {
  ::prctl(PR_SET_PDEATHSIG, signal);
  // A parent that ended before the line above sends nothing: the child goes at once instead.
  if (::getppid() != parent) ::_exit(1);
}

void endWithTest(gpointer parent) { endWithParent(static_cast<pid_t>(GPOINTER_TO_INT(parent))); }

gpointer thisProcess() { return GINT_TO_POINTER(::getpid()); }

}  // namespace support
