// A real gnome-keyring on the test's private session bus, with an unlocked login keyring, for as long as the
// object lives; it replaces a keyring the bus may have started on demand. Needs PrivateSessionBus.
#pragma once

namespace support {

class PrivateKeyring {
 public:
  PrivateKeyring();
  ~PrivateKeyring();
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;

 private:
  int pid_ = 0;
};

}  // namespace support
