/*
 * Counts the method calls that pass over the private session bus, by member name. The constructor
 * connects, installs a filter and then turns the connection into a monitor with the caller's match
 * rules. From then on GDBus's thread feeds the counts while test threads read them through
 * `calls`, so both sides take the mutex. The interface is not part of the count: methods of the
 * same name share one unless the rules tell them apart.
 */
#include "support/bus_monitor.hpp"

#include <stdexcept>

#include <gio/gio.h>

#include "support/session_bus.hpp"

namespace support {

BusMonitor::BusMonitor(const std::vector<std::string>& rules) {
  GError* error = nullptr;
  connection_ = g_dbus_connection_new_for_address_sync(
      PrivateSessionBus::address().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!connection_) {
    const std::string message = error ? error->message : "no connection";
    g_clear_error(&error);
    throw std::runtime_error("the bus monitor could not connect: " + message);
  }
  // The filter runs on GDBus's own thread for every message the monitor is sent.
  filter_ = g_dbus_connection_add_filter(
      connection_,
      [](GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer data) -> GDBusMessage* {
        return BusMonitor::filter(connection, message, incoming, data);
      },
      this, nullptr);
  GVariantBuilder matches;
  g_variant_builder_init(&matches, G_VARIANT_TYPE("as"));
  for (const auto& rule : rules) g_variant_builder_add(&matches, "s", rule.c_str());
  // The call consumes the builder, and the 0 is the flags argument of BecomeMonitor. It waits at
  // most 5 seconds for the reply, which the filter has to let through.
  GVariant* reply = g_dbus_connection_call_sync(
      connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
      g_variant_new("(asu)", &matches, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (!reply) {
    const std::string message = error ? error->message : "no answer";
    g_clear_error(&error);
    throw std::runtime_error("the bus would not be monitored: " + message);
  }
  g_variant_unref(reply);
}

BusMonitor::~BusMonitor() {
  // The filter holds a plain pointer to this object, so it is removed before the connection is
  // closed.
  g_dbus_connection_remove_filter(connection_, filter_);
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
}

GDBusMessage* BusMonitor::filter(GDBusConnection*, GDBusMessage* message, int incoming, void* data) {
  auto* self = static_cast<BusMonitor*>(data);
  const auto type = g_dbus_message_get_message_type(message);
  // Replies go on to the connection (its own calls wait for them); calls and signals are copies the monitor only
  // watches, and it must never answer them.
  if (!incoming || (type != G_DBUS_MESSAGE_TYPE_METHOD_CALL && type != G_DBUS_MESSAGE_TYPE_SIGNAL)) return message;
  // Signals are dropped uncounted, even when the rules let them in.
  if (const char* member = g_dbus_message_get_member(message); member && type == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    std::lock_guard lock(self->mutex_);
    ++self->calls_[member];
  }
  // The filter owns the message it is given: it either returns it or, as here, releases it and
  // answers null, which ends its handling.
  g_object_unref(message);
  return nullptr;
}

int BusMonitor::calls(const std::string& member) const {
  std::lock_guard lock(mutex_);
  // A lookup with `find` adds no entry for a member that was not seen.
  auto found = calls_.find(member);
  return found == calls_.end() ? 0 : found->second;
}

}  // namespace support
