#include "backends/kzserver/requests.hpp"

#include <gtest/gtest.h>

#include "backends/kzserver/kz_error.hpp"
#include "backends/remote/format_error.hpp"
#include "base/loop.hpp"
#include "net/http_error.hpp"
#include "support/kz_stand_in.hpp"

using namespace backends::kzserver;

namespace {

TEST(KzRequestsTest, EveryAddressLiesUnderTheBasePathsV1) {
  const struct {
    std::string base, path, uri;
  } cases[] = {
      {"https://nas:3650/music", "tracks", "https://nas:3650/music/v1/tracks"},
      {"https://nas:3650/music/", "tracks", "https://nas:3650/music/v1/tracks"},
      {"https://nas:3650", "capabilities", "https://nas:3650/v1/capabilities"},
      {"https://nas:3650/", "albums/a%2Fb", "https://nas:3650/v1/albums/a%2Fb"},
  };
  // The base is normalized first, so "/music" and "/music/" give the same address and no double
  // slash. The path goes in as it stands: "a%2Fb" keeps its escape instead of becoming "a%252Fb",
  // so a caller must escape an id before putting it in a path.
  for (const auto& c : cases) EXPECT_EQ(kzUri(kzNormalize(c.base), c.path), c.uri) << c.base;
  // Query values, unlike the path, are escaped by kzUri itself: the space in "a b" comes out as
  // %20. The pairs keep the order they were given in.
  EXPECT_EQ(kzUri(kzNormalize("https://nas:3650/music"), "tracks", {{"limit", "500"}, {"cursor", "a b"}}),
            "https://nas:3650/music/v1/tracks?limit=500&cursor=a%20b");
}

TEST(KzRequestsTest, RefusalsReadAsPlainSentences) {
  // Waits are rounded up to whole minutes and are at least one: 30 and 0 seconds give a minute, 61
  // gives 2, and no value at all gives 15. A known code beats the title, so "auth.token" reads
  // "Signed out." and not "Token revoked". An unknown code falls back to the title, and without
  // one to the status. "invite.used" is the code whose sentence depends on the status, 409 or 410.
  const struct {
    int status;
    std::optional<std::string> code, title;
    std::optional<long long> retryAfter;
    std::string message;
  } cases[] = {
      {429, "auth.rate-limited", {}, 30, "Too many wrong tries. Wait a minute."},
      {429, "auth.rate-limited", {}, 61, "Too many wrong tries. Wait 2 minutes."},
      {429, "auth.rate-limited", {}, {}, "Too many wrong tries. Wait 15 minutes."},
      {429, "auth.rate-limited", {}, 0, "Too many wrong tries. Wait a minute."},
      {409, "invite.used", {}, {}, "That code has been used. Change or take away that person's access instead."},
      {410, "invite.used", {}, {}, "That code has been used. Ask for a new one."},
      {401, "auth.token", "Token revoked", {}, "Signed out."},
      {500, "disk.full", "The disk is full", {}, "The disk is full"},
      {500, {}, {}, {}, "The server answered 500."},
      {403, "user.name", {}, {}, "A name is 1 to 64 characters."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(KzServerException::messageFor(c.status, c.code, c.title, c.retryAfter), c.message)
        << c.code.value_or("") << " " << c.status;

  // Builds the exception from a whole answer, which also covers parsing the body and reading the
  // Retry-After header; the table above passes those parts in ready-made.
  const auto of = [](int status, std::string body, net::Headers headers = {}) {
    return KzServerException::of(
        net::Response{.status = status, .headers = std::move(headers), .body = std::move(body)});
  };
  EXPECT_EQ(std::string(of(500, "<html>oops</html>").what()), "The server answered 500.");
  EXPECT_EQ(std::string(of(500, R"({"code": 7, "title": "Hidden"})").what()), "The server answered 500.")
      << "a code that is no text takes the title with it";
  EXPECT_EQ(std::string(of(500, R"({"code": "x.y", "title": 7})").what()), "The server answered 500.");
  // The header arrives as text and counts seconds: 300 / 60 = 5 minutes.
  EXPECT_EQ(std::string(of(429, R"({"code": "auth.rate-limited"})", {{"Retry-After", "300"}}).what()),
            "Too many wrong tries. Wait 5 minutes.");

  // The status alone doesn't settle it. These two codes turn down what was just entered and leave
  // the sign-in standing, while a 401 with "auth.token", or with no body to read a code from, ends
  // it. A 403 doesn't.
  EXPECT_FALSE(of(401, R"({"code": "auth.wrong"})").signedOut());
  EXPECT_FALSE(of(401, R"({"code": "setup.code-wrong"})").signedOut());
  EXPECT_TRUE(of(401, R"({"code": "auth.token"})").signedOut());
  EXPECT_TRUE(of(401, "").signedOut());
  EXPECT_FALSE(of(403, "").signedOut());
}

// Members are built in the order they are declared, so the server has to stay first: the token
// comes from its new account, and the requests need its address, its key and that token.
struct KzRequestsServerTest : ::testing::Test {
  support::KzStandIn server{{.basePath = "/music"}};
  std::string token = server.addAccount("ann", "a long password", true);
  std::shared_ptr<KzRequests> requests =
      base::make<KzRequests>(server.base(), token, std::make_shared<KzServerKey>(server.key()));
};

TEST_F(KzRequestsServerTest, ARenewedTokenServesEveryLaterRequestAndTheSocket) {
  std::vector<std::string> stored;
  requests->onTokenRenewed = [&](const std::string& renewed) { stored.push_back(renewed); };
  EXPECT_EQ(requests->socketHeaders().get("authorization"), "Bearer " + token);

  // This request still goes out with the old token; its answer brings the new one. The hook, the
  // token and the socket headers must all agree on it afterwards.
  server.state().renewTo = "renewed-token-2";
  EXPECT_EQ(base::json::str(*base::json::object(base::runSync(requests->getJson("me")), "user"), "name"), "ann");
  EXPECT_EQ(stored, std::vector<std::string>{"renewed-token-2"});
  EXPECT_EQ(requests->token(), "renewed-token-2");
  EXPECT_EQ(requests->socketHeaders().get("authorization"), "Bearer renewed-token-2");

  // The old token is gone at the server; the next request only works with the new one. The same token again, or
  // an empty one, is no renewal.
  base::runSync(requests->getJson("me"));
  server.state().renewTo = "renewed-token-2";
  base::runSync(requests->getJson("me"));
  server.state().renewTo = "";
  base::runSync(requests->getJson("me"));
  // Four requests made one call: the hook follows a change of token, not each answer that names
  // one.
  EXPECT_EQ(stored.size(), 1U);
  EXPECT_EQ(requests->token(), "renewed-token-2");
  EXPECT_EQ(server.requests().back().path, "/music/v1/me");
  EXPECT_EQ(server.requests().back().headers.get("authorization"), "Bearer renewed-token-2");
}

TEST_F(KzRequestsServerTest, ARenewalInAFailedAnswerIsStillTaken) {
  server.route("broken", [](const net::ServerRequest&, const std::string&) {
    return support::kzRefusal(500, "disk.full", "The disk is full");
  });
  // The new token has to be taken before the status is judged. If the throw came first, the client
  // would keep a token the server has already replaced.
  server.state().renewTo = "renewed-token-3";
  try {
    base::runSync(requests->send("POST", "broken", base::Json::object()));
    // Without this line the test would also pass if nothing were thrown.
    ADD_FAILURE() << "a 500 was taken";
  } catch (const KzServerException& error) {
    EXPECT_EQ(error.status(), 500);
    EXPECT_EQ(std::string(error.what()), "The disk is full");
  }
  EXPECT_EQ(requests->token(), "renewed-token-3");
}

TEST_F(KzRequestsServerTest, StatusesDecideWhatCountsAsAnAnswer) {
  server.route("empty",
               [](const net::ServerRequest&, const std::string&) { return net::ServerResponse{.status = 204}; });
  server.route("made",
               [](const net::ServerRequest&, const std::string&) { return net::ServerResponse::json(201, "{}"); });
  server.route("html", [](const net::ServerRequest&, const std::string&) {
    return net::ServerResponse::text(200, "<html></html>", "text/html");
  });
  server.route("gone",
               [](const net::ServerRequest&, const std::string&) { return support::kzRefusal(404, "file.missing"); });
  // send takes a 204 as an answer without a body, while getJson refuses both the 204 and the 201,
  // even though the 201 carries valid JSON. Through send the same 201 is fine.
  EXPECT_EQ(base::runSync(requests->send("DELETE", "empty")), std::nullopt);
  EXPECT_THROW(base::runSync(requests->getJson("empty")), KzServerException);
  EXPECT_THROW(base::runSync(requests->getJson("made")), KzServerException);
  EXPECT_EQ(base::runSync(requests->send("POST", "made", base::Json::object())), base::Json::object());
  // A 200 whose body isn't JSON is a FormatError and not a KzServerException, so callers can tell
  // a garbled answer from a refusal.
  EXPECT_THROW(base::runSync(requests->getJson("html")), backends::remote::FormatError);
  EXPECT_THROW(base::runSync(requests->send("GET", "html")), backends::remote::FormatError);
  // Here a 404 means "no such thing" and becomes an empty result instead of an exception.
  EXPECT_EQ(base::runSync(requests->getJsonOrNull("gone")), std::nullopt);
  EXPECT_EQ(server.requests().back().headers.get("accept"), "application/json");
}

TEST_F(KzRequestsServerTest, AWrongBearerIsSignedOut) {
  auto stranger = base::make<KzRequests>(server.base(), "not-a-token", std::make_shared<KzServerKey>(server.key()));
  try {
    base::runSync(stranger->getJson("me"));
    ADD_FAILURE() << "a wrong bearer was taken";
  } catch (const KzServerException& error) {
    EXPECT_TRUE(error.signedOut());
    EXPECT_EQ(std::string(error.what()), "Signed out.");
  }
}

TEST(KzRequestsNoServerTest, AServerThatIsGoneCallsTheNoConnectionHookOnce) {
  auto server = std::make_unique<support::KzStandIn>();
  // Address and key are copied out before the server is destroyed; afterwards nothing listens at
  // that address and connecting fails.
  const auto base = server->base();
  const auto key = server->key();
  server.reset();
  auto requests = base::make<KzRequests>(base, "token", std::make_shared<KzServerKey>(key));
  int calls = 0;
  requests->onNoConnection = [&] { ++calls; };
  try {
    base::runSync(requests->getJson("me"));
    ADD_FAILURE() << "no server answered";
  } catch (const net::HttpError& error) {
    EXPECT_EQ(error.kind(), net::HttpErrorKind::Network);
  }
  // The hook runs in addition to the exception, which the caller still gets.
  EXPECT_EQ(calls, 1);
}

}  // namespace
