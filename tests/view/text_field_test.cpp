// Text fields: typing, word motion and selection, clipboard, undo, input methods, pointer selection, forms.
#include "view/text_field.hpp"

#include <gtest/gtest.h>

#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/semantics.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace view {
namespace {

struct Fixture {
  std::shared_ptr<TextController> text = std::make_shared<TextController>();
  std::vector<std::string> submitted;
  View field(bool obscured = false, bool multiline = false) {
    return Box{.width = 300,
               .align = Alignment::topLeft(),
               .child = TextField{.controller = text,
                                  .style = {.size = 14, .height = 20.0 / 14},
                                  .obscured = obscured,
                                  .multiline = multiline,
                                  .autofocus = true,
                                  .onSubmit = [this](const std::string& s) { submitted.push_back(s); }}};
  }
};

TEST(TextField, TypingWordMotionSelectionClipboardAndUndo) {
  Fixture f;
  Tester t(f.field());
  t.type("hello big world");
  EXPECT_EQ(f.text->text(), "hello big world");
  t.key("Left", {.control = true});
  t.key("Left", {.shift = true, .control = true});
  EXPECT_EQ(f.text->selectedText(), "big ");
  t.key("c", {.control = true});
  EXPECT_EQ(t.clipboard(), "big ");
  t.key("BackSpace");
  EXPECT_EQ(f.text->text(), "hello world");
  t.key("End");
  t.key("v", {.control = true});
  EXPECT_EQ(f.text->text(), "hello worldbig ");
  t.key("BackSpace", {.control = true});  // the word before the caret, and the space after it
  EXPECT_EQ(f.text->text(), "hello ");
  t.key("z", {.control = true});
  EXPECT_EQ(f.text->text(), "hello worldbig ");
  t.key("z", {.control = true});
  EXPECT_EQ(f.text->text(), "hello world");
  t.key("z", {.control = true});
  EXPECT_EQ(f.text->text(), "hello big world");
  t.key("z", {.shift = true, .control = true});
  EXPECT_EQ(f.text->text(), "hello world");
  // The older clipboard keys: Shift+Delete cuts, Shift+Insert pastes.
  t.key("Left", {.shift = true, .control = true});
  t.key("Delete", {.shift = true});
  EXPECT_EQ(f.text->text(), "hello ");
  EXPECT_EQ(t.clipboard(), "world");
  t.key("Home");
  t.key("Insert", {.shift = true});
  EXPECT_EQ(f.text->text(), "worldhello ");
  t.key("z", {.control = true});
  t.key("z", {.control = true});
  EXPECT_EQ(f.text->text(), "hello world");
  t.key("Return");
  EXPECT_EQ(f.submitted, std::vector<std::string>{"hello world"});
  // Characters are whole: a step left over "é" removes both of its bytes.
  f.text->setText("café");
  t.key("BackSpace");
  EXPECT_EQ(f.text->text(), "caf");
}

TEST(TextField, InputMethodComposesThenCommits) {
  Fixture f;
  Tester t(f.field());
  t.type("a");
  t.stage().dispatchTextInput({.preedit = "ˊ", .preeditCursor = 2});
  t.pump();
  EXPECT_EQ(f.text->composing(), "ˊ");
  EXPECT_EQ(f.text->text(), "a");
  t.stage().dispatchTextInput({.commit = "é"});
  t.pump();
  EXPECT_EQ(f.text->composing(), "");
  EXPECT_EQ(f.text->text(), "aé");
}

TEST(TextField, PointerPlacesTheCaretAndSelectsWords) {
  Fixture f;
  f.text->setText("alpha beta gamma");
  Tester t(f.field());
  const Rect r = t.stage().root()->globalRect();
  const Point start{2, 10};
  t.tapAt(start);
  EXPECT_EQ(f.text->caret(), 0);
  // Double click on "beta".
  const double betaX = measureText("alpha be", {.size = 14}).width;
  t.tapAt({betaX, 10});
  t.tapAt({betaX, 10});
  EXPECT_EQ(f.text->selectedText(), "beta");
  // A third click takes the whole line; one after the double-click time places the caret again.
  t.tapAt({betaX, 10});
  EXPECT_EQ(f.text->selectedText(), "alpha beta gamma");
  t.advance(base::Duration(500));
  t.tapAt({betaX, 10});
  EXPECT_EQ(f.text->selectedText(), "");
  t.advance(base::Duration(500));
  t.dragFrom({2, 10}, {measureText("alpha", {.size = 14}).width - 2, 0}, 4);
  EXPECT_EQ(f.text->selectedText(), "alpha");
  (void)r;
  // What is selected is the primary selection, which a middle click puts in where it presses.
  EXPECT_EQ(t.primary(), "alpha");
  t.setPrimary("new ");
  t.press({betaX - measureText("be", {.size = 14}).width, 10}, Button::middle);
  t.release({betaX - measureText("be", {.size = 14}).width, 10}, Button::middle);
  EXPECT_EQ(f.text->text(), "alpha new beta gamma");
}

TEST(TextField, ObscuredRefusesCopyAndMultilineTakesReturn) {
  Fixture secret;
  Tester t(secret.field(true));
  t.type("pässword");
  t.key("a", {.control = true});
  t.key("c", {.control = true});
  EXPECT_EQ(t.clipboard(), "");
  EXPECT_EQ(t.primary(), "");
  EXPECT_EQ(secret.text->text(), "pässword");

  Fixture notes;
  Tester m(notes.field(false, true));
  m.type("one");
  m.key("Return");
  m.type("two");
  EXPECT_EQ(notes.text->text(), "one\ntwo");
  EXPECT_TRUE(notes.submitted.empty());
  m.key("Up");
  m.key("Home");
  EXPECT_EQ(notes.text->caret(), 0);
}

TEST(TextField, TheCaretStopsBlinkingSoAStillWindowDrawsNothing) {
  Fixture f;
  Tester t(f.field());
  t.type("x");
  t.advance(base::Duration(2000));
  EXPECT_GT(t.framesDrawn(), 3u) << "the caret does not blink";
  t.advance(base::Duration(10000));
  const auto frames = t.framesDrawn();
  t.advance(base::Duration(3000));
  EXPECT_EQ(t.framesDrawn(), frames);
}

}  // namespace
}  // namespace view

namespace view {
namespace {

TEST(TextField, SelectableTextCopiesButDoesNotEdit) {
  Tester t(Box{.width = 300, .align = Alignment::topLeft(), .child = SelectableText{"Lyrics line one", {.size = 14}}});
  t.tapAt({2, 8});
  t.key("End", {.shift = true});
  t.key("c", {.control = true});
  EXPECT_EQ(t.clipboard(), "Lyrics line one");
  t.type("x");
  t.key("BackSpace");
  t.key("a", {.control = true});
  t.key("c", {.control = true});
  EXPECT_EQ(t.clipboard(), "Lyrics line one");
}

}  // namespace
}  // namespace view

namespace view {
namespace {

TEST(TextField, FoundByItsLabelAndTypedInto) {
  auto query = std::make_shared<TextController>();
  Tester t(Column{.children = {Box{.height = 30, .child = TextField{.controller = query, .label = "Search"}},
                               Box{.height = 30, .child = TextField{.hint = "Name"}}},
                  .cross = CrossAxis::stretch});
  t.enterText(By::label("Search"), "abba");
  EXPECT_EQ(query->text(), "abba");
  EXPECT_EQ(t.one(By::label("Search")).semantics()->value, "abba");
  EXPECT_TRUE(t.exists(By::label("Name"))) << "a field without a label is called by its hint";
}

TEST(TextField, PressesOutsideAreToldOnlyWhileFocused) {
  auto text = std::make_shared<TextController>();
  int outside = 0;
  const auto field = [&] {
    return View(Column{
        .children = {Box{.height = 30,
                         .child = TextField{.controller = text, .label = "Search", .onTapOutside = [&] { ++outside; }}},
                     Box{.height = 40, .child = Text{"Elsewhere"}},
                     TapRegion{.controller = text, .child = Box{.height = 40, .child = Text{"Its list"}}},
                     TapRegion{.controller = std::make_shared<TextController>(),
                               .child = Box{.height = 40, .child = Text{"Another list"}}}},
        .cross = CrossAxis::stretch});
  };
  Tester t(field());
  t.tap(By::text("Elsewhere"));
  EXPECT_EQ(outside, 0) << "an unfocused field hears nothing";
  t.tap(By::label("Search"));
  t.tap(By::label("Search"));
  t.tap(By::text("Its list"));
  EXPECT_EQ(outside, 0);
  t.tap(By::text("Elsewhere"));
  t.tap(By::text("Another list"));
  EXPECT_EQ(outside, 2);
  t.type("x");
  EXPECT_EQ(text->text(), "x") << "the field keeps the focus";
}

}  // namespace
}  // namespace view

namespace view {
namespace {

// What a reader sees as one character is one step of the caret, one Backspace and one Delete, whatever it is made
// of; a right-to-left run is walked as it shows.
struct Clusters {
  const char* what;
  std::vector<std::string> parts;
  bool mixed = false;
};

const std::vector<Clusters> kClusters = {
    {"a letter and a combining accent", {"e\u0301", "t", "e\u0301"}},
    {"an emoji with a skin tone", {"a", "\U0001F44D\U0001F3FD", "b"}},
    {"flags", {"\U0001F1EB\U0001F1F7", "\U0001F1EF\U0001F1F5"}},
    {"a family joined by zero-width joiners", {"x", "\U0001F468\u200D\U0001F469\u200D\U0001F467", "y"}},
    {"composed Hangul", {"\uD55C", "\uAD6D"}},
    {"Hangul of jamo", {"\u1112\u1161\u11AB", "\u1100\u116E\u11A8"}},
    {"Hebrew with points", {"\u05E9\u05C1\u05B8", "\u05DC", "\u05D5\u05B9", "\u05DD"}},
    {"Arabic", {"\u0633", "\u0644", "\u0627", "\u0645"}},
    {"Latin, Hebrew and digits mixed", {"a", "b", " ", "\u05E9", "\u05DC", " ", "1", "2"}, true},
    {"Hebrew, then Latin", {"\u05E9", "\u05DC", " ", "a", "b"}, true},
};

TEST(TextField, CaretBackspaceAndDeleteTakeWholeCharactersInTheOrderTheyShow) {
  const TextStyle style{.size = 14, .height = 20.0 / 14};
  for (const Clusters& row : kClusters) {
    SCOPED_TRACE(row.what);
    std::string whole;
    std::vector<int> stops{0};
    for (const auto& part : row.parts) stops.push_back(static_cast<int>((whole += part).size()));
    Fixture f;
    Tester t(f.field());
    t.type(whole);  // one key event per code point
    ASSERT_EQ(f.text->text(), whole);
    EXPECT_EQ(f.text->caret(), static_cast<int>(whole.size()));

    // Left to the left edge, then Right across: only stops, from left to right on screen. Text of one direction
    // is walked at every stop; in mixed text two stops may share a place where the runs meet.
    const TextLayout shown(whole, style, {.wrap = false, .ownDirection = true});
    for (std::size_t i = 0; i < stops.size() + 2; ++i) t.key("Left");
    const int leftEdge = f.text->caret();
    std::vector<int> walked{leftEdge};
    for (std::size_t i = 0; i < stops.size() + 2; ++i) {
      t.key("Right");
      if (f.text->caret() != walked.back()) walked.push_back(f.text->caret());
    }
    std::vector<int> sorted = walked;
    std::sort(sorted.begin(), sorted.end());
    if (row.mixed) {
      EXPECT_TRUE(std::includes(stops.begin(), stops.end(), sorted.begin(), sorted.end()))
          << "walked " << ::testing::PrintToString(walked);
      EXPECT_EQ(sorted.front(), 0);
      EXPECT_EQ(sorted.back(), stops.back());
    } else {
      EXPECT_EQ(sorted, stops) << "walked " << ::testing::PrintToString(walked);
    }
    for (std::size_t i = 1; i < walked.size(); ++i)
      EXPECT_GT(shown.caretAt(walked[i]).x, shown.caretAt(walked[i - 1]).x) << "step " << i << " went back on screen";

    // Shift and an arrow select one whole character.
    for (std::size_t i = 0; i < stops.size() + 2; ++i) t.key("Left");
    ASSERT_EQ(f.text->caret(), leftEdge);
    t.key("Right", {.shift = true});
    EXPECT_TRUE(std::find(row.parts.begin(), row.parts.end(), f.text->selectedText()) != row.parts.end())
        << "selected " << ::testing::PrintToString(f.text->selectedText());

    // Backspace at the end and Delete at the start take one character each.
    t.key("End");
    t.key("BackSpace");
    EXPECT_EQ(f.text->text(), whole.substr(0, static_cast<std::size_t>(stops[stops.size() - 2])));
    t.key("Home");
    t.key("Delete");
    EXPECT_EQ(f.text->text(), whole.substr(static_cast<std::size_t>(stops[1]),
                                           static_cast<std::size_t>(stops[stops.size() - 2] - stops[1])));

    // A click anywhere along the text puts the caret at a stop (a line that reads from the right lies against
    // the field's right edge).
    f.text->setText(whole);
    const Rect box = t.rectOf(By::type<TextField>());
    const double from = shown.rightToLeft() ? box.right() - 2 - shown.size().width : box.x;
    for (double x = from; x <= from + shown.size().width + 2; x += 1.5) {
      t.advance(base::Duration(1000));  // a single click each time
      t.tapAt({x, 10});
      EXPECT_TRUE(std::find(stops.begin(), stops.end(), f.text->caret()) != stops.end())
          << "a click at " << x << " put the caret at byte " << f.text->caret();
    }
  }
}

// What the user types starts where its script starts a line: a Hebrew name at the right edge of a field of one
// line, as on paper, a Latin one at the left.
TEST(TextField, ALineThatReadsFromTheRightStartsAtTheRightEdge) {
  for (const auto& [text, fromRight] : {std::pair{"\u05E9\u05DC\u05D5\u05DD", true}, {"shalom", false}}) {
    SCOPED_TRACE(text);
    auto controller = std::make_shared<TextController>(text);
    Tester t(TextField{.controller = controller, .style = {.size = 14, .color = 0xFFFFFFFF}}, {.size = {300, 30}});
    const Image img = t.image();
    int left = img.width(), right = -1;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (img.pixel(x, y) >> 24) left = std::min(left, x), right = std::max(right, x);
    if (fromRight) {
      EXPECT_GT(left, 200) << "the text does not lie against the right edge";
      EXPECT_GT(right, 290);
    } else {
      EXPECT_LT(left, 5);
    }
  }
}

TEST(TextField, WordsAreFoundWhereTheirLettersAreMadeOfSeveralCodePoints) {
  Fixture f;
  Tester t(f.field());
  const std::string ete = "e\u0301te\u0301";  // "été", each é a letter and its accent
  const std::string han = "\u1112\u1161\u11AB\u1100\u116E\u11A8";
  t.type(ete + " " + han + " ok");
  t.key("Left", {.control = true});
  t.key("Left", {.shift = true, .control = true});
  EXPECT_EQ(f.text->selectedText(), han + " ");
  t.key("Left", {.control = true});
  t.key("Right", {.shift = true, .control = true});
  EXPECT_EQ(f.text->selectedText(), ete);
  t.key("End");
  t.key("BackSpace", {.control = true});
  t.key("BackSpace", {.control = true});
  EXPECT_EQ(f.text->text(), ete + " ");
  // A double click on the word takes it whole.
  t.advance(base::Duration(1000));
  const double x = measureText("e\u0301t", {.size = 14}).width;
  t.tapAt({x, 10});
  t.tapAt({x, 10});
  EXPECT_EQ(f.text->selectedText(), ete);
}

}  // namespace
}  // namespace view
