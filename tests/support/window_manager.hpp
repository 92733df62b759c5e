// A window manager on the test program's private X display (openbox), so that windows are mapped, framed, focused
// and closed as on a desktop, with no menu of its own on the desktop itself (stray input there must not end it);
// nothing under Wayland, where the compositor is the manager. Add it after the display:
//   static auto* const wm = ::testing::AddGlobalTestEnvironment(new support::PrivateWindowManager);
#pragma once

#include <gtest/gtest.h>

namespace support {

class PrivateWindowManager : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

 private:
  int pid_ = 0;
};

}  // namespace support
