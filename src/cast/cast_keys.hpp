// The keys of devices trusted on first use: devices that sign their own certificates are known by the digest of
// the public key they presented the first time, kept by device id in the preferences. A later connection that
// presents another key is refused until the user chooses to trust that device again. UI thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace base {
class Preferences;
}  // namespace base

namespace cast {

class CastKeys {
 public:
  /// Keys kept in `preferences`; in memory only without.
  explicit CastKeys(std::shared_ptr<base::Preferences> preferences = {});

  /// The key trusted for the device, or none while it has never been reached.
  std::optional<std::string> of(const std::string& id) const;
  /// Trusts `key` for the device from now on.
  void remember(const std::string& id, std::string key);
  /// Forgets the device's key: the key presented at its next connection is trusted.
  void forget(const std::string& id);

 private:
  void keep();

  std::shared_ptr<base::Preferences> preferences_;
  std::map<std::string, std::string> keys_;
};

}  // namespace cast
