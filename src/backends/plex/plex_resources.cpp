/*
 * Reads the media servers of an account and finds out which of a server's addresses to use. The
 * account service's answer is turned into servers strictly, so one malformed connection fails the
 * whole list. For the choice, one probe per address runs at the same time, and the probes share a
 * Pick that counts those still running and remembers the best address that answered. The result is
 * given as soon as no running probe could improve on it.
 */
#include "backends/plex/plex_resources.hpp"

#include <array>

#include <fmt/format.h>

#include "backends/remote/answer.hpp"
#include "backends/remote/format_error.hpp"
#include "backends/remote/strict.hpp"
#include "base/completer.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "core/json_answer.hpp"

namespace backends::plex {
namespace {

constexpr const char* kService = "The Plex account service";

// Compares whole entries of a comma-separated list: "client,server" matches, "server-x" does not,
// and spaces are not trimmed. The loop ends because the step after the last entry puts `start` at
// size + 1.
bool providesServer(const std::string& provides) {
  std::size_t start = 0;
  while (start <= provides.size()) {
    auto end = provides.find(',', start);
    if (end == std::string::npos) end = provides.size();
    if (std::string_view(provides).substr(start, end - start) == "server") return true;
    start = end + 1;
  }
  return false;
}

PlexConnection connectionFrom(const base::Json& entry) {
  const remote::ItemContext context{.item = "connection", .server = kService};
  remote::requireObject(entry, context);
  auto text = remote::requiredText(entry, "uri", context);
  auto address = base::Uri::parse(text);
  if (!address) throw remote::FormatError(fmt::format("{} sent a connection whose address is not valid.", kService));
  return {.address = std::move(*address),
          .local = remote::flag(entry, "local", context).value_or(false),
          .relay = remote::flag(entry, "relay", context).value_or(false)};
}

}  // namespace

std::vector<PlexServer> serversFrom(const base::Json& resources, const std::string& accountToken) {
  const remote::ItemContext context{.item = "resource", .server = kService};
  if (!resources.is_array()) throw remote::FormatError(fmt::format("{} sent resources that are not a list.", kService));
  std::vector<PlexServer> out;
  for (const auto& entry : resources) {
    remote::requireObject(entry, context);
    // Other resources are skipped before their required members are read, so a player without a
    // "clientIdentifier" does not fail the list.
    if (!providesServer(remote::text(entry, "provides", context).value_or(""))) continue;
    PlexServer server{.name = remote::text(entry, "name", context).value_or("Unnamed server"),
                      .clientId = remote::requiredText(entry, "clientIdentifier", context),
                      .accessToken = remote::text(entry, "accessToken", context).value_or(accountToken),
                      .owned = remote::flag(entry, "owned", context).value_or(false),
                      .connections = {}};
    const auto* connections = base::json::find(entry, "connections");
    if (connections != nullptr && !connections->is_null()) {
      if (!connections->is_array())
        throw remote::FormatError(fmt::format("{} sent a resource whose \"connections\" is not a list.", kService));
      for (const auto& connection : *connections) server.connections.push_back(connectionFrom(connection));
    }
    out.push_back(std::move(server));
  }
  return out;
}

/// One connection choice; probes finish in any order and the first that settles it gives the result.
struct PlexResources::Pick {
  PlexServer server;
  base::Completer<std::optional<PlexConnection>> done;
  // Set once the result is out; probes that end later then change nothing.
  bool given = false;
  std::size_t outstanding = 0;
  // Probes still running, counted by the rank of their address (0 to 2).
  std::array<std::size_t, 3> runningByRank{};
  // Index into `server.connections` of the best address that has answered so far.
  std::optional<std::size_t> best;

  // Gives the result once it can't get better. With one address of each rank, a relay that answers
  // first has to wait for the other two; if the direct one fails and the local one answers, the
  // local one is given. Without any answer, the end of the last probe gives none.
  void settle() {
    if (given) return;
    if (best) {
      const int bestRank = server.connections[*best].rank();
      bool betterRunning = false;
      for (int rank = 0; rank < bestRank; ++rank) betterRunning = betterRunning || runningByRank[rank] > 0;
      if (!betterRunning) return give();
    }
    if (outstanding == 0) give();
  }

  void give() {
    given = true;
    done.complete(best ? std::optional(server.connections[*best]) : std::nullopt);
  }
};

// The path is appended to `hosts.account` as it stands, so that address must end with a slash.
PlexResources::PlexResources(PlexIdentity identity, PlexHosts hosts, net::HttpClientOptions options,
                             base::Duration probeTimeout)
    : identity_(std::move(identity)),
      resourcesUri_(hosts.account + "api/v2/resources?includeHttps=1&includeRelay=1&includeIPv6=0"),
      probeTimeout_(probeTimeout),
      http_(std::make_shared<net::HttpClient>(std::move(options))) {}

base::Task<std::vector<PlexServer>> PlexResources::servers(std::string accountToken) {
  // Keeps this object alive while the request runs, even when the caller lets go of it.
  auto self = shared_from_this();
  auto response = co_await http_->send({.url = resourcesUri_, .headers = identity_.headers(accountToken)});
  if (response.status != 200) throw base::UserError(fmt::format("resources failed ({})", response.status));
  auto body = co_await remote::decodeJson(std::move(response), core::json_answer::kReadMinBytes);
  co_return serversFrom(body, accountToken);
}

base::Task<std::optional<PlexConnection>> PlexResources::pickConnection(PlexServer server) {
  // Without a probe nothing would ever complete the pick, and the caller would wait forever.
  if (server.connections.empty()) co_return std::nullopt;
  auto pick = std::make_shared<Pick>();
  pick->server = std::move(server);
  pick->outstanding = pick->server.connections.size();
  // The counts must be full before the first probe starts; a probe that ended early would
  // otherwise see no better address running and settle too soon.
  for (const auto& connection : pick->server.connections) ++pick->runningByRank[connection.rank()];
  auto result = pick->done.task();
  for (std::size_t index = 0; index < pick->server.connections.size(); ++index) base::spawn(probe(pick, index));
  co_return co_await std::move(result);
}

// After the await it uses `pick` and no member of this object; the shared pointer keeps the pick
// alive for probes that outlast the result.
base::Task<> PlexResources::probe(std::shared_ptr<Pick> pick, std::size_t index) {
  const auto& connection = pick->server.connections[index];
  const bool answered = co_await answers(connection, pick->server.accessToken, pick->server.clientId);
  // This probe is taken off the counts before `settle` looks at them, or it would wait for itself.
  --pick->outstanding;
  --pick->runningByRank[connection.rank()];
  // Strictly lower, so among addresses of equal rank the first to answer stays.
  if (answered && (!pick->best || connection.rank() < pick->server.connections[*pick->best].rank())) pick->best = index;
  pick->settle();
}

base::Task<bool> PlexResources::answers(PlexConnection connection, std::string token, std::string machineId) {
  auto self = shared_from_this();
  auto address = connection.address;
  address.path = "/identity";
  address.query.reset();
  address.fragment.reset();
  net::Response response;
  try {
    response = co_await http_->send(
        {.url = address.toString(), .headers = identity_.headers(token), .timeout = probeTimeout_});
  } catch (const std::exception&) {
    co_return false;
  }
  if (response.status != 200) co_return false;
  auto body = base::json::tryParse(remote::bodyText(response));
  const auto* container = body ? base::json::object(*body, "MediaContainer") : nullptr;
  const auto* id = container != nullptr ? base::json::find(*container, "machineIdentifier") : nullptr;
  // Just a different or non-text identifier refuses the address. A 200 answer that is not JSON, or
  // that names no identifier, still counts as the server.
  if (id != nullptr && !id->is_null() && (!id->is_string() || id->get<std::string>() != machineId)) co_return false;
  co_return true;
}

}  // namespace backends::plex
