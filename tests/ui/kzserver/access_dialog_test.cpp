// The access dialog over the stand-in: templates chosen when equal, saved as, overwritten and deleted, rules this
// app cannot read kept byte for byte through the editor and a save, no templates without the server's "access"
// feature, and a save that fails keeping the dialog open with the edits.
#include "ui/kzserver/access_dialog.hpp"

#include <gtest/gtest.h>

#include "access_fixture.hpp"
#include "backends/kzserver/kz_error.hpp"
#include "backends/remote/format_error.hpp"
#include "base/completer.hpp"
#include "base/json.hpp"

namespace ui::kzserver::fixture {
namespace {

using backends::kzserver::KzAccess;
using backends::kzserver::KzRuleKind;
using backends::kzserver::KzWrite;
using base::Json;
using view::By;

class KzAccessDialogTest : public KzAccessUiTest {
 protected:
  /// The dialog opened over the window for `access`, answering into `answer`.
  view::View opening(KzAccess access, std::shared_ptr<KzServerBackend> kz, Answer<KzAccess> answer,
                     KzSaveAccess save = nullptr) {
    // Everything is captured by copy because the lambda runs on the tap, after opening() has
    // returned. The copied answer still holds the same shared slot, so the test sees what the
    // dialog writes.
    return window([=](view::Context& c) {
      base::spawn(keep(answer.kept, showKzAccessDialog(c, access, kz, "Access for Bea", save)));
    });
  }

  // A control without semantics counts as unchecked, so a false alone does not tell a missing
  // state from an unticked one.
  bool checked(view::Tester& t, const std::string& label) {
    const auto* semantics = t.one(By::label(label)).semantics();
    return semantics != nullptr && semantics->checked == true;
  }
};

// It leaves downloadFile false, which the first test turns on to make the access differ from its
// template.
Json friends() {
  return Json::parse(R"({"write":"missing","delete":false,"downloadOffline":true,"downloadFile":false,"rules":[]})");
}

TEST_F(KzAccessDialogTest, TemplatesAreChosenWhenEqualAndSavedAsOverwrittenAndDeleted) {
  server.addAccessTemplate("Kids", KzAccess::listenOnly().toJson());
  // Two templates hold the same access, so equality alone cannot decide between them. The id is
  // kept to show later that the overwrite hit this one.
  const auto friendsId = server.addAccessTemplate("Friends", friends());
  server.addAccessTemplate("Friends again", friends());
  auto kz = source();
  Answer<KzAccess> answer;
  // The access handed over names no template, so the match can only come from comparing its
  // values.
  view::Tester t(opening(KzAccess::fromJson(friends()), kz, answer), {.size = {1100, 900}});
  t.tap(By::text("Open"));

  // The first equal template in the server's order.
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("From \u201cFriends\u201d")); })) << shown(t);
  // This turns downloadFile on, so the access no longer equals either of the two templates made
  // from friends().
  t.tap(By::label("Save the files"));
  ASSERT_TRUE(t.exists(By::text("From \u201cFriends\u201d, changed")));
  t.tap(By::label("From \u201cFriends\u201d, changed"));
  EXPECT_TRUE(t.exists(By::text("Start from")));
  // A changed access equals no entry, so none is ticked, yet saving and deleting still act on the
  // template it started from.
  EXPECT_FALSE(checked(t, "Friends"));
  EXPECT_FALSE(checked(t, "Listen only"));
  EXPECT_TRUE(t.exists(By::text("Delete \u201cFriends\u201d")));
  t.settle();
  t.savePng("access_dialog_changed.png");
  t.tap(By::text("Save these to \u201cFriends\u201d"));
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("From \u201cFriends\u201d")); }));
  t.settle();
  // "Kids" is at 0, so index 1 is "Friends". The same id there means the template was changed in
  // place and not deleted and added again.
  EXPECT_EQ(server.state().accessTemplates[1]["id"], friendsId);
  EXPECT_EQ(server.state().accessTemplates[1]["access"]["downloadFile"], true);

  // Saved as a new template, its name trimmed; Save waits for a name that is not blank.
  t.tap(By::label("From \u201cFriends\u201d"));
  EXPECT_TRUE(checked(t, "Friends"));
  t.tap(By::text("Save as a template\u2026"));
  ASSERT_TRUE(t.exists(By::text("Start the next code or person from it. Each gets a copy.")));
  t.type("   ");
  t.tap(By::label("Save"));
  EXPECT_TRUE(t.exists(By::label("Name")));
  // Nothing clears the three blanks typed before, so the name has blanks on both sides when Return
  // saves it.
  t.type("Weekend  ");
  t.key("Return");
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("From \u201cWeekend\u201d")); })) << shown(t);
  t.settle();
  ASSERT_EQ(server.state().accessTemplates.size(), 4U);
  EXPECT_EQ(server.state().accessTemplates[3]["name"], "Weekend");

  t.tap(By::label("From \u201cWeekend\u201d"));
  t.tap(By::text("Delete \u201cWeekend\u201d"));
  // The button falls back to "Templates" although "Friends" still holds an equal access: deleting
  // the chosen template drops the choice and does not look for another match.
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("Templates")); }));
  t.settle();
  EXPECT_EQ(server.state().accessTemplates.size(), 3U);

  // Listen only clears the choice and starts from nothing; Done answers without a call.
  t.tap(By::label("Templates"));
  t.tap(By::text("Listen only"));
  t.settle();
  EXPECT_TRUE(t.exists(By::text("Templates")));
  t.tap(By::label("Templates"));
  EXPECT_TRUE(checked(t, "Listen only"));
  // "Kids" was stored with exactly the listenOnly() access, yet it stays unticked, because
  // choosing "Listen only" leaves no template chosen.
  EXPECT_FALSE(checked(t, "Kids"));
  t.key("Escape");
  t.settle();
  const auto before = server.requests().size();
  t.tap(By::label("Done"));
  ASSERT_TRUE(until(t, [&] { return answer.given(); }));
  // An empty optional never equals a value, so this also fails if the dialog had answered as
  // cancelled.
  EXPECT_EQ(answer.value(), KzAccess::listenOnly());
  EXPECT_EQ(server.requests().size(), before);
}

TEST_F(KzAccessDialogTest, RulesThisAppCannotReadComeBackByteForByteThroughTheEditorAndASave) {
  // The nested array, the fraction and the null would show up a rule that was taken apart and
  // rebuilt with something lost.
  const std::string unknown = R"({"effect":"show","kind":"mood","id":"calm","weights":[0.5,{"x":null}]})";
  // The unreadable rule stands between two readable ones, so the expected order after the save
  // shows where it ends up.
  const auto person =
      Json::parse(R"({"write":"none","delete":false,"downloadOffline":false,"downloadFile":false,)"
                  R"("rules":[{"effect":"hide","kind":"genre","id":"Jazz","name":"Jazz"},)" +
                  unknown + R"(,{"effect":"show","kind":"artist","id":")" + alpha + R"(","name":"Alpha"}]})");
  const auto keptIn = server.addAccessTemplate("Bea", person);
  auto kz = source();
  KzSaveAccess save = [kz, keptIn](KzAccess access) -> base::Task<> {
    // The inner lambda captures nothing, because it is a temporary that is gone when the task
    // resumes. Its parameters are copied into the coroutine's own frame and live as long as the
    // task.
    return [](std::shared_ptr<KzServerBackend> kz, std::string id, KzAccess access) -> base::Task<> {
      co_await kz->updateAccessTemplate(id, access);
    }(kz, keptIn, access);
  };
  Answer<KzAccess> answer;
  view::Tester t(opening(KzAccess::fromJson(person), kz, answer, save), {.size = {1100, 900}});
  t.tap(By::text("Open"));
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("From \u201cBea\u201d")); }));
  EXPECT_TRUE(t.exists(By::text("1 rule this app can\u2019t show")));
  EXPECT_TRUE(t.exists(By::text("Kept as they are")));

  // Flip the genre, take the artist away, and add an album through the picker.
  t.tap(By::label("Hide: tap to show it instead"));
  t.tap(By::label("Remove rule: show Alpha"));
  t.tap(By::label("Add a rule"));
  t.tap(By::label("Album"));
  t.type("fir");
  t.advance(std::chrono::milliseconds(250));
  ASSERT_TRUE(until(t, [&] { return t.exists(By::label("First")); }));
  t.key("Return");
  ASSERT_TRUE(until(t, [&] { return !t.exists(By::text("Choose a result to add it.")); }));
  EXPECT_TRUE(t.exists(By::text("Album")));
  t.tap(By::label("Save"));
  ASSERT_TRUE(until(t, [&] { return answer.given(); }));

  const auto& stored = server.state().accessTemplates[0]["access"];
  // Comparing the dumped text makes the order of keys and the form of numbers count too. The
  // readable rules come first, with the new album starting as "hide", and the unreadable one moves
  // to the end.
  EXPECT_EQ(base::json::dump(stored["rules"]), R"([{"effect":"show","kind":"genre","id":"Jazz","name":"Jazz"},)"
                                               R"({"effect":"hide","kind":"album","id":")" +
                                                   album + R"(","name":"First"},)" + unknown + "]");
  ASSERT_TRUE(answer.value());
  EXPECT_EQ(answer.value()->unknownRules.size(), 1U);
  // Three rules came in; the artist went and the album was added, which makes two readable ones
  // beside the one kept apart.
  EXPECT_EQ(answer.value()->rules.size(), 2U);
}

TEST_F(KzAccessDialogTest, WithoutTheAccessFeatureThereAreNoTemplatesAndAFailedSaveKeepsTheEdits) {
  server.state().features.erase("access");
  auto kz = source();
  // The test decides when and how each save ends. The pointer is shared with the callback, and the
  // optional lets each Save put a fresh completer in place of the finished one.
  auto pending = std::make_shared<std::optional<base::Completer<void>>>();
  KzSaveAccess save = [pending](KzAccess) {
    pending->emplace();
    return (*pending)->task();
  };
  Answer<KzAccess> answer;
  const KzAccess jazzHidden{.rules = {{.show = false, .kind = KzRuleKind::genre, .id = "Jazz", .name = "Jazz"}}};
  view::Tester t(opening(jazzHidden, kz, answer, save), {.size = {1100, 900}});
  t.tap(By::text("Open"));
  ASSERT_TRUE(t.exists(By::text("They can always browse and play anything they can see.")));
  t.pump();
  EXPECT_FALSE(t.exists(By::label("Templates")));
  // Without the feature the dialog does not even ask for templates, so this is more than a hidden
  // button.
  EXPECT_EQ(requestsTo("GET", "access-templates"), 0U);

  t.tap(By::label("Anything"));
  t.tap(By::label("Save"));
  // No wait is needed: the save cannot end until the test completes or fails it.
  ASSERT_TRUE(t.exists(By::text("Saving\u2026")));
  // Busy: the editor changes nothing, and only Cancel acts.
  t.tap(By::label("Delete"));
  t.tap(By::label("No"));
  t.tap(By::label("Hide: tap to show it instead"));
  t.tap(By::label("Remove rule: hide Jazz"));
  EXPECT_TRUE(t.exists(By::label("Hide: tap to show it instead")));
  EXPECT_FALSE(t.one(By::label("Add a rule")).semantics()->enabled);
  (*pending)->fail(std::make_exception_ptr(backends::remote::FormatError("unreadable")));
  // An error that is not the server's own refusal gets a general sentence with the server's name.
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("Can\u2019t reach Home Music.")); }));
  EXPECT_TRUE(t.exists(By::text("Save")));
  EXPECT_TRUE(t.one(By::label("Anything")).semantics()->checked == true);
  // "Delete" was tapped while the save ran, so an unticked box shows that the tap was dropped and
  // not merely delayed.
  EXPECT_FALSE(t.one(By::label("Delete")).semantics()->checked == true);

  t.tap(By::label("Save"));
  (*pending)->fail(std::make_exception_ptr(
      backends::kzserver::KzServerException(403, "auth.owner-only", "Only the server's owner can do that.")));
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("Only the server's owner can do that.")); }));
  EXPECT_FALSE(t.exists(By::text("Can\u2019t reach Home Music.")));

  t.tap(By::label("Save"));
  (*pending)->complete();
  ASSERT_TRUE(until(t, [&] { return answer.given(); }));
  ASSERT_TRUE(answer.value());
  // Only `write` differs from the start, so the edit made before the first failure lasted through
  // both and none of the busy taps left a trace.
  EXPECT_EQ(*answer.value(), jazzHidden.copyWith({.write = KzWrite::anything}));
}

TEST_F(KzAccessDialogTest, ReachesEveryControlFromTheKeyboardAndCancelAnswersNone) {
  auto kz = source();
  Answer<KzAccess> answer;
  const KzAccess access{.rules = {{.show = false, .kind = KzRuleKind::genre, .id = "Jazz", .name = "Jazz"}}};
  view::Tester t(opening(access, kz, answer), {.size = {1100, 900}});
  t.tap(By::text("Open"));
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("Templates")); }));
  // The loop below asks only that each control is among the stops, in whatever order. With no save
  // callback the last button reads "Done" and not "Save".
  const auto stops = t.tabCycle();
  for (const auto* name :
       {"No", "Missing only", "Anything", "Delete", "Download for offline listening", "Save the files",
        "Hide: tap to show it instead", "Remove rule: hide Jazz", "Add a rule", "Templates", "Cancel", "Done"})
    EXPECT_NE(std::find(stops.begin(), stops.end(), name), stops.end())
        << name << " in " << ::testing::PrintToString(stops);
  t.settle();
  t.savePng("access_dialog.png");
  t.tap(By::label("Templates"));
  t.settle();
  t.savePng("access_dialog_templates.png");
  t.key("Escape");
  t.resize({800, 600});
  t.settle();
  t.savePng("access_dialog_small.png");
  t.tap(By::label("Cancel"));
  ASSERT_TRUE(until(t, [&] { return answer.given(); }));
  // given() is already true here, so the empty inner value means cancelled and not still open.
  EXPECT_FALSE(answer.value());
}

}  // namespace
}  // namespace ui::kzserver::fixture
