// The media servers of a Plex account and the choice of the address to reach one by: every advertised address is
// tried at once, and one on the local network is preferred over a direct remote one, which is preferred over a
// relay.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backends/plex/plex_hosts.hpp"
#include "backends/plex/plex_identity.hpp"
#include "base/clock.hpp"
#include "base/json_fwd.hpp"
#include "base/object.hpp"
#include "base/task.hpp"
#include "base/uri.hpp"
#include "net/http_client.hpp"

namespace backends::plex {

struct PlexConnection {
  base::Uri address;
  bool local = false;
  bool relay = false;

  /// 0 for a local address, 1 for a direct remote one, 2 for a relay; lower is better.
  int rank() const { return local ? 0 : relay ? 2 : 1; }
};

struct PlexServer {
  std::string name;
  std::string clientId;
  std::string accessToken;
  bool owned = false;
  std::vector<PlexConnection> connections;
};

/// The media servers among the account service's resources, in its order; resources without their own token get
/// `accountToken`. Fails with a FormatError on a missing required member or one of the wrong type.
std::vector<PlexServer> serversFrom(const base::Json& resources, const std::string& accountToken);

/// UI thread. Calls may overlap; the only state is the HTTP client.
class PlexResources : public base::Object {
 public:
  PlexResources(PlexIdentity identity, PlexHosts hosts = {}, net::HttpClientOptions options = {},
                base::Duration probeTimeout = std::chrono::seconds(5));

  /// Fails with "resources failed (<status>)" when the account service refuses.
  base::Task<std::vector<PlexServer>> servers(std::string accountToken);
  /// The best address of the server that answers as that server, or none. Never fails.
  base::Task<std::optional<PlexConnection>> pickConnection(PlexServer server);
  /// Whether the address answers "/identity" within the probe time as the server named `machineId`: another
  /// server's identifier counts as no answer.
  base::Task<bool> answers(PlexConnection connection, std::string token, std::string machineId);

 private:
  struct Pick;
  base::Task<> probe(std::shared_ptr<Pick> pick, std::size_t index);

  PlexIdentity identity_;
  std::string resourcesUri_;
  base::Duration probeTimeout_;
  std::shared_ptr<net::HttpClient> http_;
};

}  // namespace backends::plex
