/*
 * Checks which tags of a file are kept to fill gaps in the server's records, and how they go to
 * JSON and back. FileValues::of filters the tags and gives nothing when none is worth keeping.
 * Reading back either drops a value of the wrong type or throws RecordError, depending on the
 * field.
 */
#include "core/file_tags/file_values.hpp"

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "kz_core/record_error.hpp"

namespace core {
namespace {

TEST(FileValues, OnlyWhatTheServerLacksIsKept) {
  kz::FileTags tags;
  tags.title = "Ignored";
  // A single artist equal to the artist text adds nothing, so it is not kept; "Foo & Bar" with two
  // names further down is.
  tags.artist = "Solo";
  tags.artists = {"Solo"};
  tags.albumArtist = "One";
  tags.albumArtists = {"One"};
  tags.seriesPart = 2;  // without a series
  EXPECT_FALSE(FileValues::of(tags));

  tags.compilation = true;
  EXPECT_EQ(base::json::dump(FileValues::of(tags)->toJson()), R"({"compilation":true})");

  tags.artist = "Foo & Bar";
  tags.artists = {"Foo", "Bar"};
  tags.series = "Saga";
  tags.credits = {{kz::CreditRole::producer, "Y", std::nullopt, std::nullopt}};
  tags.bpm = 120;
  auto values = FileValues::of(tags);
  ASSERT_TRUE(values);
  EXPECT_EQ(values->artist, "Foo & Bar");
  EXPECT_FALSE(values->albumArtist);
  EXPECT_EQ(values->seriesPart, 2.0);
  EXPECT_EQ(FileValues::fromJson(values->toJson()), *values);
  EXPECT_TRUE(FileValues::fromJson(base::Json::object()).isEmpty());
  EXPECT_EQ(FileValues{}.toJson(), base::Json::object());
}

TEST(FileValues, ReadingBackChecksTypes) {
  auto read = [](const char* text) { return FileValues::fromJson(*base::json::tryParse(text)); };
  EXPECT_FALSE(read(R"({"compilation":"true"})").compilation);
  EXPECT_FALSE(read(R"({"compilation":1})").compilation);
  EXPECT_EQ(read(R"({"seriesPart":3})").seriesPart, 3.0);
  EXPECT_EQ(read(R"({"credits":[{"role":"no such role","name":"X"}]})").credits.at(0).role, kz::CreditRole::other);
  EXPECT_EQ(read(R"({"artists":null,"bpm":null,"other":1})"), FileValues{});
  // Unlike compilation, these fields throw: 120.5 is no whole number, and a credit needs a name.
  for (const char* bad : {R"({"bpm":120.5})", R"({"artists":"Foo"})", R"({"artists":["Foo",null]})", R"({"work":3})",
                          R"({"credits":[{"role":"composer"}]})"})
    EXPECT_THROW(read(bad), kz::RecordError) << bad;
}

}  // namespace
}  // namespace core
