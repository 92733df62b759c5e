// A private X display for one test program: an Xvfb of its own, exported as DISPLAY before any test runs and
// stopped after the last. A test file that needs it adds
//   static auto* const display = ::testing::AddGlobalTestEnvironment(new support::PrivateDisplay);
#pragma once

#include <gtest/gtest.h>

namespace support {

class PrivateDisplay : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

 private:
  int pid_ = 0;
};

}  // namespace support
