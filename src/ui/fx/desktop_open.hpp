// Handing a folder to the desktop's own opener, as "Show folder" buttons do.
#pragma once

#include <string>

namespace fx {

/// Starts "xdg-open" on `target` (an absolute path the caller has checked), detached and not waited for; a missing
/// opener or any other failure to start it is left silent.
void openWithDesktop(const std::string& target);

}  // namespace fx
