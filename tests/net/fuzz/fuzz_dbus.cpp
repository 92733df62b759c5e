// Feeds arbitrary bytes as a D-Bus message another program sends (a media key, a remote's call, a property) to the
// program's reading of it: the message as GLib reads it off the bus, then its body as the program's values.
#include <stdexcept>

#include <gio/gio.h>

#include "net/dbus_variant.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  GDBusMessage* message =
      g_dbus_message_new_from_blob(const_cast<guchar*>(data), size, G_DBUS_CAPABILITY_FLAGS_NONE, nullptr);
  if (message == nullptr) return 0;
  if (GVariant* body = g_dbus_message_get_body(message)) {
    const auto read = net::glue::fromVariant(body);
    try {
      g_variant_unref(g_variant_ref_sink(net::glue::toVariant(read)));
    } catch (const std::invalid_argument&) {
    }
  }
  g_object_unref(message);
  return 0;
}
