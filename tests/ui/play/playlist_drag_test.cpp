// Dragging an album onto playlist rows over a real folder library: the chip follows the pointer, a smart playlist
// refuses it, and a drop adds the album's tracks with the menu's rules and says so.

#include "ui/play/playlist_drag.hpp"

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "state/playlists_store.hpp"
#include "support/folder_library.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "ui/play/play_screens.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/overlay.hpp"
#include "view/picture.hpp"
#include "view/provide.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace ui::play {
namespace {

using namespace std::chrono_literals;
using view::By;
using view::View;

// Blocks the calling test until the task finishes, so that fixture code can use results in
// sequence; 20 s is the limit handed to the loop.
template <class T>
T await(base::Task<T> task) {
  return base::runSync(std::move(task), 20s);
}

/// A row that says whether a payload hovers over it.
View row(kz::Playlist playlist) {
  // The hover state becomes part of the row's text, so a lookup by exact text tells the two states
  // apart: "Mix" at rest, "Mix ⇐" under an accepted payload.
  return View(PlaylistDropTarget{.playlist = playlist, .row = [playlist](view::Context&, bool hovering) {
                                   return View(view::Box{.width = 200,
                                                         .height = 34,
                                                         .child = view::Text{playlist->title + (hovering ? " ⇐" : ""),
                                                                             theme::builtInTheme().row}});
                                 }});
}

class PlaylistDragTest : public ::testing::Test {
 protected:
  // The order matters: the store is built on the library's preferences, and the playlist is
  // created through that store in the folder library.
  void SetUp() override {
    music.addFolder("music", {{"Alpha", "Ann"}, {"Beta", "Bo"}});
    playlists = base::make<state::PlaylistsStore>(music.preferences());
    for (const auto& album : await(library()->albums(std::nullopt)))
      if (album->title == "Alpha") alpha = album;
    // A fatal failure here keeps the test body from running, which matters because screen()
    // dereferences `alpha` unchecked.
    ASSERT_TRUE(alpha);
    mix = await(playlists->create(library(), "Mix", std::nullopt, {}));
  }
  std::shared_ptr<core::CombinedBackend> library() { return music.appState->library(); }

  View screen() {
    // The smart playlist exists only in this view and is never created in the library; `mix` is a
    // real one, so its contents can be read back after a drop.
    View rows = view::Column{.children = {row(mix), row(kz::Playlist({.id = "f~9", .title = "Smart", .smart = true}))},
                             .shrink = true};
    View card = PlaylistDraggable{.drop = ::shell::albumDrop(library(), *alpha),
                                  .child = view::Box{.width = 160,
                                                     .height = 60,
                                                     .fill = theme::builtInTheme().colors.raised,
                                                     .child = view::Text{"Alpha card", theme::builtInTheme().row}}};
    // Each wrapper encloses the one before, so the last one, the application state, is outermost
    // and everything inside can look the services up.
    View child = fx::UprightToasts{
        .child = view::Box{.fill = theme::builtInTheme().colors.base,
                           .child = view::Row{.children = {rows, view::Gap{80}, card}, .shrink = true}}};
    child = view::Overlay{.child = child};
    child = view::ProvideService<view::PictureCache>{
        .service = base::make<view::PictureCache>(view::PictureCache::Options{}), .child = child};
    child = view::ProvideService<::shell::PlayScreens>{.service = playScreens(), .child = child};
    child = view::ProvideService<state::PlaylistsStore>{.service = playlists, .child = child};
    return view::ProvideService<app::AppState>{.service = music.appState, .child = child};
  }

  // Waits for work that needs both the loop and the tester's clock: each turn advances the view by
  // 48 ms and then tests the condition. The empty task posted after a miss keeps the loop turning
  // when nothing else is queued.
  bool until(view::Tester& t, const std::function<bool()>& done) {
    return base::runUntil(
        [&] {
          t.advance(48ms, 48ms);
          if (done()) return true;
          base::post([] {});
          return false;
        },
        30s);
  }

  // Asks the library rather than the store or the screen, so the count reflects what was really
  // saved.
  std::size_t itemsIn(const kz::Playlist& playlist) { return await(library()->playlistItems(playlist->id)).size(); }

  support::FolderLibrary music;
  std::shared_ptr<state::PlaylistsStore> playlists;
  std::optional<kz::Album> alpha;
  kz::Playlist mix;
};

TEST_F(PlaylistDragTest, AnAlbumDroppedOnAPlaylistGoesInOnceAndNeverIntoASmartOne) {
  view::Tester t(screen(), {.size = {560, 300}});
  t.pump();
  // The centres are taken before any drag, because a hovered row changes its text and "Mix" would
  // no longer be found.
  const auto from = t.rectOf(By::text("Alpha card")).center();
  const auto smart = t.rectOf(By::text("Smart")).center();
  const auto onMix = t.rectOf(By::text("Mix")).center();

  // The secondary button starts no drag.
  t.press(from, view::Button::secondary);
  t.moveTo(onMix);
  t.release(onMix, view::Button::secondary);
  EXPECT_FALSE(t.exists(By::text("Mix ⇐")));

  t.press(from);
  // Moves in eight equal steps instead of one jump; at i = 8 the fraction is 8/8, so the pointer
  // ends exactly on the smart row's centre.
  for (int i = 1; i <= 8; ++i) t.moveTo({from.x + (smart.x - from.x) * i / 8, from.y + (smart.y - from.y) * i / 8});
  EXPECT_TRUE(t.exists(By::text("Alpha")));  // the chip
  EXPECT_TRUE(t.exists(By::text("Smart")));
  EXPECT_FALSE(t.exists(By::text("Smart ⇐")));
  t.moveTo(onMix);
  EXPECT_TRUE(t.exists(By::text("Mix ⇐")));
  t.advance(100ms);
  t.savePng("drag-chip.png");
  t.release(onMix);
  EXPECT_FALSE(t.exists(By::text("Alpha")));
  // The drop is answered asynchronously, so the toast is awaited before the items are counted.
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("Added to \"Mix\"")); })) << ::testing::PrintToString(t.texts());
  EXPECT_EQ(itemsIn(mix), 1u);

  // Dropped again: already there.
  t.dragFrom(from, onMix - from, 8);
  // The second drag takes an offset, not a target, hence `onMix - from`. The message changes and
  // the count must stay at 1.
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("Already in \"Mix\"")); }))
      << ::testing::PrintToString(t.texts());
  EXPECT_EQ(itemsIn(mix), 1u);
}

}  // namespace
}  // namespace ui::play
