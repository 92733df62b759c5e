/*
 * Checks how PlexResources lists the media servers of an account and picks the best connection to
 * one of them. Local test servers play the account service and the server addresses, and
 * base::runSync drives the tasks to their end. pickConnection asks the addresses for /identity and
 * chooses by rank, so the tests vary which address answers, refuses, stays silent or turns out to
 * be another machine.
 */
#include <gtest/gtest.h>

#include "backends/plex/plex_resources.hpp"
#include "backends/remote/format_error.hpp"
#include "base/json.hpp"
#include "base/loop.hpp"
#include "support/plex_stand_in.hpp"
#include "support/stand_in_server.hpp"

using backends::plex::PlexConnection;
using backends::plex::PlexHosts;
using backends::plex::PlexIdentity;
using backends::plex::PlexResources;
using backends::plex::PlexServer;

namespace {

// The 400 ms keep the cases with a silent server short.
std::shared_ptr<PlexResources> resourcesAt(const std::string& account) {
  return std::make_shared<PlexResources>(PlexIdentity("client-1"), PlexHosts{.account = account},
                                         net::HttpClientOptions{}, std::chrono::milliseconds(400));
}

PlexConnection at(const std::string& url, bool local = false, bool relay = false) {
  return {.address = *base::Uri::parse(url), .local = local, .relay = relay};
}

// The client id and token match what PlexStandIn accepts by default, so a test makes an address
// fail by changing the state of that server.
PlexServer serverWith(std::vector<PlexConnection> connections) {
  return {.name = "Den",
          .clientId = "machine-1",
          .accessToken = "account-token-1",
          .owned = true,
          .connections = std::move(connections)};
}

}  // namespace

TEST(PlexServersTest, KeepsTheMediaServersOfTheAccount) {
  support::PlexStandIn plex;
  // Phone and Odd are left out, as one provides only a player and the other says nothing. Spaced
  // is absent from the result as well: "client, server" has a blank before the word, and only two
  // servers are expected.
  plex.state().resourcesJson = R"([
    {"name":"Den","clientIdentifier":"m1","accessToken":"server-tok","owned":true,"provides":"client,server",
     "connections":[{"uri":"http://192.168.1.4:32400","local":true,"relay":false},
                    {"uri":"https://relay.example:443","local":false,"relay":true}]},
    {"name":"Phone","clientIdentifier":"p1","provides":"player"},
    {"name":"Odd","clientIdentifier":"o1"},
    {"name":"Spaced","clientIdentifier":"s1","provides":"client, server"},
    {"clientIdentifier":"m2","provides":"server"}
  ])";
  auto servers = base::runSync(resourcesAt(plex.base())->servers("account-token-1"));
  ASSERT_EQ(servers.size(), 2u);
  EXPECT_EQ(servers[0].name, "Den");
  EXPECT_EQ(servers[0].clientId, "m1");
  EXPECT_EQ(servers[0].accessToken, "server-tok");
  EXPECT_TRUE(servers[0].owned);
  ASSERT_EQ(servers[0].connections.size(), 2u);
  EXPECT_EQ(servers[0].connections[0].address.host, "192.168.1.4");
  // A lower rank is better: a local address has 0 and a relay 2.
  EXPECT_EQ(servers[0].connections[0].rank(), 0);
  EXPECT_EQ(servers[0].connections[1].rank(), 2);
  // The last entry has only an id and what it provides, so the rest are defaults: a made-up name,
  // the account's own token, not owned and no connections.
  EXPECT_EQ(servers[1].name, "Unnamed server");
  EXPECT_EQ(servers[1].accessToken, "account-token-1");
  EXPECT_FALSE(servers[1].owned);
  EXPECT_TRUE(servers[1].connections.empty());

  auto asked = plex.server().requests().back();
  EXPECT_EQ(asked.query, (base::QueryParams{{"includeHttps", "1"}, {"includeRelay", "1"}, {"includeIPv6", "0"}}));
}

TEST(PlexServersTest, ARefusalOrAMalformedListFailsTheListing) {
  support::PlexStandIn plex;
  auto resources = resourcesAt(plex.base());
  try {
    // The exception is caught by hand because the text of the message matters here, not just its
    // type.
    base::runSync(resources->servers("wrong"));
    FAIL() << "listed with a wrong token";
  } catch (const base::UserError& error) {
    EXPECT_STREQ(error.what(), "resources failed (401)");
  }

  // In order: an object instead of a list, a server without an id, owned as text, and a connection
  // without an address. One bad entry fails the whole listing instead of being skipped.
  for (const char* bad :
       {R"({"a":1})", R"([{"provides":"server"}])", R"([{"clientIdentifier":"m","provides":"server","owned":"yes"}])",
        R"([{"clientIdentifier":"m","provides":"server","connections":[{"local":true}]}])"}) {
    plex.state().resourcesJson = bad;
    EXPECT_THROW(base::runSync(resources->servers("account-token-1")), backends::remote::FormatError) << bad;
  }
}

TEST(PlexConnectionTest, ALocalAddressThatAnswersLaterStillWins) {
  support::PlexStandIn local;
  support::PlexStandIn remote;
  // The local server keeps its answer back until releaseIdentity is called.
  local.state().holdIdentity = true;
  auto resources = resourcesAt(local.base());
  // The remote address comes first in the list, so list order cannot be what makes the local one
  // win.
  auto pick = resources->pickConnection(serverWith({at(remote.url("/")), at(local.url("/"), true)}));

  // Both servers must have been asked before either outcome is known, which shows that the
  // addresses are tried side by side.
  ASSERT_TRUE(base::runUntil(
      [&] { return !local.state().heldIdentity.empty() && remote.server().server().requestCount() > 0; }));
  // The remote address can answer by now, yet the pick has to stay open while a better one may
  // still reply. The 100 ms lie well below the 400 ms from resourcesAt.
  EXPECT_FALSE(base::runUntil([&] { return pick.ready(); }, std::chrono::milliseconds(100)));
  local.releaseIdentity();
  auto chosen = base::runSync(std::move(pick));
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->address.port, local.server().server().port());
}

TEST(PlexConnectionTest, FallsBackByRankWhenBetterAddressesFail) {
  support::PlexStandIn direct;
  support::PlexStandIn relay;
  support::StandInServer silent;
  silent.hang("/identity");
  support::PlexStandIn refusing;
  // With another token expected, this server refuses the request instead of staying silent.
  refusing.state().serverToken = "other";
  auto resources = resourcesAt(direct.base());

  // The local address never answers, so the direct one wins. Its extra path and query must not
  // spoil the request for /identity.
  auto timedOut =
      base::runSync(resources->pickConnection(serverWith({at(silent.url("/"), true), at(direct.url("/x?y=1"))})));
  ASSERT_TRUE(timedOut);
  EXPECT_EQ(timedOut->address.port, direct.server().server().port());

  // The relay is listed first but is the worst by rank; it wins only because the refusing and the
  // silent address both fail.
  auto viaRelay = base::runSync(resources->pickConnection(
      serverWith({at(relay.url("/"), false, true), at(refusing.url("/"), true), at(silent.url("/"))})));
  ASSERT_TRUE(viaRelay);
  EXPECT_TRUE(viaRelay->relay);

  // No addresses at all and no usable address both end in an empty result, not in an exception.
  EXPECT_EQ(base::runSync(resources->pickConnection(serverWith({}))), std::nullopt);
  EXPECT_EQ(base::runSync(resources->pickConnection(serverWith({at(refusing.url("/"), true), at(silent.url("/"))}))),
            std::nullopt);
}

TEST(PlexConnectionTest, AnotherServerAtTheAddressDoesNotCountAsAnswering) {
  support::PlexStandIn stale;
  // This server answers properly but as a different machine, as happens when an address has passed
  // to another server.
  stale.state().machineId = "machine-other";
  support::PlexStandIn right;
  support::PlexStandIn bare;
  // An identity without a machine id cannot contradict the expected one, so it counts as an answer
  // below.
  bare.override("/identity", net::ServerResponse::json(200, R"({"MediaContainer":{"size":0}})"));
  auto resources = resourcesAt(right.base());

  auto chosen = base::runSync(resources->pickConnection(serverWith({at(stale.url("/"), true), at(right.url("/"))})));
  ASSERT_TRUE(chosen);
  // The stale address was the local one, so a choice that isn't local must be the right server.
  EXPECT_FALSE(chosen->local);
  EXPECT_TRUE(base::runSync(resources->answers(at(bare.url("/")), "account-token-1", "machine-1")));
  EXPECT_FALSE(base::runSync(resources->answers(at(stale.url("/")), "account-token-1", "machine-1")));
}
