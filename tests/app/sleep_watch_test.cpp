// Waking from sleep is heard from the login manager's own signal only.
#include "app/sleep_watch.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "base/loop.hpp"

namespace app {
namespace {

// The private session bus of this test program (set up by the secret store's tests) stands in for the system bus.

/// A connection of its own, as another process would have.
std::shared_ptr<net::DBusConnection> ownConnection() {
  GError* error = nullptr;
  GDBusConnection* raw = g_dbus_connection_new_for_address_sync(
      g_getenv("DBUS_SESSION_BUS_ADDRESS"),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  EXPECT_NE(raw, nullptr) << (error ? error->message : "");
  if (error) g_error_free(error);
  auto made = base::make<net::DBusConnection>(raw);
  g_object_unref(raw);
  return made;
}

TEST(SleepWatch, OnlyTheLoginManagersResumeCounts) {
  auto listening = ownConnection();
  auto manager = ownConnection();
  auto stranger = ownConnection();
  bool owned = false;
  auto name = manager->ownName("org.freedesktop.login1", [&] { owned = true; }, [] {});
  ASSERT_TRUE(base::runUntil([&] { return owned; }));

  auto send = [](const std::shared_ptr<net::DBusConnection>& from, bool sleeping) {
    from->emitSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                     net::DBusValue::tuple({net::DBusValue::boolean(sleeping)}));
  };
  // The bus takes a connection's matches in order: once a later one hears a signal, the earlier ones do too.
  auto matched = [&] {
    bool heard = false;
    auto probe = listening->listenSignal("", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                         "PrepareForSleep", [&](const net::DBusSignal&) { heard = true; });
    return base::runUntil([&] {
      send(manager, true);
      return heard;
    });
  };

  int woke = 0;
  auto watch = onWake(listening, [&] { ++woke; });
  ASSERT_TRUE(matched());
  send(stranger, false);
  send(manager, false);
  ASSERT_TRUE(base::runUntil([&] { return woke == 1; }));
  send(manager, false);
  ASSERT_TRUE(base::runUntil([&] { return woke == 2; }));

  watch.reset();
  send(manager, false);
  bool later = false;
  auto last = onWake(listening, [&] { later = true; });
  ASSERT_TRUE(matched());
  send(manager, false);
  ASSERT_TRUE(base::runUntil([&] { return later; }));
  // Neither the stranger's signal nor one after the end of the first listening reached it.
  EXPECT_EQ(woke, 2);
}

}  // namespace
}  // namespace app
