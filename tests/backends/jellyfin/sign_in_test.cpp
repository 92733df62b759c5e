#include <gtest/gtest.h>

#include "backends/jellyfin/fixture.hpp"
#include "backends/jellyfin/jellyfin_backend.hpp"
#include "backends/remote/format_error.hpp"
#include "base/json.hpp"
#include "base/loop.hpp"
#include "net/http_server.hpp"
#include "support/certificate.hpp"
#include "support/jellyfin_stand_in.hpp"
#include "support/outcomes.hpp"

using namespace jellyfin_test;
using backends::jellyfin::JellyfinHttpException;
using backends::remote::FormatError;
using support::failureOf;

namespace {

// Runs the task and gives the HTTP status it failed with, or 0 when it succeeded. The path is
// written only on such a failure, and exceptions of other types pass through to the test.
template <class T>
int statusOf(base::Task<T> task, std::string* path = nullptr) {
  try {
    base::runSync(std::move(task));
  } catch (const JellyfinHttpException& error) {
    if (path != nullptr) *path = error.path();
    return error.statusCode();
  }
  // No HTTP status is 0, so a call that succeeds by mistake can't match an expected 401 or 302.
  return 0;
}

net::HttpClientOptions trusting() {
  return {.certificateCheck = [](const net::PeerCertificate&) { return true; }};
}

// The server sits under "/jf", so these tests also cover addresses with a path in front of the API
// routes.
class JellyfinSignIn : public ::testing::TestWithParam<bool> {
 protected:
  support::JellyfinStandIn server{{.emby = GetParam(), .basePath = "/jf"}};
  std::string ann = server.addUser("ann", kPassword, true);
  Catalogue catalogue = fillCatalogue(server);
};

}  // namespace

TEST_P(JellyfinSignIn, ProbesSignsInAndLoadsTheMusicLibraries) {
  // The extra slashes are dropped: the base address found equals the server's own without them.
  const auto info = base::runSync(JellyfinBackend::probe(*base::Uri::parse(server.url() + "///")));
  EXPECT_EQ(info.flavor, flavorOf(server));
  EXPECT_EQ(info.baseUri.toString(), server.url());
  EXPECT_EQ(info.name, "Stand-in");
  EXPECT_EQ(info.id, "srv1");
  // A probe comes before any sign-in and sends no Authorization header.
  EXPECT_TRUE(server.requests().back().headers.get("Authorization") == std::nullopt);

  auto source = signedIn(server);
  EXPECT_EQ(source->userId(), ann);
  EXPECT_EQ(source->userName(), "ann");
  EXPECT_TRUE(source->isAdmin());
  // The id joins flavour, server id and user id, as in "jellyfin:srv1:" followed by ann's id, so
  // two users of one server get different sources.
  EXPECT_EQ(source->sourceId(), std::string(GetParam() ? "emby" : "jellyfin") + ":srv1:" + ann);
  EXPECT_EQ(source->displayName(), "Stand-in");
  // A label set by the user takes the place of the server's name.
  source->setLabel("Home");
  EXPECT_EQ(source->displayName(), "Home");
  EXPECT_EQ(source->listsComposers(), GetParam());
  const auto libraries = source->libraries();
  ASSERT_EQ(libraries.size(), 2u) << "the film library is no music library";
  EXPECT_EQ(libraries[0].name, "Music");
  EXPECT_EQ(libraries[1].name, "Music") << "a view without a name is called Music";
  // The flavours list their libraries through different routes, and the route is asked exactly
  // once.
  EXPECT_TRUE(server.requestsTo("GET", GetParam() ? "Users/" + ann + "/Views" : "UserViews").size() == 1);

  // Every request of the session names the device and carries the token where the flavour wants it.
  const auto& last = server.requests().back();
  const auto header = last.headers.get(GetParam() ? "X-Emby-Authorization" : "Authorization");
  ASSERT_TRUE(header);
  EXPECT_TRUE(header->starts_with("MediaBrowser Client=\"Kestrune\", Device=\""));
  EXPECT_NE(header->find("DeviceId=\"device-1\", Version=\"0.1.0\", Token=\"" + source->token() + "\""),
            std::string::npos);
  // Emby gets the token a second time in a header of its own, while for Jellyfin that header must
  // be absent.
  EXPECT_EQ(last.headers.get("X-Emby-Token"), GetParam() ? std::optional(source->token()) : std::nullopt);

  // The same source is used again after signing out, so the 401 comes from a session the server
  // has ended.
  base::runSync(source->signOut());
  EXPECT_EQ(statusOf(source->load()), 401) << "the token is ended on the server";
}

TEST_P(JellyfinSignIn, WrongCredentialsAndMalformedAnswersFailPlainly) {
  std::string path;
  EXPECT_EQ(statusOf(JellyfinBackend::signIn(*base::Uri::parse(server.url()), flavorOf(server), "ann", "wrong",
                                             kVersion, kDevice),
                     &path),
            401);
  // The path in the error is relative to the base address, without "/jf".
  EXPECT_EQ(path, "Users/AuthenticateByName");
  const auto message = failureOf(
      JellyfinBackend::signIn(*base::Uri::parse(server.url()), flavorOf(server), "ann", "wrong", kVersion, kDevice));
  // The password tried was "wrong", so this shows that the message doesn't repeat it.
  EXPECT_EQ(message.find("wrong"), std::string::npos);
  EXPECT_NE(message.find("401"), std::string::npos) << message;

  // The answer has status 200 and a token but no user, which is not enough for a sign-in.
  server.fail("Users/AuthenticateByName",
              {.status = 200, .body = R"({"AccessToken": "t"})", .contentType = "application/json"});
  EXPECT_EQ(failureOf(JellyfinBackend::signIn(*base::Uri::parse(server.url()), flavorOf(server), "ann", kPassword,
                                              kVersion, kDevice)),
            "The server did not sign you in");
}

TEST_P(JellyfinSignIn, AnOldTokenIsRefused) {
  // Built directly with a token, without a sign-in, so load() is the first call in which the
  // server sees that token.
  auto stale = base::make<JellyfinBackend>(kVersion, kDevice, flavorOf(server), *base::Uri::parse(server.url()),
                                           "not-a-token", ann);
  EXPECT_EQ(statusOf(stale->load()), 401);
}

INSTANTIATE_TEST_SUITE_P(Flavours, JellyfinSignIn, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Emby" : "Jellyfin"; });

TEST(JellyfinProbe, TellsServersApartFromOtherAnswers) {
  // The expected text is either "flavour id name" from a good probe or the message of a
  // FormatError.
  struct Case {
    int status;
    std::string body;
    std::string expected;
  };
  // An answer needs an id to count as a server. Keys are read with a small or a capital first
  // letter, a missing name stays empty (hence the space at the end of "jellyfin j1 "), and an
  // answer without a product name counts as Emby.
  const std::vector<Case> cases = {
      {200, "<html>login</html>", "Not a Jellyfin or Emby server"},
      {200, "[1, 2]", "Not a Jellyfin or Emby server"},
      {200, R"({"ServerName": "x"})", "Not a Jellyfin or Emby server"},
      {404, "", "Not a Jellyfin or Emby server"},
      {200, R"({"productName": "Emby Server", "id": "e1", "serverName": "Den"})", "emby e1 Den"},
      {200, R"({"ProductName": "Jellyfin Server", "Id": "j1"})", "jellyfin j1 "},
      {200, R"({"Id": "x1"})", "emby x1 "},
  };
  for (const auto& c : cases) {
    support::JellyfinStandIn server;
    server.fail("System/Info/Public", {.status = c.status, .body = c.body, .contentType = "application/json"});
    std::string got;
    try {
      const auto info = base::runSync(JellyfinBackend::probe(*base::Uri::parse(server.url())));
      got = std::string(kz::nameOf(info.flavor)) + " " + info.id + " " + info.name;
    } catch (const FormatError& error) {
      got = error.what();
    }
    EXPECT_EQ(got, c.expected) << c.body;
  }
  // Unlike the 404 above, a 500 keeps its status and path and is not reported as something other
  // than a server.
  support::JellyfinStandIn failing;
  failing.fail("System/Info/Public", {.status = 500});
  std::string path;
  EXPECT_EQ(statusOf(JellyfinBackend::probe(*base::Uri::parse(failing.url())), &path), 500);
  EXPECT_EQ(path, "System/Info/Public");
}

TEST(JellyfinProbe, FollowsRedirectsToTheRealBaseButNeverDownToPlainHttp) {
  // http to https on another base path, as behind a proxy: followed.
  support::JellyfinStandIn secure{{.basePath = "/jellyfin", .tlsPem = support::selfSignedPem()}};
  support::JellyfinStandIn front;
  front.redirectInfo(301, secure.url() + "/System/Info/Public");
  const auto info = base::runSync(JellyfinBackend::probe(*base::Uri::parse(front.url()), trusting()));
  // The new base is the redirect's target without "/System/Info/Public", so "/jellyfin" is part of
  // it.
  EXPECT_EQ(info.baseUri.toString(), secure.url());
  EXPECT_TRUE(info.baseUri.toString().starts_with("https://"));

  // https down to http: not followed, so no password can follow it.
  support::JellyfinStandIn plain;
  secure.redirectInfo(302, plain.url() + "/System/Info/Public");
  // The redirect itself becomes the error, and the empty log below shows that the plain server was
  // never asked.
  EXPECT_EQ(statusOf(JellyfinBackend::probe(*base::Uri::parse(secure.url()), trusting())), 302);
  EXPECT_TRUE(plain.requests().empty());

  // A login page is no server.
  front.redirectInfo(302, "/login?next=1");
  EXPECT_EQ(failureOf(JellyfinBackend::probe(*base::Uri::parse(front.url()))), "Not a Jellyfin or Emby server");

  // Three redirects are followed, a fourth is an answer like any other.
  support::JellyfinStandIn a, b, c, d;
  a.redirectInfo(307, b.url() + "/System/Info/Public");
  b.redirectInfo(307, c.url() + "/System/Info/Public");
  c.redirectInfo(307, d.url() + "/System/Info/Public");
  EXPECT_EQ(base::runSync(JellyfinBackend::probe(*base::Uri::parse(a.url()))).baseUri.toString(), d.url());
  d.redirectInfo(302, a.url() + "/System/Info/Public");
  EXPECT_EQ(statusOf(JellyfinBackend::probe(*base::Uri::parse(a.url()))), 302);
}

// A 307 asks the client to repeat the same method and body at the new address, so following it
// would hand over the password.
TEST(JellyfinProbe, APasswordIsNeverPostedToWhereASignInRedirects) {
  support::JellyfinStandIn server;
  server.addUser("ann", kPassword);
  support::JellyfinStandIn elsewhere;
  elsewhere.addUser("ann", kPassword);
  server.fail("Users/AuthenticateByName",
              {.status = 307, .body = "", .location = elsewhere.url() + "/Users/AuthenticateByName"});
  std::string path;
  EXPECT_EQ(statusOf(JellyfinBackend::signIn(*base::Uri::parse(server.url()), JellyfinFlavor::jellyfin, "ann",
                                             kPassword, kVersion, kDevice),
                     &path),
            307);
  EXPECT_EQ(path, "Users/AuthenticateByName");
  EXPECT_TRUE(elsewhere.requests().empty());
}

// Follows one attempt from its code to a loaded source, then the answers that are refused or
// malformed. The attempt object carries the state between these calls.
TEST(JellyfinQuickConnect, AnApprovedCodeSignsIn) {
  support::JellyfinStandIn server;
  const auto ann = server.addUser("ann", kPassword);
  server.addLibrary("Music");
  const auto address = *base::Uri::parse(server.url());
  EXPECT_TRUE(base::runSync(JellyfinBackend::quickConnectEnabled(address)));
  auto attempt = base::runSync(JellyfinBackend::startQuickConnect(address, kVersion, kDevice));
  EXPECT_EQ(attempt->code().size(), 6u);
  EXPECT_FALSE(base::runSync(attempt->approved()));
  // Signing in too early is refused with 401 but doesn't use up the attempt, which works below
  // once the code is approved.
  EXPECT_EQ(statusOf(attempt->signIn()), 401);
  server.approveQuickConnect(ann);
  EXPECT_TRUE(base::runSync(attempt->approved()));
  auto source = base::runSync(attempt->signIn());
  // The source from a Quick Connect sign-in is loaded here by a call of its own.
  base::runSync(source->load());
  EXPECT_EQ(source->userId(), ann);
  EXPECT_EQ(source->flavor(), JellyfinFlavor::jellyfin);

  server.setQuickConnect(false);
  EXPECT_FALSE(base::runSync(JellyfinBackend::quickConnectEnabled(address)));
  EXPECT_EQ(statusOf(JellyfinBackend::startQuickConnect(address, kVersion, kDevice)), 401);
  server.setQuickConnect(true);
  // Here fail() serves a prepared good answer: the line break after "true" must not turn it into a
  // no.
  server.fail("QuickConnect/Enabled", {.status = 200, .body = "true\n", .contentType = "application/json"});
  EXPECT_TRUE(base::runSync(JellyfinBackend::quickConnectEnabled(address)));
  auto another = base::runSync(JellyfinBackend::startQuickConnect(address, kVersion, kDevice));
  // A 200 of an unexpected shape counts as not yet approved, so the caller can go on asking.
  server.fail("QuickConnect/Connect", {.status = 200, .body = "[true]", .contentType = "application/json"});
  EXPECT_FALSE(base::runSync(another->approved()));
  // An error status is thrown and not read as "not yet", which lets a caller stop asking about an
  // expired code.
  server.fail("QuickConnect/Connect", {.status = 404, .body = "expired"});
  EXPECT_EQ(statusOf(another->approved()), 404);
  // Once closed, the attempt answers with its own sentence, as the last check shows.
  another->close();
  // The code is a number here and not text, so there is nothing to show the user.
  server.fail("QuickConnect/Initiate", {.status = 200, .body = R"({"Code": 5})", .contentType = "application/json"});
  EXPECT_EQ(failureOf(JellyfinBackend::startQuickConnect(address, kVersion, kDevice)),
            "The server gave no Quick Connect code");
  EXPECT_EQ(failureOf(another->approved()), "This Quick Connect attempt has ended.");
}
