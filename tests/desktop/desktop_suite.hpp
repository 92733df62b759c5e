// What the suites of the real program share: a secret service of their own, so that no keyring prompt takes the keys
// meant for the window, and a sound server the program plays into, both for the whole suite.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "support/keyring.hpp"
#include "support/pulse_server.hpp"

namespace desktop {

class DesktopSuite : public ::testing::Test {
 protected:
  /// A suite with more to set up calls these first and last.
  static void SetUpTestSuite() {
    keyring_ = std::make_unique<support::PrivateKeyring>();
    pulse_ = std::make_unique<support::PulseServer>();
  }
  static void TearDownTestSuite() {
    pulse_.reset();
    keyring_.reset();
  }

  static inline std::unique_ptr<support::PrivateKeyring> keyring_;
  static inline std::unique_ptr<support::PulseServer> pulse_;
};

}  // namespace desktop
