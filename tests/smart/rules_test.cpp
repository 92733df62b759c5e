/*
 * Checks how smart rules judge a track, how they are written and read as JSON, how they travel
 * inside a playlist's description, and how they put themselves into words. Single rules are
 * matched first, from a table of cases, then sets of rules joined by every or any. The current
 * time, the genres and the album are arguments of `matches`, so each result depends only on what
 * the test passes. The text tests build on the JSON form, since the description carries that same
 * JSON behind a marker.
 */
#include "smart/rules.hpp"

#include <gtest/gtest.h>

#include "base/json.hpp"

namespace {

using namespace smart;
using namespace std::chrono_literals;

// Both are in milliseconds, the unit of `lastPlayedMs` and `addedMs`; a fixed now keeps the edges
// of the day windows exact.
constexpr std::int64_t kNow = 1767225600000;
constexpr std::int64_t kDay = 86400000;

// Has no year, rating, play time, grouping or codec, so a case that edits nothing tests the
// missing value. The length of 239 s is 3:59, just short of 4 minutes.
kz::Track plain() {
  return kz::Track(
      {.id = "t1", .title = "So What", .artistName = "Miles Davis", .albumTitle = "Kind of Blue", .duration = 239s});
}

// `edit` changes a fresh copy of `plain()`, so cases cannot affect each other; `album` stays empty
// unless a case needs a field read from the album.
struct MatchCase {
  const char* what;
  SmartRule rule;
  std::function<void(kz::TrackData&)> edit;
  bool expected;
  std::optional<kz::Album> album = std::nullopt;
};

TEST(SmartRule, MatchesTracksByEachKindOfField) {
  const auto blue = kz::Album({.id = "a1", .title = "Kind of Blue", .releaseType = "Album", .originalYear = 1959});
  const auto none = [](kz::TrackData&) {};
  // Missing data is judged by kind. Missing text fails a positive operator and passes a negative
  // one; a missing rating or play count is 0; a missing year fails. A missing time lies outside
  // every "in the last" window, so it passes `notInLast` and `never`, while a stored time of 0
  // counts as played. A value that cannot be read as a number makes the rule match, whatever the
  // track holds.
  const std::vector<MatchCase> cases = {
      {"text equals ignores case", {SmartField::genre, SmartOp::equals, " jazz "}, none, true},
      {"text contains", {SmartField::genre, SmartOp::contains, "AZZ"}, none, true},
      {"text is not", {SmartField::artist, SmartOp::notEquals, "miles davis"}, none, false},
      {"album artist compared too",
       {SmartField::artist, SmartOp::equals, "Various"},
       [](kz::TrackData& d) { d.albumArtist = "Various"; },
       true},
      {"no grouping fails is", {SmartField::grouping, SmartOp::equals, "x"}, none, false},
      {"no grouping passes lacks", {SmartField::grouping, SmartOp::lacks, "x"}, none, true},
      {"release type from the album", {SmartField::releaseType, SmartOp::equals, "album"}, none, true, blue},
      {"no album passes is not", {SmartField::releaseType, SmartOp::notEquals, "album"}, none, true},
      {"format of a track without codec is empty", {SmartField::format, SmartOp::equals, ""}, none, true},
      {"composer line joins the credits",
       {SmartField::composer, SmartOp::equals, "Davis, Evans"},
       [](kz::TrackData& d) {
         // The repeated Davis appears once in the joined line, which therefore reads "Davis,
         // Evans".
         d.contributors = {{.role = kz::CreditRole::composer, .name = "Davis"},
                           {.role = kz::CreditRole::composer, .name = "Evans"},
                           {.role = kz::CreditRole::composer, .name = "Davis"}};
       },
       true},
      {"rating 9 is at least 4.5 stars",
       {SmartField::rating, SmartOp::atLeast, "4.5"},
       [](kz::TrackData& d) { d.rating = 9; },
       true},
      {"unrated counts 0", {SmartField::rating, SmartOp::atMost, "0"}, none, true},
      {"3:59 is 3 minutes", {SmartField::length, SmartOp::equals, "3"}, none, true},
      {"3:59 is not 4 minutes", {SmartField::length, SmartOp::equals, "4"}, none, false},
      {"a value that is no number matches all", {SmartField::year, SmartOp::atLeast, "abc"}, none, true},
      {"no year fails every operator", {SmartField::year, SmartOp::atLeast, "1990"}, none, false},
      {"exponent form", {SmartField::year, SmartOp::atLeast, "1.99e3"}, [](kz::TrackData& d) { d.year = 1995; }, true},
      {"original year from the album", {SmartField::originalYear, SmartOp::equals, "1959"}, none, true, blue},
      {"unplayed counts 0 plays", {SmartField::plays, SmartOp::equals, "0"}, none, true},
      {"played within half a day",
       {SmartField::lastPlayed, SmartOp::inLast, "0.5"},
       [](kz::TrackData& d) { d.lastPlayedMs = kNow - 720 * 60000; },
       true},
      {"just beyond half a day",
       {SmartField::lastPlayed, SmartOp::inLast, "0.5"},
       [](kz::TrackData& d) { d.lastPlayedMs = kNow - 720 * 60000 - 1; },
       false},
      {"a time in the future counts",
       {SmartField::added, SmartOp::inLast, "1"},
       [](kz::TrackData& d) { d.addedMs = kNow + kDay; },
       true},
      {"never played fails in the last", {SmartField::lastPlayed, SmartOp::inLast, "0.5"}, none, false},
      {"never played meets not in the last", {SmartField::lastPlayed, SmartOp::notInLast, "0.5"}, none, true},
      {"never played meets never", {SmartField::lastPlayed, SmartOp::never, ""}, none, true},
      {"a played track is not never",
       {SmartField::lastPlayed, SmartOp::never, ""},
       [](kz::TrackData& d) { d.lastPlayedMs = 0; },
       false},
      {"a huge day count holds everything",
       {SmartField::added, SmartOp::inLast, "1e300"},
       [](kz::TrackData& d) { d.addedMs = -kNow; },
       true},
      {"a huge negative day count holds nothing",
       {SmartField::added, SmartOp::inLast, "-1e300"},
       [](kz::TrackData& d) { d.addedMs = kNow + kDay; },
       false},
      {"a day count beyond any number is no number",
       {SmartField::added, SmartOp::notInLast, "1e999"},
       [](kz::TrackData& d) { d.addedMs = kNow; },
       true},
      {"infinity is no number", {SmartField::added, SmartOp::inLast, "inf"}, none, true},
      {"a blank rule matches", {SmartField::title, SmartOp::equals, "  "}, none, true},
  };
  for (const auto& c : cases) {
    const auto track = plain().copyWith(c.edit);
    // Genre "Jazz" reaches every case through the argument; the track itself has none. `what`
    // names the failing row, and the remaining rows still run.
    EXPECT_EQ(c.rule.matches(track, {"Jazz"}, kNow, c.album), c.expected) << c.what;
  }
}

TEST(SmartRule, ReadsDayCountsAsFiniteNumbersAndHoldsTheirWindow) {
  // Surrounding blanks, a leading plus and an exponent are accepted: 2.5 times 10 is 25.
  EXPECT_EQ(ruleNumber(" +2.5e1 "), 25.0);
  EXPECT_EQ(ruleNumber("-3"), -3.0);
  // Stricter than `strtod`, which would take "nan", "inf" and "0x10" and stop quietly after the 1
  // of "1 day". The whole text has to be one finite decimal number.
  for (const char* text : {"1e999", "nan", "inf", "", "+-1", "1 day", "0x10"})
    EXPECT_EQ(ruleNumber(text), std::nullopt) << text;
  // Days become whole minutes: 0.5 times 1440 is 720.
  EXPECT_EQ(windowMinutes(0.5), 720);
  EXPECT_EQ(windowMinutes(1.0 / 2880), 1) << "half a minute rounds away from zero";
  EXPECT_EQ(windowMinutes(-1.0 / 2880), -1);
  // The cap is the largest minute count that can still be multiplied by 60000 into milliseconds
  // without overflowing 64 bits.
  EXPECT_EQ(windowMinutes(1e300), std::numeric_limits<std::int64_t>::max() / 60000);
}

TEST(SmartRules, MatchEveryOrAnyNonBlankRule) {
  const SmartRule jazz{SmartField::genre, SmartOp::equals, "jazz"};
  const SmartRule rock{SmartField::genre, SmartOp::equals, "rock"};
  const SmartRule blank{SmartField::title, SmartOp::equals, ""};
  const auto track = plain();
  EXPECT_TRUE(SmartRules{}.matches(track, {}, kNow, std::nullopt));
  // Blank rules are dropped before the rest are joined. Otherwise `any` over nothing but blanks
  // could find no rule that holds, and the set would match no track.
  EXPECT_TRUE((SmartRules{.rules = {blank}, .any = true}).matches(track, {}, kNow, std::nullopt));
  EXPECT_FALSE((SmartRules{.rules = {jazz, rock}}).matches(track, {"Jazz"}, kNow, std::nullopt));
  EXPECT_TRUE((SmartRules{.rules = {jazz, rock, blank}, .any = true}).matches(track, {"Jazz"}, kNow, std::nullopt));
  // Dropping the blank leaves one rule, its value is trimmed, and `any` is cleared, because every
  // and any mean the same for a single rule.
  EXPECT_EQ((SmartRules{.rules = {blank, {SmartField::genre, SmartOp::equals, " jazz "}}, .any = true}).effective(),
            (SmartRules{.rules = {jazz}}));
}

TEST(SmartRules, WriteCompactJsonAndReadWhatTheyCan) {
  // Writing keeps rules as typed: the blank before Jazz and the empty title rule both survive the
  // round trip, so trimming belongs to `effective`, not to the JSON.
  const SmartRules rules{
      .rules = {{SmartField::genre, SmartOp::equals, " Jazz"}, {SmartField::title, SmartOp::contains, ""}},
      .any = true,
      .sort = SmartSort::mostPlayed,
      .limit = 50};
  EXPECT_EQ(
      rules.jsonText(),
      R"({"v":1,"any":true,"rules":[["genre","equals"," Jazz"],["title","contains",""]],"sort":"mostPlayed","limit":50})");
  EXPECT_EQ(SmartRules::fromJson(rules.toJson()), rules);
  // `any` and `limit` are left out when unset, while the version, rules and sort are written even
  // for an empty set.
  EXPECT_EQ(SmartRules{}.jsonText(), R"({"v":1,"rules":[],"sort":"random"})");

  const auto read = [](const char* text) { return SmartRules::fromJson(base::json::parse(text)); };
  // Only an object whose `rules` is an array can be read; anything else gives no rules at all,
  // rather than an empty set that would match every track.
  EXPECT_EQ(read("[]"), std::nullopt);
  EXPECT_EQ(read(R"({"rules":{}})"), std::nullopt);
  // Bad entries are skipped one by one: an unknown field, an operator that does not suit a rating,
  // an entry with no operator, and a bare string. A missing value is read as empty, so the mood
  // rule stays. An unknown sort falls back to random.
  const auto some = read(R"({"rules":[["year","atLeast","1990"],["tempo","equals","1"],["rating","contains","4"],
                                      ["mood","equals"],["bpm"],"x"],"any":1,"sort":"loudest"})");
  ASSERT_TRUE(some);
  EXPECT_EQ(some->rules, (std::vector<SmartRule>{{SmartField::year, SmartOp::atLeast, "1990"},
                                                 {SmartField::mood, SmartOp::equals, ""}}));
  EXPECT_FALSE(some->any);
  EXPECT_EQ(some->sort, SmartSort::random);
  // A limit has to be a positive whole JSON number; any of these leaves the set unlimited instead
  // of rejecting it.
  for (const char* limit : {"0", "-5", "2.5", "\"7\"", "null"})
    EXPECT_EQ(read((std::string(R"({"rules":[],"limit":)") + limit + "}").c_str())->limit, std::nullopt) << limit;
  // Only the JSON literal true sets `any`; the string "true" does not, nor does the 1 above.
  EXPECT_FALSE(read(R"({"rules":[],"any":"true"})")->any);
}

TEST(SmartRules, TravelInsideAPlaylistDescription) {
  const SmartRules jazz{.rules = {{SmartField::genre, SmartOp::equals, "Jazz"}}};
  const SmartRules rock{.rules = {{SmartField::genre, SmartOp::equals, "Rock"}}};
  const auto summary = jazz.summary();
  EXPECT_EQ(summary, "Smart playlist: Genre is Jazz. At random.\nkestrune-smart:" + jazz.jsonText());
  EXPECT_EQ(SmartRules::inSummary(summary), jazz);
  // Blanks before the marker and around its JSON are allowed, as in the indented rock line.
  EXPECT_EQ(SmartRules::inSummary("Old\nkestrune-smart:" + jazz.jsonText() + "\n  kestrune-smart: " + rock.jsonText() +
                                  " \nnotes after"),
            rock)
      << "the last marker wins and later lines are ignored";
  EXPECT_EQ(SmartRules::inSummary("just a description"), std::nullopt);
  EXPECT_EQ(SmartRules::inSummary(std::nullopt), std::nullopt);
  // Broken JSON behind a marker reads as no rules, the same answer as for a text without a marker.
  EXPECT_EQ(SmartRules::inSummary("kestrune-smart:{broken"), std::nullopt);

  EXPECT_EQ(SmartRules::withoutRules(summary), "Smart playlist: Genre is Jazz. At random.");
  // When only the marker line was there, the result is no description rather than an empty string.
  EXPECT_EQ(SmartRules::withoutRules("  kestrune-smart:{}"), std::nullopt);
  // Just the marker line goes; the user's lines on both sides stay, and the blank at the very end
  // is trimmed.
  EXPECT_EQ(SmartRules::withoutRules("Road trip\n\nkestrune-smart:{}\nwith friends "), "Road trip\n\nwith friends");
}

TEST(SmartRules, DescribeAndNameThemselves) {
  EXPECT_EQ(SmartRules{}.describe(), "Every track. At random.");
  EXPECT_EQ(SmartRules{}.suggestedName(), "Smart playlist");
  const SmartRules rules{.rules = {{SmartField::genre, SmartOp::equals, "Jazz"},
                                   {SmartField::title, SmartOp::equals, " "},
                                   {SmartField::rating, SmartOp::atLeast, "4"}},
                         .sort = SmartSort::mostPlayed,
                         .limit = 50};
  // The blank title rule is left out of the sentence. With a limit the sort follows the count in
  // lower case; without one it is a sentence of its own.
  EXPECT_EQ(rules.describe(), "Genre is Jazz and Rating is at least 4 stars. 50 tracks, by most played.");
  EXPECT_EQ(
      (SmartRules{.rules = {{SmartField::lastPlayed, SmartOp::never, ""}, {SmartField::added, SmartOp::inLast, "1"}},
                  .any = true,
                  .sort = SmartSort::oldest})
          .describe(),
      "Last played never or Added in the last 1 day. By oldest first.");
  // The unit follows the number: 1 gives "minute", as 1 gives "day" above.
  EXPECT_EQ((SmartRules{.rules = {{SmartField::length, SmartOp::atMost, "1"}}, .limit = 5}).describe(),
            "Length is at most 1 minute. 5 tracks, at random.");
  const SmartRules four{.rules = {{SmartField::artist, SmartOp::contains, " Miles "},
                                  {SmartField::year, SmartOp::atLeast, "1959"},
                                  {SmartField::genre, SmartOp::lacks, "Pop"},
                                  {SmartField::album, SmartOp::equals, "Blue"}}};
  // The name takes three of the four rules, leaving out the album, and shows a `contains` value
  // alone and trimmed, where the other rules keep their field and operator.
  EXPECT_EQ(four.suggestedName(), "Miles · Year is at least 1959 · Genre does not contain Pop");
}

}  // namespace
