// A private D-Bus session bus for one test program: a dbus-daemon of its own, whose address is exported as
// DBUS_SESSION_BUS_ADDRESS before any test runs and which is stopped after the last. A test file that needs it adds
//   static auto* const bus = ::testing::AddGlobalTestEnvironment(new support::PrivateSessionBus);
// Like a desktop's session bus, it starts the services installed on this computer on demand (a keyring among them);
// `PrivateSessionBus(support::BusServices::none)` starts none, as in a session without those services.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

struct _GDBusConnection;

namespace support {

enum class BusServices { installed, none };

/// A dbus-daemon started for the tests, ended with the test program.
struct BusDaemon {
  int pid = 0;
  std::string address;
};
/// Starts dbus-daemon with `arguments` (its configuration, where it listens) and answers once it gives its
/// address; throws when it does not.
BusDaemon startBusDaemon(const std::vector<std::string>& arguments);
/// Ends the daemon and waits for it.
void stopBusDaemon(BusDaemon& daemon);

class PrivateSessionBus : public ::testing::Environment {
 public:
  explicit PrivateSessionBus(BusServices services = BusServices::installed) : services_(services) {}

  void SetUp() override;
  void TearDown() override;

  /// The bus's address, once it runs.
  static const std::string& address();

 private:
  BusServices services_;
  BusDaemon daemon_;
  // Held for the whole program, so that every user of the session bus shares this connection.
  _GDBusConnection* connection_ = nullptr;
};

}  // namespace support
