// The inline name field: it takes the focus with its text selected, reports once, cuts long input, and stays open
// for a corrected name when the one given is refused.
#include "ui/fx/inline_name.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/keyboard.hpp"
#include "view/semantics.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"
#include "view/text_field.hpp"

namespace fx {
namespace {

using view::By;
using view::View;

/// What the field reported, in order: "done:<name>" and "cancel".
struct Reports {
  // Refused names are kept here too. The tests compare the whole list, so a report made twice
  // fails them as surely as a missing one.
  std::vector<std::string> seen;
  /// Names the receiver refuses (taken by a built-in preset).
  std::vector<std::string> refused;
};

// The callbacks hold `r` by reference, so it must outlive the tester: each test declares its
// Reports first. The Focusable below the field gives a click somewhere else to put the focus.
View field(Reports& r, const std::string& text = "My preset 1") {
  return view::Box{.padding = view::Insets::all(20),
                   .align = view::Alignment::topLeft(),
                   .child = view::Column{
                       .children = {view::Box{.width = 240,
                                              .child = InlineName{.text = text,
                                                                  .label = "New preset name",
                                                                  .onDone =
                                                                      [&r](const std::string& name) {
                                                                        r.seen.push_back("done:" + name);
                                                                        // True accepts the name and ends the field's
                                                                        // reporting; false refuses it and leaves the field
                                                                        // open. With "Rock" refused, "Rock" gives false and
                                                                        // "Rock 2" gives true.
                                                                        return std::find(r.refused.begin(),
                                                                                         r.refused.end(),
                                                                                         name) == r.refused.end();
                                                                      },
                                                                  .onCancel = [&r] { r.seen.push_back("cancel"); }}},
                                    view::Focusable{.builder = [](view::Context&, bool, bool) -> View {
                                      return view::Box{.width = 60, .height = 20, .fill = 0xFF202020};
                                    }}},
                       .gap = 20,
                       .cross = view::CrossAxis::start,
                       .shrink = true}};
}

// Reads what the field tells assistive technology it holds, which can differ from what was
// reported: spaces around a name are still in it.
std::string fieldText(view::Tester& t) { return t.one(By::type<view::TextField>()).semantics()->value; }

TEST(InlineName, ARefusedNameLeavesTheFieldAbleToReportAgain) {
  Reports r{.refused = {"Rock"}};
  view::Tester t(field(r), {.size = {320, 160}});
  t.settle();
  // Focused at once with the whole text selected: typing replaces it.
  t.type("Rock");
  // The receiver answers false here, so the report is recorded but the field must stay open with
  // its text untouched.
  t.key("Return");
  EXPECT_EQ(r.seen, std::vector<std::string>{"done:Rock"});
  EXPECT_EQ(fieldText(t), "Rock");
  // The caret is still at the end after the refusal, so this appends. With the two spaces put in
  // at Home the field holds "  Rock 2  ", and the report must come out trimmed to "Rock 2".
  t.type(" 2  ");
  t.key("Home");
  t.type("  ");
  t.key("Return");
  EXPECT_EQ(r.seen, (std::vector<std::string>{"done:Rock", "done:Rock 2"}));
  // Taken: later triggers report nothing more.
  t.key("Return");
  // An accepted name also rules out a later cancel, not just a second name.
  t.key("Escape");
  EXPECT_EQ(r.seen.size(), 2u);
}

TEST(InlineName, EscapeAndBlankNamesCancelOnceAndRemovalReportsNothing) {
  Reports r;
  view::Tester t(field(r), {.size = {320, 160}});
  t.settle();
  t.key("Escape");
  // The focus loss that follows (a click elsewhere) is ignored.
  t.tapAt(t.rectOf(By::type<view::Focusable>()).center());
  EXPECT_EQ(r.seen, std::vector<std::string>{"cancel"});

  Reports blank;
  view::Tester b(field(blank, "x"), {.size = {320, 160}});
  b.settle();
  // This replaces the selected "x". Trimmed, nothing is left, so Return counts as a cancel and the
  // receiver is never asked about an empty name.
  b.type("   ");
  b.key("Return");
  EXPECT_EQ(blank.seen, std::vector<std::string>{"cancel"});

  Reports gone;
  view::Tester g(field(gone, "Jazz"), {.size = {320, 160}});
  g.settle();
  g.type("Swing");
  // The field is removed with "Swing" typed but not committed. The pump gives a report put off
  // until after the removal the chance to show up, so the empty list below covers that too.
  g.setRoot(view::Box{.child = view::Text{"closed"}});
  g.pump();
  EXPECT_TRUE(gone.seen.empty());
}

TEST(InlineName, AFocusLossCommitsAndLongInputIsCut) {
  Reports r;
  view::Tester t(field(r), {.size = {320, 160}});
  t.settle();
  // `field` sets no `maxLength`, so the default cut applies: of 70 characters typed, the first 60
  // stay.
  t.type(std::string(70, 'a'));
  EXPECT_EQ(fieldText(t), std::string(60, 'a'));
  // No key is pressed: moving the focus to the box is what commits, and the name reported is the
  // one already cut.
  t.tapAt(t.rectOf(By::type<view::Focusable>()).center());
  EXPECT_EQ(r.seen, std::vector<std::string>{"done:" + std::string(60, 'a')});
}

/// A folder name field of the presets panel, which reports what was typed (or none) to `named`.
View folderField(std::vector<std::optional<std::string>>& named, const std::string& text = "New folder") {
  return view::Box{
      .padding = view::Insets::all(20),
      .align = view::Alignment::topLeft(),
      .child = view::Column{.children = {view::Box{.width = 240,
                                                   .child = InlineName{.text = text,
                                                                       .label = "Folder name",
                                                                       .onNamed =
                                                                           [&named](std::optional<std::string> name) {
                                                                             // Unlike `onDone`, this callback returns nothing, so
                                                                             // a name cannot be refused, and a cancel arrives as
                                                                             // an empty optional instead of through a callback of
                                                                             // its own.
                                                                             named.push_back(std::move(name));
                                                                           },
                                                                       .maxLength = 120}},
                                         view::Focusable{.builder = [](view::Context&, bool, bool) -> View {
                                           return view::Box{.width = 60, .height = 20, .fill = 0xFF202020};
                                         }}},
                            .gap = 20,
                            .cross = view::CrossAxis::start,
                            .shrink = true}};
}

TEST(InlineName, AsTypedItReportsOnceAndCommitsWhenItGoesAway) {
  // Shared by reference with all three testers below. Declared before them, it is destroyed after
  // them, so a field that commits while being torn down still has somewhere to write.
  std::vector<std::optional<std::string>> named;
  view::Tester t(folderField(named), {.size = {320, 160}});
  t.settle();
  t.key("Escape");
  // Escape has already reported, so this focus loss must not add "New folder" as a second entry.
  t.tapAt(t.rectOf(By::type<view::Focusable>()).center());
  EXPECT_EQ(named, (std::vector<std::optional<std::string>>{std::nullopt}));

  // Spaces go as typed; the receiver judges them.
  named.clear();
  view::Tester spaces(folderField(named), {.size = {320, 160}});
  spaces.settle();
  spaces.type("  ");
  spaces.key("Return");
  // The same kind of input through `onDone` would have been trimmed to nothing and cancelled.
  EXPECT_EQ(named, (std::vector<std::optional<std::string>>{"  "}));

  // Closed while typing: the text is committed just after the field has gone.
  named.clear();
  view::Tester closed(folderField(named), {.size = {320, 160}});
  closed.settle();
  closed.type("Chill");
  closed.stage().setRoot(view::Box{.child = view::Text{"closed"}});
  // The report must not arrive while the tree is being replaced; it waits for the next pump.
  // Checking before that pump is what pins the order down.
  EXPECT_TRUE(named.empty());
  closed.pump();
  EXPECT_EQ(named, (std::vector<std::optional<std::string>>{"Chill"}));
}

}  // namespace
}  // namespace fx
