// A private D-Bus session bus for one test program: a dbus-daemon of its own, whose address is exported as
// DBUS_SESSION_BUS_ADDRESS before any test runs and which is stopped after the last. A test file that needs it adds
//   static auto* const bus = ::testing::AddGlobalTestEnvironment(new support::PrivateSessionBus);
// Like a desktop's session bus, it starts the services installed on this computer on demand (a keyring among them);
// `PrivateSessionBus(support::BusServices::none)` starts none, as in a session without those services.
#pragma once

#include <string>

#include <gtest/gtest.h>

struct _GDBusConnection;

namespace support {

enum class BusServices { installed, none };

class PrivateSessionBus : public ::testing::Environment {
 public:
  explicit PrivateSessionBus(BusServices services = BusServices::installed) : services_(services) {}

  void SetUp() override;
  void TearDown() override;

  /// The bus's address, once it runs.
  static const std::string& address();

 private:
  BusServices services_;
  int pid_ = 0;
  // Held for the whole program, so that every user of the session bus shares this connection.
  _GDBusConnection* connection_ = nullptr;
};

}  // namespace support
