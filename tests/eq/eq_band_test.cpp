/*
 * Pins how an equalizer band moves between memory and its saved JSON, and the small helpers around
 * it. Reading goes through a helper that parses a text and hands it to EqBand::fromJson; the
 * result is compared with a whole expected band, so a field the expectation doesn't name must hold
 * its default. Writing is checked as exact text and then read back. The last two tests cover the
 * formatting of numbers and the parsing of typed ones.
 */
#include "eq/eq_band.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "eq/eq_numbers.hpp"

namespace eq {
namespace {

using base::Json;

EqBand read(std::string_view text) { return EqBand::fromJson(base::json::parse(text)); }

TEST(EqBandTest, MissingKeysTakeTheirDefaults) {
  const auto band = read(R"({"s": "notch"})");
  EXPECT_EQ(band, (EqBand{.shape = EqShape::notch}));
  EXPECT_EQ(band.freq, 1000);
  EXPECT_EQ(band.q, 1);
  EXPECT_EQ(band.slope, 24);
  EXPECT_TRUE(band.on);
  EXPECT_FALSE(band.dyn);
  EXPECT_EQ(band.threshold, -30);
  EXPECT_EQ(band.release, 200);
}

// A number outside its range moves to the nearest end, so 5 Hz becomes 20. A slope is different:
// 36 isn't one of the steps, so it falls back to the default 24. Unknown ids, nulls and an "off"
// that isn't a boolean read as if the key were missing.
TEST(EqBandTest, ReadValuesAreHeldToTheirRanges) {
  struct Case {
    std::string_view json;
    EqBand expected;
  };
  // The length of "d" decides whether a band is dynamic: one entry sets just the threshold, while
  // a second turns the band dynamic even if it can't be read, as with "x". "dk" carries the same
  // four numbers for a band that isn't dynamic, and gives way when "d" is there too.
  const Case cases[] = {
      {R"({"f": 5})", {.freq = 20}},
      {R"({"f": 30000, "g": -40})", {.freq = 20000, .gain = -24}},
      {R"({"q": 0})", {.q = 0.1}},
      {R"({"q": 99})", {.q = 18}},
      {R"({"s": "lowcut", "sl": 36})", {.shape = EqShape::lowCut}},
      {R"({"s": "lowcut", "sl": 96.0})", {.shape = EqShape::lowCut, .slope = 96}},
      {R"({"s": "bell", "sl": 48})", {.slope = 48}},
      {R"({"s": "wobble", "p": "centre"})", {}},
      {R"({"p": "side", "off": true})", {.on = false, .place = EqPlace::side}},
      {R"({"off": "yes"})", {}},
      {R"({"d": [-20]})", {.threshold = -20}},
      {R"({"d": [-20, "x"]})", {.dyn = true, .threshold = -20}},
      {R"({"d": [-90, 30, 0, 9000]})", {.dyn = true, .threshold = -60, .range = 24, .attack = 0.5, .release = 2000}},
      {R"({"d": [-10, -6], "dk": [-50, 5, 5, 50]})", {.dyn = true, .threshold = -10, .range = -6}},
      {R"({"dk": [-50, 5, 5, 50]})", {.threshold = -50, .range = 5, .attack = 5, .release = 50}},
      {R"({"s": null, "f": null})", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.json), c.expected) << c.json;
}

// A whole number written as 96.0 is a valid slope, but 24.5 throws instead of being rounded.
TEST(EqBandTest, WrongTypesAreReadFailures) {
  for (const auto* text : {R"({"s": 3})", R"({"p": true})", R"({"f": "1k"})", R"({"g": []})", R"({"q": {}})",
                           R"({"sl": 24.5})", R"({"sl": "24"})", R"([1, 2])", R"("bell")"})
    EXPECT_THROW(read(text), EqReadError) << text;
}

TEST(EqBandTest, JsonKeepsWhatEachShapeUsesAndReadsBack) {
  const EqBand bell{.freq = 250, .gain = -3.5, .q = 1.41, .slope = 48};
  EXPECT_EQ(base::json::dump(bell.toJson()), R"({"s":"bell","f":250.0,"g":-3.5,"q":1.41})");
  EXPECT_EQ(EqBand::fromJson(bell.toJson()).slope, 24) << "only cuts keep their slope";

  const EqBand cut{.shape = EqShape::highCut, .freq = 8000, .q = 0.7, .slope = 96, .on = false, .place = EqPlace::left};
  EXPECT_EQ(base::json::dump(cut.toJson()),
            R"({"s":"highcut","f":8000.0,"g":0.0,"q":0.7,"sl":96,"off":true,"p":"left"})");
  EXPECT_EQ(EqBand::fromJson(cut.toJson()), cut);

  // Dynamic settings that differ from the defaults are saved under "dk" while the band isn't
  // dynamic, so they survive being switched off. The bell above has default settings and writes
  // neither key.
  const EqBand kept{.threshold = -20};
  EXPECT_EQ(base::json::dump(kept.toJson()), R"({"s":"bell","f":1000.0,"g":0.0,"q":1.0,"dk":[-20.0,-4.0,20.0,200.0]})");
  EXPECT_EQ(EqBand::fromJson(kept.toJson()), kept);

  const EqBand dynamic{.gain = 2, .dyn = true, .range = 6, .attack = 5};
  EXPECT_EQ(base::json::dump(dynamic.toJson()), R"({"s":"bell","f":1000.0,"g":2.0,"q":1.0,"d":[-30.0,6.0,5.0,200.0]})");
  EXPECT_EQ(EqBand::fromJson(dynamic.toJson()), dynamic);
}

// The JSON is built in memory because JSON text can't spell NaN or infinity. Infinity must not be
// clamped to 18.
TEST(EqBandTest, AQThatIsNotFiniteReadsAsMissing) {
  Json json = {{"s", "lowshelf"}, {"q", std::numeric_limits<double>::quiet_NaN()}};
  EXPECT_EQ(EqBand::fromJson(json).q, 1);
  json["q"] = std::numeric_limits<double>::infinity();
  EXPECT_EQ(EqBand::fromJson(json).q, 1);
}

TEST(EqBandTest, EqualityHashAndCopy) {
  const EqBand band{.freq = 100, .gain = 3, .q = 2};
  const auto moved = band.copyWith({.freq = 200, .on = false});
  EXPECT_EQ(moved.freq, 200);
  EXPECT_FALSE(moved.on);
  EXPECT_EQ(moved.gain, 3);
  EXPECT_EQ(moved.copyWith({.freq = 100, .on = true}), band);
  // 0.0 and -0.0 compare equal, so their hashes must match too.
  EXPECT_EQ(EqBandHash{}(band.copyWith({.gain = 0.0})), EqBandHash{}(band.copyWith({.gain = -0.0})));
  const auto broken = band.copyWith({.q = std::numeric_limits<double>::quiet_NaN()});
  EXPECT_NE(broken, broken) << "a band holding NaN equals nothing";
  EXPECT_EQ(band.debugText(), "EqBand(bell 100.0Hz 3.0dB q2.0)");
  EXPECT_EQ(moved.copyWith({.freq = 2000.5}).debugText(), "EqBand(bell 2000.5Hz 3.0dB q2.0 off)");
}

TEST(EqBandTest, IdsAndLabels) {
  for (const auto shape : kEqShapes) EXPECT_EQ(fromId<EqShape>(idOf(shape)), shape);
  for (const auto place : kEqPlaces) EXPECT_EQ(fromId<EqPlace>(idOf(place)), place);
  EXPECT_EQ(labelOf(EqShape::tilt), "Tilt shelf");
  EXPECT_EQ(tagOf(EqPlace::both), "");
  EXPECT_EQ(tagOf(EqPlace::mid), "M");
  EXPECT_EQ(fromId<EqShape>(std::nullopt), EqShape::bell);
}

TEST(EqBandTest, PaletteRepeatsEvery31Bands) {
  EXPECT_EQ(Eq::band(0), 0xFFA377EEu);  // hue 262, saturation 0.78, lightness 0.7
  EXPECT_EQ(Eq::band(31), Eq::band(0));
  // Negative indexes wrap as well, which a plain C++ remainder wouldn't do: -1 % 31 is -1.
  EXPECT_EQ(Eq::band(-1), Eq::band(30));
  EXPECT_NE(Eq::band(1), Eq::band(0));
}

// The steps are 12, 24, 48 and 96, and stepping stops at both ends. A slope that isn't a step
// counts as standing just before the first, so 30 stepped up by one gives 12.
TEST(EqBandTest, SlopeSteps) {
  EXPECT_EQ(eqSlopeStep(24, 1), 48);
  EXPECT_EQ(eqSlopeStep(96, 1), 96);
  EXPECT_EQ(eqSlopeStep(12, -1), 12);
  EXPECT_EQ(eqSlopeStep(30, 1), 12);
  EXPECT_EQ(eqSlopeStep(48, -2), 12);
}

TEST(EqNumbersTest, FixedNumbersDropTrailingZeros) {
  EXPECT_EQ(fixedNumber(1000, 2), "1000");
  EXPECT_EQ(fixedNumber(1.41, 4), "1.41");
  EXPECT_EQ(fixedNumber(-0.001, 2), "-0");
  EXPECT_EQ(fixedNumber(0.7079457843841379, 6), "0.707946");
  EXPECT_EQ(fixedNumber(100, 6), "100");
  EXPECT_EQ(fixedNumber(0.5, 0), "0");  // round half to even, as fixed point does
}

// With hz set, a comma before three digits groups thousands; otherwise it is a decimal point. A
// trailing k makes it decimal again: "1,000k" is 1.000 times 1000.
TEST(EqNumbersTest, ParsesNumbersAsPeopleTypeThem) {
  struct Case {
    std::string_view text;
    bool hz;
    std::optional<double> expected;
  };
  // The third text starts with the Unicode minus sign. Its literal is split because a hex escape
  // would otherwise swallow the 3 that follows.
  const Case cases[] = {
      {"1000", false, 1000},
      {"-3,5", false, -3.5},
      {"\xE2\x88\x92"
       "3.5",
       false, -3.5},
      {" + 2 ", false, 2},
      {"2k", false, 2000},
      {"1.5K", true, 1500},
      {"1,000", true, 1000},
      {"1,000", false, 1.0},
      {"12,345,678.5", true, 12345678.5},
      {"1,000k", true, 1000},
      {"1,5", true, 1.5},
      {".5", false, 0.5},
      {"-.5", false, -0.5},
      {"1,0,0", false, std::nullopt},
      {"1,000.5", false, std::nullopt},
      {"5.", false, std::nullopt},
      {"3dB", false, std::nullopt},
      {"1e3", false, std::nullopt},
      {"", false, std::nullopt},
      {"-", false, std::nullopt},
      {"nan", false, std::nullopt},
      {"++1", false, std::nullopt},
      {"１", false, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseEqNumber(c.text, c.hz), c.expected) << c.text;
}

}  // namespace
}  // namespace eq
