/*
 * Checks how equalizer profiles, their corrections and the output records are read from and
 * written to JSON, and which values a profile derives from its bands. Most tests build an object,
 * pass it through toJson and fromJson or through copyWith, and compare the result with the object
 * it came from. Malformed bands make a profile unreadable, while a malformed correction is only
 * dropped. The derived preamp and lift values and the curve key are compared between a profile and
 * its copies, so a copy has to work them out anew.
 */
#include "eq/eq_profile.hpp"

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "eq/eq_curve.hpp"

namespace eq {
namespace {

using base::Json;

EqProfilePtr read(std::string_view text) { return EqProfile::fromJson(base::json::parse(text)); }

TEST(EqProfileTest, ReadsDefaultsCutsBandsAndHoldsThePreamp) {
  const auto empty = read("{}");
  EXPECT_EQ(empty->preset, "Flat");
  EXPECT_TRUE(empty->bands.empty());
  EXPECT_TRUE(empty->preampAuto);
  EXPECT_EQ(empty->preampDb, 0);
  EXPECT_EQ(empty->correction, nullptr);

  Json many = {{"bands", Json::array()}, {"preamp", 20}};
  // The bands run from 100 to 139 Hz and the first 31 are kept, so the last one left is 100 + 30 =
  // 130 Hz. The mere presence of "preamp" turns the automatic off, and its 20 dB is held to 12.
  for (int i = 0; i < 40; ++i) many["bands"].push_back({{"f", 100 + i}});
  const auto cut = EqProfile::fromJson(many);
  ASSERT_EQ(cut->bands.size(), 31u);
  EXPECT_EQ(cut->bands.back().freq, 130);
  EXPECT_FALSE(cut->preampAuto);
  EXPECT_EQ(cut->preampDb, 12);

  EXPECT_THROW(read(R"({"bands": [3]})"), EqReadError);
  EXPECT_THROW(read(R"({"bands": {"f": 3}})"), EqReadError);
  EXPECT_THROW(read("[]"), EqReadError);
}

TEST(EqProfileTest, JsonRoundTripsAndLeavesOutWhatIsNotThere) {
  const auto correction = EqCorrection::make("HD 600", "Yours", {EqBand{.freq = 3000, .gain = -2}}, false);
  const auto profile = EqProfile::make("Rock", {EqBand{.freq = 60, .gain = 4}}, correction, false, -3);
  const auto text = base::json::dump(profile->toJson());
  // The whole text is compared, so key order and number format count too. "off" appears because
  // the correction was made switched off; "saved" is absent because its bands were never edited.
  EXPECT_EQ(text, R"({"preset":"Rock","bands":[{"s":"bell","f":60.0,"g":4.0,"q":1.0}],"correction":{"model":"HD 600",)"
                  R"("source":"Yours","bands":[{"s":"bell","f":3000.0,"g":-2.0,"q":1.0}],"off":true},"preamp":-3.0})");
  const auto back = EqProfile::fromJson(base::json::parse(text));
  EXPECT_EQ(base::json::dump(back->toJson()), text);
  EXPECT_EQ(back->curveKey, profile->curveKey);

  const auto automatic = profile->copyWith({.preampAuto = true});
  EXPECT_EQ(automatic->preampDb, -3) << "kept in memory";
  EXPECT_EQ(base::json::dump(automatic->toJson()).find("preamp\":"), std::string::npos);
  // A missing "preamp" is what marks the automatic, so the manual −3 dB does not survive writing
  // and comes back as 0.
  EXPECT_EQ(EqProfile::fromJson(automatic->toJson())->preampDb, 0);
}

TEST(EqProfileTest, CopyTellsAMissingCorrectionFromNone) {
  const auto correction = EqCorrection::make("HD 600", "", {});
  const auto profile = EqProfile::make("Flat", {}, correction);
  // Leaving the field out keeps the correction, while an explicit null removes it, so copyWith
  // must tell an unset field from a null one.
  EXPECT_EQ(profile->copyWith({.preset = "Jazz"})->correction, correction);
  EXPECT_EQ(profile->copyWith({.correction = nullptr})->correction, nullptr);
  const auto other = EqCorrection::make("Other", "", {});
  EXPECT_EQ(profile->copyWith({.correction = other})->correction, other);
}

TEST(EqProfileTest, CorrectionsKnowWhenTheyAreModified) {
  const Json json = {{"model", "HD 600"}, {"bands", {{{"f", 100}, {"g", -2}}}}};
  const auto correction = EqCorrection::fromJson(json);
  ASSERT_NE(correction, nullptr);
  EXPECT_EQ(correction->source, "");
  EXPECT_TRUE(correction->on);
  EXPECT_FALSE(correction->modified);
  EXPECT_FALSE(correction->toJson().contains("saved"));

  // Editing the gain from −2 to −3 dB keeps the earlier bands in `saved`, which is written along
  // with the new ones so that the modified state outlasts a round trip.
  const auto edited = correction->copyWith({.bands = EqBands{correction->bands[0].copyWith({.gain = -3})}});
  EXPECT_TRUE(edited->modified);
  EXPECT_EQ(edited->model, "HD 600");
  const auto back = EqCorrection::fromJson(edited->toJson());
  EXPECT_TRUE(back->modified);
  EXPECT_EQ(back->saved, correction->bands);
  EXPECT_EQ(back->bands[0].gain, -3);

  // A correction is not cut to the preset layer's 31 bands.
  EqBands many(40, EqBand{.freq = 500, .gain = 1});
  const auto large = EqCorrection::fromJson(EqCorrection::make("Big", "", many)->toJson());
  EXPECT_EQ(large->bands.size(), 40u);
}

TEST(EqProfileTest, AnUnusableCorrectionLeavesTheProfileReadable) {
  EXPECT_EQ(EqCorrection::fromJson(Json(3)), nullptr);
  EXPECT_EQ(EqCorrection::fromJson(Json{{"model", 3}}), nullptr);
  // This correction has no model, so it reads as null, yet the preset beside it is kept.
  const auto profile = read(R"({"preset": "Jazz", "correction": {"source": "x"}})");
  EXPECT_EQ(profile->preset, "Jazz");
  EXPECT_EQ(profile->correction, nullptr);
}

TEST(EqProfileTest, CarriesWhatTheAutomaticPreampNeeds) {
  const auto flat = EqProfile::flat();
  EXPECT_EQ(flat->preset, "Flat");
  // The built-in flat profile carries ten graphic bands, unlike the one read from an empty object,
  // which has none.
  EXPECT_TRUE(isGraphicSet(flat->bands, 10));
  EXPECT_EQ(flat->autoDb, 0);
  EXPECT_NEAR(flat->liftDb, 0, 1e-9);

  const auto boosted = EqProfile::make("Mine", {EqBand{.gain = 6, .q = 1.41}});
  EXPECT_NEAR(boosted->autoDb, -6, 0.01);
  const auto cut = EqProfile::make("Mine", {EqBand{.shape = EqShape::highShelf, .freq = 2000, .gain = -6, .q = 0.7}});
  EXPECT_NEAR(cut->liftDb, 2.0, 0.1);

  // The correction counts only while it is on, in the preamp and in the key alike.
  const auto correction = EqCorrection::make("HD 600", "", {EqBand{.freq = 3000, .gain = 4}});
  const auto corrected = boosted->copyWith({.correction = correction});
  EXPECT_LT(corrected->autoDb, boosted->autoDb);
  EXPECT_NE(corrected->curveKey, boosted->curveKey);
  // A switched-off correction stays in the profile but must give the same key and preamp as having
  // none.
  const auto switchedOff = corrected->copyWith({.correction = correction->copyWith({.on = false})});
  EXPECT_EQ(switchedOff->curveKey, boosted->curveKey);
  EXPECT_EQ(switchedOff->autoDb, boosted->autoDb);
}

TEST(EqOutputTest, ReadsWhatItCan) {
  // A missing name falls back to the id and a missing or unknown kind to `other`; only the id is
  // indispensable.
  EXPECT_EQ(EqOutput::fromJson(Json{{"id", "x"}}), (EqOutput{"x", "x", EqOutputKind::other}));
  const EqOutput output{"alsa_output.usb:analog-output", "USB DAC", EqOutputKind::usb};
  EXPECT_EQ(EqOutput::fromJson(output.toJson()), output);
  EXPECT_EQ(EqOutput::fromJson(Json{{"id", "x"}, {"kind", "speaker"}})->kind, EqOutputKind::other);
  EXPECT_EQ(EqOutput::fromJson(Json{{"name", "x"}}), std::nullopt);
  EXPECT_EQ(EqOutput::fromJson(Json::array()), std::nullopt);
  EXPECT_EQ(nameOf(EqOutputKind::builtIn), "builtIn");
  EXPECT_EQ(viewNamed("graphic"), EqView::graphic);
  EXPECT_EQ(layerNamed(nameOf(EqLayer::correction)), EqLayer::correction);
}

}  // namespace
}  // namespace eq
