// The MilkDrop presets panel over a real preset library in a private folder, on the headless image: its views and
// search, the selection, the favourites' folders with their names, menus and dragging, and the import surface.
#include "ui/visualizer/presets_panel.hpp"

#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "base/uri.hpp"
#include "state/app_settings.hpp"
#include "support/audio_fixtures.hpp"
#include "theme/fx_theme.hpp"
#include "ui/visualizer/import_surface.hpp"
#include "ui/visualizer/preset_lines.hpp"
#include "view/box.hpp"
#include "view/drag.hpp"
#include "view/overlay.hpp"
#include "view/provide.hpp"
#include "view/scroll.hpp"
#include "view/semantics.hpp"
#include "view/stage.hpp"
#include "view/testing/tester.hpp"

namespace ui::visualizer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using view::By;
using ::visualizer::MilkdropImport;

// Lets a test call an asynchronous task as if it were a plain function: the result is returned
// here, with 30 seconds given to runSync as the limit.
template <class T>
T await(base::Task<T> task) {
  return base::runSync(std::move(task), std::chrono::seconds(30));
}

// Nothing is ever written at this path, so the tests built on it check pure functions over keys.
// The folders in the key become the kinds, so "a/b/x.milk" is preset x in kind b inside a.
MilkdropPreset preset(const std::string& key) { return {fs::path("/nowhere") / key, key}; }

// Flattens a list of lines into text so that one comparison checks order, depth, counts and open
// state together. Each level of depth adds two spaces, so an open folder b at depth 1 that holds
// one preset reads "  [b] 1 open".
std::vector<std::string> labelsOf(const std::vector<FavLine>& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) {
    if (const auto* p = std::get_if<PresetLine>(&line))
      out.push_back(std::string(p->depth * 2, ' ') + p->preset.name());
    else {
      // A line is taken to be either a preset or a folder. If the variant gained a third kind of
      // line, std::get would throw here and the test would fail instead of misprinting it.
      const auto& f = std::get<FolderLine>(line);
      out.push_back(fmt::format("{}[{}] {}{}{}", std::string(f.depth * 2, ' '), f.folder.name, f.count,
                                f.expanded ? " open" : "", f.empty ? " empty" : ""));
    }
  }
  return out;
}

TEST(PresetLinesTest, TheKindsTreeAndItsSearch) {
  // Presets at the top only: compact preset lines, no kind line.
  const std::vector<MilkdropPreset> top = {preset("a.milk"), preset("b.milk")};
  // Kinds holds the tree alone. The search term and the set of open kinds go to kindLines
  // separately, so the same tree can be listed in several states below.
  const Kinds flat(top);
  const auto flatLines = kindLines(flat, "", {});
  EXPECT_EQ(labelsOf(flatLines), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(std::get<PresetLine>(flatLines[0]).compact);
  // Compact lines are 36 high, against 44 for the favourites line checked in the next test.
  EXPECT_EQ(lineExtent(flatLines[0]), 36);

  // One preset deep inside: every kind above it is a kind, counted, and the root is no one's child.
  const Kinds deep(std::vector<MilkdropPreset>{preset("a/b/x.milk"), preset("top.milk")});
  // The count takes in what lies deeper: a holds no preset directly, but x in a/b counts for it.
  EXPECT_EQ(deep.count("a"), 1);
  // Children are named by their full path, "a/b", while the line made from one shows just the last
  // part, "[b]".
  EXPECT_EQ(deep.childrenOf("a"), std::vector<std::string>{"a/b"});
  // With an empty open set the kinds start closed, so x stays out of the list though it is
  // counted.
  EXPECT_EQ(labelsOf(kindLines(deep, "", {})), (std::vector<std::string>{"[a] 1", "top"}));
  // The open set also holds full paths. Both "a" and "a/b" are needed for x to show, since each
  // level has its own state.
  EXPECT_EQ(labelsOf(kindLines(deep, "", {"a", "a/b"})),
            (std::vector<std::string>{"[a] 1 open", "  [b] 1 open", "    x", "top"}));
  // "b": a does not match but holds a/b, so it shows forced open; a/b matches and keeps its stored (closed) state.
  EXPECT_EQ(labelsOf(kindLines(deep, "b", {})), (std::vector<std::string>{"[a] 1 open", "  [b] 1"}));
  // Here neither kind matches by name, so both are forced open down to the preset that does,
  // although the open set is empty.
  EXPECT_EQ(labelsOf(kindLines(deep, "x", {})), (std::vector<std::string>{"[a] 1 open", "  [b] 1 open", "    x"}));
  EXPECT_EQ(searchTerm("  Lock "), "lock");
  // The term has to go through searchTerm first, which trims and lowercases it; matches is given
  // the finished term, as in the next check.
  EXPECT_TRUE(matches(preset("lock beam.milk"), searchTerm(" LOCK  ")));
  EXPECT_TRUE(matches(preset("Calm/one.milk"), "calm")) << "the group counts too";
}

TEST(PresetLinesTest, TheFavouritesTreeUnderTheUsersFolders) {
  // Neither a nor d is a favourite, so they must stay out of the tree even though the library has
  // them.
  const std::vector<MilkdropPreset> library = {preset("a.milk"), preset("b.milk"), preset("c.milk"), preset("d.milk")};
  state::PresetFolders folders;
  // add, rename and movePresets return a changed copy and leave the original alone, so each step
  // must start from the result of the one before. The ids stay valid from copy to copy, which is
  // why they can be used after the renames.
  auto [withOuter, outer] = folders.add();
  auto [withInner, inner] = withOuter.add(outer);
  auto [withEmpty, empty] = withInner.add();
  folders = withEmpty.rename(outer, "Outer").rename(inner, "Inner").rename(empty, "Spare");
  folders = folders.movePresets({"b.milk"}, inner);
  // Written straight into the map because this state, a preset filed under an id no folder has,
  // has to be set up by hand.
  folders.placed["c.milk"] = "f999";  // a folder that is gone: top level
  // gone.milk is a favourite that the library does not hold. It gets no line and adds to no count.
  const state::TextSet favorites = {"b.milk", "c.milk", "gone.milk"};

  // Folders come before loose presets, and new folders start open. Outer counts 1 because of b
  // inside Inner, while Spare is listed even though it is empty.
  EXPECT_EQ(labelsOf(favoriteLines(library, favorites, folders, "", std::nullopt)),
            (std::vector<std::string>{"[Outer] 1 open", "  [Inner] 1 open", "    b", "[Spare] 0 open empty", "c"}));
  // Nothing matches: only the folder being named shows.
  EXPECT_EQ(labelsOf(favoriteLines(library, favorites, folders, "zzz", empty)),
            (std::vector<std::string>{"[Spare] 0 open empty"}));
  // setOpen also returns a copy, so folders itself still has Outer open for the check that
  // follows.
  EXPECT_EQ(labelsOf(favoriteLines(library, favorites, folders.setOpen(outer, false), "b", std::nullopt)),
            (std::vector<std::string>{"[Outer] 1 open", "  [Inner] 1 open", "    b"}))
      << "a closed folder opens for what matches inside it";
  EXPECT_EQ(lineExtent(favoriteLines(library, favorites, folders, "", std::nullopt).back()), 44);
}

TEST(PresetLinesTest, StartOffsetsAndTheSelectionThatClicksMake) {
  std::vector<MilkdropPreset> list;
  for (int i = 0; i < 20; ++i) list.push_back(preset(fmt::format("p{:02}.milk", i)));
  // Rows are 44 high and the wanted one is placed 132 below the top: 10 * 44 - 132 = 308.
  EXPECT_EQ(startOffset(list, list[10]), 308);
  // 2 * 44 - 132 is negative, so the offset is held at 0; the list cannot start above its first
  // row.
  EXPECT_EQ(startOffset(list, list[2]), 0);
  // A preset that the list does not hold gives the top, not an error.
  EXPECT_EQ(startOffset(list, preset("elsewhere.milk")), 0);

  // click returns whether the preset should be played, and changes the selection as it goes. The
  // caller does the playing.
  PresetSelection s;
  // Shift with no anchor selects the one and anchors it; a second Shift+click takes the range.
  EXPECT_FALSE(s.click(list[3], {.shift = true}, list, std::nullopt));
  EXPECT_EQ(s.inOrder(list), std::vector<MilkdropPreset>{list[3]});
  // The range includes both ends: indexes 3 to 6 make 4 presets.
  EXPECT_FALSE(s.click(list[6], {.shift = true}, list, std::nullopt));
  EXPECT_EQ(s.inOrder(list).size(), 4u);
  // A plain click plays; Ctrl+click right after selects both without playing.
  EXPECT_TRUE(s.click(list[1], {}, list, std::nullopt));
  // A plain click also drops the earlier range, so what plays is not left mixed with an old
  // selection.
  EXPECT_TRUE(s.keys.empty());
  EXPECT_FALSE(s.click(list[5], {.control = true}, list, list[1]));
  EXPECT_EQ(s.inOrder(list), (std::vector<MilkdropPreset>{list[1], list[5]}));
  // Ctrl+click on a selected preset takes it out again and leaves the rest.
  EXPECT_FALSE(s.click(list[5], {.control = true}, list, list[1]));
  EXPECT_EQ(s.inOrder(list), std::vector<MilkdropPreset>{list[1]});
  // Pruned by what shows, it does not come back.
  s.prune({list[0]});
  // The full list holds list[1] again, but pruning just removes: the call before dropped its key,
  // so there is nothing to bring back.
  s.prune(list);
  EXPECT_TRUE(s.keys.empty());
}

TEST(PresetLinesTest, TheImportReportSaysWhatHappened) {
  // Expected only where something was saved and nothing failed. With a failed preset or texture
  // the originals may still be needed, so those cases must not suggest removing them.
  const std::string removable = "They are in your presets folder now, so you can remove the originals.";
  struct Case {
    MilkdropImport report;
    std::string title, text;
  };
  // Counts not named in a case keep their defaults. Between them the cases cover singular and
  // plural wording, the thousands separator, and the separate title for a drop in which everything
  // was there already.
  for (const auto& c : std::vector<Case>{
           {{}, "No presets found", "Drop .milk files, or folders that have them in."},
           {{.saved = 1}, "Saved 1 preset", removable},
           {{.saved = 1234, .already = 1}, "Saved 1,234 presets", removable + " 1 was there already."},
           {{.saved = 2, .already = 3, .failed = 1}, "Saved 2 presets", "3 were there already. 1 could not be copied."},
           {{.failed = 2}, "Saved 0 presets", "2 could not be copied."},
           {{.saved = 2, .failedTextures = 1}, "Saved 2 presets", "1 texture could not be copied."},
           {{.already = 1}, "Already in your presets", "That preset is in your presets folder already."},
           {{.already = 4}, "Already in your presets", "Those presets are in your presets folder already."}}) {
    const auto words = importReportText(c.report);
    EXPECT_EQ(words.title, c.title);
    EXPECT_EQ(words.text, c.text) << c.title;
  }
}

// Gives each test its own preset folder and settings, with a real library and panel built over
// both. Files are written first, then library() loads them, then panel() shows the result; the
// tests keep that order.
class PresetsPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fixtures::testFolder();
    folder_ = dir_ / "presets";
    fs::create_directories(folder_);
    settings_ = base::make<state::AppSettings>();
    // The settings have to be loaded before a library or panel is built on them. In-memory
    // preferences keep one test's tabs and folders from reaching another.
    await(settings_->load(base::Preferences::inMemory()));
  }

  void write(const std::string& key, const std::string& text = "[preset00]\n") {
    const auto file = folder_ / key;
    fs::create_directories(file.parent_path());
    // The stream is a temporary, so the file is flushed and closed by the end of this statement
    // and is complete when the library reads it.
    std::ofstream(file) << text;
  }

  std::shared_ptr<::visualizer::MilkdropPresets> library() {
    // The folder is the one source filled in, so what the panel lists comes from the files a test
    // wrote. The callback holds its own copy of the path.
    auto presets = base::make<::visualizer::MilkdropPresets>(
        settings_, ::visualizer::MilkdropSources{.folder = [f = folder_] { return f; }, .archive = {}, .own = {}});
    await(presets->load());
    return presets;
  }

  view::View panel(std::shared_ptr<::visualizer::MilkdropPresets> presets, bool importing = false) {
    // The panel gets the same settings object as the library, so a change made through either can
    // be checked on settings_. The close callback points at the fixture, which outlives the Tester
    // each test keeps as a local.
    return view::ProvideService<state::AppSettings>{
        .service = settings_,
        .child = view::Overlay{
            .child = view::Box{.padding = view::Insets::all(20),
                               .align = view::Alignment::topLeft(),
                               .fill = theme::builtInTheme().colors.window,
                               .child = view::Box{.height = 560,
                                                  .child = MilkdropPresetsPanel{.presets = std::move(presets),
                                                                                .onClose = [this] { ++closed_; },
                                                                                .importing = importing}}}}};
  }

  /// Runs the loop until `done` holds, drawing frames.
  static bool until(view::Tester& t, const std::function<bool()>& done) {
    // Returns false if 10 seconds pass first, so callers wrap it in ASSERT_TRUE. It is needed
    // wherever a click starts work that finishes later on the loop, such as storing a setting.
    return base::runUntil(
        [&] {
          // A frame is drawn before each check; otherwise a condition on what is shown would look
          // at the old tree.
          t.pump();
          return done();
        },
        10s);
  }

  static void click(view::Tester& t, const By& by, view::Modifiers held = {}) {
    // Found once, before the press, so that down and up land on the same point and count as a
    // click even if the press changes the layout.
    const auto at = t.rectOf(by).center();
    t.stage().dispatchPointer(
        {.kind = view::PointerKind::down, .position = at, .button = view::Button::primary, .modifiers = held});
    t.stage().dispatchPointer(
        {.kind = view::PointerKind::up, .position = at, .button = view::Button::primary, .modifiers = held});
    // Draws the result, so the caller can read the new selection at once.
    t.pump();
  }

  fs::path dir_;
  // The library's folder is a level below dir_, which leaves room beside it for files the library
  // must not find by itself.
  fs::path folder_;
  std::shared_ptr<state::AppSettings> settings_;
  int closed_ = 0;
};

TEST_F(PresetsPanelTest, OpensAtTheCurrentPresetAndSearches) {
  // The zero padding makes the order by name the same as the order by number, which the index used
  // below relies on. With the preset in Calm there are 1,025 in all.
  for (int i = 0; i < 1024; ++i) write(fmt::format("p{:04}.milk", i));
  write("Calm/lock beam.milk");
  auto presets = library();
  // "lock beam" sorts first: p0010 is at index 11.
  presets->go(presets->presets()[11]);
  ASSERT_EQ(presets->current()->name(), "p0010");
  // The 560 of the panel and 20 of padding above and below fill the height of 600 exactly.
  view::Tester t(panel(presets), {.size = {440, 600}});
  t.pump();
  EXPECT_TRUE(t.exists(By::text("1,025")));
  // The current preset's row starts 132 px below the list's top (4 px of space above the first row).
  const auto list = t.rectOf(By::type<view::Scroll>());
  // What is measured is the text, not its row, and the text need not begin at the row's top edge;
  // the tolerance allows for that.
  EXPECT_NEAR(t.rectOf(By::text("p0010")).y - list.y, 4 + 132, 14);

  t.type("  LOCK ");
  t.pump();
  EXPECT_TRUE(t.exists(By::text("lock beam")));
  EXPECT_TRUE(t.exists(By::text("Calm")));
  EXPECT_FALSE(t.exists(By::text("p0010")));
  // Typing adds to what the field holds, making "  LOCK Zz". The message below shows it trimmed
  // but in the case it was typed.
  t.type("Zz");
  t.pump();
  EXPECT_TRUE(t.exists(By::text("Nothing matches “LOCK Zz”")));
}

TEST_F(PresetsPanelTest, ClicksPlaySelectAndTheKeysLetGo) {
  for (const char* name : {"Alpha.milk", "Bravo.milk", "Charlie.milk", "Delta.milk"}) write(name);
  auto presets = library();
  view::Tester t(panel(presets), {.size = {440, 600}});
  t.pump();
  click(t, By::text("Alpha"));
  EXPECT_EQ(presets->current()->name(), "Alpha");
  click(t, By::text("Charlie"), {.control = true});
  EXPECT_EQ(presets->current()->name(), "Alpha") << "Ctrl+click plays nothing";
  EXPECT_EQ(t.one(By::label("Charlie")).semantics()->selected, true);
  click(t, By::text("Delta"), {.shift = true});
  for (const char* name : {"Alpha", "Charlie", "Delta"}) EXPECT_EQ(t.one(By::label(name)).semantics()->selected, true);
  EXPECT_EQ(t.one(By::label("Bravo")).semantics()->selected, false) << "the range runs from Charlie, the anchor";

  // The star of a selected row marks the whole selection, by that row's own mark.
  t.hover(By::text("Charlie"));
  t.tap(By::label("Add to favorites"));
  ASSERT_TRUE(until(t, [&] { return settings_->milkdropFavorites().size() == 2; }));
  EXPECT_TRUE(presets->isFavorite(presets->presets()[2]));
  EXPECT_TRUE(presets->isFavorite(presets->presets()[3]));
  t.savePng("presets_panel_all.png");

  // Escape works in two steps: the first clears the selection and leaves the panel open, and the
  // second, with nothing selected, closes it.
  EXPECT_TRUE(t.key("Escape"));
  t.pump();
  EXPECT_EQ(t.one(By::label("Charlie")).semantics()->selected, false);
  EXPECT_EQ(closed_, 0);
  EXPECT_TRUE(t.key("Escape"));
  EXPECT_EQ(closed_, 1);
}

TEST_F(PresetsPanelTest, TabsAndGroupingAreStoredOnlyWhenTheyChange) {
  write("Calm/deep/one.milk");
  write("top.milk");
  auto presets = library();
  view::Tester t(panel(presets), {.size = {440, 600}});
  t.pump();
  // Asserted, not just expected, because the next line dereferences it.
  ASSERT_TRUE(t.focusedSemantics());
  EXPECT_EQ(t.focusedSemantics()->label, "Search presets") << "the search takes the focus";
  // A row's star and eye show under the pointer; the keyboard has the same in the row's menu.
  EXPECT_EQ(t.tabCycle(), (std::vector<std::string>{"Group by kind", "one", "top", "All", "Favs", "Hidden",
                                                    "Add presets", "Show folder", "Close", "Search presets"}));
  t.key("Tab");
  ASSERT_EQ(t.focusedSemantics()->label, "one");
  t.key("Menu");
  t.pump();
  EXPECT_TRUE(t.exists(By::text("Hide from the rotation"))) << "the menu key opens the focused row's menu";
  t.key("Escape");
  t.settle();
  EXPECT_EQ(closed_, 0) << "the Escape that closed the menu leaves the panel open";
  t.tap(By::label("All"));
  t.pump();
  EXPECT_EQ(settings_->milkdropPresetsTab(), "all");
  t.tap(By::label("Hidden"));
  // The tab is stored asynchronously, so the test waits for the setting before it looks at the
  // tab's contents.
  ASSERT_TRUE(until(t, [&] { return settings_->milkdropPresetsTab() == "hidden"; }));
  EXPECT_TRUE(t.exists(By::text("Nothing hidden")));
  t.activate(By::label("Favs"));
  ASSERT_TRUE(until(t, [&] { return settings_->milkdropPresetsTab() == "favorites"; }));
  EXPECT_TRUE(t.exists(By::text("No favorites yet")));
  EXPECT_EQ(t.one(By::label("Favs")).semantics()->selected, true);

  t.tap(By::label("All"));
  t.tap(By::label("Group by kind"));
  ASSERT_TRUE(until(t, [&] { return settings_->milkdropAllByKind(); }));
  EXPECT_TRUE(t.exists(By::label("Calm, folder")));
  // The preset sits two kinds down and Calm starts closed, so its row leaves the list as soon as
  // grouping is on.
  EXPECT_FALSE(t.exists(By::text("one")));
  t.tap(By::label("Calm, folder"));
  ASSERT_TRUE(until(t, [&] { return t.exists(By::label("deep, folder")); }));
  EXPECT_EQ(t.one(By::label("Calm, folder")).semantics()->expanded, true);
  t.savePng("presets_panel_kinds.png");

  // Escape from the search field, with nothing selected, closes the panel.
  t.tap(By::label("Search presets"));
  EXPECT_TRUE(t.key("Escape"));
  EXPECT_EQ(closed_, 1);
}

TEST_F(PresetsPanelTest, FoldersAreMadeNamedAndFilledInTheFavourites) {
  for (const char* name : {"Alpha.milk", "Bravo.milk", "Charlie.milk"}) write(name);
  auto presets = library();
  // Favourites and tab are stored before the panel is built, so it opens on the favourites with
  // three loose rows.
  await(presets->setFavorites(presets->presets(), true));
  await(settings_->setMilkdropPresetsTab("favorites"));
  view::Tester t(panel(presets), {.size = {440, 600}});
  t.pump();

  // A new folder shows its name field, which has the focus; Enter names it.
  t.tap(By::label("Add folder"));
  ASSERT_TRUE(until(t, [&] { return t.exists(By::label("Folder name")); }));
  t.type("Calm");
  t.key("Return");
  ASSERT_TRUE(until(t, [&] { return t.exists(By::label("Calm, folder")); }));
  // This is the only folder so far, so the first entry is it. The id is kept because it survives
  // renames, unlike the label.
  const auto id = settings_->milkdropFolders().folders.begin()->first;
  // Escape in a rename keeps the name.
  t.secondaryTap(By::label("Calm, folder"));
  t.pump();
  t.tap(By::text("Rename"));
  ASSERT_TRUE(until(t, [&] { return t.exists(By::label("Folder name")); }));
  t.type("Other");
  t.key("Escape");
  // One frame is enough here: a cancelled rename has nothing to store, so there is nothing to wait
  // for.
  t.pump();
  EXPECT_FALSE(t.exists(By::label("Folder name")));
  EXPECT_EQ(settings_->milkdropFolders().folders.get(id)->name, "Calm");

  // Dragging a preset onto the folder files it there; dropping it on a row of the same level moves nothing.
  t.drag(By::text("Bravo"), t.rectOf(By::label("Charlie")).center() - t.rectOf(By::text("Bravo")).center());
  t.pump();
  EXPECT_FALSE(settings_->milkdropFolders().folderOf("Bravo.milk"));
  t.drag(By::text("Bravo"), t.rectOf(By::label("Calm, folder")).center() - t.rectOf(By::text("Bravo")).center());
  ASSERT_TRUE(until(t, [&] { return settings_->milkdropFolders().folderOf("Bravo.milk") == id; }));
  EXPECT_EQ(t.one(By::label("Calm, folder")).semantics()->expanded, true);
  EXPECT_TRUE(t.exists(By::text("1")));

  // "Add to new folder" inside Calm makes a folder there holding the preset.
  t.secondaryTap(By::text("Bravo"));
  t.pump();
  t.tap(By::text("Add to new folder"));
  ASSERT_TRUE(until(t, [&] { return settings_->milkdropFolders().folders.size() == 2; }));
  // Return accepts the name the field starts with, so the new folder can be found below as "New
  // folder".
  t.key("Return");
  const auto inner = *settings_->milkdropFolders().folderOf("Bravo.milk");
  EXPECT_NE(inner, id);
  EXPECT_EQ(settings_->milkdropFolders().folders.get(inner)->parent, id);
  t.pump();
  t.savePng("presets_panel_favourites.png");

  // A folder cannot go into one inside it; closed, it springs open when a drag rests on it for 700 ms.
  ASSERT_TRUE(until(t, [&] { return t.exists(By::label("New folder, folder")); }));
  // Accepting this drop would make Calm its own ancestor and cut both folders off from the top
  // level, so its parent must stay unset.
  t.drag(By::label("Calm, folder"),
         t.rectOf(By::label("New folder, folder")).center() - t.rectOf(By::label("Calm, folder")).center());
  t.pump();
  EXPECT_EQ(settings_->milkdropFolders().folders.get(id)->parent, std::nullopt);
  t.tap(By::label("Calm, folder"));
  ASSERT_TRUE(until(t, [&] { return !settings_->milkdropFolders().folders.get(id)->open; }));
  // Both positions are read after Calm has closed, because the rows below it move up when its
  // contents go.
  const auto from = t.rectOf(By::text("Alpha")).center();
  const auto to = t.rectOf(By::label("Calm, folder")).center();
  t.press(from);
  // A short move away from the press starts the drag before the pointer goes to the folder;
  // without it the press could still be a click.
  t.moveTo({from.x, from.y - 12});
  t.moveTo(to);
  t.advance(300ms);
  EXPECT_FALSE(settings_->milkdropFolders().folders.get(id)->open);
  // The pointer has now rested for 800 ms in all, past the 700 ms, where the 300 ms checked before
  // was short of it.
  t.advance(500ms);
  ASSERT_TRUE(until(t, [&] { return settings_->milkdropFolders().folders.get(id)->open; }));
  // Calm's contents open below its row, so the row is still under the point found earlier and the
  // drop lands on the folder itself.
  t.release(to);
  ASSERT_TRUE(until(t, [&] { return settings_->milkdropFolders().folderOf("Alpha.milk") == id; }));
}

TEST_F(PresetsPanelTest, ADragNearTheListsEdgeScrollsIt) {
  // Forty rows of 44 come to 1,760 px, far more than the 560 px panel, so there is plenty left to
  // scroll.
  for (int i = 0; i < 40; ++i) write(fmt::format("p{:02}.milk", i));
  auto presets = library();
  await(presets->setFavorites(presets->presets(), true));
  await(settings_->setMilkdropPresetsTab("favorites"));
  view::Tester t(panel(presets), {.size = {440, 600}});
  t.pump();
  const auto list = t.rectOf(By::type<view::Scroll>());
  const auto from = t.rectOf(By::text("p00")).center();
  const double before = t.rectOf(By::text("p02")).y;
  t.press(from);
  t.moveTo({from.x, from.y + 12});
  // Held 4 px inside the bottom edge; the scrolling has to come from time passing there, which the
  // advances supply.
  t.moveTo({from.x, list.bottom() - 4});
  t.advance(300ms);
  t.moveTo({from.x, list.bottom() - 2});
  t.advance(300ms);
  // p10 lies eight rows below p02, so in a list that had not moved it would be at exactly before +
  // 352.
  EXPECT_LT(t.rectOf(By::text("p10")).y, before + 8 * 44) << "the list moved up under the held drag";
  EXPECT_FALSE(t.exists(By::text("p02")));
  t.release({from.x, list.bottom() - 2});
  t.pump();
  // Let go, it stays where it is.
  const double after = t.rectOf(By::text("p10")).y;
  // Time passes again with the drag over. If the scrolling had not ended with the release, the row
  // would have moved by now.
  t.advance(300ms);
  EXPECT_EQ(t.rectOf(By::text("p10")).y, after);
}

TEST_F(PresetsPanelTest, ThePresetMenuActsOnTheSelectionOrTheOnePreset) {
  for (const char* name : {"Alpha.milk", "Bravo.milk", "Charlie.milk"}) write(name);
  auto presets = library();
  await(presets->setFavorite(presets->presets()[0], true));
  view::Tester t(panel(presets), {.size = {440, 600}});
  t.pump();
  // Nothing is playing, so these two clicks build a selection of exactly Alpha and Bravo.
  click(t, By::text("Alpha"), {.control = true});
  click(t, By::text("Bravo"), {.control = true});
  t.secondaryTap(By::text("Bravo"));
  t.pump();
  EXPECT_TRUE(t.exists(By::text("2 presets")));
  // Alpha is a favourite already and Bravo is not; the mixed selection still offers to add.
  t.tap(By::text("Add to favorites"));
  ASSERT_TRUE(until(t, [&] { return presets->isFavorite(presets->presets()[1]); }));
  // Lets the first menu finish closing, so that its items cannot be mistaken for those of the next
  // one.
  t.settle();
  // Outside the selection the menu is the one preset's, and the selection goes.
  t.secondaryTap(By::text("Charlie"));
  t.pump();
  EXPECT_FALSE(t.exists(By::text("2 presets")));
  EXPECT_EQ(t.one(By::label("Alpha")).semantics()->selected, false);
  t.tap(By::text("Hide from the rotation"));
  ASSERT_TRUE(until(t, [&] { return presets->isHidden(presets->presets()[2]); }));
}

TEST_F(PresetsPanelTest, TheImportSurfaceAddsWhatIsDroppedAndReports) {
  // No file has been written, so this library loads empty.
  auto presets = library();
  view::Tester t(panel(presets), {.size = {440, 600}});
  t.pump();
  EXPECT_TRUE(t.exists(By::text("No presets yet")));
  // The header's button and the empty library's pill both add presets.
  EXPECT_EQ(t.count(By::label("Add presets")), 2u);
  // Looked up by its text, since the label has just been shown to match two controls.
  t.tap(By::text("Add presets"));
  t.pump();
  EXPECT_TRUE(t.exists(By::text("Drop presets here")));
  t.savePng("presets_panel_import.png");

  // Placed beside the presets folder, not in it, so these files reach the library only by being
  // dropped.
  const auto drop = dir_ / "drop";
  fs::create_directories(drop / "Pack" / "sub");
  std::ofstream(drop / "Pack" / "one.milk") << "[preset00]\n";
  // A level deeper than the first file: the report of 2 presets shows that subfolders are searched
  // too.
  std::ofstream(drop / "Pack" / "sub" / "two.milk") << "[preset00]\n";
  const auto at = t.rectOf(By::text("Drop presets here")).center();
  // Files dragged over it from outside light it up, until they leave.
  view::dragFromOutside(t.stage(), at);
  t.pump();
  EXPECT_TRUE(t.exists(By::text("Drop to add")));
  t.savePng("presets_panel_import_over.png");
  view::dragFromOutside(t.stage(), std::nullopt);
  t.pump();
  EXPECT_TRUE(t.exists(By::text("Drop presets here")));
  view::dragFromOutside(t.stage(), at);
  EXPECT_TRUE(t.stage().dispatchDrop({.position = at, .uris = {base::uri::fromPath(drop / "Pack")}}));
  // The copying goes on after dispatchDrop returns, so the report has to be waited for.
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("Saved 2 presets")); }));
  EXPECT_TRUE(t.exists(By::text("They are in your presets folder now, so you can remove the originals.")));
  t.savePng("presets_panel_imported.png");
  t.tap(By::text("Add more"));
  t.pump();
  // Importing copies and leaves the originals, so the same folder can be dropped again. This time
  // both presets are found to be there and nothing is saved.
  EXPECT_TRUE(t.stage().dispatchDrop({.position = at, .uris = {base::uri::fromPath(drop / "Pack")}}));
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("Already in your presets")); }));
  t.tap(By::text("Done"));
  t.pump();
  EXPECT_TRUE(t.exists(By::text("Presets")));
  // Back in the list, the count shows that the second drop added no duplicates.
  EXPECT_TRUE(t.exists(By::text("2")));
  EXPECT_TRUE(t.exists(By::text("one")));
}

}  // namespace
}  // namespace ui::visualizer
