// A private desktop for a program that runs outside GoogleTest (a benchmark, the random-event driver): a fresh
// home folder, a display with a window manager and a session bus, set up in that order and torn down in reverse.
// Whatever needs them (a keyring, a sound server, the program itself) lives in a scope inside the desktop's.
#pragma once

#include <filesystem>

#include "support/display.hpp"
#include "support/private_home.hpp"
#include "support/session_bus.hpp"
#include "support/window_manager.hpp"

namespace support {

class PrivateDesktop {
 public:
  PrivateDesktop() {
    display_.SetUp();
    manager_.SetUp();
    bus_.SetUp();
  }
  ~PrivateDesktop() {
    bus_.TearDown();
    manager_.TearDown();
    display_.TearDown();
  }
  PrivateDesktop(const PrivateDesktop&) = delete;
  PrivateDesktop& operator=(const PrivateDesktop&) = delete;

  /// The home folder, which the XDG folders lie in.
  const std::filesystem::path& home() const { return home_.path(); }

 private:
  const PrivateHome home_;
  PrivateDisplay display_;
  PrivateWindowManager manager_;
  PrivateSessionBus bus_;
};

}  // namespace support
