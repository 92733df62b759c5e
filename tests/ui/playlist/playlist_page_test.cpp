// The playlist page and the smart playlist editor over a real Subsonic server, whose playlist items are numbered
// by position: edits that reach the server, the page's states, and rules that a new profile recognises.
#include <algorithm>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app/local_folders.hpp"
#include "app/server_connections.hpp"
#include "base/loop.hpp"
#include "cast/castable_player.hpp"
#include "core/combined_backend.hpp"
#include "core/combined_ids.hpp"
#include "playback/player_service.hpp"
#include "player/bridge.hpp"
#include "player/library.hpp"
#include "state/app_settings.hpp"
#include "state/library_filter.hpp"
#include "state/notices.hpp"
#include "state/playlists_store.hpp"
#include "state/smart_playlists.hpp"
#include "support/app_state_fixture.hpp"
#include "support/keyring.hpp"
#include "support/session_bus.hpp"
#include "support/supysonic_server.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/states.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "ui/playlist/item_edits.hpp"
#include "ui/playlist/playlist_cover.hpp"
#include "ui/playlist/playlist_screen.hpp"
#include "ui/playlist/smart_editor.hpp"
#include "ui/shell/screens.hpp"
#include "view/box.hpp"
#include "view/input.hpp"
#include "view/navigator.hpp"
#include "view/overlay.hpp"
#include "view/picture.hpp"
#include "view/provide.hpp"
#include "view/scroll.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace ui::playlist {
namespace {

using support::await;
using view::By;
using view::View;

// The initialiser registers the environment before main runs, so the private bus is set up ahead
// of every test. GoogleTest takes ownership of the object, and nothing here may delete it.
static auto* const bus = ::testing::AddGlobalTestEnvironment(new support::PrivateSessionBus);

/// The services of one profile: its preferences, settings, stores and application state over the server.
struct Profile {
  // Held in memory and created per profile, so two profiles share no stored rules or settings. The
  // last page test depends on this to prove that rules come from the server.
  std::shared_ptr<base::Preferences> preferences = base::Preferences::inMemory();
  std::shared_ptr<state::AppSettings> settings;
  std::shared_ptr<app::AppState> state;
  std::shared_ptr<state::PlaylistsStore> store;
  std::shared_ptr<state::SmartPlaylists> smart;
  std::shared_ptr<state::LibraryFilter> filter;

  // Builds the services in dependency order: settings are loaded before the application state
  // receives them, and the state is initialised before it connects to the server. Each
  // asynchronous step is awaited, so a constructed profile is ready for use.
  Profile(const std::filesystem::path& folder, std::shared_ptr<app::SecretStore> secrets, const std::string& url) {
    settings = base::make<state::AppSettings>();
    await(settings->load(preferences));
    state = base::make<app::AppState>(app::AppState::Services{.settings = settings,
                                                              .secrets = std::move(secrets),
                                                              .combined = core::CombinedBackend::make(),
                                                              .notices = base::make<state::Notices>(),
                                                              .dataFolder = (folder / "data").string()});
    await(state->init());
    await(state->connections().connectSubsonic(url, "alice", "s3cret-pass"));
    store = base::make<state::PlaylistsStore>(preferences);
    smart = base::make<state::SmartPlaylists>(preferences);
    filter = base::make<state::LibraryFilter>(preferences);
    // The key is read after the connection is made. A test that adds another source later has to
    // pass the new key to the filter again, as the folders test does.
    filter->useSource(state->filterKey());
  }
  // Disposes the state explicitly, so testers showing its pages have to be gone first. Testers are
  // locals of the test bodies and end before TearDown drops the profile.
  ~Profile() { state->dispose(); }

  // Wraps from the inside out: the picture cache is nearest the page and the application state is
  // outermost. The toast host and overlay sit between the stores and the cache, so what they show
  // can still reach the stores, settings and state.
  View provided(View child) {
    child = view::ProvideService<view::PictureCache>{
        .service = base::make<view::PictureCache>(view::PictureCache::Options{}), .child = std::move(child)};
    child = view::ProvideService<state::LibraryFilter>{.service = filter, .child = std::move(child)};
    child = view::ProvideService<state::AppSettings>{.service = settings, .child = std::move(child)};
    child = view::ProvideService<state::SmartPlaylists>{.service = smart, .child = std::move(child)};
    child = view::ProvideService<state::PlaylistsStore>{.service = store, .child = std::move(child)};
    child = fx::UprightToasts{
        .child = view::Overlay{.child = view::Box{.fill = theme::builtInTheme().colors.panel, .child = child}}};
    return view::ProvideService<app::AppState>{.service = state, .child = std::move(child)};
  }

  /// The page inside the window's navigator, as the program shows its pages.
  View page(View page) {
    // The builder holds its own copy of the page, since it may be called after this function has
    // returned.
    return provided(view::Navigator{
        .initial = view::Route{.builder = [page](view::Context&) { return page; }, .name = "first"}, .root = true});
  }
};

class PlaylistPage : public support::AppStateFixture {
 protected:
  // One keyring and one server serve the whole suite. The five tracks are the basis of the counts
  // below: a blank smart rule matches 5, and the artist Ada Lane matches 3.
  static void SetUpTestSuite() {
    keyring_ = new support::PrivateKeyring;
    subsonic_ = new support::SupysonicServer(
        std::filesystem::path(std::getenv("HOME")) / "supysonic", kUser, kPassword,
        {{"Blue Hours", "Ada Lane", "Morning", 1},
         {"Blue Hours", "Ada Lane", "Noon", 2},
         {"Blue Hours", "Ada Lane", "Evening", 3},
         {"Second Light", "Bo Reed", "Harbour", 1},
         {"Ночной поезд — 夜行列車", "Ólafur Ísleifsson & 東京室内管弦楽団",
          "Ночной поезд в Киото — 夜行列車 (An Unusually Long Extended Rehearsal Take)", 1}});
  }

  void SetUp() override {
    AppStateFixture::SetUp();
    // Some tests stop the shared server, so each one begins by making sure it runs before the
    // profile tries to connect.
    subsonic_->resume();
    profile_ = std::make_unique<Profile>(folder_, secrets_, subsonic_->url());
    ASSERT_NE(library(), nullptr);
  }
  void TearDown() override {
    // The server is resumed before the profile goes, so a test that ended early with it stopped
    // leaves neither the disposal nor the next test facing a stopped server.
    subsonic_->resume();
    profile_.reset();
  }

  std::shared_ptr<core::CombinedBackend> library() { return profile_->state->library(); }

  /// The server's tracks by title.
  kz::Track trackNamed(const std::string& title) {
    for (const auto& track : await(library()->tracks(std::nullopt)))
      if (track->title == title) return track;
    // A fatal assertion cannot be used in a function that returns a value, so a missing title is
    // recorded as a failure and the function returns an empty track.
    ADD_FAILURE() << "no track " << title;
    return {};
  }

  /// A playlist on the server holding the tracks of these titles, in order.
  kz::Playlist playlistOf(const std::string& name, const std::vector<std::string>& titles) {
    std::vector<std::string> ids;
    // Ids are gathered in the order of the titles, and a title given twice would give its id
    // twice.
    for (const auto& title : titles) ids.push_back(trackNamed(title)->id);
    auto made = await(library()->createPlaylist(name, ids, std::nullopt));
    // The playlist is created through the library, not the store, so the store has to load again
    // before it knows of it.
    await(profile_->store->load(library(), true));
    return made;
  }

  /// The titles the server holds in the playlist, read afresh.
  std::vector<std::string> onServer(const kz::Playlist& playlist) {
    // Goes past the page and the store, so an edit shown on screen but not yet saved does not
    // appear here. The order is the one the library returns.
    std::vector<std::string> titles;
    for (const auto& item : await(library()->playlistItems(playlist->id))) titles.push_back(item.track->title);
    return titles;
  }

  /// Runs the loop, and moves the test clock along with real time, until `done`; at most 30 s.
  [[nodiscard]] static bool waitFor(view::Tester& t, const std::function<bool()>& done) {
    // The deadline is measured in real time, because server answers take real time, while the
    // views follow the test clock. Each turn gives the loop up to 20 ms and then moves the test
    // clock by 100 ms, so animations can run faster than real time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      (void)base::runUntil(done, base::Duration(20));
      // Few frames: painting a dialog's blurred backdrop is slow under the sanitizers.
      t.advance(base::Duration(100), base::Duration(100));
    }
    // Another 300 ms of test time lets menus, dialogs and rows settle before the caller measures
    // or taps. What the caller sees is therefore slightly later than the moment the condition
    // became true.
    t.advance(base::Duration(300), base::Duration(100));
    return true;
  }

  /// Removes one row through its menu.
  static void removeRow(view::Tester& t, const std::string& title) {
    // Uses fixed steps of test time and never waits for the removal to be confirmed, so a caller
    // can choose a second row while the first request is still open.
    t.secondaryTap(By::text(title));
    t.advance(base::Duration(200), base::Duration(100));
    t.tap(By::text("Remove from playlist"));
    t.advance(base::Duration(200), base::Duration(100));
  }

  std::unique_ptr<Profile> profile_;
};

// With items numbered by position from 0, Noon is 1, Evening 2 and Harbour 3. Once Noon is gone,
// Evening is 1 and Harbour 2, so sending Evening's old number unchanged would remove Harbour.
TEST_F(PlaylistPage, TwoQuickRemovalsRemoveTheTwoTracksChosenThoughTheServerNumbersItemsByPosition) {
  const auto playlist = playlistOf("Two removals", {"Morning", "Noon", "Evening", "Harbour"});
  view::Tester t(profile_->page(PlaylistScreen{.playlist = playlist}), {.size = {1440, 900}});
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Harbour")); }));
  // The second removal is chosen before the first has been answered, on the list as the page shows it. The
  // page reads the items back once the first is answered, numbered anew; a right click that this comes between
  // still opens the row's menu, as the rows stay what they were.
  int noted = 0;
  // The returned subscription has to stay alive until the wait below is over, or the store's
  // notice would not be counted.
  auto listening = profile_->store->listen([&] { ++noted; });
  removeRow(t, "Noon");
  // Measured only after the first removal has been chosen, as the rows below Noon may have moved
  // up by then.
  const auto evening = t.rectOf(By::text("Evening")).center();
  // Press and release are sent separately so that the store's notice arrives between them; a
  // single secondary tap could not place the reload inside the click.
  t.press(evening, view::Button::secondary);
  ASSERT_TRUE(waitFor(t, [&] { return noted > 0; }));
  t.release(evening, view::Button::secondary);
  t.advance(base::Duration(200), base::Duration(100));
  t.tap(By::text("Remove from playlist"));
  t.advance(base::Duration(200), base::Duration(100));
  EXPECT_FALSE(t.exists(By::text("Noon")));
  EXPECT_FALSE(t.exists(By::text("Evening")));
  // Waiting for two items is not enough by itself, since removing the wrong track also leaves two.
  // The comparison that follows checks which ones remain.
  ASSERT_TRUE(waitFor(t, [&] { return onServer(playlist).size() == 2; }));
  EXPECT_EQ(onServer(playlist), (std::vector<std::string>{"Morning", "Harbour"}));
  // The page is checked again after the server has both edits, so rows brought back by a late
  // reload would be noticed.
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Harbour")) && t.exists(By::text("Morning")); }));
  EXPECT_FALSE(t.exists(By::text("Noon")));
  EXPECT_TRUE(t.exists(By::textContaining("2 tracks")));
}

TEST_F(PlaylistPage, AddTracksOpensThePickerAndThePageShowsWhatItAdded) {
  const auto playlist = playlistOf("Picks", {"Morning"});
  view::Tester t(profile_->page(PlaylistScreen{.playlist = playlist}), {.size = {1440, 900}});
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Morning")); }));
  // The header's button (the folded bar holds its own copy of the header).
  t.tapAt(t.all(By::label("Add tracks")).front()->globalRect().center());
  t.advance(base::Duration(300), base::Duration(300));
  ASSERT_TRUE(t.exists(By::text("Type to find an artist, album or track to add to \"Picks\".")))
      << ::testing::PrintToString(t.texts());
  // The query is in lower case while the track is "Harbour", so the search has to ignore case.
  t.type("harbour");
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Harbour")); })) << ::testing::PrintToString(t.texts());
  t.key("Return");
  // The message is awaited before the server is read, so the check also requires that the addition
  // is announced only once it has been saved.
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Added to \"Picks\"")); }))
      << ::testing::PrintToString(t.texts());
  EXPECT_EQ(onServer(playlist), (std::vector<std::string>{"Morning", "Harbour"}));
  // The picker stays for more until it is closed; the page has read its items again by then.
  t.key("Escape");
  // The picker lists "Harbour" too, so it is closed before the page's own row is looked for.
  ASSERT_TRUE(waitFor(t, [&] { return !t.exists(By::text("Added to \"Picks\"")); }));
  EXPECT_TRUE(t.exists(By::text("Harbour")));
  EXPECT_TRUE(t.exists(By::textContaining("2 tracks")));
}

TEST_F(PlaylistPage, AddTracksToAFoldersPlaylistFindsOnlyTracksOfTheFolders) {
  // Beside the server's music, a folder with two tracks; the playlist lives in the folders.
  const auto music = folder_ / "music";
  // Both files are given the same base name, so each gets a folder of its own. The album title is
  // one the server does not have, which lets the scan be recognised below.
  for (const auto* title : {"Dawn Walk", "Harbour Lights"}) {
    const auto dir = music / title;
    std::filesystem::create_directories(dir);
    fixtures::makeAudio(dir, "track",
                        {.metadata = {{"title", title}, {"album", "Folder Days"}, {"artist", "Cy Dale"}}});
  }
  await(profile_->state->folders().addFolder(music.string()));
  // Folders are scanned in the background, so the library is asked again until both tracks are
  // listed; creating the playlist earlier could miss "Dawn Walk".
  ASSERT_TRUE(base::runUntil(
      [&] {
        const auto all = await(library()->tracks(std::nullopt));
        return std::ranges::count_if(all, [](const kz::Track& track) { return track->albumTitle == "Folder Days"; }) ==
               2;
      },
      std::chrono::seconds(30)));
  // The new folder is a second source beside the server, so the filter is given the key that now
  // applies.
  profile_->filter->useSource(profile_->state->filterKey());
  const auto walks = playlistOf("Walks", {"Dawn Walk"});
  // Checks the premise of the test: the source tag in the id shows that the playlist was created
  // in the folders, the home of its only track.
  ASSERT_EQ(core::ids::tagOf(walks->id), std::string(core::ids::kFolders));

  view::Tester t(profile_->page(PlaylistScreen{.playlist = walks}), {.size = {1440, 900}});
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Dawn Walk")); }));
  t.tapAt(t.all(By::label("Add tracks")).front()->globalRect().center());
  t.advance(base::Duration(300), base::Duration(300));
  // Both sources know a "Harbour"; only the folders' one can go in, so only it is offered.
  t.type("harbour");
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Harbour Lights")); })) << ::testing::PrintToString(t.texts());
  // Text is matched whole, so "Harbour Lights" does not count as "Harbour"; only the server's
  // track would be found here.
  EXPECT_FALSE(t.exists(By::text("Harbour"))) << ::testing::PrintToString(t.texts());
  t.key("Return");
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Added to \"Walks\"")); }))
      << ::testing::PrintToString(t.texts());
  EXPECT_EQ(onServer(walks), (std::vector<std::string>{"Dawn Walk", "Harbour Lights"}));
}

TEST_F(PlaylistPage, ARowDraggedByItsGripMovesOnTheServer) {
  const auto playlist = playlistOf("Reorder", {"Morning", "Noon", "Evening", "Harbour"});
  view::Tester t(profile_->page(PlaylistScreen{.playlist = playlist}), {.size = {1440, 900}});
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Harbour")); }));
  // The grip shows only on the hovered row.
  EXPECT_FALSE(t.exists(By::label("Move")));
  // Hovering has to come first, because the grip is found by its label and exists only while the
  // pointer is on the row. A count of one also shows that no other row has a grip.
  t.hover(By::text("Evening"));
  t.pump();
  ASSERT_EQ(t.count(By::label("Move")), 1u);
  // Evening is at index 2, and two row heights up bring it to index 0. The distance is taken from
  // the page's own row height, so a new height needs no change here.
  t.drag(By::label("Move"), {0, -2 * kPlaylistRow}, 12);
  t.pump();
  ASSERT_TRUE(waitFor(t, [&] { return onServer(playlist).front() == "Evening"; }));
  EXPECT_EQ(onServer(playlist), (std::vector<std::string>{"Evening", "Morning", "Noon", "Harbour"}));
  // Then below the first row: the move names the item it now follows.
  t.hover(By::text("Harbour"));
  t.pump();
  // Harbour starts at index 3 and moves up two rows to index 1, between Evening and Morning. This
  // covers a move that has a preceding item, unlike the move to the top.
  t.drag(By::label("Move"), {0, -2 * kPlaylistRow}, 12);
  ASSERT_TRUE(waitFor(t, [&] { return onServer(playlist)[1] == "Harbour"; }));
  EXPECT_EQ(onServer(playlist), (std::vector<std::string>{"Evening", "Harbour", "Morning", "Noon"}));
  t.savePng("playlist_page_1440.png");
  t.resize({800, 600});
  t.advance(base::Duration(300), base::Duration(100));
  t.savePng("playlist_page_800.png");
}

TEST_F(PlaylistPage, ARefusedRemovalPutsTheRowBackAndTheStoreStillKnowsTheTrackIsThere) {
  const auto playlist = playlistOf("Refused", {"Morning", "Noon"});
  view::Tester t(profile_->page(PlaylistScreen{.playlist = playlist}), {.size = {1440, 900}});
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Noon")); }));
  // The track is looked up while the server still answers; its id is needed after the failed
  // removal.
  const auto noon = trackNamed("Noon");
  subsonic_->stop();
  removeRow(t, "Noon");
  // The error is awaited before the row is checked, because the row may be hidden until the
  // refusal arrives.
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::textContaining("Failed: ")); }));
  EXPECT_TRUE(t.exists(By::text("Noon")));
  subsonic_->resume();
  // Asks the store which playlists hold the track. If the store had dropped the track on the
  // attempt and not restored it, this playlist would be missing from the answer.
  const auto holding = profile_->store->holding(std::nullopt, {noon->id});
  ASSERT_EQ(holding.size(), 1u);
  EXPECT_EQ(holding.front().first->id, playlist->id);
}

TEST_F(PlaylistPage, AFailedLoadShowsTheErrorUntilALaterLoadSucceeds) {
  const auto playlist = playlistOf("Unreachable", {"Morning"});
  // Stopped before the page is built, so the very first load is the one that fails and there are
  // no earlier rows to fall back on.
  subsonic_->stop();
  view::Tester t(profile_->page(PlaylistScreen{.playlist = playlist}), {.size = {1440, 900}});
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::type<fx::FxError>()); }));
  EXPECT_FALSE(t.exists(By::text("Morning")));
  subsonic_->resume();
  // Announces a library change after the server is back, which gives the page a reason to load
  // again.
  profile_->state->libraryChanged();
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Morning")); }));
  EXPECT_FALSE(t.exists(By::type<fx::FxError>()));
}

TEST_F(PlaylistPage, ThePageOrdersItsTracksWhenTheyOrTheSortChangeNotAtEveryNoticeOfThePlayer) {
  const auto playlist = playlistOf("Ordered", {"Noon", "Morning", "Evening"});
  // The player library is initialised before the bridge is created. The null audio output set
  // below lets the test run without a sound device.
  player::ensureInitialized();
  player::BridgeSettings options;
  options.title = "test";
  options.options = {{"ao", "null"}};
  auto bridge = std::make_shared<player::PlayerBridge>(options);
  {
    // The service and the tester live in an inner scope, so both are destroyed before the bridge
    // disposes its players at the end.
    auto service =
        base::make<playback::PlayerService>(base::make<cast::CastablePlayer>(await(bridge->createPlayer("main"))));
    service->start();
    view::Tester t(
        view::ProvideService<playback::PlayerService>{.service = service,
                                                      .child = profile_->page(PlaylistScreen{.playlist = playlist})},
        {.size = {1440, 900}});
    ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Evening")); }));
    // Compares vertical positions, where a smaller y is higher on the page.
    auto above = [&](const std::string& a, const std::string& b) {
      return t.rectOf(By::text(a)).y < t.rectOf(By::text(b)).y;
    };
    // The counters are running totals, so each step keeps the value before it and compares against
    // that instead of a fixed number.
    const auto beforeSort = orderingsMade();
    t.tap(By::text("TITLE"));
    t.advance(base::Duration(200), base::Duration(100));
    // The playlist was made as Noon, Morning, Evening, the reverse of alphabetical order, so an
    // ascending sort visibly turns it round.
    EXPECT_TRUE(above("Evening", "Morning") && above("Morning", "Noon"));
    const auto sorted = orderingsMade();
    EXPECT_GT(sorted, beforeSort);

    // The player's notices build the page again, in its order, without ordering it or deriving its rows again.
    const auto rowLists = rowListsMade();
    int notices = 0;
    // Counts the player's notices to show that they really came. Without at least three, the
    // unchanged counters below would prove nothing.
    auto heard = service->listen([&] { ++notices; });
    for (int i = 0; i < 3; ++i) {
      await(service->cycleRepeat());
      t.advance(base::Duration(100), base::Duration(50));
    }
    EXPECT_GE(notices, 3);
    EXPECT_EQ(orderingsMade(), sorted);
    EXPECT_EQ(rowListsMade(), rowLists);
    EXPECT_TRUE(above("Evening", "Morning") && above("Morning", "Noon"));

    // A new sort orders again.
    t.tap(By::text("TITLE"));
    t.advance(base::Duration(200), base::Duration(100));
    EXPECT_GT(orderingsMade(), sorted);
    EXPECT_GT(rowListsMade(), rowLists);
    // A second tap on the same heading turns the sort round, so the titles now run from Noon down
    // to Evening.
    EXPECT_TRUE(above("Noon", "Morning") && above("Morning", "Evening"));
  }
  await(bridge->disposeAllPlayers());
}

TEST_F(PlaylistPage, AnEmptyPlaylistSaysSoAndAPageLeftWhileLoadingLeavesNothingBehind) {
  const auto empty = playlistOf("Nothing yet", {});
  {
    view::Tester t(profile_->page(PlaylistScreen{.playlist = empty}), {.size = {1440, 900}});
    ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Empty playlist")); }));
    EXPECT_TRUE(t.exists(By::textContaining("0 tracks")));
  }
  // A long title and track name in several scripts are pictured at a wide and a narrow size.
  const auto longOne =
      playlistOf("Ночные поезда и долгие дороги — 夜行列車の旅, a playlist with a very long name indeed",
                 {"Ночной поезд в Киото — 夜行列車 (An Unusually Long Extended Rehearsal Take)", "Harbour"});
  {
    view::Tester t(profile_->page(PlaylistScreen{.playlist = longOne}), {.size = {1440, 900}});
    ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Harbour")); }));
    t.savePng("playlist_long_1440.png");
    t.resize({800, 600});
    t.advance(base::Duration(300), base::Duration(100));
    t.savePng("playlist_long_800.png");
  }
  const auto full = playlistOf("Left at once", {"Morning", "Noon"});
  {
    // The tester is destroyed as soon as it is made, while the page's request for items may still
    // be open.
    view::Tester t(profile_->page(PlaylistScreen{.playlist = full}), {.size = {1440, 900}});
  }
  // The answer arrives after the page has gone.
  base::runSync(library()->playlistItems(full->id), std::chrono::seconds(30));
  // The condition is never true, so the loop runs for the full 200 ms. A late answer that touched
  // the destroyed page would do so here, inside the test.
  base::runUntil([] { return false; }, base::Duration(200));
}

TEST_F(PlaylistPage, DeletingFromThePageLeavesItAndUndoKeepsThePlaylist) {
  const auto playlist = playlistOf("Deleted soon", {"Morning"});
  bool gone = false;
  // The listener sits above the page and records the notice it sends when its playlist goes,
  // standing in for the window that would leave the page.
  view::Tester t(
      profile_->page(view::OnNotification<shell::PlaylistGone>{.onNotification =
                                                                   [&](const shell::PlaylistGone&) {
                                                                     gone = true;
                                                                     return true;
                                                                   },
                                                               .child = PlaylistScreen{.playlist = playlist}}),
      {.size = {1440, 900}});
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Morning")); }));
  // The round button and its tip both carry the name.
  const auto button = t.all(By::label("Delete playlist")).front()->globalRect();
  t.tapAt({button.x + button.width / 2, button.y + button.height / 2});
  t.pump();
  // Checked after a single pump, so the page has to report the deletion at once instead of after
  // the server has answered.
  EXPECT_TRUE(gone);
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Undo")); }));
  t.tap(By::text("Undo"));
  // Six seconds pass on the test clock, so a deletion that Undo failed to call off has time to run
  // before the playlists are read.
  t.advance(base::Duration(6000), base::Duration(1000));
  bool kept = false;
  for (const auto& listed : await(library()->playlists())) kept = kept || listed->id == playlist->id;
  EXPECT_TRUE(kept);
}

/// Opens the editor from a button and keeps what it answers.
struct Opener {
  // The two optionals say different things: an empty outer one means the editor has not answered
  // yet, an empty inner one that it closed without a playlist. It is shared because the test, the
  // view's copies and the running task all use it.
  std::shared_ptr<std::optional<std::optional<kz::Playlist>>> answer;
  std::optional<kz::Playlist> playlist;
  std::optional<smart::SmartRules> rules;
  View build(view::Context& context) const {
    view::Handle<> here;
    // The tap comes after build has returned, so the handler keeps a copy of this view instead of
    // a pointer to it.
    const auto o = *this;
    return View(view::Tap{.onTap =
                              [here, o] {
                                // The editor needs a mounted element to open from, and the handle
                                // has none when the view is not on screen.
                                if (auto* element = here.element())
                                  base::spawn(keep(showSmartPlaylistEditor(*element, o.playlist, o.rules), o.answer));
                              },
                          .child = view::Text{"Open", theme::builtInTheme().body}})
        .withHandle(here);
  }
  // Both parameters are taken by value, so the suspended coroutine owns them and does not depend
  // on the Opener that started it. The answer is written only once the editor has closed.
  static base::Task<> keep(base::Task<std::optional<kz::Playlist>> shown,
                           std::shared_ptr<std::optional<std::optional<kz::Playlist>>> answer) {
    *answer = co_await std::move(shown);
  }
};

TEST_F(PlaylistPage, AFailedCountSaysSoAndTheNextChangeCountsAgain) {
  // The flag is shared with the callback, so the same installed function can fail for the first
  // count and succeed for the next.
  auto failing = std::make_shared<bool>(true);
  profile_->smart->setBookLibraries([failing] {
    if (*failing) throw std::runtime_error("the shelves cannot be read");
    return std::set<std::string>{};
  });
  auto answer = std::make_shared<std::optional<std::optional<kz::Playlist>>>();
  view::Tester t(profile_->page(Opener{.answer = answer}), {.size = {800, 600}});
  t.tap(By::text("Open"));
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::textContaining("Could not count")); }));
  EXPECT_TRUE(t.exists(By::text("Could not count the tracks that match: the shelves cannot be read")));
  EXPECT_FALSE(t.exists(By::textContaining("Counting the tracks")));
  *failing = false;
  // Clearing the flag changes nothing on screen by itself; changing the match mode is what asks
  // for a new count. All five tracks match because the rule is still blank.
  t.tap(By::text("Any rule"));
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("5")); }));
  EXPECT_FALSE(t.exists(By::textContaining("Could not count")));
}

TEST_F(PlaylistPage, TheRulesGrowWithATallWindowInsteadOfScrolling) {
  auto answer = std::make_shared<std::optional<std::optional<kz::Playlist>>>();
  view::Tester t(profile_->page(Opener{.answer = answer}), {.size = {800, 1000}});
  t.tap(By::text("Open"));
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("5")); }));
  // The form opens with one rule, so three additions make the four counted below.
  for (int i = 0; i < 3; ++i) {
    t.tap(By::label("Add rule"));
    t.advance(base::Duration(200), base::Duration(200));
  }
  ASSERT_EQ(t.count(By::label("Remove rule")), 4u);
  // The whole form shows above the footer, the length field included.
  EXPECT_LT(t.rectOf(By::key("smart.limit")).bottom(), t.rectOf(By::text("Cancel")).top());
  // A screen reader hears the words shown beside the fields, not the keys the tests find them by.
  EXPECT_TRUE(t.exists(By::label("Length")));
  EXPECT_TRUE(t.exists(By::label("Name")));
  for (const auto* key : {"smart.name", "smart.limit", "smart.count", "smart.sample", "smart.footer", "smart.save"})
    EXPECT_FALSE(t.exists(By::label(key))) << key;
  // The keyboard reaches the rules' boxes and "Add rule" as well as the fields.
  const auto stops = t.tabCycle();
  // Matches by prefix because some labels also carry the current choice, such as "Field: Genre".
  const auto reached = [&](const std::string& prefix) {
    return std::any_of(stops.begin(), stops.end(), [&](const std::string& s) { return s.starts_with(prefix); });
  };
  for (const auto* name : {"Field: ", "Add rule", "Order: ", "Cancel"}) EXPECT_TRUE(reached(name)) << name;
  t.savePng("smart_editor_tall.png");
}

TEST_F(PlaylistPage, InALowWindowTheFormScrollsAboveTheFooterAndNeverUnderIt) {
  auto answer = std::make_shared<std::optional<std::optional<kz::Playlist>>>();
  view::Tester t(profile_->page(Opener{.answer = answer}), {.size = {800, 600}});
  t.tap(By::text("Open"));
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("5")); }));
  // The dialog holds two scroll areas. The code below takes the first as the form and the last as
  // the preview, so adding another one between or around them would need care.
  const auto form = By::type<view::Scroll>().within(By::label("New smart playlist"));
  for (const auto& [size, name] : std::vector<std::pair<view::Size, std::string>>{
           {{800, 600}, "smart_editor_low_800.png"}, {{640, 560}, "smart_editor_low_640.png"}}) {
    // The same open editor is resized for both cases, so every rectangle has to be measured again
    // after the layout has settled.
    t.resize(size);
    t.advance(base::Duration(300), base::Duration(300));
    const auto body = t.all(form).front()->globalRect();
    // The footer follows the form's viewport and stays in the window, its buttons whole.
    EXPECT_LE(body.bottom(), t.rectOf(By::key("smart.footer")).top()) << name;
    EXPECT_LE(t.rectOf(By::key("smart.save")).bottom(), size.height) << name;
    EXPECT_GE(body.top(), t.rectOf(By::text("New smart playlist")).bottom()) << name;
    // Scrolled to its end, the form's last row shows whole inside the viewport.
    t.scrollAt(body.center(), 2000);
    t.advance(base::Duration(600), base::Duration(100));
    const auto limit = t.rectOf(By::key("smart.limit"));
    EXPECT_LE(limit.bottom(), body.bottom()) << name;
    EXPECT_GE(limit.top(), body.top()) << name;
    // So does the preview's sample beside it.
    const auto preview = t.all(form).back()->globalRect();
    t.scrollAt(preview.center(), 2000);
    t.advance(base::Duration(600), base::Duration(100));
    EXPECT_LE(t.rectOf(By::key("smart.sample")).bottom(), preview.bottom()) << name;
    t.savePng(name);
    // Both areas are scrolled back to the top, so the next window size starts from the same
    // position.
    t.scrollAt(body.center(), -2000);
    t.scrollAt(preview.center(), -2000);
    t.advance(base::Duration(600), base::Duration(100));
  }
}

TEST_F(PlaylistPage, ASmartPlaylistMadeWithALiveCountIsRecognisedByAFreshProfile) {
  auto answer = std::make_shared<std::optional<std::optional<kz::Playlist>>>();
  // A small window: a large one's blurred backdrop takes seconds a frame under the sanitizers.
  view::Tester t(profile_->page(Opener{.answer = answer}), {.size = {800, 600}});
  t.tap(By::text("Open"));
  // Every track counts while the one rule is blank.
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("5")); }));
  EXPECT_TRUE(t.exists(By::text("tracks match")));
  EXPECT_TRUE(t.exists(By::text("Create playlist")));
  t.tap(By::label("Field: Genre"));
  t.advance(base::Duration(200), base::Duration(200));
  t.tap(By::text("Artist"));
  t.advance(base::Duration(200), base::Duration(200));
  // Typed in lower case although the server's artist is "Ada Lane", so the rule has to match
  // without regard to case.
  t.enterText(By::label("Value"), "ada lane");
  // The name's hint follows at once, the count after the pause.
  t.pump();
  // Just after typing, the old count of 5 still stands. The 450 ms below outlast the pause, and
  // the count becomes 3: Morning, Noon and Evening.
  EXPECT_TRUE(t.exists(By::text("5")));
  t.advance(base::Duration(450), base::Duration(450));
  EXPECT_TRUE(t.exists(By::text("3")));
  t.savePng("smart_editor_800.png");
  t.resize({1440, 900});
  t.advance(base::Duration(300), base::Duration(300));
  t.savePng("smart_editor_1440.png");
  // The window was enlarged only for the picture and is made small again before the test goes on.
  t.resize({800, 600});
  t.advance(base::Duration(300), base::Duration(300));
  t.tap(By::text("Create playlist"));
  ASSERT_TRUE(waitFor(t, [&] { return answer->has_value(); }));
  // An answer has come; this second check makes sure that it is a playlist and not a cancelled
  // dialog.
  ASSERT_TRUE(answer->value().has_value());
  const auto made = *answer->value();
  // No name was entered, so the title comes from the hint, which repeats the rule's value as
  // typed.
  EXPECT_EQ(made->title, "ada lane");
  EXPECT_EQ(onServer(made).size(), 3u);

  // Another profile of the same server, with nothing of this one's preferences, reads the rules from the playlist.
  Profile fresh(folder_ / "fresh", secrets_, subsonic_->url());
  std::optional<kz::Playlist> found;
  for (const auto& playlist : await(fresh.state->library()->playlists()))
    if (playlist->id == made->id) found = playlist;
  ASSERT_TRUE(found);
  // The fresh profile never saved these rules, so they can only be found through the playlist the
  // server returned.
  const auto rules = fresh.smart->rulesOf(*fresh.state->library(), *found);
  ASSERT_TRUE(rules);
  ASSERT_EQ(rules->rules.size(), 1u);
  EXPECT_EQ(rules->rules[0], (smart::SmartRule{.field = smart::SmartField::artist, .value = "ada lane"}));

  // Its page is a smart playlist's: the rules described, no removing, and the editor offered.
  view::Tester page(fresh.page(PlaylistScreen{.playlist = *found}), {.size = {1440, 900}});
  ASSERT_TRUE(waitFor(page, [&] { return page.exists(By::text("Evening")); }));
  EXPECT_TRUE(page.exists(By::text("SMART PLAYLIST")));
  EXPECT_TRUE(page.exists(By::textContaining("Artist is ada lane")));
  EXPECT_TRUE(page.exists(By::label("Edit rules")));
  // An ordinary row shows its grip only under the pointer, so without this hover the missing grip
  // would prove nothing about smart playlists.
  page.hover(By::text("Evening"));
  page.pump();
  EXPECT_FALSE(page.exists(By::label("Move")));
}

TEST(PlaylistCoverTest, TheKeyboardReachesChangeCover) {
  int asked = 0;
  view::Tester t(view::Box{.width = 200,
                           .height = 200,
                           .child = PlaylistCover{.art = "file:///cover.png", .onChange = [&] { ++asked; }}},
                 {.size = {300, 300}});
  // The whole cycle is compared, so the cover must offer exactly one stop, and its label must be
  // the action's name.
  EXPECT_EQ(t.tabCycle(), std::vector<std::string>{"Change cover"});
  // Return is pressed without any pointer event, and the callback must run exactly once.
  t.key("Return");
  EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace ui::playlist
