#include "backends/kzserver/door.hpp"

#include <cctype>

#include <gtest/gtest.h>

#include "backends/kzserver/kz_error.hpp"
#include "backends/kzserver/requests.hpp"
#include "backends/kzserver/spake2.hpp"
#include "base/log_tap.hpp"
#include "base/loop.hpp"
#include "support/kz_stand_in.hpp"

using namespace backends::kzserver;

namespace {

constexpr auto kCodeRefused = "That code doesn't work on this server.";

// The cast matters because toupper is undefined for negative values, which a plain char may hold.
std::string upper(std::string text) {
  for (auto& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return text;
}

// Runs the task to its end and gives the text of its failure. A task that succeeds gives a text no
// test expects, so an unexpected success shows up as a mismatch.
template <class T>
std::string messageOf(base::Task<T> task) {
  try {
    base::runSync(std::move(task));
  } catch (const std::exception& error) {
    return error.what();
  }
  return "(no failure)";
}

// Member order matters: the door needs the server's address when it is made, and the tap must be
// destroyed before the vector its callback fills.
struct KzDoorTest : ::testing::Test {
  support::KzStandIn server;
  std::shared_ptr<KzServerDoor> door = base::make<KzServerDoor>(server.base());
  std::vector<std::string> logged;
  base::LogTap tap{[this](std::string_view line) { logged.emplace_back(line); }, nullptr};

  std::size_t requestsTo(std::string_view path) const {
    return static_cast<std::size_t>(std::count_if(server.requests().begin(), server.requests().end(),
                                                  [&](const auto& r) { return r.path == "/v1/" + std::string(path); }));
  }
  // Searches from the back, so a repeated request gives its latest body. Throwing when there is
  // none makes the test fail instead of reading a request that isn't there.
  const net::ServerRequest& lastTo(std::string_view path) const {
    for (auto it = server.requests().rbegin(); it != server.requests().rend(); ++it)
      if (it->path == "/v1/" + std::string(path)) return *it;
    throw std::runtime_error("no request to " + std::string(path));
  }
  // Nothing secret in any request body the server saw beyond `allowedIn`, nor in the log.
  void expectNowhere(const std::string& secret, std::string_view allowedIn = {}) const {
    // The search is an exact substring match, so a secret must be passed in the form it would
    // travel in, such as a code in capitals without its dashes.
    for (const auto& request : server.requests())
      if (request.path != "/v1/" + std::string(allowedIn))
        EXPECT_EQ(request.body.find(secret), std::string::npos) << request.path;
    for (const auto& line : logged) EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
};

TEST_F(KzDoorTest, CapabilitiesAreReadLeniently) {
  // A field that is missing or of the wrong type falls back to its default: a server counts as set
  // up unless it sends a real false. A blank name becomes "KZ Server", but a name with text keeps
  // its surrounding spaces.
  const struct {
    std::string body;
    std::string name;
    bool setUp;
  } read[] = {
      {R"({"apiVersions": ["v1", "v2"], "features": ["accounts", 3]})", "KZ Server", true},
      {R"({"apiVersions": ["v1"], "name": "  ", "setUp": "no"})", "KZ Server", true},
      {R"({"apiVersions": ["v1"], "name": " Attic ", "setUp": false})", " Attic ", false},
  };
  for (const auto& c : read) {
    server.state().overrides["capabilities"] = net::ServerResponse::json(200, c.body);
    const auto facts = base::runSync(door->facts());
    EXPECT_EQ(facts.name, c.name) << c.body;
    EXPECT_EQ(facts.setUp, c.setUp) << c.body;
  }
  // The first answer had a features list and the last had none, so the empty set shows that each
  // reading replaces the facts before it.
  EXPECT_EQ(door->knownFacts()->features, std::set<std::string>{});
  // The body is a good one, so the refusal comes from the status alone: 203 is not taken for 200.
  server.state().overrides["capabilities"] = net::ServerResponse::json(203, R"({"apiVersions": ["v1"]})");
  EXPECT_EQ(messageOf(door->facts()), "The server answered 203.");
  // These are a server without v1, JSON that is no object, and text that is no JSON; all end in
  // the same message.
  for (const std::string refused : {R"({"apiVersions": ["v2"]})", "[]", "<html></html>"}) {
    server.state().overrides["capabilities"] = net::ServerResponse::json(200, refused);
    EXPECT_EQ(messageOf(door->facts()), "That address answers, but not as a KZ Server this app can talk to.");
  }
  // The announced id in capitals is the same key; another id is another server.
  server.state().overrides["capabilities"] =
      net::ServerResponse::json(200, R"({"apiVersions": ["v1"], "serverId": ")" + upper(server.key()) + "\"}");
  EXPECT_EQ(base::runSync(door->facts()).serverId, server.key());
  server.state().overrides["capabilities"] =
      net::ServerResponse::json(200, R"({"apiVersions": ["v1"], "serverId": ")" + std::string(64, 'e') + "\"}");
  EXPECT_EQ(messageOf(door->facts()), std::string(KzServerException::keyChanged().what()));
}

TEST_F(KzDoorTest, TheSetupCodeIsProvedAndOnlyItsFirstFourCharactersTravel) {
  server.state().setUp = false;
  // The code is put in capitals and its dash and space removed, giving ABCDEFGHJKLM, of which ABCD
  // is sent. The name is trimmed before it travels.
  const auto owner = base::runSync(door->setUp("abcd-efgh jklm", "  Ann ", "correct horse battery"));
  EXPECT_FALSE(owner.token.empty());
  EXPECT_EQ(owner.me.name, "Ann");
  EXPECT_TRUE(owner.me.owner);
  EXPECT_EQ(owner.me.access, KzAccess::full());
  EXPECT_EQ(base::json::str(base::json::parse(lastTo("codes/exchange").body), "code"), "ABCD");
  const auto setup = base::json::parse(lastTo("setup").body);
  EXPECT_TRUE(base::json::str(setup, "proof"));
  EXPECT_EQ(base::json::find(setup, "code"), nullptr);
  EXPECT_EQ(base::json::str(setup, "userName"), "Ann");
  EXPECT_EQ(base::json::str(*base::json::object(setup, "device"), "platform"), "linux");
  // Looks for the whole code and then for its second group alone, since either would reveal more
  // than the first four characters.
  expectNowhere("ABCDEFGHJKLM");
  expectNowhere("EFGH");
  // The proof stands in for the code, so it is held to the same secrecy outside the one request
  // that spends it.
  expectNowhere(base::json::str(setup, "proof").value(), "setup");
  expectNowhere("correct horse battery", "setup");
  expectNowhere(owner.token);
}

TEST_F(KzDoorTest, AWrongCodeOrABrokenExchangeIsAWrongCode) {
  server.state().invites["WXYZ1234"] = {};
  // Each case breaks the proof at another point: a code that differs in its last character, a
  // point cut to 33 bytes, a point without its first byte, a confirmation of the wrong type, and a
  // code too short to try. All must end in the same message, so the cause isn't told apart.
  const struct {
    std::string name;
    std::string code;
    std::function<void(base::Json&)> alter;
  } cases[] = {
      {"another code", "WXYZ1235", nullptr},
      {"compressed point", "WXYZ1234",
       [](base::Json& out) {
         auto pb = *fromBase64Url(out["message"].get<std::string>());
         out["message"] = toBase64Url(Bytes(pb.begin(), pb.begin() + 33));
       }},
      {"64-byte point", "WXYZ1234",
       [](base::Json& out) {
         auto pb = *fromBase64Url(out["message"].get<std::string>());
         out["message"] = toBase64Url(Bytes(pb.begin() + 1, pb.end()));
       }},
      {"confirm that is no text", "WXYZ1234", [](base::Json& out) { out["confirm"] = 5; }},
      {"too short", "wxy-z", nullptr},
  };
  for (const auto& c : cases) {
    server.state().alterExchange = c.alter;
    const auto before = requestsTo("codes/exchange");
    EXPECT_EQ(messageOf(door->accept(c.code, "Bo", "a long password", false, 3)), kCodeRefused) << c.name;
    // The count runs over the whole loop, so zero means that no case so far got as far as
    // accepting.
    EXPECT_EQ(requestsTo("invites/accept"), 0U) << c.name;
    // This code has four letters once its dash is gone, and the door refuses it without asking the
    // server.
    if (c.name == "too short") EXPECT_EQ(requestsTo("codes/exchange"), before);
  }
  // On a server without its owner, the same failure speaks of the setup code.
  server.state().setUp = false;
  server.state().alterExchange = nullptr;
  // A new door has read no facts from the time when the server still counted as set up. The code
  // below shares its first four characters with the one that works in the setup test and differs
  // only in the last.
  auto fresh = base::make<KzServerDoor>(server.base());
  EXPECT_EQ(messageOf(fresh->setUp("ABCD-EFGH-JKLN", "Ann", "a long password")),
            KzServerException::messageFor(403, "setup.code-wrong", {}));
}

TEST_F(KzDoorTest, AProofIsKeptForTheNextTryAndMadeAfreshWhenTheServerForgetsIt) {
  server.state().invites["WXYZ1234"] = {};
  // Adds base64 padding to the confirmation, which the door must still accept.
  server.state().alterExchange = [](base::Json& out) { out["confirm"] = out["confirm"].get<std::string>() + "="; };
  EXPECT_EQ(messageOf(door->accept("wxyz-1234", "Bo", "short", true, 3)), "A password needs at least 10 characters.");
  EXPECT_EQ(requestsTo("codes/exchange"), 1U);
  // The stand-in used the proof up on the failed try, so the door proves the code once more.
  const auto bo = base::runSync(door->accept("WXYZ 1234", "Bo", "a long password", true, 3));
  EXPECT_EQ(bo.me.name, "Bo");
  EXPECT_FALSE(bo.me.owner);
  EXPECT_EQ(bo.me.access, KzAccess::listenOnly());
  EXPECT_EQ(requestsTo("codes/exchange"), 2U);
  // One accept for the short password, one with the kept proof that the server had already used
  // up, and one with the fresh proof: three accepts for two exchanges.
  EXPECT_EQ(requestsTo("invites/accept"), 3U);

  // A checked reset code's proof serves the reset that follows.
  server.state().resetCodes["RST98765"] = "Bo";
  EXPECT_EQ(base::runSync(door->checkCode("rst9-8765")), (KzCodeFor{.reset = true, .userName = "Bo", .owner = false}));
  base::runSync(door->resetPassword("RST98765", "another long password", true));
  // Still three, though the code was typed with a dash for the check and without one for the
  // reset: both forms find the same proof.
  EXPECT_EQ(requestsTo("codes/exchange"), 3U);
  EXPECT_EQ(server.state().accounts["Bo"].password, "another long password");
  EXPECT_EQ(messageOf(door->checkCode("RST9-8765")), kCodeRefused) << "a used code no longer proves";
}

TEST_F(KzDoorTest, WrongPasswordsAreCountedUntilTheServerWaits) {
  server.addAccount("Ann", "correct horse battery", true);
  // Three wrong tries use up the allowance, so the fourth is refused even with the right password.
  // Setting the counter back to zero takes the place of waiting.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(messageOf(door->signIn("Ann", "wrong horse")), "That name or password is wrong.");
  EXPECT_EQ(messageOf(door->signIn("Ann", "correct horse battery")), "Too many wrong tries. Wait 2 minutes.");
  server.state().wrongTries = 0;
  EXPECT_TRUE(base::runSync(door->signIn(" Ann ", "correct horse battery")).me.owner);
  expectNowhere("wrong horse", "sign-in");
}

TEST_F(KzDoorTest, APairingSecretWorksOnce) {
  server.addAccount("Ann", "correct horse battery", true);
  server.state().pairingSecrets.insert("Secret-Of-Sixteen_1");
  EXPECT_EQ(base::runSync(door->pair("Secret-Of-Sixteen_1")).me.name, "Ann");
  try {
    base::runSync(door->pair("Secret-Of-Sixteen_1"));
    // Reached only when the second use succeeds; without it, a missing exception would let the
    // test pass.
    ADD_FAILURE() << "a used secret was taken";
  } catch (const KzServerException& error) {
    EXPECT_TRUE(error.hasCode("pairing.secret-invalid"));
  }
  expectNowhere("Secret-Of-Sixteen_1", "pair");
}

TEST_F(KzDoorTest, MalformedBodiesAndWrongTypesAreRefusedPlainly) {
  // Sends directly through the request layer, because the door's own methods take typed arguments
  // and couldn't produce an array or a number as the user name.
  auto requests = base::make<KzRequests>(server.base(), "", door->key());
  for (const auto& body : {base::Json::array(), base::Json{{"userName", 5}, {"password", "x"}}}) {
    try {
      base::runSync(requests->send("POST", "sign-in", body));
      ADD_FAILURE() << "the server took " << base::json::dump(body);
    } catch (const KzServerException& error) {
      EXPECT_EQ(error.status(), 400);
      EXPECT_EQ(std::string(error.what()), "Refused");
    }
  }
}

TEST_F(KzDoorTest, ADoorOverASourcesClientSendsCodesAsTyped) {
  server.state().invites["WXYZ1234"] = {};
  auto requests = base::make<KzRequests>(server.base(), "", door->key());
  auto borrowed = base::make<KzServerDoor>(server.base(), requests->client());
  base::runSync(borrowed->accept("wxyz-1234", "Cy", "a long password", false, 3));
  EXPECT_EQ(requestsTo("codes/exchange"), 0U);
  EXPECT_EQ(base::json::str(base::json::parse(lastTo("invites/accept").body), "code"), "wxyz-1234");
}

TEST_F(KzDoorTest, RightsAndRecoveryAreRead) {
  const auto rights = base::runSync(door->rights());
  EXPECT_EQ(rights.version, 3);
  EXPECT_EQ(rights.text, "Your music stays yours.");
  server.addAccount("Ann", "correct horse battery", true);
  const auto until = base::runSync(door->askRecovery());
  ASSERT_TRUE(until);
  // A lower bound only, as the exact time depends on when the server answered.
  EXPECT_GT(*until, std::chrono::system_clock::now() + std::chrono::minutes(14));
  server.state().overrides["recovery"] = net::ServerResponse::json(200, "{}");
  // An answer without a time is no failure; the caller just gets no time.
  EXPECT_EQ(base::runSync(door->askRecovery()), std::nullopt);
  // Unlike the capabilities, this answer has no defaults to fall back on: a version sent as text
  // makes the whole of it unreadable.
  server.state().overrides["rights-statement"] = net::ServerResponse::json(200, R"({"version": "3", "text": "x"})");
  EXPECT_EQ(messageOf(door->rights()), "The KZ Server sent an answer this app can't read.");
}

}  // namespace

namespace {

TEST(KzDoorBaseTest, ADoorStaysUnderTheServersBasePath) {
  support::KzStandIn server({.basePath = "/music"});
  server.addAccount("Ann", "correct horse battery", true);
  // With and without a closing slash, the request must reach the same path, with neither a doubled
  // slash nor a lost prefix.
  for (const auto& base : {server.base(), server.base() + "/"}) {
    auto door = base::make<KzServerDoor>(base);
    EXPECT_EQ(base::runSync(door->signIn("Ann", "correct horse battery")).me.name, "Ann");
    EXPECT_EQ(server.requests().back().path, "/music/v1/sign-in");
  }
}

}  // namespace
