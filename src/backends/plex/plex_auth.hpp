// Signing in to a Plex account by PIN: a PIN asked of the account service, the sign-in page the user approves it
// on, checks until the account token is handed out, and later checks of a saved token.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "backends/plex/plex_hosts.hpp"
#include "backends/plex/plex_identity.hpp"
#include "base/error.hpp"
#include "base/object.hpp"
#include "base/task.hpp"
#include "net/http_client.hpp"

namespace backends::plex {

struct PlexPin {
  std::int64_t id = 0;
  std::string code;
};

/// A refusal of the PIN calls by the account service; its text is the message shown to the user.
class PlexAuthException : public base::UserError {
 public:
  using base::UserError::UserError;
};

/// What is known of a token: `valid` false when the service refused it, none when nothing is known.
struct TokenCheck {
  std::optional<std::string> account;
  std::optional<bool> valid;
};

/// UI thread. Calls may overlap; the only state is the HTTP client.
class PlexAuth : public base::Object {
 public:
  PlexAuth(PlexIdentity identity, PlexHosts hosts = {}, net::HttpClientOptions options = {});

  base::Task<PlexPin> createPin();
  /// The sign-in page for the PIN, to open in the user's browser.
  std::string authUrl(const PlexPin& pin) const;
  /// The account token once the user approved the PIN, none while it waits. Fails with "PIN expired".
  base::Task<std::optional<std::string>> checkPin(PlexPin pin);
  /// Fails only when the service cannot be reached.
  base::Task<TokenCheck> validateToken(std::string token);

 private:
  PlexIdentity identity_;
  PlexHosts hosts_;
  std::string userUri_;
  std::string pinsUri_;
  std::shared_ptr<net::HttpClient> http_;
};

}  // namespace backends::plex
