// The sidebar's playlists take albums dragged from a page, and the shell's toasts tell of a server's catalogue pass.
#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "core/artists_pass.hpp"
#include "state/app_settings.hpp"
#include "state/playlists_store.hpp"
#include "support/folder_library.hpp"
#include "ui/play/play_screens.hpp"
#include "ui/play/playlist_drag.hpp"
#include "ui/shell/library_shell.hpp"
#include "ui/shell/screens.hpp"
#include "view/box.hpp"
#include "view/overlay.hpp"
#include "view/provide.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace ui::shell {
namespace {

using namespace std::chrono_literals;
using view::By;
using view::View;

// Runs the loop on the calling thread until the task ends, for at most 20 s, so the test body can
// read stored results in a straight line.
template <class T>
T await(base::Task<T> task) {
  return base::runSync(std::move(task), 20s);
}

TEST(SidebarPlaylists, TakeAnAlbumDraggedFromThePageAndPassesAreToldAtTheTop) {
  support::FolderLibrary music;
  music.addFolder("music", {{"Morning", "Ada Lane"}});
  const auto library = music.appState->library();
  const auto album = await(library->albums(std::nullopt))[0];
  auto store = base::make<state::PlaylistsStore>(music.preferences());
  const auto mix = await(store->create(library, "Mix", std::nullopt, {}));
  // The test keeps its own hold on the pass that the shell is given, so updating it further down
  // reaches the shell already on screen.
  auto pass = std::make_shared<core::ArtistsPass>();
  auto screens = std::make_shared<Screens>();
  // Library and album are captured by value because the page is built later, whenever the shell
  // asks for its home section.
  screens->sections[state::NavSection::home] = [library, album](view::Context&, PageMemory&) -> View {
    return view::Box{.align = view::Alignment::center(),
                     .child = ui::play::PlaylistDraggable{
                         .drop = ::shell::albumDrop(library, album),
                         .child = view::Box{.width = 180, .height = 60, .child = view::Text{"Morning card", {}}}}};
  };
  // The tree is wrapped from the inside out: each line takes the root so far as its child, so the
  // application state added last is outermost and every service stands above the shell.
  View root = view::ProvideService<Screens>{.service = screens, .child = view::Overlay{.child = LibraryShell{}}};
  root = view::ProvideService<core::ArtistsPass>{.service = pass, .child = root};
  root = view::ProvideService<::shell::PlayScreens>{.service = ui::play::playScreens(), .child = root};
  root = view::ProvideService<state::PlaylistsStore>{.service = store, .child = root};
  root = view::ProvideService<state::LibraryFilter>{.service = music.filter, .child = root};
  root = view::ProvideService<state::AppSettings>{.service = music.settings, .child = root};
  root = view::ProvideService<app::AppState>{.service = music.appState, .child = root};
  view::Tester t(root, {.size = {1100, 700}});
  const auto until = [&t](const std::function<bool()>& done) {
    return base::runUntil(
        [&] {
          // Total and step are both 48 ms, so each check draws one frame and moves the test clock
          // once.
          t.advance(48ms, 48ms);
          if (done()) return true;
          // The clock moves only inside this predicate, so empty work is posted to bring an idle
          // loop round to ask again.
          base::post([] {});
          return false;
        },
        30s);
  };
  ASSERT_TRUE(until([&] { return t.exists(By::text("Morning card")) && t.exists(By::text("Mix")); }))
      << ::testing::PrintToString(t.texts());

  // Both points are taken before the press, so the path stays fixed whatever the drag draws.
  const auto from = t.rectOf(By::text("Morning card")).center();
  const auto to = t.rectOf(By::text("Mix")).center();
  t.press(from);
  // Ten even steps make it a drag and not a jump: from x 600 to x 100 the first move lands on 550,
  // the fifth on 350 and the last exactly on the target.
  for (int i = 1; i <= 10; ++i) t.moveTo({from.x + (to.x - from.x) * i / 10, from.y + (to.y - from.y) * i / 10});
  t.advance(200ms, 50ms);
  t.savePng("sidebar-drop.png");
  t.release(to);
  ASSERT_TRUE(until([&] { return t.exists(By::text("Added to \"Mix\"")); })) << ::testing::PrintToString(t.texts());
  // The playlist was created empty and the album holds the folder's one song, so one item means
  // the drop added it once. It is read after the toast, which tells that the adding is done.
  EXPECT_EQ(await(library->playlistItems(mix->id)).size(), 1u);

  pass->update("s", 40, 1000);
  ASSERT_TRUE(until([&] { return t.exists(By::textContaining("Finding every artist on ")); }))
      << ::testing::PrintToString(t.texts());
  // The total given as 1000 is shown with a thousands separator.
  EXPECT_TRUE(t.exists(By::textContaining("40 of 1,000 songs")));
  t.advance(300ms, 100ms);
  t.savePng("shell-pass-toast.png");
}

}  // namespace
}  // namespace ui::shell
