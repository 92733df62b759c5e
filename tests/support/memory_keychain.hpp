// A secret service that keeps what it is given in memory, for a second running copy whose secrets must stay apart
// from the keyring's, or for tests that need no keyring at all. While locked it refuses every call, as a locked
// keyring does.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "app/keychain.hpp"

namespace support {

class MemoryKeychain : public app::Keychain {
 public:
  base::Task<std::optional<std::string>> read(std::string key) override {
    if (locked) throw app::KeychainRefused("The keyring is locked.");
    auto found = secrets.find(key);
    co_return found == secrets.end() ? std::nullopt : std::optional(found->second);
  }
  base::Task<> write(std::string key, std::string value) override {
    if (locked) throw app::KeychainRefused("The keyring is locked.");
    secrets[key] = value;
    co_return;
  }
  base::Task<> remove(std::string key) override {
    if (locked) throw app::KeychainRefused("The keyring is locked.");
    secrets.erase(key);
    co_return;
  }

  std::map<std::string, std::string> secrets;
  bool locked = false;
};

}  // namespace support
