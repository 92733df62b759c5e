// The people screen over the stand-in: accounts and open codes listed and
// counted, sorted by name, codes copied, made with a template's access and
// deleted, reset codes shown, access taken away (the person's token ends), and
// a first load that fails offering Retry.
#include "ui/kzserver/people.hpp"

#include <gtest/gtest.h>

#include "backends/kzserver/kz_error.hpp"
#include "base/json.hpp"
#include "base/log_tap.hpp"
#include "people_fixture.hpp"
#include "ui/fx/dialog.hpp"
#include "ui/settings_kit/subpage.hpp"
#include "view/provide.hpp"

namespace ui::kzserver::fixture {
namespace {

using namespace std::chrono_literals;
using base::Json;
using view::By;

class KzServerPeopleTest : public KzPeopleUiTest {
 protected:
  std::vector<std::string> logged;
  // Declared after the vector it writes to: members are built from top to bottom and destroyed
  // from bottom to top, so the tap is gone before its storage is. It also stands before the
  // account below, so lines logged while that account is added are caught too.
  base::LogTap tap{[this](std::string_view line) { logged.emplace_back(line); }, nullptr};
  // Runs while the fixture is built, before SetUp, so SetUp changes the date of an account that
  // already exists. The token is kept to try it again after the account is removed.
  std::string boToken = server.addAccount("bo", "another password");

  void SetUp() override {
    // The base sets the test clock's wall time, which decides whether a code or a reset code has
    // run out, so it must not be dropped from this override.
    KzPeopleUiTest::SetUp();
    server.state().accounts["ann"].createdAt = "2024-01-05T10:00:00Z";
    server.state().accounts["bo"].createdAt = "2025-02-03T10:00:00Z";
    // The dates fix the default order, newest first: Cy's code of 1 March 2025, bo of 3 February
    // 2025, then ann of 2024.
    server.state().invites["CYCODE01"] = {.id = "i-cy", .forName = "Cy", .madeAt = "2025-03-01T10:00:00Z"};
    // This code is used and names bo's id as its user. It has no row of its own, but gives bo's
    // row the words about a code made for Bobby.
    server.state().invites["BOCODE01"] = {.id = "i-bo",
                                          .forName = "Bobby",
                                          .madeAt = "2025-02-01T10:00:00Z",
                                          .usedAt = "2025-02-03T10:00:00Z",
                                          .userId = "u-bo"};
  }

  view::View opening(std::shared_ptr<KzServerBackend> kz) {
    // The callback keeps its own reference to the source, so the source lives as long as the
    // window can open the screen. The screen's task is spawned and not waited for, since the test
    // has to work the screen while it is open.
    return window([kz](view::Context& c) { base::spawn(showKzServerPeople(c, kz)); });
  }

  void expectNoSecretLogged(const std::string& secret) {
    // Looks for the secret anywhere inside each line. An empty string is found at position 0 of
    // any line, so the secret passed in must not be empty.
    for (const auto& line : logged) EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
};

TEST_F(KzServerPeopleTest, ListsPeopleAndOpenCodesSortedAndCounted) {
  auto kz = source();
  view::Tester t(opening(kz), {.size = {1000, 860}, .clock = &clock});
  t.tap(By::text("Open"));
  EXPECT_TRUE(t.exists(By::text("People on Home Music")));
  // The lists come from requests, so the heading is awaited before the rows are looked at; the
  // checks after it need no wait of their own.
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("2 people \u00b7 1 code")); }))
      << testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Owner")));
  EXPECT_TRUE(t.exists(By::text("Joined 3 Feb 2025 \u00b7 code made for Bobby")));
  EXPECT_TRUE(t.exists(By::text("Code \u00b7 not used \u00b7 never runs out")));
  EXPECT_TRUE(t.exists(selectable("CYCODE01")));
  EXPECT_FALSE(t.exists(selectable("BOCODE01"))) << "a used code is not listed";
  EXPECT_EQ(t.count(By::text("Take access away")), 1U) << "the owner's row has no buttons";
  t.settle();
  t.savePng("kz_people_by_date.png");

  t.tap(By::label("Sort by: Date added"));
  t.tap(By::text("Name"));
  const auto texts = t.texts();
  // Gives the position of the first exact match, or the number of texts when there is none. The
  // comparisons below expect an order that ignores case: by plain bytes the capital C of Cy would
  // come before ann and bo.
  const auto at = [&](const std::string& text) { return std::find(texts.begin(), texts.end(), text) - texts.begin(); };
  EXPECT_LT(at("ann"), at("bo"));
  EXPECT_LT(at("bo"), at("Cy"));

  t.tap(By::label("Copy the code for Cy"));
  EXPECT_EQ(t.clipboard(), "CYCODE01");
  EXPECT_TRUE(t.exists(By::text("Copied.")));
  // Moves the test clock past the short message and checks that the heading still gives the
  // counts.
  t.advance(1700ms);
  EXPECT_TRUE(t.exists(By::text("2 people \u00b7 1 code")));

  t.tap(By::label("Delete the code for Cy"));
  // The code is deleted at the first tap, with no question in between, unlike taking a person's
  // access away.
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("2 people")); }));
  // Dismissing the question sends nothing.
  t.tap(By::text("Take access away"));
  EXPECT_TRUE(t.exists(By::text("Take bo\u2019s access away?")));
  EXPECT_TRUE(
      t.exists(By::text("bo can no longer sign in to Home Music, and every device signed in as bo is signed out.")));
  t.tap(By::label("Cancel"));
  t.settle();
  EXPECT_FALSE(t.exists(By::text("Take bo\u2019s access away?")));
  EXPECT_EQ(requestsTo("DELETE", "users/u-bo"), 0U);
  EXPECT_FALSE(server.state().invites.contains("CYCODE01"));
}

TEST_F(KzServerPeopleTest, ResetsAPasswordAndTakesAccessAwayAfterAsking) {
  auto kz = source();
  view::Tester t(opening(kz), {.size = {1000, 860}, .clock = &clock});
  t.tap(By::text("Open"));
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("Reset password")); }));
  t.tap(By::text("Reset password"));
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("Reset code for bo")); }));
  ASSERT_EQ(server.state().resetCodes.size(), 1U);
  const auto code = server.state().resetCodes.begin()->first;
  EXPECT_TRUE(t.exists(selectable(code)));
  t.tap(By::label("Done"));
  t.settle();
  // Closing the code's dialog brings the list up to date: bo's row now tells how long the reset
  // code works.
  ASSERT_TRUE(until(t, [&] { return t.exists(By::textContaining("reset code until")); }));
  expectNoSecretLogged(code);

  // Cancelling the access dialog sends nothing and reloads nothing.
  const auto reads = requestsTo("GET", "users");
  t.tap(By::text("Access"));
  t.settle();
  EXPECT_TRUE(t.exists(By::text("What bo can do and see")));
  t.key("Escape");
  t.settle();
  EXPECT_EQ(requestsTo("GET", "users"), reads);
  EXPECT_EQ(requestsTo("PUT", "users/u-bo/access"), 0U);

  t.tap(By::text("Take access away"));
  // The button in the question has the same label as the one in the row, so the search is narrowed
  // to the alert dialog.
  t.tap(By::label("Take access away").within(By::type<fx::FxAlertDialog>()));
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("1 person \u00b7 1 code")); }));
  EXPECT_EQ(requestsTo("DELETE", "users/u-bo"), 1U);
  // The next request with bo's token is refused.
  auto bo = base::make<KzServerBackend>(server.key(), std::string("srv-2"), server.base(), true, boToken);
  // The load has to throw. Coming back normally is recorded as a failure, and an exception of
  // another type is not caught here, so it fails the test as well.
  try {
    base::runSync(bo->load(), std::chrono::seconds(30));
    ADD_FAILURE() << "a removed person's token still works";
  } catch (const backends::kzserver::KzServerException& error) {
    EXPECT_EQ(error.status(), 401);
  }
  // Checked at the end, so the lines logged by the refused request are covered too.
  expectNoSecretLogged(boToken);
  expectNoSecretLogged(token);
}

TEST_F(KzServerPeopleTest, AFirstLoadThatFailsOffersRetryAndALaterFailureKeepsTheList) {
  // The status is 200 and the body is valid JSON, but its time can't be read. The failure
  // therefore comes from reading the answer, and the screen still says that the source can't be
  // reached.
  server.state().overrides["invites"] =
      net::ServerResponse::json(200, R"({"items": [{"id": "i1", "madeAt": "not a time"}]})");
  auto kz = source();
  view::Tester t(opening(kz), {.size = {1000, 860}, .clock = &clock});
  t.tap(By::text("Open"));
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("Can\u2019t reach Home Music.")); }));
  EXPECT_FALSE(t.exists(By::text("People")));
  server.state().overrides.erase("invites");
  t.tap(By::label("Retry"));
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("2 people \u00b7 1 code")); }));
  EXPECT_FALSE(t.exists(By::text("Can\u2019t reach Home Music.")));

  // The lists are loaded by now, so this refusal meets the deletion. Its code selects the sentence
  // about the owner instead of the one about not reaching the source.
  server.state().overrides["invites"] = support::kzRefusal(403, "auth.owner-only");
  t.tap(By::label("Delete the code for Cy"));
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("Only the server's owner can do that.")); }));
  EXPECT_TRUE(t.exists(selectable("CYCODE01"))) << "the lists stay as they were";
}

TEST_F(KzServerPeopleTest, ARunOutCodeIsOnlyDeletedACodesAccessIsSavedAndMakingACodeReloads) {
  // Turned on before the source is made, so it holds from the first request. With it, Cy's open
  // code has an Access button as well as bo.
  server.state().features.insert("code-access");
  // The expiry lies behind the clock's wall time, which is the real time. Made on 1 January 2025,
  // the code sorts after bo's February date and before the owner's from 2024.
  server.state().invites["OLDCODE1"] = {
      .id = "i-dee", .forName = "Dee", .madeAt = "2025-01-01T10:00:00Z", .expiresAt = "2025-01-08T10:00:00Z"};
  auto kz = source();
  view::Tester t(opening(kz), {.size = {1000, 860}, .clock = &clock});
  t.tap(By::text("Open"));
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("2 people \u00b7 2 codes")); })) << shown(t);
  EXPECT_TRUE(t.exists(By::textContaining("Code \u00b7 ran out ")));
  EXPECT_FALSE(t.exists(selectable("OLDCODE1")));
  EXPECT_FALSE(t.exists(By::label("Copy the code for Dee")));
  EXPECT_TRUE(t.exists(By::label("Delete the code for Dee")));
  // Newest first: Cy's code, then bo, then Dee's run-out code, then the owner; only Cy's code and bo have Access.
  const auto access = t.all(By::text("Access"));
  ASSERT_EQ(access.size(), 2U) << shown(t);

  const auto invitesRead = requestsTo("GET", "invites");
  // Both buttons carry the same text, so the first is tapped by its place on the screen. The
  // dialog's title then confirms that it belonged to Cy's row.
  t.tapAt(access.front()->globalRect().center());
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("What Cy can do and see")); })) << shown(t);
  t.tap(By::label("Anything"));
  t.tap(By::label("Save"));
  // Saving access reads the codes once more, so the count rises by exactly one.
  ASSERT_TRUE(until(t, [&] { return requestsTo("GET", "invites") == invitesRead + 1; })) << shown(t);
  EXPECT_EQ(requestsTo("PUT", "invites/i-cy/access"), 1U);
  EXPECT_EQ(base::json::str(server.state().invites.at("CYCODE01").access, "write"), "anything");

  // The make-code dialog closed without a code still reads both lists again.
  const auto usersRead = requestsTo("GET", "users");
  t.tap(By::text("Make a code"));
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("Make an invite code")); })) << shown(t);
  t.tap(By::label("Cancel"));
  // The two counts start at different moments. The one for codes was taken before the access was
  // saved, so it has risen by two, once for that save and once for this dialog; the one for users
  // was taken after the save, so it has risen by one.
  ASSERT_TRUE(until(t, [&] {
    return requestsTo("GET", "invites") == invitesRead + 2 && requestsTo("GET", "users") == usersRead + 1;
  })) << shown(t);
  EXPECT_EQ(requestsTo("POST", "invites"), 0U);
}

TEST_F(KzServerPeopleTest, WithoutRecoveryOrAccessThoseButtonsAndLinesAreGone) {
  server.state().features.erase("recovery");
  server.state().features.erase("access");
  auto kz = source();
  view::Tester t(opening(kz), {.size = {1000, 860}, .clock = &clock});
  t.tap(By::text("Open"));
  // The loaded heading is awaited first, because on a screen that is still empty the checks for
  // missing texts would pass without proving anything.
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("2 people \u00b7 1 code")); }));
  EXPECT_FALSE(t.exists(By::text("Reset password")));
  EXPECT_FALSE(t.exists(By::text("Access")));
  EXPECT_FALSE(t.exists(By::textContaining("Listen only")));
}

TEST_F(KzServerPeopleTest, InsideTheSettingsWindowItOpensAsASubpage) {
  auto kz = source();
  // Declared before the tester, because the callback given to the view writes to it through a
  // reference.
  std::optional<kit::SettingsSubpage> opened;
  view::Tester t(
      view::Provide<kit::SettingsNav>{
          .value = kit::SettingsNav{.open = [&](std::optional<kit::SettingsSubpage> sub) { opened = sub; }},
          .child = opening(kz)},
      {.size = {1000, 860}, .clock = &clock});
  t.tap(By::text("Open"));
  // The provided opener only stores the subpage, so the page itself is never drawn here; its
  // title, subtitle and back label are read from the stored value.
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->title, "People on Home Music");
  EXPECT_EQ(opened->subtitle, "Everyone with an account, and the codes you made for people to join.");
  EXPECT_EQ(opened->backLabel, "Sources");
  EXPECT_FALSE(t.exists(By::text("Close")));
}

}  // namespace
}  // namespace ui::kzserver::fixture
