// The inspector kit's editing model and rows, the info frame's tabs, and the location block with its path helpers.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_folder.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/icons.hpp"
#include "ui/info/info_artwork.hpp"
#include "ui/info/info_files.hpp"
#include "ui/info/info_frame.hpp"
#include "ui/info/inspector.hpp"
#include "view/box.hpp"
#include "view/drag.hpp"
#include "view/flex.hpp"
#include "view/overlay.hpp"
#include "view/semantics.hpp"
#include "view/stage.hpp"
#include "view/testing/tester.hpp"

namespace ui::info {
namespace {

using namespace std::chrono_literals;
using kz::MetadataField;
using view::By;

// ---- the editing model ----

TEST(InspectorEditingTest, OneRowOpensAtATimeAndTabStopsAtEitherEnd) {
  // The comment field is left out here, and the move from it further down relies on that.
  const std::vector<MetadataField> order{MetadataField::title, MetadataField::artist, MetadataField::year};
  // The model gets its order from a callback, not from a list. The lambda captures the local
  // vector by reference, so the vector must outlive the model.
  InspectorEditing model([&] { return order; });
  int notified = 0;
  // The listener counts notices, not states, so the checks on this counter show which calls
  // changed something and which were ignored.
  auto heard = model.listen([&] { ++notified; });

  model.begin(MetadataField::title);
  model.begin(MetadataField::title);  // already open: no change, no notice
  EXPECT_EQ(model.editing(), MetadataField::title);
  EXPECT_EQ(notified, 1);

  // The flag is the direction: false steps forward through the order, true steps back. From title
  // this opens artist, and the next call goes from artist back to title.
  model.move(MetadataField::title, false);
  EXPECT_EQ(model.editing(), MetadataField::artist);
  model.move(MetadataField::artist, true);
  EXPECT_EQ(model.editing(), MetadataField::title);
  // Backwards from the first row, and forwards from the last, close and give the focus back: no wrap-around.
  model.move(MetadataField::title, true);
  EXPECT_EQ(model.editing(), std::nullopt);
  // The model moves no focus itself. It only remembers which row should get it, and that row
  // collects the request later through takeRefocus.
  EXPECT_EQ(model.refocusTarget(), MetadataField::title);
  model.begin(MetadataField::year);
  // Opening a row drops the request left by the earlier close. Otherwise the title row could still
  // claim the focus while year is being edited.
  EXPECT_EQ(model.refocusTarget(), std::nullopt);
  model.move(MetadataField::year, false);
  EXPECT_EQ(model.refocusTarget(), MetadataField::year);
  // A request is handed out once and only to its own field. Asking for title gets false and leaves
  // it in place, the first ask for year takes it, and the second finds nothing left.
  EXPECT_FALSE(model.takeRefocus(MetadataField::title));
  EXPECT_TRUE(model.takeRefocus(MetadataField::year));
  EXPECT_FALSE(model.takeRefocus(MetadataField::year));

  // A field not in the order (a row on a page whose order is empty) opens nothing.
  model.move(MetadataField::comment, false);
  // With the order title, artist, year there is no neighbour of comment to step to, so the move
  // ends like one past the last row: nothing is open and comment is the row to refocus.
  EXPECT_EQ(model.editing(), std::nullopt);
  EXPECT_EQ(model.refocusTarget(), MetadataField::comment);

  // End for another row than the open one, and close with nothing open, change nothing.
  model.begin(MetadataField::artist);
  // Read after begin, so the notice for opening artist is already in the number and only later
  // ones add to it.
  const int before = notified;
  model.end(MetadataField::title, true);
  EXPECT_EQ(model.editing(), MetadataField::artist);
  model.close();
  model.close();
  // Three calls give one notice: end for title is ignored because artist is open, the first close
  // shuts artist, and the second finds nothing open.
  EXPECT_EQ(notified, before + 1);
  // Unlike a move past either end, close asks for no focus back. The earlier request for comment
  // is gone too, dropped when artist was opened.
  EXPECT_EQ(model.refocusTarget(), std::nullopt);
}

TEST(InspectorTextsTest, PlaceholdersEntriesAndBreakablePaths) {
  // The arguments are the value, whether it is mixed, the number of different values and the
  // placeholder. The second half of the result says whether the text is a placeholder. A value
  // that is not blank wins over the mixed flag, so this gives the trimmed "Blue" and false.
  EXPECT_EQ(shownValue("  Blue  ", true, 2, "Untitled"), (std::pair<std::string, bool>("Blue", false)));
  // A value of blanks alone counts as empty and gives way to the placeholder.
  EXPECT_EQ(shownValue(" ", false, 0, "Untitled"), (std::pair<std::string, bool>("Untitled", true)));
  // The count is added from two values up. With 0 or 1 it would say nothing useful, so the text
  // stays a plain "Mixed".
  EXPECT_EQ(shownValue("", true, 0, "x").first, "Mixed");
  EXPECT_EQ(shownValue("", true, 1, "x").first, "Mixed");
  EXPECT_EQ(shownValue("", true, 2, "x").first, "Mixed \u00B7 2 values");
  // The text is cut at each semicolon, every piece is trimmed and the blank ones are dropped, so
  // leading, doubled and trailing semicolons leave no empty entries.
  EXPECT_EQ(listEntries(";  Rock ;; ;Jazz  ;"), (std::vector<std::string>{"Rock", "Jazz"}));
  EXPECT_EQ(breakablePath("/a\\b"), "/\u200Ba\\\u200Bb");
}

// ---- rows under the tester ----

struct Fields {
  // Declared before the model, whose callback reads it. This is also the order in which Tab walks
  // the rows of the page below.
  std::vector<MetadataField> order{MetadataField::title, MetadataField::year, MetadataField::comment};
  // The callback holds a pointer to this object. A copied or moved Fields would still have a model
  // that reads the order of the first one, so the object must stay where it was made.
  std::shared_ptr<InspectorEditing> model = std::make_shared<InspectorEditing>([this] { return order; });
  // The blanks around the word are there to show that the row trims what it displays while the
  // controller holds the text as given.
  std::shared_ptr<view::TextController> title = std::make_shared<view::TextController>(" Blue ");
  std::shared_ptr<view::TextController> year = std::make_shared<view::TextController>("");
  std::shared_ptr<view::TextController> comment = std::make_shared<view::TextController>("one\ntwo");

  // Each call builds new views over the same model and controllers, so the tests can read results
  // from this object. The flag affects the year row alone. Its count of 3 is passed either way but
  // shows only when the row is mixed.
  view::View page(bool yearMixed = false) const {
    return view::Overlay{
        .child = view::Box{
            .fill = theme::builtInTheme().colors.window,
            .child = InspectorScope{
                .editing = model,
                .child = InspectorSection{.title = "Details",
                                          .rows = {InspectorRow{.label = "Title",
                                                                .child = InspectorText{.field = MetadataField::title,
                                                                                       .label = "Title",
                                                                                       .controller = title,
                                                                                       .emptyText = "Untitled"}},
                                                   InspectorRow{.label = "Year",
                                                                .child = InspectorText{.field = MetadataField::year,
                                                                                       .label = "Year",
                                                                                       .controller = year,
                                                                                       .emptyText = "Not set",
                                                                                       .mixed = yearMixed,
                                                                                       .mixedCount = 3,
                                                                                       .mono = true,
                                                                                       .numeric = true}},
                                                   InspectorRow{.label = "Comment",
                                                                .child = InspectorText{.field = MetadataField::comment,
                                                                                       .label = "Comment",
                                                                                       .controller = comment,
                                                                                       .emptyText = "None",
                                                                                       .multiline = true}}}}}}};
  }
};

TEST(InspectorRowsTest, DoubleClickTabEscapeAndCtrlEnterFollowTheOneOpenRow) {
  // Declared before the tester so that it is destroyed after it: the views in the tester share a
  // model whose callback points into this object.
  Fields f;
  view::Tester t(f.page(), {.size = {700, 400}});
  t.pump();
  // Closed: trimmed text, a placeholder for the empty value, a line break shown as a space on one line only.
  EXPECT_TRUE(t.exists(By::label("Title, Blue")));
  // The semantics label is the row's label, a comma and the shown value. It changes with the
  // value, so each finder has to name what the row shows at that moment.
  EXPECT_TRUE(t.exists(By::label("Year, Not set")));
  EXPECT_TRUE(t.exists(By::label("Comment, one\ntwo")));

  t.doubleTap(By::label("Title, Blue"));
  t.advance(50ms);
  EXPECT_EQ(f.model->editing(), MetadataField::title);
  t.type("Red");  // the whole text was selected, so typing replaces it
  EXPECT_EQ(f.title->text(), "Red");
  // Tab in an open row steps the model forward, here from title to year, the next field in the
  // page's order.
  t.key("Tab");
  t.advance(50ms);
  EXPECT_EQ(f.model->editing(), MetadataField::year);
  EXPECT_EQ(f.title->text(), "Red");  // what was typed stays
  t.type("1999");
  t.key("Escape");  // back to what the row held when it opened: the empty text
  t.advance(50ms);
  // Escape undoes the typed "1999", whereas Tab, Ctrl+Enter and a click elsewhere keep what was
  // typed.
  EXPECT_EQ(f.year->text(), "");
  EXPECT_EQ(f.model->editing(), std::nullopt);
  // An ASSERT, because the next line reads through this pointer.
  ASSERT_NE(t.focusedSemantics(), nullptr);
  EXPECT_EQ(t.focusedSemantics()->label, "Year, Not set");  // the focus is back on the row's value

  // Keys go to whatever has the focus, so this works only because Escape put it back on the year
  // value.
  t.key("Return");  // Enter on a closed value opens it
  t.advance(50ms);
  EXPECT_EQ(f.model->editing(), MetadataField::year);
  t.key("Tab");
  t.advance(50ms);
  // An ASSERT, since the keys that follow are meant for the open comment row and would act on
  // something else if it were closed.
  ASSERT_EQ(f.model->editing(), MetadataField::comment);
  // Moves the caret behind the last line. Opening a row selects its whole text, so without this
  // the Return and the typed word would replace "one\ntwo" instead of adding to it.
  t.key("End", {.control = true});
  t.key("Return");  // a line break in a field of several lines
  t.type("three");
  // In a multiline row plain Return goes into the text and leaves the row open, so closing takes
  // Ctrl with Enter. The keypad's Enter counts as well.
  EXPECT_EQ(f.model->editing(), MetadataField::comment);
  t.key("KP_Enter", {.control = true});
  t.advance(50ms);
  EXPECT_EQ(f.model->editing(), std::nullopt);
  EXPECT_EQ(f.comment->text(), "one\ntwo\nthree");
  // Ctrl+Enter gave the focus back to the closed comment value, so Return opens the same row
  // again.
  t.key("Return");
  t.advance(50ms);
  t.key("Tab");  // past the last row: closed, focus back on it
  t.advance(50ms);
  EXPECT_EQ(f.model->editing(), std::nullopt);
  // The request made by closing past the last row is already used up: the row has taken it, and
  // the label checked next has the focus. In the model test no row exists to do this, so there the
  // target stays set.
  EXPECT_EQ(f.model->refocusTarget(), std::nullopt);
  EXPECT_EQ(t.focusedSemantics()->label, "Comment, one\ntwo\nthree");
}

TEST(InspectorRowsTest, AClickElsewhereClosesKeepingTheTextAndMixedRowsShowTheirCount) {
  Fields f;
  view::Tester t(f.page(true), {.size = {700, 400}});
  t.pump();
  EXPECT_TRUE(t.exists(By::label("Year, Mixed \u00B7 3 values")));
  t.doubleTap(By::label("Year, Mixed \u00B7 3 values"));
  t.advance(50ms);
  t.type("2001");
  // A point 10 units in from the bottom right corner of the 700 by 400 window, away from the rows.
  t.tapAt({690, 390});
  t.advance(50ms);
  EXPECT_EQ(f.model->editing(), std::nullopt);
  // A click elsewhere closes without asking for the focus back, so the row does not pull it away
  // from where the user clicked.
  EXPECT_EQ(f.model->refocusTarget(), std::nullopt);
  // The page still says the year is mixed, but a typed value takes precedence, as in shownValue.
  EXPECT_TRUE(t.exists(By::label("Year, 2001")));
  // The text is changed through the controller with no new root, so the row must follow its
  // controller. Once empty, it falls back to the mixed placeholder.
  f.year->setText("");
  t.pump();
  EXPECT_TRUE(t.exists(By::label("Year, Mixed \u00B7 3 values")));
}

TEST(InspectorRowsTest, ARowThatCannotBeEditedNeverOpens) {
  // The field is in the order, so the row's editable flag is the one thing here that keeps it
  // shut.
  auto model = std::make_shared<InspectorEditing>([] { return std::vector{MetadataField::title}; });
  auto text = std::make_shared<view::TextController>("Kept");
  view::Tester t(
      InspectorScope{
          .editing = model,
          .child =
              InspectorText{.field = MetadataField::title, .label = "Title", .controller = text, .editable = false}},
      {.size = {400, 100}});
  t.doubleTap(By::label("Title, Kept"));
  t.advance(50ms);
  EXPECT_EQ(model->editing(), std::nullopt);
  // A value that cannot be opened is no stop for the Tab key either.
  EXPECT_TRUE(t.tabCycle().empty());
}

TEST(InspectorRowsTest, ChangeDotRevertsAndTheChoiceAndCheckRowsAct) {
  int reverted = 0;
  std::vector<bool> checks;
  auto release = std::make_shared<view::TextController>(" EP ");
  // The callbacks in the page refer to the counters above by reference, so these are declared
  // before the tester that holds the page.
  auto page = [&](bool mixed) {
    return view::Overlay{
        .child = view::Column{.children = {InspectorRow{.label = "Type",
                                                        .child = InspectorOption{.label = "Release type",
                                                                                 .controller = release,
                                                                                 .choices = {"Album", "EP", "Single"},
                                                                                 .emptyText = "Not set"},
                                                        .changed = true,
                                                        .onRevert = [&] { ++reverted; },
                                                        .revertTip = "Back to (empty)"},
                                           InspectorCheck{.title = "Compilation",
                                                          .text = "Various artists",
                                                          .value = true,
                                                          .onChanged = [&](bool on) { checks.push_back(on); },
                                                          .mixed = mixed,
                                                          .mixedNote = "\u00B7 albums differ"}},
                              .cross = view::CrossAxis::stretch}};
  };
  view::Tester t(page(false), {.size = {500, 400}});
  // The button is named after the row's label "Type", not after the option's own label "Release
  // type".
  t.tap(By::label("Revert Type"));
  EXPECT_EQ(reverted, 1);
  // The check row reports the opposite of its value and does not store it. The page passes true,
  // so this tap reports false, and the value is still true when the mixed page is shown.
  t.tap(By::label("Compilation"));
  t.setRoot(page(true));
  EXPECT_TRUE(t.exists(By::text("\u00B7 albums differ")));
  t.tap(By::label("Compilation, mixed"));
  EXPECT_EQ(checks, (std::vector<bool>{false, true}));  // a mixed row turns on, whatever its value

  // The controller holds " EP " with blanks, yet the label shows it trimmed.
  t.tap(By::label("Release type, EP"));
  t.advance(200ms);
  t.tap(By::text("Single"));
  t.advance(200ms);
  // The choice is written straight to the controller, and the label used in the next tap follows
  // from that.
  EXPECT_EQ(release->text(), "Single");
  t.tap(By::label("Release type, Single"));
  t.advance(200ms);
  // "None" is not among the choices passed in. The option offers it by itself, and choosing it
  // empties the text, which brings the placeholder back.
  t.tap(By::text("None"));
  t.advance(200ms);
  EXPECT_EQ(release->text(), "");
  EXPECT_TRUE(t.exists(By::label("Release type, Not set")));
}

// ---- the frame ----

TEST(InfoFrameTest, TabsShowForTwoPagesOrMoreAndReportEveryPress) {
  std::vector<int> pressed;
  // The selected index stays at 1 for every page built here, so "Artwork" is the selected tab
  // where tabs are shown. When locked, the frame gets an empty function. The other branch is a
  // lambda, so std::function is spelled out to give both a common type.
  auto frame = [&](std::vector<std::string> tabs, bool locked) {
    return view::Overlay{
        .child = InfoFrame{.title = "Track info",
                           .header = view::Box{.height = 40},
                           .tabs = std::move(tabs),
                           .index = 1,
                           .onTab = locked ? std::function<void(int)>() : [&](int i) { pressed.push_back(i); },
                           .body = view::Box{.height = 2000},
                           .footer = view::Box{.height = 30, .child = view::Text{"Footer"}}}};
  };
  view::Tester t(frame({"Details", "Artwork", "Files"}, false), {.size = {1000, 700}});
  // The row of tabs is found by the frame's title followed by "sections", which tells it apart
  // from the tabs inside it.
  EXPECT_TRUE(t.exists(By::label("Track info sections")));
  t.tap(By::text("Artwork"));  // the selected one reports too
  t.tap(By::text("Files"));
  EXPECT_EQ(pressed, (std::vector<int>{1, 2}));
  // The body is shrunk to the room left, so the footer stays in the window.
  EXPECT_LE(t.rectOf(By::text("Footer")).bottom(), 700);
  // Without a callback the tabs are still drawn, but a press reports nothing, so the list keeps
  // its two entries.
  t.setRoot(frame({"Details", "Artwork"}, true));
  t.tap(By::text("Details"));
  EXPECT_EQ(pressed.size(), 2u);
  t.setRoot(frame({"Details"}, false));
  EXPECT_FALSE(t.exists(By::label("Track info sections")));
}

// ---- paths ----

TEST(InfoPathsTest, SplittingAndCommonFoldersTakeBothSeparators) {
  using Split = std::pair<std::string, std::string>;
  EXPECT_EQ(splitPath("/music/a.flac"), Split("/music", "a.flac"));
  // An empty folder means that the path has none. That is why a file directly under the root gives
  // "/" in the next line and not an empty string.
  EXPECT_EQ(splitPath("a.flac"), Split("", "a.flac"));
  EXPECT_EQ(splitPath("/a.flac"), Split("/", "a.flac"));
  // A drive root keeps its backslash too, as "C:" alone would not name the root of the drive.
  EXPECT_EQ(splitPath("C:\\x.flac"), Split("C:\\", "x.flac"));
  // The cut is at the last separator of either kind, here the backslash, even though the path
  // begins with a slash.
  EXPECT_EQ(splitPath("/m\\a.flac"), Split("/m", "a.flac"));

  struct Case {
    std::vector<std::string> folders;
    std::optional<std::string> common;
  };
  // Folders are compared by whole names, not by characters: "/m/Ab" and "/m/A" share "/m", not
  // "/m/A". Different folders that share only a root or a drive have no common folder, while a
  // single "/" is its own. An empty list has none.
  for (const auto& c : std::vector<Case>{{{"/m/A", "/m/B"}, "/m"},
                                         {{"/a", "/a/b"}, "/a"},
                                         {{"/a", "/b"}, std::nullopt},
                                         {{"C:\\a", "C:\\b"}, std::nullopt},
                                         {{"/m/A", "/m/A"}, "/m/A"},
                                         {{"/"}, "/"},
                                         {{}, std::nullopt},
                                         {{"/m/Ab", "/m/A"}, "/m"}})
    EXPECT_EQ(commonFolder(c.folders), c.common) << c.folders.size();

  // The separator after the folder goes as well, so the rest reads as a relative path.
  EXPECT_EQ(underFolder("/m/A/x.flac", "/m"), "A/x.flac");
  EXPECT_EQ(underFolder("x.flac", "/m"), "x.flac");  // a path outside the folder is shown whole
  // The folder lies below the path here, not above it, so there is nothing to cut off.
  EXPECT_EQ(underFolder("/m", "/m/A"), "/m");
}

TEST(InfoPathsTest, OnlyAnAbsoluteExistingFolderIsEverOpened) {
  support::TempFolder temp;
  // This is an ordinary file, written by the next line. The stream there is a temporary that
  // closes at the end of its statement, so the file is complete before the checks run.
  const auto folder = temp.path() / "x.desktop";
  std::ofstream(folder.string()) << "[Desktop Entry]\n";
  std::filesystem::create_directory(temp.path() / "album");
  const std::string album = (temp.path() / "album").string();
  // The target is either the folder of a file or a folder given directly. The track itself was
  // never created: only the folder has to exist.
  EXPECT_EQ(revealTarget(album + "/a.flac", std::nullopt), album);
  EXPECT_EQ(revealTarget(std::nullopt, album), album);
  // A backslash is part of a file name here: the folder of "x.desktop\a.flac" is the file "x.desktop".
  EXPECT_EQ(revealTarget(folder.string() + "\\a.flac", std::nullopt), std::nullopt);
  // The path is absolute and exists, but it is a file and not a directory, so it is refused.
  EXPECT_EQ(revealTarget(std::nullopt, folder.string()), std::nullopt);
  // Both this path and the next are relative, with "--help" and "http:/x" as their folders, so
  // they are refused without regard to what is on the disk.
  EXPECT_EQ(revealTarget("--help/a.flac", std::nullopt), std::nullopt);
  EXPECT_EQ(revealTarget("http:/x/a.flac", std::nullopt), std::nullopt);
  EXPECT_EQ(revealTarget(std::nullopt, album + "/gone"), std::nullopt);
}

TEST(InfoLocationTest, OneFileShowsItsNameAndFolderAndOpensItOnceFound) {
  support::TempFolder temp;
  const std::string path = (temp.path() / "a.flac").string();
  // Creates the file and closes it at once, before the location block is built.
  std::ofstream(path) << "x";
  view::Tester t(view::Overlay{.child = InfoLocation{.paths = {path}}}, {.size = {700, 300}});
  EXPECT_TRUE(t.exists(By::text("Name")));
  EXPECT_TRUE(t.exists(By::label("a.flac")));
  EXPECT_TRUE(t.exists(By::label(temp.path().string())));
  // The button appears only after the folder has been found, at no fixed moment. The loop polls in
  // steps of 10 ms, stops as soon as the button is there and gives up after 200 steps, 2 seconds
  // of advanced time.
  for (int i = 0; i < 200 && !t.exists(By::label("Open folder")); ++i) t.advance(10ms);
  EXPECT_TRUE(t.exists(By::label("Open folder")));
  t.tap(By::label("Copy path"));
  EXPECT_EQ(t.clipboard(), path);
  // The button's label changes to confirm the copy, then returns by itself, so it must be found
  // under its new name in between.
  EXPECT_TRUE(t.exists(By::label("Copied")));
  t.advance(1500ms);
  EXPECT_TRUE(t.exists(By::label("Copy path")));
}

TEST(InfoLocationTest, SeveralFilesListUnderTheirCommonFolderOrWholeAndCountTheRest) {
  view::Tester t(view::Overlay{.child = InfoLocation{.paths = {"/m/A/x.flac", "/m/B/y.flac"}}}, {.size = {700, 500}});
  EXPECT_TRUE(t.exists(By::label("/m")));
  EXPECT_TRUE(t.exists(By::label("A/x.flac")));
  EXPECT_TRUE(t.exists(By::label("B/y.flac")));
  t.tap(By::label("Copy paths"));
  // The list shows paths shortened by "/m", but the clipboard gets them whole, one per line with
  // no line break at the end.
  EXPECT_EQ(t.clipboard(), "/m/A/x.flac\n/m/B/y.flac");
  EXPECT_FALSE(t.exists(By::label("Open folder")));  // /m does not exist here

  std::vector<std::string> ten;
  // Each file has a folder of its own, "/d0" to "/d9", with only the root in common. So no folder
  // row is shown and the paths are listed whole.
  for (int i = 0; i < 10; ++i) ten.push_back("/d" + std::to_string(i) + "/t.flac");
  t.setRoot(view::Overlay{.child = view::View(InfoLocation{.paths = ten}).keyed("ten")});
  EXPECT_FALSE(t.exists(By::text("Folder")));
  // Eight paths are listed, "/d0" to "/d7", and the other two of the ten are only counted.
  EXPECT_TRUE(t.exists(By::label("/d7/t.flac")));
  EXPECT_FALSE(t.exists(By::label("/d8/t.flac")));
  EXPECT_TRUE(t.exists(By::text("\u2026and 2 more")));

  // With folders only, the list stops earlier: six of the seven are shown and one is counted.
  std::vector<std::string> seven(ten.begin(), ten.begin() + 7);
  t.setRoot(view::Overlay{.child = view::View(InfoLocation{.paths = seven, .folderOnly = true}).keyed("seven")});
  EXPECT_TRUE(t.exists(By::text("Folders")));
  EXPECT_TRUE(t.exists(By::text("\u2026and 1 more")));
  EXPECT_FALSE(t.exists(By::label("t.flac")));
  t.tap(By::label("Copy folder"));
  // Copying takes all seven folders, including the one that is only counted on screen.
  EXPECT_EQ(t.clipboard(), "/d0\n/d1\n/d2\n/d3\n/d4\n/d5\n/d6");

  // A path without a folder of its own does not reach the common folder, and is shown whole under it.
  t.setRoot(view::Overlay{.child = view::View(InfoLocation{.paths = {"/m/A/x.flac", "loose.flac"}}).keyed("loose")});
  EXPECT_TRUE(t.exists(By::label("/m/A")));
  EXPECT_TRUE(t.exists(By::label("x.flac")));
  EXPECT_TRUE(t.exists(By::label("loose.flac")));
}

TEST(InfoFileListTest, TheFormatBadgesOfAnAlbumsFilesLineUpAtTheirLeftEdges) {
  // The tracks differ only in what shapes their badge. All last 200 seconds, shown as "3:20",
  // which is the text the durations are found by. An empty depth stands for a lossy file.
  auto track = [](std::string id, std::string codec, int bitrate, int rate, std::optional<int> depth) {
    return kz::Track(kz::TrackData{.id = std::move(id),
                                   .title = "T",
                                   .duration = std::chrono::seconds(200),
                                   .codec = std::move(codec),
                                   .bitrate = bitrate,
                                   .sampleRate = rate,
                                   .bitDepth = depth});
  };
  // Badges of three widths: hi-res, CD and lossy.
  const std::vector<InfoFile> files{{.name = "01 a.flac", .number = "1", .track = track("a", "flac", 2304, 96000, 24)},
                                    {.name = "02 b.mp3", .number = "2", .track = track("b", "mp3", 96, 44100, {})},
                                    {.name = "03 c.flac", .number = "3", .track = track("c", "flac", 900, 44100, 16)}};
  view::Tester t(view::Overlay{.child = InfoFileList{.files = files}}, {.size = {700, 300}});
  const auto flac = t.all(By::text("FLAC"));
  // The first and third files are FLAC. This is an ASSERT because both entries are indexed below.
  ASSERT_EQ(flac.size(), 2u);
  const double left = flac[0]->globalRect().x;
  EXPECT_DOUBLE_EQ(flac[1]->globalRect().x, left);
  // The MP3 badge has another width, so equal left edges show that the badges share a column and
  // are not each placed from the right.
  EXPECT_DOUBLE_EQ(t.rectOf(By::text("MP3")).x, left);
  // The durations after them still end at one edge.
  const auto durations = t.all(By::text("3:20"));
  ASSERT_EQ(durations.size(), 3u);
  EXPECT_DOUBLE_EQ(durations[1]->globalRect().right(), durations[0]->globalRect().right());
}

// ---- artwork ----

TEST(ArtworkWellTest, RoundWellsPlaceTheirRemoveButtonByTheirSize) {
  // The radius is half of the side, which makes the well a circle. A button in the corner of its
  // square would lie outside the circle, so it is moved in by 8.96, which is 0.08 of 112.
  const ArtworkWell photo{.width = 112, .height = 112, .radius = 56};
  EXPECT_TRUE(photo.round());
  EXPECT_DOUBLE_EQ(photo.removeInsetX(), 8.96);
  EXPECT_DOUBLE_EQ(photo.removeInsetY(), 8.96);
  const ArtworkWell cover{.width = 260, .height = 260, .radius = 10};
  // A radius of 10 on a side of 260 only rounds the corners, so the button keeps the plain inset
  // of 6. The wide background well has the same distance, there with the button at the bottom.
  EXPECT_FALSE(cover.round());
  EXPECT_DOUBLE_EQ(cover.removeInsetX(), 6);
  const ArtworkWell background{.width = 400, .height = 112, .radius = 9, .removeAtBottom = true};
  EXPECT_DOUBLE_EQ(background.removeInsetY(), 6);
  // The ending is compared without regard to case. Below, "png" has no dot and ".jpg" has nothing
  // before it, so neither counts as a picture name.
  for (const auto* name : {"a.JPG", "b.jpeg", "c.Png", "d.webp"}) EXPECT_TRUE(isPictureName(name)) << name;
  for (const auto* name : {"a.gif", "png", "notes.txt", ".jpg"}) EXPECT_FALSE(isPictureName(name)) << name;
}

TEST(ArtworkWellTest, AnEmptyWellPicksUnlessBusyAndThePanelDropsWhatItCannotDo) {
  int picked = 0, removed = 0;
  auto well = [&](bool busy) {
    return view::Overlay{.child = ArtworkWell{.busy = busy,
                                              .onPick = [&] { ++picked; },
                                              .noun = "photo",
                                              .title = "Add photo",
                                              .hint = "",
                                              .icon = fx::personIcon()}};
  };
  view::Tester t(well(false), {.size = {400, 400}});
  EXPECT_TRUE(t.exists(By::text("Add photo")));
  EXPECT_FALSE(t.exists(By::text("or click to choose")));  // an empty hint hides the second line
  t.tap(By::label("Add photo"));
  EXPECT_EQ(picked, 1);
  t.setRoot(well(true));
  // While busy the well shows another text but keeps its label, so the same finder still reaches
  // it. The tap then calls nothing and the count stays at 1.
  EXPECT_TRUE(t.exists(By::text("Reading\u2026")));
  t.tap(By::label("Add photo"));
  EXPECT_EQ(picked, 1);

  // Where the picture cannot be set: a plain preview, and still the remove link.
  t.setRoot(view::Overlay{.child = ArtworkPanel{.title = "Album cover", .onRemove = [&] { ++removed; }}});
  EXPECT_FALSE(t.exists(By::label("Add artwork")));
  EXPECT_FALSE(t.exists(By::text("Choose file\u2026")));
  // Only onRemove was given, so the panel offers this one action and leaves out the others.
  t.tap(By::label("Remove artwork"));
  EXPECT_EQ(removed, 1);
  t.setRoot(view::Overlay{.child = ArtworkPanel{.busy = true,
                                                .title = "Album cover",
                                                .onChoose = [&] { ++picked; },
                                                .onDrop = [](const std::string&) {},
                                                .onRemove = [&] { ++removed; }}});
  // A busy panel keeps its controls visible but inactive, so both taps land and neither counter
  // moves.
  t.tap(By::text("Choose file\u2026"));
  t.tap(By::label("Remove artwork"));
  EXPECT_EQ(picked, 1);
  EXPECT_EQ(removed, 1);
}

TEST(ArtworkWellTest, FilesDraggedOverTheWellLightItUpUntilTheyLeaveOrDrop) {
  std::vector<std::string> dropped;
  // Aligned to the top left, the well covers 0 to 112 both ways. That puts the point 56, 56 at its
  // centre and 300, 300 well outside. An empty child makes an empty well.
  auto well = [&](view::View child, bool busy) {
    return view::Overlay{
        .child = view::Box{.align = view::Alignment::topLeft(),
                           .child = ArtworkWell{.child = child,
                                                .busy = busy,
                                                .onDrop = [&](const std::string& path) { dropped.push_back(path); },
                                                .onRemove = [] {},
                                                .width = 112,
                                                .height = 112,
                                                .radius = 56,
                                                .noun = "photo",
                                                .title = "Add photo",
                                                .hint = "",
                                                .icon = fx::personIcon()}}};
  };
  view::Tester t(well({}, false), {.size = {400, 400}});
  const view::Point over{56, 56};
  view::dragFromOutside(t.stage(), over);
  t.pump();
  // The drag's own lines, the second even though this well has no hint.
  EXPECT_TRUE(t.exists(By::text("Drop to add")));
  EXPECT_TRUE(t.exists(By::text("JPG, PNG or WebP")));
  view::dragFromOutside(t.stage(), view::Point{300, 300});
  t.pump();
  // Moving the drag off the well is enough to bring back its usual text, with no drop needed.
  EXPECT_TRUE(t.exists(By::text("Add photo")));
  EXPECT_FALSE(t.exists(By::text("JPG, PNG or WebP")));

  // Over a picture: the veil and no remove button; several files hand over only the first, and the look ends.
  t.setRoot(well(view::Box{.fill = 0xFF336699}, false));
  view::dragFromOutside(t.stage(), over);
  t.pump();
  EXPECT_TRUE(t.exists(By::text("Drop to replace")));
  // The well has an onRemove and a picture, so the button is absent because of the drag alone.
  EXPECT_FALSE(t.exists(By::label("Remove photo")));
  EXPECT_TRUE(t.stage().dispatchDrop({.position = over, .uris = {"file:///p/a.png", "file:///p/b.png"}}));
  t.pump();
  EXPECT_EQ(dropped, std::vector<std::string>{"/p/a.png"});
  EXPECT_FALSE(t.exists(By::text("Drop to replace")));
  // A drop with no item calls nothing but still ends the look.
  view::dragFromOutside(t.stage(), over);
  t.pump();
  // With no URIs there is nothing to hand over, so the drop counts as not taken and the list keeps
  // its one path.
  EXPECT_FALSE(t.stage().dispatchDrop({.position = over}));
  t.pump();
  EXPECT_FALSE(t.exists(By::text("Drop to replace")));
  EXPECT_EQ(dropped.size(), 1u);

  // While busy nothing is taken and nothing lights up.
  t.setRoot(well(view::Box{.fill = 0xFF336699}, true));
  view::dragFromOutside(t.stage(), over);
  t.pump();
  EXPECT_FALSE(t.exists(By::text("Drop to replace")));
  // The file is a picture and the point is over the well, so being busy is what refuses it.
  EXPECT_FALSE(t.stage().dispatchDrop({.position = over, .uris = {"file:///p/c.png"}}));
  EXPECT_EQ(dropped.size(), 1u);
}

}  // namespace
}  // namespace ui::info
