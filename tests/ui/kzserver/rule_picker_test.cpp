// The rule picker over the stand-in: one search for a burst of typing, the highlight on the first result without
// a rule and Enter adding it, the kind changed, the texts that follow the kind and effect, and a failed search.
#include "ui/kzserver/rule_picker.hpp"

#include <gtest/gtest.h>

#include "access_fixture.hpp"

namespace ui::kzserver::fixture {
namespace {

using backends::kzserver::KzAccessRule;
using backends::kzserver::KzRuleKind;
using namespace std::chrono_literals;
using view::By;

class KzRulePickerTest : public KzAccessUiTest {
 protected:
  view::View opening(std::vector<KzAccessRule> rules, Answer<KzAccessRule> answer) {
    auto kz = source();
    return window([=](view::Context& c) { base::spawn(keep(answer.kept, showKzRulePicker(c, kz, rules))); });
  }
};

TEST_F(KzRulePickerTest, TypingSendsOneSearchAndEnterAddsTheFirstResultWithoutARule) {
  Answer<KzAccessRule> answer;
  const KzAccessRule alphaHidden{.show = false, .kind = KzRuleKind::artist, .id = alpha, .name = "Alpha"};
  view::Tester t(opening({alphaHidden}, answer), {.size = {1100, 900}});
  t.tap(By::text("Open"));
  EXPECT_TRUE(t.exists(By::text("Find an artist")));
  EXPECT_TRUE(t.exists(By::text("They won\u2019t see anything that matches.")));

  // The field has the focus; a burst of typing sends one search for the text as it stands.
  t.type("al");
  t.advance(100ms);
  t.type("p");
  t.advance(249ms);
  EXPECT_EQ(requestsTo("GET", "search"), 0U);
  t.advance(1ms);
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("Already hidden")); })) << ::testing::PrintToString(t.texts());
  EXPECT_EQ(requestsTo("GET", "search"), 1U);
  EXPECT_EQ(server.requests().back().queryValue("q"), "alp");
  // Two libraries answer, so each result names its own.
  EXPECT_TRUE(t.exists(By::text("Talk")));
  t.settle();
  t.savePng("rule_picker.png");

  // The effect is the one chosen when the result is picked. Arrow Up on the first result keeps it there, on the
  // taken one, where Enter adds nothing; Arrow Down on the last keeps it too.
  t.tap(By::text("Show only"));
  EXPECT_TRUE(t.exists(By::text("They\u2019ll see only what your Show rules match.")));
  t.tap(By::label("Find an artist"));
  t.key("Up");
  t.key("Up");
  t.key("Return");
  t.pump();
  EXPECT_FALSE(answer.given());
  t.key("Down");
  t.key("Down");
  t.key("Return");
  ASSERT_TRUE(until(t, [&] { return answer.given(); }));
  ASSERT_TRUE(answer.value());
  EXPECT_EQ(*answer.value(),
            (KzAccessRule{.show = true, .kind = KzRuleKind::artist, .id = alpine, .name = "Alpine Choir"}));
}

TEST_F(KzRulePickerTest, ChangingTheKindEmptiesTheSearchAndAFailedSearchSaysSo) {
  Answer<KzAccessRule> answer;
  view::Tester t(opening({}, answer), {.size = {1100, 900}});
  t.tap(By::text("Open"));
  t.type("zz");
  t.advance(250ms);
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("No artists match \u201czz\u201d")); }));

  t.tap(By::label("Genre"));
  EXPECT_FALSE(t.exists(By::textContaining("match \u201c")));
  EXPECT_TRUE(t.exists(By::text("Find a genre")));
  // The focus is back in the emptied field.
  const auto* focused = t.focusedSemantics();
  ASSERT_NE(focused, nullptr);
  EXPECT_EQ(focused->label, "Find a genre");
  t.type("  ");
  t.advance(250ms);
  t.pump();
  EXPECT_EQ(requestsTo("GET", "genres"), 0U);
  t.type("J");
  t.advance(250ms);
  ASSERT_TRUE(until(t, [&] { return t.exists(By::label("Jazz")); }));

  server.state().overrides["genres"] = net::ServerResponse::json(200, R"({"items": "Jazz"})");
  t.type("a");
  t.advance(250ms);
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("Can\u2019t reach Home Music.")); }));
  server.state().overrides["genres"] = support::kzRefusal(403, "auth.owner-only", "Only the owner");
  t.key("BackSpace");
  t.advance(250ms);
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("Only the server's owner can do that.")); }));

  t.tap(By::label("Cancel"));
  ASSERT_TRUE(until(t, [&] { return answer.given(); }));
  EXPECT_FALSE(answer.value());
}

TEST_F(KzRulePickerTest, ClearingTheFieldDropsTheAnswerOfASearchUnderWay) {
  Answer<KzAccessRule> answer;
  view::Tester t(opening({}, answer), {.size = {1100, 900}});
  t.tap(By::text("Open"));
  t.type("alp");
  t.advance(250ms);
  // Emptied before the answer comes: it is dropped, and nothing shows.
  t.key("BackSpace");
  t.key("BackSpace");
  t.key("BackSpace");
  // A new text whose own search has not started yet: the old answer must not show under it.
  t.type("x");
  ASSERT_TRUE(until(t, [&] { return requestsTo("GET", "search") == 1; }));
  for (int i = 0; i < 20; ++i) {
    base::runUntil([] { return false; }, 5ms);
    t.pump();
  }
  EXPECT_FALSE(t.exists(By::label("Alpha")));
}

}  // namespace
}  // namespace ui::kzserver::fixture
