#include "base/json.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Json, DamagedInputGivesAClearError) {
  const std::vector<std::string> damaged = {
      "",
      "{",
      "{\"a\": }",
      "[1, 2",
      "{\"a\": 1} trailing",
      "{\"name\": \"caf\xE9\"}",
      "nul",
      "{'a': 1}",
      std::string(100000, '['),
  };
  for (const auto& text : damaged) {
    EXPECT_FALSE(json::tryParse(text).has_value()) << text.substr(0, 20);
    try {
      json::parse(text);
      ADD_FAILURE() << "parsed: " << text.substr(0, 20);
    } catch (const JsonError& error) {
      EXPECT_TRUE(std::string_view(error.what()).starts_with("damaged JSON at byte ")) << error.what();
    }
  }
}

TEST(Json, ANumberTooLargeIsDamagedJson) {
  for (const std::string text : {"[1e400]", "{\"gain\": -1E999}"}) {
    EXPECT_FALSE(json::tryParse(text).has_value()) << text;
    EXPECT_THROW(json::parse(text), JsonError) << text;
  }
}

TEST(Json, NestingUpToTheLimitParses) {
  const std::string deep = std::string(json::kMaxDepth, '[') + std::string(json::kMaxDepth, ']');
  EXPECT_TRUE(json::tryParse(deep).has_value());
  // Brackets inside strings do not count as nesting.
  EXPECT_TRUE(json::tryParse("[\"" + std::string(2000, '[') + "\\\"\"]").has_value());
}

TEST(Json, KeepsKeyOrderAndWritesBadTextSafely) {
  const Json value = json::parse(R"({"zeta": 1, "alpha": {"x": [true]}, "mid": "é"})");
  EXPECT_EQ(json::dump(value), R"({"zeta":1,"alpha":{"x":[true]},"mid":"é"})");
  Json bad = Json::object();
  bad["name"] = "caf\xE9";
  EXPECT_EQ(json::dump(bad), "{\"name\":\"caf\xEF\xBF\xBD\"}");
}

TEST(Json, CheckedAccessNeverThrowsOnAWrongType) {
  const Json value = json::parse(R"({
    "title": "Blue", "count": 3, "whole": 3.0, "half": 2.5, "big": 18446744073709551615, "flag": true,
    "list": ["a", 1, "b"], "child": {"k": "v"}, "nothing": null})");
  EXPECT_EQ(json::str(value, "title"), "Blue");
  EXPECT_EQ(json::str(value, "count"), std::nullopt);
  EXPECT_EQ(json::integer(value, "count"), 3);
  EXPECT_EQ(json::integer(value, "whole"), 3);
  EXPECT_EQ(json::integer(value, "half"), std::nullopt);
  EXPECT_EQ(json::integer(value, "big"), std::nullopt);
  EXPECT_EQ(json::integer(value, "title"), std::nullopt);
  EXPECT_EQ(json::number(value, "count"), 3.0);
  EXPECT_EQ(json::number(value, "half"), 2.5);
  EXPECT_EQ(json::flag(value, "flag"), true);
  EXPECT_EQ(json::flag(value, "count"), std::nullopt);
  EXPECT_EQ(json::strings(value, "list"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(json::strings(value, "child").empty());
  ASSERT_NE(json::object(value, "child"), nullptr);
  EXPECT_EQ(json::str(*json::object(value, "child"), "k"), "v");
  EXPECT_EQ(json::array(value, "child"), nullptr);
  EXPECT_NE(json::find(value, "nothing"), nullptr);
  EXPECT_EQ(json::str(value, "nothing"), std::nullopt);
  EXPECT_EQ(json::str(value, "missing"), std::nullopt);
  // Not an object at all.
  EXPECT_EQ(json::str(Json::array({1, 2}), "title"), std::nullopt);
  EXPECT_EQ(json::find(Json("text"), "title"), nullptr);
  EXPECT_EQ(json::integer(json::parse("[1e300]")[0], "x"), std::nullopt);
  EXPECT_EQ(json::asInteger(json::parse("[1e300]")[0]), std::nullopt);
}

}  // namespace
}  // namespace base
