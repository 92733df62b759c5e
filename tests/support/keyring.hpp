// A real gnome-keyring on the test's private session bus, with an unlocked login keyring, for as long as the
// object lives; it replaces a keyring the bus may have started on demand. Needs PrivateSessionBus.
#pragma once

namespace support {

enum class KeyringStart {
  /// A login keyring, made and unlocked with a password given at start: the default collection.
  unlocked,
  /// No keyring at all yet, as on a desktop that never made one: storing a secret first asks for a new one.
  withoutDefault,
};

class PrivateKeyring {
 public:
  explicit PrivateKeyring(KeyringStart start = KeyringStart::unlocked);
  ~PrivateKeyring();
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;

 private:
  int pid_ = 0;
};

}  // namespace support
