// The Genres page and the page of one genre over a real folder library: cards and rows, the kept view choice, the
// empty state, and a genre's albums counted once across its name variants.
#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "base/loop.hpp"
#include "core/combined_backend.hpp"
#include "state/app_settings.hpp"
#include "state/library_filter.hpp"
#include "support/library_page.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/menu.hpp"
#include "ui/genre_map/genre_sprites.hpp"
#include "ui/genres/genres_screen.hpp"
#include "ui/shell/screens.hpp"
#include "view/box.hpp"
#include "view/overlay.hpp"
#include "view/picture.hpp"
#include "view/provide.hpp"
#include "view/testing/tester.hpp"

namespace ui::genres {
namespace {

using namespace std::chrono_literals;
using view::By;

// Adds nothing to its base: music_, provided() and shows() all come from there, and the type only
// gives these tests their own suite name.
class GenresTest : public support::LibraryPageTest {};

TEST_F(GenresTest, ListsGenresAsCardsOrRowsAndKeepsTheChoice) {
  // Each entry is title, artist, genre and year. The third has a very long genre and no year,
  // which puts long text and a missing value through both the card and the row layout. Three
  // distinct genres give the count of 3 checked below.
  music_.addFolder("music", {{"Blue Hours", "Ada Lane", "Jazz", "1994"},
                             {"Loud", "Bo", "Rock", "2003"},
                             {"Rain", "佐藤", "Musique électroacoustique et expérimentale de très longue durée", ""}});
  view::Tester t(provided(GenresScreen{}), {.size = {1440, 900}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Jazz")); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Genres")));
  EXPECT_TRUE(t.exists(By::text("3")));
  EXPECT_TRUE(t.exists(By::text("Rock")));
  // The Play button is looked for only while the pointer rests on the card, so the hover and the
  // settle have to come before the check.
  t.hover(By::text("Jazz"));
  t.settle();
  EXPECT_TRUE(t.exists(By::label("Play")));
  t.savePng("genres-grid.png");

  t.tap(By::label("List"));
  t.settle();
  // The page has three choices, so both settings are read: List must leave grid and map false
  // alike.
  EXPECT_FALSE(music_.settings->gridFor("genres", true));
  EXPECT_FALSE(music_.settings->mapFor());
  t.resize({800, 600});
  t.settle();
  t.hover(By::text("Rock"));
  t.settle();
  t.savePng("genres-list-narrow.png");
  // Swapping in an empty box and pumping takes the page out of the tree, so that the second
  // GenresScreen is built anew instead of carrying on with the state of the first.
  t.setRoot(provided(view::Box{}));
  t.pump();
  t.setRoot(provided(GenresScreen{}));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Rock")); }));
  EXPECT_TRUE(t.exists(By::type<view::Text>()));
}

TEST_F(GenresTest, TheMapIsTheThirdChoiceAndIsKeptAcrossVisits) {
  // Four albums but two genres, two albums to each, so the label "Map of 2 genres" can only be
  // counting genres.
  music_.addFolder("music", {{"Blue Hours", "Ada Lane", "Jazz", "1994"},
                             {"Late Blue", "Ada Lane", "Jazz", "1996"},
                             {"Loud", "Bo", "Rock", "2003"},
                             {"Louder", "Bo", "Rock", "2005"}});
  view::Tester t(provided(GenresScreen{}), {.size = {1440, 900}, .reduceMotion = true});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Jazz")); }));
  t.tap(By::label("Map"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::label("Map of 2 genres")); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(music_.settings->mapFor());
  // The header and its toggle stay over the map.
  EXPECT_TRUE(t.exists(By::text("Genres")));
  EXPECT_TRUE(t.exists(By::label("Grid")));
  // Once the star images are made (on a worker, once a run) the genres shine.
  base::runSync(genre_map::StarSprites::load());
  t.settle();
  t.savePng("genres-map.png");
  t.setRoot(provided(view::Box{}));
  t.pump();
  t.setRoot(provided(GenresScreen{}));
  // Nothing taps Map on this second visit, so the map can come up only from the choice that was
  // kept.
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::label("Map of 2 genres")); }));
  t.tap(By::label("Grid"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Rock")); }));
  // Choosing Grid has to clear the kept map choice as well as take the map itself off the page.
  EXPECT_FALSE(music_.settings->mapFor());
  EXPECT_FALSE(t.exists(By::label("Map of 2 genres")));
}

TEST_F(GenresTest, NamesTheLibrariesOfEachGenreOnceThereAreTwo) {
  music_.addFolder("music", {{"Blue Hours", "Ada Lane", "Jazz", "1994"}});
  view::Tester t(provided(GenresScreen{}), {.size = {1000, 700}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Jazz")); }));
  EXPECT_FALSE(t.exists(By::text("music")));
  // The second folder is added while the page is already up, so the page must follow the library
  // without being rebuilt by the test. Jazz is now in both folders and names both, in either
  // order.
  music_.addFolder("more", {{"Cool", "Bo", "Jazz", "1959"}, {"Loud", "Cy", "Rock", "2003"}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("music, more")) || t.exists(By::text("more, music")); }))
      << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Rock")));
  // Rock comes from the second folder alone, so its label is that one name.
  EXPECT_TRUE(t.exists(By::text("more")));
}

TEST_F(GenresTest, SaysWhenThereAreNoGenres) {
  // The library holds an album, but its genre tag is empty: the empty state depends on genres, not
  // on albums.
  music_.addFolder("music", {{"Untagged", "Ada Lane", "", ""}});
  view::Tester t(provided(GenresScreen{}), {.size = {1000, 700}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("No genres")); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Genre tags on your files show up here.")));
  EXPECT_TRUE(t.exists(By::text("0")));
}

TEST_F(GenresTest, AGenrePageShowsItsAlbumsOnceAcrossItsNames) {
  music_.addFolder("music", {{"Blue Hours", "Ada Lane", "Jazz", "1994"},
                             {"Cool", "Bo", "Cool Jazz", "1959"},
                             {"Loud", "Cy", "Rock", "2003"}});
  // Blue Hours is tagged Jazz, which the variants name twice but for case, and still counts once.
  // Cool comes in through Cool Jazz and Loud matches no variant, so the count is 2.
  view::Tester t(provided(GenreScreen{.genre = {.name = "Jazz"}, .variants = {"Jazz", "Cool Jazz", "jazz"}}),
                 {.size = {1000, 700}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Cool")); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Blue Hours")));
  EXPECT_FALSE(t.exists(By::text("Loud")));
  EXPECT_TRUE(t.exists(By::text("2")));
  EXPECT_TRUE(t.exists(By::label("Add to playlist")));
  t.savePng("genre-page.png");

  t.setRoot(provided(view::Box{}));
  t.pump();
  // No variants are given here, and no album carries the name, so the page falls to its empty
  // state with a count of 0.
  t.setRoot(provided(GenreScreen{.genre = {.name = "Polka"}}));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("No albums in this genre")); }));
  EXPECT_TRUE(t.exists(By::text("0")));
}

TEST_F(GenresTest, ASecondaryPressOnAGenresAlbumOpensTheAlbumMenu) {
  music_.addFolder("music", {{"Blue Hours", "Ada Lane", "Jazz", "1994"}});
  auto screens = std::make_shared<shell::Screens>();
  screens->albumMenu = [](view::Context&, kz::Album album) {
    return std::vector<fx::FxMenuEntry>{{.label = "Menu of " + album->title, .onTap = [] {}}};
  };
  view::Tester t(provided(view::ProvideService<shell::Screens>{.service = screens,
                                                               .child = GenreScreen{.genre = {.name = "Jazz"}}}),
                 {.size = {1000, 700}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Blue Hours")); })) << ::testing::PrintToString(t.texts());
  t.secondaryTap(By::text("Blue Hours"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Menu of Blue Hours")); }))
      << ::testing::PrintToString(t.texts());
}

TEST_F(GenresTest, PlaysTheFirstAlbumsOfAGenre) {
  music_.addFolder(
      "music",
      {{"Blue Hours", "Ada Lane", "Jazz", "1994"}, {"Cool", "Bo", "Jazz", "1959"}, {"Loud", "Cy", "Rock", "2003"}});
  auto library = music_.appState->library();
  // Calls the track lookup directly, with no page. The two Jazz albums give 2 tracks, a last
  // argument of 1 cuts that to 1, and a genre nobody has ends in an empty list rather than an
  // error.
  EXPECT_EQ(base::runSync(genreTracks(library, std::nullopt, "Jazz"), 30s).size(), 2u);
  EXPECT_EQ(base::runSync(genreTracks(library, std::nullopt, "Jazz", 1), 30s).size(), 1u);
  EXPECT_EQ(base::runSync(genreTracks(library, std::nullopt, "Polka"), 30s).size(), 0u);
}

}  // namespace
}  // namespace ui::genres
