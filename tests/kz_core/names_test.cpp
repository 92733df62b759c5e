/*
 * Checks how artist names are taken out of a credit line, joined back into one and merged, along
 * with the genre and series part helpers. Splitting is cautious: "feat." and semicolons separate
 * names on their own, while "&", commas and "and" only lead to a suggested split. An existing line
 * is kept when it already names everyone in the list, and the list is joined afresh when it does
 * not.
 */
#include "kz_core/names.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kz_core/artist_ref.hpp"
#include "kz_core/genre.hpp"
#include "kz_core/series_part.hpp"

using Names = std::vector<std::string>;

TEST(Names, SplitAtFeaturingAndSemicolons) {
  struct Case {
    const char* text;
    Names names;
  };
  const std::vector<Case> cases = {
      {"Ana", {"Ana"}},
      {"  Ana  ", {"Ana"}},
      {"", {}},
      {"   ", {}},
      {"Ana feat. Bo", {"Ana", "Bo"}},
      {"Ana FEAT Bo", {"Ana", "Bo"}},
      {"Ana ft. Bo ft Cy", {"Ana", "Bo", "Cy"}},
      {"Ana Featuring Bo", {"Ana", "Bo"}},
      {"Ana;Bo ;  Cy", {"Ana", "Bo", "Cy"}},
      {"Ana; ;Bo;", {"Ana", "Bo"}},
      {"Ana\tfeat.\tBo", {"Ana", "Bo"}},
      // Markers only count as words between white space.
      {"Feat Ana", {"Feat Ana"}},
      {"Ana feat", {"Ana feat"}},
      {"Aftermath", {"Aftermath"}},
      {"Ana feat.Bo", {"Ana feat.Bo"}},
      {"Daft Punk", {"Daft Punk"}},
      {"Ana & Bo, Cy", {"Ana & Bo, Cy"}},
  };
  for (const auto& c : cases) EXPECT_EQ(kz::ArtistRef::split(c.text), c.names) << c.text;
  EXPECT_EQ(kz::ArtistRef::split(std::string("A\xff; B")), (Names{"A\xff", "B"}));  // bytes, never fails
}

TEST(Names, SplitNamesDropsRepeatsIgnoringCase) {
  // The first spelling wins and keeps its place: "ana" and " BO " repeat earlier names and are
  // dropped, as are the empty pieces around semicolons.
  EXPECT_EQ(kz::splitNames({"Ana; Bo", "ana", "Cy;;", " BO "}), (Names{"Ana", "Bo", "Cy"}));
  // Case is ignored beyond ASCII too, so "É" and "é" count as the same letter.
  EXPECT_EQ(kz::splitNames({"Émile; ÉMILE"}), (Names{"Émile"}));
  EXPECT_TRUE(kz::splitNames({"", " ; "}).empty());
}

TEST(Names, ArtistLine) {
  EXPECT_EQ(kz::artistLine({}), "");
  // With a single artist the old line plays no part.
  EXPECT_EQ(kz::artistLine({"Ana"}, "whatever"), "Ana");
  EXPECT_EQ(kz::artistLine({"Ana", "Bo"}), "Ana; Bo");
  EXPECT_EQ(kz::artistLine({"Ana", "Bo"}, "Ana & BO"), "Ana & BO");
  // "Bo" must be a whole word of the line.
  EXPECT_EQ(kz::artistLine({"Ana", "Bo"}, "Ana & Bob"), "Ana; Bo");
  EXPECT_EQ(kz::artistLine({"Ana", "Bo"}, "Ana & Bo2"), "Ana; Bo");
  // With false, naming everyone is not enough: the line must also split back into the same names
  // in the same order. "Ana & Bo" stays one name when split, and "Bo feat. Ana" gives the wrong
  // order, so both are replaced.
  EXPECT_EQ(kz::artistLine({"Ana", "Bo"}, "Ana feat. Bo", false), "Ana feat. Bo");
  EXPECT_EQ(kz::artistLine({"Ana", "Bo"}, "Ana & Bo", false), "Ana; Bo");
  EXPECT_EQ(kz::artistLine({"Ana", "Bo"}, "Bo feat. Ana", false), "Ana; Bo");
}

TEST(Names, NamesArtistAsAWholeWord) {
  EXPECT_TRUE(kz::namesArtist("Ana & Bo", "bo"));
  EXPECT_TRUE(kz::namesArtist("Ana&Bo", "BO"));
  EXPECT_TRUE(kz::namesArtist("Sigur Rós & Ana", "sigur rós"));
  EXPECT_FALSE(kz::namesArtist("Bob", "Bo"));
  // The accented letter and the digit both make a different word, so neither "Bó" nor "Bo1" names
  // "Bo".
  EXPECT_FALSE(kz::namesArtist("Bó Bo1", "Bo"));
  EXPECT_TRUE(kz::namesArtist("Bob, Bo", "Bo"));  // a later match counts
  // An empty name is found in no line, although an empty text is formally part of every text.
  EXPECT_FALSE(kz::namesArtist("Ana", ""));
}

TEST(Names, CreditsWithReplacesTheJoinedName) {
  // The joined name is matched without regard to case or outer spaces, and its parts take its
  // place. "cy" is then already listed, so the old "Cy" is dropped as a repeat.
  EXPECT_EQ(kz::creditsWith({"Ana & Bo", "Cy"}, " ana & bo ", {"Ana", "Bo", "cy"}), (Names{"Ana", "Bo", "cy"}));
  // "X" is not among the credits, so "Y" is not added. Just the blank entry goes.
  EXPECT_EQ(kz::creditsWith({"Cy", " ", "Dee"}, "X", {"Y"}), (Names{"Cy", "Dee"}));
}

TEST(Names, SuggestedSplit) {
  struct Case {
    const char* name;
    Names parts;
  };
  const std::vector<Case> cases = {
      {"Ana & Bo", {"Ana", "Bo"}},
      {"Ana, Bo and Cy", {"Ana", "Bo", "Cy"}},
      {"Ana x Bo", {"Ana", "Bo"}},
      {"Ana/Bo+Cy", {"Ana", "Bo", "Cy"}},
      {"Ana With ana", {"Ana With ana"}},  // one name twice is no split
      {"Crosby, Stills", {"Crosby", "Stills"}},
      {"10,000 Maniacs", {"10,000 Maniacs"}},  // no space after the comma
      {"  Simon  ", {"Simon"}},
  };
  for (const auto& c : cases) EXPECT_EQ(kz::suggestedSplit(c.name), c.parts) << c.name;
}

TEST(Names, CreditsFor) {
  auto one = kz::creditsFor("Ana feat. Bo", {});
  EXPECT_EQ(one.line, "Ana feat. Bo");
  EXPECT_EQ(one.names, (Names{"Ana", "Bo"}));
  // A single artist gives no list, since the line already says it all.
  EXPECT_TRUE(kz::creditsFor("Ana", {"Ana"}).names.empty());

  auto listed = kz::creditsFor("ANA and BO", {"Ana", "Bo"});
  EXPECT_EQ(listed.line, "ANA and BO");
  EXPECT_EQ(listed.names, (Names{"Ana", "Bo"}));
  // The line "Ana" leaves out Bo, so a new line is made from the list, joined with a comma here
  // and not with the semicolon of artistLine.
  EXPECT_EQ(kz::creditsFor("Ana", {"Ana", "Bo"}).line, "Ana, Bo");
}

TEST(Names, GenresWithAlbum) {
  EXPECT_EQ(kz::genresWithAlbum({"Rock"}, {}), Names{"Rock"});
  EXPECT_EQ(kz::genresWithAlbum({}, {"Jazz"}), Names{"Jazz"});
  EXPECT_EQ(kz::genresWithAlbum({"Jazz"}, {"Jazz", "Bop"}), (Names{"Jazz", "Bop"}));
  // The album's genres come first and the track's others follow. Unlike artist names, genres are
  // compared exactly, so "jazz" stays beside "Jazz".
  EXPECT_EQ(kz::genresWithAlbum({"Funk", "Jazz", "jazz"}, {"Jazz"}), (Names{"Jazz", "Funk", "jazz"}));
}

TEST(Names, SeriesPartsReadAsPeopleWriteThem) {
  EXPECT_EQ(kz::partLabel(2), "2");
  EXPECT_EQ(kz::partLabel(2.5), "2.5");
  EXPECT_EQ(kz::partLabel(-1), "-1");
  // A whole number far beyond the integer range must still give a label, here in exponent form.
  EXPECT_EQ(kz::partLabel(1e20), "1e+20");
}
