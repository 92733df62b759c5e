/*
 * Checks how lists of tracks are grouped into discs and works, how albums are sorted into sections
 * by release type, and the texts shown for them. Disc and work groups are index ranges over the
 * given list with the end excluded, so they depend on the order of the tracks. An empty result
 * means that there is nothing to put headings on. The two helpers build tracks that hold just the
 * fields a grouping looks at.
 */
#include "kz_core/works.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kz_core/release_type.hpp"

namespace {

kz::Track onDisc(std::optional<int> disc, std::optional<std::string> subtitle = std::nullopt) {
  return kz::Track({.discNumber = disc, .discSubtitle = std::move(subtitle)});
}

kz::Track titled(std::string title, std::optional<std::string> work = std::nullopt, std::optional<int> disc = {}) {
  return kz::Track({.title = std::move(title), .discNumber = disc, .work = std::move(work)});
}

}  // namespace

TEST(Discs, GroupsByRunsOfDiscNumbers) {
  // A missing disc number counts as disc 1, so the first two tracks form one group. The blank
  // subtitle is ignored, and the first real one, trimmed to "Live", wins over "Other".
  const std::vector<kz::Track> two = {onDisc(std::nullopt), onDisc(1, "  "), onDisc(2), onDisc(2, " Live "),
                                      onDisc(2, "Other")};
  const auto groups = kz::discGroups(two);
  ASSERT_EQ(groups.size(), 2u);
  // The last two numbers are the first index and the one past the end: tracks 0 and 1 here, 2 to 4
  // in the next group.
  EXPECT_EQ(groups[0], (kz::DiscGroup{1, std::nullopt, 0, 2}));
  EXPECT_EQ(groups[1], (kz::DiscGroup{2, "Live", 2, 5}));
  EXPECT_EQ(groups[0].label(), "Disc 1");
  EXPECT_EQ(groups[1].label(), "Disc 2 · Live");

  // One disc shows a heading only for its subtitle.
  EXPECT_TRUE(kz::discGroups(std::vector{onDisc(1), onDisc(1)}).empty());
  EXPECT_EQ(kz::discGroups(std::vector{onDisc(1), onDisc(1, "Bonus")}).size(), 1u);
  // A disc that comes back after another is no grouping at all.
  EXPECT_TRUE(kz::discGroups(std::vector{onDisc(1), onDisc(2), onDisc(1)}).empty());
  EXPECT_TRUE(kz::discGroups({}).empty());
}

TEST(Works, GroupsByWorkTagsElseTitlePrefixes) {
  // Work names are compared after trimming, so the first two tracks join. The last track has the
  // same work as the two before it but is on disc 2, which ends the group at 5, and a track alone
  // forms no group.
  const std::vector<kz::Track> tagged = {titled("a", "Sonata"),   titled("b", " Sonata "), titled("c"),
                                         titled("d: x", "Suite"), titled("e", "Suite"),    titled("f", "Suite", 2)};
  EXPECT_EQ(kz::workGroups(tagged), (std::vector<kz::WorkGroup>{{"Sonata", 0, 2}, {"Suite", 3, 5}}));

  // Without any work tag, the part of the title before the last ": " is the work.
  const std::vector<kz::Track> byTitle = {titled("Suite: Prelude"), titled("Suite: Gigue: Da capo"),
                                          titled("Suite: Gigue: Fine"), titled(": Lone"), titled("Plain")};
  // "Suite: Prelude" gives the work "Suite", while the next two give "Suite: Gigue", so the range
  // starts at 1. ": Lone" has nothing before its colon and "Plain" has no colon, so neither names
  // a work.
  EXPECT_EQ(kz::workGroups(byTitle), (std::vector<kz::WorkGroup>{{"Suite: Gigue", 1, 3}}));
  EXPECT_TRUE(kz::workGroups(std::vector{titled("A: x"), titled("B: y")}).empty());
}

TEST(Works, TitleInsideItsWork) {
  const kz::Track movement({.title = "Sonata in C: II. Adagio", .movementName = "Adagio", .movementNumber = 2});
  // The work is matched at the start of the title without regard to case, and what follows the
  // colon is kept as written.
  EXPECT_EQ(kz::titleInWork(movement, "sonata IN c"), "II. Adagio");
  // Ignoring case has to work beyond ASCII, and spaces around the colon are dropped.
  EXPECT_EQ(kz::titleInWork(kz::Track({.title = "Étude :  Lento "}), "étude"), "Lento");
  // No rest after the colon: the movement's label, else the title.
  EXPECT_EQ(kz::titleInWork(kz::Track({.title = "Suite:", .movementName = "Gigue", .movementNumber = 4000}), "Suite"),
            "4000. Gigue");
  // The title does not begin with the work and the movement name is blank, so the title stays
  // whole.
  EXPECT_EQ(kz::titleInWork(kz::Track({.title = "Other", .movementName = " "}), "Suite"), "Other");
  // Without a work tag the line is just the movement's label, its number in Roman numerals before
  // its name.
  EXPECT_EQ(kz::workLine(movement), "II. Adagio");
  EXPECT_EQ(kz::workLine(movement.copyWith([](auto& d) { d.work = "Sonata"; })), "Sonata · II. Adagio");
  EXPECT_EQ(kz::workLine(kz::Track()), std::nullopt);
}

TEST(Works, RomanNumerals) {
  // Numerals cover 1 to 3999, and other numbers are written in plain digits. 1994 is M, CM, XC and
  // IV in turn.
  const std::pair<int, const char*> cases[] = {{1, "I"},          {4, "IV"},           {9, "IX"}, {14, "XIV"},
                                               {1994, "MCMXCIV"}, {3999, "MMMCMXCIX"}, {0, "0"},  {-2, "-2"}};
  for (const auto& [number, text] : cases) EXPECT_EQ(kz::romanNumeral(number), text);
}

TEST(ReleaseTypes, FromTagTexts) {
  using Texts = std::vector<std::string>;
  // A text may hold several types, separated by ";", "/", "|" or ",". A known type wins over an
  // unknown one, so "mixtape" with "ep" gives "EP", but with plain "album" it gives "Other". Texts
  // without any type give nullopt.
  const std::pair<Texts, std::optional<std::string>> cases[] = {
      {{"album"}, "Album"},
      {{"Album; Live"}, "Live"},
      {{"album/compilation"}, "Compilation"},
      {{"ALBUM | dj_mix"}, "DJ-mix"},
      {{"dj  mix"}, "DJ-mix"},
      {{"DJMix"}, "DJ-mix"},
      {{"mixtape", "ep"}, "EP"},
      {{"mixtape", "album"}, "Other"},
      {{"single, remix"}, "Single"},
      {{"soundtrack"}, "Soundtrack"},
      {{"demo"}, "Demo"},
      {{" ; , "}, std::nullopt},
      {{}, std::nullopt},
  };
  // The list may be empty, so the failure message must check before it reads the first text.
  for (const auto& [texts, type] : cases) EXPECT_EQ(kz::releaseTypeOf(texts), type) << (texts.empty() ? "" : texts[0]);
}

TEST(ReleaseTypes, SectionsInTheirFixedOrder) {
  auto album = [](const char* id, std::optional<std::string> type) {
    return kz::Album({.id = id, .releaseType = std::move(type)});
  };
  // An album without a type is placed with the albums. Types must match exactly here: the
  // lower-case "single" goes to "Other" beside "DJ-mix".
  const std::vector<kz::Album> albums = {album("a", "Single"), album("b", std::nullopt), album("c", "DJ-mix"),
                                         album("d", "Album"),  album("e", "single"),     album("f", "EP")};
  const auto sections = kz::releaseSections(albums);
  std::vector<std::string> shown;
  for (const auto& section : sections) {
    std::string ids;
    for (const auto& each : section.albums) ids += each->id;
    shown.push_back(section.heading + ":" + ids);
  }
  // Sections come in their own fixed order, while the albums inside each keep the order of the
  // input, so "b" stays before "d".
  EXPECT_EQ(shown, (std::vector<std::string>{"Albums:bd", "EPs:f", "Singles:a", "Other:ce"}));
}
