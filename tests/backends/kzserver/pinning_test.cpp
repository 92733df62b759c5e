#include <gtest/gtest.h>

#include "backends/kzserver/door.hpp"
#include "backends/kzserver/kz_error.hpp"
#include "backends/kzserver/server_key.hpp"
#include "base/loop.hpp"
#include "net/http_error.hpp"
#include "support/kz_stand_in.hpp"

using namespace backends::kzserver;

namespace {

// The code of the KzServerException a task fails with, or what else it failed with.
template <class T>
std::string failureOf(base::Task<T> task) {
  // Only the two expected exception types become text; others pass through and fail the test.
  try {
    base::runSync(std::move(task));
  } catch (const KzServerException& error) {
    return error.code().value_or("(no code)");
  } catch (const net::HttpError& error) {
    return "http " + std::to_string(static_cast<int>(error.kind()));
  }
  return "(no failure)";
}

std::string httpsTo(const std::string& base) { return "https://" + base.substr(base.find("://") + 3); }

TEST(KzPinningTest, TheFirstCertificatePinsTheKeyOpensslReads) {
  support::KzStandIn server;
  auto door = base::make<KzServerDoor>(server.base());
  const auto facts = base::runSync(door->facts());
  // Compared with a pin worked out by OpenSSL, so the client's own reading of the certificate is
  // not checked against itself.
  EXPECT_EQ(door->key()->key(), support::opensslPin(server.certificate().certificateFile));
  EXPECT_EQ(facts.serverId, server.key());
  EXPECT_EQ(facts.name, "Home Music");
  EXPECT_FALSE(door->key()->refused());
}

TEST(KzPinningTest, AnotherKeyIsRefusedBeforeAnyRequestArrives) {
  const support::KzStandIn expected;
  // Being signed by an authority makes no difference: the key alone decides.
  for (const bool authoritySigned : {false, true}) {
    support::KzStandIn other(
        {.certificate = authoritySigned ? support::authoritySignedKzCertificate() : support::freshKzCertificate()});
    auto door = base::make<KzServerDoor>(other.base(), nullptr, expected.key());
    EXPECT_EQ(failureOf(door->signIn("ann", "a long password")), "server.key-changed") << authoritySigned;
    EXPECT_TRUE(other.requests().empty()) << "the password never reached the server";
    EXPECT_EQ(door->key()->key(), expected.key()) << "the pinned key stays";
    EXPECT_EQ(door->key()->refused(), other.key());
  }
}

TEST(KzPinningTest, APlainServerIsToldApartFromAChangedKey) {
  support::KzStandIn plain({.plain = true});
  auto door = base::make<KzServerDoor>(httpsTo(plain.base()));
  // The door speaks TLS to a server that doesn't. This has a code of its own, since nothing was
  // learned about the server's key.
  EXPECT_EQ(failureOf(door->facts()), "server.no-tls");
  EXPECT_TRUE(plain.requests().empty());
}

TEST(KzPinningTest, AnAcceptedCertificateEndsWhatAnEarlierRefusalSaid) {
  auto good = std::make_unique<support::KzStandIn>();
  support::KzStandIn foreign;
  // Shared with the client, so that the test can watch the refused key being set and cleared.
  auto key = std::make_shared<KzServerKey>(good->key());
  auto client = base::make<KzPinnedClient>(key);
  EXPECT_EQ(failureOf(client->send({.url = foreign.base() + "/v1/capabilities"})), "server.key-changed");
  EXPECT_EQ(base::runSync(client->send({.url = good->base() + "/v1/capabilities"})).status, 200);
  EXPECT_FALSE(key->refused());

  // The right server gone: a plain connection failure, not a key that changed; and back, it answers again.
  const auto gone = good->base();
  // Copied out first, because the reset below destroys the server they are read from.
  const auto certificate = good->certificate();
  const auto port = good->port();
  good.reset();
  EXPECT_EQ(failureOf(client->send({.url = gone + "/v1/capabilities"})),
            "http " + std::to_string(static_cast<int>(net::HttpErrorKind::Network)));
  // The same certificate on the same port, so both pin and address still match and no new pairing
  // is needed.
  support::KzStandIn back({.certificate = certificate, .port = port});
  EXPECT_EQ(base::runSync(client->send({.url = back.base() + "/v1/capabilities"})).status, 200);
  EXPECT_EQ(key->key(), back.key());
}

TEST(KzPinningTest, CertificatesThatCannotBeReadAreRefusedAndChangeNothing) {
  // Nothing is pinned yet, the state in which a first readable certificate would be taken. An
  // unreadable one must leave it so, or the real server would be refused later.
  KzServerKey key;
  for (const std::string& der :
       {std::string(), std::string("\x30\x80", 2), std::string("\x30\x85\x01\x02\x03\x04\x05", 7),
        std::string("\x30\x82\x01", 3), std::string("\x30\x05\x30\x03", 4)})
    EXPECT_FALSE(key.accepts(der));
  EXPECT_FALSE(key.key());
  EXPECT_FALSE(key.refused());
}

}  // namespace
