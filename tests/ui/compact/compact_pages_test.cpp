// The collapsed player's library pages over a real folder library: rows, their short menus, the pages they open
// and the album page that is reused while it is on top.
#include "ui/compact/compact_pages.hpp"

#include <gtest/gtest.h>

#include "state/ratings_store.hpp"
#include "ui/album/album_fixture.hpp"
#include "ui/compact/compact_rows.hpp"
#include "view/provide.hpp"
#include "view/text.hpp"

namespace ui::compact {
namespace {

using view::By;

class CompactPagesTest : public ::testing::Test, public album::AlbumMusic {
 protected:
  view::NavigatorState& navigatorIn(view::Tester& t, const By& inside) { return view::navigatorOf(t.one(inside)); }

  /// The texts the row's menu adds to the window.
  std::vector<std::string> menuOf(view::Tester& t, const By& row) {
    const auto before = t.texts();
    const auto added = [&] {
      auto left = before;
      std::vector<std::string> out;
      for (const auto& text : t.texts()) {
        auto it = std::find(left.begin(), left.end(), text);
        if (it == left.end())
          out.push_back(text);
        else
          left.erase(it);
      }
      return out;
    };
    // Every row's menu offers Play next.
    EXPECT_TRUE(opens(t, row, [&] { return t.exists(By::text("Play next")); }));
    auto menu = added();
    t.key("Escape");
    t.settle();
    return menu;
  }

  /// Opens the row's menu and picks one of its entries.
  void pick(view::Tester& t, const By& row, const std::string& entry) {
    ASSERT_TRUE(opens(t, row, [&] { return t.exists(By::text(entry)); })) << entry;
    t.tap(By::text(entry));
  }

  /// Secondary-taps the row until its menu shows: while the library's first answers still arrive, the list may be
  /// rebuilt under the tap, and on a loaded machine that can take a while.
  bool opens(view::Tester& t, const By& row, const std::function<bool()>& shown) {
    const bool open = shows(t, [&] {
      if (shown()) return true;
      if (t.exists(row)) t.secondaryTap(row);
      t.settle();
      return shown();
    });
    t.settle();
    return open;
  }

  static bool has(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
};

TEST_F(CompactPagesTest, AnAlbumPageNumbersItsTracksAndStaysWhileItIsOnTop) {
  const auto blue =
      addAlbum("blue", {{{"title", "Blue One"}, {"album", "Blue Hour"}, {"artist", "Ada Lane"}, {"track", "7"}},
                        {{"title", "Blue Two"}, {"album", "Blue Hour"}, {"artist", "Ada Lane"}}});
  const auto red = addAlbum("red", {{{"title", "Red One"}, {"album", "Red Sky"}, {"artist", "Bo"}, {"date", "2003"}}});
  view::Tester t(inNavigator(CompactAlbums{}), {.size = {360, 640}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Red Sky")); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::textContaining("2003")));
  // From the keyboard: Tab reaches a row, the menu key opens its menu and Enter its page.
  t.key("Tab");
  t.key("Menu");
  EXPECT_TRUE(shows(t, [&] { return t.exists(By::text("Play next")); }));
  t.settle();
  t.key("Escape");
  t.settle();
  t.key("Return");
  t.settle();
  EXPECT_EQ(view::navigatorOf(t.one(By::text("Red Sky"))).depth(), 2u);
  view::navigatorOf(t.one(By::text("Red Sky"))).pop();
  t.settle();

  t.tap(By::text("Blue Hour"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Blue Two")); }));
  t.settle();
  EXPECT_EQ(navigatorIn(t, By::text("Blue Two")).topName(), "Blue Hour");
  // The album's own number, else the position on the album.
  EXPECT_TRUE(t.exists(By::text("7")));
  EXPECT_TRUE(t.exists(By::text("1")));
  EXPECT_TRUE(t.exists(By::label("Play")));
  t.savePng("compact-album-360.png");

  auto& navigator = navigatorIn(t, By::text("Blue Two"));
  const auto depth = navigator.depth();
  base::spawn(goToCompactAlbum(t.one(By::text("Blue Two")), blue, std::nullopt));
  t.settle();
  EXPECT_EQ(navigator.depth(), depth) << "the page on top is the album's";
  base::spawn(goToCompactAlbum(t.one(By::text("Blue Two")), red, std::nullopt));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Red One")); }));
  EXPECT_EQ(navigator.depth(), depth + 1);
  navigator.pop();
  t.settle();
  // The Blue Hour page is on top again and is reused.
  base::spawn(goToCompactAlbum(t.one(By::text("Blue Two")), blue, "missing"));
  t.settle();
  EXPECT_EQ(navigator.depth(), depth);
}

TEST_F(CompactPagesTest, RowMenusAreShortAndTurningOffShowsAtOnce) {
  addAlbum("blue", {{{"title", "Blue One"}, {"album", "Blue Hour"}, {"artist", "Ada Lane"}, {"genre", "Jazz"}}});
  view::Tester t(inNavigator(CompactAlbums{}), {.size = {360, 640}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Blue Hour")); }));
  auto albumMenu = menuOf(t, By::text("Blue Hour"));
  for (const auto* entry : {"Play", "Shuffle", "Start radio", "Play next", "Add to queue", "Turn off"})
    EXPECT_TRUE(has(albumMenu, entry)) << entry << ::testing::PrintToString(albumMenu);
  EXPECT_FALSE(has(albumMenu, "Add to playlist"));

  pick(t, By::text("Blue Hour"), "Turn off");
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("OFF")); }));
  t.settle();
  t.savePng("compact-album-off-360.png");

  t.tap(By::text("Blue Hour"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Blue One")); }));
  t.settle();
  auto trackMenu = menuOf(t, By::text("Blue One"));
  for (const auto* entry : {"Play next", "Add to queue", "Start radio", "Go to album", "Go to artist"})
    EXPECT_TRUE(has(trackMenu, entry)) << entry << ::testing::PrintToString(trackMenu);
  EXPECT_FALSE(has(trackMenu, "Play"));
  EXPECT_FALSE(has(trackMenu, "Add to playlist"));
  // The track is off through its album: its menu offers to turn the album back on.
  EXPECT_TRUE(has(trackMenu, "Turn on album")) << ::testing::PrintToString(trackMenu);

  pick(t, By::text("Blue One"), "Go to artist");
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("1 album")); })) << ::testing::PrintToString(t.texts());
  EXPECT_EQ(navigatorIn(t, By::text("1 album")).topName(), "Ada Lane");
}

TEST_F(CompactPagesTest, ATrackMenuWhoseRowHasGoneStillGoesToTheArtist) {
  addAlbum("blue", {{{"title", "Blue One"}, {"album", "Blue Hour"}, {"artist", "Ada Lane"}}});
  view::Tester t(inNavigator(CompactAlbums{}), {.size = {360, 640}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Blue Hour")); }));
  t.tap(By::text("Blue Hour"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Blue One")); }));
  t.settle();
  auto& navigator = navigatorIn(t, By::text("Blue One"));
  t.secondaryTap(By::text("Blue One"));
  t.settle();
  ASSERT_TRUE(t.exists(By::text("Go to artist")));

  // The album page closes under the open menu, and the row that opened it with it.
  navigator.pop();
  t.settle();
  ASSERT_FALSE(t.exists(By::text("Blue One")));
  ASSERT_TRUE(t.exists(By::text("Go to artist"))) << ::testing::PrintToString(t.texts());
  t.tap(By::text("Go to artist"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("1 album")); })) << ::testing::PrintToString(t.texts());
  EXPECT_EQ(navigator.topName(), "Ada Lane");
}

TEST_F(CompactPagesTest, GenresCountTheirAlbumsAndTheStarredPageOpensOnWhatIsStarred) {
  const auto blue =
      addAlbum("blue", {{{"title", "Blue One"}, {"album", "Blue Hour"}, {"artist", "Ada"}, {"genre", "Jazz"}}});
  {
    auto ratings = base::make<state::RatingsStore>();
    view::Tester t(
        inNavigator(view::ProvideService<state::RatingsStore>{.service = ratings, .child = CompactFavorites{}}),
        {.size = {360, 640}});
    ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("No starred tracks yet")); }))
        << ::testing::PrintToString(t.texts());
    EXPECT_TRUE(t.exists(By::text("Albums")));
    // A track starred while the page shows joins it at once.
    const auto track = base::runSync(music_.appState->library()->tracksForAlbum(blue->id)).toVector().front();
    base::spawn(ratings->set(music_.appState->library(), track->id, 10));
    ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Blue One")); })) << ::testing::PrintToString(t.texts());
    base::runSync(ratings->set(music_.appState->library(), track->id, 0));
    ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("No starred tracks yet")); }));
  }
  base::runSync(music_.appState->library()->setRating(blue->id, 8));
  music_.appState->libraryChanged();
  {
    view::Tester t(inNavigator(CompactFavorites{}), {.size = {360, 640}});
    ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Blue Hour")); })) << ::testing::PrintToString(t.texts());
    t.tap(By::text("Tracks"));
    ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("No starred tracks yet")); }));
  }
  view::Tester t(inNavigator(CompactGenres{}), {.size = {360, 640}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Jazz")); })) << ::testing::PrintToString(t.texts());
  t.tap(By::text("Jazz"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("1 album")); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Blue Hour")));
}

}  // namespace
}  // namespace ui::compact
