// Waking from sleep is heard from the login manager's own signal only.
#include "app/sleep_watch.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "base/async.hpp"
#include "base/completer.hpp"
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

void send(const std::shared_ptr<net::DBusConnection>& from, bool sleeping) {
  from->emitSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                   net::DBusValue::tuple({net::DBusValue::boolean(sleeping)}));
}

/// Asks the bus who owns the login manager's name, from `connection`. GDBus asks that right behind a listening's
/// match rule and drops the name's signals until it knows; with the answer here, the connection's listenings
/// made before hear whatever is sent from now on.
std::string loginManagerSeenBy(const std::shared_ptr<net::DBusConnection>& connection) {
  const auto owner = base::runSync(connection->call({.destination = "org.freedesktop.DBus",
                                                     .path = "/org/freedesktop/DBus",
                                                     .interface = "org.freedesktop.DBus",
                                                     .method = "GetNameOwner",
                                                     .args = net::DBusValue::string("org.freedesktop.login1")}));
  return owner.items().at(0).asString().value_or("");
}

TEST(SleepWatch, OnlyTheLoginManagersResumeCounts) {
  auto listening = ownConnection();
  auto manager = ownConnection();
  auto stranger = ownConnection();
  bool owned = false;
  auto name = manager->ownName("org.freedesktop.login1", [&] { owned = true; }, [] {});
  ASSERT_TRUE(base::runUntil([&] { return owned; }));

  // A connection's signals arrive in the order sent: once a later mark of it is heard, the earlier ones were too.
  int managerMarks = 0;
  int strangerMarks = 0;
  const auto managerName = manager->uniqueName();
  const auto strangerName = stranger->uniqueName();
  auto probe = listening->listenSignal("", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                       "PrepareForSleep", [&](const net::DBusSignal& signal) {
                                         if (signal.args.items().empty() || signal.args.items()[0].asBool() != true)
                                           return;
                                         if (signal.sender == managerName) ++managerMarks;
                                         if (signal.sender == strangerName) ++strangerMarks;
                                       });

  int woke = 0;
  auto watch = onWake(listening, [&] { ++woke; });
  // The bus keeps the order of one connection's messages both ways: both the probe and the watch are listening now.
  ASSERT_EQ(loginManagerSeenBy(listening), managerName);
  send(manager, false);
  ASSERT_TRUE(base::runUntil([&] { return woke == 1; }));

  // Another process saying the computer woke is not heard; the login manager is, once for each resume.
  send(stranger, false);
  send(stranger, false);
  send(stranger, true);
  ASSERT_TRUE(base::runUntil([&] { return strangerMarks > 0; }));
  EXPECT_EQ(woke, 1);
  send(manager, false);
  ASSERT_TRUE(base::runUntil([&] { return woke == 2; }));

  // Nothing is heard once the listening ended.
  watch.reset();
  const int marks = managerMarks;
  send(manager, false);
  send(manager, true);
  ASSERT_TRUE(base::runUntil([&] { return managerMarks > marks; }));
  EXPECT_EQ(woke, 2);
}

TEST(SleepWatch, AWatchMadeBeforeTheBusIsThereListensOnceItIs) {
  auto manager = ownConnection();
  bool owned = false;
  auto name = manager->ownName("org.freedesktop.login1", [&] { owned = true; }, [] {});
  ASSERT_TRUE(base::runUntil([&] { return owned; }));

  base::Completer<std::shared_ptr<net::DBusConnection>> connecting;
  base::Completer<std::shared_ptr<net::DBusConnection>> connectingLate;
  int woke = 0;
  int heardAfterEnd = 0;
  auto watch = onWake(connecting.task(), [&] { ++woke; });
  auto ended = onWake(connectingLate.task(), [&] { ++heardAfterEnd; });
  // With no bus at all, nothing is heard and nothing fails.
  auto without = onWake(base::Task<std::shared_ptr<net::DBusConnection>>(), [&] { ++heardAfterEnd; });
  auto noBus = onWake(base::completed(std::shared_ptr<net::DBusConnection>()), [&] { ++heardAfterEnd; });

  // The bus comes after the watches were made; one of them ended before.
  ended.reset();
  auto listening = ownConnection();
  connecting.complete(listening);
  connectingLate.complete(listening);
  ASSERT_EQ(loginManagerSeenBy(listening), manager->uniqueName());
  // The watch starts listening on a later turn of the loop, once its bus has come, and the bus learns who owns the
  // login manager's name only then: a resume sent before that passes unheard, so one is sent until one is heard.
  for (int tries = 0; tries < 50 && woke == 0; ++tries) {
    send(manager, false);
    base::runUntil([&] { return woke > 0; }, std::chrono::milliseconds(200));
  }
  ASSERT_GT(woke, 0);
  // Signals to one connection are handed to its listenings together.
  EXPECT_EQ(heardAfterEnd, 0);

  watch.reset();
  const int heard = woke;
  send(manager, false);
  int marks = 0;
  auto probe = listening->listenSignal("", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                       "PrepareForSleep", [&](const net::DBusSignal&) { ++marks; });
  ASSERT_EQ(loginManagerSeenBy(listening), manager->uniqueName());
  send(manager, true);
  ASSERT_TRUE(base::runUntil([&] { return marks > 0; }));
  EXPECT_EQ(woke, heard);
}

}  // namespace
}  // namespace app
