#include <gtest/gtest.h>

#include "backends/jellyfin/fixture.hpp"
#include "backends/remote/format_error.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "net/http_error.hpp"

using namespace jellyfin_test;
using backends::jellyfin::JellyfinHttpException;

namespace {

using Fault = support::JellyfinStandIn::Fault;

// The order of the members matters, since the second source is built from the token and the user
// id of the first, which must be signed in by then.
class JellyfinFaults : public ::testing::Test {
 protected:
  support::JellyfinStandIn server;
  std::string ann = server.addUser("ann", kPassword);
  Catalogue c = fillCatalogue(server);
  std::shared_ptr<JellyfinBackend> signedInSource = signedIn(server);
  /// The same session over a client that gives up after a second.
  std::shared_ptr<JellyfinBackend> source = [this] {
    // The short timeout is what ends the hanging case: the read fails after a second instead of
    // waiting out a longer limit.
    auto out = base::make<JellyfinBackend>(
        kVersion, kDevice, JellyfinFlavor::jellyfin, *base::Uri::parse(server.url()), signedInSource->token(),
        signedInSource->userId(),
        base::make<net::HttpClient>(net::HttpClientOptions{.timeout = std::chrono::seconds(1)}));
    base::runSync(out->load());
    return out;
  }();

  // Turns the outcome into text, with "no failure" when the read succeeds. An exception that isn't
  // a UserError passes through and fails the test, so the error's type is checked as well.
  std::string failureOfAlbums() {
    try {
      base::runSync(source->albums(std::nullopt));
    } catch (const base::UserError& error) {
      return error.what();
    }
    return "no failure";
  }
};

}  // namespace

TEST_F(JellyfinFaults, EachBrokenAnswerGivesAPlainErrorAndTheNextReadWorks) {
  struct Case {
    Fault fault;
    std::string saying;
  };
  base::LogCapture logs;
  // An empty saying is found in any text, so for the hang and the drop just the other checks
  // count. In the third case the id is the number 5, which is not accepted as an id.
  const std::vector<Case> cases = {
      {{.status = 500}, "answered 500"},
      {{.status = 200, .body = "<html><body>Sign in</body></html>", .contentType = "text/html"}, "isn't JSON"},
      {{.status = 200, .body = R"({"Items": [{"Id": 5, "Name": "x"}]})", .contentType = "application/json"},
       "without an id"},
      {{.hang = true}, ""},
      {{.drop = true}, ""},
  };
  // Inside the loop c is the case and hides the fixture's catalogue, which is meant again further
  // down.
  for (const auto& c : cases) {
    server.fail("Items", c.fault);
    const auto message = failureOfAlbums();
    EXPECT_NE(message, "no failure");
    EXPECT_NE(message.find(c.saying), std::string::npos) << message;
    EXPECT_EQ(message.find(source->token()), std::string::npos) << message;
    EXPECT_EQ(message.find("Exception"), std::string::npos) << message;
    server.heal();
    EXPECT_EQ(base::runSync(source->albums(std::nullopt)).size(), 2u) << "nothing is lost: " << message;
  }
  server.fail(
      "Items",
      {.status = 200, .body = R"({"Items": "none", "TotalRecordCount": "x"})", .contentType = "application/json"});
  EXPECT_TRUE(base::runSync(source->albums(std::nullopt)).empty()) << "a list that is no list reads as empty";

  // A stream cut in the middle fails the player's read, and its address's token stays out of the log.
  server.heal();
  server.fail("Audio", {.drop = true});
  const auto found = base::runSync(source->tracksById({c.intro}));
  ASSERT_EQ(found.size(), 1u);
  const auto& track = found[0];
  auto client = base::make<net::HttpClient>();
  // The player's read goes through a client of its own, not through the source, so no particular
  // error type is expected.
  EXPECT_ANY_THROW(base::runSync(client->send({.url = source->streamUri(track, kz::StreamQuality::original, {})})));
  // An empty log would pass the two checks below without proving anything.
  EXPECT_FALSE(logs.lines().empty());
  EXPECT_FALSE(logs.contains(source->token()));
  EXPECT_FALSE(logs.contains(kPassword));
}

TEST_F(JellyfinFaults, AFailedStatusNamesItsPathAndAFailedAddKeepsThePlaylist) {
  server.fail("Users", {.status = 503});
  try {
    base::runSync(source->load());
    // FAIL records the failure and returns; it doesn't throw, so the handler below can't swallow
    // it.
    FAIL() << "load went through";
  } catch (const JellyfinHttpException& error) {
    EXPECT_EQ(error.statusCode(), 503);
    // The path is relative, without the server's address.
    EXPECT_EQ(error.path(), "Users/" + ann);
  }
  server.heal();
  server.fail("System/Info/Public", {.status = 500});
  base::runSync(source->load());
  // The two are the music libraries; the film library is left out.
  EXPECT_EQ(source->libraries().size(), 2u) << "the public name is not needed";
  EXPECT_EQ(source->displayName(), "Stand-in") << "the name read before is kept";
  server.heal();

  const auto id = server.addPlaylist("Kept", {c.intro, c.outro});
  base::runSync(source->playlistItems(id));
  // With zero adds let through, the first one fails already.
  server.failAddsAfter(0);
  EXPECT_THROW(base::runSync(source->addToPlaylist(id, {c.elsewhere})), JellyfinHttpException);
  EXPECT_EQ(server.playlistTracks(id), (std::vector<std::string>{c.intro, c.outro}));
}
