// The search palette's dialog over a real folder library and a real player that plays into no device: one search
// per pause in typing, a failure shown before the prompt, Enter on each kind of hit with each modifier, the library
// chip and the kinds' tabs from the keyboard, and the picker that adds to a playlist and keeps its plus when an add
// fails or the playlist takes none of the tracks.
#include "ui/search/search_palette.hpp"

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "playback/service_fixture.hpp"
#include "state/playlists_store.hpp"
#include "state/saved_radios.hpp"
#include "state/turned_off.hpp"
#include "support/folder_library.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "ui/play/play_screens.hpp"
#include "ui/search/hit_actions.hpp"
#include "ui/search/result_row.hpp"
#include "view/box.hpp"
#include "view/navigator.hpp"
#include "view/overlay.hpp"
#include "view/picture.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace ui::search {
namespace {

using namespace std::chrono_literals;
using view::By;
using view::Modifiers;
using view::View;

/// A source whose search answers one album for any text but "broken", for which it fails; it keeps every text it
/// was asked for.
class ScriptedSearch : public support::FakeSource {
 public:
  base::Task<kz::SearchResults> search(std::string query, int, kz::LibraryFilter) override {
    asked.push_back(query);
    if (query == "broken") throw std::runtime_error("The server took too long to answer.");
    co_return kz::SearchResults{.albums = {kz::Album(kz::AlbumData{.id = "b1", .title = "Blue Hours"})}};
  }
  std::vector<std::string> asked;
};

/// A page with one button that opens the palette with the page's context.
struct Page {
  std::function<void(view::Context&)> onTap;
  View build(view::Context& c) const {
    return view::Box{.align = view::Alignment::topLeft(),
                     .fill = theme::builtInTheme().colors.base,
                     .child = fx::FxPill{.label = "Search", .onTap = [&c, f = onTap] { f(c); }}};
  }
};

class SearchPaletteTest : public playback::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    music_.addFolder("music", {{"Blue Hours", "Ada Lane"}, {"Night Train", "Bo Reed"}});
    playlists_ = base::make<state::PlaylistsStore>(music_.preferences());
    radios_ = base::make<state::SavedRadios>(music_.preferences());
    turnedOff_ = base::make<state::TurnedOff>(music_.preferences());
    turnedOff_->useBackend(*library(), false);
  }

  std::shared_ptr<core::CombinedBackend> library() { return music_.appState->library(); }

  /// Pages that only name what they show.
  static std::shared_ptr<shell::Screens> screens() {
    auto out = std::make_shared<shell::Screens>();
    const auto page = [](std::string name) { return View(view::Text{name, theme::builtInTheme().body}); };
    out->artist = [page](view::Context&, kz::Artist artist) { return page(artist->name); };
    out->album = [page](view::Context&, kz::Album album) { return page(album->title); };
    out->playlist = [page](view::Context&, kz::Playlist playlist) { return page(playlist->title); };
    return out;
  }

  /// The page under a navigator with the services the palette and the play actions read.
  View provided(SearchPaletteOptions options) {
    View child = view::Navigator{.initial = {.builder = [options](view::Context&) -> View {
                                   return fx::UprightToasts{.child = Page{[options](view::Context& c) {
                                                              base::spawn(showSearchPalette(c, options));
                                                            }}};
                                 }},
                                 .root = true};
    child = view::Overlay{.child = child};
    child = view::ProvideService<shell::Screens>{.service = screens(), .child = child};
    child = view::ProvideService<view::PictureCache>{
        .service = base::make<view::PictureCache>(view::PictureCache::Options{}), .child = child};
    child = view::ProvideService<::shell::PlayScreens>{.service = play::playScreens(), .child = child};
    child = view::ProvideService<state::PlaylistsStore>{.service = playlists_, .child = child};
    child = view::ProvideService<state::SavedRadios>{.service = radios_, .child = child};
    child = view::ProvideService<state::TurnedOff>{.service = turnedOff_, .child = child};
    child = view::ProvideService<state::LibraryFilter>{.service = music_.filter, .child = child};
    child = view::ProvideService<state::AppSettings>{.service = music_.settings, .child = child};
    child = view::ProvideService<playback::PlayerService>{.service = service_, .child = child};
    return view::ProvideService<app::AppState>{.service = music_.appState, .child = child};
  }

  /// Runs the loop and draws what changed until `done`; the test clock stands still meanwhile, as each frame
  /// paints the blurred backdrop of the open dialog again.
  bool until(view::Tester& t, const std::function<bool()>& done) {
    return base::runUntil(
        [&] {
          t.pump();
          return done();
        },
        30s);
  }

  /// Moves the test clock past the pause after typing and past the dialog's entrance or exit, in a few frames.
  void later(view::Tester& t) { t.advance(400ms, 400ms); }

  /// Opens the palette and types the query; true once the hit named `hit` shows.
  bool searched(view::Tester& t, const std::string& query, const std::string& hit) {
    t.tap(By::text("Search"));
    later(t);
    if (!t.exists(By::text("All"))) return false;
    t.type(query);
    later(t);
    return until(t, [&] { return t.exists(By::text(hit)); });
  }

  std::vector<std::string> queued() {
    std::vector<std::string> titles;
    for (const auto& entry : service_->entries()) titles.push_back(entry.track->title);
    return titles;
  }

  /// The icon shown by the add button of the row whose button says `tip`.
  std::vector<std::string> addIcon(view::Tester& t, const std::string& tip) {
    for (auto* element : t.all(By::type<fx::FxIconButton>()))
      if (const auto* button = element->view().as<fx::FxIconButton>(); button && button->tooltip == tip)
        return button->icon.paths;
    return {};
  }

  support::FolderLibrary music_;
  std::shared_ptr<state::PlaylistsStore> playlists_;
  std::shared_ptr<state::SavedRadios> radios_;
  std::shared_ptr<state::TurnedOff> turnedOff_;
};

TEST_F(SearchPaletteTest, QuickTypingSearchesOnceAndAFailureShowsInPlaceOfThePrompt) {
  auto scripted = std::make_shared<ScriptedSearch>();
  library()->setSources(scripted, {});
  view::Tester t(provided({}), {.size = {760, 560}});
  t.tap(By::text("Search"));
  later(t);
  ASSERT_TRUE(t.exists(By::text("Type to search across every library.")));

  // A first search that fails shows its error, not the prompt of an empty palette.
  t.type("broken");
  later(t);
  ASSERT_TRUE(until(t, [&] { return t.exists(By::textContaining("took too long")); }))
      << ::testing::PrintToString(t.texts());
  EXPECT_FALSE(t.exists(By::text("Type to search across every library.")));
  EXPECT_EQ(scripted->asked, std::vector<std::string>{"broken"});
  for (int i = 0; i < 6; ++i) t.key("BackSpace");
  t.pump();
  ASSERT_TRUE(t.exists(By::text("Type to search across every library.")));

  // Letters typed less than 180 ms apart make one search, for the text as it stands after the last one.
  scripted->asked.clear();
  for (const auto* letter : {"b", "l", "u"}) {
    t.type(letter);
    t.advance(100ms, 50ms);
  }
  EXPECT_TRUE(scripted->asked.empty());
  t.advance(100ms, 100ms);
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("Blue Hours")); })) << ::testing::PrintToString(t.texts());
  EXPECT_EQ(scripted->asked, std::vector<std::string>{"blu"});
  t.savePng("palette.png");
}

TEST_F(SearchPaletteTest, EnterActsOnEachKindOfHitWithEachModifier) {
  const auto tracks = base::runSync(library()->tracks(std::nullopt), 20s).toVector();
  std::vector<std::string> ids;
  for (const auto& track : tracks) ids.push_back(track->id);
  base::runSync(playlists_->create(library(), "Road mix", std::nullopt, ids), 20s);
  std::vector<std::string> opened;
  SearchPaletteOptions base{.openPage = [&](shell::PageView, std::string name) { opened.push_back(name); }};

  struct Case {
    SearchScope scope;
    std::string query, hit;
    Modifiers held;
    /// Given how many entries the queue held before the key.
    std::function<bool(std::size_t)> done;
    std::string what;
  };
  const Case cases[] = {
      {SearchScope::artists,
       "ada",
       "Ada Lane",
       {},
       [&](std::size_t) { return opened == std::vector<std::string>{"artist"}; },
       "an artist opens"},
      {SearchScope::albums,
       "blue",
       "Blue Hours",
       {},
       [&](std::size_t) { return opened.size() == 2 && opened.back() == "album"; },
       "an album opens"},
      {SearchScope::playlists,
       "road",
       "Road mix",
       {},
       [&](std::size_t) { return opened.size() == 3 && opened.back() == "playlist"; },
       "a playlist opens"},
      {SearchScope::tracks,
       "night",
       "Song of Night Train",
       {},
       [&](std::size_t) { return queued() == std::vector<std::string>{"Song of Night Train"}; },
       "a track plays in its album"},
      {SearchScope::albums,
       "blue",
       "Blue Hours",
       {.shift = true},
       [&](std::size_t before) { return queued().size() == before + 1 && queued().back() == "Song of Blue Hours"; },
       "Shift queues"},
      {SearchScope::playlists,
       "road",
       "Road mix",
       {.control = true},
       // The playlist's entries go in after the entry that was playing, then their copies further on leave, and
       // only then does the player move to the first of them: wait for that move, or the next case counts from a
       // queue that is still changing.
       [&](std::size_t) {
         const auto current = service_->currentEntry();
         return service_->contextLabel() == "Road mix" && current && current->from == "Road mix";
       },
       "Ctrl plays a playlist"},
      {SearchScope::tracks,
       "blue",
       "Song of Blue Hours",
       {.alt = true},
       [&](std::size_t before) { return queued().size() == before + 1; },
       "Alt plays next"},
      {SearchScope::albums,
       "night",
       "Night Train",
       {.control = true},
       [&](std::size_t) {
         return std::ranges::any_of(radios_->all(),
                                    [](const state::SavedRadio& r) { return r.seed.kind == kz::RadioKind::album; });
       },
       "Ctrl starts an album's radio"},
  };
  for (const auto& c : cases) {
    auto options = base;
    options.scope = c.scope;
    view::Tester t(provided(options), {.size = {760, 560}});
    ASSERT_TRUE(searched(t, c.query, c.hit)) << c.what << ": " << ::testing::PrintToString(t.texts());
    const auto before = queued().size();
    t.key("Return", c.held);
    EXPECT_TRUE(until(t, [&] { return c.done(before); }))
        << c.what << ": " << ::testing::PrintToString(queued()) << " after " << before << " entries";
    // Every action taken by key closes the palette.
    later(t);
    EXPECT_FALSE(t.exists(By::text("All"))) << c.what;
  }
}

TEST_F(SearchPaletteTest, TheFooterKeepsItsCountAndShowsOnlyTheHintsThatFitWholeBesideIt) {
  // Two folders make the count its longest, "… results in 2 libraries"; an album's hints then take the most room,
  // and the narrowest window with a full palette leaves them the least.
  music_.addFolder("more", {{"Blue Moon", "Cy Dale"}});
  view::Tester t(provided({}), {.size = {720, 700}});
  ASSERT_TRUE(searched(t, "Blue", "Blue Hours"));
  const auto count = t.rectOf(By::textContaining("results in 2 libraries"));
  const auto hints = t.all(By::type<KeyHint>());
  ASSERT_FALSE(hints.empty());
  EXPECT_TRUE(t.exists(By::text("move")));
  constexpr double kLeastGap = 12;
  for (const auto* hint : hints)
    EXPECT_LE(hint->globalRect().right() + kLeastGap, count.left()) << hint->view().as<KeyHint>()->label;
  // With two libraries searched, a reader hears each row's library in its name.
  for (const auto& [title, source] : {std::pair{"Blue Hours", "music"}, std::pair{"Blue Moon", "more"}}) {
    const auto& row = t.one(By::matching(
        [title](const view::Element& e) {
          const auto* said = e.view().as<view::Semantics>();
          return said && said->role == view::Role::listItem && said->label.starts_with(title);
        },
        title));
    EXPECT_TRUE(row.semantics()->label.ends_with(std::string(", in ") + source)) << row.semantics()->label;
  }
}

// The controls beside the query field are reached from the keyboard: Ctrl+Tab takes the focus round the library chip
// and the kinds' tabs, Enter or Space presses the one focused, and plain Tab still moves to the next kind, taking a
// focused tab's focus along so that a reader hears the kind shown.
TEST_F(SearchPaletteTest, CtrlTabReachesTheLibraryChipAndTheKindsWhichTheKeyboardPresses) {
  music_.addFolder("more", {{"Blue Moon", "Cy Dale"}});
  const auto all = library()->libraries();
  ASSERT_EQ(all.size(), 2u);
  const auto music = std::ranges::find_if(all, [](const kz::Library& l) { return l.name == "music"; });
  ASSERT_NE(music, all.end());
  music_.filter->only({*music}, all);
  view::Tester t(provided({}), {.size = {900, 700}});
  // With a hit selected, so that Enter on a control is seen to press it rather than act on the hit.
  ASSERT_TRUE(searched(t, "blue", "Blue Hours"));
  const auto focused = [&] {
    const auto* said = t.focusedSemantics();
    return said ? said->label : std::string("(nothing)");
  };
  const auto tab = [](const std::string& name) {
    return By::matching(
        [name](const view::Element& e) {
          const auto* said = e.view().as<view::Semantics>();
          return said && said->role == view::Role::tab && said->label == name;
        },
        "tab " + name);
  };
  const auto selected = [&](const std::string& name) { return t.one(tab(name)).semantics()->selected == true; };
  ASSERT_EQ(focused(), "Search");

  std::vector<std::string> walked;
  for (int i = 0; i < 12 && (walked.empty() || walked.back() != "Search"); ++i) {
    t.key("Tab", {.control = true});
    walked.push_back(focused());
  }
  EXPECT_EQ(walked,
            (std::vector<std::string>{"music", "All", "Artists", "Albums", "Tracks", "Playlists", "Radios", "Search"}));
  // The tabs are one tab list to assistive technology, with the current kind selected.
  const auto& list = t.one(By::matching(
      [](const view::Element& e) {
        const auto* said = e.view().as<view::Semantics>();
        return said && said->role == view::Role::tabList;
      },
      "tab list"));
  EXPECT_EQ(list.semantics()->label, "Show");
  EXPECT_EQ(t.count(By::label("Albums").within(
                By::matching([&](const view::Element& e) { return &e == &list; }, "the tab list"))),
            1u);
  EXPECT_TRUE(selected("All"));

  // Backwards from the field comes to the last tab; Enter there picks its kind and leaves the focus on it.
  t.key("Tab", {.shift = true, .control = true});
  ASSERT_EQ(focused(), "Radios");
  t.key("Return");
  EXPECT_TRUE(selected("Radios"));
  EXPECT_FALSE(selected("All"));
  EXPECT_EQ(focused(), "Radios");
  // Tab goes on to the next kind, round to the first, and the focus goes with it; Space picks a kind too.
  t.key("Tab");
  t.pump();
  EXPECT_TRUE(selected("All"));
  EXPECT_EQ(focused(), "All");
  t.key("Tab", {.control = true});
  t.key("space");
  EXPECT_TRUE(selected("Artists"));

  // The chip switches between the libraries on in the sidebar and every library, by Space and by Enter.
  for (int i = 0; i < 12 && focused() != "music"; ++i) t.key("Tab", {.control = true});
  ASSERT_EQ(focused(), "music");
  t.savePng("palette_keyboard.png");
  t.key("space");
  t.pump();
  EXPECT_EQ(focused(), "All libraries");
  t.key("Return");
  t.pump();
  EXPECT_EQ(focused(), "music");

  // A click picks a kind as well, and leaves the focus in the query field, where typing goes on.
  t.tap(tab("Tracks"));
  EXPECT_TRUE(selected("Tracks"));
  EXPECT_EQ(focused(), "Search");
}

TEST_F(SearchPaletteTest, TheTabRowStaysInsideTheCardGivingUpTheHintBeforeAPageTabIsShortened) {
  const auto withRole = [](view::Role role) {
    return By::matching(
        [role](const view::Element& e) {
          const auto* semantics = e.view().as<view::Semantics>();
          return semantics && semantics->role == role;
        },
        "role");
  };
  struct Case {
    std::string name;
    bool hint;
    bool shortened;
  };
  for (const auto& c :
       {Case{"Mix", true, false}, Case{"Songs for the long drive home through the hills", false, true}}) {
    SCOPED_TRACE(c.name);
    const SearchHere here{.name = c.name, .tracks = [] { return kz::TrackList{}; }};
    view::Tester t(provided({.here = here}), {.size = {900, 600}});
    t.tap(By::text("Search"));
    later(t);
    ASSERT_TRUE(t.exists(By::text("All")));
    const auto card = t.rectOf(withRole(view::Role::dialog));
    for (auto* tab : t.all(withRole(view::Role::tab))) {
      EXPECT_GE(tab->globalRect().left(), card.left()) << tab->view().as<view::Semantics>()->label;
      EXPECT_LE(tab->globalRect().right(), card.right()) << tab->view().as<view::Semantics>()->label;
    }
    EXPECT_EQ(t.exists(By::text("to filter")), c.hint);
    if (c.hint) EXPECT_LE(t.rectOf(By::text("to filter")).right(), card.right());
    const auto label = "In " + c.name;
    const auto full = view::measureText(label, theme::builtInTheme().small.withSize(12.5).withWeight(500)).width;
    EXPECT_EQ(t.rectOf(By::text(label)).width < full - 1, c.shortened);
    t.savePng(c.hint ? "palette_short_here.png" : "palette_long_here.png");
  }
  // A narrow palette scrolls its tabs instead; the chosen one is in view.
  const SearchHere here{.name = "Mix", .tracks = [] { return kz::TrackList{}; }};
  view::Tester t(provided({.scope = SearchScope::radios, .here = here}), {.size = {400, 640}});
  t.tap(By::text("Search"));
  later(t);
  const auto card = t.rectOf(withRole(view::Role::dialog));
  EXPECT_LE(t.rectOf(By::label("Radios")).right(), card.right());
  t.savePng("palette_narrow_tabs.png");
}

TEST_F(SearchPaletteTest, TheAddPickerMarksOnlyAddsThatWorked) {
  const auto mix = base::runSync(playlists_->create(library(), "Mix", std::nullopt, {}), 20s);
  int added = 0;
  {
    view::Tester t(provided({.addTo = mix, .onAdded = [&] { ++added; }}), {.size = {760, 560}});
    ASSERT_TRUE(searched(t, "bl", "Blue Hours")) << ::testing::PrintToString(t.texts());
    EXPECT_EQ(addIcon(t, "Add to Mix"), fx::namedIcon("plus").paths);
    t.key("Return");
    ASSERT_TRUE(until(t, [&] { return t.exists(By::text("Added to \"Mix\"")); }))
        << ::testing::PrintToString(t.texts());
    EXPECT_EQ(addIcon(t, "Add to Mix"), fx::namedIcon("check").paths);
    EXPECT_EQ(added, 1);
    EXPECT_EQ(base::runSync(library()->playlistItems(mix->id), 20s).size(), 1u);
    // The picker stays open for more.
    EXPECT_TRUE(t.exists(By::text("All")));
  }

  // A playlist the library cannot add to: the row says why and keeps its plus, and nothing runs after it.
  const kz::Playlist gone(kz::PlaylistData{.id = mix->id + "404", .title = "Gone"});
  view::Tester t(provided({.addTo = gone, .onAdded = [&] { ++added; }}), {.size = {760, 560}});
  ASSERT_TRUE(searched(t, "bl", "Blue Hours"));
  t.key("Return");
  ASSERT_TRUE(until(t, [&] { return t.exists(By::textContaining("Could not")); }))
      << ::testing::PrintToString(t.texts());
  EXPECT_EQ(addIcon(t, "Add to Gone"), fx::namedIcon("plus").paths);
  EXPECT_EQ(added, 1);
  t.savePng("palette_add.png");

  // A playlist of another source takes none of the folders' tracks: the add says so, as a failure.
  const kz::Playlist far(kz::PlaylistData{.id = "s1~p1", .title = "Far"});
  const auto blue = base::runSync(library()->search("Blue", 6, std::nullopt), 20s).albums;
  ASSERT_FALSE(blue.empty());
  const auto refused = base::runSync(addHitTo({.appState = music_.appState, .playlists = playlists_}, playlists_,
                                              std::nullopt, far, Hit::ofAlbum(blue.front())),
                                     20s);
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->added);
  EXPECT_EQ(refused->message, "\"Far\" only holds tracks from where it lives, and these are elsewhere.");
}

}  // namespace
}  // namespace ui::search
