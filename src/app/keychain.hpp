// The desktop's secret service as the secret store uses it: read, write and delete a text under a key, with the
// service's refusal (none running, a locked or missing keyring) told apart from a secret that is absent.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/object.hpp"
#include "base/task.hpp"

namespace app {

/// The key store cannot be used now: a locked keyring, a refused call, or no secret service at all.
class KeychainRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The session has no secret service at all: none runs and none can be started, or there is no session bus. Then
/// nothing can be hidden from the private file, which holds every secret there is.
class KeychainMissing : public KeychainRefused {
 public:
  using KeychainRefused::KeychainRefused;
};

class Keychain : public base::Object {
 public:
  /// The secret, or none when there is none under the key. Throws KeychainRefused.
  virtual base::Task<std::optional<std::string>> read(std::string key) = 0;
  /// Throws KeychainRefused.
  virtual base::Task<> write(std::string key, std::string value) = 0;
  /// Nothing happens when there is no such secret. Throws KeychainRefused.
  virtual base::Task<> remove(std::string key) = 0;
};

/// The session's secret service through libsecret, in its default collection. Calls run asynchronously on the UI
/// thread's loop; a locked item is never unlocked by a prompt but reported as a refusal.
std::shared_ptr<Keychain> systemKeychain();

}  // namespace app
