// Home over a real folder library: the hero's figures and the album rows, what a return to Home shows at once,
// the random pick, time left of books, a folder its scan could not reach, and the panel over the page when the
// chosen server cannot be reached.
#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app/local_folders.hpp"
#include "app/server_connections.hpp"
#include "app/server_source.hpp"
#include "backends/local/local_backend.hpp"
#include "base/json.hpp"
#include "base/loop.hpp"
#include "core/combined_backend.hpp"
#include "playback/service_fixture.hpp"
#include "state/app_settings.hpp"
#include "state/library_filter.hpp"
#include "state/library_listings.hpp"
#include "state/playlists_store.hpp"
#include "support/folder_library.hpp"
#include "support/kz_stand_in.hpp"
#include "support/tester_waits.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/play_action.hpp"
#include "ui/home/continue_row.hpp"
#include "ui/home/hero.hpp"
#include "ui/home/home_screen.hpp"
#include "ui/home/no_source_panel.hpp"
#include "ui/home/radios_row.hpp"
#include "ui/home/recent_albums.hpp"
#include "ui/shell/library_shell.hpp"
#include "ui/shell/screens.hpp"
#include "ui/sources/add_server.hpp"
#include "view/box.hpp"
#include "view/focus.hpp"
#include "view/navigator.hpp"
#include "view/overlay.hpp"
#include "view/picture.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/stage.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace ui::home {
namespace {

using namespace std::chrono_literals;
using view::By;

// Lets a plain test body use a coroutine's result: the task is run to its end before the next
// line, with thirty seconds given as the limit.
template <class T>
T await(base::Task<T> task) {
  return base::runSync(std::move(task), std::chrono::seconds(30));
}

// The id doubles as the title, so a list such as "a0" to "a19" can be built from numbers alone and
// a failed comparison still tells which album was meant.
kz::Album album(const std::string& id) { return kz::Album(kz::AlbumData{.id = id, .title = id}); }

// Each test gets its own folder library. The usual order is to fill it with folderLibrary, wrap
// the view under test with provided, then let shows wait for what the loads bring.
class HomeTest : public ::testing::Test {
 protected:
  // The folder's name matters to callers: the hero's figures read "from music", and the test that
  // moves the folder away looks for it under this name. Folders added to music_ before this call
  // stay, which is how a test gets a library of two folders.
  std::shared_ptr<app::AppState> folderLibrary(const std::vector<support::AlbumFile>& albums) {
    music_.addFolder("music", albums);
    return music_.appState;
  }

  // Wraps from the inside out, so the app state ends up outermost and the picture cache nearest
  // the child. Every call makes a new picture cache, while the filter and settings are those of
  // music_. A test that calls this twice therefore keeps its choices between the two roots but not
  // its loaded pictures.
  view::View provided(std::shared_ptr<app::AppState> state, view::View child) {
    child = view::ProvideService<view::PictureCache>{
        .service = base::make<view::PictureCache>(view::PictureCache::Options{}), .child = std::move(child)};
    child = view::ProvideService<state::LibraryFilter>{.service = music_.filter, .child = std::move(child)};
    child = view::ProvideService<state::AppSettings>{.service = music_.settings, .child = std::move(child)};
    child = view::Box{.fill = theme::builtInTheme().colors.panel, .child = std::move(child)};
    return view::ProvideService<app::AppState>{.service = state, .child = std::move(child)};
  }

  bool shows(view::Tester& t, const std::function<bool()>& done) { return support::shows(t, done); }

  // As a member of the fixture it outlives the locals of a test body, so the settings, filter and
  // app state are still there while a Tester takes its views down.
  support::FolderLibrary music_;
};

TEST_F(HomeTest, ShowsTheFiguresAndAlbumsOfTheFolderAndComesBackAtOnce) {
  auto state =
      folderLibrary({{"Blue Hours", "Ada Lane"}, {"夜の雨", "佐藤"}, {"A Very Long Album Title That Goes On", "X"}});
  // The memory is held by the test and not by the page, so a second HomeScreen below can be given
  // the same one.
  auto memory = base::make<HomeMemory>();
  view::Tester t(provided(state, HomeScreen{.memory = memory}), {.size = {1280, 900}});
  // Waits for a row's album and for the hero's count together. The checks after it look only once,
  // so they need both parts of the page to be in.
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("夜の雨")) && t.exists(By::textContaining("3 tracks")); }))
      << ::testing::PrintToString(t.texts());
  // The heading counts in either form, since it may be drawn in capitals.
  EXPECT_TRUE(t.exists(By::text("Your whole collection")) || t.exists(By::text("YOUR WHOLE COLLECTION")));
  EXPECT_TRUE(t.exists(By::textContaining("3 albums \u00B7 from music")));
  EXPECT_TRUE(t.exists(By::text("Recently added")));
  EXPECT_TRUE(t.exists(By::text("Nothing played yet")));
  EXPECT_TRUE(t.exists(By::text("Random albums")));
  // Each "See all" tells readers which row it opens; a row with nothing in it offers none.
  EXPECT_TRUE(t.exists(By::label("See all recently added")));
  // The folder's albums were added but never played, so only the added row has something to open.
  // The bare "See all" on the next line would be a link that does not say which row it belongs to.
  EXPECT_FALSE(t.exists(By::label("See all recently played")));
  EXPECT_FALSE(t.exists(By::label("See all")));
  t.savePng("home.png");

  // The hero's figures come from the album list the library's screens share, not from a read of its own that
  // would keep a second copy of every album.
  ASSERT_TRUE(memory->hero.last);
  const auto shared = await(state::LibraryListings::of(state->library(), state->revision())->albums(std::nullopt));
  EXPECT_TRUE(memory->hero.last->albums.sameAs(shared));

  // A new home page over the same memory shows the rows' albums before any load answers.
  t.setRoot(provided(state, view::Box{}));
  t.pump();
  t.setRoot(provided(state, HomeScreen{.memory = memory}));
  // One pump and no wait: waiting would let a fresh load fill the rows, and the page would pass
  // even if it had not used its memory.
  t.pump();
  EXPECT_FALSE(t.exists(By::label("Loading")));
  EXPECT_TRUE(t.exists(By::text("Blue Hours")));

  // Hiding every section leaves the page empty.
  for (auto section : music_.settings->homeShown()) await(music_.settings->setHomeShown(section, false));
  t.pump();
  EXPECT_FALSE(t.exists(By::text("Recently added")));
}

TEST_F(HomeTest, AFolderGoneAtItsScanIsNamedUnderTheFiguresWithWhereToLook) {
  auto state = folderLibrary({{"Blue Hours", "Ada Lane"}});
  const auto music = music_.folder() / "music";
  // The rename has to come after folderLibrary, so that the folder is known with its track before
  // its path stops existing. The music itself is only moved to a sibling folder.
  std::filesystem::rename(music, music_.folder() / "away");
  const auto library = state->folders().localFolders()->libraries().at(0);
  auto memory = base::make<HomeMemory>();
  view::Tester t(provided(state, HomeScreen{.memory = memory}), {.size = {1280, 900}});
  // Spawned and not awaited, with the page already on screen: the scan runs while the wait below
  // goes on, so the page has to pick up the failure by itself.
  base::spawn(state->folders().rescanFolder(library.id));
  // The path is put together from the library's real folder, as the message shows it in full.
  const auto said = By::text("Can't reach " + music.string() + ". Settings \u203A Sources has the details.");
  ASSERT_TRUE(shows(t, [&] { return t.exists(said); })) << ::testing::PrintToString(t.texts());
  // The message has to stand out as a warning, so its colour is compared as well as its words.
  EXPECT_EQ(t.one(said).view().as<view::Text>()->style.color, theme::builtInTheme().colors.warn);
  // The tracks it held still count.
  EXPECT_TRUE(t.exists(By::textContaining("1 track")));
}

// The folder exists but holds no albums, which is a different state from one still loading. The
// page then has to drop every offer that needs music and lead to the settings row where music is
// added.
TEST_F(HomeTest, AnEmptyCollectionPromisesNoShuffleAndLeadsToWhereMusicIsAdded) {
  auto state = folderLibrary({});
  // Declared before the Tester because the openSettings callback writes to it by reference for as
  // long as the page is up.
  std::vector<std::optional<std::string>> opened;
  auto screens = std::make_shared<shell::Screens>();
  screens->openSettings = [&](view::Context&, std::optional<std::string> row) { opened.push_back(row); };
  view::Tester t(
      provided(state, view::ProvideService<shell::Screens>{.service = screens,
                                                           .child = HomeScreen{.memory = base::make<HomeMemory>()}}),
      {.size = {1280, 900}});
  const auto hero = By::label("Your whole collection");
  // Waiting until no "Loading" label is left gives the checks below their meaning: a missing
  // button then means an empty library and not a page that is still filling.
  ASSERT_TRUE(shows(t, [&] {
    return t.exists(By::textContaining("Settings \u203A Sources").within(hero)) && !t.exists(By::label("Loading"));
  })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Nothing here yet").within(hero)));
  // The search text has a no-break space between the two words. With a plain space it would be
  // another string, and a check for absence would pass whatever the page shows.
  EXPECT_FALSE(t.exists(By::textContaining("one\u00A0shuffle")));
  EXPECT_FALSE(t.exists(By::textContaining("0 tracks")));
  EXPECT_FALSE(t.exists(By::text("Shuffle everything")));
  EXPECT_FALSE(t.exists(By::text("Play recently added")));
  // The rows say they are empty and offer nothing to open or reroll.
  EXPECT_TRUE(t.exists(By::text("Nothing played yet")));
  EXPECT_FALSE(t.exists(By::text("See all")));
  EXPECT_FALSE(t.exists(By::text("Reroll")));
  t.settle();
  t.savePng("home-empty.png");
  t.tap(By::label("Add music"));
  // Comparing the whole list checks two things at once: the tap opened settings exactly once, and
  // it asked for the "sources" row.
  EXPECT_EQ(opened, (std::vector<std::optional<std::string>>{"sources"}));
}

TEST_F(HomeTest, CountsOneTrackAndOneAlbumInTheSingular) {
  auto state = folderLibrary({{"Blue Hours", "Ada Lane"}});
  view::Tester t(provided(state, HomeScreen{.memory = base::make<HomeMemory>()}), {.size = {1280, 900}});
  // The separator straight after "1 track" is what proves the singular: "1 tracks" contains "1
  // track" too, but not "1 track" followed by a space and the dot.
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::textContaining("1 track \u00B7 1 album \u00B7 from music")); }))
      << ::testing::PrintToString(t.texts());
  t.setRoot(provided(state, RecentAlbumsScreen{.kind = RecentKind::added}));
  EXPECT_TRUE(shows(t, [&] { return t.exists(By::text("1 album")); })) << ::testing::PrintToString(t.texts());
}

TEST_F(HomeTest, TheRecentAlbumsPagesListWhatCameAndSayWhenNothingPlayed) {
  auto state = folderLibrary({{"Blue Hours", "Ada Lane"}, {"Second", "B"}});
  view::Tester t(provided(state, RecentAlbumsScreen{.kind = RecentKind::added}), {.size = {1100, 700}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("2 albums")); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Recently added")));
  EXPECT_TRUE(t.exists(By::text("Blue Hours")));
  EXPECT_FALSE(t.exists(By::label("Add to playlist")));  // adding needs the program's play actions
  t.savePng("recent_added.png");
  t.setRoot(provided(state, RecentAlbumsScreen{.kind = RecentKind::played}));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Nothing played yet")); }))
      << ::testing::PrintToString(t.texts());
  // An empty list takes the plural, so only a count of exactly one reads "album".
  EXPECT_TRUE(t.exists(By::text("0 albums")));
}

/// Remembers what the play actions were asked for.
class RecordedPlays final : public fx::PlayRunner {
 public:
  // Nothing is loaded or played here. The loader is kept uncalled, so a test can run it later and
  // look at the tracks it would have played. Both lists grow by one on each call, so the same
  // index in each belongs to the same request.
  void run(view::Context&, fx::PlayAction action, fx::TrackLoader load, std::string label, std::optional<std::string>,
           std::set<std::string>) override {
    asked.emplace_back(action, std::move(label));
    loaders.push_back(std::move(load));
  }
  std::vector<std::pair<fx::PlayAction, std::string>> asked;
  std::vector<fx::TrackLoader> loaders;
};

TEST_F(HomeTest, CardsOpenTheirPagesAndTheRecentPageAddsToAPlaylistThroughThePlayActions) {
  auto state = folderLibrary({{"Blue Hours", "Ada Lane"}});
  auto playlists = base::make<state::PlaylistsStore>(music_.preferences());
  // Created without tracks, which is why its card is looked up below as "Road trip, 0 tracks".
  await(playlists->create(state->library(), "Road trip", std::nullopt));
  auto screens = std::make_shared<shell::Screens>();
  // The album and playlist pages only print the title they were given, so finding "Page of Blue
  // Hours" shows both that a page opened and that it got the right album.
  screens->album = [](view::Context&, kz::Album album) -> view::View {
    return view::Box{.fill = theme::builtInTheme().colors.panel, .child = view::Text{"Page of " + album->title, {}}};
  };
  screens->playlist = [](view::Context&, kz::Playlist playlist) -> view::View {
    return view::Box{.fill = theme::builtInTheme().colors.panel, .child = view::Text{"Page of " + playlist->title, {}}};
  };
  screens->albumMenu = [](view::Context&, kz::Album album) {
    return std::vector<fx::FxMenuEntry>{{.label = "Menu of " + album->title, .onTap = [] {}}};
  };
  auto plays = std::make_shared<RecordedPlays>();
  // The services sit outside the overlay and the navigator, so menus and pages opened from the
  // child find them as well as the child does. The route's builder takes its own copy of the
  // child, because it can run after this function has returned and its parameter is gone.
  auto page = [&](view::View child) {
    return provided(
        state, view::ProvideService<shell::Screens>{
                   .service = screens,
                   .child = view::ProvideService<state::PlaylistsStore>{
                       .service = playlists,
                       .child = view::ProvideService<fx::PlayRunner>{
                           .service = plays,
                           .child = view::Overlay{
                               .child = view::Navigator{
                                   .initial = view::Route{.builder = [child](view::Context&) { return child; }}}}}}});
  };
  // The random row would show the album a second time.
  await(music_.settings->setHomeShown(state::HomeSection::random, false));
  view::Tester t(page(HomeScreen{.memory = base::make<HomeMemory>()}), {.size = {1280, 900}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::label("Blue Hours, Ada Lane")); }))
      << ::testing::PrintToString(t.texts());
  t.secondaryTap(By::label("Blue Hours, Ada Lane"));
  t.settle();
  EXPECT_TRUE(t.exists(By::text("Menu of Blue Hours")));
  t.key("Escape");
  t.settle();
  t.tap(By::label("Blue Hours, Ada Lane"));
  t.settle();
  EXPECT_TRUE(t.exists(By::text("Page of Blue Hours")));

  // A fresh navigator each time: the page opened last is not left on top. The keyboard reaches the card too: its
  // menu opens with the menu key, and Enter opens its page.
  t.setRoot(view::Box{});
  t.setRoot(page(HomeScreen{.memory = base::make<HomeMemory>()}));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::label("Blue Hours, Ada Lane")); }));
  // Walks up from the focused element to the nearest ancestor with semantics, since the element
  // that takes focus need not be the one that carries the label. With nothing focused the result
  // is an empty string, which matches no card.
  const auto focusedLabel = [&] {
    for (const view::Element* e = t.stage().focused() ? t.stage().focused()->element() : nullptr; e; e = e->parent())
      if (e->semantics()) return e->semantics()->label;
    return std::string();
  };
  // Tabs until the card has focus, so the test does not depend on how many controls come before
  // it. Forty presses bound the loop if the card can never be reached, and the assertion after it
  // then fails with the label where focus ended.
  for (int i = 0; i < 40 && focusedLabel() != "Blue Hours, Ada Lane"; ++i) t.key("Tab");
  ASSERT_EQ(focusedLabel(), "Blue Hours, Ada Lane");
  t.settle();
  t.key("Menu");
  t.settle();
  EXPECT_TRUE(t.exists(By::text("Menu of Blue Hours")));
  t.key("Escape");
  t.settle();
  t.key("Return");
  t.settle();
  EXPECT_TRUE(t.exists(By::text("Page of Blue Hours")));

  // The empty root is needed again: the card tapped next lies on Home, and the album page opened
  // by the Return key would otherwise still cover it.
  t.setRoot(view::Box{});
  t.setRoot(page(HomeScreen{.memory = base::make<HomeMemory>()}));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::label("Road trip, 0 tracks")); }))
      << ::testing::PrintToString(t.texts());
  t.tap(By::label("Road trip, 0 tracks"));
  t.settle();
  EXPECT_TRUE(t.exists(By::text("Page of Road trip")));

  t.setRoot(view::Box{});
  t.setRoot(page(RecentAlbumsScreen{.kind = RecentKind::added}));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::label("Add to playlist")); })) << ::testing::PrintToString(t.texts());
  t.tap(By::label("Add to playlist"));
  // The size is asserted first because the next line reads the first entry. The label that goes
  // with the request is the page's title.
  ASSERT_EQ(plays->asked.size(), 1u);
  EXPECT_EQ(plays->asked[0], std::pair(fx::PlayAction::addToPlaylist, std::string("Recently added")));
}

TEST_F(HomeTest, AContinueCardPlaysItsBookThroughTheProgramsBookPlay) {
  auto state = folderLibrary({{"Chapters", "Ada Lane"}});
  const auto tracks = await(state->library()->tracks(std::nullopt));
  // The book is put together by hand around the folder's real track, so its id, "book1", differs
  // from any album id the library gave. Finding that id in the request shows that the card passes
  // on the book itself.
  const books::ShelfBook shelved{
      .book = {.id = "book1", .title = "Chapters", .author = "Ada Lane", .files = tracks.toVector()},
      .place = {.file = 0, .at = 1}};
  std::vector<std::pair<std::string, std::size_t>> asked;
  auto screens = std::make_shared<shell::Screens>();
  // Keeps the album's id and the number of files. One album with one track was added, so the
  // expected entry is "book1" with 1.
  screens->playBook = [&](view::Context&, kz::Album album, kz::TrackList files) {
    asked.emplace_back(album->id, files.size());
  };
  view::Tester t(
      provided(state, view::ProvideService<shell::Screens>{.service = screens, .child = ContinueCard{.book = shelved}}),
      {.size = {400, 400}});
  t.settle();
  t.hover(By::text("Chapters"));
  t.settle();
  t.tap(By::label("Play Chapters"));
  // One way for every book play, so a book that cannot be played says so wherever its play button is.
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::size_t>>{{"book1", 1}}));
}

TEST_F(HomeTest, APlaylistCardPlaysOnlyTheTracksOfTheSelectedLibraries) {
  // Added before folderLibrary adds "music", so the state below has two folders with one track
  // each.
  music_.addFolder("jazz", {{"Blue Hours", "Ada Lane"}});
  auto state = folderLibrary({{"Loud", "Zed"}});
  auto library = state->library();
  const auto tracks = await(library->tracks(std::nullopt));
  ASSERT_EQ(tracks.size(), 2u);
  std::vector<std::string> ids;
  for (const auto& track : tracks) ids.push_back(track->id);
  auto playlists = base::make<state::PlaylistsStore>(music_.preferences());
  // The playlist holds both tracks, one from each folder. Only then can the play below show that
  // the filter left one out.
  await(playlists->create(library, "Road trip", std::nullopt, ids));
  await(playlists->load(library, true));
  // Only the jazz folder is chosen.
  const auto libraries = library->libraries();
  ASSERT_EQ(libraries.size(), 2u);
  // Found by its title and not by position, so the order in which the library lists its folders
  // does not matter.
  const auto loud =
      std::find_if(tracks.begin(), tracks.end(), [](const kz::Track& track) { return track->title == "Song of Loud"; });
  ASSERT_NE(loud, tracks.end());
  // With nothing chosen yet, both libraries count. Toggling the one that holds "Song of Loud"
  // takes it out and leaves jazz alone, and the assertion below makes sure a selection really
  // exists before the page is built.
  music_.filter->toggle((*loud)->library, libraries);
  ASSERT_TRUE(music_.filter->selection());

  auto plays = std::make_shared<RecordedPlays>();
  view::Tester t(provided(state,
                          view::ProvideService<state::PlaylistsStore>{
                              .service = playlists,
                              .child =
                                  view::ProvideService<fx::PlayRunner>{
                                      .service = plays, .child = HomeScreen{.memory = base::make<HomeMemory>()}}}),
                 {.size = {1280, 900}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Road trip")); })) << ::testing::PrintToString(t.texts());
  t.hover(By::text("Road trip"));
  t.settle();
  t.tap(By::label("Play Road trip"));
  ASSERT_EQ(plays->loaders.size(), 1u);
  // Runs the recorded loader as the player would. Of the playlist's two tracks only the one from
  // the jazz folder may come back, so "Song of Blue Hours" is the whole result.
  const auto played = await(plays->loaders[0]());
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played.vector().front()->title, "Song of Blue Hours");
}

TEST_F(HomeTest, InTheShellHomeKeepsItsTextAndButtonsInsideTheWindowAtEveryWidth) {
  auto state = folderLibrary({{"Blue Hours", "Ada Lane"},
                              {"夜の雨", "佐藤"},
                              {"A Very Long Album Title That Goes On And On Past Any Card", "Someone With A Long Name"},
                              {"Fourth", "D"}});
  auto screens = std::make_shared<shell::Screens>();
  // Home takes its memory from the shell's page memory here, where the other tests make one
  // themselves.
  screens->sections[state::NavSection::home] = [](view::Context&, shell::PageMemory& memory) {
    return view::View(HomeScreen{.memory = memory.get<HomeMemory>()});
  };
  // An empty view is enough, as this test never leaves Home.
  screens->sections[state::NavSection::albums] = [](view::Context&, shell::PageMemory&) { return view::View(); };
  view::Tester t(
      provided(state, view::ProvideService<shell::Screens>{.service = screens,
                                                           .child = view::Overlay{.child = shell::LibraryShell{}}}),
      {.size = {1440, 900}});
  // The same window is resized from wide to narrow, so each later size also checks that a page
  // already on screen lays itself out again.
  for (auto [size, name] : {std::pair{view::Size{1440, 900}, "wide"}, std::pair{view::Size{800, 600}, "small"},
                            std::pair{view::Size{360, 640}, "narrow"}}) {
    t.resize(size);
    ASSERT_TRUE(shows(t, [&] { return t.exists(By::textContaining("4 tracks")) && !t.exists(By::label("Loading")); }))
        << name << ::testing::PrintToString(t.texts());
    t.settle();
    t.savePng(std::string("home-in-shell-") + name + ".png");
    for (auto label : {"Shuffle everything", "Play recently added"}) {
      // Both edges are checked, as a row of pills can run out of the window on the right or slip
      // under what stands on the left. At a width of 360 a pill has to end at 352 or before and
      // start at 68 or after.
      const auto pill = t.rectOf(By::text(label));
      EXPECT_LE(pill.right(), size.width - 8) << name << " " << label;
      EXPECT_GE(pill.x, 68) << name << " " << label;
    }
    // This link can appear once for each row that has albums, so every match is measured.
    for (auto* pill : t.all(By::text("See all"))) EXPECT_LE(pill->globalRect().right(), size.width - 8) << name;
  }
}

TEST(HomeRows, RandomPickSurvivesUntilRerollOrSelectionAndFillsUp) {
  HomeMemory memory;
  std::vector<kz::Album> listed;
  for (int i = 0; i < 20; ++i) listed.push_back(album("a" + std::to_string(i)));
  // Twenty albums are listed and twelve picked, which leaves eight spare ones for the refill
  // below.
  const auto first = pickRandom(memory, randomPickKey(0, "null"), listed);
  ASSERT_EQ(first.size(), 12u);
  // The same key keeps the pick, also when the list comes in another order.
  std::vector<kz::Album> reversed(listed.rbegin(), listed.rend());
  // The comparison includes the order: the pick keeps its own order and does not follow the
  // reversed list.
  EXPECT_EQ(pickRandom(memory, randomPickKey(0, "null"), reversed), first);
  // A kept album that was deleted is filled up from the others.
  std::vector<kz::Album> fewer;
  for (const auto& a : listed)
    if (a->id != first[0]->id) fewer.push_back(a);
  // Nineteen albums remain, and eleven of them were in the pick. Those eleven keep their order and
  // move up one place, and one album from the spare ones takes the twelfth place at the end.
  const auto filled = pickRandom(memory, randomPickKey(0, "null"), fewer);
  ASSERT_EQ(filled.size(), 12u);
  EXPECT_EQ(std::vector(filled.begin(), filled.begin() + 11), std::vector(first.begin() + 1, first.end()));
  // The generation is not part of the pick key, but it is part of the row key.
  EXPECT_EQ(randomPickKey(0, "s~1"), "0:s~1");
  // Generations 1 and 2 give different row keys, so a changed library can load the row again while
  // the pick key, and with it the pick, stays the same. The line below shows that the last part of
  // the added row's key counts too.
  EXPECT_NE(randomRowKey(0, 1, "null", ""), randomRowKey(0, 2, "null", ""));
  EXPECT_NE(addedRowKey(1, "null", ""), addedRowKey(1, "null", "f~1"));
}

/// Home's hero over a real player that plays into no device.
class HeroPlayTest : public playback::ServiceTest {
 protected:
  support::FolderLibrary music_;
};

TEST_F(HeroPlayTest, ShuffleEverythingPlaysTheCollection) {
  music_.addFolder("music", {{"Blue Hours", "Ada Lane"}, {"Second", "B"}});
  auto state = music_.appState;
  // The hero stands alone here, without the page around it. Unlike in HomeTest a player service is
  // provided and no library filter, so the whole collection is what gets shuffled.
  view::View hero = Hero{.library = state->library(), .memory = base::make<HomeMemory>()};
  hero = view::ProvideService<view::PictureCache>{
      .service = base::make<view::PictureCache>(view::PictureCache::Options{}), .child = hero};
  hero = view::ProvideService<state::AppSettings>{.service = music_.settings, .child = hero};
  hero = view::ProvideService<playback::PlayerService>{.service = service_, .child = hero};
  view::Tester t(view::ProvideService<app::AppState>{.service = state, .child = hero}, {.size = {1280, 500}});
  // The predicate pumps the view each time it is asked: the load finishes on the loop, but its
  // figures are only on screen after a pump.
  ASSERT_TRUE(base::runUntil(
      [&] {
        t.pump();
        return t.exists(By::textContaining("2 tracks"));
      },
      30s))
      << ::testing::PrintToString(t.texts());
  t.tap(By::text("Shuffle everything"));
  // The tap only starts the work. The tracks still have to be loaded before the player has
  // entries, so the queue is waited for in the same way.
  ASSERT_TRUE(base::runUntil(
      [&] {
        t.pump();
        return !service_->entries().empty();
      },
      30s));
  EXPECT_EQ(service_->contextLabel(), "Everything");
}

TEST(HomeHero, FiguresReadAsPeopleWriteThem) {
  // No names give an empty text and not a lone "from". With three names the commas stop before the
  // last, which is joined by "and".
  EXPECT_EQ(fromNames({}), "");
  EXPECT_EQ(fromNames({"Music"}), "from Music");
  EXPECT_EQ(fromNames({"A", "B", "C"}), "from A, B and C");
}

TEST(HomeBooks, TimeLeftCountsTheSpeedAndNeverGoesBelowZero) {
  books::Book book{.id = "b", .title = "Book"};
  // Two files of ten minutes each, so the whole book lasts twenty minutes at normal speed.
  for (int i = 0; i < 2; ++i)
    book.files.push_back(kz::Track(kz::TrackData{.id = "t" + std::to_string(i), .duration = std::chrono::minutes(10)}));
  struct Case {
    books::BookPlace place;
    std::chrono::milliseconds left;
  };
  // Time left is the rest of the current file plus the files after it, divided by the speed. Four
  // minutes into the first file leaves 6 + 10 = 16. Two minutes into the second leaves 8, or 4 at
  // double speed. Speeds of 0 and -1 count as normal speed, so 8 stays 8. An offset of 40 minutes
  // lies past the file's end and gives 0, not -30.
  const std::vector<Case> cases = {
      {{.file = 0, .offset = std::chrono::minutes(4)}, std::chrono::minutes(16)},
      {{.file = 1, .offset = std::chrono::minutes(2), .speed = 2}, std::chrono::minutes(4)},
      {{.file = 1, .offset = std::chrono::minutes(2), .speed = 0}, std::chrono::minutes(8)},
      {{.file = 1, .offset = std::chrono::minutes(2), .speed = -1}, std::chrono::minutes(8)},
      {{.file = 1, .offset = std::chrono::minutes(40)}, std::chrono::minutes(0)},
  };
  for (const auto& c : cases) EXPECT_EQ(timeLeft(book, c.place), c.left) << c.place.file << " " << c.place.speed;
  EXPECT_EQ(bookLeftLabel(std::chrono::seconds(59)), "Under a minute left");
  EXPECT_EQ(bookLeftLabel(std::chrono::minutes(90)), "1h 30min left");
}

TEST_F(HomeTest, AnUnreachableChosenServerCoversThePageAndShowAllSourcesClearsIt) {
  // A saved server on a port where nothing listens, its library the only one chosen.
  auto server = base::json::parse(R"([{"id":"subsonic:127.0.0.1:9/","kind":"subsonic","tag":"s","name":"Attic",
      "url":"http://ann:pw@127.0.0.1:9","user":"ann"}])");
  // The server has to be saved before the reload, and the state taken after it, for the state to
  // start out knowing this server.
  await(music_.preferences()->setText("servers", server.dump()));
  music_.reload();
  auto state = folderLibrary({{"Blue Hours", "Ada Lane"}});
  music_.filter->useSource(state->filterKey());
  auto all = state->library()->libraries();
  // The server never answered, so the state's list does not have its library. It is added by hand,
  // under the server's tag "s" and a library id, to give the filter a full list to choose from.
  all.push_back({.id = "s~1", .name = "Music"});
  music_.filter->only({{.id = "s~1", .name = "Music"}}, all);
  ASSERT_FALSE(state->servers().empty());
  // These three checks pin down the case the panel is for: a server is saved, it has no backend,
  // and a selection points at it. If one failed, a missing panel below would have another cause.
  ASSERT_FALSE(state->servers().front()->backend());
  ASSERT_TRUE(music_.filter->selection()) << state->filterKey();

  view::Tester t(provided(state, NoSourcePanel{}), {.size = {900, 640}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Can't reach Attic on 127.0.0.1")); }))
      << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("http://127.0.0.1:9")));
  EXPECT_FALSE(t.exists(By::textContaining("pw")));
  t.settle();
  t.savePng("no_source.png");
  t.tap(By::text("Show all sources"));
  t.pump();
  // No selection means every source counts. The server is as unreachable as before, so the panel
  // goes away because nothing depends on that server alone any more.
  EXPECT_EQ(music_.filter->selection(), std::nullopt);
  EXPECT_FALSE(t.exists(By::text("Can't reach Attic on 127.0.0.1")));
}

TEST_F(HomeTest, ASignedOutKzServerOffersSignInWhichBringsItsMusicBack) {
  support::KzStandIn server;
  const auto library = server.addLibrary("Music");
  const auto token = server.addAccount("ann", "a long password", true);
  auto state = folderLibrary({{"Blue Hours", "Ada Lane"}});
  await(state->connections().connectKzServer(server.base(), token, nullptr, server.key(), "ann"));
  ASSERT_EQ(state->servers().size(), 1u);
  // Held from before the sign-out to the end of the test, so the last checks look at the same
  // saved server and would notice if signing in had made a second one.
  const auto source = state->servers().front();
  // A library's id in the combined list is the server's tag, a "~" and the id the server itself
  // uses. The filter only matches if the id is built the same way.
  const kz::Library chosen{.id = source->saved.tag + "~" + library, .name = "Music"};
  music_.filter->only({chosen}, state->library()->libraries());
  // An empty answer means the sign-out had no error to report.
  ASSERT_EQ(await(state->connections().signOutKzServer(source)), std::nullopt);
  ASSERT_TRUE(source->signedOut);

  // The panel sits inside a root navigator and an overlay because its "Sign in" opens a dialog
  // over it.
  view::Tester t(
      provided(state, view::Overlay{.child = view::Navigator{.initial = {.builder = [](view::Context&) -> view::View {
                                                               return NoSourcePanel{};
                                                             }},
                                                             .root = true}}),
      {.size = {900, 700}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Signed out of Home Music")); }))
      << ::testing::PrintToString(t.texts());
  EXPECT_FALSE(t.exists(By::text("Retry"))) << "a retry cannot sign in again";
  t.tap(By::text("Sign in"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Sign in to Home Music")); }))
      << ::testing::PrintToString(t.texts());
  t.tap(By::label("Password"));
  t.advance(base::Duration(500));
  t.type("a long password");
  // The panel behind the dialog has a "Sign in" of its own, so the search is limited to the
  // dialog.
  t.tap(By::text("Sign in").within(By::type<sources::AddServerDialog>()));
  // The sign-in's timers follow the test clock: it moves along with real time here.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  // Goes on until the backend is back and the panel has gone, or thirty seconds of real time have
  // passed. Each turn gives the real loop up to 20 ms for the server's answer, then moves the test
  // clock on by 100 ms.
  while (!(source->backend() && !t.exists(By::text("Signed out of Home Music"))) &&
         std::chrono::steady_clock::now() < deadline) {
    (void)base::runUntil([&] { return source->backend() != nullptr; }, base::Duration(20));
    t.advance(base::Duration(100), base::Duration(100));
  }
  // The loop also ends at its deadline, so the condition is asserted once more.
  ASSERT_TRUE(source->backend() && !t.exists(By::text("Signed out of Home Music")))
      << ::testing::PrintToString(t.texts());
  EXPECT_FALSE(source->signedOut);
  EXPECT_EQ(state->servers().size(), 1u) << "the sign-in takes the saved server's place";
}

}  // namespace
}  // namespace ui::home
