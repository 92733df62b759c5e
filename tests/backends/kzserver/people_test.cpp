#include <glib.h>

#include "backends/kzserver/door.hpp"
#include "backends/kzserver/kz_error.hpp"
#include "backends/kzserver/pair_link.hpp"
#include "backends/kzserver/share_address.hpp"
#include "backends/remote/format_error.hpp"
#include "base/json.hpp"
#include "base/log_tap.hpp"
#include "source_fixture.hpp"

using namespace kz_source_test;
using backends::kzserver::KzAccess;
using backends::kzserver::KzCodeLasts;
using backends::kzserver::KzInvite;
using backends::kzserver::KzPairLink;
using backends::kzserver::KzServerDoor;
using backends::kzserver::KzServerException;
using backends::kzserver::KzTime;
using backends::kzserver::KzUser;
using backends::kzserver::KzWrite;
using base::Json;

namespace {

// The text must name its zone, as in "2025-03-14T10:00:00Z": with no default zone given, GLib
// returns null for a text without one.
KzTime at(const char* iso) {
  GDateTime* time = g_date_time_new_from_iso8601(iso, nullptr);
  const auto seconds = g_date_time_to_unix(time);
  g_date_time_unref(time);
  return KzTime(std::chrono::seconds(seconds));
}

// A missing access follows the role: full for an owner, listening only for a member. An access of
// the wrong shape, such as "all", falls back to listening only, even for an owner. Times that
// can't be read are left empty and don't fail the account.
TEST(KzPeopleRecords, AccountsReadTheirAccessByRoleAndTheirTimesLeniently) {
  const struct {
    const char* json = nullptr;
    bool owner = false;
    KzAccess access;
    bool joined = false;
  } cases[] = {
      {R"({"id": "u1", "name": "Ann", "role": "owner", "createdAt": "2025-03-07T10:00:00Z"})", true, KzAccess::full(),
       true},
      {R"({"id": "u2", "name": "Bo", "role": "member", "access": null, "createdAt": 17})", false,
       KzAccess::listenOnly(), false},
      {R"({"id": "u3", "name": "Cy", "role": "owner", "access": "all", "createdAt": "yesterday"})", true,
       KzAccess::listenOnly(), false},
      {R"({"id": "u4", "name": "Di", "access": {"write": "anything"}, "resetExpiresAt": []})", false,
       KzAccess{.write = KzWrite::anything}, false},
      // Times the clock cannot hold.
      {R"({"id": "u5", "name": "Ed", "createdAt": "4048-01-01T00:00:00Z", "resetExpiresAt": "0001-01-01T00:00:00Z"})",
       false, KzAccess::listenOnly(), false},
  };
  for (const auto& c : cases) {
    const auto user = KzUser::fromJson(base::json::parse(c.json));
    EXPECT_EQ(user.owner, c.owner) << c.json;
    EXPECT_EQ(user.access, c.access) << c.json;
    EXPECT_EQ(user.joined.has_value(), c.joined) << c.json;
    // Holds for each row: resetExpiresAt is absent, a list, or a year the clock can't hold.
    EXPECT_FALSE(user.resetUntil) << c.json;
  }
  // Id and name are what an account can't do without, so a missing id, a name that is a number and
  // a list in place of the object all throw.
  for (const char* broken : {R"({"name": "Ann"})", R"({"id": "u1", "name": 5})", R"([])"})
    EXPECT_THROW(KzUser::fromJson(base::json::parse(broken)), backends::remote::FormatError) << broken;
}

// An access of 3 is read as listening only, the same fallback as for accounts.
TEST(KzPeopleRecords, AnInviteNeedsItsMadeTimeAndHasRunOutOnlyUnusedAtOrPastItsEnd) {
  const auto invite = KzInvite::fromJson(base::json::parse(
      R"({"id": "i1", "forName": "Bo", "code": "WXYZ", "madeAt": "2025-03-07T10:00:00Z",
          "expiresAt": "2025-03-14T10:00:00Z", "access": 3})"));
  EXPECT_EQ(invite.forName, "Bo");
  EXPECT_EQ(invite.access, KzAccess::listenOnly());
  // The end itself counts as run out: one second before it the code is still good, at 10:00:00 it
  // is not.
  EXPECT_FALSE(invite.expiredAt(at("2025-03-14T09:59:59Z")));
  EXPECT_TRUE(invite.expiredAt(at("2025-03-14T10:00:00Z")));
  // A used code is never shown as run out, however long ago its end was; nor is one without an
  // end, as the next copy shows.
  auto used = invite;
  used.used = at("2025-03-08T10:00:00Z");
  EXPECT_FALSE(used.expiredAt(at("2026-01-01T00:00:00Z")));
  auto endless = invite;
  endless.expires.reset();
  EXPECT_FALSE(endless.expiredAt(at("2099-01-01T00:00:00Z")));

  // Unlike an account's createdAt, a madeAt that is missing, unreadable or a number fails the
  // record.
  for (const char* broken : {R"({"id": "i1"})", R"({"id": "i1", "madeAt": "soon"})", R"({"id": "i1", "madeAt": 5})"})
    EXPECT_THROW(KzInvite::fromJson(base::json::parse(broken)), backends::remote::FormatError) << broken;
}

TEST(KzPeopleRecords, DaysAreWrittenShortInLocalTime) {
  const struct {
    const char* iso;
    const char* day;
  } cases[] = {{"2025-03-07T12:00:00", "7 Mar 2025"}, {"2024-12-25T12:00:00", "25 Dec 2024"}};
  for (const auto& c : cases) {
    // The texts name no zone, so they are read in the local one, the same in which kzDay writes.
    // The expected day therefore holds in whatever zone the test runs, and noon keeps it clear of
    // midnight.
    GDateTime* local = g_date_time_new_from_iso8601(c.iso, g_time_zone_new_local());
    const KzTime time(std::chrono::seconds(g_date_time_to_unix(local)));
    g_date_time_unref(local);
    EXPECT_EQ(backends::kzserver::kzDay(time), c.day);
  }
}

TEST(KzShareableAddress, GivesTheServersOwnAddressOrThisComputersOnTheHomeNetwork) {
  using backends::kzserver::KzInterface;
  using Listed = std::optional<std::vector<KzInterface>>;
  const Listed both{{{"docker0", {"172.17.0.1"}}, {"eth0", {"192.168.1.20"}}}};
  const Listed reversed{{{"eth0", {"192.168.1.20"}}, {"docker0", {"172.17.0.1"}}}};
  const Listed tailscale{{{"tailscale0", {"100.64.0.7"}}}};
  const struct {
    const char* base = nullptr;
    Listed listed;
    const char* shared = nullptr;
  } cases[] = {
      {"https://203.0.113.7:8443", both, "203.0.113.7:8443"},
      {"https://[fd00::5]", both, "[fd00::5]:3650"},
      {"https://localhost", both, "192.168.1.20:3650"},
      {"https://localhost", reversed, "192.168.1.20:3650"},
      {"https://127.0.0.1:4000/music", {{{"vEthernet (WSL)", {"10.0.0.2"}}, {"wlan0", {"10.1.2.3"}}}}, "10.1.2.3:4000"},
      {"https://localhost", tailscale, "localhost:3650"},
      {"https://[::1]:3651", std::nullopt, "[::1]:3651"},
  };
  // The interfaces come through a callable, so the result doesn't depend on the machine running
  // the test. An empty optional stands for a list that could not be had.
  for (const auto& c : cases)
    EXPECT_EQ(backends::kzserver::kzShareableAddressWith(c.base, [&] { return c.listed; }), c.shared) << c.base;

  // The values sit at or near the edges: 172.16 to 172.31 belong, 172.15 and 172.32 don't. Three
  // numbers are no address.
  for (const char* home : {"10.1.2.3", "172.16.0.1", "172.31.255.255", "192.168.0.1"})
    EXPECT_TRUE(backends::kzserver::homeNetwork(home)) << home;
  for (const char* other : {"172.15.0.1", "172.32.0.1", "192.169.0.1", "11.0.0.1", "10.1.2"})
    EXPECT_FALSE(backends::kzserver::homeNetwork(other)) << other;
}

class KzPeople : public KzSourceTest {
 protected:
  // Declared before the tap, which writes into it: the list must exist when the tap starts and
  // outlive it.
  std::vector<std::string> logged;
  base::LogTap tap{[this](std::string_view line) { logged.emplace_back(line); }, nullptr};

  void SetUp() override {
    // The second account beside the fixture's owner. The server knows it by the id "u-bo", which
    // the calls below use.
    server.state().accounts["bo"] = {.password = "another password", .createdAt = "2025-03-07T10:00:00Z"};
  }
};

TEST_F(KzPeople, ListsAccountsAndCodesInTheServersOrder) {
  server.state().invites["WXYZ1234"] = {.forName = "Cy", .expiresAt = "2025-04-07T10:00:00Z"};
  server.state().invites["USED5678"] = {.id = "i-used", .usedAt = "2025-03-08T10:00:00Z", .userId = "u-bo"};
  auto kz = loaded();
  const auto users = await(kz->users());
  ASSERT_EQ(users.size(), 2U);
  EXPECT_EQ(users[0].name, "ann");
  EXPECT_TRUE(users[0].owner);
  EXPECT_EQ(users[0].access, KzAccess::full());
  EXPECT_EQ(users[1].id, "u-bo");
  EXPECT_EQ(users[1].access, KzAccess::listenOnly());
  EXPECT_TRUE(users[1].joined);

  const auto invites = await(kz->invites());
  ASSERT_EQ(invites.size(), 2U);
  // The used code comes first although it was added second, so the list is not in the order of
  // adding.
  EXPECT_EQ(invites[0].id, "i-used");
  EXPECT_EQ(invites[0].userId, "u-bo");
  EXPECT_TRUE(invites[0].used);
  EXPECT_EQ(invites[1].code, "WXYZ1234");
  EXPECT_EQ(invites[1].forName, "Cy");
  EXPECT_TRUE(invites[1].expires);
}

TEST_F(KzPeople, ChangesAccessDeletesCodesAndMakesResetCodes) {
  // An invite without an id of its own gets "i-" and its code, hence "i-WXYZ1234" below.
  server.state().invites["WXYZ1234"] = {};
  auto kz = loaded();
  const KzAccess writes{.write = KzWrite::missing, .downloadFile = true};
  // The call returns the access the server now holds; the listing after it shows that the change
  // was stored.
  EXPECT_EQ(await(kz->setUserAccess("u-bo", writes)), writes);
  EXPECT_EQ(await(kz->users())[1].access, writes);
  EXPECT_EQ(await(kz->setInviteAccess("i-WXYZ1234", writes)), writes);
  EXPECT_EQ(await(kz->invites())[0].access, writes);
  await(kz->deleteInvite("i-WXYZ1234"));
  EXPECT_TRUE(await(kz->invites()).empty());

  const auto reset = await(kz->makeResetCode("u-bo"));
  // The server files the code under the account's name, while the call named the account by id.
  EXPECT_EQ(server.state().resetCodes.at(reset.code), "bo");
  EXPECT_GT(reset.expires, std::chrono::system_clock::now());
  EXPECT_TRUE(await(kz->users())[1].resetUntil);
  // The code resets the password through the door.
  auto door = base::make<KzServerDoor>(server.base(), nullptr, server.key());
  EXPECT_EQ(await(door->resetPassword(reset.code, "a brand new password", false)).me.name, "bo");
  door->close();
  // Checked after the door has used the code, so the lines cover both its making and its
  // redeeming.
  for (const auto& line : logged) EXPECT_EQ(line.find(reset.code), std::string::npos) << line;
}

TEST_F(KzPeople, TakingAccessAwayEndsThatPersonsTokens) {
  const auto boToken = server.addAccount("bo", "another password");
  auto bo = source(std::string("server"), std::string("srv-2"), boToken);
  // Loaded while the account still exists, so the later refusal comes from the removal and not
  // from a token that never worked.
  await(bo->load());
  auto kz = loaded();
  await(kz->removeUser("u-bo"));
  EXPECT_EQ(await(kz->users()).size(), 1U);
  try {
    await(bo->refreshLibraries());
    ADD_FAILURE() << "a removed person's token still works";
  } catch (const KzServerException& error) {
    // A 401 alone is a status; signedOut is what tells the caller that the sign-in is over.
    EXPECT_EQ(error.status(), 401);
    EXPECT_TRUE(error.signedOut());
  }
  // Someone other than the owner is refused these calls.
  const auto cyToken = server.addAccount("cy", "a third password");
  auto cy = source(std::string("server"), std::string("srv-3"), cyToken);
  await(cy->load());
  EXPECT_THROW(await(cy->users()), KzServerException);
}

TEST_F(KzPeople, IdsTravelAsOnePathSegment) {
  auto kz = loaded();
  // No such account exists, so the call fails, but the request was sent and can be looked at.
  EXPECT_THROW(await(kz->removeUser("a/b c")), KzServerException);
  const auto sent = requestsTo("DELETE", "users/a/b c");
  ASSERT_EQ(sent.size(), 1U);
  // requestsTo finds the request by its decoded path, so only the raw one shows the escapes. An
  // unescaped slash would make "a/b c" two segments and address something else.
  EXPECT_EQ(sent[0].rawPath, "/v1/users/a%2Fb%20c");
}

TEST_F(KzPeople, MakesInvitesWithTheFormsValues) {
  auto kz = loaded();
  const KzAccess writes{.write = KzWrite::anything};
  // The name is trimmed, a month is sent as "1m", and the 3 is the version of the rights statement
  // that was agreed to.
  const auto made = await(kz->makeInvite(writes, "  Cy  ", KzCodeLasts::month, 3));
  EXPECT_EQ(made.forName, "Cy");
  ASSERT_TRUE(made.code);
  EXPECT_TRUE(made.expires);
  EXPECT_EQ(made.access, writes);
  // Compared as text, so the names, their order and the defaults of the access are all fixed.
  EXPECT_EQ(base::json::dump(server.state().inviteRequests.back()),
            R"({"forName":"Cy","lasts":"1m","rightsAgreed":3,"access":{"write":"anything","delete":false,)"
            R"("downloadOffline":false,"downloadFile":false,"rules":[]}})");

  // A name of spaces is left out altogether and not sent empty. The first 37 characters end inside
  // "access", which is enough to show that forName is missing.
  const auto endless = await(kz->makeInvite(writes, "   ", KzCodeLasts::never, 3));
  EXPECT_EQ(base::json::dump(server.state().inviteRequests.back()).substr(0, 37),
            R"({"lasts":"never","rightsAgreed":3,"ac)");
  EXPECT_FALSE(endless.expires);
  EXPECT_FALSE(endless.forName);
  // The statement comes through the source's own client; a stale version is the server's refusal.
  EXPECT_EQ(await(kz->rights()).version, 3);
  // The server's statement is at version 3, so agreeing to version 2 is refused.
  EXPECT_THROW(await(kz->makeInvite(writes, "", KzCodeLasts::week, 2)), KzServerException);

  // A server without access rules gets none.
  server.state().features.erase("access");
  auto plain = loaded();
  // The same access is passed in, but the request carries no access field.
  await(plain->makeInvite(writes, "", KzCodeLasts::year, 3));
  EXPECT_EQ(base::json::dump(server.state().inviteRequests.back()), R"({"lasts":"1y","rightsAgreed":3})");
}

TEST_F(KzPeople, APairingOfferSignsAnotherDeviceInAsThePersonOnce) {
  const auto boToken = server.addAccount("bo", "another password");
  auto bo = source(std::string("server"), std::string("srv-2"), boToken);
  await(bo->load());
  EXPECT_TRUE(bo->pairs());
  const auto offer = await(bo->offerPairing());
  EXPECT_GT(offer.expires, std::chrono::system_clock::now());
  // From here on the other device uses only what the link holds: an address, the key to pin and
  // the secret.
  const auto link = KzPairLink::parse(offer.link);
  ASSERT_TRUE(link) << offer.link;
  EXPECT_EQ(link->id, server.key());
  // The link's addresses carry no scheme, so it is put in front. Passing the id as the key makes
  // the door refuse a server with another one.
  auto door = base::make<KzServerDoor>("https://" + link->addresses.front(), nullptr, link->id);
  const auto signedIn = await(door->pair(link->secret));
  EXPECT_EQ(signedIn.me.name, "bo");
  // The secret works once: the first use signed a device in, the second is refused.
  EXPECT_THROW(await(door->pair(link->secret)), KzServerException);
  door->close();
  // Neither the secret nor the token it was exchanged for may show up in a log line.
  for (const auto& line : logged) {
    EXPECT_EQ(line.find(link->secret), std::string::npos) << line;
    EXPECT_EQ(line.find(signedIn.token), std::string::npos) << line;
  }

  server.state().features.erase("pairing");
  // Needs a newly loaded source, as the older one read its features while pairing was still
  // offered.
  EXPECT_FALSE(loaded()->pairs());
}

TEST_F(KzPeople, AnswersOfTheWrongShapeFailPlainly) {
  auto kz = loaded();
  const struct {
    std::string path;
    std::string body;
  } cases[] = {
      {"users", R"({"items": {}})"},
      {"users", R"([])"},
      {"users", R"({"items": [{"id": "u1", "name": "Ann"}, 5]})"},
      {"invites", R"({"items": [{"id": "i1", "madeAt": "2025-03-07T10:00:00Z"}, {"id": "i2"}]})"},
      {"invites", R"({"items": [{"id": "i1", "madeAt": null}]})"},
  };
  // True only for a FormatError. Any other exception, and a call that succeeds, gives false, so a
  // bad answer taken for a good one fails the test as well. It is generic because the calls return
  // tasks of different types.
  const auto failsPlainly = [](auto task) {
    try {
      await(std::move(task));
    } catch (const backends::remote::FormatError&) {
      return true;
    } catch (...) {
    }
    return false;
  };
  // One bad record fails the whole list: the 5 after a sound account is not skipped, nor is the
  // invite without madeAt.
  for (const auto& c : cases) {
    server.state().overrides[c.path] = net::ServerResponse::json(200, c.body);
    EXPECT_TRUE(c.path == "users" ? failsPlainly(kz->users()) : failsPlainly(kz->invites())) << c.body;
    server.state().overrides.erase(c.path);
  }
  // A status of 200 doesn't make a page of HTML an answer; it must end in the same exception as
  // JSON of the wrong shape.
  server.state().overrides["users"] = net::ServerResponse::text(200, "<html>down</html>", "text/html");
  EXPECT_TRUE(failsPlainly(kz->users()));
  server.state().overrides["pairing-offers"] = net::ServerResponse::json(201, R"({"link": "x", "expires": 5})");
  EXPECT_TRUE(failsPlainly(kz->offerPairing()));
}

}  // namespace
