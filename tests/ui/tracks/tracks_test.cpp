// The track lists over a real folder library: the Tracks page with its sort kept in the settings, selecting with
// Control and Shift, the row and selection menus, the keys, ratings that a source refuses, and the Starred page.
#include <map>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "base/loop.hpp"
#include "core/combined_backend.hpp"
#include "state/app_settings.hpp"
#include "state/library_filter.hpp"
#include "state/library_listings.hpp"
#include "state/playlists_store.hpp"
#include "state/ratings_store.hpp"
#include "state/smart_playlists.hpp"
#include "state/turned_off.hpp"
#include "support/library_page.hpp"
#include "theme/fx_theme.hpp"
#include "ui/browse/navigation.hpp"
#include "ui/fx/item_entries.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "ui/fx/track_row.hpp"
#include "ui/shell/screens.hpp"
#include "ui/tracks/favorites_screen.hpp"
#include "ui/tracks/history_list.hpp"
#include "ui/tracks/item_menus.hpp"
#include "ui/tracks/track_list.hpp"
#include "ui/tracks/track_menus.hpp"
#include "ui/tracks/tracks_screen.hpp"
#include "view/box.hpp"
#include "view/navigator.hpp"
#include "view/overlay.hpp"
#include "view/picture.hpp"
#include "view/provide.hpp"
#include "view/scroll.hpp"
#include "view/semantics.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace ui::tracks {
namespace {

using namespace std::chrono_literals;
using view::By;

// Gives back an empty answer as a task. The editSmartPlaylist callback returns it from a plain
// lambda, so that lambda's own body has run as soon as it is called, whenever the task itself is
// run.
base::Task<std::optional<kz::Playlist>> noPlaylist() { co_return std::nullopt; }

/// Lets a test build menus with a live context.
struct Probe {
  // Called on every build with the live context. Tests assign the menus they build to locals
  // captured by reference, so those locals hold something just after the first pump, and must
  // outlive the view.
  std::function<void(view::Context&)> use;
  view::View build(view::Context& context) const {
    use(context);
    return view::Box{};
  }
};

// Flattens a menu to its labels, with "|" for a divider, so that one comparison checks the
// entries, their order and their grouping: {"Play", divider, "Rate"} becomes {"Play", "|",
// "Rate"}.
std::vector<std::string> labelsOf(const std::vector<fx::FxMenuEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.divider ? "|" : e.label);
  return out;
}

// Adds to the library page fixture one ratings store, put around the view under test, and toasts
// for messages. Tests drive the page by pointer and keys and then read the same store, the
// settings or the library to see what reached them.
class TracksTest : public support::LibraryPageTest {
 protected:
  // The ratings service goes around the child first and the toast host around both. The store
  // handed out is the member ratings_, which is why a rating made in the view can be checked
  // through it.
  view::View around(view::View child) override {
    child = view::ProvideService<state::RatingsStore>{.service = ratings_, .child = std::move(child)};
    return fx::UprightToasts{.child = std::move(child)};
  }

  // Waits for the library's answer and copies it into a vector. The order is the library's own and
  // has nothing to do with the sort a page shows.
  std::vector<kz::Track> allTracks() {
    return base::runSync(music_.appState->library()->tracks(std::nullopt)).toVector();
  }

  /// A press on the row showing `text`, with Control or Shift held.
  void pressRow(view::Tester& t, const std::string& text, view::Modifiers modifiers = {}) {
    const auto at = t.rectOf(By::text(text)).center();
    t.moveTo(at);
    // The down event is built by hand so that it can carry the modifiers; the pointer has already
    // been moved to the spot, and the release below completes the press.
    t.stage().dispatchPointer({.kind = view::PointerKind::down,
                               .position = at,
                               .button = view::Button::primary,
                               .pressed = true,
                               .modifiers = modifiers});
    t.release(at);
    // Moves the clock past the 350 ms in which a second press on the same track would play it, so
    // that two calls in a row stay two separate presses.
    t.advance(400ms);
  }

  // Created with the fixture, so each test starts with a store of its own.
  std::shared_ptr<state::RatingsStore> ratings_ = base::make<state::RatingsStore>();
};

// Tracks in the folder library are titled "Song of " and their album's name, so this is the title
// of the track on the long-named album, which also sorts first.
const std::string kLong = "Song of A Very Long Album Title That Goes On And On Past Every Column Of The Row";

// Walks one page through genre facet, sort, selection, rating and grid. Each step starts from the
// state the previous one left (sort direction, anchor, tracks turned off), so steps can't be moved
// or dropped on their own.
TEST_F(TracksTest, TheTracksPageSortsSelectsAndActsOnTheSelection) {
  music_.addFolder(
      "music", {{"Blue Hours", "Ada Lane", "Jazz", "1994"},
                {"夜の雨", "佐藤", "Rock", "2003"},
                {"A Very Long Album Title That Goes On And On Past Every Column Of The Row", "Zed", "rock", "2011"}});
  view::Tester t(provided(TracksScreen{}), {.size = {1440, 900}});
  // Indexes for the expectations below, not the shown order: ascending by title the page gives
  // kLong ("Song of A…"), then [0] ("Song of B…"), then [1].
  const std::vector<std::string> titles{"Song of Blue Hours", "Song of 夜の雨", kLong};
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Song of 夜の雨")); })) << ::testing::PrintToString(t.texts());
  // The page shows the number of tracks it lists; the same figure drops to 1 once the genre
  // narrows the list.
  EXPECT_TRUE(t.exists(By::text("3")));
  EXPECT_EQ(titlesAmong(t, titles), (std::vector<std::string>{kLong, titles[0], titles[1]}));

  // The genre facet narrows the list by the tracks' (and albums') genres, any spelling of a chosen one passing.
  ASSERT_TRUE(shows(t, [&] {
    // This body runs again until it succeeds, because the genres may not have been read yet. When
    // "Jazz" isn't offered, Escape closes the menu, so that the next try's tap opens it afresh.
    t.tap(By::label("Genre"));
    t.settle();
    const bool open = t.exists(By::text("Jazz"));
    if (!open) t.key("Escape");
    return open;
  }));
  t.tap(By::text("Jazz"));
  t.settle();
  t.key("Escape");
  t.settle();
  EXPECT_EQ(titlesAmong(t, titles), (std::vector<std::string>{titles[0]}));
  EXPECT_TRUE(t.exists(By::text("1")));
  t.tap(By::label("Clear Genre"));
  t.settle();
  EXPECT_EQ(titlesAmong(t, titles).size(), 3u);

  // The title header turns the sort around and keeps it.
  t.tap(By::text("TITLE"));
  t.settle();
  EXPECT_EQ(titlesAmong(t, titles), (std::vector<std::string>{titles[1], titles[0], kLong}));
  // The sort is kept under the page's key, "tracks", and written as column and direction. A click
  // on the column already sorted by turns the direction round.
  EXPECT_EQ(state::textOf(music_.settings->trackSortFor("tracks", {})), "title:desc");

  // A right-click on an unselected row selects it alone and opens the track's menu.
  t.secondaryTap(By::text(titles[0]));
  t.settle();
  EXPECT_TRUE(t.exists(By::text("Play next")));
  EXPECT_TRUE(t.exists(By::text("Turn off")));
  EXPECT_FALSE(t.exists(By::text("Turn off 2 tracks")));
  t.key("Escape");
  t.settle();

  // Control adds a row, Shift takes the range from the anchor; the menu of a selected row is the selection's.
  pressRow(t, titles[1]);
  // The list now runs [1], [0], kLong. The plain press selects [1] alone and this one adds kLong,
  // which leaves [0] between them unselected and makes a selection of two.
  pressRow(t, kLong, {.control = true});
  t.secondaryTap(By::text(kLong));
  t.settle();
  EXPECT_TRUE(t.exists(By::text("Turn off 2 tracks"))) << ::testing::PrintToString(t.texts());
  t.key("Escape");
  t.settle();
  // The Control press moved the anchor to kLong, so Shift on [1] takes all three rows. Had the
  // anchor stayed on [1], the range would be that one row.
  pressRow(t, titles[1], {.shift = true});
  t.secondaryTap(By::text(titles[0]));
  t.settle();
  EXPECT_TRUE(t.exists(By::text("Turn off 3 tracks")));
  t.tap(By::text("Turn off 3 tracks"));
  t.settle();
  // Each of the three rows carries its own mark, which shows that the entry acted on the whole
  // selection and not just on the row under the pointer.
  EXPECT_EQ(t.count(By::text("OFF")), 3u);
  t.savePng("tracks-list.png");
  // Assistive technology reads a row as its title and artist and hears that it is selected.
  const auto spoken = [&](const std::string& label) -> const view::Semantics* {
    // Looks the element up anew on each call, since a redraw may replace it, and gives null when
    // no element has the label. Callers assert that it isn't null before they read through it.
    const auto found = t.all(By::label(label));
    return found.empty() ? nullptr : found.front()->semantics();
  };
  ASSERT_NE(spoken("Song of Blue Hours, Ada Lane"), nullptr) << ::testing::PrintToString(t.texts());
  EXPECT_EQ(spoken("Song of Blue Hours, Ada Lane")->role, view::Role::listItem);
  // The selection has outlived both the menu and the turning off. The value is optional: an
  // element that can't be selected has none, which differs from a row that says false.
  EXPECT_EQ(spoken("Song of Blue Hours, Ada Lane")->selected, std::optional(true));

  // L rates the selection five stars, and again clears it, in the store and in the library.
  ASSERT_TRUE(t.key("l"));
  const auto tracks = allTracks();
  // Ratings run to 10, two points to a star, so five stars are 10 (and 7 would be three and a
  // half).
  ASSERT_TRUE(shows(t, [&] {
    return std::all_of(tracks.begin(), tracks.end(),
                       [&](const kz::Track& x) { return ratings_->ratingOf(x->id) == 10; });
  }));
  // The library is waited for separately: the value in the store doesn't show by itself that the
  // source has taken it.
  ASSERT_TRUE(
      shows(t, [&] { return base::runSync(music_.appState->library()->favoriteTracks(std::nullopt)).size() == 3; }));
  ASSERT_TRUE(t.key("l"));
  // All selected tracks are at five stars now, and that is what makes the same key clear them to
  // 0.
  ASSERT_TRUE(shows(t, [&] {
    return std::all_of(tracks.begin(), tracks.end(),
                       [&](const kz::Track& x) { return ratings_->ratingOf(x->id) == 0; });
  }));

  // Switching to the grid forgets the selection and keeps the choice.
  t.tap(By::label("Grid"));
  t.settle();
  EXPECT_TRUE(music_.settings->gridFor("tracks", false));
  // The tile puts artist and album on one line, which tells the grid apart from the list.
  EXPECT_TRUE(t.exists(By::text("Ada Lane \u00B7 Blue Hours"))) << ::testing::PrintToString(t.texts());
  t.resize({800, 600});
  t.settle();
  t.savePng("tracks-grid-narrow.png");
  t.tap(By::label("List"));
  t.settle();
  t.secondaryTap(By::text(titles[0]));
  t.settle();
  // All three tracks are still turned off, so a selection that had survived the grid would give
  // "Turn on 3 tracks". The right-click selected one row, and the menu speaks of that one.
  EXPECT_FALSE(t.exists(By::text("Turn on 3 tracks")));
  EXPECT_TRUE(t.exists(By::text("Turn on")));
  ASSERT_NE(spoken(kLong + ", Zed"), nullptr);
  // The other row reports false and not an absent value: it can be selected but isn't.
  EXPECT_EQ(spoken(kLong + ", Zed")->selected, std::optional(false));
  t.savePng("tracks-list-narrow.png");
}

// Uses a hand-made list instead of the page, so that it can hold a track the library doesn't have
// and count the calls of onChanged. The list isn't built again when the selection changes; the
// selection object itself is checked.
TEST_F(TracksTest, KeysActOnTheSelectionAndARefusedRatingRollsBack) {
  music_.addFolder("music", {{"Blue Hours", "Ada Lane", "Jazz", "1994"}});
  auto tracks = allTracks();
  ASSERT_EQ(tracks.size(), 1u);
  // An item the folder source cannot rate.
  tracks.push_back(kz::Track(kz::TrackData{.id = "f~x1", .title = "Refused", .artistName = "Nobody", .rating = 4}));
  // Shared by the key handler and by every tile's callbacks, so that a press on a row and a key on
  // the list act on one selection.
  auto selection = std::make_shared<state::TrackSelection>();
  std::vector<std::string> played;
  // Makes the tile for one row and is used twice, by the scrolled items to draw and by
  // TrackListKeys to act on a row from the keyboard. Both routes thus end in the same callbacks.
  // `tracks` and `played` are captured by reference and are declared before the tester, so they
  // outlive it.
  auto tileAt = [&, selection](std::size_t i) {
    // A copy held by this function, which is why the callbacks below capture it by value: a
    // reference to it would dangle after the return.
    const auto track = tracks[i];
    return TrackTile{.track = track,
                     .number = static_cast<int>(i) + 1,
                     .selected = selection->contains(track),
                     .onPlay = [&played, track] { played.push_back(track->id); },
                     .onSelect = [selection, &tracks, track](
                                     bool ctrl, bool shift) { selection->click(tracks, track, ctrl, shift); },
                     .selectedTracks = [selection, &tracks] { return selection->of(tracks); }};
  };
  // Counts changes of the selection that the keys report. Presses on a row go through onSelect
  // instead and don't count here.
  int changed = 0;
  auto list = [&]() -> view::View {
    return TrackListKeys{
        .selection = selection,
        .tracks = kz::TrackList(tracks),
        .tileAt = tileAt,
        .onChanged = [&changed] { ++changed; },
        .child =
            view::Scroll{.segments = {view::Items{
                             .count = tracks.size(),
                             .extent = kRowExtent,
                             .builder = [tileAt](view::Context&, std::size_t i) -> view::View { return tileAt(i); }}}}};
  };
  view::Tester t(provided(list()), {.size = {1000, 400}});
  t.pump();
  // Nothing is selected and the list has no focus: keys pass on.
  EXPECT_FALSE(t.key("Return"));
  // The press selects the row and gives the list the focus, without which the keys below would
  // pass on as Return just did.
  pressRow(t, "Song of Blue Hours");
  // A key the list has no use for is reported as unhandled, so that others can have it, even with
  // a row selected.
  EXPECT_FALSE(t.key("x"));
  ASSERT_TRUE(t.key("Return"));
  EXPECT_EQ(played, (std::vector<std::string>{tracks[0]->id}));
  // Two presses on one track within 350 ms play it.
  const auto at = t.rectOf(By::text("Song of Blue Hours")).center();
  // pressRow let 400 ms go by, so this tap begins a new pair, and the next one, 100 ms later,
  // completes it. One play is added to the one from Return, which gives two.
  t.tapAt(at);
  t.advance(100ms);
  t.tapAt(at);
  EXPECT_EQ(played.size(), 2u);

  // The menu key and Shift+F10 open the selected row's menu under the row, as a right click would; F10 alone
  // does not.
  struct MenuKey {
    // A key press and whether it is expected to open the menu; the same flag is what t.key()
    // should return, since an unused key isn't handled.
    std::string key;
    view::Modifiers modifiers;
    bool opens;
  };
  for (const auto& [key, modifiers, opens] :
       {MenuKey{"Menu", {}, true}, MenuKey{"F10", {.shift = true}, true}, MenuKey{"F10", {}, false}}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(t.key(key, modifiers), opens);
    t.settle();
    ASSERT_EQ(t.exists(By::text("Play next")), opens) << ::testing::PrintToString(t.texts());
    // No menu came up, so there is nothing to measure or close.
    if (!opens) continue;
    // The row's own place is the reference: the first entry has to lie within two row heights of
    // it, which a menu opened at the pointer or in a corner of the window would miss in a taller
    // list.
    EXPECT_NEAR(t.rectOf(By::text("Play next")).y, t.rectOf(By::text("Song of Blue Hours")).y, kRowExtent * 2);
    t.key("Escape");
    t.settle();
    EXPECT_FALSE(t.exists(By::text("Play next")));
  }

  ASSERT_TRUE(t.key("a", {.control = true}));
  // Selecting everything is reported once and not once for each row. The count of 1 also shows
  // that the presses and menu keys before it reported nothing.
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(selection->size(), 2u);
  // The two ratings differ and aren't both at five stars, so the key sets 10 on both. The library
  // then accepts the first and refuses the second.
  ASSERT_TRUE(t.key("l"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Could not save the rating: Cannot rate x1")); }))
      << ::testing::PrintToString(t.texts());
  // One refusal doesn't undo the rest of the selection: the accepted track stays at 10, while the
  // refused one is back at 4, the rating it came with.
  EXPECT_EQ(ratings_->ratingOf(tracks[0]->id), 10);
  EXPECT_EQ(ratings_->ratingOf("f~x1", 4), 4);

  // A drag from a row of the selection (pressed with Shift, which keeps the range) carries the whole selection.
  const auto from = t.rectOf(By::text("Refused")).center();
  t.moveTo(from);
  t.stage().dispatchPointer({.kind = view::PointerKind::down,
                             .position = from,
                             .button = view::Button::primary,
                             .pressed = true,
                             .modifiers = {.shift = true}});
  t.pump();
  // Moves in eight steps of (10, 6) up to (80, 48), the point of the release below, so that the
  // press grows into a drag. The label is checked before the release, while the rows are still
  // being carried.
  for (int step = 1; step <= 8; ++step) t.moveTo(from + view::Point{10.0 * step, 6.0 * step});
  EXPECT_TRUE(t.exists(By::text("2 tracks"))) << ::testing::PrintToString(t.texts());
  t.release(from + view::Point{80, 48});
}

// Differs from the test before in that every change of the selection replaces the root view. The
// focus has to survive those rebuilds, just as it has to on a page.
TEST_F(TracksTest, TheKeyboardAloneReachesSelectsPlaysAndOpensTheMenuOfARow) {
  music_.addFolder("music", {{"Amber", "Ada Lane", "Jazz", "1994"},
                             {"Birch", "Bo Reed", "Rock", "2003"},
                             {"Cedar", "Cy Moss", "Rock", "2011"}});
  const auto tracks = allTracks();
  ASSERT_EQ(tracks.size(), 3u);
  auto selection = std::make_shared<state::TrackSelection>();
  std::vector<std::string> played;
  // The list as a page holds it, built again whenever its selection changes.
  view::Tester* tester = nullptr;
  // Declared empty and filled further down, because redraw needs the list, the list needs tileAt,
  // and tileAt needs redraw. The lambdas capture it by reference, so they see the later value.
  std::function<view::View()> list;
  // Follows the `tester` pointer, which is null until the tester exists. It must therefore not run
  // during the tester's construction.
  const auto redraw = [&] { tester->setRoot(provided(list())); };
  auto tileAt = [&](std::size_t i) {
    const auto& track = tracks[i];
    return TrackTile{.track = track,
                     .number = static_cast<int>(i) + 1,
                     .selected = selection->contains(track),
                     .onPlay = [&played, track] { played.push_back(track->title); },
                     .onSelect =
                         [&, track](bool ctrl, bool shift) {
                           selection->click(tracks, track, ctrl, shift);
                           // The tile's `selected` flag is taken when the tile is built, so the
                           // list has to be built again for the row to show the click.
                           redraw();
                         },
                     .selectedTracks = [&] { return selection->of(tracks); }};
  };
  list = [&]() -> view::View {
    return TrackListKeys{
        .selection = selection,
        .tracks = kz::TrackList(tracks),
        .tileAt = tileAt,
        .onChanged = redraw,
        .child =
            view::Scroll{.segments = {view::Items{
                             .count = tracks.size(),
                             .extent = kRowExtent,
                             .builder = [tileAt](view::Context&, std::size_t i) -> view::View { return tileAt(i); }}}}};
  };
  view::Tester t(provided(list()), {.size = {1000, 400}});
  // Has to come before the first key or press, since any change of the selection calls redraw.
  tester = &t;
  t.pump();
  const auto focused = [&] {
    const auto* node = t.focusedSemantics();
    return node ? node->label : std::string("none");
  };
  // The titles come in the order of the list and not of the selecting: Cedar first and then
  // Shift+Up to Birch reads as Birch, Cedar.
  const auto selected = [&] {
    std::vector<std::string> titles;
    for (const auto& track : selection->of(tracks)) titles.push_back(track->title);
    return titles;
  };
  // Tab lands on a row, heard by its title and artist, and makes it the selection.
  ASSERT_TRUE(t.key("Tab"));
  t.settle();
  EXPECT_EQ(focused(), "Song of Amber, Ada Lane");
  // The focus alone selects the row; no Enter or space was needed.
  EXPECT_EQ(selected(), std::vector<std::string>{"Song of Amber"});
  struct Step {
    std::string key;
    view::Modifiers modifiers;
    std::string focus;
    std::vector<std::string> selection;
  };
  // Each step continues from the one before. Shift+Up, for instance, works from the anchor on
  // Cedar and gives Birch and Cedar; the plain Up after it moves on from the focused Birch and
  // leaves Amber alone selected.
  for (const auto& [key, modifiers, focus, chosen] : {
           // The arrows move the focus and the selection; at the end the key is still the list's.
           Step{"Down", {}, "Song of Birch, Bo Reed", {"Song of Birch"}},
           Step{"Down", {}, "Song of Cedar, Cy Moss", {"Song of Cedar"}},
           Step{"Down", {}, "Song of Cedar, Cy Moss", {"Song of Cedar"}},
           // Shift stretches the selection from its anchor.
           Step{"Up", {.shift = true}, "Song of Birch, Bo Reed", {"Song of Birch", "Song of Cedar"}},
           Step{"Up", {}, "Song of Amber, Ada Lane", {"Song of Amber"}},
           Step{"Down", {}, "Song of Birch, Bo Reed", {"Song of Birch"}},
           // Right moves into the row's stars and Escape comes back; the selection stays.
           Step{"Right", {}, "Rating", {"Song of Birch"}},
           Step{"Escape", {}, "Song of Birch, Bo Reed", {"Song of Birch"}},
       }) {
    SCOPED_TRACE(key + " to " + focus);
    // Handled even where nothing moves: the third Down, on the last row, must not fall through to
    // whatever surrounds the list.
    EXPECT_TRUE(t.key(key, modifiers));
    t.settle();
    EXPECT_EQ(focused(), focus);
    EXPECT_EQ(selected(), chosen);
  }
  t.savePng("tracks-row-focus.png");
  // The stars' arrows rate, and they keep the focus while their steps redraw the row.
  ASSERT_TRUE(t.key("Right"));
  // The first Right entered the stars. This one and the next raise the rating from 0 to 2, and
  // Left takes it back to 1, which is half a star.
  ASSERT_TRUE(t.key("Right"));
  ASSERT_TRUE(t.key("Right"));
  ASSERT_TRUE(t.key("Left"));
  t.settle();
  EXPECT_EQ(ratings_->ratingOf(tracks[1]->id), 1);
  // The rating has its own focus inside the row, and it must not jump back to the row when the new
  // value redraws it.
  EXPECT_EQ(focused(), "Rating");
  ASSERT_TRUE(t.key("Escape"));
  t.settle();
  EXPECT_EQ(focused(), "Song of Birch, Bo Reed");
  // The menu key opens the focused row's menu under it, and Enter plays the row.
  ASSERT_TRUE(t.key("F10", {.shift = true}));
  t.settle();
  ASSERT_TRUE(t.exists(By::text("Play next"))) << ::testing::PrintToString(t.texts());
  EXPECT_NEAR(t.rectOf(By::text("Play next")).y, t.rectOf(By::text("Song of Birch")).y, kRowExtent * 2);
  t.key("Escape");
  t.settle();
  ASSERT_TRUE(t.key("Return"));
  // The list of plays holds this one entry, so none of the arrows, selections or menu keys before
  // it played anything.
  EXPECT_EQ(played, std::vector<std::string>{"Song of Birch"});
}

// Uses the real page, with enough rows that a tab stop for each would be noticed. The focus and
// the sort carry over from one part to the next.
TEST_F(TracksTest, TheHeaderAndTheListAreOneTabStopEachAndTheHeaderSortsFromTheKeys) {
  std::vector<support::AlbumFile> albums;
  for (const std::string name : {"Amber", "Birch", "Cedar", "Dune", "Elm", "Fern", "Gale", "Heath", "Ivy", "Juniper"})
    albums.push_back({name, "Artist of " + name, "Jazz", "1994"});
  music_.addFolder("music", albums);
  view::Tester t(provided(TracksScreen{}), {.size = {1440, 900}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Song of Juniper")); }));
  const auto focused = [&] {
    const auto* node = t.focusedSemantics();
    return node ? node->label : std::string("none");
  };
  // Other elements can have the same label as a column, so the role is checked too. No such header
  // gives an empty value, which is different from a header that says it isn't sorted by.
  const auto sortOf = [&](const std::string& column) {
    for (auto* e : t.all(By::label(column)))
      if (const auto* said = e->semantics(); said && said->role == view::Role::columnHeader) return said->sort;
    return std::optional<view::SortOrder>();
  };

  // Every drawn column reads as a column header, with the sort in force.
  std::vector<std::string> headers;
  for (auto* e : t.all(By::matching(
           [](const view::Element& e) { return e.semantics() && e.semantics()->role == view::Role::columnHeader; },
           "column header")))
    headers.push_back(e->semantics()->label);
  // Compares the complete list, so a column that is added, hidden or moved changes it.
  EXPECT_EQ(headers, (std::vector<std::string>{"Title", "Album", "Format", "Rating", "Time"}));
  EXPECT_EQ(sortOf("Title"), view::SortOrder::ascending);
  EXPECT_EQ(sortOf("Format"), view::SortOrder::none);

  // Tab stops once on the header, at the sorted column, and once on the list, at its first row, which it selects.
  const auto stops = t.tabCycle();
  // Counts by part of the label: "Song of" matches every row, so a result of 1 means that the ten
  // rows share one stop.
  const auto count = [&](const std::string& part) {
    return std::count_if(stops.begin(), stops.end(),
                         [&](const std::string& stop) { return stop.find(part) != std::string::npos; });
  };
  EXPECT_EQ(count("Song of"), 1) << ::testing::PrintToString(stops);
  EXPECT_EQ(count("Title"), 1) << ::testing::PrintToString(stops);
  EXPECT_EQ(count("Album"), 0) << ::testing::PrintToString(stops);
  const auto header = std::find(stops.begin(), stops.end(), "Title");
  ASSERT_NE(header, stops.end());
  // header[1] is read below, so the header must not be the last stop in the cycle.
  ASSERT_NE(header + 1, stops.end());
  EXPECT_EQ(header[1], "Song of Amber, Artist of Amber");
  // Bounds the whole page. Ten rows with one stop for the row and one for its stars would reach 20
  // by themselves.
  EXPECT_LT(stops.size(), 20u) << ::testing::PrintToString(stops);

  // From the header: the arrows go between the columns, Enter sorts as a click does and turns the direction round.
  while (focused() != "Title") ASSERT_TRUE(t.key("Tab"));
  for (const auto& [key, to] : std::vector<std::pair<std::string, std::string>>{{"Right", "Album"},
                                                                                {"Right", "Format"},
                                                                                {"End", "Time"},
                                                                                {"Right", "Time"},
                                                                                {"Home", "Title"},
                                                                                {"Left", "Title"},
                                                                                {"Right", "Album"}}) {
    SCOPED_TRACE(key);
    // At either end the focus stays where it is and the key still counts as handled: Right on Time
    // gives Time, and Left on Title gives Title.
    EXPECT_TRUE(t.key(key));
    t.settle();
    EXPECT_EQ(focused(), to);
  }
  t.savePng("tracks-header-focus.png");
  ASSERT_TRUE(t.key("Return"));
  t.settle();
  // A column that wasn't sorted by starts ascending; space on it again, below, gives descending.
  // The focus stays on the header although the rows were put in a new order.
  EXPECT_EQ(state::textOf(music_.settings->trackSortFor("tracks", {})), "album:asc");
  EXPECT_EQ(focused(), "Album");
  EXPECT_EQ(sortOf("Album"), view::SortOrder::ascending);
  EXPECT_EQ(sortOf("Title"), view::SortOrder::none);
  ASSERT_TRUE(t.key("space"));
  t.settle();
  EXPECT_EQ(state::textOf(music_.settings->trackSortFor("tracks", {})), "album:desc");
  EXPECT_EQ(sortOf("Album"), view::SortOrder::descending);
  EXPECT_EQ(titlesAmong(t, {"Song of Amber", "Song of Juniper"}),
            (std::vector<std::string>{"Song of Juniper", "Song of Amber"}));
  // Draws the same state at twice the scale for the picture, then goes back, so that the steps
  // below run at the first size.
  t.resize({1440, 900}, 2);
  t.settle();
  t.savePng("tracks-header-focus@2.png");
  t.resize({1440, 900});
  t.settle();

  // The menu key opens the column menu of the focused column, and Escape gives the focus back to it.
  ASSERT_TRUE(t.key("F10", {.shift = true}));
  t.settle();
  ASSERT_TRUE(t.exists(By::text("Hide Album"))) << ::testing::PrintToString(t.texts());
  ASSERT_TRUE(t.key("Escape"));
  t.settle();
  EXPECT_FALSE(t.exists(By::text("Hide Album")));
  EXPECT_EQ(focused(), "Album");

  // Tab comes back to the selected row, sorted to the end now; Shift+Tab from it goes back to the header, at the
  // column now sorted.
  ASSERT_TRUE(t.key("Tab"));
  t.settle();
  // The tab cycle above had selected this row. Sorting by album downwards moved it from first to
  // last, and Tab still finds it by the selection and not by its place.
  EXPECT_EQ(focused(), "Song of Amber, Artist of Amber");
  t.savePng("tracks-row-focus-page.png");
  ASSERT_TRUE(t.key("Tab", {.shift = true}));
  t.settle();
  // The header's stop follows the sort: it was Title when the page opened and is Album now.
  EXPECT_EQ(focused(), "Album");
}

// With 60 rows in a low window the list builds just the rows near sight, so a key that jumps far
// has to bring its target into being before it can be focused. The checks read the built rows and
// expect the target to be fully visible.
TEST_F(TracksTest, HomeEndAndThePageKeysMoveTheFocusAndTheSelectionToRowsNotBuiltYet) {
  constexpr int kCount = 60;
  // Pads to two digits so that the order by title is the order by number: "Album 02" comes before
  // "Album 10", and "Album 2" would not.
  const auto name = [](int i) { return std::string(i < 10 ? "Album 0" : "Album ") + std::to_string(i); };
  std::vector<support::AlbumFile> albums;
  for (int i = 0; i < kCount; ++i) albums.push_back({name(i), "Artist", "Jazz", "1994"});
  music_.addFolder("music", albums);
  view::Tester t(provided(TracksScreen{}), {.size = {1000, 560}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Song of Album 00")); }));
  // Makes sure the last row really isn't built at the start; in a window tall enough for all rows
  // the test would prove nothing.
  ASSERT_FALSE(t.exists(By::text("Song of " + name(kCount - 1))));
  // The place of the focused row and of each selected one.
  const auto rowOf = [&](const std::string& label) {
    // Reads the two digits behind the prefix, so "Song of Album 07, Artist" gives 7. Any other
    // label gives -1, which no expected row equals.
    const std::string prefix = "Song of Album ";
    return label.starts_with(prefix) ? std::stoi(label.substr(prefix.size(), 2)) : -1;
  };
  const auto focused = [&] {
    const auto* node = t.focusedSemantics();
    return node ? rowOf(node->label) : -1;
  };
  // Whether each built row is selected, by place (the list builds only the rows near sight).
  const auto built = [&] {
    std::map<int, bool> rows;
    // Anything that has a selected state is picked up here, and the row number then drops what
    // isn't a track row.
    for (auto* e : t.all(By::matching(
             [](const view::Element& e) { return e.semantics() && e.semantics()->selected.has_value(); }, "row")))
      if (const int row = rowOf(e->semantics()->label); row >= 0) rows[row] = *e->semantics()->selected;
    return rows;
  };
  // True when the built rows from `from` to `to` are selected and no other built row is.
  const auto selects = [&](int from, int to) -> ::testing::AssertionResult {
    // Says nothing about rows that aren't built, and would pass with none at all. The checks of
    // the focus and of the row being in sight make up for that. The first row that disagrees is
    // named in the failure.
    for (const auto& [row, on] : built())
      if (on != (row >= from && row <= to)) return ::testing::AssertionFailure() << "row " << row << " selected " << on;
    return ::testing::AssertionSuccess();
  };
  const auto list = By::type<view::Scroll>();
  const auto inSight = [&](int row) {
    const auto r = t.rectOf(By::text("Song of " + name(row)));
    // Takes the last scrolling view found on the page as the list's own.
    const auto viewport = t.all(list).back()->globalRect();
    return r.top() >= viewport.top() && r.bottom() <= viewport.bottom();
  };
  while (focused() != 0) ASSERT_TRUE(t.key("Tab"));
  t.settle();
  ASSERT_TRUE(selects(0, 0));

  // A page down lands on a row further down within the first screenful; the table counts in those pages.
  ASSERT_TRUE(t.key("Page_Down"));
  t.settle();
  // Measured instead of written down, because it depends on the heights of the rows and of the
  // window.
  const int page = focused();
  ASSERT_GT(page, 3);
  // At most 19 here, so two pages down reach row 38 at most and stay clear of the end; the table
  // can then count in whole pages without hitting it by accident.
  ASSERT_LT(page, kCount / 3);
  struct Step {
    // One key press with the row expected to have the focus afterwards and the other end of the
    // selection.
    std::string key;
    view::Modifiers modifiers;
    int focus;
    // The selection runs from `from` to the focus.
    int from;
  };
  // The focus is already one page down, which is why the first step expects two. Keys at an end
  // stay there: Page_Down on row 59 gives 59. Plain Home between the Shift steps puts the anchor
  // back on row 0, and the final End leaves row 59 selected for the part below.
  for (const auto& [key, modifiers, focus, from] : {
           Step{"Page_Down", {}, 2 * page, 2 * page},
           Step{"Page_Up", {}, page, page},
           Step{"End", {}, kCount - 1, kCount - 1},
           Step{"Page_Down", {}, kCount - 1, kCount - 1},
           Step{"Page_Up", {}, kCount - 1 - page, kCount - 1 - page},
           Step{"Home", {}, 0, 0},
           Step{"Page_Up", {}, 0, 0},
           // Shift stretches the selection from its anchor.
           Step{"End", {.shift = true}, kCount - 1, 0},
           Step{"Home", {}, 0, 0},
           Step{"Page_Down", {.shift = true}, page, 0},
           Step{"End", {}, kCount - 1, kCount - 1},
       }) {
    SCOPED_TRACE(key + (modifiers.shift ? " with Shift" : "") + " to " + std::to_string(focus));
    EXPECT_TRUE(t.key(key, modifiers));
    t.settle();
    EXPECT_EQ(focused(), focus);
    EXPECT_TRUE(selects(std::min(from, focus), std::max(from, focus)));
    EXPECT_TRUE(inSight(focus));
  }
  t.savePng("tracks-end-key.png");

  // Scrolled back to the top, away from the selected last row, Tab from the header comes back to that row, in
  // sight, and leaves the selection as it was.
  ASSERT_TRUE(t.key("Tab", {.shift = true}));
  t.settle();
  // Scrolls up by far more than is needed, so that it ends at the top wherever it began.
  t.scrollAt(t.all(list).back()->globalRect().center(), -20000);
  t.settle();
  // The selected row is gone from the built ones, so Tab below can't simply focus an element that
  // already exists.
  ASSERT_FALSE(t.exists(By::text("Song of " + name(kCount - 1))));
  ASSERT_TRUE(t.key("Tab"));
  t.settle();
  EXPECT_EQ(focused(), kCount - 1);
  EXPECT_TRUE(selects(kCount - 1, kCount - 1));
  EXPECT_TRUE(inSight(kCount - 1));
  t.savePng("tracks-tab-to-selected.png");
}

// Builds menus straight from their functions and compares complete label lists, so a new, missing
// or moved entry shows up.
TEST_F(TracksTest, TheTrackMenuOffersWhatTheTrackHas) {
  music_.addFolder("music", {{"Blue Hours", "Ada Lane", "Jazz", "1994"}});
  const auto real = allTracks().front();
  // The composer "bo" is spelled unlike the artist "Bo" to show that the names are matched
  // whatever their case; "Cy" is the one left to go to.
  const kz::Track credited(kz::TrackData{.id = "f~t900",
                                         .title = "Duet",
                                         .artistName = "Ann & Bo",
                                         .artistId = "f~r1",
                                         .artists = {{.name = "Ann", .id = "f~r1"}, {.name = "Bo", .id = "f~r2"}},
                                         .contributors = {{.role = kz::CreditRole::composer, .name = "bo"},
                                                          {.role = kz::CreditRole::composer, .name = "Cy"}}});
  const kz::Track opened(kz::TrackData{.id = "o~t1", .title = "Opened", .artistName = "Di", .artistId = "o~r1"});
  std::vector<fx::FxMenuEntry> single, duet, fromDesktop, many;
  // The menu functions need a live context, so they run inside the probe's build and leave their
  // results in the four vectors, which are read after the pump.
  view::Tester t(provided(Probe{.use =
                                    [&](view::Context& c) {
                                      single = trackMenu(c, real, {});
                                      duet = trackMenu(c, credited, {.tail = {fx::FxMenuEntry{.label = "Remove"}}});
                                      fromDesktop = trackMenu(c, opened, {});
                                      many = selectionMenuFor(c, {real, credited}, {}, {});
                                    }}),
                 {.size = {400, 300}});
  t.pump();
  EXPECT_EQ(labelsOf(single),
            (std::vector<std::string>{"Play next", "Add to queue", "Add to playlist", "|", "Play", "Start radio",
                                      "Rate", "Turn off", "Go to artist", "Found in\u2026"}));
  // Two credited artists each get their name; a composer who is one of them gets no entry of his own. A track with
  // credits beyond its artists offers them.
  EXPECT_EQ(labelsOf(duet),
            (std::vector<std::string>{"Play next", "Add to queue", "Add to playlist", "|", "Play", "Start radio",
                                      "Rate", "Turn off", "Go to Ann", "Go to Bo", "Go to composer", "Credits\u2026",
                                      "Found in\u2026", "|", "Remove"}));
  // The track names an artist with an id, yet its "o~" menu ends here: no "Go to artist" and no
  // "Found in…".
  EXPECT_EQ(labelsOf(fromDesktop).back(), "Turn off");
  // The entries that make sense for one track, such as the radio and the artist, are absent, and
  // the counts are in the labels.
  EXPECT_EQ(labelsOf(many), (std::vector<std::string>{"Play", "|", "Play next", "Add to queue", "Add to playlist", "|",
                                                      "Rate 2 tracks", "Turn off 2 tracks"}));

  // A turned-off album is offered back before the artist; the track itself wins.
  const auto [album, artist] = fx::offParentsOf(real);
  ASSERT_TRUE(album && artist);
  // Turns off both parents but not the track, so the entry has to choose which of them to offer.
  turnedOff_->set({*album, *artist}, true);
  fx::FxMenuEntry off;
  t.setRoot(provided(
      Probe{.use = [&](view::Context& c) { off = fx::turnOffEntry(c, state::OffItem::track(real), album, artist); }}));
  t.pump();
  EXPECT_EQ(off.label, "Turn on album");
  off.onTap();
  // The label was settled when the entry was built, so it is built again after the tap. With the
  // album back on, the artist is the one parent still off.
  t.setRoot(provided(
      Probe{.use = [&](view::Context& c) { off = fx::turnOffEntry(c, state::OffItem::track(real), album, artist); }}));
  t.pump();
  EXPECT_EQ(off.label, "Turn on artist");
}

TEST_F(TracksTest, EachCreditedArtistOfARowOpensItsOwnPage) {
  music_.addFolder("music", {{"Blue Hours", "Ada Lane"}});
  const kz::Track duet(kz::TrackData{.id = "f~t900",
                                     .title = "Duet",
                                     .artistName = "Ann & Bo",
                                     .artists = {{.name = "Ann", .id = "f~r1"}, {.name = "Bo", .id = "f~r2"}}});
  // Replaces the artist page with a text that holds the artist's name, so that the test can tell
  // which artist was opened.
  auto screens = std::make_shared<shell::Screens>();
  screens->artist = [](view::Context&, kz::Artist artist) {
    return view::View(view::Text{"Page of " + artist->name, theme::builtInTheme().body});
  };
  view::View page = view::Box{.width = 600,
                              .height = 60,
                              .child = TrackTile{.track = duet, .number = 1, .columns = {{state::TrackColumn::title}}}};
  // Opening a page needs a navigator around the row. The builder takes its copy of `page` before
  // the assignment, so the navigator shows the row and not itself.
  page = view::Navigator{.initial = {.builder = [page](view::Context&) { return page; }}, .root = true};
  view::Tester t(provided(view::ProvideService<shell::Screens>{.service = screens, .child = page}),
                 {.size = {640, 200}});
  t.pump();
  // The line as the source gave it, with "Bo" at its end.
  const auto line = t.rectOf(By::text("Ann & Bo"));
  // Three pixels in from the right end of "Ann & Bo" lies on "Bo", so the name under the pointer
  // has to decide and not the line as a whole.
  t.tapAt({line.right() - 3, line.center().y});
  ASSERT_TRUE(shows(t, [&] {
    t.advance(400ms);
    return t.exists(By::text("Page of Bo"));
  })) << ::testing::PrintToString(t.texts());
}

TEST_F(TracksTest, ItemMenusHoldTheEntriesOfTheirKind) {
  music_.addFolder("music", {{"Blue Hours", "Ada Lane", "Jazz", "1994"}});
  const auto album = base::runSync(music_.appState->library()->albums(std::nullopt)).front();
  const auto artist = kz::Artist(kz::ArtistData{.id = "f~r1", .name = "Ada Lane"});
  const auto track = allTracks().front();
  const auto playlist = kz::Playlist(kz::PlaylistData{.id = "f~p1", .title = "Mix"});
  // A smart playlist that belongs to a server; its menu offers neither renaming nor deleting,
  // unlike that of the plain playlist above.
  const auto serverSmart = kz::Playlist(kz::PlaylistData{.id = "s~p2", .title = "Top", .smart = true});
  // A book by its genre, and a playlist of the program's own whose description carries its rules.
  const auto book = kz::Album(kz::AlbumData{.id = "f~b9", .title = "Far Roads", .genres = {"Audiobook"}});
  const auto rules = smart::SmartRules{.sort = smart::SmartSort::mostPlayed};
  // The rules travel as text in the playlist's summary, and that is what makes the menu offer to
  // edit them.
  const auto ruled = kz::Playlist(kz::PlaylistData{.id = "f~p3", .title = "Most played", .summary = rules.summary()});
  // A queued track with a composer credit: with a place to open pages, the menu leads to its people and credits.
  const auto credited = kz::Track(
      kz::TrackData{.id = "f~t77",
                    .title = "Aria",
                    .artistName = "Ada Lane",
                    .artists = {{.name = "Ada Lane", .id = "f~r1"}},
                    .contributors = {{.role = kz::CreditRole::composer, .name = "Johann Bach", .id = "f~r9"}}});
  auto screens = std::make_shared<shell::Screens>();
  std::optional<std::string> edited;
  // Notes which playlist it was asked to edit and answers with none, as if nothing had been
  // changed.
  screens->editSmartPlaylist = [&](view::Context&, kz::Playlist chosen) -> base::Task<std::optional<kz::Playlist>> {
    edited = chosen->title;
    return noPlaylist();
  };
  std::vector<std::vector<std::string>> menus;
  std::vector<fx::FxMenuEntry> ruledMenu;
  // Everything is built in one pass with the same context. The checks below go by position: album,
  // artist, artist with the flag, playlist, server's smart playlist, playing track, book, credited
  // track.
  view::View probe = Probe{.use = [&](view::Context& c) {
    menus = {labelsOf(albumMenu(c, album)),          labelsOf(artistMenu(c, artist)),
             labelsOf(artistMenu(c, artist, true)),  labelsOf(playlistMenu(c, playlist)),
             labelsOf(playlistMenu(c, serverSmart)), labelsOf(nowPlayingMenu(c, track)),
             labelsOf(albumMenu(c, book)),           labelsOf(nowPlayingMenu(c, credited, [] { return nullptr; }))};
    ruledMenu = playlistMenu(c, ruled);
  }};
  probe = view::ProvideService<state::SmartPlaylists>{
      .service = base::make<state::SmartPlaylists>(music_.preferences()), .child = probe};
  probe = view::ProvideService<shell::Screens>{.service = screens, .child = probe};
  view::Tester t(provided(probe), {.size = {400, 300}});
  t.pump();
  // The opening that album and artist menus share; `with` adds the entries of their own to a copy
  // of it.
  const std::vector<std::string> play{"Play",      "Shuffle",      "Start radio",     "|",
                                      "Play next", "Add to queue", "Add to playlist", "|"};
  auto with = [&](std::vector<std::string> head, std::vector<std::string> rest) {
    head.insert(head.end(), rest.begin(), rest.end());
    return head;
  };
  EXPECT_EQ(menus[0], with(play, {"Play as audiobook", "Rate", "Turn off", "Go to artist", "Found in\u2026"}));
  EXPECT_EQ(menus[1], with(play, {"Rate", "Turn off"}));
  // With the flag set, the artist's menu has no radio and can't be turned off.
  EXPECT_EQ(menus[2], (std::vector<std::string>{"Play", "Shuffle", "|", "Play next", "Add to queue", "Add to playlist",
                                                "|", "Rate"}));
  EXPECT_EQ(menus[3], (std::vector<std::string>{"Play", "Shuffle", "|", "Play next", "Add to queue", "|",
                                                "Rename playlist", "Delete playlist"}));
  EXPECT_EQ(menus[4], (std::vector<std::string>{"Play", "Shuffle", "|", "Play next", "Add to queue"}));
  // Without a navigator the playing track's menu goes nowhere.
  EXPECT_EQ(menus[5], (std::vector<std::string>{"Add to playlist", "|", "Start radio", "Rate", "Turn off"}));
  // A book plays as a whole from its place: no shuffle, queue entries, radio or "Play as audiobook".
  EXPECT_EQ(menus[6], (std::vector<std::string>{"Play", "|", "Rate", "Turn off"}));
  EXPECT_EQ(menus[7], (std::vector<std::string>{"Add to playlist", "|", "Start radio", "Rate", "Turn off",
                                                "Go to artist", "Go to composer", "Credits\u2026", "Found in\u2026"}));
  // A smart playlist's rules are edited from its menu.
  EXPECT_EQ(labelsOf(ruledMenu), (std::vector<std::string>{"Play", "Shuffle", "|", "Play next", "Add to queue", "|",
                                                           "Edit rules\u2026", "Rename playlist", "Delete playlist"}));
  // Should the entry be missing, `edited` stays empty and the comparison below fails.
  for (const auto& entry : ruledMenu)
    if (entry.label == "Edit rules\u2026") entry.onTap();
  EXPECT_EQ(edited, "Most played");
}

// Follows a playlist through deletion and undo, first in what the store shows and at the end in
// the library itself.
TEST_F(TracksTest, DeletingAPlaylistFromItsMenuCanBeUndone) {
  music_.addFolder("music", {{"Blue Hours", "Ada Lane", "Jazz", "1994"}});
  auto library = music_.appState->library();
  auto store = base::make<state::PlaylistsStore>(music_.preferences());
  const auto made = base::runSync(store->create(library, "Mix", std::nullopt, {allTracks().front()->id}), 30s);
  // Loads the list once before the menu is used, so that the store shows the new playlist and its
  // disappearance can be seen.
  base::runSync(store->load(library, true), 30s);
  std::vector<fx::FxMenuEntry> entries;
  view::Tester t(
      provided(view::ProvideService<state::PlaylistsStore>{
          .service = store, .child = Probe{.use = [&](view::Context& c) { entries = playlistMenu(c, made); }}}),
      {.size = {600, 300}});
  t.pump();
  const auto remove =
      std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.label == "Delete playlist"; });
  ASSERT_NE(remove, entries.end());
  remove->onTap();
  t.pump();
  EXPECT_TRUE(t.exists(By::text("Deleted \"Mix\""))) << ::testing::PrintToString(t.texts());
  // The playlist leaves the shown list straight away, while the message still offers to bring it
  // back.
  EXPECT_TRUE(std::none_of(store->shown().begin(), store->shown().end(),
                           [&](const kz::Playlist& p) { return p->id == made->id; }));
  t.tap(By::text("Undo"));
  t.pump();
  EXPECT_TRUE(std::any_of(store->shown().begin(), store->shown().end(),
                          [&](const kz::Playlist& p) { return p->id == made->id; }));
  // Lets enough time pass for a deletion that was merely put off to run. The library must still
  // have the one playlist, so undo really called it off.
  t.advance(std::chrono::seconds(8));
  EXPECT_EQ(base::runSync(library->playlists(), 30s).size(), 1u);
}

// Needs no library or view: the rater is a lambda that writes down its calls, and the entry is
// read as plain data.
TEST(RateMenuEntry, MarksTheCommonValueAndClearsOnlyWhatIsRated) {
  std::vector<std::pair<std::vector<std::string>, double>> rated;
  fx::Rater rate = [&](std::vector<std::string> ids, double value) { rated.emplace_back(std::move(ids), value); };
  struct Case {
    // What each track is rated now, followed by what the entry should make of it: its label,
    // whether it shows a figure, which row is marked, and whether clearing is possible.
    std::vector<double> ratings;
    std::string label;
    bool figure;
    std::optional<std::string> accented;
    bool clears;
  };
  // Ratings of 3 and 4 have no common value to mark but can be cleared; two zeros leave nothing to
  // clear; a single 7 is shown as a figure and marks 3½ stars, half of 7.
  for (const auto& c : std::vector<Case>{{{3, 4}, "Rate 2 tracks", false, std::nullopt, true},
                                         {{0, 0}, "Rate 2 tracks", false, std::nullopt, false},
                                         {{7}, "Rate", true, "3\u00BD stars", true}}) {
    // The ids are all alike, since here just their number matters for the label.
    std::vector<std::string> ids(c.ratings.size(), "id");
    const auto entry = fx::rateMenuEntry(ids, c.ratings, rate, "L");
    EXPECT_EQ(entry.label, c.label);
    EXPECT_EQ(static_cast<bool>(entry.trailing), c.figure);
    const auto rows = entry.submenu();
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows[0].shortcut, "L");
    std::optional<std::string> accented;
    for (const auto& row : rows)
      if (row.accent) accented = row.label;
    EXPECT_EQ(accented, c.accented);
    // The last row is the one that clears, so it can be chosen only when some track is rated.
    EXPECT_EQ(rows.back().enabled(), c.clears);
  }
  // The second row is one half star below the top, so it gives 9. Both tracks are rated in one
  // call, and the 3 and 4 they had play no part in it.
  fx::rateMenuEntry({"a", "b"}, {3, 4}, rate).submenu()[1].onTap();
  EXPECT_EQ(rated, (std::vector<std::pair<std::vector<std::string>, double>>{{{"a", "b"}, 9}}));
}

// The page picks its kind when it opens, so the test opens it twice: with nothing starred, and
// after one album was rated.
TEST_F(TracksTest, StarredOpensOnTheFirstKindWithAnything) {
  music_.addFolder("music", {{"Blue Hours", "Ada Lane", "Jazz", "1994"}, {"夜の雨", "佐藤", "Rock", "2003"}});
  // The play pills rest while the kind shown has nothing starred.
  const auto playable = [](view::Tester& t) {
    return t.one(By::label("Play all")).semantics()->enabled && t.one(By::label("Shuffle")).semantics()->enabled;
  };
  {
    // Has its own block, so that this page is gone before the rating changes and the next one
    // chooses afresh.
    view::Tester t(provided(FavoritesScreen{}), {.size = {1440, 900}});
    ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("No starred tracks yet")) && !playable(t); }))
        << ::testing::PrintToString(t.texts());
  }
  // Only an album is starred: the page opens on Albums.
  auto library = music_.appState->library();
  const auto albums = base::runSync(library->albums(std::nullopt));
  // Eight points are four stars, so a rating below the full five is enough to count as starred.
  base::runSync(library->setRating(albums[0]->id, 8));
  view::Tester t(provided(FavoritesScreen{}), {.size = {1440, 900}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text(albums[0]->title)); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(playable(t));
  t.savePng("starred-albums.png");
  // Choosing a kind by hand holds even when it is empty; the pills follow the kind shown and not
  // whether anything at all is starred.
  t.tap(By::label("Tracks"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("No starred tracks yet")) && !playable(t); }));
  t.tap(By::label("Albums"));
  EXPECT_TRUE(shows(t, [&] { return t.exists(By::text(albums[0]->title)) && playable(t); }));
}

// The page is open before the rating is made, so the row can appear only if the page listens for
// changes.
TEST_F(TracksTest, StarredTracksFollowTheRatingsTheSourceStoresWhileThePageShows) {
  music_.addFolder("music", {{"Blue Hours", "Ada Lane", "Jazz", "1994"}});
  view::Tester t(provided(FavoritesScreen{}), {.size = {1440, 900}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("No starred tracks yet")); }))
      << ::testing::PrintToString(t.texts());
  // Five stars from elsewhere (the L key rates through the same store): the track joins the list; none takes it away.
  auto library = music_.appState->library();
  const auto track = allTracks().front();
  for (const double rating : {10.0, 0.0}) {
    // Started and not waited for; the loop below keeps the page going until the result is on it.
    base::spawn(ratings_->set(library, track->id, rating));
    const bool starred = rating > 0;
    ASSERT_TRUE(shows(t,
                      [&] {
                        // The row and the message for an empty list have to change places: with 10
                        // the row is there and the message isn't, and with 0 it is the other way
                        // round.
                        return t.exists(By::text(track->title)) == starred &&
                               t.exists(By::text("No starred tracks yet")) != starred;
                      }))
        << rating << ::testing::PrintToString(t.texts());
  }
}

// Tells a list that couldn't be read from one that is empty: the first offers Retry, the second
// says that nothing is starred.
TEST_F(TracksTest, AStarredListThatFailedOffersRetryWhichShowsItOnceTheServerAnswers) {
  support::JellyfinStandIn server;
  ASSERT_TRUE(connectFailingJellyfin(server));
  view::Tester t(provided(FavoritesScreen{}), {.size = {1000, 700}});
  t.tap(By::label("Tracks"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Retry")); })) << ::testing::PrintToString(t.texts());
  // The server has to answer again before the tap, or the retry would fail like the first read.
  server.heal();
  t.tap(By::text("Retry"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("No starred tracks yet")); }))
      << ::testing::PrintToString(t.texts());
  EXPECT_FALSE(t.exists(By::text("Retry")));
}

}  // namespace
}  // namespace ui::tracks

namespace ui::tracks {
namespace {

// The current day is passed in, so the labels can be checked against fixed dates.
TEST(HistoryDays, TodayYesterdayAndOlderDates) {
  using namespace std::chrono;
  const year_month_day today = 2026y / March / 4d;
  EXPECT_EQ(HistoryList::dayLabel(today, today), "Today");
  EXPECT_EQ(HistoryList::dayLabel(2026y / March / 3d, today), "Yesterday");
  EXPECT_EQ(HistoryList::dayLabel(2026y / March / 1d, today), "Sun, Mar 1");
  // The last day of December and the first of January are neighbours, so the year can't be
  // compared before the distance in days.
  EXPECT_EQ(HistoryList::dayLabel(2025y / December / 31d, 2026y / January / 1d), "Yesterday");
  // Two days back is an ordinary date, and because it lies in another year than today, the year is
  // added; March 1 above goes without.
  EXPECT_EQ(HistoryList::dayLabel(2025y / December / 30d, 2026y / January / 1d), "Tue, Dec 30, 2025");
}

// Narrowing by genre also needs the albums, so the tracks alone aren't enough. The test lets the
// tracks load and then makes the album read fail.
TEST_F(TracksTest, AChosenGenreWhoseAlbumsCouldNotBeReadOffersRetryWhichNarrowsOnceTheServerAnswers) {
  support::JellyfinStandIn server;
  const auto music = server.addLibrary("Music");
  const auto night = server.addAlbum(music, "Night Drive", server.addArtist(music, "Cy"), {{"Genres", {"Jazz"}}});
  const auto loud = server.addAlbum(music, "Loud", server.addArtist(music, "Di"), {{"Genres", {"Rock"}}});
  // Each track carries its album's genre, so "Jazz" leaves one song and hides the other.
  server.addTrack(night, "Late Song", {{"Genres", {"Jazz"}}});
  server.addTrack(loud, "Loud Song", {{"Genres", {"Rock"}}});
  ASSERT_TRUE(connectJellyfin(server));

  view::Tester t(provided(TracksScreen{}), {.size = {1000, 700}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Loud Song")); })) << ::testing::PrintToString(t.texts());
  ASSERT_TRUE(shows(t, [&] {
    t.tap(By::label("Genre"));
    t.settle();
    const bool open = t.exists(By::text("Jazz"));
    if (!open) t.key("Escape");
    return open;
  })) << ::testing::PrintToString(t.texts());
  t.tap(By::text("Jazz"));
  t.settle();
  t.key("Escape");
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Late Song")) && !t.exists(By::text("Loud Song")); }))
      << ::testing::PrintToString(t.texts());

  // The library changes, its tracks are read again, and then its albums cannot be: the genre stays chosen and
  // the page says why it shows none of the list.
  music_.appState->libraryChanged();
  // Must come before the failure below: the tracks are then already read, and what fails
  // afterwards is the albums. The other way round the tracks would fail too.
  base::runSync(browse::listingsOf(music_.appState)->tracks(music_.filter->selection()), 30s);
  server.fail("Items", {.status = 500});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Retry")); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Tracks")));
  // While the genre can't be applied, the page shows no tracks, not even one that would match,
  // instead of passing the whole list off as narrowed.
  EXPECT_FALSE(t.exists(By::text("Late Song")));
  server.heal();
  t.tap(By::text("Retry"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Late Song")); })) << ::testing::PrintToString(t.texts());
  // The genre is still in force after the retry; had it been dropped, both songs would be back.
  EXPECT_FALSE(t.exists(By::text("Loud Song")));
  EXPECT_FALSE(t.exists(By::text("Retry")));
}

// The plays are restored with times of the test's choosing, so that one list has entries for
// today, yesterday and a day long past.
TEST_F(TracksTest, HistoryListsPlaysByDayAndRemovesOnePlay) {
  music_.addFolder("music", {{"Blue Hours", "Ada Lane", "Jazz", "1994"}, {"夜の雨", "佐藤", "Rock", "2003"}});
  auto history = base::make<playback::PlayHistory>(music_.preferences());
  view::Tester t(provided(view::ProvideService<playback::PlayHistory>{.service = history, .child = HistoryList{}}),
                 {.size = {420, 700}});
  t.pump();
  EXPECT_TRUE(t.exists(By::text("Nothing played yet")));

  const auto tracks = allTracks();
  auto library = music_.appState->library();
  // Assumes that the library knows the track's source; the value is read without a check.
  const auto source = *playback::PlayHistory::sourceOf(*library, tracks[0]->id);
  // Noon of the test clock's local day.
  const std::time_t seconds = base::wallMs() / 1000;
  std::tm day{};
  localtime_r(&seconds, &day);
  // Noon keeps the times below on the day they are meant for: one or two seconds earlier is still
  // today, and a day and a second earlier is still yesterday, whatever hour the clock said or even
  // if it was put forward or back by an hour.
  day.tm_hour = 12;
  day.tm_min = day.tm_sec = 0;
  // Plays are timed in milliseconds, while mktime gives seconds.
  const std::int64_t now = static_cast<std::int64_t>(std::mktime(&day)) * 1000;
  constexpr std::int64_t kDay = 24 * 3600 * 1000;
  // Each track is played twice and each play stands for itself: two today, one yesterday, and one
  // 400 days ago.
  history->restore({{tracks[0], now - 1000, source},
                    {tracks[1], now - 2000, source},
                    {tracks[0], now - kDay - 1000, source},
                    {tracks[1], now - 400 * kDay, source}});
  t.pump();
  EXPECT_TRUE(t.exists(By::text("TODAY"))) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("YESTERDAY")));
  EXPECT_EQ(t.count(By::text("Song of Blue Hours")), 2u);
  t.savePng("history.png");

  // The menu removes only the play it was opened on, though the track played twice.
  const auto first = t.all(By::text("Song of Blue Hours")).front()->globalRect().center();
  // The title is on the page twice, so the right-click goes to a position, that of the first
  // match, instead of to the text.
  t.moveTo(first);
  t.press(first, view::Button::secondary);
  t.release(first, view::Button::secondary);
  t.settle();
  t.tap(By::text("Remove from history"));
  t.settle();
  EXPECT_EQ(t.count(By::text("Song of Blue Hours")), 1u);
  // Four plays less one. The day's heading stays, because the other track was played today as
  // well.
  EXPECT_EQ(history->plays().size(), 3u);
  EXPECT_TRUE(t.exists(By::text("TODAY")));
}

}  // namespace
}  // namespace ui::tracks
