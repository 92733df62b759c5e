// The tag sheet over a real folder library of twelve FLAC tracks made by ffmpeg: numbering, recasing, replacing,
// pasting and typing, all undone and redone and then saved into the files (read back by mutagen); a save that fails
// for one track keeps only its cells marked; closing with unsaved cells asks; the column menu; and a long sheet
// builds only the rows in view.
#include "ui/tag_sheet/tag_sheet.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "base/loop.hpp"
#include "core/combined_backend.hpp"
#include "state/app_settings.hpp"
#include "support/audio_fixtures.hpp"
#include "support/library_page.hpp"
#include "support/tagged_library.hpp"
#include "tags/read.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/shell/screens.hpp"
#include "ui/tag_sheet/edit_dialog.hpp"
#include "ui/tag_sheet/sheet_model.hpp"
#include "ui/tag_sheet/sheet_window.hpp"
#include "ui/tracks/track_menus.hpp"
#include "view/navigator.hpp"
#include "view/semantics.hpp"
#include "view/testing/tester.hpp"

namespace ui::tag_sheet {
namespace {

using namespace std::chrono_literals;
using view::By;

/// The cell of a column's label and a row (from 1), whatever it holds.
By cell(const std::string& column, int row) {
  // The comma and space after the number keep row 1 apart from rows 10 to 12: "Title, row 1, " is
  // no prefix of "Title, row 12, song".
  const std::string prefix = column + ", row " + std::to_string(row) + ", ";
  return By::matching(
      [prefix](const view::Element& e) {
        const auto* s = e.view().as<view::Semantics>();
        return s && s->label.starts_with(prefix);
      },
      prefix);
}

// A test takes its rows from addTracks(), shows them with sheet(), acts through the tester, then
// reads cells back with column() and files with tag(). The sheet's answer on closing lands in
// closed_ and saved_, which the tests poll.
class TagSheetTest : public support::LibraryPageTest {
 protected:
  /// Two albums: "Sea" on two discs of three tracks, "Sky" of six on one.
  std::vector<kz::Track> addTracks() {
    // Both albums draw on the same six words through i % 6, so "song one" and "sky one" differ by
    // their first word, and a replacement of "song" can be seen to leave Sky alone.
    const std::vector<std::string> words{"one", "two", "three", "four", "five", "six"};
    std::vector<support::TaggedFile> files;
    for (int i = 0; i < 12; ++i) {
      // Tracks 0 to 2 are disc 1 of Sea, 3 to 5 its disc 2, and 6 to 11 are Sky. The track number
      // is "9" throughout, a value that numbering gives to none of them, so numbering changes all
      // twelve cells.
      const bool sea = i < 6;
      files.push_back({sea ? "Sea" : "Sky",
                       {{"title", std::string(sea ? "song " : "sky ") + words[static_cast<std::size_t>(i % 6)]},
                        {"artist", "Ada"},
                        {"album", sea ? "Sea" : "Sky"},
                        {"date", "1999"},
                        {"disc", sea ? (i < 3 ? "1" : "2") : "1"},
                        {"track", "9"}}});
    }
    support::addTagged(music_, "music", files, 2);
    auto tracks = base::runSync(music_.appState->library()->tracks(std::nullopt));
    EXPECT_EQ(tracks.size(), 12u);
    std::vector<kz::Track> out(tracks.begin(), tracks.end());
    // In the order they were made ("track0" … "track11").
    auto index = [](const kz::Track& t) {
      // Compares as numbers: "track10" gives 10 and sorts after "track2", where comparing names
      // would put it before. A file name without digits after its fifth character makes stoi
      // throw.
      return std::stoi(std::filesystem::path(*t->file).stem().string().substr(5));
    };
    // After this, tracks[n] is row n + 1 of the sheet, which the file checks in the tests rely on.
    std::sort(out.begin(), out.end(), [&](const kz::Track& a, const kz::Track& b) { return index(a) < index(b); });
    return out;
  }

  /// The sheet over `tracks`; with a `closer` it stands in a window of its own, whose frame closes it through that.
  view::View sheet(const std::vector<kz::Track>& tracks, std::shared_ptr<SheetCloser> closer = nullptr) {
    std::vector<EditTarget> targets;
    for (const auto& t : tracks) targets.push_back(EditTarget::of(t));
    view::View sheet = TagSheet{.title = "Twelve",
                                .tracks = targets,
                                .onClose =
                                    [this](std::optional<kz::MetadataChanges> saved) {
                                      // Set however the sheet closes; saved_ is what tells a save
                                      // from a close without one, being empty for the latter. The
                                      // callback holds the fixture's pointer, so the tester must
                                      // go before the fixture, as a local of the test body does.
                                      closed_ = true;
                                      saved_ = std::move(saved);
                                    },
                                .closer = std::move(closer)};
    return provided(view::Navigator{.initial = {.builder = [sheet](view::Context&) { return sheet; }}, .root = true});
  }

  // Reads the file apart from the program's own tag code. A missing or empty tag comes back as
  // "-", and of several values the first is taken. The key is pasted between single quotes in the
  // script, so it must hold none itself.
  std::string tag(const std::string& path, const std::string& key) {
    return fixtures::mutagen(
        path, "import mutagen\nf = mutagen.File(path, easy=True)\nprint((f.get('" + key + "') or ['-'])[0], end='')");
  }

  // The values of rows 1 to `rows`, taken from the spoken labels. Each of those rows has to be
  // built at the time, since t.one looks for its cell in the tree.
  std::vector<std::string> column(view::Tester& t, const std::string& label, int rows) {
    std::vector<std::string> out;
    for (int r = 1; r <= rows; ++r) {
      auto said = t.one(cell(label, r)).view().as<view::Semantics>()->label;
      // Cuts the prefix that cell() matched: for "Track" and row 1 that is 5 + 8 + 1 = 14
      // characters, the length of "Track, row 1, ".
      said = said.substr(label.size() + std::string(", row , ").size() + std::to_string(r).size());
      // Drops what follows the value, such as ", changed". A value that holds a comma itself would
      // be cut short here, so the test data has none.
      out.push_back(said.substr(0, said.find(',')));
    }
    return out;
  }

  bool closed_ = false;
  std::optional<kz::MetadataChanges> saved_;
};

TEST_F(TagSheetTest, TwelveTracksNumberedRecasedReplacedPastedUndoneRedoneAndSaved) {
  const auto tracks = addTracks();
  view::Tester t(sheet(tracks), {.size = {1440, 900}});
  t.pump();
  ASSERT_TRUE(t.exists(cell("Title", 12)));
  const view::Modifiers shift{.shift = true};
  const view::Modifiers control{.control = true};

  // Numbering in row order, from 1 on each disc.
  t.tap(cell("Track", 1));
  // One cell is selected, yet the whole sheet is numbered. The count starts again at row 4, where
  // the disc changes, and at row 7, where the album does.
  t.tap(By::text("Number tracks"));
  t.pump();
  EXPECT_EQ(column(t, "Track", 12),
            (std::vector<std::string>{"1", "2", "3", "1", "2", "3", "1", "2", "3", "4", "5", "6"}));

  // The title column recased, then "Song" replaced within it: one count for the whole step.
  t.tap(cell("Title", 1));
  // Eleven steps down from row 1 with Shift held stretch the selection to row 12.
  for (int i = 0; i < 11; ++i) t.key("Down", shift);
  t.tap(By::text("Case"));
  t.pump();
  t.tap(By::text("Title Case"));
  t.pump();
  EXPECT_EQ(column(t, "Title", 2), (std::vector<std::string>{"Song One", "Song Two"}));
  t.key("h", control);
  t.pump();
  // Typed in lower case against "Song One", so the match must ignore case. Six of the twelve
  // selected titles hold the word, hence the count of 6 below.
  t.type("song");
  t.key("Tab");
  t.type("Tune");
  t.tap(By::text("Replace in selection"));
  t.pump();
  EXPECT_TRUE(t.exists(By::text("Replaced 6 matches in the selection.")));
  EXPECT_EQ(column(t, "Title", 1), std::vector<std::string>{"Tune One"});
  t.key("Escape");  // closes the find bar only
  t.pump();
  EXPECT_FALSE(closed_);

  // A paste from the clipboard at row 10 is cut at the last row.
  t.tap(cell("Artist", 10));
  // Rows 10, 11 and 12 take Ann, Bo and Cy; Dee has no row left and is dropped without adding one.
  t.setClipboard("Ann\nBo\nCy\nDee\n");
  t.key("v", control);
  t.pump();
  EXPECT_EQ(column(t, "Artist", 12)[11], "Cy");

  // A typed year, Tab on to the next cell and Escape there; a year cleared with Delete.
  t.doubleTap(cell("Year", 1));
  t.advance(50ms);
  t.type("2001");
  // Tab keeps the typed year, and the Escape that follows ends the next cell's editing without a
  // change to it and without closing the sheet.
  t.key("Tab");
  t.advance(50ms);
  t.key("Escape");
  t.advance(50ms);
  t.tap(cell("Year", 2));
  t.key("Delete");
  t.pump();
  EXPECT_EQ(column(t, "Year", 2), (std::vector<std::string>{"2001", "empty"}));
  // 12 track numbers, 12 titles, 3 artists and 2 years make 29. A title both recased and replaced
  // counts once, because cells are counted and not edits.
  EXPECT_TRUE(t.exists(By::text("29 changed cells"))) << ::testing::PrintToString(t.texts());
  t.savePng("tag_sheet.png");
  t.resize({800, 600});
  t.pump();
  t.savePng("tag_sheet_narrow.png");
  t.resize({1440, 900});
  t.pump();

  // Six steps undone and redone.
  for (int i = 0; i < 6; ++i) t.key("z", control);
  t.pump();
  EXPECT_EQ(column(t, "Title", 1), std::vector<std::string>{"song one"});
  EXPECT_EQ(column(t, "Track", 1), std::vector<std::string>{"9"});
  // The shorter text matches both "1 changed cell" and "29 changed cells", so neither form may
  // remain after the undo.
  EXPECT_FALSE(t.exists(By::textContaining("changed cell")));
  // The six steps are numbering, recasing, replacing, pasting, the typed year and the cleared one.
  // A replacement over six cells is a single step, so six keys are enough either way.
  for (int i = 0; i < 6; ++i) t.key("z", {.shift = true, .control = true});
  t.pump();
  EXPECT_TRUE(t.exists(By::text("29 changed cells")));

  t.tap(By::text("Save"));
  // The files are read straight after this, so the test must stop here if the sheet has not
  // closed.
  ASSERT_TRUE(shows(t, [&] { return closed_; }));
  ASSERT_TRUE(saved_);
  EXPECT_EQ(tag(*tracks[0]->file, "title"), "Tune One");
  EXPECT_EQ(tag(*tracks[0]->file, "date"), "2001");
  // A cleared cell removes the tag, which tag() reports as "-".
  EXPECT_EQ(tag(*tracks[1]->file, "date"), "-");
  EXPECT_EQ(tag(*tracks[4]->file, "tracknumber"), "2");
  EXPECT_EQ(tag(*tracks[9]->file, "artist"), "Ann");
  EXPECT_EQ(tag(*tracks[11]->file, "title"), "Sky Six");
  EXPECT_EQ(tag(*tracks[11]->file, "tracknumber"), "6");
  // The library's own list may catch up after the files are written, so it is asked again until
  // the new title turns up.
  EXPECT_TRUE(base::runUntil(
      [&] {
        for (const auto& track : base::runSync(music_.appState->library()->tracks(std::nullopt)))
          if (track->title == "Tune One") return true;
        return false;
      },
      30s));
}

TEST_F(TagSheetTest, AFailedSaveKeepsMarkedOnlyTheCellsThatDidNotLand) {
  const auto tracks = addTracks();
  view::Tester t(sheet(tracks), {.size = {1440, 900}});
  t.pump();
  t.tap(cell("Title", 1));
  t.setClipboard("First\nSecond");
  t.key("v", {.control = true});
  t.pump();
  // Removed after the sheet has opened, so that the row is still there to be saved and the failure
  // comes from the write itself.
  std::filesystem::remove(*tracks[1]->file);  // the second row's write cannot land
  t.tap(By::text("Save"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::textContaining("Save failed: ")); }));
  EXPECT_FALSE(closed_);
  // The first row's write stands although the second failed: a save is not taken back as a whole.
  EXPECT_EQ(tag(*tracks[0]->file, "title"), "First");
  EXPECT_FALSE(t.one(cell("Title", 1)).view().as<view::Semantics>()->label.ends_with(", changed"));
  EXPECT_TRUE(t.one(cell("Title", 2)).view().as<view::Semantics>()->label.ends_with(", changed"));
}

TEST_F(TagSheetTest, ClosingWithUnsavedCellsAsksFirst) {
  const auto tracks = addTracks();
  view::Tester t(sheet(tracks), {.size = {1440, 900}});
  t.pump();
  t.tap(cell("Album", 3));
  t.key("Delete");
  // No cell is being edited, so this Escape asks to close the sheet, where in an open editor it
  // would end the editing.
  t.key("Escape");
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Close without saving?")); }));
  EXPECT_TRUE(t.exists(By::text("1 cell is changed and not saved. Closing the sheet loses it.")));
  t.tap(By::text("Keep editing"));
  t.settle();
  EXPECT_FALSE(closed_);
  // Cancel asks the same question again, which also shows that "Keep editing" left the changed
  // cell in place.
  t.tap(By::text("Cancel"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Close without saving?")); }));
  t.tap(By::text("Close without saving"));
  ASSERT_TRUE(shows(t, [&] {
    // The closing needs the tester's clock to move on, so each poll advances it.
    t.advance(50ms);
    return closed_;
  }));
  EXPECT_FALSE(saved_);
  EXPECT_EQ(tag(*tracks[2]->file, "album"), "Sea");
}

TEST_F(TagSheetTest, InAWindowOfItsOwnTheSheetIsClosedFromTheWindowsFrameAlone) {
  const auto tracks = addTracks();
  {
    view::Tester t(sheet(tracks), {.size = {1440, 900}});
    t.pump();
    EXPECT_TRUE(t.exists(By::label("Close")));
  }
  // Shared between test and sheet: the sheet puts its close request in it, and the test calls that
  // as a window's frame would.
  auto closer = std::make_shared<SheetCloser>();
  view::Tester t(sheet(tracks, closer), {.size = {1180, 720}});
  t.pump();
  EXPECT_FALSE(t.exists(By::label("Close")));  // the frame has one; a second beside it would close the same thing
  ASSERT_TRUE(closer->request);
  t.tap(cell("Album", 3));
  t.key("Delete");
  // The request goes through the same question as Escape and Cancel, so the frame cannot drop
  // unsaved cells silently.
  closer->request();
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Close without saving?")); }));
  t.tap(By::text("Close without saving"));
  ASSERT_TRUE(shows(t, [&] {
    t.advance(50ms);
    return closed_;
  }));
}

TEST_F(TagSheetTest, TheColumnMenuAddsAnyTrackFieldAndKeepsTheChoice) {
  const auto tracks = addTracks();
  view::Tester t(sheet(tracks), {.size = {1440, 900}});
  t.pump();
  // The toolbar's dropdowns carry their chevron after the label, so the label sits nearer the pill's start.
  for (const std::string name : {"Case", "Cover", "Columns", "View"}) {
    SCOPED_TRACE(name);
    const auto pill = t.rectOf(By::label(name));
    const auto text = t.rectOf(By::text(name));
    // Compares the gap before the label with the gap after it, where the chevron takes up room.
    EXPECT_LT(text.x - pill.x, pill.right() - text.right());
  }
  EXPECT_FALSE(t.exists(cell("Composer", 1)));
  t.tap(By::text("Columns"));
  t.pump();
  t.tap(By::text("Composer"));
  // Tapped without opening the menu again, so the menu has to stay open after a choice.
  t.tap(By::text("Disc"));  // and one taken away
  t.pump();
  EXPECT_TRUE(t.exists(cell("Composer", 1)));
  EXPECT_FALSE(t.exists(cell("Disc", 1)));
  const auto stored = music_.settings->tagSheetColumns();
  ASSERT_TRUE(stored);
  // The complete list is stored, by field name and not by label: "disc" is gone and "composer"
  // stands last, after the columns that were there already.
  EXPECT_EQ(*stored, (std::vector<std::string>{"title", "artist", "album", "albumArtist", "trackNumber", "year",
                                               "genres", "composer"}));
}

TEST_F(TagSheetTest, TheSelectedRowsAlbumsTakeACoverFromAFile) {
  const auto tracks = addTracks();
  const auto folder = std::filesystem::path(*tracks[0]->file).parent_path();
  const auto notes = folder / "notes.png";
  // A PNG by its name alone, so the refusal has to come from reading the contents.
  std::ofstream(notes) << "not a picture at all";
  const auto png = fixtures::makePng(folder, 24, "teal");
  const auto cover = folder / "front.png";
  std::ofstream(cover, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  view::Tester t(sheet(tracks), {.size = {1440, 900}});
  t.pump();
  t.tap(cell("Title", 2));
  t.key("Down", {.shift = true});  // two rows of "Sea"
  // The answer for the next file chooser, so it must be set before the menu entry that opens one
  // is tapped.
  t.chooseNext({notes.string()});
  t.tap(By::text("Cover"));
  t.pump();
  t.tap(By::text("From a file\u2026"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("That image could not be read.")); }));
  t.chooseNext({cover.string()});
  t.tap(By::text("Cover"));
  t.pump();
  t.tap(By::text("From a file\u2026"));
  // Rows 2 and 3 belong to one album, so the count is 1 and not 2.
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("A new cover for 1 album")); }));
  t.tap(By::text("Save"));
  ASSERT_TRUE(shows(t, [&] { return closed_; }));
  // Row 6 was not selected and lies on the other disc, so its picture shows that the cover went to
  // the whole album.
  const auto sea = tags::readMetadata(*tracks[5]->file, {.getImage = true});
  ASSERT_FALSE(sea.pictures.empty());
  EXPECT_EQ(sea.pictures.front().bytes.size(), png.size());
  EXPECT_TRUE(tags::readMetadata(*tracks[6]->file, {.getImage = true}).pictures.empty()) << "Sky keeps its own";
}

/// The selection menu's editing entry for the tracks, as a button.
struct SelectionProbe {
  std::vector<kz::Track> tracks;
  view::View build(view::Context& context) const {
    // Found by its label, which carries the number of tracks. With another count or wording the
    // probe shows "no entry", and the tap on "probe" has nothing to hit.
    for (auto& entry : ui::tracks::selectionMenuFor(context, tracks, {}, {}))
      if (entry.label == "Edit metadata for 12 tracks\u2026") return fx::FxPill{.label = "probe", .onTap = entry.onTap};
    return view::Text{"no entry"};
  }
};

TEST_F(TagSheetTest, TheSelectionMenuOpensOneSheetAtATime) {
  const auto tracks = addTracks();
  // The selection menu reaches the sheet through this service, so the test fills in the two
  // functions that lead to the real editor.
  auto screens = std::make_shared<ui::shell::Screens>();
  screens->editTracks = [](view::Context& c, std::string title, std::vector<kz::Track> tracks) {
    return editTracks(c, std::move(title), std::move(tracks));
  };
  screens->canEditTracks = [](view::Context& c, std::size_t count) { return canEditTracks(c, count); };
  view::Tester t(provided(view::ProvideService<ui::shell::Screens>{
                     .service = screens,
                     .child = view::Navigator{.initial = {.builder = [tracks](view::Context&) -> view::View {
                                                return SelectionProbe{tracks};
                                              }},
                                              .root = true}}),
                 {.size = {1440, 900}});
  t.tap(By::text("probe"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(cell("Title", 12)); }));
  EXPECT_TRUE(TagSheetWindow::isOpen());
  EXPECT_FALSE(TagSheetWindow::window()) << "a dialog while the setting is off";
  // A second opening while one is open opens nothing more.
  base::spawn(TagSheetWindow::open(t.one(By::text("Edit tracks")), "Again", {}));
  t.settle();
  EXPECT_EQ(t.count(By::text("Edit tracks")), 1u);
  ASSERT_TRUE(t.focusedSemantics());
  EXPECT_EQ(t.focusedSemantics()->label, "Tracks, 12 rows") << "the table has the keys";
  t.key("Escape");
  t.advance(500ms);
  EXPECT_FALSE(t.exists(cell("Title", 1))) << "still shown";
  ASSERT_TRUE(shows(t, [&] {
    t.advance(50ms);
    // The open state belongs to the class and not to this test, so it must be cleared before the
    // end, or a later opening would be refused.
    return !TagSheetWindow::isOpen();
  }));
  EXPECT_FALSE(t.exists(cell("Title", 1)));
}

TEST(TagSheetRowsTest, OnlyTheRowsInViewAreBuilt) {
  std::vector<EditTarget> targets;
  for (int i = 0; i < 500; ++i) {
    // Made by hand with no library behind it, which leaves the rows read-only, as the last check
    // expects.
    EditTarget target{.id = "t" + std::to_string(i), .libraryId = "l"};
    target.values.insert_or_assign(kz::MetadataField::title, "Track " + std::to_string(i + 1));
    targets.push_back(std::move(target));
  }
  view::Tester t(view::Overlay{.child = TagSheet{.tracks = targets}}, {.size = {1440, 900}});
  t.pump();
  EXPECT_TRUE(t.exists(cell("Title", 1)));
  // Counts the title cells built of the 500 rows. The bound leaves room for some rows beyond the
  // 900 px view but fails if the sheet builds them all.
  EXPECT_LT(t.count(By::matching(
                [](const view::Element& e) {
                  const auto* s = e.view().as<view::Semantics>();
                  return s && s->label.starts_with("Title, row ");
                },
                "title cells")),
            60u);
  // No cell is tapped first, so the table must take the keys by itself. Forty pages are more than
  // enough to reach the end, where row 481 is the twentieth from the last.
  for (int i = 0; i < 40; ++i) t.key("Page_Down");
  t.pump();
  EXPECT_TRUE(t.exists(cell("Title", 481)));
  EXPECT_FALSE(t.exists(cell("Title", 1)));
  // Read-only rows (no source can edit them) are said to be so, and typing there opens nothing.
  EXPECT_TRUE(t.one(cell("Title", 481)).view().as<view::Semantics>()->label.ends_with("read-only"));
}

}  // namespace
}  // namespace ui::tag_sheet
