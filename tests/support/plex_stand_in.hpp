// A loopback stand-in for the Plex account service and a media server's identity: PINs that the test approves or
// lets expire, one account token, a resource list the test sets, and "/identity" with a machine identifier. It
// refuses wrong tokens (401) and requests without the client's headers (400).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/completer.hpp"
#include "net/http_server.hpp"
#include "support/stand_in_server.hpp"

namespace support {

class PlexStandIn {
 public:
  struct State {
    std::string accountToken = "account-token-1";
    std::string username = "listener";
    /// Answered by "/api/v2/resources" as it stands.
    std::string resourcesJson = "[]";
    std::string machineId = "machine-1";
    /// The token "/identity" accepts; the account token when empty.
    std::string serverToken;
    std::int64_t nextPin = 7001;
    /// PIN id to the token handed out for it, empty while it waits.
    std::map<std::int64_t, std::string> pins;
    /// Fixed answers that take the place of a route's own ("/api/v2/user", "/identity"), for faulty services.
    std::map<std::string, net::ServerResponse> overrides;
    /// While set, "/identity" answers nothing until `releaseIdentity`.
    bool holdIdentity = false;
    std::vector<std::pair<net::ServerRequest, base::Completer<net::ServerResponse>>> heldIdentity;
  };

  PlexStandIn();
  ~PlexStandIn();

  /// The base address of the account service, ending in "/".
  std::string base() const { return server_.url("/"); }
  std::string url(std::string_view pathAndQuery) const { return server_.url(pathAndQuery); }
  State& state() { return *state_; }
  /// Answers every request of the route with `response` from now on.
  void override(std::string route, net::ServerResponse response) { state_->overrides[route] = std::move(response); }
  StandInServer& server() { return server_; }

  /// Hands out the account token for the PIN at its next check.
  void approve(std::int64_t pin) { state_->pins[pin] = state_->accountToken; }
  void expire(std::int64_t pin) { state_->pins.erase(pin); }
  /// Answers the held "/identity" requests as it would have; returns how many there were.
  std::size_t releaseIdentity();

 private:
  void route(std::string prefix, std::function<net::ServerResponse(State&, const net::ServerRequest&)> make);

  std::shared_ptr<State> state_;
  StandInServer server_;
};

}  // namespace support
