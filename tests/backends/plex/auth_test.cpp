#include <map>

#include <gtest/gtest.h>

#include "backends/plex/plex_auth.hpp"
#include "base/loop.hpp"
#include "base/uuid.hpp"
#include "support/plex_stand_in.hpp"

using backends::plex::PlexAuth;
using backends::plex::PlexAuthException;
using backends::plex::PlexHosts;
using backends::plex::PlexIdentity;
using backends::plex::PlexPin;

namespace {

// Keeps secrets in a public map, so a test can both plant a value and see what was stored. A
// missing key reads as nullopt, which differs from a key stored with an empty string.
class MemorySecrets final : public backends::plex::SecretStore {
 public:
  base::Task<std::optional<std::string>> read(std::string key) override {
    auto found = kept.find(key);
    co_return found == kept.end() ? std::nullopt : std::optional(found->second);
  }
  base::Task<> write(std::string key, std::string value) override {
    kept[key] = value;
    co_return;
  }
  std::map<std::string, std::string> kept;
};

template <class T>
std::string failureOf(base::Task<T> task) {
  // Only PlexAuthException is turned into text. Another exception type passes through and fails
  // the test, and a success gives "no failure", so a comparison with an expected message fails
  // readably.
  try {
    base::runSync(std::move(task));
  } catch (const PlexAuthException& error) {
    return error.what();
  }
  return "no failure";
}

struct AuthFixture : ::testing::Test {
  support::PlexStandIn plex;
  std::shared_ptr<PlexAuth> auth = std::make_shared<PlexAuth>(
      PlexIdentity("client-1"), PlexHosts{.account = plex.base(), .signInPage = "http://sign.in/auth"});
};

}  // namespace

TEST(PlexIdentityTest, MakesTheIdentifierOnceAndReplacesAnEmptyOne) {
  auto secrets = std::make_shared<MemorySecrets>();
  auto first = base::runSync(PlexIdentity::load(secrets)).clientId();
  EXPECT_TRUE(base::isUuid(first));
  EXPECT_EQ(first.size(), 36u);
  EXPECT_EQ(secrets->kept.at("plex.clientId"), first);
  // A second load from the same store must return the saved identifier, not make a new one.
  EXPECT_EQ(base::runSync(PlexIdentity::load(secrets)).clientId(), first);

  // An empty stored value counts as missing: a new identifier is made and written back over it.
  secrets->kept["plex.clientId"] = "";
  auto replaced = base::runSync(PlexIdentity::load(secrets)).clientId();
  EXPECT_TRUE(base::isUuid(replaced));
  EXPECT_NE(replaced, first);
  EXPECT_EQ(secrets->kept.at("plex.clientId"), replaced);
}

TEST(PlexIdentityTest, HeadersNameTheClientAndCarryTheTokenLast) {
  PlexIdentity identity("client-1");
  auto bare = identity.headers();
  ASSERT_EQ(bare.fields().size(), 9u);
  EXPECT_FALSE(bare.has("X-Plex-Token"));
  EXPECT_EQ(bare.fields()[0], (net::Headers::Field{"Accept", "application/json"}));
  EXPECT_EQ(bare.get("X-Plex-Client-Identifier"), "client-1");
  EXPECT_EQ(bare.get("X-Plex-Product"), "Kestrune");
  EXPECT_EQ(bare.get("X-Plex-Provides"), "player");
  EXPECT_FALSE(bare.get("X-Plex-Device-Name")->empty());

  // The token adds one field, from 9 to 10, and goes at the end.
  auto withToken = identity.headers("tok");
  ASSERT_EQ(withToken.fields().size(), 10u);
  EXPECT_EQ(withToken.fields().back(), (net::Headers::Field{"X-Plex-Token", "tok"}));
}

TEST_F(AuthFixture, SignsInByPinUntilTheTokenIsHandedOut) {
  auto pin = base::runSync(auth->createPin());
  EXPECT_EQ(pin.id, 7001);
  EXPECT_EQ(pin.code, "code7001");
  EXPECT_EQ(auth->authUrl(pin),
            "http://sign.in/auth#?clientID=client-1&code=code7001&context%5Bdevice%5D%5Bproduct%5D=Kestrune");

  // A PIN not yet approved is an ordinary "not yet" answer, nullopt, while an expired one throws,
  // even though this PIN was approved earlier.
  EXPECT_EQ(base::runSync(auth->checkPin(pin)), std::nullopt);
  plex.approve(pin.id);
  EXPECT_EQ(base::runSync(auth->checkPin(pin)), "account-token-1");

  plex.expire(pin.id);
  EXPECT_EQ(failureOf(auth->checkPin(pin)), "PIN expired");
}

TEST_F(AuthFixture, RefusalsOfThePinCallsSayWhatFailed) {
  // The override also answers the check of PIN 3, so both calls meet the same 500 and differ only
  // in the message.
  plex.override("/api/v2/pins", net::ServerResponse::text(500, "down"));
  EXPECT_EQ(failureOf(auth->createPin()), "PIN create failed (500)");
  EXPECT_EQ(failureOf(auth->checkPin(PlexPin{.id = 3, .code = "c"})), "PIN check failed (500)");

  // A 200 answer is still refused when its id is text instead of a number, and with a different
  // exception type than a bad status.
  plex.override("/api/v2/pins", net::ServerResponse::json(200, R"({"id":"3","code":"c"})"));
  EXPECT_THROW(base::runSync(auth->createPin()), base::UserError);
}

TEST_F(AuthFixture, ValidatesASavedToken) {
  auto good = base::runSync(auth->validateToken("account-token-1"));
  EXPECT_EQ(good.valid, true);
  EXPECT_EQ(good.account, "listener");

  auto refused = base::runSync(auth->validateToken("wrong"));
  EXPECT_EQ(refused.valid, false);
  EXPECT_EQ(refused.account, std::nullopt);

  struct Case {
    net::ServerResponse answer;
    std::optional<bool> valid;
    std::optional<std::string> account;
  };
  // A username that is absent or not text gives way to the title. A 200 with an unreadable body
  // still proves the token valid, only without an account name, and a 503 leaves validity unknown
  // rather than false.
  const Case cases[] = {
      {net::ServerResponse::json(200, R"({"title":"Shown"})"), true, "Shown"},
      {net::ServerResponse::json(200, R"({"username":5,"title":"Shown"})"), true, "Shown"},
      {net::ServerResponse::text(200, "<html>"), true, std::nullopt},
      {net::ServerResponse::text(503, "busy"), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    plex.override("/api/v2/user", c.answer);
    auto check = base::runSync(auth->validateToken("account-token-1"));
    EXPECT_EQ(check.valid, c.valid) << c.answer.body;
    EXPECT_EQ(check.account, c.account) << c.answer.body;
  }
}

TEST(PlexAuthTest, AnUnreachableServiceFailsTheCheck) {
  std::string base;
  {
    support::PlexStandIn gone;
    base = gone.base();
  }
  auto auth = std::make_shared<PlexAuth>(PlexIdentity("c"), PlexHosts{.account = base});
  EXPECT_THROW(base::runSync(auth->validateToken("t")), net::HttpError);
}
