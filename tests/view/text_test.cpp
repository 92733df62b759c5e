// Text: the program's fonts, exact line heights, tracking, figures, variable weight, line limits and ellipsis.
#include "view/text.hpp"

#include <gtest/gtest.h>

#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/testing/tester.hpp"

namespace view {
namespace {

class TextTest : public ::testing::Test {
 protected:
  // Fonts are registered by the first tester.
  void SetUp() override { Tester warmUp(Box{}); }
};

TEST_F(TextTest, LineBoxesAreExactlyTheLineHeight) {
  const TextStyle row{.family = "Geist", .size = 13, .height = 18.0 / 13};
  EXPECT_DOUBLE_EQ(measureText("Kestrune", row).height, 18);
  // Wrapped at a narrow width into several lines, each exactly 18 high.
  const TextLayout l("one two three four five six", row, {}, 60);
  ASSERT_GE(l.lineCount(), 3);
  EXPECT_NEAR(l.size().height, 18.0 * l.lineCount(), 0.01);
  EXPECT_LE(l.size().width, 60);
  // A size change keeps the factor, not the pixels.
  EXPECT_NEAR(measureText("x", row.withSize(26)).height, 36, 0.01);
}

TEST_F(TextTest, TrackingFiguresAndWeightChangeWidths) {
  const TextStyle base{.family = "Geist", .size = 20};
  const std::string word = "Figures";
  const double plain = measureText(word, base).width;
  EXPECT_NEAR(measureText(word, base.withTracking(2)).width - plain, 2.0 * (word.size() - 1), 0.6);
  // Word spacing, a factor of the size, widens the spaces alone, also inside a span of its own.
  TextStyle spaced = base;
  spaced.wordSpacing = 0.1;
  EXPECT_NEAR(measureText(word, spaced).width, plain, 0.01);
  EXPECT_NEAR(measureText("a b c", spaced).width - measureText("a b c", base).width, 4, 0.1);
  EXPECT_NEAR(TextLayout({{.text = "a b"}, {.text = " c", .style = spaced}}, base).size().width -
                  measureText("a b c", base).width,
              2, 0.1);

  const TextStyle tabular = base.withFeature("tnum");
  EXPECT_NEAR(measureText("1111", tabular).width, measureText("0000", tabular).width, 0.01);
  EXPECT_LT(measureText("1111", base).width, measureText("0000", base).width);

  // The weight drives the variable font's axis: heavier text is wider.
  EXPECT_GT(measureText(word, base.withWeight(800)).width, plain + 1);
  // An explicit axis wins over the weight.
  EXPECT_NEAR(measureText(word, base.withWeight(800).withAxis("wght", 400)).width, plain, 0.01);
}

TEST_F(TextTest, FamiliesResolveToTheProgramsFonts) {
  // The mono family has equal advances; the display family differs from the text face.
  const TextStyle mono{.family = "GeistMono", .size = 11};
  EXPECT_NEAR(measureText("iiii", mono).width, measureText("WWWW", mono).width, 0.01);
  const TextStyle display{.family = "Archivo", .size = 19};
  EXPECT_NE(measureText("Archive", display).width, measureText("Archive", TextStyle{.size = 19}).width);
}

TEST_F(TextTest, LineLimitsAndEllipsis) {
  const TextStyle s{.size = 13, .height = 18.0 / 13};
  const std::string longText = "A rather long title that cannot fit on one line of a narrow row";
  const TextLayout cut(longText, s, {.ellipsis = true, .wrap = false}, 120);
  EXPECT_TRUE(cut.truncated());
  EXPECT_EQ(cut.lineCount(), 1);
  EXPECT_LE(cut.size().width, 120);

  const TextLayout two(longText, s, {.maxLines = 2}, 120);
  EXPECT_TRUE(two.truncated());
  EXPECT_DOUBLE_EQ(two.size().height, 36);

  const TextLayout fits("Short", s, {.ellipsis = true, .wrap = false}, 120);
  EXPECT_FALSE(fits.truncated());

  // In a view: a flexible text in a row shrinks with an ellipsis instead of pushing its neighbours out.
  Tester t(Row{.children = {Flexible{.child = View(Text{longText, s, {.ellipsis = true, .wrap = false}}).keyed("t")},
                            View(Box{.width = 40, .height = 10}).keyed("after")}},
           {.size = {200, 50}});
  EXPECT_LE(t.rectOf(By::key("t")).width, 160);
  EXPECT_EQ(t.rectOf(By::key("after")).right(), t.rectOf(By::key("t")).right() + 40);
}

// A word longer than the line breaks where the width ends, without a hyphen that is not in the text: ten letters
// fill each line exactly, where an added hyphen would push the tenth onto the next.
TEST_F(TextTest, ALongWordBreaksWithoutAnAddedHyphen) {
  const TextStyle s{.size = 13, .height = 18.0 / 13};
  const double ten = measureText(std::string(10, 'm'), s).width;
  EXPECT_EQ(TextLayout(std::string(40, 'm'), s, {}, ten + 0.5).lineCount(), 4);
}

TEST_F(TextTest, OtherScriptsAndEmojiFallBackToFontsThatHaveThem) {
  for (const std::string text :
       {"日本語のタイトル", "中文歌曲", "아이유 — 좋은 날", "مرحبا بالعالم", "שלום", "🎵🎧", "Ünïcödé ß"}) {
    const TextLayout l(text, TextStyle{.family = "Geist", .size = 14});
    EXPECT_EQ(l.missingGlyphs(), 0) << text;
    EXPECT_GT(l.size().width, 10) << text;
  }
}

// The interface reads left to right whatever the script of a text: a right-to-left title starts at the left edge,
// where the labels around it start.
TEST_F(TextTest, RightToLeftTextsStartAtTheLeftOfALeftToRightInterface) {
  const TextStyle s{.size = 14};
  for (const std::string text : {"مرحبا بالعالم", "שלום", "Kestrune"}) {
    const TextLayout l(text, s, {}, 400);
    const double natural = measureText(text, s).width;
    EXPECT_LE(l.caretAt(0).x, natural + 1) << text;
    EXPECT_LE(l.caretAt(static_cast<int>(text.size())).x, natural + 1) << text;
  }
}

TEST_F(TextTest, BadTextIsShownNotRefused) {
  // Invalid UTF-8 still lays out what is valid.
  const std::string bad = std::string("ok") + char(0xC3) + "ok";
  EXPECT_GT(measureText(bad, TextStyle{}).width, measureText("okok", TextStyle{}).width - 0.01);
  EXPECT_GT(measureText("", TextStyle{.height = 1.5}).height, 0);
}

}  // namespace
}  // namespace view
