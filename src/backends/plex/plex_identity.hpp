// This installation as a Plex client: its client identifier, made once and kept, and the headers that name it on
// every request to the account service and to media servers.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "backends/plex/secret_store.hpp"
#include "base/task.hpp"
#include "net/headers.hpp"

namespace backends::plex {

/// The key of the client identifier in the secret store.
inline constexpr const char* kClientIdKey = "plex.clientId";

class PlexIdentity {
 public:
  explicit PlexIdentity(std::string clientId) : clientId_(std::move(clientId)) {}

  /// The kept identifier, or a new random one stored in its place when none or an empty one is kept. A failure of
  /// the store is passed on.
  static base::Task<PlexIdentity> load(std::shared_ptr<SecretStore> secrets);

  const std::string& clientId() const { return clientId_; }

  /// The client's headers, in a fixed order; `X-Plex-Token` last and only when a token is given.
  net::Headers headers(const std::optional<std::string>& token = std::nullopt) const;

 private:
  std::string clientId_;
};

}  // namespace backends::plex
