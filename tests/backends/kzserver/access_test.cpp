/*
 * Pins down how an access value is worded, read from JSON, written back, copied, compared and
 * hashed. One table checks both sentence methods on ready-made values. The JSON test takes a mixed
 * object through reading and writing, and the last test holds copying and hashing to the same
 * equality. Rules the app can't read run through all of this: they are kept and written back, yet
 * take no part in equality or the hash.
 */
#include "backends/kzserver/access.hpp"

#include <gtest/gtest.h>

using namespace backends::kzserver;
using base::Json;

namespace {

// The id doubles as the name, which is also what reading gives for a rule sent without a name.
KzAccessRule rule(bool show, KzRuleKind kind, std::string id) { return {show, kind, id, id}; }

TEST(KzAccessTest, ItsSentencesSayWhatItAllows) {
  const auto genre = KzRuleKind::genre;
  // Show rules decide the wording: two shown genres and one hidden artist give "only 2 genres,
  // minus 1 hidden", while hide rules alone read as exceptions to everything. A single kind is
  // named, but an album and a track together become "2 items". Unknown rules are mentioned only
  // where no known rule exists.
  const struct {
    KzAccess access;
    std::string summary, line;
  } cases[] = {
      {KzAccess::listenOnly(), "Listen only \u00b7 whole library", "Can see your whole library"},
      {KzAccess::full(),
       "Listens, changes information, deletes information, downloads for offline, saves files \u00b7 whole library",
       "Can see your whole library"},
      {{.write = KzWrite::missing, .downloadOffline = true},
       "Listens, adds what\u2019s missing, downloads for offline \u00b7 whole library",
       "Can see your whole library"},
      {{.rules = {rule(true, genre, "Jazz"), rule(true, genre, "Soul"), rule(false, KzRuleKind::artist, "a1")}},
       "Listen only \u00b7 only 2 genres, 1 hidden",
       "Can see only 2 genres, minus 1 hidden"},
      {{.rules = {rule(false, KzRuleKind::album, "b1"), rule(false, KzRuleKind::track, "t1")}},
       "Listen only \u00b7 2 items hidden",
       "Can see everything except 2 hidden items"},
      {{.rules = {rule(false, KzRuleKind::artist, "a1")}},
       "Listen only \u00b7 1 artist hidden",
       "Can see everything except 1 hidden artist"},
      {{.rules = {rule(true, KzRuleKind::playlist, "p1")}},
       "Listen only \u00b7 only 1 playlist",
       "Can see only 1 playlist"},
      {{.unknownRules = {Json{{"kind", "mood"}}}},
       "Listen only \u00b7 rules this app can\u2019t show",
       "Has rules this app can\u2019t show"},
      {{.rules = {rule(true, KzRuleKind::playlist, "p1")}, .unknownRules = {Json{{"kind", "mood"}}}},
       "Listen only \u00b7 only 1 playlist",
       "Can see only 1 playlist"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.access.summary(), c.summary);
    EXPECT_EQ(c.access.visibilityLine(), c.line);
  }
}

TEST(KzAccessTest, ItsJsonKeepsWhatThisAppCannotRead) {
  // A flag counts only as a JSON true, so the text "true" and the number 1 both leave theirs off.
  // Of the six rules, two are read, with a missing effect taken as hide; two objects are kept as
  // unknown, one for its kind and one for its empty id; the text and the number are dropped.
  const auto sent = Json::parse(R"({"write": "anything", "delete": "true", "downloadOffline": 1, "downloadFile": true,
    "rules": [{"kind": "genre", "id": "Jazz"}, {"effect": "show", "kind": "mood", "id": "calm", "x": [1]}, "text", 4,
              {"effect": "show", "kind": "artist", "id": "", "name": "Nobody"},
              {"effect": "show", "kind": "album", "id": "b7", "name": "Blue"}]})");
  const auto access = KzAccess::fromJson(sent);
  EXPECT_EQ(access.write, KzWrite::anything);
  EXPECT_FALSE(access.remove);
  EXPECT_FALSE(access.downloadOffline);
  EXPECT_TRUE(access.downloadFile);
  ASSERT_EQ(access.rules.size(), 2U);
  EXPECT_EQ(access.rules[0], (KzAccessRule{false, KzRuleKind::genre, "Jazz", "Jazz"}));
  EXPECT_EQ(access.unknownRules.size(), 2U);
  // Known rules first, the kept ones after them exactly as they came.
  EXPECT_EQ(access.toJson()["rules"].dump(), R"([{"effect":"hide","kind":"genre","id":"Jazz","name":"Jazz"},)"
                                             R"({"effect":"show","kind":"album","id":"b7","name":"Blue"},)"
                                             R"({"effect":"show","kind":"mood","id":"calm","x":[1]},)"
                                             R"({"effect":"show","kind":"artist","id":"","name":"Nobody"}])");
  EXPECT_EQ(KzAccess::fromJson(access.toJson()), access);

  EXPECT_EQ(KzAccess::fromJson(Json::array()), KzAccess::listenOnly());
  // Words are matched with their letter case, so "Anything" grants nothing, and rules that are no
  // array count as none.
  EXPECT_EQ(KzAccess::fromJson(Json{{"write", "Anything"}, {"rules", "none"}}), KzAccess::listenOnly());
  // Whether a rule shows or hides doesn't matter here, and letter case is ignored for genres but
  // not for artist ids.
  EXPECT_TRUE(rule(true, KzRuleKind::genre, "Jazz").sameItem(rule(false, KzRuleKind::genre, "jazz")));
  EXPECT_FALSE(rule(true, KzRuleKind::artist, "Jazz").sameItem(rule(true, KzRuleKind::artist, "jazz")));
  // The order of the known rules is part of equality.
  auto reordered = access;
  std::swap(reordered.rules[0], reordered.rules[1]);
  EXPECT_NE(reordered, access);
  auto otherUnknown = access;
  otherUnknown.unknownRules[0] = Json{{"kind", "weather"}};
  EXPECT_EQ(otherUnknown, access);
}

}  // namespace

namespace {

TEST(KzAccessTest, ChangesCarryTheUnknownRulesAndHashesAgreeWithEquality) {
  const auto access = KzAccess::fromJson(Json::parse(
      R"({"write": "none", "rules": [{"kind": "genre", "id": "Jazz"}, {"kind": "weather", "id": "rain"}]})"));
  const auto changed = access.copyWith({.write = KzWrite::anything, .downloadFile = true});
  EXPECT_EQ(changed.write, KzWrite::anything);
  EXPECT_TRUE(changed.downloadFile);
  EXPECT_FALSE(changed.remove);
  EXPECT_EQ(changed.rules, access.rules);
  ASSERT_EQ(changed.unknownRules.size(), 1U);
  EXPECT_EQ(changed.unknownRules[0], access.unknownRules[0]);
  // An empty list given here replaces the rules, whereas leaving the field out, as above, keeps
  // them. With only the unknown rule left, the sentence changes to the one for unreadable rules.
  const auto emptied = access.copyWith({.rules = std::vector<KzAccessRule>{}});
  EXPECT_TRUE(emptied.rules.empty());
  EXPECT_EQ(emptied.visibilityLine(), "Has rules this app can\u2019t show");

  // Equal values hash alike: a genre's id without letter case, unknown rules not at all.
  auto lower = access;
  lower.rules[0].id = "jazz";
  lower.unknownRules[0] = Json{{"kind", "tide"}};
  EXPECT_EQ(lower, access);
  EXPECT_EQ(std::hash<KzAccess>{}(lower), std::hash<KzAccess>{}(access));
  EXPECT_NE(std::hash<KzAccess>{}(changed), std::hash<KzAccess>{}(access));
  EXPECT_EQ(::testing::PrintToString(KzWrite::missing), "KzWrite.missing");
  EXPECT_EQ(::testing::PrintToString(KzRuleKind::genre), "KzRuleKind.genre");
}

}  // namespace
