/*
 * An unavailable read leaves an entry in standIns_, and the presence of that entry, even without a
 * value, keeps later reads and writes of the key in memory.
 */
#include "app/plex_secrets.hpp"

namespace app {

base::Task<std::optional<std::string>> PlexSecrets::read(std::string key) {
  if (auto kept = standIns_.find(key); kept != standIns_.end()) co_return kept->second;
  auto found = co_await secrets_->lookup(key);
  if (found.unavailable) standIns_[key] = std::nullopt;
  co_return found.value;
}

base::Task<> PlexSecrets::write(std::string key, std::string value) {
  if (auto kept = standIns_.find(key); kept != standIns_.end()) {
    kept->second = std::move(value);
    co_return;
  }
  co_await secrets_->set(std::move(key), std::move(value));
}

}  // namespace app
