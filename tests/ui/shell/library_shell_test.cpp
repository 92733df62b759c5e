// The library shell: Back and Forward over the pages opened in its page area, sections that only show when their
// screen exists, the widths of the sidebar, the side slot floating and pinned, and the commands it binds and runs
// from keys.
#include "ui/shell/library_shell.hpp"

#include <filesystem>

#include <glib-object.h>
#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/loop.hpp"
#include "books/bookshelf.hpp"
#include "commands/command_runner.hpp"
#include "playback/service_fixture.hpp"
#include "shell/play_actions.hpp"
#include "state/app_settings.hpp"
#include "state/notices.hpp"
#include "state/playlists_store.hpp"
#include "state/saved_radios.hpp"
#include "state/turned_off.hpp"
#include "support/folder_library.hpp"
#include "ui/play/play_screens.hpp"
#include "ui/play/playlist_drag.hpp"
#include "ui/shell/screens.hpp"
#include "ui/shell/shell_layout.hpp"
#include "ui/shell/shell_lyrics.hpp"
#include "ui/shell/sidebar_rows.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/layout.hpp"
#include "view/navigator.hpp"
#include "view/overlay.hpp"
#include "view/provide.hpp"
#include "view/scroll.hpp"
#include "view/semantics.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"
#include "windows/second_window.hpp"
#include "windows/window_state.hpp"

namespace ui::shell {
namespace {

using namespace std::chrono_literals;
using state::NavSection;
using view::By;
using view::View;

/// A section's page: its name and a button that opens a page of an album inside it.
View sectionPage(const std::string& name) {
  return view::Column{
      .children = {view::Text{name + " page", {}},
                   view::LayoutBuilder{.builder = [name](view::Context& c, const view::Constraints&) -> View {
                     return view::Semantics{
                         .role = view::Role::button,
                         .label = "Open album",
                         .child = view::Tap{.onTap =
                                                [&c, name] {
                                                  base::spawn(openPage(c, [name](view::Context&) -> View {
                                                    return view::Box{.fill = 0xFF16151A,
                                                                     .child = view::Text{"Album of " + name, {}}};
                                                  }));
                                                },
                                            .child = view::Box{.width = 80, .height = 30}}};
                   }}},
      .shrink = true};
}

std::shared_ptr<Screens> testScreens() {
  auto screens = std::make_shared<Screens>();
  for (auto [section, name] : {std::pair{NavSection::home, "Home"}, std::pair{NavSection::albums, "Albums"},
                               std::pair{NavSection::artists, "Artists"}, std::pair{NavSection::genres, "Genres"},
                               std::pair{NavSection::composers, "Composers"}}) {
    screens->sections[section] = [name = std::string(name)](view::Context&, PageMemory&) { return sectionPage(name); };
  }
  screens->queueCard = [](view::Context&, const SlotCard& card) -> View {
    return view::Box{
        .fill = 0xFF1D1C22,
        .child =
            view::Text{std::string(card.history ? "History" : "Queue") + (card.pinned ? " pinned" : " floating"), {}}};
  };
  return screens;
}

class LibraryShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_ = base::make<state::AppSettings>();
    base::runSync(settings_->load(base::Preferences::inMemory()));
    base::runSync(settings_->setStartView(state::StartView::albums));
    runner_ = std::make_shared<commands::CommandRunner>();
  }

  View shell(std::shared_ptr<Screens> screens) {
    return view::ProvideService<state::AppSettings>{
        .service = settings_,
        .child = view::ProvideService<commands::CommandRunner>{
            .service = runner_,
            .child = view::ProvideService<Screens>{.service = std::move(screens),
                                                   .child = view::Overlay{.child = LibraryShell{}}}}};
  }

  /// The shell as the window's root page, so that a dialog can stand over it.
  View shellInWindow(std::shared_ptr<Screens> screens) {
    return view::Navigator{
        .initial = view::Route{.builder = [this, screens](view::Context&) { return shell(screens); }, .name = "shell"},
        .root = true};
  }

  /// Settings that open as a dialog over the window, counted in `opened`.
  static std::function<void(view::Context&, std::optional<std::string>)> settingsDialog(int& opened) {
    return [&opened](view::Context& c, std::optional<std::string>) {
      ++opened;
      base::spawn(
          view::showDialog<bool>(c, [](view::Context&) -> View { return view::Text{"Settings dialog", {}}; }, true));
    };
  }

  std::shared_ptr<state::AppSettings> settings_;
  std::shared_ptr<commands::CommandRunner> runner_;
};

TEST_F(LibraryShellTest, BackAndForwardFollowThePagesOpened) {
  view::Tester t(shell(testScreens()), {.size = {1440, 900}});
  t.settle();
  ASSERT_TRUE(t.exists(By::text("Albums page"))) << ::testing::PrintToString(t.texts());
  t.tap(By::label("Back"));
  EXPECT_TRUE(t.exists(By::text("Albums page")));

  t.tap(By::label("Open album"));
  t.settle();
  EXPECT_TRUE(t.exists(By::text("Album of Albums")));
  t.tap(By::label("Back"));
  t.settle();
  EXPECT_FALSE(t.exists(By::text("Album of Albums")));
  EXPECT_TRUE(t.exists(By::text("Albums page")));

  // Forward brings the page back; opening another page wipes Forward.
  t.tap(By::label("Forward"));
  t.settle();
  EXPECT_TRUE(t.exists(By::text("Album of Albums")));
  t.tap(By::label("Back"));
  t.settle();
  t.tap(By::label("Open album"));
  t.settle();
  t.tap(By::label("Back"));
  t.settle();
  t.tap(By::label("Open album"));
  t.settle();
  t.tap(By::label("Forward"));
  t.settle();
  EXPECT_TRUE(t.exists(By::text("Album of Albums")));
  t.savePng("shell-album.png");

  // A section from the sidebar is a new root page with no history either way.
  t.tap(By::label("Artists"));
  t.settle();
  EXPECT_TRUE(t.exists(By::text("Artists page")));
  EXPECT_FALSE(t.exists(By::text("Album of Albums")));
  t.tap(By::label("Back"));
  t.settle();
  EXPECT_TRUE(t.exists(By::text("Artists page")));
  EXPECT_EQ(settings_->lastView(), std::optional<std::string>("artists"));
}

TEST_F(LibraryShellTest, TheSidebarOffersOnlySectionsWithAScreenAndContent) {
  view::Tester t(shell(testScreens()), {.size = {1440, 900}});
  t.settle();
  for (auto label : {"Home", "Albums", "Artists", "Genres"}) EXPECT_TRUE(t.exists(By::label(label))) << label;
  // No screen yet: not offered. Composers has a screen, but no source lists composers.
  for (auto label : {"Tracks", "Radios", "Starred", "Books", "Composers"})
    EXPECT_FALSE(t.exists(By::label(label))) << label;

  // Hiding a section takes its row away at once, and the page stays.
  base::runSync(settings_->setNavShown(NavSection::albums, false));
  t.settle();
  EXPECT_FALSE(t.exists(By::label("Albums")));
  EXPECT_TRUE(t.exists(By::text("Albums page")));

  // A row's menu switches pages on and off, and assistive technology hears which are on.
  const auto item = [](const std::string& label) {
    return By::matching(
        [label](const view::Element& e) {
          const auto* said = e.semantics();
          return said && said->role == view::Role::menuItem && said->label == label;
        },
        "menu item " + label);
  };
  t.secondaryTap(By::label("Artists"));
  t.settle();
  EXPECT_EQ(t.one(item("Artists")).semantics()->checked, true);
  EXPECT_EQ(t.one(item("Albums")).semantics()->checked, false);
  EXPECT_EQ(t.one(item("Reset pages")).semantics()->checked, std::nullopt);
}

TEST(LibraryShellBooks, AnAudiobookGenreOffersBooksAndIsAskedOncePerLibraryChange) {
  support::FolderLibrary music;
  music.addFolder("music", {{"Morning", "Ada Lane"}, {"The Long Road", "Ben Reed", "Audiobook"}});
  auto screens = testScreens();
  screens->sections[NavSection::books] = [](view::Context&, PageMemory&) { return sectionPage("Books"); };
  View root = view::ProvideService<app::AppState>{
      .service = music.appState,
      .child = view::ProvideService<state::AppSettings>{
          .service = music.settings,
          .child = view::ProvideService<state::LibraryFilter>{
              .service = music.filter,
              .child =
                  view::ProvideService<Screens>{.service = screens, .child = view::Overlay{.child = LibraryShell{}}}}}};
  view::Tester t(root, {.size = {1440, 900}});
  auto offersBooks = [&] {
    t.pump();
    return t.exists(By::label("Books"));
  };
  ASSERT_TRUE(base::runUntil(offersBooks, 30s));
  // The answer rebuilt the sidebar only: the library did not change, so nothing reads it again.
  const int revision = music.appState->revision();
  EXPECT_TRUE(t.settle());
  EXPECT_EQ(music.appState->revision(), revision);

  // A real change asks once more. Until the genres answer, the sidebar cannot know about the tags of this
  // generation, so it waits for Books to come back; the answer does not raise the count again.
  music.appState->libraryChanged();
  EXPECT_TRUE(base::runUntil(offersBooks, 30s));
  EXPECT_TRUE(t.settle());
  EXPECT_EQ(music.appState->revision(), revision + 1);
  EXPECT_TRUE(t.exists(By::label("Books")));
}

TEST(LibraryShellBooks, ABookOnTheShelfOffersBooksAndTheShellReadsWhatIsTurnedOff) {
  support::FolderLibrary music;
  music.addFolder("music", {{"Morning", "Ada Lane"}});
  auto library = music.appState->library();
  const auto albums = base::runSync(library->albums(std::nullopt));
  ASSERT_EQ(albums.size(), 1u);
  const kz::Album album = albums.vector().front();
  const auto tracks = base::runSync(library->tracksForAlbum(album->id));
  // Turned off in an earlier run: kept under the folder's source, read back only once bound to the library.
  {
    state::TurnedOff earlier(music.preferences());
    earlier.useBackend(*library);
    earlier.set({state::OffItem::album(album)}, true);
  }
  auto off = base::make<state::TurnedOff>(music.preferences());
  ASSERT_FALSE(off->albumOff(album));
  auto shelf = base::make<books::Bookshelf>(music.preferences());
  auto screens = testScreens();
  screens->sections[NavSection::books] = [](view::Context&, PageMemory&) { return sectionPage("Books"); };
  View root = view::ProvideService<app::AppState>{
      .service = music.appState,
      .child = view::ProvideService<state::AppSettings>{
          .service = music.settings,
          .child = view::ProvideService<state::LibraryFilter>{
              .service = music.filter,
              .child = view::ProvideService<state::TurnedOff>{
                  .service = off,
                  .child = view::ProvideService<books::Bookshelf>{
                      .service = shelf,
                      .child = view::ProvideService<Screens>{.service = screens,
                                                             .child = view::Overlay{.child = LibraryShell{}}}}}}}};
  view::Tester t(root, {.size = {1440, 900}});
  EXPECT_TRUE(t.settle());
  EXPECT_TRUE(off->albumOff(album));
  EXPECT_FALSE(t.exists(By::label("Books")));

  // Neither marked nor tagged, the album is a book once it is on the shelf, and stops being one when it leaves.
  shelf->add(*library, books::Book::ofAlbum(album, tracks.toVector()));
  t.settle();
  EXPECT_TRUE(t.exists(By::label("Books")));
  shelf->remove(album->id);
  t.settle();
  EXPECT_FALSE(t.exists(By::label("Books")));
}

TEST(ShellLayout, ThresholdsOfTheSidebarAndThePinnedSlot) {
  struct Case {
    bool pinned = false, collapsed = false;
    double width = 0;
    ShellLayout expected;
  };
  const Case cases[] = {
      {true, false, 1223, {.pinned = false, .compactSidebar = false, .canPin = false, .roomForWideSidebar = true}},
      {true, false, 1224, {.pinned = true, .compactSidebar = false, .canPin = true, .roomForWideSidebar = true}},
      {true, true, 1048, {.pinned = true, .compactSidebar = true, .canPin = true, .roomForWideSidebar = true}},
      {true, true, 1047, {.pinned = false, .compactSidebar = true, .canPin = false, .roomForWideSidebar = true}},
      {false, false, 816, {.pinned = false, .compactSidebar = false, .canPin = false, .roomForWideSidebar = true}},
      {false, false, 815, {.pinned = false, .compactSidebar = true, .canPin = false, .roomForWideSidebar = false}},
  };
  for (const auto& c : cases) EXPECT_EQ(ShellLayout::resolve(c.pinned, c.collapsed, c.width), c.expected) << c.width;
  EXPECT_EQ(ShellLayout::resolve(false, false, 815).leadWidth(), 72);
  EXPECT_EQ(ShellLayout::resolve(false, false, 1440).leadWidth(), 248);
}

TEST_F(LibraryShellTest, TheSidebarNarrowsWithTheWindowAtOnceAndWithItsButtonSmoothly) {
  view::Tester t(shell(testScreens()), {.size = {1440, 900}});
  t.settle();
  EXPECT_TRUE(t.exists(By::text("Albums")));
  EXPECT_NEAR(t.rectOf(By::label("Back")).left(), 248, 0.5);

  t.resize({800, 600});
  t.pump();
  EXPECT_FALSE(t.exists(By::text("Albums")));  // the labels went with the width
  EXPECT_TRUE(t.exists(By::label("Albums")));
  t.savePng("shell-800.png");

  t.resize({1440, 900});
  t.settle();
  // Over the open analyzer the foot's buttons show only under the pointer.
  t.hover(By::label("Collapse the sidebar"));
  t.advance(200ms);
  t.tap(By::label("Collapse the sidebar"));
  t.advance(110ms);
  EXPECT_TRUE(settings_->sidebarCollapsed());
  t.settle();
  EXPECT_FALSE(t.exists(By::text("Albums")));
  // Back lines up with the content card: the word mark gives way, the brand mark stays.
  EXPECT_NEAR(t.rectOf(By::label("Back")).left(), 72, 1.0);
  EXPECT_FALSE(t.exists(By::label("Kestrune")));
  t.savePng("shell-collapsed-sidebar.png");
}

TEST_F(LibraryShellTest, AWidthThatKeepsTheLayoutBuildsNothingBelowTheBody) {
  // The sidebar asks for its source switcher each time it builds.
  auto builds = std::make_shared<int>(0);
  auto screens = testScreens();
  screens->sourceSwitcher = [builds](view::Context&, bool) -> View {
    ++*builds;
    return view::Box{.height = 40};
  };
  view::Tester t(shell(screens), {.size = {1300, 900}});
  t.settle();
  const int first = *builds;
  ASSERT_GE(first, 1);
  t.resize({1320, 900});
  t.settle();
  EXPECT_EQ(*builds, first);
  // Crossing a threshold builds the body for the new layout; the page stays.
  t.resize({800, 900});
  t.settle();
  EXPECT_GT(*builds, first);
  EXPECT_TRUE(t.exists(By::text("Albums page")));
}

TEST_F(LibraryShellTest, ARightClickReachesTheRowUnderTheFloatingQueueAndALeftClickClosesIt) {
  auto menus = std::make_shared<int>(0);
  auto screens = testScreens();
  screens->sections[NavSection::albums] = [menus](view::Context&, PageMemory&) -> View {
    return view::Semantics{.role = view::Role::listItem,
                           .label = "Track row",
                           .child = view::Gestures{.onSecondaryTap = [menus](view::Point) { ++*menus; },
                                                   .child = view::Box{.height = 300, .fill = 0xFF1D1C22}}};
  };
  view::Tester t(shell(screens), {.size = {1440, 900}});
  t.settle();
  t.key("q");
  t.settle();
  ASSERT_TRUE(t.exists(By::text("Queue floating")));
  t.secondaryTap(By::label("Track row"));
  t.settle();
  EXPECT_EQ(*menus, 1);
  EXPECT_TRUE(t.exists(By::text("Queue floating")));
  t.tap(By::label("Track row"));
  t.settle();
  EXPECT_FALSE(t.exists(By::text("Queue floating")));
  EXPECT_EQ(*menus, 1);
}

TEST_F(LibraryShellTest, TheQueueFloatsOrStandsPinnedAndKeysRunTheCommands) {
  view::Tester t(shell(testScreens()), {.size = {1440, 900}});
  t.settle();
  EXPECT_TRUE(runner_->canRun("view.queue"));
  EXPECT_FALSE(runner_->canRun("view.lyrics"));         // no lyrics card in this program
  EXPECT_FALSE(runner_->canRun("playback.playPause"));  // no library

  EXPECT_TRUE(t.key("q"));
  t.settle();
  EXPECT_TRUE(t.exists(By::text("Queue floating")));
  t.savePng("shell-queue.png");
  EXPECT_TRUE(t.key("Escape"));
  t.settle();
  EXPECT_FALSE(t.exists(By::text("Queue floating")));
  EXPECT_TRUE(t.key("Escape")) << "handled with nothing open";

  // Pinned in a wide window; toggling it off unpins it.
  base::runSync(settings_->setQueuePinned(true));
  t.settle();
  EXPECT_TRUE(t.exists(By::text("Queue pinned")));
  t.key("h");
  t.settle();
  EXPECT_TRUE(t.exists(By::text("History pinned")));
  t.key("h");
  t.settle();
  EXPECT_FALSE(settings_->queuePinned());
  EXPECT_FALSE(t.exists(By::text("History pinned")));

  // Held keys repeat only the commands that repeat; the runner loses the shell's commands with the shell.
  EXPECT_TRUE(t.keyDown("q", {}, true));
  EXPECT_FALSE(t.keyDown("b", {}, true));
  t.setRoot(view::Box{});
  t.pump();
  EXPECT_FALSE(runner_->canRun("view.queue"));
}

/// A collapsed player that writes down what the shell asks of it.
struct RecordingPlayer {
  std::shared_ptr<std::vector<std::string>> asked;
  bool lyricsShown = false;
  std::shared_ptr<view::StateBase> createState() const;
};

class RecordingPlayerState final : public view::State<RecordingPlayer>, public CollapsedControls {
 public:
  void showQueue() override { view().asked->push_back("queue"); }
  void showHistory() override { view().asked->push_back("history"); }
  void toggleLyrics(bool byKey) override { view().asked->push_back(byKey ? "lyrics by key" : "lyrics"); }
  void openSearch(bool scoped) override { view().asked->push_back(scoped ? "search here" : "search"); }
  bool back() override {
    view().asked->push_back("back");
    return true;
  }
  bool lyricsShown() const override { return view().lyricsShown; }

 protected:
  View build(view::Context&) override { return view::Text{"Collapsed player", {}}; }
};

std::shared_ptr<view::StateBase> RecordingPlayer::createState() const { return base::make<RecordingPlayerState>(); }

/// The folder library's shell with a lyrics card that shows the state of the shell's lyrics service, and a window
/// that collapses without a desktop window behind it (only whether the collapsed layout shows is used).
struct LyricsShell {
  support::FolderLibrary music;
  std::shared_ptr<Screens> screens = testScreens();
  std::shared_ptr<core::lyrics::LyricsService> service;
  std::shared_ptr<std::vector<std::string>> asked = std::make_shared<std::vector<std::string>>();
  bool playerLyricsShown = false;
  std::shared_ptr<windows::WindowState> window;

  LyricsShell() {
    GObject* stand = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    window = base::make<windows::WindowState>(base::Preferences::inMemory(), false, stand);
    g_object_unref(stand);
    screens->lyricsCard = [this](view::Context& c, const SlotCard&) -> View {
      auto lyrics = c.service<ShellLyrics>();
      service = lyrics ? lyrics->get() : nullptr;
      return view::Listen{.notifier = service, .builder = [held = service](view::Context&) -> View {
                            const auto& state = held->state();
                            return view::Text{state.is<core::lyrics::LyricsFound>()  ? "Lyrics found"
                                              : state.is<core::lyrics::LyricsNone>() ? "No lyrics"
                                                                                     : "Looking",
                                              {}};
                          }};
    };
    screens->searchPalette = [](view::Context&, std::optional<state::NavSection>) {};
    screens->collapsedPlayer = [this](view::Context&, const CollapsedSlot&) -> View {
      return RecordingPlayer{.asked = asked, .lyricsShown = playerLyricsShown};
    };
  }

  View root() {
    return view::ProvideService<app::AppState>{
        .service = music.appState,
        .child = view::ProvideService<state::AppSettings>{
            .service = music.settings,
            .child = view::ProvideService<state::LibraryFilter>{
                .service = music.filter,
                .child = view::ProvideService<windows::WindowState>{
                    .service = window,
                    .child = view::ProvideService<commands::CommandRunner>{
                        .service = std::make_shared<commands::CommandRunner>(),
                        .child = view::ProvideService<Screens>{.service = screens,
                                                               .child = view::Overlay{.child = LibraryShell{}}}}}}}};
  }
};

TEST_F(LibraryShellTest, ADialogOverTheWindowKeepsTheLettersFromTheShell) {
  auto screens = testScreens();
  int opened = 0;
  screens->openSettings = settingsDialog(opened);
  view::Tester t(shellInWindow(screens), {.size = {1440, 900}});
  t.settle();
  EXPECT_TRUE(t.key(",", {.control = true}));
  t.settle();
  ASSERT_TRUE(t.exists(By::text("Settings dialog")));

  // Single keys, and a chord that would open a second dialog, rest while it is open.
  t.key("q");
  t.key(",", {.control = true});
  t.settle();
  EXPECT_FALSE(t.exists(By::text("Queue floating")));
  EXPECT_EQ(opened, 1);

  t.stateOf<view::NavigatorState>(By::text("Settings dialog")).pop();
  t.settle();
  EXPECT_TRUE(t.key("q"));
  t.settle();
  EXPECT_TRUE(t.exists(By::text("Queue floating")));
}

// Every command the shell binds: bound only when the program has what it opens, able to run only with what it needs
// (a library, a track playing, a book), and, for what opens something, not with a dialog over the window.
TEST_F(LibraryShellTest, EachCommandIsBoundByTheProgramsScreensAndRunsByWhatItNeeds) {
  struct Case {
    std::string id;
    bool boundBare;  // with no screens at all
    bool alone;      // with every screen, but no library and no player
    bool underDialog;
  };
  const std::vector<Case> cases = {
      {"playback.playPause", true, false, false}, {"playback.next", true, false, false},
      {"playback.previous", true, false, false},  {"playback.forward", true, false, false},
      {"playback.back", true, false, false},      {"playback.shuffle", true, true, true},
      {"playback.repeat", true, true, true},      {"playback.volumeUp", true, true, true},
      {"playback.volumeDown", true, true, true},  {"playback.mute", true, true, true},
      {"playback.love", true, false, false},      {"playback.bookmark", false, false, false},
      {"view.queue", false, true, false},         {"view.history", false, true, false},
      {"view.lyrics", false, true, false},        {"view.visualizer", false, true, false},
      {"view.collapse", false, true, false},      {"library.newPlaylist", false, true, false},
      {"library.edit", false, false, false},      {"library.search", false, true, false},
      {"app.settings", false, true, false},
  };
  {
    view::Tester bare(shell(std::make_shared<Screens>()), {.size = {1440, 900}});
    bare.settle();
    for (const auto& c : cases) EXPECT_EQ(runner_->bound(c.id), c.boundBare) << c.id;
    // The mini player's command follows whether second windows can be opened, not the screens.
    EXPECT_EQ(runner_->bound("view.mini"), windows::SecondWindows::on());
  }
  EXPECT_FALSE(runner_->bound("playback.next")) << "unbound with the shell";

  auto screens = testScreens();
  screens->lyricsCard = screens->queueCard;
  screens->visualizer = [](view::Context&, PageMemory&, bool) -> View { return view::Box{}; };
  screens->collapsedPlayer = [](view::Context&, const CollapsedSlot&) -> View { return view::Box{}; };
  screens->promptNewPlaylist = [](view::Context&) -> base::Task<std::optional<NewPlaylist>> {
    return base::completed(std::optional<NewPlaylist>());
  };
  screens->editTracks = [](view::Context&, std::string, std::vector<kz::Track>) { return base::completed(true); };
  screens->searchPalette = [](view::Context&, std::optional<state::NavSection>) {};
  screens->addBookmark = [](view::Context&) {};
  int opened = 0;
  screens->openSettings = settingsDialog(opened);
  view::Tester t(shellInWindow(screens), {.size = {1440, 900}});
  t.settle();
  for (const auto& c : cases) {
    EXPECT_TRUE(runner_->bound(c.id)) << c.id;
    EXPECT_EQ(runner_->canRun(c.id), c.alone) << c.id;
  }
  ASSERT_TRUE(runner_->run("app.settings"));
  t.settle();
  ASSERT_TRUE(t.exists(By::text("Settings dialog")));
  EXPECT_EQ(opened, 1);
  for (const auto& c : cases) EXPECT_EQ(runner_->canRun(c.id), c.underDialog) << c.id << " under a dialog";
}

TEST(LibraryShellLyrics, LyricsOnScreenLookAgainWhenTheLibraryChanges) {
  LyricsShell shell;
  shell.music.addFolder("music", {{"Morning", "Ada Lane"}});
  const auto tracks = base::runSync(shell.music.appState->library()->tracks(std::nullopt));
  ASSERT_EQ(tracks.size(), 1u);
  const kz::Track track = tracks.vector().front();
  view::Tester t(shell.root(), {.size = {1440, 900}});
  t.settle();
  ASSERT_TRUE(t.key("y"));
  t.settle();
  ASSERT_TRUE(shell.service);
  shell.service->show(track);
  const auto shows = [&](const std::string& text) {
    return base::runUntil([&] {
      t.pump();
      return t.exists(By::text(text));
    });
  };
  ASSERT_TRUE(shows("No lyrics"));

  // A .lrc appears beside the file; the service learns of it only when the library says it changed.
  base::writeFileAtomic(std::filesystem::path(*track->file).replace_extension(".lrc"), "[00:01.00]Sung\n");
  t.settle();
  EXPECT_TRUE(t.exists(By::text("No lyrics")));
  shell.music.appState->libraryChanged();
  EXPECT_TRUE(shows("Lyrics found"));

  // Collapsed, the player's lyrics page is what shows them: the shell asks it, not its own slot.
  std::filesystem::remove(std::filesystem::path(*track->file).replace_extension(".lrc"));
  shell.playerLyricsShown = true;
  shell.window->collapsedShown()->set(true);
  ASSERT_TRUE(shows("Collapsed player"));
  shell.music.appState->libraryChanged();
  EXPECT_TRUE(base::runUntil([&] {
    t.pump();
    return shell.service->state().is<core::lyrics::LyricsNone>();
  }));
}

TEST(LibraryShellCollapsed, TheQueueHistoryLyricsSearchAndEscapeGoToTheCollapsedPlayer) {
  LyricsShell shell;
  view::Tester t(shell.root(), {.size = {1440, 900}});
  t.settle();
  shell.window->collapsedShown()->set(true);
  t.settle();
  ASSERT_TRUE(t.exists(By::text("Collapsed player")));
  EXPECT_TRUE(t.key("q"));
  EXPECT_TRUE(t.key("h"));
  EXPECT_TRUE(t.key("y"));
  EXPECT_TRUE(t.key("k", {.control = true}));
  EXPECT_TRUE(t.key("Escape"));
  t.settle();
  EXPECT_EQ(*shell.asked, (std::vector<std::string>{"queue", "history", "lyrics by key", "search here", "back"}));
  EXPECT_FALSE(t.exists(By::text("Queue floating")));

  // Back in the full window the same keys open the shell's own side slot again.
  shell.window->collapsedShown()->set(false);
  t.settle();
  EXPECT_TRUE(t.key("q"));
  t.settle();
  EXPECT_TRUE(t.exists(By::text("Queue floating")));
  EXPECT_EQ(shell.asked->size(), 5u);
}

TEST(LibraryShellCollapsed, TellsItsPlaceAndTheWayBackToTheFullWindow) {
  LyricsShell shell;
  view::Context* place = nullptr;
  std::function<base::Task<>()> toFull;
  shell.screens->shellPlaced = [&](view::Context* at, std::function<base::Task<>()> back) {
    place = at;
    toFull = std::move(back);
  };
  view::Tester t(shell.root(), {.size = {1440, 900}});
  t.settle();
  ASSERT_NE(place, nullptr);
  ASSERT_TRUE(toFull);

  const auto wayBack = [&] {
    auto done = std::make_shared<bool>(false);
    base::spawn([](std::function<base::Task<>()> run, std::shared_ptr<bool> done) -> base::Task<> {
      co_await run();
      *done = true;
    }(toFull, done));
    return done;
  };
  const auto collapse = [&] {
    base::runSync(shell.music.settings->setWindowCollapsed(true));
    shell.window->collapsedShown()->set(true);
    t.settle();
    ASSERT_TRUE(t.exists(By::text("Collapsed player")));
  };
  const auto ends = [&](const std::shared_ptr<bool>& done) {
    return base::runUntil(
        [&] {
          t.pump();
          return *done;
        },
        30s);
  };
  // In the full window the way back ends at once; from the collapsed player it first asks for the full window, and
  // ends once it is back.
  auto back = wayBack();
  t.pump();
  EXPECT_TRUE(*back);
  collapse();
  EXPECT_TRUE(ends(wayBack()));
  EXPECT_FALSE(shell.music.settings->windowCollapsed());

  // A shell that goes while the way back waits ends the wait with itself.
  collapse();
  back = wayBack();
  t.setRoot(view::Box{});
  EXPECT_TRUE(ends(back));
  EXPECT_EQ(place, nullptr);
}

TEST(LibraryShellCollapsed, ExpandingShowsThePageLeftWithItsScrollAndItsBackAndForward) {
  LyricsShell shell;
  // Every section opens a long album page that scrolls by itself, so only a kept page keeps its place.
  for (auto& [section, page] : shell.screens->sections) {
    page = [](view::Context&, PageMemory&) -> View {
      return view::Column{
          .children = {view::Text{"Root page", {}},
                       view::LayoutBuilder{.builder = [](view::Context& c, const view::Constraints&) -> View {
                         return view::Semantics{
                             .role = view::Role::button,
                             .label = "Open album",
                             .child = view::Tap{.onTap =
                                                    [&c] {
                                                      base::spawn(openPage(c, [](view::Context&) -> View {
                                                        return view::listOf(200, 40, [](view::Context&, std::size_t i) {
                                                          return View(view::Text{"Track " + std::to_string(i), {}});
                                                        });
                                                      }));
                                                    },
                                                .child = view::Box{.width = 80, .height = 30}}};
                       }}},
          .shrink = true};
    };
  }
  view::Tester t(shell.root(), {.size = {1440, 900}});
  t.settle();
  t.tap(By::label("Open album"));
  t.settle();
  t.scroll(By::text("Track 1"), 1200);
  t.settle();
  ASSERT_FALSE(t.exists(By::text("Track 0")));
  ASSERT_TRUE(t.exists(By::text("Track 35")));

  shell.window->collapsedShown()->set(true);
  t.settle();
  ASSERT_TRUE(t.exists(By::text("Collapsed player")));
  shell.window->collapsedShown()->set(false);
  t.settle();
  EXPECT_FALSE(t.exists(By::text("Collapsed player")));
  EXPECT_FALSE(t.exists(By::text("Root page")));
  EXPECT_FALSE(t.exists(By::text("Track 0")));
  EXPECT_TRUE(t.exists(By::text("Track 35")));

  // Back leaves the album page for the page it was opened from, and Forward comes back to it.
  t.tap(By::label("Back"));
  t.settle();
  EXPECT_TRUE(t.exists(By::text("Root page")));
  EXPECT_FALSE(t.exists(By::text("Track 35")));
  t.tap(By::label("Forward"));
  t.settle();
  EXPECT_TRUE(t.exists(By::text("Track 0")));
}

TEST_F(LibraryShellTest, TheVisualizerKeyShowsThePanelOverThePagesAndWithCtrlAltShiftTheTunnel) {
  {
    // Without a panel in the program there is no command for it.
    view::Tester without(shell(testScreens()), {.size = {1440, 900}});
    without.settle();
    EXPECT_FALSE(runner_->canRun("view.visualizer"));
  }
  auto screens = testScreens();
  int made = 0;
  screens->visualizer = [&made](view::Context&, PageMemory& memory, bool forceTunnel) -> View {
    // What it keeps lives in the shell's memory: one object for the shell's life.
    auto kept = memory.get<int>();
    made = ++*kept;
    return view::Box{.fill = 0xFF000000, .child = view::Text{forceTunnel ? "Tunnel" : "MilkDrop", {}}};
  };
  view::Tester t(shell(screens), {.size = {1440, 900}});
  t.settle();
  EXPECT_TRUE(runner_->canRun("view.visualizer"));
  EXPECT_TRUE(t.key("v"));
  t.settle();
  EXPECT_TRUE(t.exists(By::text("MilkDrop")));
  EXPECT_TRUE(t.exists(By::text("Albums"))) << "the page stays below";
  t.key("v");
  t.settle();
  EXPECT_FALSE(t.exists(By::text("MilkDrop")));
  EXPECT_TRUE(t.key("v", {.shift = true, .control = true, .alt = true}));
  t.settle();
  EXPECT_TRUE(t.exists(By::text("Tunnel")));
  EXPECT_GE(made, 2);

  // Over the chosen kind the tunnel keys switch to the tunnel; the plain key then takes it away.
  t.key("v");
  t.settle();
  t.key("v");
  t.settle();
  ASSERT_TRUE(t.exists(By::text("MilkDrop")));
  t.key("v", {.shift = true, .control = true, .alt = true});
  t.settle();
  EXPECT_TRUE(t.exists(By::text("Tunnel")));
  t.key("v");
  t.settle();
  EXPECT_FALSE(t.exists(By::text("Tunnel")));
  EXPECT_FALSE(t.exists(By::text("MilkDrop")));
}

TEST_F(LibraryShellTest, TheVisualizerGivesWayToASectionAPageBackAndEscape) {
  auto screens = testScreens();
  // It opens a page through the shell's page area, as the bar and the side slot do from outside the pages.
  screens->visualizer = [](view::Context&, PageMemory&, bool) -> View {
    return view::Column{
        .children = {view::Text{"Visualizer", {}},
                     view::LayoutBuilder{.builder = [](view::Context& c, const view::Constraints&) -> View {
                       return view::Semantics{.role = view::Role::button,
                                              .label = "Open a page",
                                              .child = view::Tap{.onTap =
                                                                     [&c] {
                                                                       base::spawn(openPage(c, [](view::Context&) {
                                                                         return View(view::Text{"Opened page", {}});
                                                                       }));
                                                                     },
                                                                 .child = view::Box{.width = 80, .height = 30}}};
                     }}},
        .shrink = true};
  };
  view::Tester t(shell(screens), {.size = {1440, 900}});
  t.settle();
  const auto showIt = [&] {
    t.key("v");
    t.settle();
    ASSERT_TRUE(t.exists(By::text("Visualizer")));
  };

  // A section chosen in the sidebar shows that section's page.
  showIt();
  t.tap(By::label("Artists"));
  t.settle();
  EXPECT_FALSE(t.exists(By::text("Visualizer")));
  EXPECT_TRUE(t.exists(By::text("Artists page")));

  // Back, even on a root page, only takes the visualizer away.
  showIt();
  t.tap(By::label("Back"));
  t.settle();
  EXPECT_FALSE(t.exists(By::text("Visualizer")));
  EXPECT_TRUE(t.exists(By::text("Artists page")));

  // Escape takes it away, and the next press of its key brings it back.
  showIt();
  EXPECT_TRUE(t.key("Escape"));
  t.settle();
  EXPECT_FALSE(t.exists(By::text("Visualizer")));
  showIt();

  // A page opened takes its place once it is drawn.
  t.tap(By::label("Open a page"));
  t.settle();
  EXPECT_FALSE(t.exists(By::text("Visualizer")));
  EXPECT_TRUE(t.exists(By::text("Opened page")));
}

}  // namespace
}  // namespace ui::shell

namespace ui::shell {
namespace {

/// What the new-playlist prompt answers in these tests: a name and the source to make it in.
base::Task<std::optional<NewPlaylist>> answer(std::optional<std::string> home) {
  co_return NewPlaylist{.name = "  Road trip along the coast and back ", .home = std::move(home)};
}

TEST(LibraryShellPlaylists, ANewPlaylistThatCannotBeMadeSaysWhyAndTheNextOneOpens) {
  support::FolderLibrary music;
  music.addFolder("music", {{"Morning", "Ada Lane"}});
  auto store = base::make<state::PlaylistsStore>(music.preferences());
  auto radios = base::make<state::SavedRadios>(music.preferences());
  auto [radio, made] = radios->keep(*music.appState->library(),
                                    kz::RadioSeed{.kind = kz::RadioKind::genre, .id = "Jazz", .title = "Jazz"});
  base::runSync(radios->rename(radio.id, "Late jazz"));
  auto home = std::make_shared<std::optional<std::string>>("s9");  // a server that is not connected
  auto screens = testScreens();
  screens->promptNewPlaylist = [home](view::Context&) { return answer(*home); };
  screens->playlist = [](view::Context&, kz::Playlist playlist) -> View {
    return view::Text{"Playlist " + playlist->title, {}};
  };
  View root = view::ProvideService<app::AppState>{
      .service = music.appState,
      .child = view::ProvideService<state::AppSettings>{
          .service = music.settings,
          .child = view::ProvideService<state::LibraryFilter>{
              .service = music.filter,
              .child = view::ProvideService<state::PlaylistsStore>{
                  .service = store,
                  .child = view::ProvideService<state::SavedRadios>{
                      .service = radios,
                      .child = view::ProvideService<Screens>{.service = screens,
                                                             .child = view::Overlay{.child = LibraryShell{}}}}}}}};
  view::Tester t(root, {.size = {1440, 900}});
  base::runUntil([&] {
    t.pump();
    return music.appState->shellReady();
  });
  ASSERT_TRUE(t.exists(By::text("Home page")));

  t.tap(By::label("New playlist"));
  t.settle();
  t.tap(By::text("Playlist"));
  base::runUntil([&] {
    t.advance(50ms);
    return t.exists(By::text("No connected source for a new playlist"));
  });
  EXPECT_TRUE(t.exists(By::text("No connected source for a new playlist"))) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Home page")));
  t.savePng("shell-playlist-failed.png");

  // In the library's own source it is made, trimmed, listed in the sidebar and opened as the root page.
  *home = std::nullopt;
  t.advance(5s);
  t.tap(By::label("New playlist"));
  t.settle();
  t.tap(By::text("Playlist"));
  base::runUntil([&] {
    t.advance(50ms);
    return t.exists(By::text("Playlist Road trip along the coast and back"));
  });
  EXPECT_TRUE(t.exists(By::text("Playlist Road trip along the coast and back")));
  ASSERT_TRUE(t.exists(By::text("Road trip along the coast and back")));
  EXPECT_FALSE(t.exists(By::text("Home page")));
  // A long title takes the whole width of its sidebar row, up to the row's padding, before it is cut.
  const auto title = t.rectOf(By::text("Road trip along the coast and back"));
  const auto row = t.rectOf(By::label("Road trip along the coast and back"));
  EXPECT_GT(title.right(), row.right() - 12) << title.right() << " in " << row.right();

  // The pinned radio stands under its caption; its menu unpins it from the sidebar.
  ASSERT_TRUE(t.exists(By::text("Late jazz")));
  EXPECT_TRUE(t.exists(By::text("RADIOS")) || t.exists(By::text("Radios")));
  t.secondaryTap(By::label("Late jazz"));
  t.settle();
  t.tap(By::text("Unpin from sidebar"));
  t.settle();
  EXPECT_FALSE(t.exists(By::text("Late jazz")));
  EXPECT_FALSE(radios->all().front().pinned);
}

TEST(LibraryShellPlaylists, AnAlbumDraggedFromThePageOntoASidebarPlaylistGoesIn) {
  support::FolderLibrary music;
  music.addFolder("music", {{"Morning", "Ada Lane"}});
  auto library = music.appState->library();
  const auto albums = base::runSync(library->albums(std::nullopt));
  ASSERT_EQ(albums.size(), 1u);
  const kz::Album album = albums.vector().front();
  auto store = base::make<state::PlaylistsStore>(music.preferences());
  const auto mix = base::runSync(store->create(library, "Mix", std::nullopt, {}));
  auto screens = testScreens();
  screens->sections[NavSection::home] = [library, album](view::Context&, PageMemory&) -> View {
    return view::Box{.align = view::Alignment::center(),
                     .child = play::PlaylistDraggable{
                         .drop = ::shell::albumDrop(library, album),
                         .child = view::Box{.width = 160, .height = 60, .child = view::Text{"Morning card", {}}}}};
  };
  View root = view::ProvideService<app::AppState>{
      .service = music.appState,
      .child = view::ProvideService<state::AppSettings>{
          .service = music.settings,
          .child = view::ProvideService<state::PlaylistsStore>{
              .service = store,
              .child = view::ProvideService<::shell::PlayScreens>{
                  .service = play::playScreens(),
                  .child = view::ProvideService<Screens>{.service = screens,
                                                         .child = view::Overlay{.child = LibraryShell{}}}}}}};
  screens->playlistMenu = [](view::Context&, kz::Playlist playlist) {
    return std::vector<fx::FxMenuEntry>{{.label = "Menu of " + playlist->title, .onTap = [] {}}};
  };
  view::Tester t(root, {.size = {1200, 800}});
  t.settle();
  ASSERT_TRUE(t.exists(By::text("Mix"))) << ::testing::PrintToString(t.texts());
  // A right-click on the row opens the playlist's menu.
  t.secondaryTap(By::label("Mix"));
  t.settle();
  EXPECT_TRUE(t.exists(By::text("Menu of Mix")));
  t.key("Escape");
  t.settle();
  const auto from = t.rectOf(By::text("Morning card")).center();
  const auto onMix = t.rectOf(By::text("Mix")).center();
  t.press(from);
  for (int i = 1; i <= 8; ++i) t.moveTo({from.x + (onMix.x - from.x) * i / 8, from.y + (onMix.y - from.y) * i / 8});
  t.advance(150ms);
  t.savePng("shell-drop-on-playlist.png");
  t.release(onMix);
  base::runUntil([&] {
    t.advance(48ms);
    return base::runSync(library->playlistItems(mix->id)).size() == 1;
  });
  EXPECT_EQ(base::runSync(library->playlistItems(mix->id)).size(), 1u);
}

/// The play actions' name dialog, answering at once with a name typed with blanks around it.
class TypedName final : public ::shell::PlayScreens {
 public:
  ::shell::PlayPrompts bind(view::Context&) override {
    return {.promptForName = [this](std::string title, std::string initial, std::string label) {
      asked = title + " | " + initial + " | " + label;
      return typed();
    }};
  }
  std::string asked;

 private:
  static base::Task<std::optional<std::string>> typed() { co_return "  Late jazz "; }
};

TEST(LibraryShellPlaylists, APinnedRadioIsRenamedFromItsMenu) {
  support::FolderLibrary music;
  music.addFolder("music", {{"Morning", "Ada Lane"}});
  auto radios = base::make<state::SavedRadios>(music.preferences());
  auto [radio, made] = radios->keep(*music.appState->library(),
                                    kz::RadioSeed{.kind = kz::RadioKind::genre, .id = "Jazz", .title = "Jazz"});
  auto dialogs = std::make_shared<TypedName>();
  View root = view::ProvideService<app::AppState>{
      .service = music.appState,
      .child = view::ProvideService<state::AppSettings>{
          .service = music.settings,
          .child = view::ProvideService<state::SavedRadios>{
              .service = radios,
              .child = view::ProvideService<::shell::PlayScreens>{
                  .service = dialogs,
                  .child = view::ProvideService<Screens>{.service = testScreens(),
                                                         .child = view::Overlay{.child = LibraryShell{}}}}}}};
  view::Tester t(root, {.size = {1200, 800}});
  t.settle();
  ASSERT_TRUE(t.exists(By::label("Jazz radio"))) << ::testing::PrintToString(t.texts());
  t.secondaryTap(By::label("Jazz radio"));
  t.settle();
  t.tap(By::text("Rename"));
  base::runUntil([&] {
    t.pump();
    return radios->all().front().name == "Late jazz";
  });
  EXPECT_EQ(dialogs->asked, "Rename radio | Jazz radio | Name");
  EXPECT_EQ(radios->all().front().name, "Late jazz");
  t.settle();
  EXPECT_TRUE(t.exists(By::label("Late jazz")));
}

/// The play actions' toasts, as texts; a radio that is still starting when the test ends may still say one.
class SaidTexts final : public ::shell::PlayScreens {
 public:
  ::shell::PlayPrompts bind(view::Context&) override {
    return {.say = [said = said](std::string text, base::Duration) { said->push_back(std::move(text)); }};
  }
  std::shared_ptr<std::vector<std::string>> said = std::make_shared<std::vector<std::string>>();
};

/// The shell over a real player service, with a radio of the library's Jazz pinned in its sidebar.
class SidebarRadioTest : public playback::ServiceTest {
 protected:
  View shellOver(support::FolderLibrary& music) {
    auto radios = base::make<state::SavedRadios>(music.preferences());
    radios->keep(*music.appState->library(),
                 kz::RadioSeed{.kind = kz::RadioKind::genre, .id = "Jazz", .title = "Jazz"});
    return view::ProvideService<playback::PlayerService>{
        .service = service_,
        .child = view::ProvideService<app::AppState>{
            .service = music.appState,
            .child = view::ProvideService<state::AppSettings>{
                .service = music.settings,
                .child = view::ProvideService<state::SavedRadios>{
                    .service = radios,
                    .child = view::ProvideService<::shell::PlayScreens>{
                        .service = prompts_,
                        .child = view::ProvideService<Screens>{.service = testScreens(),
                                                               .child = view::Overlay{.child = LibraryShell{}}}}}}}};
  }

  std::shared_ptr<SaidTexts> prompts_ = std::make_shared<SaidTexts>();
};

TEST_F(SidebarRadioTest, ATrackChangeLeavesTheSidebarAsItWas) {
  using playback::await;
  support::FolderLibrary music;
  music.addFolder("music", {{"Morning", "Ada Lane"}, {"Evening", "Ada Lane"}});
  view::Tester t(shellOver(music), {.size = {1200, 800}});
  t.settle();
  const auto library = music.appState->library();
  std::vector<kz::Track> tracks;
  for (const auto& album : await(library->albums(std::nullopt)))
    for (const auto& track : await(library->tracksForAlbum(album->id)).toVector()) tracks.push_back(track);
  ASSERT_EQ(tracks.size(), 2u);
  await(service_->playContext(library, tracks, "Two", {}, {}));
  ASSERT_TRUE(base::runUntil([&] {
    t.pump();
    return service_->playing();
  }));
  t.settle();
  // The row's description is made only by a build of the sidebar.
  const auto* row = t.one(By::type<RadioRow>()).view().node();
  await(service_->next());
  ASSERT_TRUE(base::runUntil([&] {
    t.pump();
    return service_->currentEntry() && service_->currentEntry()->track->id == tracks[1]->id;
  }));
  t.settle();
  EXPECT_EQ(t.one(By::type<RadioRow>()).view().node(), row) << "the sidebar was built again at a track change";
}

TEST_F(SidebarRadioTest, EnterAndAssistiveTechnologyStartAPinnedRadioWhereOneClickOnlySelectsIt) {
  support::FolderLibrary music;
  music.addFolder("music", {{"Morning", "Ada Lane"}});
  auto& prompts = prompts_;
  view::Tester t(shellOver(music), {.size = {1200, 800}});
  t.settle();
  ASSERT_TRUE(t.exists(By::label("Jazz radio"))) << ::testing::PrintToString(t.texts());

  struct Case {
    const char* how;
    std::function<void()> act;
    bool starts;
  };
  const Case cases[] = {
      {"one click", [&] { t.tap(By::label("Jazz radio")); }, false},
      {"a double click", [&] { t.doubleTap(By::label("Jazz radio")); }, true},
      {"Enter on the focused row",
       [&] {
         for (int i = 0; i < 40; ++i) {
           t.key("Tab");
           t.pump();
           if (const auto* focused = t.focusedSemantics(); focused && focused->label == "Jazz radio") break;
         }
         ASSERT_TRUE(t.focusedSemantics() && t.focusedSemantics()->label == "Jazz radio");
         t.key("Return");
       },
       true},
      {"assistive press", [&] { t.activate(By::label("Jazz radio")); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    prompts->said->clear();
    c.act();
    t.settle();
    if (c.starts) {
      ASSERT_TRUE(base::runUntil([&] {
        t.pump();
        return !prompts->said->empty();
      }));
      EXPECT_EQ(prompts->said->front(), "Starting Jazz radio…");
    } else {
      EXPECT_TRUE(prompts->said->empty()) << ::testing::PrintToString(*prompts->said);
    }
    // Apart enough that the next press pairs with none of these.
    t.advance(1s);
  }
}

}  // namespace
}  // namespace ui::shell

namespace ui::shell {
namespace {

TEST(LibraryShellToasts, SettingsThatCannotBeSavedAreToldOnceAndSavedOnceTheyCan) {
  namespace fs = std::filesystem;
  const fs::path file = fs::path(std::getenv("HOME")) / "unsaved-settings" / "preferences.db";
  fs::remove_all(file.parent_path());
  fs::create_directories(file);  // a folder where the file should be: no write reaches the disk
  auto store = base::runSync(base::Preferences::open(file));
  auto settings = base::make<state::AppSettings>();
  base::runSync(settings->load(store));  // a fresh store's first write fails before any window is up
  ASSERT_TRUE(base::runUntil([&] { return store->failing(); }));
  view::Tester t(
      view::ProvideService<state::AppSettings>{
          .service = settings,
          .child =
              view::ProvideService<Screens>{.service = testScreens(), .child = view::Overlay{.child = LibraryShell{}}}},
      {.size = {1200, 800}});
  t.settle();
  const auto text = unsavedSettingsText(file);
  EXPECT_TRUE(t.exists(By::text(text)));
  t.advance(12s);

  base::runSync(settings->setQueuePinned(true));  // fails again, and is not told again
  t.advance(200ms);
  EXPECT_FALSE(t.exists(By::text(text)));
  EXPECT_TRUE(settings->queuePinned());

  fs::remove(file);
  base::runSync(settings->setClearQueueOnPlay(true));  // this one reaches the disk, with what failed before it
  ASSERT_TRUE(base::runUntil([&] { return !store->failing(); }));
  t.advance(200ms);
  EXPECT_FALSE(t.exists(By::text(text)));
  auto reopened = base::runSync(base::Preferences::open(file));
  EXPECT_EQ(reopened->getBool("queue.pinned"), true);
  EXPECT_EQ(reopened->getBool("queue.clearOnPlay"), true);
}

TEST(LibraryShellToasts, TheSameFailureShowsOnceInTenSecondsAndWorkReplacesWork) {
  auto settings = base::make<state::AppSettings>();
  base::runSync(settings->load(base::Preferences::inMemory()));
  auto notices = base::make<state::Notices>();
  view::Tester t(
      view::ProvideService<state::AppSettings>{
          .service = settings,
          .child =
              view::ProvideService<state::Notices>{
                  .service = notices,
                  .child = view::ProvideService<Screens>{.service = testScreens(),
                                                         .child = view::Overlay{.child = LibraryShell{}}}}},
      {.size = {1200, 800}});
  t.settle();
  notices->say("Can't reach Lab");
  t.advance(200ms);
  EXPECT_TRUE(t.exists(By::text("Can't reach Lab")));
  notices->say("Can't reach Lab");
  t.advance(5s);
  EXPECT_FALSE(t.exists(By::text("Can't reach Lab")));  // the second one was dropped
  t.advance(6s);
  notices->say("Can't reach Lab");
  t.advance(200ms);
  EXPECT_TRUE(t.exists(By::text("Can't reach Lab")));
  // Work under way takes the place of the failure on screen at once.
  notices->working(std::string("Reading tags"));
  t.advance(300ms);
  EXPECT_FALSE(t.exists(By::text("Can't reach Lab")));
  EXPECT_TRUE(t.exists(By::text("Reading tags")));
  notices->working(std::string("Scanning Music"));
  t.advance(400ms);
  EXPECT_FALSE(t.exists(By::text("Reading tags")));
  EXPECT_TRUE(t.exists(By::text("Scanning Music")));
  t.savePng("shell-working.png");
  notices->working(std::nullopt);
  t.advance(400ms);
  EXPECT_FALSE(t.exists(By::text("Scanning Music")));
}

TEST_F(LibraryShellTest, MakesOneLyricsServiceWhenLyricsFirstShowAndEndsItWithItself) {
  auto screens = testScreens();
  std::vector<std::shared_ptr<core::lyrics::LyricsService>> given;
  screens->lyricsCard = [&given](view::Context& c, const SlotCard&) -> View {
    auto lyrics = c.service<ShellLyrics>();
    given.push_back(lyrics ? lyrics->get() : nullptr);
    return view::Text{"Lyrics card", {}};
  };
  view::Tester t(shell(screens), {.size = {1440, 900}});
  t.settle();
  EXPECT_TRUE(given.empty());
  ASSERT_TRUE(t.key("y"));
  t.settle();
  ASSERT_TRUE(t.exists(By::text("Lyrics card")));
  ASSERT_FALSE(given.empty());
  const auto service = given.front();
  ASSERT_TRUE(service);
  for (const auto& each : given) EXPECT_EQ(each, service);

  int heard = 0;
  const auto listening = service->listen([&heard] { ++heard; });

  // The shell ends the service with itself: nothing it is asked afterwards changes its state.
  t.setRoot(view::Box{});
  t.settle();
  service->show(kz::Track({.id = "f~1", .title = "Low Tide", .mediaKey = "/music/low.flac"}));
  EXPECT_EQ(heard, 0);
  EXPECT_TRUE(service->state().is<core::lyrics::LyricsIdle>());
}

}  // namespace
}  // namespace ui::shell
