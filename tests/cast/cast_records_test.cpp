/*
 * Checks the plain cast records: reading and writing an ability as JSON, sorting a device into a
 * speaker kind by its texts, and comparing items.
 */
#include "cast/cast_records.hpp"

#include <gtest/gtest.h>

#include "base/json.hpp"

namespace cast {
namespace {

TEST(CastRecordsTest, AbilityReadsWithDefaultsAndRefusesWrongTypes) {
  const auto read = CastAbility::fromJson(base::json::parse(R"({"flac":"audio/flac","mp3":null})"));
  // A null counts as absent, and missing limits become 48000 and 24.
  EXPECT_EQ(read, (CastAbility{.flac = "audio/flac", .maxRate = 48000, .maxBits = 24}));
  const CastAbility full{
      .flac = "audio/x-flac", .mp3 = "audio/mpeg", .wav = "audio/wav", .maxRate = 96000, .maxBits = 16};
  EXPECT_EQ(base::json::dump(full.toJson()),
            R"({"flac":"audio/x-flac","mp3":"audio/mpeg","wav":"audio/wav","maxRate":96000,"maxBits":16})");
  EXPECT_EQ(CastAbility::fromJson(full.toJson()), full);
  // A number in quotes is refused, not converted, and an array is no ability either.
  EXPECT_THROW(CastAbility::fromJson(base::json::parse(R"({"maxRate":"48000"})")), base::JsonError);
  EXPECT_THROW(CastAbility::fromJson(base::json::parse(R"([1])")), base::JsonError);
}

TEST(CastRecordsTest, KindOfADeviceGoesByWholeWords) {
  struct Case {
    const char* maker;
    const char* model;
    const char* name;
    SpeakerKind kind;
  };
  // Savring and Cravr hold avr inside a longer word, and in AVR_2 the underscore joins it to the
  // digit, so none of them makes a receiver. The hyphen in LG-webOS does part words.
  for (const auto& [maker, model, name, kind] : std::vector<Case>{
           {"Yamaha", "RX-V685", "Living room", SpeakerKind::receiver},
           {"Samsung", "Tizen TV", "Bedroom", SpeakerKind::tv},
           {"", "Chromecast", "LG-webOS", SpeakerKind::tv},
           {"Acme", "Savring", "Cravr Hall", SpeakerKind::speaker},
           {"Acme", "Box", "AVR_2", SpeakerKind::speaker},
           {"ACME", "MRX 540", "", SpeakerKind::receiver},
       })
    EXPECT_EQ(upnpKindOf(maker, model, name), kind) << maker << " " << model << " " << name;
  EXPECT_EQ(speakerKindNamed(nameOf(SpeakerKind::soundbar)), SpeakerKind::soundbar);
  // An unknown name gives no kind at all, not a default one.
  EXPECT_EQ(speakerKindNamed("fridge"), std::nullopt);
}

TEST(CastRecordsTest, ItemsAreTheSameByIdAlone) {
  EXPECT_EQ((CastItem{.id = "7", .title = "One"}), (CastItem{.id = "7", .title = "Two"}));
  EXPECT_NE((CastItem{.id = "7"}), (CastItem{.id = "8"}));
}

}  // namespace
}  // namespace cast
