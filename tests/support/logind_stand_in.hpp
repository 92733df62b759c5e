// The login manager's inhibitors on a private system bus, for one test program: a dbus-daemon of its own, whose
// address is exported as DBUS_SYSTEM_BUS_ADDRESS before any test runs, and a stand-in that owns
// org.freedesktop.login1 and answers Inhibit with a descriptor, as the real one does. An inhibitor counts as held
// while any copy of its descriptor is open, in this process or another. A test file that needs it adds
//   static auto* const logind = ::testing::AddGlobalTestEnvironment(new support::LogindStandIn);
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/session_bus.hpp"

struct _GDBusConnection;

namespace support {

class LogindStandIn : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

  /// The arguments of every Inhibit call, in order.
  static const std::vector<std::vector<std::string>>& calls();
  /// How many inhibitors are held now.
  static int held();
  /// Whether `count` are held within 5 s (the bus lets go of its own copy of a descriptor a little after sending it).
  static bool heldBecomes(int count);

 private:
  BusDaemon daemon_;
  _GDBusConnection* service_ = nullptr;
  _GDBusConnection* client_ = nullptr;
  unsigned registration_ = 0;
};

}  // namespace support
