// The make-code form over the stand-in: nothing goes before the rights are
// agreed, the form's values are sent as the server takes them, a template's
// access chosen in the access dialog goes with the code, the ready view shows
// the code with its steps, and failures keep the form.
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "people_fixture.hpp"
#include "ui/kzserver/code_views.hpp"

namespace ui::kzserver::fixture {
namespace {

using namespace std::chrono_literals;
using backends::kzserver::KzInvite;
using base::Json;
using view::By;

class KzMakeCodeTest : public KzPeopleUiTest {
 protected:
  // There are three states: the outer optional is empty while the dialog is open, the inner one is
  // empty after a cancel, and otherwise it holds the invite.
  std::shared_ptr<std::optional<std::optional<KzInvite>>> answer =
      std::make_shared<std::optional<std::optional<KzInvite>>>();

  static base::Task<> keep(std::shared_ptr<std::optional<std::optional<KzInvite>>> into,
                           base::Task<std::optional<KzInvite>> shown) {
    *into = co_await std::move(shown);
  }

  view::View opening(std::shared_ptr<KzServerBackend> kz) {
    // The shared pointer is copied into the lambda and on into the task, so the slot lives as long
    // as either needs it.
    return window([kz, into = answer](view::Context& c) { base::spawn(keep(into, showKzMakeCode(c, kz))); });
  }

  bool agreed(view::Tester& t) {
    const auto* semantics = t.one(By::label("I have the right to share this music")).semantics();
    return semantics != nullptr && semantics->checked == true;
  }
};

TEST_F(KzMakeCodeTest, MakesACodeWithATemplatesAccessOnceTheRightsAreAgreed) {
  server.addAccessTemplate("Friends", Json::parse(R"({"write":"missing","delete":false,"downloadOffline":true,)"
                                                  R"("downloadFile":false,"rules":[]})"));
  auto kz = source();
  view::Tester t(opening(kz), {.size = {1000, 1000}, .clock = &clock});
  t.tap(By::text("Open"));
  EXPECT_TRUE(t.exists(By::text("Make an invite code")));
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("Your music stays yours.")); }));
  // Enter before the box is ticked sends nothing.
  t.type("  Cy  ");
  t.key("Return");
  // The name is already typed and only the tick is missing, so an empty list shows that the box
  // alone holds the request back.
  EXPECT_TRUE(server.state().inviteRequests.empty());
  EXPECT_FALSE(agreed(t));

  t.tap(By::text("1 month"));
  t.tap(By::label("Access: Listen only. Can see your whole library. Change"));
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("Templates")); }));
  t.tap(By::label("Templates"));
  t.tap(By::text("Friends"));
  t.settle();
  t.tap(By::label("Done"));
  // The access dialog lies over the form, so its title must be gone before the form's own controls
  // are tapped.
  ASSERT_TRUE(until(t, [&] { return !t.exists(By::text("What they can do and see")); }));
  EXPECT_FALSE(t.exists(By::textContaining("Listen only. Can see")));

  t.tap(By::text("I have the right to share this music"));
  EXPECT_TRUE(agreed(t)) << testing::PrintToString(t.texts());
  t.savePng("kz_make_code_agreed.png");
  // The tap gives the keyboard back to the name field, so that Return sends the form from there.
  t.tap(By::label("Who it\u2019s for"));
  t.key("Return");
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("Invite code ready")); }));
  // Exactly one request also shows that the Return pressed before the tick was not kept and sent
  // later.
  ASSERT_EQ(server.state().inviteRequests.size(), 1U);
  const auto& sent = server.state().inviteRequests[0];
  EXPECT_EQ(sent["forName"], "Cy");
  // The choice "1 month" travels as the short form "1m", just as "Never" goes as "never" in the
  // last test.
  EXPECT_EQ(sent["lasts"], "1m");
  EXPECT_EQ(sent["rightsAgreed"], 3);
  EXPECT_EQ(sent["access"]["write"], "missing");
  EXPECT_EQ(sent["access"]["downloadOffline"], true);
  EXPECT_TRUE(t.exists(By::text("How they join")));
  EXPECT_TRUE(t.exists(By::text("Enter the code above.")));
  t.savePng("kz_code_made.png");
  t.tap(By::label("Done"));
  // The code already exists on the server by now, but the answer comes only when "Done" closes the
  // ready view.
  ASSERT_TRUE(until(t, [&] { return answer->has_value(); }));
  ASSERT_TRUE(answer->value());
  EXPECT_EQ((*answer)->value().forName, "Cy");
}

TEST_F(KzMakeCodeTest, AStatementThatCannotBeReadLeavesOnlyCancel) {
  // The status is 200, so the request itself succeeds and only reading the body as a statement
  // fails.
  server.state().overrides["rights-statement"] = net::ServerResponse::text(200, "<html>down</html>", "text/html");
  auto kz = source();
  view::Tester t(opening(kz), {.size = {1000, 1000}, .clock = &clock});
  t.tap(By::text("Open"));
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("Can\u2019t reach Home Music.")); }))
      << testing::PrintToString(t.texts());
  EXPECT_FALSE(t.exists(By::label("I have the right to share this music")));
  t.key("Return");
  EXPECT_TRUE(server.state().inviteRequests.empty());
  t.tap(By::label("Cancel"));
  ASSERT_TRUE(until(t, [&] { return answer->has_value(); }));
  EXPECT_FALSE(answer->value());
}

TEST_F(KzMakeCodeTest, AFailureKeepsTheFormAndNeverSendsNoAccessWithoutTheFeature) {
  server.state().features.erase("access");
  // The form sends back the version of the statement it fetched: 4 here, where the first test
  // sends 3.
  server.state().rightsVersion = 4;
  auto kz = source();
  view::Tester t(opening(kz), {.size = {1000, 1000}, .clock = &clock});
  t.tap(By::text("Open"));
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("Your music stays yours.")); }));
  EXPECT_FALSE(t.exists(By::text("Access")));
  t.tap(By::text("Never"));
  t.tap(By::text("I have the right to share this music"));
  // Set only after the statement has been read, so that just the request for the code is refused.
  server.state().overrides["invites"] = support::kzRefusal(409, "rights.not-agreed", "Agree to the new statement.");
  t.tap(By::label("Make code"));
  // For this refusal the form shows a sentence of its own and not the server's "Agree to the new
  // statement."
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("The rights statement has changed. Read it again.")); }));
  // The tick stays, so the second "Make code" works without agreeing again.
  EXPECT_TRUE(agreed(t));
  server.state().overrides.erase("invites");
  t.tap(By::label("Make code"));
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("Doesn\u2019t expire, but works once")); }));
  // Comparing the whole body shows that a blank name and the unsupported access are left out
  // altogether and not sent as empty or null.
  EXPECT_EQ(base::json::dump(server.state().inviteRequests.back()), R"({"lasts":"never","rightsAgreed":4})");
}

}  // namespace
}  // namespace ui::kzserver::fixture
