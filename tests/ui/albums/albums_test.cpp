// The Albums page over a real folder library: cards, table and their sorts kept in the settings, the facets, the
// empty states, a page left while its albums load, and the keys that move among the cards grouped by artist.
#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "base/loop.hpp"
#include "core/combined_backend.hpp"
#include "state/app_settings.hpp"
#include "state/library_filter.hpp"
#include "state/library_listings.hpp"
#include "state/turned_off.hpp"
#include "support/library_page.hpp"
#include "theme/fx_theme.hpp"
#include "ui/albums/album_table.hpp"
#include "ui/albums/albums_screen.hpp"
#include "ui/albums/artist_album_grid.hpp"
#include "ui/browse/card_grid.hpp"
#include "ui/fx/card_grid.hpp"
#include "ui/fx/focusable.hpp"
#include "ui/fx/icon.hpp"
#include "ui/shell/screens.hpp"
#include "view/box.hpp"
#include "view/focus.hpp"
#include "view/overlay.hpp"
#include "view/picture.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/sight.hpp"
#include "view/stage.hpp"
#include "view/testing/tester.hpp"

namespace ui::albums {
namespace {

using namespace std::chrono_literals;
using view::By;

class AlbumsTest : public support::LibraryPageTest {};

TEST_F(AlbumsTest, ShowsCardsAndATableWhoseSortsAndViewAreKept) {
  music_.addFolder("music", {{"Blue Hours", "Ada Lane", "Jazz", "1994"},
                             {"夜の雨", "佐藤", "Rock", "2003"},
                             {"A Very Long Album Title That Goes On And On Past The Card", "Zed", "rock", "2011"}});
  view::Tester t(provided(AllAlbumsScreen{}), {.size = {1280, 800}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("夜の雨")); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Albums")));
  EXPECT_TRUE(t.exists(By::text("3")));
  EXPECT_TRUE(t.exists(By::text("Date added")));
  EXPECT_TRUE(t.exists(By::text("Ada Lane \u00B7 1994")));
  EXPECT_FALSE(t.exists(By::text("OFF")));
  // A turned-off album dims at once and keeps its card.
  for (const auto& album : base::runSync(music_.appState->library()->albums(std::nullopt)))
    if (album->title == "Blue Hours")
      turnedOff_->set({state::OffItem{.kind = kz::ItemKind::album, .id = album->id, .name = album->title}}, true);
  t.pump();
  EXPECT_TRUE(t.exists(By::text("OFF"))) << ::testing::PrintToString(t.texts());
  t.savePng("albums-grid.png");

  // The sort chip's menu: Title, A to Z.
  t.tap(By::text("Date added"));
  t.settle();
  t.tap(By::text("Title"));
  t.settle();
  const std::vector<std::string> titles{"Blue Hours", "夜の雨",
                                        "A Very Long Album Title That Goes On And On Past The Card"};
  EXPECT_EQ(titlesAmong(t, titles), (std::vector<std::string>{titles[2], titles[0], titles[1]}));
  EXPECT_EQ(textOf(music_.settings->albumSortFor()), "title:asc");

  // The table: a header click turns the sort around and is kept.
  t.tap(By::label("List"));
  t.settle();
  EXPECT_FALSE(music_.settings->gridFor("albums", true));
  EXPECT_TRUE(t.exists(By::text("YEAR")));
  EXPECT_TRUE(t.exists(By::text("1994")));
  t.tap(By::text("TITLE"));
  t.settle();
  EXPECT_EQ(titlesAmong(t, titles), (std::vector<std::string>{titles[1], titles[0], titles[2]}));
  EXPECT_EQ(textOf(music_.settings->albumSortFor()), "title:desc");
  t.savePng("albums-table.png");

  // The header's columns read as column headers with their sort, and are one Tab stop, at the sorted column,
  // whose arrows go between the columns and whose Enter sorts.
  const auto header = [&](const std::string& name) -> const view::Semantics* {
    for (auto* e : t.all(By::label(name)))
      if (e->semantics() && e->semantics()->role == view::Role::columnHeader) return e->semantics();
    return nullptr;
  };
  ASSERT_TRUE(header("Title") && header("Artist") && header("Year") && header("Added"));
  EXPECT_EQ(header("Title")->sort, view::SortOrder::descending);
  EXPECT_EQ(header("Year")->sort, view::SortOrder::none);
  const auto stops = t.tabCycle();
  EXPECT_EQ(std::count(stops.begin(), stops.end(), "Title"), 1) << ::testing::PrintToString(stops);
  EXPECT_EQ(std::count(stops.begin(), stops.end(), "Artist"), 0) << ::testing::PrintToString(stops);
  while (!t.focusedSemantics() || t.focusedSemantics()->label != "Title") ASSERT_TRUE(t.key("Tab"));
  ASSERT_TRUE(t.key("Right"));
  ASSERT_TRUE(t.key("Right"));
  t.settle();
  EXPECT_EQ(t.focusedSemantics()->label, "Year");
  t.savePng("albums-table-header-focus.png");
  ASSERT_TRUE(t.key("Return"));
  t.settle();
  EXPECT_EQ(textOf(music_.settings->albumSortFor()), "year:desc");
  EXPECT_EQ(header("Year")->sort, view::SortOrder::descending);
  EXPECT_EQ(header("Title")->sort, view::SortOrder::none);
  EXPECT_EQ(t.focusedSemantics()->label, "Year");
  t.tap(By::text("TITLE"));
  t.settle();
  t.tap(By::text("TITLE"));
  t.settle();
  EXPECT_EQ(textOf(music_.settings->albumSortFor()), "title:desc");

  // A new page reads the kept choices.
  t.setRoot(provided(AllAlbumsScreen{}));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("YEAR")); }));
  EXPECT_EQ(titlesAmong(t, titles), (std::vector<std::string>{titles[1], titles[0], titles[2]}));
}

TEST_F(AlbumsTest, FacetsNarrowByGenreInAnyCaseAndByDecade) {
  music_.addFolder("music", {{"Blue Hours", "Ada Lane", "Jazz", "1994"},
                             {"Loud", "Bo", "Rock", "2003"},
                             {"Louder", "Cy", "ROCK", "2011"},
                             {"Undated", "Di", "", ""}});
  view::Tester t(provided(AllAlbumsScreen{}), {.size = {1280, 800}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Loud")); }));
  t.tap(By::label("Genre"));
  t.settle();
  // Each spelling is an option of its own; either passes both.
  EXPECT_TRUE(t.exists(By::text("ROCK")));
  t.tap(By::text("Rock"));
  t.settle();
  EXPECT_TRUE(t.exists(By::text("Loud")));
  EXPECT_TRUE(t.exists(By::text("Louder")));
  EXPECT_FALSE(t.exists(By::text("Blue Hours")));
  EXPECT_TRUE(t.exists(By::text("2")));
  t.key("Escape");
  t.settle();

  t.tap(By::label("Decade"));
  t.settle();
  t.tap(By::text("2010s"));
  t.settle();
  t.key("Escape");
  t.settle();
  EXPECT_FALSE(t.exists(By::text("Loud")));
  EXPECT_TRUE(t.exists(By::text("Louder")));
  t.savePng("albums-facets.png");

  // The chip now shows its value and still opens the pick list.
  t.tap(By::text("2010s"));
  t.settle();
  t.tap(By::text("1990s"));
  // The menu's entry is the later of the two texts; the menu stays open and current.
  t.tapAt(t.all(By::text("2010s")).back()->globalRect().center());
  t.settle();
  t.key("Escape");
  t.settle();
  // Rock and the 1990s: nothing left.
  EXPECT_TRUE(t.exists(By::text("No albums match"))) << ::testing::PrintToString(t.texts());
  t.tap(By::label("Clear Genre"));
  t.settle();
  EXPECT_TRUE(t.exists(By::text("Blue Hours")));
  EXPECT_FALSE(t.exists(By::text("Undated")));
}

/// What a reader hears where the focus is ("" where nothing is focused).
std::string heard(view::Tester& t) {
  const auto* said = t.focusedSemantics();
  return said ? said->label : "";
}

/// What a reader hears at each of `count` stops from the focus, going one way.
std::vector<std::string> stops(view::Tester& t, std::size_t count, bool backwards) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i) {
    t.key("Tab", {.shift = backwards});
    t.settle();
    names.push_back(heard(t));
  }
  return names;
}

TEST_F(AlbumsTest, TabWalksTheHeaderOnToTheCardsAndBack) {
  // The sort chip and a chosen facet's chip each hold a button of their own, which keeps the focus Tab gives it.
  music_.addFolder("music", {{"Blue Hours", "Ada Lane", "Jazz", "1994"}, {"Loud", "Bo", "Rock", "2003"}});
  view::Tester t(provided(AllAlbumsScreen{}), {.size = {1280, 800}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Loud")); }));
  const std::vector<std::vector<std::string>> headers{
      {"Sort: Date added", "Newest first", "Genre", "Decade", "Grid", "List"},
      {"Sort: Date added", "Newest first", "Rock", "Clear Genre", "Decade", "Grid", "List"}};
  for (const auto& header : headers) {
    if (header[2] == "Rock") {
      t.tap(By::label("Genre"));
      t.settle();
      t.tap(By::text("Rock"));
      t.settle();
      t.key("Escape");
      t.settle();
    }
    for (int i = 0; i < 40 && heard(t) != header[0]; ++i) t.key("Tab");
    ASSERT_EQ(heard(t), header[0]);
    auto forward = stops(t, header.size(), false);
    const std::string card = forward.back();
    forward.pop_back();
    forward.insert(forward.begin(), header[0]);
    EXPECT_EQ(forward, header);
    EXPECT_TRUE(card.starts_with("Loud") || card.starts_with("Blue Hours")) << card;  // the first card
    const auto back = stops(t, header.size(), true);
    EXPECT_EQ(back, std::vector<std::string>(header.rbegin(), header.rend()));
  }
}

TEST_F(AlbumsTest, TheSortDirectionIsAnIconButtonOfTheKitsSize) {
  // Once a 19 x 15 target whose focus ring hugged the arrow; now the size of the kit's small icon buttons, its
  // ring clear of the glyph.
  music_.addFolder("music", {{"Blue Hours", "Ada Lane", "Jazz", "1994"}});
  view::Tester t(provided(AllAlbumsScreen{}), {.size = {1280, 800}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::label("Newest first")); })) << ::testing::PrintToString(t.texts());
  const auto target = t.rectOf(By::label("Newest first"));
  EXPECT_EQ(target.width, 28);
  EXPECT_EQ(target.height, 28);
  const auto glyph = t.rectOf(By::type<fx::FxIcon>().within(By::label("Newest first")));
  EXPECT_GE(glyph.x - target.x, 6);
  EXPECT_GE(target.bottom() - glyph.bottom(), 6);
  t.tap(By::label("Newest first"));
  t.settle();
  EXPECT_EQ(textOf(music_.settings->albumSortFor()), "added:asc");
  EXPECT_TRUE(t.exists(By::label("Oldest first")));
  for (int i = 0; i < 40 && heard(t) != "Oldest first"; ++i) t.key("Tab");
  ASSERT_EQ(heard(t), "Oldest first");
  t.settle();
  t.savePng("albums-sort-direction.png");
}

TEST_F(AlbumsTest, SaysWhyNothingShows) {
  music_.addFolder("books", {{"The Long Tale", "Reader", "Audiobook", "2020"}});
  view::Tester t(provided(AllAlbumsScreen{}), {.size = {1000, 700}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Only audiobooks here")); }))
      << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("They are on the Books page.")));
  EXPECT_TRUE(t.exists(By::text("0")));
}

TEST_F(AlbumsTest, AnEmptyFolderIsToldNothingIsHereYetAndLedToWhereMusicIsAdded) {
  music_.addFolder("empty", {});
  std::vector<std::optional<std::string>> opened;
  auto screens = std::make_shared<shell::Screens>();
  screens->openSettings = [&](view::Context&, std::optional<std::string> row) { opened.push_back(row); };
  view::Tester t(provided(view::ProvideService<shell::Screens>{.service = screens, .child = AllAlbumsScreen{}}),
                 {.size = {1000, 700}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Nothing here yet")); })) << ::testing::PrintToString(t.texts());
  EXPECT_FALSE(t.exists(By::text("Every library is switched off")));
  EXPECT_TRUE(t.exists(By::textContaining("Settings \u203A Sources")));
  t.settle();
  t.savePng("albums-empty.png");

  // "Add music" is a Tab stop by its name, and opens the settings on their sources.
  const auto stops = t.tabCycle();
  ASSERT_NE(std::find(stops.begin(), stops.end(), "Add music"), stops.end()) << ::testing::PrintToString(stops);
  for (int i = 0; i < 20 && !(t.focusedSemantics() && t.focusedSemantics()->label == "Add music"); ++i) t.key("Tab");
  t.key("Return");
  t.tap(By::label("Add music"));
  EXPECT_EQ(opened, (std::vector<std::optional<std::string>>{"sources", "sources"}));
}

TEST_F(AlbumsTest, TwoLibrariesCopiesOfOneAlbumSayTheirLibraryAsCardsAndAsRows) {
  music_.addFolder("music", {{"Blue Hours", "Ada Lane", "Jazz", "1994"}});
  music_.addFolder("more", {{"Blue Hours", "Ada Lane", "Jazz", "1994"}});
  view::Tester t(provided(AllAlbumsScreen{}), {.size = {1000, 700}});
  const auto both = [&] {
    return t.exists(By::label("Blue Hours, Ada Lane \u00B7 1994, music")) &&
           t.exists(By::label("Blue Hours, Ada Lane \u00B7 1994, more"));
  };
  ASSERT_TRUE(shows(t, both)) << ::testing::PrintToString(t.texts());
  t.tap(By::label("List"));
  t.settle();
  ASSERT_TRUE(t.exists(By::text("LIBRARY")));
  EXPECT_TRUE(both());
}

TEST_F(AlbumsTest, AListThatFailedOffersRetryWhichShowsItOnceTheServerAnswers) {
  support::JellyfinStandIn server;
  ASSERT_TRUE(connectFailingJellyfin(server));

  view::Tester t(provided(AllAlbumsScreen{}), {.size = {1000, 700}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Retry")); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Something went wrong")));
  t.savePng("albums-failed.png");
  // Asked again while the server still fails, the page fails again; once it answers, Retry shows the albums.
  t.tap(By::text("Retry"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Retry")); })) << ::testing::PrintToString(t.texts());
  server.heal();
  t.tap(By::text("Retry"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Night Drive")); })) << ::testing::PrintToString(t.texts());
  EXPECT_FALSE(t.exists(By::text("Retry")));
}

TEST_F(AlbumsTest, ANarrowPageKeepsItsTitleOnTheFirstLineAndWrapsTheControlsAfterIt) {
  music_.addFolder("music", {{"Blue Hours", "Ada Lane", "Jazz", "1994"}, {"夜の雨", "佐藤", "Rock", "2003"}});
  view::Tester t(provided(AllAlbumsScreen{}), {.size = {640, 600}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("夜の雨")); })) << ::testing::PrintToString(t.texts());
  const auto title = t.rectOf(By::text("Albums"));
  const auto sort = t.rectOf(By::text("Date added"));
  const auto toggle = t.rectOf(By::label("List"));
  // The controls take two lines here: the title stands level with the first, not with the toggle on the second.
  ASSERT_GT(toggle.top(), sort.bottom());
  EXPECT_LT(title.top(), sort.bottom());
  EXPECT_LE(title.right(), sort.left());
  t.savePng("albums-narrow-header.png");
}

TEST_F(AlbumsTest, APageLeftWhileItLoadsEndsCleanly) {
  music_.addFolder("music", {{"Blue Hours", "Ada Lane"}});
  view::Tester t(provided(AllAlbumsScreen{}), {.size = {800, 600}});
  t.pump();
  t.setRoot(provided(view::Box{}));
  t.pump();
  // The page's load is the shared one; it ends after the page has gone.
  auto listings = state::LibraryListings::of(music_.appState->library(), music_.appState->revision());
  EXPECT_EQ(base::runSync(listings->albums(std::nullopt), 30s).size(), 1u);
  t.pump();
  EXPECT_FALSE(t.exists(By::text("Blue Hours")));
}

TEST_F(AlbumsTest, GroupsByArtistInRunsWithTheirOwnRows) {
  music_.addFolder("music", {{"A1", "Ada Lane", "", "2001"},
                             {"A2", "ada lane", "", "2002"},
                             {"A3", "Ada Lane", "", "2003"},
                             {"A4", "Ada Lane", "", "2004"},
                             {"A5", "Ada Lane", "", "2005"},
                             {"Nameless", "", "", ""},
                             {"Z1", "Zed", "", ""}});
  // 4 columns of cards of about 168 px.
  view::Tester t(provided(AllAlbumsScreen{}), {.size = {900, 1400}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Z1")); }));
  t.tap(By::text("Date added"));
  t.settle();
  t.tap(By::text("Group by artist"));
  t.settle();
  EXPECT_TRUE(t.exists(By::text("Artist, grouped")));
  EXPECT_TRUE(t.exists(By::label("Sort: Artist, grouped"))) << "a reader hears what the chip shows";
  EXPECT_TRUE(music_.settings->albumsByArtistFor());
  EXPECT_EQ(textOf(music_.settings->albumSortFor()), "artist:asc");
  // Letter case aside, the five albums are one run: a heading with its count, four cards, then one on a row of its
  // own, before the next artist's heading.
  EXPECT_TRUE(t.exists(By::text("5")));
  EXPECT_TRUE(t.exists(By::text("Zed")));
  const auto first = t.rectOf(By::text("A1"));
  const auto fifth = t.rectOf(By::text("A5"));
  EXPECT_DOUBLE_EQ(fifth.left(), first.left());
  EXPECT_GT(fifth.top(), first.top());
  EXPECT_LT(t.rectOf(By::text("A5")).bottom(), t.rectOf(By::text("Zed")).top());
  EXPECT_FALSE(t.exists(By::text("Ada Lane \u00B7 2001")));
  t.savePng("albums-grouped.png");

  // The table has no runs; choosing another column there ends the grouping.
  t.tap(By::label("List"));
  t.settle();
  EXPECT_FALSE(t.exists(By::text("5")));
  t.tap(By::text("TITLE"));
  t.settle();
  EXPECT_FALSE(music_.settings->albumsByArtistFor());
}

/// Ten runs of 5, 3, 9, 1, 6, 4, 7, 2, 10 and 5 albums, numbered across the runs; their headings are links to the
/// artists when `linked`, and take the focus.
kz::AlbumList tenRuns(bool linked = false) {
  std::vector<kz::Album> albums;
  const std::size_t runs[] = {5, 3, 9, 1, 6, 4, 7, 2, 10, 5};
  for (std::size_t r = 0; r < std::size(runs); ++r)
    for (std::size_t i = 0; i < runs[r]; ++i) {
      const auto n = std::to_string(albums.size());
      const auto artist = std::string("Artist ") + static_cast<char>('A' + r);
      albums.push_back(kz::Album(kz::AlbumData{.id = n,
                                               .title = "Album " + n,
                                               .artistName = artist,
                                               .artistId = linked ? std::optional(artist) : std::nullopt}));
    }
  return kz::AlbumList(std::move(albums));
}

/// The focused card's number, when it shows whole.
int focusedAlbum(view::Tester& t) {
  view::Element* element = t.stage().focused() ? t.stage().focused()->element() : nullptr;
  for (const view::Element* e = element; e; e = e->parent())
    if (e->semantics()) {
      const auto& label = e->semantics()->label;
      const bool shown = view::sightAbove(*element).onScreen(*element);
      return label.starts_with("Album ") && shown ? std::stoi(label.substr(6)) : -1;
    }
  return -1;
}

TEST(ArtistAlbumGridTest, HomeEndAndThePageKeysMoveAmongTheCardsOverTheHeadings) {
  // Four columns, and a page of 0.9 of 700 px goes two card rows with one heading between them, not with two.
  const auto cells = fx::cellsOf(900 - 2 * kGroupSide, browse::kCardWidth);
  ASSERT_EQ(cells.columns, 4u);
  const double row = cells.rowHeight + kCardRowRoom;
  ASSERT_LE(2 * row + kHeadingExtent, 630);
  ASSERT_GT(2 * row + 2 * kHeadingExtent, 630);
  ASSERT_GT(3 * row, 630);
  view::Tester t(ArtistAlbumGrid{.albums = tenRuns(), .onOpen = [](const kz::Album&) {}}, {.size = {900, 700}});
  const auto focused = [&] { return focusedAlbum(t); };
  ASSERT_FALSE(t.exists(By::label("Album 51")));
  t.key("Tab");
  t.settle();
  ASSERT_EQ(focused(), 0);
  // Rows by run (first cards): A 0, 4; B 5; C 8, 12, 16; D 17; E 18, 22; F 24; G 28, 32; H 35; I 37, 41, 45; J 47, 51.
  // A page keeps the column, or takes the last card of a shorter row.
  for (const auto& [key, to] : std::initializer_list<std::pair<std::string, int>>{
           {"Tab", 1},
           {"Tab", 2},
           {"Tab", 3},
           {"Page_Down", 7},
           {"Page_Down", 14},
           {"Page_Down", 17},
           {"Page_Down", 22},
           {"Page_Up", 17},
           {"Page_Up", 12},
           {"End", 51},
           {"Page_Down", 51},
           {"Page_Up", 45},
           {"Page_Up", 37},
           {"Page_Up", 35},
           {"Home", 0},
           {"Page_Up", 0},
       }) {
    SCOPED_TRACE(key + " to " + std::to_string(to));
    EXPECT_TRUE(t.key(key));
    t.settle();
    EXPECT_EQ(focused(), to);
  }
}

TEST(ArtistAlbumGridTest, ArrowKeysMoveAlongARunsRowAndToTheCardAboveOrBelowOverTheHeadings) {
  std::vector<std::string> opened;
  view::Tester t(ArtistAlbumGrid{.albums = tenRuns(true),
                                 .onOpen = [&](const kz::Album& album) { opened.push_back(album->title); }},
                 {.size = {900, 700}});
  // The heading's link, then the first card.
  t.key("Tab");
  t.key("Tab");
  t.settle();
  ASSERT_EQ(focusedAlbum(t), 0);
  // Rows by run, four columns: A 0-3, 4; B 5-7; C 8-11, 12-15, 16; D 17; E 18-21, 22-23; F 24-27; ...
  // Past a row's end, or with no card that way, the key is left to others (as in the plain grid).
  struct Step {
    std::string key;
    int to;
    bool taken = true;
  };
  for (const auto& [key, to, taken] : std::initializer_list<Step>{
           // Along the first row, to its end.
           {"Right", 1},
           {"Right", 2},
           {"Right", 3},
           {"Right", 3, false},
           // The last card of a shorter row, then over the next run's heading.
           {"Down", 4},
           {"Down", 5},
           // The column kept, down past the window's edge, the card brought into sight.
           {"Right", 6},
           {"Down", 9},
           {"Down", 13},
           {"Down", 16},
           {"Down", 17},
           {"Down", 18},
           {"Right", 19},
           {"Right", 20},
           {"Right", 21},
           {"Down", 23},
           {"Down", 25},
           // And back up.
           {"Up", 23},
           {"Up", 19},
           {"Left", 18},
           {"Left", 18, false},
           {"Up", 17},
           {"Up", 16},
           {"Up", 12},
       }) {
    SCOPED_TRACE(key + " to " + std::to_string(to));
    EXPECT_EQ(t.key(key), taken);
    t.settle();
    EXPECT_EQ(focusedAlbum(t), to);
  }
  // The ring shows on the card the keys moved to, and Enter opens it.
  const auto ring = fx::FocusRing::standard().color.argb;
  const auto ringed = [&](const std::string& title) {
    const auto image = t.image();
    const auto rect = t.rectOf(By::label(title));
    int count = 0;
    for (int y = static_cast<int>(rect.y); y < static_cast<int>(rect.bottom()); ++y)
      for (int x = static_cast<int>(rect.x); x < static_cast<int>(rect.right()); ++x)
        count += image.pixel(x, y) == ring;
    return count;
  };
  EXPECT_GT(ringed("Album 12"), 100);
  EXPECT_EQ(ringed("Album 13"), 0);
  t.key("Return");
  EXPECT_EQ(opened, std::vector<std::string>{"Album 12"});
}

TEST(AlbumTableTest, HeaderClicksAndCells) {
  using state::AlbumColumn;
  EXPECT_EQ(clickedSort(std::nullopt, AlbumColumn::year), (state::AlbumSort{AlbumColumn::year, false}));
  EXPECT_EQ(clickedSort(std::nullopt, AlbumColumn::artist), (state::AlbumSort{AlbumColumn::artist, true}));
  EXPECT_EQ(clickedSort(state::AlbumSort{AlbumColumn::title, true}, AlbumColumn::title),
            (state::AlbumSort{AlbumColumn::title, false}));
  EXPECT_EQ(yearText(0), "");
  EXPECT_EQ(yearText(std::nullopt), "");
  EXPECT_EQ(yearText(1999), "1999");
  EXPECT_EQ(addedText(std::nullopt), "");
  EXPECT_EQ(addedText(std::int64_t{0}).size(), 10u);
  EXPECT_EQ(sortLabel(AlbumColumn::added), "Date added");
  EXPECT_EQ(directionLabel(AlbumColumn::year, true), "Oldest first");
  EXPECT_EQ(directionLabel(AlbumColumn::library, false), "Z to A");
}

}  // namespace
}  // namespace ui::albums
