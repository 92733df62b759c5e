// The secret store as the Plex source reads and writes it. A secret that could not be read because the secret
// service was unavailable is never written over in this run: what the Plex side makes in its place (a stand-in
// client identifier) is kept in memory for the run only, so the real one is found again at the next start.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "app/secret_store.hpp"
#include "backends/plex/secret_store.hpp"

namespace app {

class PlexSecrets : public backends::plex::SecretStore {
 public:
  explicit PlexSecrets(std::shared_ptr<app::SecretStore> secrets) : secrets_(std::move(secrets)) {}

  base::Task<std::optional<std::string>> read(std::string key) override;
  base::Task<> write(std::string key, std::string value) override;

 private:
  std::shared_ptr<app::SecretStore> secrets_;
  /// Keys whose secret was unavailable, with the value kept for the run in its place.
  std::map<std::string, std::optional<std::string>> standIns_;
};

}  // namespace app
