/*
 * Starts a gnome-keyring-daemon on the session bus when the object is constructed and ends it on
 * destruction. Both ends poll the bus every 25 ms, because spawning or ending the process says
 * nothing about when the bus name changes hands. The constructor returns only once the service is
 * usable for the requested start mode, and throws otherwise; the destructor waits for the name to
 * become free.
 */
#include "support/keyring.hpp"

#include <chrono>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include <gio/gio.h>

#include "support/child_process.hpp"

namespace support {

namespace {

/// Whether the secret service answers for its default collection (the login keyring is made and unlocked).
bool serving() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  bool ready = false;
  // Without auto-start, a poll made before the daemon is up fails instead of making the bus launch
  // a service itself.
  GVariant* alias = g_dbus_connection_call_sync(
      bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "ReadAlias",
      g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr);
  if (alias) {
    const gchar* path = nullptr;
    // "&o" borrows the string from `alias`, so `alias` must stay referenced until the Locked query
    // below has used the path.
    g_variant_get(alias, "(&o)", &path);
    // The service answers "/" when no collection has the alias, so there is nothing to ask for its
    // lock state yet.
    if (std::string(path) != "/") {
      GVariant* locked =
          g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", path, "org.freedesktop.DBus.Properties", "Get",
                                      g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"),
                                      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr);
      if (locked) {
        GVariant* value = nullptr;
        // Unpacking "v" yields a new reference, hence the separate unrefs of `value` and `locked`.
        g_variant_get(locked, "(v)", &value);
        ready = !g_variant_get_boolean(value);
        g_variant_unref(value);
        g_variant_unref(locked);
      }
    }
    g_variant_unref(alias);
  }
  g_object_unref(bus);
  return ready;
}

/// Whether any process owns the secret service's name.
bool owned() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  // The bus itself answers this, so it works even while the keyring is locked or has no
  // collection.
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"),
                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  gboolean has = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &has);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return has;
}

}  // namespace

PrivateKeyring::PrivateKeyring(KeyringStart start) {
  const bool unlocked = start == KeyringStart::unlocked;
  std::vector<const gchar*> argv = {"gnome-keyring-daemon", "--replace", "--foreground"};
  if (unlocked) argv.push_back("--unlock");
  argv.push_back("--components=secrets");
  argv.push_back(nullptr);
  GPid pid = 0;
  gint in = -1;
  GError* error = nullptr;
  // The child is left unreaped so that `pid_` stays valid for `endChild`. A stdin pipe is made
  // only for an unlocked start; otherwise `in` stays -1.
  if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv.data()), nullptr,
                                static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                         G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                                endWithTest, thisProcess(), &pid, unlocked ? &in : nullptr, nullptr, nullptr, &error)) {
    const std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("gnome-keyring-daemon did not start: " + message);
  }
  pid_ = pid;
  if (unlocked) {
    // The login keyring's password, on standard input.
    const std::string password = "test";
    if (::write(in, password.data(), password.size()) < 0) throw std::runtime_error("no password for the keyring");
    ::close(in);
  }
  // A start without the password may never have an unlocked collection, so waiting on `serving`
  // could run to the deadline; owning the name is enough there.
  const auto ready = [&] { return unlocked ? serving() : owned(); };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!ready() && std::chrono::steady_clock::now() < deadline) g_usleep(25 * 1000);
  if (!ready()) throw std::runtime_error("gnome-keyring-daemon did not take the bus");
}

PrivateKeyring::~PrivateKeyring() {
  endChild(pid_);
  // The name is released with the daemon's connection; wait so that the next test sees no service.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (owned() && std::chrono::steady_clock::now() < deadline) g_usleep(25 * 1000);
}

}  // namespace support
