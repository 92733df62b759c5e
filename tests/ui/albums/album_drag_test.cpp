// An album card of the grid and an album row of the table are dragged onto a playlist row, and the album's tracks
// go into the playlist.
#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "state/playlists_store.hpp"
#include "support/folder_library.hpp"
#include "theme/fx_theme.hpp"
#include "ui/albums/album_table.hpp"
#include "ui/browse/card_grid.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "ui/play/play_screens.hpp"
#include "ui/play/playlist_drag.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/overlay.hpp"
#include "view/picture.hpp"
#include "view/provide.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace ui::albums {
namespace {

using namespace std::chrono_literals;
using view::By;
using view::View;

// Runs one drag from start to end over a real folder library, once from an album card and once
// from a table row. The playlist is made through the same store the widgets are given, so the drop
// changes the list that the test reads back. Pointer steps drive the drag; after the release the
// event loop and the view's clock must both move on until the toast tells that the tracks were
// added.
template <class T>
T await(base::Task<T> task) {
  return base::runSync(std::move(task), 20s);
}

/// Where the album is dragged from.
enum class Source { card, tableRow };

class AlbumDragTest : public ::testing::TestWithParam<Source> {};

TEST_P(AlbumDragTest, AnAlbumDroppedOnAPlaylistAddsTheAlbumsTracks) {
  support::FolderLibrary music;
  music.addFolder("music", {{"Alpha", "Ann"}, {"Beta", "Bo"}});
  const auto library = music.appState->library();
  std::optional<kz::Album> alpha;
  for (const auto& album : await(library->albums(std::nullopt)))
    if (album->title == "Alpha") alpha = album;
  ASSERT_TRUE(alpha);
  // Asked of the library instead of written as a number, so the test follows what the folder
  // holds. At least one track is required, or an album that added nothing would pass.
  const auto expected = await(library->tracksForAlbum((*alpha)->id)).size();
  ASSERT_GE(expected, 1u);
  auto playlists = base::make<state::PlaylistsStore>(music.preferences());
  const auto mix = await(playlists->create(library, "Mix", std::nullopt, {}));

  const auto& fx = theme::builtInTheme();
  // The row writes an arrow after its title while hovered, which lets the test see the hover as
  // text.
  View target = play::PlaylistDropTarget{
      .playlist = mix, .row = [mix, &fx](view::Context&, bool hovering) {
        return View(
            view::Box{.width = 200, .height = 34, .child = view::Text{mix->title + (hovering ? " ⇐" : ""), fx.row}});
      }};
  View source =
      GetParam() == Source::card
          ? View(view::Box{.width = browse::kCardWidth,
                           .child = browse::AlbumCardFor{.album = *alpha, .withArtist = false}})
          : View(view::Box{.width = 420, .height = 200, .child = AlbumList{.albums = kz::AlbumList({*alpha})}});
  View root = fx::UprightToasts{
      .child = view::Box{.fill = fx.colors.base,
                         .child = view::Row{.children = {target, view::Gap{80}, source}, .shrink = true}}};
  // Each step wraps the previous root, so the last service is outermost and the toasts, the
  // overlay and both ends of the drag all sit below every service.
  root = view::Overlay{.child = root};
  root = view::ProvideService<view::PictureCache>{
      .service = base::make<view::PictureCache>(view::PictureCache::Options{}), .child = root};
  root = view::ProvideService<::shell::PlayScreens>{.service = play::playScreens(), .child = root};
  root = view::ProvideService<state::PlaylistsStore>{.service = playlists, .child = root};
  root = view::ProvideService<app::AppState>{.service = music.appState, .child = root};
  view::Tester t(root, {.size = {760, 360}});
  t.pump();

  // Both points are taken before the press, since the row's text changes once the drag is over it.
  const auto from = t.rectOf(By::text("Alpha")).center();
  const auto onMix = t.rectOf(By::text("Mix")).center();
  t.press(from);
  // Eight even steps, the last landing exactly on the playlist row (i = 8 gives the full
  // distance).
  for (int i = 1; i <= 8; ++i) t.moveTo({from.x + (onMix.x - from.x) * i / 8, from.y + (onMix.y - from.y) * i / 8});
  EXPECT_TRUE(t.exists(By::text("Mix ⇐")));
  t.release(onMix);
  // Adding the tracks goes on after the release, so the count is read only once the toast shows.
  // Each failed look posts an empty task, which gives the loop something to run before the next
  // look.
  ASSERT_TRUE(base::runUntil(
      [&] {
        t.advance(48ms, 48ms);
        if (t.exists(By::textContaining("Added to \"Mix\""))) return true;
        base::post([] {});
        return false;
      },
      30s))
      << ::testing::PrintToString(t.texts());
  // Equality also catches tracks added twice.
  EXPECT_EQ(await(library->playlistItems(mix->id)).size(), expected);
}

INSTANTIATE_TEST_SUITE_P(FromCardAndRow, AlbumDragTest, ::testing::Values(Source::card, Source::tableRow));

}  // namespace
}  // namespace ui::albums
