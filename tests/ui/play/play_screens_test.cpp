// The play actions' dialogs and toasts over a real folder library and its playlists: the add-to-playlist chooser,
// the name dialogs, the question before a large add, and the menu entries.

#include "ui/play/play_screens.hpp"

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "state/playlists_store.hpp"
#include "state/smart_playlists.hpp"
#include "support/folder_library.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/play_entries.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "view/box.hpp"
#include "view/navigator.hpp"
#include "view/overlay.hpp"
#include "view/picture.hpp"
#include "view/provide.hpp"
#include "view/testing/tester.hpp"

namespace ui::play {
namespace {

using namespace std::chrono_literals;
using ::shell::PlayAction;
using view::By;
using view::View;

template <class T>
T await(base::Task<T> task) {
  // A task that isn't done within 20 s ends the wait, so a stuck one can't hang the whole run.
  return base::runSync(std::move(task), 20s);
}

// The list is taken by value, so it lives in the coroutine's own frame and stays valid when the
// task is run after the caller has returned.
base::Task<kz::TrackList> give(kz::TrackList tracks) { co_return tracks; }

/// A page with one button that runs `onTap` with the page's context.
struct Page {
  // Run on each tap of the button, with the context of the page and not that of the pill.
  std::function<void(view::Context&)> onTap;
  View build(view::Context& c) const {
    // The pill keeps its own copy of `onTap`, as the page value may be gone by the time of the
    // tap. The context is held by reference and has to outlive the button.
    return view::Box{.align = view::Alignment::topLeft(),
                     .fill = theme::builtInTheme().colors.base,
                     .child = fx::FxPill{.label = "Go", .onTap = [&c, f = onTap] { f(c); }}};
  }
};

// Each test gets a real library of one folder with three songs, and playlist stores that share
// that library's preferences.
class PlayScreensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    music.addFolder("music", {{"Alpha", "Ann"}, {"Beta", "Bo"}, {"Gamma", "Cy"}});
    tracks = await(music.appState->library()->tracks(std::nullopt)).toVector();
    // Sorted by title so that the indexes are fixed whatever order the library returns: 0 is
    // Alpha, 1 is Beta, 2 is Gamma. `idsOf` relies on it.
    std::sort(tracks.begin(), tracks.end(), [](auto& a, auto& b) { return a->title < b->title; });
    playlists = base::make<state::PlaylistsStore>(music.preferences());
    smart = base::make<state::SmartPlaylists>(music.preferences());
  }

  std::shared_ptr<core::CombinedBackend> library() { return music.appState->library(); }

  View provided(std::function<void(view::Context&)> onTap) {
    // Built from the inside out. The navigator is innermost, so the dialogs it opens lie below the
    // overlay and the services and can find them through their own context, just as the page can.
    View child = view::Navigator{
        .initial = {.builder = [onTap](view::Context&) -> View { return fx::UprightToasts{.child = Page{onTap}}; }},
        .root = true};
    child = view::Overlay{.child = child};
    child = view::ProvideService<view::PictureCache>{
        .service = base::make<view::PictureCache>(view::PictureCache::Options{}), .child = child};
    child = view::ProvideService<::shell::PlayScreens>{.service = playScreens(), .child = child};
    child = view::ProvideService<state::PlaylistsStore>{.service = playlists, .child = child};
    child = view::ProvideService<state::SmartPlaylists>{.service = smart, .child = child};
    child = view::ProvideService<state::LibraryFilter>{.service = music.filter, .child = child};
    return view::ProvideService<app::AppState>{.service = music.appState, .child = child};
  }

  /// Moves the tester on a frame at a time, running the loop between frames, until `done`.
  bool until(view::Tester& t, const std::function<bool()>& done) {
    // Each round draws a frame before it asks `done`, so the condition is judged on a current
    // view. After 30 s without success the result is false.
    return base::runUntil(
        [&] {
          t.advance(48ms, 48ms);
          if (done()) return true;
          base::post([] {});  // the loop must not sleep: the test clock only moves here
          return false;
        },
        30s);
  }

  // The ids come in the playlist's order, so comparing them with `idsOf` checks the order as well
  // as the content.
  std::vector<std::string> itemsOf(const kz::Playlist& playlist) {
    std::vector<std::string> ids;
    for (const auto& item : await(library()->playlistItems(playlist->id))) ids.push_back(item.track->id);
    return ids;
  }

  // The ids follow the order of the picks; each pick must be a valid index into the three sorted
  // tracks.
  std::vector<std::string> idsOf(std::initializer_list<int> picks) {
    std::vector<std::string> ids;
    for (int i : picks) ids.push_back(tracks[static_cast<std::size_t>(i)]->id);
    return ids;
  }

  support::FolderLibrary music;
  std::vector<kz::Track> tracks;
  std::shared_ptr<state::PlaylistsStore> playlists;
  std::shared_ptr<state::SmartPlaylists> smart;
};

TEST_F(PlayScreensTest, ChoosingAPlaylistClosesTheChooserAndAddsTheTracks) {
  // Mix already holds Alpha, so that adding all three songs later meets one duplicate.
  const auto mix = await(playlists->create(library(), "Mix", std::nullopt, idsOf({0})));
  await(playlists->create(library(), "A playlist with a name far too long to fit on its row of the chooser",
                          std::nullopt, {}));
  // The list is copied into both lambdas, because the tracks may be asked for after the tap's
  // handler has returned.
  const kz::TrackList all(tracks);
  view::Tester t(provided([all](view::Context& c) {
                   ::shell::runFrom(c, PlayAction::addToPlaylist, [all] { return give(all); }, "Three songs");
                 }),
                 {.size = {480, 440}});
  t.tap(By::text("Go"));
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("Add to playlist")); }));
  EXPECT_TRUE(t.exists(By::text("Three songs")));
  EXPECT_TRUE(t.exists(By::text("New playlist…")));
  EXPECT_TRUE(t.exists(By::text("1 track")));
  EXPECT_TRUE(t.exists(By::text("0 tracks")));
  t.advance(400ms, 100ms);
  t.savePng("chooser.png");

  t.tap(By::text("Mix"));
  // Three tracks are offered and Alpha is already in Mix, so 3 - 1 = 2 are added and the toast
  // tells of the one left out.
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("Added 2 to \"Mix\"; 1 already in it")); }))
      << ::testing::PrintToString(t.texts());
  EXPECT_FALSE(t.exists(By::text("Add to playlist")));
  // The track that was there stays first and the new ones follow in the order offered, without a
  // second Alpha.
  EXPECT_EQ(itemsOf(mix), idsOf({0, 1, 2}));
  t.advance(300ms, 100ms);
  t.savePng("added-toast.png");
}

TEST_F(PlayScreensTest, ANewPlaylistFromTheChooserIsNamedInItsOwnDialog) {
  const kz::TrackList two({tracks[0], tracks[1]});
  view::Tester t(provided([two](view::Context& c) {
                   ::shell::runFrom(c, PlayAction::addToPlaylist, [two] { return give(two); }, "Two songs");
                 }),
                 {.size = {480, 440}});
  // Opened with nothing focused, as from a menu that closes: the chooser focuses its first row, and Enter goes on
  // to the name.
  t.activate(By::text("Go"));
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("New playlist…")); }));
  // No row is tapped here: Enter acts on the row the chooser focused itself, which has to be the
  // one for a new playlist.
  t.key("Return");
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("Save")); }));
  EXPECT_FALSE(t.exists(By::text("Add to playlist")));
  // The label is proposed, selected and focused at once: typing replaces it, Enter saves.
  t.advance(400ms, 100ms);
  t.savePng("name-dialog.png");
  t.type("Night drive");
  t.key("Return");
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("Created \"Night drive\"")); }))
      << ::testing::PrintToString(t.texts());
  // The store was empty at the start, so a single playlist shows that saving created exactly one.
  // The assertion also guards the index below.
  ASSERT_EQ(playlists->shown().size(), 1u);
  EXPECT_EQ(playlists->shown()[0]->title, "Night drive");
  EXPECT_EQ(itemsOf(playlists->shown()[0]), idsOf({0, 1}));
}

TEST_F(PlayScreensTest, AsksBeforeAddingMoreThanTwentyFiveTracksAndOffersEveryPlaceForANewPlaylist) {
  std::optional<base::Task<bool>> asked;
  std::optional<base::Task<std::optional<::shell::NewPlaylist>>> named;
  // The dialogs are opened from the test body and not from a tap, so the tap on "Go" only fetches
  // the root navigator. The weak pointer doesn't keep it alive.
  std::weak_ptr<view::NavigatorState> dialogs;
  view::Tester t(provided([&](view::Context& c) {
                   dialogs =
                       std::static_pointer_cast<view::NavigatorState>(view::navigatorOf(c, true).shared_from_this());
                 }),
                 {.size = {480, 440}});
  t.tap(By::text("Go"));
  // 25 is still within the limit: the answer is yes and ready after one pump, with no dialog to
  // tap. 26 is the first count that asks.
  asked = confirmMany(dialogs, 25, "Ann", "Mix");
  t.pump();
  EXPECT_TRUE(asked->ready());
  EXPECT_TRUE(await(*asked));

  asked = confirmMany(dialogs, 26, "Ann", "Mix");
  t.advance(400ms, 100ms);
  EXPECT_TRUE(t.exists(By::text("Add 26 tracks?")));
  EXPECT_TRUE(t.exists(By::text("That is every track of Ann not already in \"Mix\".")));
  t.tap(By::key("addMany.confirm"));
  ASSERT_TRUE(until(t, [&] { return asked->ready(); }));
  EXPECT_TRUE(await(*asked));
  // Leaving the dialog with Escape has to finish the task with a no; a task left pending would
  // keep its caller waiting.
  asked = confirmMany(dialogs, 40, "Ann", "Mix");
  t.advance(400ms, 100ms);
  t.key("Escape");
  ASSERT_TRUE(until(t, [&] { return asked->ready(); }));
  EXPECT_FALSE(await(*asked));

  // Two places: chips under "Save in", the first chosen; a tap chooses another.
  named = promptForNewPlaylist(dialogs, library(), {{"s", "Attic"}, {"f", "Folders"}});
  t.advance(400ms, 100ms);
  EXPECT_TRUE(t.exists(By::text("Save in")));
  t.type("Late");
  // Choosing a place after typing must not lose the name, which the answer still has to give as
  // "Late".
  t.tap(By::text("Folders"));
  t.advance(400ms, 100ms);
  t.savePng("new-playlist.png");
  t.tap(By::text("Save"));
  ASSERT_TRUE(until(t, [&] { return named->ready(); }));
  auto answer = await(*named);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->name, "Late");
  EXPECT_EQ(answer->home, "f");

  // One place: no chips, and that place; none: the name alone.
  for (const auto& [homes, home] :
       std::vector<std::pair<std::vector<std::pair<std::string, std::string>>, std::optional<std::string>>>{
           {{{"f", "Folders"}}, "f"}, {{}, std::nullopt}}) {
    // A single place is filled in without being asked for, so the answer has "f". With no place at
    // all the home stays empty, yet the name is still asked for and returned.
    named = promptForNewPlaylist(dialogs, library(), homes);
    t.advance(400ms, 100ms);
    EXPECT_FALSE(t.exists(By::text("Save in")));
    t.type("Solo");
    t.key("Return");
    ASSERT_TRUE(until(t, [&] { return named->ready(); }));
    answer = await(*named);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->name, "Solo");
    EXPECT_EQ(answer->home, home);
  }
  // The folder library is the only source here, so it is the one place offered, as id and name.
  EXPECT_EQ(playlistHomeNames(*music.appState, *library()),
            (std::vector<std::pair<std::string, std::string>>{{"f", "Folders"}}));
}

/// The labels of a menu, with "—" for a divider.
std::vector<std::string> labelsOf(const std::vector<fx::FxMenuEntry>& entries) {
  std::vector<std::string> out;
  // The shortcut follows the label after a space and is left out when empty, so "Play" and "Play
  // ↵" differ in the shortcut alone.
  for (const auto& e : entries) out.push_back(e.divider ? "—" : e.label + (e.shortcut.empty() ? "" : " " + e.shortcut));
  return out;
}

TEST_F(PlayScreensTest, MenusKeepTheirFixedOrderAndDividers) {
  const kz::RadioSeed seed{.id = "f~t", .title = "Song"};
  const fx::FxMenuEntry more{.label = "More", .onTap = [] {}};
  const fx::FxMenuEntry last{.label = "Last", .onTap = [] {}};
  bool replaced = false;
  struct Case {
    fx::PlayEntryOptions menu;
    std::vector<std::string> labels;
  };
  // Filled during the tap, because `playEntries` needs the page's context; entry i belongs to case
  // i.
  std::vector<std::vector<fx::FxMenuEntry>> built;
  // The order comes from the menu, not from the caller: the third case names the queue first and
  // still gets "Play next" before it. Dividers stand only between groups that have entries, so a
  // menu of one entry has none. An empty text in `shortcutFor` removes the usual shortcut.
  std::vector<Case> cases{
      {{.extra = {more}, .tail = {last}, .radio = seed, .radioShortcut = "R"},
       {"Play ↵", "Shuffle", "Start radio R", "—", "Play next Alt ↵", "Add to queue ⇧↵", "Add to playlist", "—", "More",
        "—", "Last"}},
      {{.actions = {PlayAction::play}}, {"Play ↵"}},
      {{.actions = {PlayAction::addToQueue, PlayAction::playNext}, .radio = seed},
       {"Start radio", "—", "Play next Alt ↵", "Add to queue ⇧↵"}},
      {{.actions = {PlayAction::shuffle, PlayAction::play},
        .instead = {{PlayAction::play, [&replaced] { replaced = true; }}},
        .shortcutFor = {{PlayAction::play, ""}, {PlayAction::shuffle, "S"}}},
       {"Play", "Shuffle S"}},
  };
  view::Tester t(provided([&](view::Context& c) {
                   for (const auto& k : cases)
                     built.push_back(fx::playEntries(c, "Songs", [] { return give({}); }, k.menu));
                 }),
                 {.size = {320, 200}});
  t.tap(By::text("Go"));
  // Stops the test if the tap built nothing or built twice, since the lines below index into
  // `built`.
  ASSERT_EQ(built.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(labelsOf(built[i]), cases[i].labels) << i;
  // In the last case "Play" comes first although shuffle was named first. Its tap runs the
  // replacement, while the entry keeps the icon of the play action.
  built[3][0].onTap();
  EXPECT_TRUE(replaced);
  EXPECT_EQ(built[3][0].icon, fx::playActionIcon(PlayAction::play));
}

}  // namespace
}  // namespace ui::play
