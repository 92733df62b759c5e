/*
 * Makes and checks UUIDs through GLib; the length test also refuses texts that continue after a
 * NUL.
 */
#include "base/uuid.hpp"

#include <glib.h>

namespace base {

std::string randomUuid() {
  gchar* made = g_uuid_string_random();
  std::string uuid(made);
  g_free(made);
  return uuid;
}

bool isUuid(std::string_view text) {
  const std::string owned(text);
  return owned.size() == 36 && g_uuid_string_is_valid(owned.c_str());
}

}  // namespace base
