// The list views of the Albums, Artists and Genres pages from the keyboard alone: Tab reaches each row, the menu key
// opens its menu and Enter opens what it shows; a rating beside an artist and a genre's Play and Shuffle show while
// the keyboard is on them.
#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "core/combined_backend.hpp"
#include "state/app_settings.hpp"
#include "state/ratings_store.hpp"
#include "support/library_page.hpp"
#include "theme/fx_theme.hpp"
#include "ui/albums/albums_screen.hpp"
#include "ui/artists/artists_screen.hpp"
#include "ui/fx/menu.hpp"
#include "ui/genres/genres_screen.hpp"
#include "ui/shell/screens.hpp"
#include "view/animated.hpp"
#include "view/navigator.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"

namespace ui::albums {
namespace {

using view::By;
using view::View;

class ListKeysTest : public support::LibraryPageTest {
 protected:
  /// Pages that only name what they show, an album menu that names its album, and the ratings a row sets.
  View around(View child) override {
    auto screens = std::make_shared<shell::Screens>();
    const auto page = [](std::string name) { return View(view::Text{name, theme::builtInTheme().body}); };
    screens->album = [page](view::Context&, kz::Album album) { return page("Album page: " + album->title); };
    screens->artist = [page](view::Context&, kz::Artist artist) { return page("Artist page: " + artist->name); };
    screens->albumMenu = [](view::Context&, kz::Album album) {
      return std::vector<fx::FxMenuEntry>{fx::FxMenuEntry{.label = "Menu of " + album->title, .onTap = [] {}}};
    };
    child = view::ProvideService<kz::MusicBackend>{.service = music_.appState->library(), .child = std::move(child)};
    child = view::ProvideService<state::RatingsStore>{.service = base::make<state::RatingsStore>(),
                                                      .child = std::move(child)};
    return view::ProvideService<shell::Screens>{.service = screens, .child = std::move(child)};
  }

  View page(View screen) {
    return provided(view::Navigator{.initial = {.builder = [screen](view::Context&) { return screen; }}, .root = true});
  }

  /// Tabs to the stop assistive technology reads as `label`; false when the cycle has no such stop.
  static bool tabTo(view::Tester& t, const std::string& label) {
    for (int i = 0; i < 60; ++i) {
      t.key("Tab");
      t.pump();
      if (const auto* focused = t.focusedSemantics(); focused && focused->label == label) return true;
    }
    return false;
  }

  /// How opaque the match is drawn once its fades end.
  static double shownOpacity(view::Tester& t, const By& by) {
    double opacity = 1;
    for (const view::Element* e = &t.one(by); e; e = e->parent())
      if (const auto* fade = e->view().as<view::AnimatedOpacity>()) opacity *= fade->opacity;
    return opacity;
  }
};

TEST_F(ListKeysTest, EachRowOfAListIsATabStopThatOpensAndHasItsMenu) {
  music_.addFolder("music", {{"Blue Hours", "Ada Lane", "Jazz", "1994"}, {"Loud", "Bo Kim", "Rock", "2003"}});
  struct Case {
    const char* page;
    const char* setting;
    View screen;
    std::string row;
    std::string menu;
    std::string opened;
  };
  const Case cases[] = {
      {"Albums", "albums", AllAlbumsScreen{}, "Loud, Bo Kim \u00B7 2003", "Menu of Loud", "Album page: Loud"},
      {"Artists", "artists", artists::ArtistsScreen{}, "Bo Kim", "Start radio", "Artist page: Bo Kim"},
      // A genre opens its own page, which shows its albums.
      {"Genres", "genres", genres::GenresScreen{}, "Rock", "Start radio", "Loud"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    base::runSync(music_.settings->setGrid(c.setting, false));
    view::Tester t(page(c.screen), {.size = {1280, 800}});
    ASSERT_TRUE(shows(t, [&] { return t.exists(By::label(c.row)); })) << ::testing::PrintToString(t.texts());
    ASSERT_TRUE(tabTo(t, c.row)) << ::testing::PrintToString(t.tabCycle());
    EXPECT_EQ(t.focusedSemantics()->role, view::Role::listItem);

    t.key("Menu");
    t.settle();
    EXPECT_TRUE(t.exists(By::text(c.menu))) << ::testing::PrintToString(t.texts());
    t.key("Escape");
    t.settle();
    EXPECT_FALSE(t.exists(By::text(c.menu)));

    EXPECT_FALSE(t.exists(By::text(c.opened)));
    t.key("Return");
    EXPECT_TRUE(shows(t, [&] { return t.exists(By::text(c.opened)); })) << ::testing::PrintToString(t.texts());
  }
}

TEST_F(ListKeysTest, AnArtistsRatingShowsWhileTheKeyboardIsOnItsRow) {
  music_.addFolder("music", {{"Blue Hours", "Ada Lane", "Jazz", "1994"}});
  base::runSync(music_.settings->setGrid("artists", false));
  view::Tester t(page(artists::ArtistsScreen{}), {.size = {1280, 800}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::label("Ada Lane")); }));
  const auto rating = By::label("Rating");
  EXPECT_EQ(shownOpacity(t, rating), 0);
  // On the row, then on the stars that follow it.
  ASSERT_TRUE(tabTo(t, "Ada Lane"));
  t.settle();
  EXPECT_EQ(shownOpacity(t, rating), 1);
  t.key("Tab");
  t.settle();
  ASSERT_EQ(t.focusedSemantics()->label, "Rating");
  EXPECT_EQ(shownOpacity(t, rating), 1);
  t.savePng("artist-row-rating-focused.png");
  // The stars go once the keyboard moves on.
  t.key("Tab");
  t.settle();
  EXPECT_EQ(shownOpacity(t, rating), 0);
}

TEST_F(ListKeysTest, AGenresPlayAndShuffleShowWhileTheKeyboardIsOnItsRowOrOnThem) {
  music_.addFolder("music", {{"Blue Hours", "Ada Lane", "Jazz", "1994"}, {"Loud", "Bo Kim", "Rock", "2003"}});
  base::runSync(music_.settings->setGrid("genres", false));
  view::Tester t(page(genres::GenresScreen{}), {.size = {1280, 800}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::label("Jazz")) && t.exists(By::label("Rock")); }));
  const auto pill = [](const char* name, const char* genre) { return By::label(name).within(By::label(genre)); };
  EXPECT_EQ(shownOpacity(t, pill("Play", "Jazz")), 0);
  // On the row, then on each of its pills, which the ring marks.
  ASSERT_TRUE(tabTo(t, "Jazz"));
  t.settle();
  EXPECT_EQ(shownOpacity(t, pill("Play", "Jazz")), 1);
  for (const char* name : {"Play", "Shuffle"}) {
    t.key("Tab");
    t.settle();
    ASSERT_EQ(t.focusedSemantics()->label, name);
    EXPECT_EQ(shownOpacity(t, pill(name, "Jazz")), 1) << name;
  }
  t.savePng("genre-row-shuffle-focused.png");
  // On to the next row: its pills show, and the first row's go.
  t.key("Tab");
  t.settle();
  ASSERT_EQ(t.focusedSemantics()->label, "Rock");
  EXPECT_EQ(shownOpacity(t, pill("Shuffle", "Jazz")), 0);
  EXPECT_EQ(shownOpacity(t, pill("Shuffle", "Rock")), 1);
}

}  // namespace
}  // namespace ui::albums
