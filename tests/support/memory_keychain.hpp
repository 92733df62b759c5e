// A secret service that keeps what it is given in memory, for a second running copy whose secrets must stay apart
// from the keyring's, or for tests that need no keyring at all.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "app/keychain.hpp"

namespace support {

class MemoryKeychain : public app::Keychain {
 public:
  base::Task<std::optional<std::string>> read(std::string key) override {
    auto found = secrets.find(key);
    co_return found == secrets.end() ? std::nullopt : std::optional(found->second);
  }
  base::Task<> write(std::string key, std::string value) override {
    secrets[key] = value;
    co_return;
  }
  base::Task<> remove(std::string key) override {
    secrets.erase(key);
    co_return;
  }

  std::map<std::string, std::string> secrets;
};

}  // namespace support
