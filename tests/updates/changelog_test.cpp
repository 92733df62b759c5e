// Release notes read from a changelog document, note bodies cut into blocks, dates in words and version order.
#include "updates/changelog.hpp"

#include <gtest/gtest.h>

#include "base/json.hpp"

namespace updates {
namespace {

// Pins down how changelog JSON becomes release entries and how the helpers beside it treat single
// strings. JSON literals go through base::json::parse into parseChangelog, which gives back
// entries, an empty optional for a document of another shape, or a ChangelogError for a field of
// the wrong type. The remaining tests call the body, date and version helpers directly. The tests
// share no state, so their order does not matter.
TEST(Changelog, KeepsReleasesInOrderAndDropsNotesItCannotRead) {
  const auto entries = parseChangelog(base::json::parse(R"({"versions": [
    {"version": "1.1.0", "date": "2024-03-05", "notes": [
      {"type": "fix", "title": "Gaps", "body": "Between tracks."},
      {"type": "Fix", "title": "Wrong case"},
      {"type": "feature"},
      {"type": "breaking", "title": "Old queue", "body": null}]},
    {"version": "1.0.0"},
    "not an entry",
    {"version": "1.0.1", "date": "2024-01-02", "notes": null}]})"));
  ASSERT_TRUE(entries);
  // Four elements give two entries: 1.0.0 lacks a date and the string is no object, and neither
  // spoils its neighbours.
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].version, "1.1.0");
  // The type is matched by exact case, so "Fix" is dropped; the feature goes for want of a title.
  // A null body reads as no body.
  EXPECT_EQ((*entries)[0].notes, (std::vector<ReleaseNote>{{NoteType::fix, "Gaps", "Between tracks."},
                                                           {NoteType::breaking, "Old queue", {}}}));
  EXPECT_EQ((*entries)[1], (ReleaseEntry{.version = "1.0.1", .date = "2024-01-02"}));
}

TEST(Changelog, DocumentsOfAnotherShapeAreUnreadable) {
  EXPECT_FALSE(parseChangelog(base::json::parse(R"({})")));
  EXPECT_FALSE(parseChangelog(base::json::parse(R"({"versions": {}})")));
  EXPECT_FALSE(parseChangelog(base::json::parse(R"([])")));
  // An empty list is a present, empty vector, not the empty optional of the lines above.
  EXPECT_EQ(parseChangelog(base::json::parse(R"({"versions": []})")), std::vector<ReleaseEntry>{});
  // Notes may be null, but a string in their place throws.
  EXPECT_THROW(parseChangelog(base::json::parse(R"({"versions": [{"version": "1", "date": "d", "notes": "x"}]})")),
               ChangelogError);
  EXPECT_THROW(
      parseChangelog(base::json::parse(
          R"({"versions": [{"version": "1", "date": "d", "notes": [{"type": "fix", "title": "t", "body": 3}]}]})")),
      ChangelogError);
}

TEST(Changelog, BodiesSplitIntoParagraphsAndBulletLists) {
  EXPECT_EQ(bodyBlocks("One line of text\n\n- first\n*  second"),
            (std::vector<BodyBlock>{Paragraph{"One line of text"}, Bullets{{"first", "second"}}}));
  // A single line break joins trimmed lines with a space, and a run of blank lines is one break.
  EXPECT_EQ(bodyBlocks("  wrapped\n line  \n\n\n\n-no blank"),
            (std::vector<BodyBlock>{Paragraph{"wrapped line"}, Paragraph{"-no blank"}}));
  // One line without a marker makes the whole block a paragraph, dash included.
  EXPECT_EQ(bodyBlocks("- a\nplain"), (std::vector<BodyBlock>{Paragraph{"- a plain"}}));
  EXPECT_EQ(bodyBlocks("\n\n  \n"), std::vector<BodyBlock>{});
}

TEST(Changelog, DatesInWords) {
  struct Case {
    std::string date;
    bool monthFirst;
    std::string shown;
  };
  // A date that cannot be read, such as month 13, comes back unchanged.
  for (const auto& c : std::vector<Case>{{"2024-03-05", true, "March 5, 2024"},
                                         {"2024-03-05", false, "5 March 2024"},
                                         {"2024-12-31", false, "31 December 2024"},
                                         {"2024-13-01", true, "2024-13-01"},
                                         {"5 March 2024", true, "5 March 2024"},
                                         {"2024-03", true, "2024-03"},
                                         {"2024-x-05", true, "2024-x-05"}})
    EXPECT_EQ(releaseDate(c.date, c.monthFirst), c.shown) << c.date;
}

TEST(Changelog, VersionsCompareByTheirNumbers) {
  struct Case {
    std::string a, b;
    int order;
  };
  // Missing or unreadable parts count as 0, and what follows "-" or "+" is ignored.
  for (const auto& c : std::vector<Case>{{"1.2", "1.2.0", 0},
                                         {"1.2.0+7", "1.2.0-rc1", 0},
                                         {"1.10", "1.9", 1},
                                         {"x.1", "0.1", 0},
                                         {"2.0.0-beta", "2.0.0", 0},
                                         {"1.2.3", "1.2.4", -1},
                                         {"0.0.1", "", 1}})
    EXPECT_EQ(compareVersions(c.a, c.b), c.order) << c.a << " against " << c.b;
  EXPECT_TRUE(isNewer("1.10", "1.9"));
  EXPECT_FALSE(isNewer("2.0.0-beta", "2.0.0"));
}

}  // namespace
}  // namespace updates
