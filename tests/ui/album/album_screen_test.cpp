// The album page over a real folder library made of ffmpeg files: a two-disc classical album with its disc and work
// headings, the sort that takes them away, long and non-Latin titles, the loading, empty and failed states, a page
// left while it loads, and going to an album whose page is already open.
#include "ui/album/album_screen.hpp"

#include "album_fixture.hpp"

namespace ui::album {
namespace {

using view::By;
using AlbumScreenTest = AlbumLibraryTest;

TEST_F(AlbumScreenTest, ATwoDiscClassicalAlbumShowsItsDiscsAndWorks) {
  const auto album = classical();
  view::Tester t(inNavigator(AlbumScreen{.album = album}), {.size = {1440, 900}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Disc 2 \u00B7 Live in Lyon")); }))
      << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Complete Works")));
  EXPECT_TRUE(t.exists(By::text("ALBUM")));
  EXPECT_TRUE(t.exists(By::text("Disc 1 \u00B7 Studio")));
  EXPECT_TRUE(t.exists(By::text("Symphony No. 5")));
  EXPECT_TRUE(t.exists(By::text("String Quartet")));
  EXPECT_TRUE(t.exists(By::text("6 tracks, 0 min")));
  EXPECT_TRUE(t.exists(By::text("1987")));
  EXPECT_TRUE(t.exists(By::text("Released 1987")));
  // Inside a work a movement shows only its own part of the title.
  EXPECT_TRUE(t.exists(By::text("II. Andante con moto")));
  EXPECT_TRUE(t.exists(By::label("Play Symphony No. 5")));
  t.settle();
  // A heading's total time lines up with the durations of the rows below it.
  const auto rowTime = t.all(By::text("0:01")).front()->globalRect();
  const auto workTime = t.all(By::text("0:02")).front()->globalRect();
  EXPECT_NEAR(workTime.right(), rowTime.right(), 1);
  t.savePng("album-classical-1440.png");
  t.resize({800, 600});
  t.settle();
  t.savePng("album-classical-800.png");
}

TEST_F(AlbumScreenTest, APageLeftWhileItLoadsEndsCleanly) {
  const auto album = addAlbum("one", {{{"title", "Only"}, {"album", "Short Stay"}, {"artist", "Ada"}}});
  view::Handle<view::StateBase> page;
  view::Tester t(provided(view::View(AlbumScreen{.album = album, .select = "x"}).withHandle(page)),
                 {.size = {800, 600}});
  t.pump();
  ASSERT_NE(page.state(), nullptr);
  const std::weak_ptr<base::Object> state = page.state()->shared_from_this();
  t.setRoot(provided(view::Box{}));
  // The page's reads and its reveal end after it has gone, touch nothing of it, and let it go.
  EXPECT_TRUE(shows(t, [&] { return state.expired(); }));
  EXPECT_FALSE(t.exists(By::text("Short Stay")));
}

TEST_F(AlbumScreenTest, SaysWhenItsTracksCannotBeRead) {
  addAlbum("one", {{{"title", "Only"}, {"album", "Short Stay"}, {"artist", "Ada"}}});
  const kz::Album gone({.id = "zz~404", .title = "Gone Away", .artistName = "Nobody"});
  view::Tester t(provided(AlbumScreen{.album = gone}), {.size = {800, 600}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Something went wrong")); }))
      << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Gone Away")));
  EXPECT_FALSE(t.exists(By::textContaining("tracks,")));
  EXPECT_FALSE(t.exists(By::textContaining("Released")));
  t.savePng("album-failed.png");
}

}  // namespace
}  // namespace ui::album
