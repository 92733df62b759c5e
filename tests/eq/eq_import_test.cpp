/*
 * Covers the text format in both directions: parseEqFile turns lines into bands and counts those
 * it cannot use, and exportParametricEq writes bands back as lines. The way back is not exact,
 * since some shapes become several filters and numbers are rounded. The remaining tests derive a
 * correction's names from its file name and word the message shown after reading.
 */
#include "eq/eq_import.hpp"

#include <gtest/gtest.h>

#include "eq/eq_curve.hpp"

namespace eq {
namespace {

// Gives nothing unless the text yields exactly one band, so a line that is skipped or split fails
// the caller's check.
std::optional<EqBand> line(std::string_view text) {
  const auto parsed = parseEqFile(text);
  if (parsed.bands.size() != 1) return std::nullopt;
  return parsed.bands[0];
}

TEST(EqImportTest, ReadsFilterLinesAsPeopleWriteThem) {
  struct Case {
    std::string_view line;
    EqBand expected;
  };
  // Values are brought into range instead of refused: 5 Hz becomes 20, a gain of 30 becomes 24 and
  // a Q of 30 becomes 18. A width of 1 octave gives Q = sqrt(2) / (2 - 1) = 1.414, while 2000
  // octaves overflow and fall back to 0.71. The "12 dB" after LSC is not taken for the gain, a
  // repeated Fc lets the last one win, and cuts keep a Q of 0.71 whatever the line says. The minus
  // literal is split because "\x92" would otherwise swallow the digit 2.
  const Case cases[] = {
      {"Filter 1: ON PK Fc 1,000 Hz Gain -3,5 dB Q 1.41", {.freq = 1000, .gain = -3.5, .q = 1.41}},
      {"Filter: ON LSC 12 dB Fc 105 Hz Gain 5.5 dB",
       {.shape = EqShape::lowShelf, .freq = 105, .gain = 5.5, .q = 0.7071067811865475}},
      {"Filter: ON LSC 12 dB Fc 105 Hz Gain 5.5 dB Q 0.6",
       {.shape = EqShape::lowShelf, .freq = 105, .gain = 5.5, .q = 0.6}},
      {"Filter 2: ON HPQ Fc 20 Hz Q 0.5", {.shape = EqShape::lowCut, .freq = 20, .q = 0.71, .slope = 12}},
      {"filter12: on lp fc 15k", {.shape = EqShape::highCut, .freq = 15000, .q = 0.71, .slope = 12}},
      {"Filter 3: ON PK Fc 1k Hz Gain 2 dB BW Oct 1", {.freq = 1000, .gain = 2, .q = 1.4142135623730951}},
      {"Filter 4: ON HS Fc 8000 Hz Gain 30 dB BW Oct 2000",
       {.shape = EqShape::highShelf, .freq = 8000, .gain = 24, .q = 0.71}},
      {"Filter 5: ON PK Fc 5 Hz Gain \xE2\x88\x92"
       "2 dB Q 0",
       {.freq = 20, .gain = -2, .q = 1}},
      {"\xEF\xBB\xBF Filter 6 : ON NO Fc 50 Hz Q 30\r", {.shape = EqShape::notch, .freq = 50, .q = 18}},
      {"Filter 7: ON BP Fc 300 Hz Fc 400 Hz", {.shape = EqShape::bandPass, .freq = 400}},
  };
  for (const auto& c : cases) {
    const auto band = line(c.line);
    ASSERT_TRUE(band) << c.line;
    EXPECT_EQ(band->shape, c.expected.shape) << c.line;
    EXPECT_DOUBLE_EQ(band->freq, c.expected.freq) << c.line;
    EXPECT_DOUBLE_EQ(band->gain, c.expected.gain) << c.line;
    EXPECT_NEAR(band->q, c.expected.q, 1e-4) << c.line;
    EXPECT_EQ(band->slope, c.expected.slope) << c.line;
    EXPECT_TRUE(band->on && !band->dyn && band->place == EqPlace::both) << c.line;
  }
}

TEST(EqImportTest, CountsWhatItCannotUse) {
  const auto parsed = parseEqFile(
      "# a comment\n"
      "Preamp: -6.2 dB\n"
      "Preamp: loud\n"
      "\n"
      "Filter 1: OFF PK Fc 100 Hz Gain 2 dB Q 1\n"
      "Filter 2: ON PK Fc 100 Hz Q 1\n"        // a bell needs a gain
      "Filter 3: ON XX Fc 100 Hz Gain 1 dB\n"  // unknown type
      "Filter 4: ON PK Gain 1 dB\n"            // no frequency
      "Filter 5: ON PK Fc 0 Hz Gain 1 dB\n"
      "Filter 6: maybe PK Fc 100 Hz Gain 1 dB\n"
      "Filter 7: ON\n"
      "Filter x: ON PK Fc 100 Hz Gain 1 dB\n"
      "Channel: L\n"
      "a line without a colon\r\n"
      "Filter 8: ON PK Fc 2000Hz Gain 1 dB\n"  // a unit stuck to the number is not one
      "Filter 9: ON PK Fc 2000 Hz Gain 1 dB");
  ASSERT_EQ(parsed.bands.size(), 1u);
  EXPECT_EQ(parsed.bands[0].freq, 2000);
  // Comments, blank lines, the valid preamp and the OFF filter are not counted. The eleven are the
  // loud preamp, filters 2 to 8, filter x, the channel line and the one without a colon.
  EXPECT_EQ(parsed.unread, 11);
}

TEST(EqImportTest, ExportsEveryShapeAndReadsBack) {
  const EqBands bands = {
      EqBand{.freq = 62.5, .gain = 3, .q = 1.41},
      EqBand{.shape = EqShape::lowCut, .freq = 30, .slope = 24, .on = false},
      EqBand{.shape = EqShape::tilt, .freq = 1000, .gain = -4},
      EqBand{.shape = EqShape::notch, .freq = 4000, .q = 8},
      EqBand{.shape = EqShape::highShelf, .freq = 8000, .gain = -0.01, .q = 0.7071},
  };
  // Five bands make seven lines, numbered by line. The 24 dB cut becomes two stages and the tilt
  // of -4 two shelves of +2 and -2. The preamp offsets the peak of about 5 dB near 62.5 Hz, where
  // the bell's 3 meets the low shelf's 2. A gain of -0.01 rounds to 0.0 without a minus sign.
  EXPECT_EQ(exportParametricEq(bands),
            "Preamp: -5 dB\n"
            "Filter 1: ON PK Fc 62.5 Hz Gain 3.0 dB Q 1.41\n"
            "Filter 2: OFF HPQ Fc 30 Hz Q 0.54\n"
            "Filter 3: OFF HPQ Fc 30 Hz Q 1.31\n"
            "Filter 4: ON LSC Fc 1000 Hz Gain 2.0 dB Q 0.50\n"
            "Filter 5: ON HSC Fc 1000 Hz Gain -2.0 dB Q 0.50\n"
            "Filter 6: ON NO Fc 4000 Hz Q 8.00\n"
            "Filter 7: ON HSC Fc 8000 Hz Gain 0.0 dB Q 0.71\n");
  EXPECT_EQ(exportParametricEq({}), "Preamp: 0 dB\n");
  const auto back = parseEqFile(exportParametricEq(bands));
  EXPECT_EQ(back.unread, 0);
  ASSERT_EQ(back.bands.size(), 5u);  // the switched-off cut stays out
  EXPECT_EQ(back.bands[0], bands[0]);
  // The notch keeps index 3 because the lost cut and the extra shelf cancel out.
  EXPECT_EQ(back.bands[3], bands[3]);
}

TEST(EqImportTest, NamesTheCorrectionAfterItsFile) {
  using Names = std::pair<std::string, std::string>;
  // The pair is model and source. A known ending is matched in any case and given back in its
  // usual spelling; otherwise only the last extension is dropped, and a leading dot does not start
  // one.
  EXPECT_EQ(correctionNames("Sennheiser HD 600 ParametricEQ.txt"), (Names{"Sennheiser HD 600", "ParametricEQ.txt"}));
  EXPECT_EQ(correctionNames("HD 650 fixedbandeq.TXT"), (Names{"HD 650", "FixedBandEQ.txt"}));
  EXPECT_EQ(correctionNames("ParametricEQ.txt"), (Names{"Imported correction", "ParametricEQ.txt"}));
  EXPECT_EQ(correctionNames("CONFIG.txt"), (Names{"Equalizer APO config", "config.txt"}));
  EXPECT_EQ(correctionNames("my eq.cfg.txt"), (Names{"my eq.cfg", "my eq.cfg.txt"}));
  EXPECT_EQ(correctionNames(".hidden"), (Names{".hidden", ".hidden"}));
  EXPECT_EQ(correctionNames("plain"), (Names{"plain", "plain"}));
}

TEST(EqImportTest, AReadFileGivesItsCorrectionAndMessage) {
  // The preamp line is understood but gives no band, so only the second line counts as unread.
  const EqFileRead none{"x.txt", parseEqFile("Preamp: -1 dB\nnothing here")};
  EXPECT_EQ(none.correction(), nullptr);
  EXPECT_EQ(none.message(), "No filters could be read from x.txt. 1 line could not be read and was left out.");

  const EqFileRead one{"HD 600 ParametricEQ.txt", parseEqFile("Filter 1: ON PK Fc 100 Hz Gain 1 dB Q 1")};
  EXPECT_EQ(one.message(), "Read 1 filter from HD 600 ParametricEQ.txt.");
  const auto correction = one.correction();
  ASSERT_NE(correction, nullptr);
  EXPECT_EQ(correction->model, "HD 600");
  EXPECT_EQ(correction->source, "ParametricEQ.txt");
  EXPECT_TRUE(correction->on);
  EXPECT_FALSE(correction->modified);

  const EqFileRead two{"a.txt", parseEqFile("Filter: ON PK Fc 1 Gain 1\nFilter: ON PK Fc 2 Gain 1\nx\ny")};
  EXPECT_EQ(two.message(), "Read 2 filters from a.txt. 2 lines could not be read and were left out.");
}

}  // namespace
}  // namespace eq
