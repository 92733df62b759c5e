// The tag field and its completions: names split from typed and pasted text, the caller's value kept in step,
// chips removed by key, library spellings winning, and the order and keys of the completion list.
#include "ui/fx/tag_field.hpp"

#include <gtest/gtest.h>

#include "base/task.hpp"
#include "support/fake_source.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/menu.hpp"
#include "ui/fx/suggestions.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/overlay.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace fx {
namespace {

using view::By;

// Each group keeps the order of the items: "Rockabilly" precedes "Rock" because it was given
// first, though "Rock" is the exact match. That exact match is also why no add-new line follows
// here.
TEST(Suggestions, LinesStartThenWordThenContain) {
  const std::vector<std::string> items = {"Hard Rock", "Prock", "Rockabilly", "Rock", "Jazz"};
  const auto lines = suggestionLines("rock", items, {}, tagKey, true, false);
  EXPECT_EQ(lines, (std::vector<SuggestionLine>{{"Rockabilly"}, {"Rock"}, {"Hard Rock"}, {"Prock"}}));
  // Nothing matches, so the typed text itself comes back as the one line, with its add-new flag
  // set.
  EXPECT_EQ(suggestionLines("ambi", items, {}, tagKey, true, false), (std::vector<SuggestionLine>{{"ambi", true}}));
  // A skipped key is never offered and counts as an exact match (no add-new line).
  EXPECT_EQ(suggestionLines("jazz", items, {"jazz"}, tagKey, true, false), std::vector<SuggestionLine>{});
  EXPECT_TRUE(suggestionLines("  ", items, {}, tagKey, true, false).empty());
  // With the last two flags turned round, a blank query lists every item instead of none.
  EXPECT_EQ(suggestionLines("", items, {}, tagKey, false, true).size(), items.size());
  std::vector<std::string> many(150, "Pop");
  // The matches stop at 100 and are not merged, though all 150 are the same name. "p" is not the
  // key of "Pop", so the add-new line comes on top: 100 + 1.
  EXPECT_EQ(suggestionLines("p", many, {}, nameKey, true, false).size(), 101u);
}

// Two spellings are the same tag when their keys are equal, so case, hyphen against space and "&"
// against "and" make no difference. A name made only of punctuation is trimmed but keeps its
// marks, so its key is not empty.
TEST(TagKeys, SpellingsAndSplitting) {
  EXPECT_EQ(tagKey("Hip-Hop"), tagKey("hip hop"));
  EXPECT_EQ(tagKey("R&B"), tagKey("R and B"));
  EXPECT_EQ(tagKey(" -- "), "--");
  // With tag keys both "," and ";" split. Empty pieces are dropped, and of names with equal keys
  // the first spelling stays.
  EXPECT_EQ(splitTags("Jazz, Soul; jazz;;", true), (std::vector<std::string>{"Jazz", "Soul"}));
  // Without them only ";" splits, so "Jazz, Soul" is one name and "jazz" no longer repeats
  // anything.
  EXPECT_EQ(splitTags("Jazz, Soul; jazz", false), (std::vector<std::string>{"Jazz, Soul", "jazz"}));
}

// Holds one tag field in a small window together with the controller it edits. Members are
// initialised in the order they are declared, and the tester's view is built with the controller,
// so `value` has to stay above `tester`.
struct Field {
  std::shared_ptr<view::TextController> value;
  view::Tester tester;
  Field(std::string text, bool tagKeys, std::vector<std::string> suggestions = {}, view::Action onTapOutside = {})
      : value(std::make_shared<view::TextController>(std::move(text))),
        tester(view::Overlay{.child = view::Box{.padding = view::Insets::all(12),
                                                .align = view::Alignment::topLeft(),
                                                .fill = theme::builtInTheme().colors.base,
                                                .child = view::Box{.width = 360,
                                                                   .child = FxTagField{.controller = value,
                                                                                       .suggestions = suggestions,
                                                                                       .hint = "Add a genre",
                                                                                       .tagKeys = tagKeys,
                                                                                       .label = "Genres",
                                                                                       .onTapOutside = onTapOutside}}}},
               {.size = {420, 300}}) {}
  // Reads the chips from the texts on screen, leaving out the hint and the add-new line.
  // Completions are not filtered out, so call it only while the list shows no library names. Text
  // still in the input does not count as a chip.
  std::vector<std::string> chips() {
    std::vector<std::string> out;
    for (auto& t : tester.texts()) {
      if (t != "Add a genre" && !t.starts_with("Add \u201C")) out.push_back(t);
    }
    return out;
  }
  // Typing and keys need the input focused, so call this first.
  void focus() { tester.tap(By::label("Genres")); }
};

TEST(TagField, StoredTextBecomesChipsAndTheValueFollowsEachEdit) {
  Field f("Rock; Pop; rock", true);
  EXPECT_EQ(f.chips(), (std::vector<std::string>{"Rock", "Pop"}));
  EXPECT_EQ(f.value->text(), "Rock; Pop; rock");  // unchanged until the next edit
  f.focus();
  f.tester.type("c");
  // The first edit rewrites the whole value from the chips plus the unfinished input: the repeated
  // "rock" goes and "c" is already included.
  EXPECT_EQ(f.value->text(), "Rock; Pop; c");
  f.tester.key("BackSpace");
  EXPECT_EQ(f.value->text(), "Rock; Pop");
  f.tester.key("BackSpace");  // the input is empty: the last chip goes
  EXPECT_EQ(f.chips(), (std::vector<std::string>{"Rock"}));
  EXPECT_EQ(f.value->text(), "Rock");
  // A change from outside replaces the chips.
  f.value->setText("Ambient; Drone");
  // The chips are read from the screen, so the new text needs a frame before they can be checked.
  f.tester.pump();
  EXPECT_EQ(f.chips(), (std::vector<std::string>{"Ambient", "Drone"}));
  f.tester.savePng("tag_field.png");
}

TEST(TagField, PastingSplitsAtTheSeparators) {
  Field f("", false);
  f.focus();
  f.tester.setClipboard("A; B; C");
  f.tester.key("v", {.control = true});
  // Only names followed by a separator become chips. "C" stays in the input, yet the value already
  // counts it.
  EXPECT_EQ(f.chips(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(f.value->text(), "A; B; C");
  // Without tag keys a comma is part of a name.
  f.tester.key("Return");
  f.tester.type("Jazz, Soul,");
  EXPECT_EQ(f.value->text(), "A; B; C; Jazz, Soul,");
  f.tester.key("Return");
  EXPECT_EQ(f.chips().back(), "Jazz, Soul,");
}

TEST(TagField, TheLibrarysSpellingWinsAndKnownNamesAreNotAddedTwice) {
  Field f("Jazz", true, {"Hip-Hop", "Jazz"});
  f.focus();
  // The typed words differ from "Hip-Hop" as text but share its key, so the completion matches and
  // its spelling is the one added.
  f.tester.type("hip hop");
  EXPECT_TRUE(f.tester.exists(By::text("Hip-Hop")));  // the completion shows
  f.tester.savePng("tag_suggestions.png");
  f.tester.key("Return");
  EXPECT_EQ(f.chips(), (std::vector<std::string>{"Jazz", "Hip-Hop"}));
  // A typed comma finishes the name before it, so both names become chips without Enter and no
  // separator is left at the end of the value.
  f.tester.type("Soul, Funk,");
  EXPECT_EQ(f.value->text(), "Jazz; Hip-Hop; Soul; Funk");
  f.tester.type("JAZZ");
  f.tester.key("Escape");  // no completion line: Enter adds the typed text, which is there already
  f.tester.key("Return");
  EXPECT_EQ(f.value->text(), "Jazz; Hip-Hop; Soul; Funk");
}

TEST(TagField, PressesOutsideTheFieldAndItsCompletionsReachTheCaller) {
  int outside = 0;
  Field f("Jazz", true, {"Hip-Hop", "Jazz"}, [&] { ++outside; });
  f.focus();
  f.tester.type("hip");
  // "hip" does not match the suggestion "Jazz", so the chip is what this finds.
  f.tester.tap(By::text("Jazz"));  // a chip is part of the field
  // The completion also counts as inside, and picking it replaces the typed "hip" rather than
  // adding to it.
  f.tester.tap(By::text("Hip-Hop"));
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(f.chips(), (std::vector<std::string>{"Jazz", "Hip-Hop"}));
  // The field spans x = 12 to 372, so x = 400 is beside it.
  f.tester.tapAt({400, 280});
  EXPECT_EQ(outside, 1);
}

TEST(Suggestions, DownOpensTheWholeListArrowsWrapAndNearTheBottomItOpensAbove) {
  std::vector<std::string> genres;
  for (int i = 1; i <= 12; ++i) genres.push_back("Genre " + std::to_string(i));
  auto value = std::make_shared<view::TextController>();
  // Builds the same field at a chosen height. Both trees share `value`, so a name picked in the
  // first would show up as a chip in the second unless it is cleared.
  auto field = [&](double top) -> view::View {
    return view::Overlay{
        .child = view::Box{
            .padding = {12, top, 12, 12},
            .align = view::Alignment::topLeft(),
            .child = view::Box{
                .width = 360,
                .child = FxTagField{.controller = value, .suggestions = genres, .tagKeys = true, .label = "Genres"}}}};
  };
  view::Tester t(field(12), {.size = {420, 600}});
  t.tap(By::label("Genres"));
  ASSERT_TRUE(t.key("Down"));  // a blank input: the whole list
  const auto first = t.rectOf(By::text("Genre 1"));
  EXPECT_GT(first.top(), t.rectOf(By::type<FxTagField>()).bottom());
  // Rows are 32 px high, so the twelfth starts 11 × 32 = 352 px below the first, well past the 256
  // px shown. `first` is measured before any scrolling and stays the reference for the check after
  // it.
  const double shownEnd = first.top() + 8 * 32;  // eight rows show; the rest scroll
  EXPECT_GE(t.rectOf(By::text("Genre 12")).top(), shownEnd);
  t.key("Up");  // from the first line round to the last, scrolled into view
  EXPECT_LE(t.rectOf(By::text("Genre 12")).bottom(), shownEnd + 1);
  // Enter takes the highlighted line, which confirms that Up moved the highlight and did not just
  // scroll.
  t.key("Return");
  EXPECT_EQ(value->text(), "Genre 12");

  // With no room below, the list opens above the field.
  value->setText("");
  // At 500 px down a 600 px window less than 100 px is left below, too little for eight rows of 32
  // px.
  t.setRoot(field(500));
  t.tap(By::label("Genres"));
  t.key("Down");
  EXPECT_LT(t.rectOf(By::text("Genre 1")).bottom(), t.rectOf(By::type<FxTagField>()).top());
  t.key("Escape");
  EXPECT_FALSE(t.exists(By::text("Genre 1")));
}

TEST(Suggestions, AMenuOpenedBesideTheFieldClosesTheList) {
  auto value = std::make_shared<view::TextController>();
  // Gives the test the element of the "Field" box, which the menu is opened below.
  view::Handle<> box;
  view::Tester t(
      view::Overlay{
          .child = view::Box{.padding = view::Insets::all(12),
                             .align = view::Alignment::topLeft(),
                             .child = view::Row{.children = {view::Box{.width = 120,
                                                                       .child = view::View(view::Text{"Field", {}})
                                                                                    .withHandle(box)},
                                                             view::Box{.width = 300,
                                                                       .child = FxTagField{.controller = value,
                                                                                           .suggestions = {"Jazz",
                                                                                                           "Jazz Funk"},
                                                                                           .tagKeys = true,
                                                                                           .label = "Genres"}}}}}},
      {.size = {480, 400}});
  t.tap(By::label("Genres"));
  t.type("jaz");
  // "Jazz Funk" is not a chip or typed text, so finding it means that the list is open.
  ASSERT_TRUE(t.exists(By::text("Jazz Funk")));
  // A drop box's menu opens while the input keeps the focus: the completions give way to it.
  base::spawn(showFxMenuBelow(*box.element(), {{.label = "Year", .onTap = [] {}}}));
  // The menu's task was spawned, not awaited, so the test goes on while the menu is open. The
  // frame pumped here shows it and takes the list away.
  t.pump();
  EXPECT_TRUE(t.exists(By::text("Year")));
  EXPECT_FALSE(t.exists(By::text("Jazz Funk")));
}

// Names are trimmed, blank ones dropped, and those differing only in case merged into the first
// spelling: " beta" comes before "BETA", so "beta" stays. Sorting ignores case too; by plain
// character codes "Gamma" would come before "beta".
TEST(KnownNames, DistinctAndSorted) {
  EXPECT_EQ(distinctNames({" beta", "Alpha", "alpha ", "", "Gamma", "BETA"}),
            (std::vector<std::string>{"Alpha", "beta", "Gamma"}));
}

}  // namespace
}  // namespace fx
