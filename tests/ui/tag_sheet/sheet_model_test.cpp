// The tag sheet's model apart from its drawing: recasing, replacing, the tab-separated form, and the steps on a
// selection of rows whose sources differ in what they can edit.
#include "ui/tag_sheet/sheet_model.hpp"

#include <gtest/gtest.h>

#include "base/error.hpp"

namespace ui::tag_sheet {
namespace {

using F = kz::MetadataField;

TEST(SheetTextTest, Recasing) {
  struct Case {
    const char* text;
    Casing casing;
    const char* wanted;
  };
  // Title casing lowers small words such as "of" and "the", except at the start of the text or
  // after a colon. Capitals within mixed text are kept, as in "BBC" and "FOR", but a text all in
  // capitals is recased whole. Leading spaces stay, accented and Greek letters are recased too,
  // and upper casing may lengthen the text, as "ß" becomes "SS".
  for (const auto& c : {
           Case{"the sound of the city", Casing::title, "The Sound of the City"},
           Case{"live at the BBC: in the studio", Casing::title, "Live at the BBC: In the Studio"},
           Case{"don't stop (live in AC/DC's town)", Casing::title, "Don't Stop (Live in AC/DC's Town)"},
           Case{"what it's FOR", Casing::title, "What It's FOR"},
           Case{"THE SOUND OF THE CITY", Casing::title, "The Sound of the City"},
           Case{"ÉTÉ INDIEN", Casing::sentence, "Été indien"},
           Case{"  über alles", Casing::sentence, "  Über alles"},
           Case{"straße", Casing::upper, "STRASSE"},
           Case{"ÀÉÎ Ω", Casing::lower, "àéî ω"},
       })
    EXPECT_EQ(recased(c.text, c.casing), c.wanted) << c.text;
}

TEST(SheetTextTest, ReplacingAndTheTabSeparatedForm) {
  // With false, case is ignored and both spellings are replaced; with true, only the lower-case
  // one is, for a count of 1.
  EXPECT_EQ(replacedIn("Feat. Ann feat. Bo", "feat.", "ft.", false).text, "ft. Ann ft. Bo");
  EXPECT_EQ(replacedIn("Feat. Ann feat. Bo", "feat.", "ft.", false).count, 2);
  EXPECT_EQ(replacedIn("Feat. Ann feat. Bo", "feat.", "ft.", true).count, 1);
  EXPECT_EQ(replacedIn("ÉTÉ", "été", "x", false).text, "x");
  // An empty search text matches nothing, though it could be said to occur at every position.
  EXPECT_EQ(replacedIn("abc", "", "x", false).count, 0);

  const std::vector<std::vector<std::string>> block{{"a", "", "c\td"}, {"", "e"}};
  // The tab inside "c\td" is copied as a space; kept, it would paste back as two cells.
  EXPECT_EQ(tabSeparated(block), "a\t\tc d\n\te");
  // Lines may end in "\r\n", and the last line break closes its row without starting another.
  EXPECT_EQ(parseTabSeparated("a\t\tc d\r\n\te\r\n"),
            (std::vector<std::vector<std::string>>{{"a", "", "c d"}, {"", "e"}}));
  EXPECT_TRUE(parseTabSeparated("\n").empty());
  // A column copied with its last cell empty pastes back whole, that cell included.
  using Block = std::vector<std::vector<std::string>>;
  for (const Block& copied : {Block{{"A"}, {"B"}, {""}}, Block{{""}, {""}}, Block{{"a", "b"}, {""}}})
    EXPECT_EQ(parseTabSeparated(tabSeparated(copied)), copied) << tabSeparated(copied);
}

TEST(SheetColumnsTest, StoredColumnsAreReadLeniently) {
  EXPECT_EQ(sheetColumnsOf(std::nullopt), defaultSheetColumns());
  // Unknown names are skipped, "rating" is not taken as a column, and the second "year" is
  // dropped. What remains keeps its stored order.
  EXPECT_EQ(sheetColumnsOf(std::vector<std::string>{"year", "bogus", "title", "year", "rating"}),
            (std::vector<F>{F::year, F::title}));
  // When no stored name is usable the default columns return, so the sheet is never left without
  // any.
  EXPECT_EQ(sheetColumnsOf(std::vector<std::string>{"bogus"}), defaultSheetColumns());
  EXPECT_EQ(sheetColumnNames({F::albumArtist, F::trackNumber}),
            (std::vector<std::string>{"albumArtist", "trackNumber"}));
}

/// Five tracks over two libraries: the server's rows ("s…") cannot edit the year.
class SheetModelTest : public ::testing::Test {
 protected:
  // Every row starts on track number 9 and year 1999, so a number or year that an edit has written
  // stands out.
  static EditTarget row(std::string id, std::string library, std::string title, int disc, int track) {
    EditTarget t{.id = std::move(id), .libraryId = std::move(library)};
    t.values.insert_or_assign(F::title, title);
    t.values.insert_or_assign(F::artist, std::vector<std::string>{"Ann"});
    t.values.insert_or_assign(F::discNumber, std::int64_t{disc});
    t.values.insert_or_assign(F::trackNumber, std::int64_t{track});
    t.values.insert_or_assign(F::year, std::int64_t{1999});
    t.genres = {"Jazz"};
    return t;
  }
  // The sets of editable fields follow the order of the rows, so rows 2 and 4, the server's, lack
  // the year. The last list gives the shown columns, and cells are addressed as {row, column}: 0
  // is the title, 1 the year, 2 the artist.
  SheetModel model() {
    const std::set<F> all(sheetFields().begin(), sheetFields().end());
    std::set<F> noYear = all;
    noYear.erase(F::year);
    return SheetModel(
        {row("l1", "local", "one", 1, 9), row("l2", "local", "two", 1, 9), row("s1", "srv", "three", 2, 9),
         row("l3", "local", "four", 2, 9), row("s2", "srv", "five", 1, 9)},
        {all, all, noYear, all, noYear}, {F::title, F::year, F::artist});
  }
};

TEST_F(SheetModelTest, ARowMadeReadOnlyLosesItsEditsAndUndoForgetsThem) {
  auto m = model();
  m.select({0, 0});
  // Passing true stretches the selection from the cell chosen before to this one.
  m.select({1, 0}, true);
  EXPECT_EQ(m.paste("A\nB\n"), 2u);
  EXPECT_EQ(m.setText(1, F::year, "2005"), 1u);
  m.makeReadOnly(1);
  EXPECT_EQ(m.text(1, F::title), "two");
  EXPECT_FALSE(m.editable(1, F::title));
  // Only the title of row 0 still counts; both edits of row 1 went when it became read-only.
  EXPECT_EQ(m.changedCount(), 1u);
  EXPECT_EQ(m.setText(1, F::title, "C"), 0u);
  // The paste's step keeps its other row; the year's step, all of row 1, is gone.
  m.undo();
  EXPECT_EQ(m.text(0, F::title), "one");
  // A step left with no edits is removed altogether, so one undo reaches the start and no second
  // one does nothing.
  EXPECT_FALSE(m.canUndo());
  m.redo();
  EXPECT_EQ(m.text(0, F::title), "A");
  EXPECT_EQ(m.text(1, F::title), "two");
  EXPECT_FALSE(m.canRedo());
}

TEST_F(SheetModelTest, APasteIsCutAtTheLastRowAndAtReadOnlyCellsAndUndoneAsOneStep) {
  auto m = model();
  m.select({2, 0});
  // Four lines from row 2: the fourth has no row; on the server's rows the year stops each line.
  EXPECT_EQ(m.paste("A\t2001\tX\nB\t2002\tY\nC\t2003\tZ\nD\t2004\tW\n"), 5u);
  // The five cells are one in row 2, three in row 3 and one in row 4.
  EXPECT_EQ(m.text(2, F::title), "A");
  EXPECT_EQ(m.text(2, F::year), "1999");
  EXPECT_EQ(m.text(2, F::artist), "Ann") << "the line stops at the read-only cell";
  EXPECT_EQ(m.text(3, F::title), "B");
  EXPECT_EQ(m.text(3, F::year), "2002");
  EXPECT_EQ(m.text(3, F::artist), "Y");
  EXPECT_EQ(m.text(4, F::title), "C");
  // The selection now covers the rows that were pasted into, not the four lines of the text.
  EXPECT_EQ(m.selection().top(), 2u);
  EXPECT_EQ(m.selection().bottom(), 4u);
  EXPECT_EQ(m.changedCount(), 5u);

  m.undo();
  EXPECT_EQ(m.changedCount(), 0u);
  EXPECT_FALSE(m.canUndo());
  m.redo();
  EXPECT_EQ(m.text(4, F::title), "C");
  EXPECT_TRUE(m.changed(3, F::artist));

  // One value fills a larger selection; copying gives the rectangle back as tab-separated lines.
  m.select({0, 0});
  m.select({1, 2}, true);
  // Two rows by three columns make six cells, the years among them: a cell takes any text, and
  // only saving refuses it.
  EXPECT_EQ(m.paste("Same"), 6u);
  EXPECT_EQ(m.copySelection(), "Same\tSame\tSame\nSame\tSame\tSame");
}

TEST_F(SheetModelTest, NumberingCountsEachDiscInRowOrderAndReplaceCountsWhatItReplaced) {
  auto m = model();
  m.select({0, 0});  // one row: the whole sheet is numbered
  // The discs run 1, 1, 2, 2, 1, so the last row carries on disc 1 at 3 although disc 2 lies
  // between. The track number is not a shown column, yet it is written.
  EXPECT_EQ(m.numberTracks(), 5u);
  std::vector<std::string> numbers;
  for (std::size_t r = 0; r < m.rowCount(); ++r) numbers.push_back(m.text(r, F::trackNumber));
  EXPECT_EQ(numbers, (std::vector<std::string>{"1", "2", "1", "2", "3"}));
  m.undo();
  EXPECT_EQ(m.text(4, F::trackNumber), "9") << "numbering is one step";

  m.select({1, 0});
  m.select({3, 0}, true);
  // Counting starts afresh within the selection: row 1 gets 1 although row 0 is on the same disc.
  EXPECT_EQ(m.numberTracks(), 3u);
  EXPECT_EQ(m.text(1, F::trackNumber), "1");
  EXPECT_EQ(m.text(2, F::trackNumber), "1");
  EXPECT_EQ(m.text(3, F::trackNumber), "2");
  EXPECT_EQ(m.text(0, F::trackNumber), "9");

  m.select({0, 0});
  EXPECT_EQ(m.replace("O", "0", false), 3) << "one, two and four; shown cells only";
  EXPECT_EQ(m.text(1, F::title), "tw0");
  // Five rows show 1999, but the server's two cannot edit it, which leaves three.
  EXPECT_EQ(m.replace("1999", "2000", true), 3) << "only where the year can be edited";
  m.undo();
  EXPECT_EQ(m.text(0, F::year), "1999");
  // The undo took back the years alone; the earlier replacement in the titles is a step of its
  // own.
  EXPECT_EQ(m.text(0, F::title), "0ne");

  m.select({0, 0});
  m.select({1, 2}, true);
  // Six cells are selected, but upper casing leaves the two years as they are, and unchanged cells
  // are not counted.
  EXPECT_EQ(m.recase(Casing::upper), 4u) << "titles and artists, not the years";
  EXPECT_EQ(m.text(0, F::artist), "ANN");
}

TEST_F(SheetModelTest, SavingGroupsByLibraryAndChangesAndKeepsMarkedWhatDidNotLand) {
  auto m = model();
  m.setText(0, F::artist, "Bo; Cy");
  // Typed with other spacing than row 0 but read as the same list, so both rows fall into one
  // group.
  m.setText(1, F::artist, "Bo;Cy ");
  m.setText(2, F::artist, "Bo; Cy");
  m.setText(3, F::title, "Four");
  m.setText(4, F::artist, "Bo; Cy");
  auto groups = m.saveGroups();
  // Rows share a group when both their library and their changes are the same. The server's rows
  // have the same artist as l1 and l2 but need a group of their own, and l3 changes the title
  // instead.
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].edit.ids, (std::vector<std::string>{"l1", "l2"}));
  EXPECT_EQ(groups[0].edit.changes.at(F::artist), kz::MetadataValue(std::vector<std::string>{"Bo", "Cy"}));
  EXPECT_EQ(groups[0].edit.genresBefore, std::vector<std::string>{"Jazz"});
  EXPECT_EQ(groups[1].edit.ids, (std::vector<std::string>{"s1", "s2"}));
  EXPECT_EQ(groups[1].edit.libraryId, "srv");
  EXPECT_EQ(groups[2].edit.ids, std::vector<std::string>{"l3"});

  // A cleared year is sent as none; a year that is no number names its row.
  m.setText(0, F::year, "");
  EXPECT_EQ(m.saveGroups()[0].edit.changes.at(F::year), kz::MetadataValue(std::monostate{}));
  m.setText(1, F::year, "19x9");
  EXPECT_TRUE(m.problem(1, F::year));
  // One bad cell stops the whole save, so no group goes out without it.
  EXPECT_THROW(m.saveGroups(), base::UserError);
  // Takes back only "19x9"; the cleared year of row 0 is an earlier step and stays.
  m.undo();
  EXPECT_FALSE(m.problem(1, F::year));

  // The server took the artist of s1 only: its cell lands, s2's stays marked.
  auto fresh = m.target(2);
  // Stands for the row as read back after the save, now holding the artist that was typed.
  fresh.values.insert_or_assign(F::artist, std::vector<std::string>{"Bo", "Cy"});
  m.landed(2, fresh);
  // Row 4's target still holds the old artist, which differs from the typed one, so its cell stays
  // marked.
  m.landed(4, m.target(4));
  EXPECT_FALSE(m.changed(2, F::artist));
  EXPECT_TRUE(m.changed(4, F::artist));
  // With no target read back, all of the row's edits count as landed.
  m.landed(0, std::nullopt);
  EXPECT_FALSE(m.changed(0, F::artist));
  EXPECT_FALSE(m.changed(0, F::year));
}

}  // namespace
}  // namespace ui::tag_sheet
