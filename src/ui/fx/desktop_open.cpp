/*
 * Spawns the opener through GLib with the target as one argument and no shell between, so spaces
 * in a path need no quoting.
 */
#include "ui/fx/desktop_open.hpp"

#include <glib.h>

namespace fx {

void openWithDesktop(const std::string& target) {
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(target.c_str()), nullptr};
  GError* error = nullptr;
  if (!g_spawn_async(
          nullptr, argv, nullptr,
          static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
          nullptr, nullptr, nullptr, &error))
    g_clear_error(&error);
}

}  // namespace fx
