// What the shell does when a server is removed while a folder track plays: the server's entries leave the queue,
// and a rating given during the run still shows for what is playing, before and after the server comes back.
#include <gtest/gtest.h>

#include "app/server_connections.hpp"
#include "base/loop.hpp"
#include "commands/command_runner.hpp"
#include "playback/service_fixture.hpp"
#include "state/app_settings.hpp"
#include "state/ratings_store.hpp"
#include "support/folder_library.hpp"
#include "support/jellyfin_stand_in.hpp"
#include "ui/shell/library_shell.hpp"
#include "ui/shell/screens.hpp"
#include "view/overlay.hpp"
#include "view/provide.hpp"
#include "view/testing/tester.hpp"

namespace ui::shell {
namespace {

using namespace std::chrono_literals;
using playback::await;
using view::View;

class ServerGone : public playback::ServiceTest {};

TEST_F(ServerGone, ARatingGivenToThePlayingFolderTrackOutlastsAServerRemovedAndAddedAgain) {
  support::FolderLibrary music;
  music.addFolder("music", {{"Morning", "Ada Lane"}});
  support::JellyfinStandIn server;
  server.addUser("bea", "pw");
  const auto shelf = server.addLibrary("Music");
  server.addTrack(server.addAlbum(shelf, "Night", server.addArtist(shelf, "Cy")), "Undertow");
  auto& connections = music.appState->connections();
  await(connections.connectJellyfin(server.url(), "bea", "pw"));
  ASSERT_EQ(music.appState->servers().size(), 1u);

  auto ratings = base::make<state::RatingsStore>();
  View root = view::ProvideService<Screens>{.service = std::make_shared<Screens>(),
                                            .child = view::Overlay{.child = LibraryShell{}}};
  root = view::ProvideService<commands::CommandRunner>{.service = std::make_shared<commands::CommandRunner>(),
                                                       .child = root};
  root = view::ProvideService<playback::PlayerService>{.service = service_, .child = root};
  root = view::ProvideService<state::RatingsStore>{.service = ratings, .child = root};
  root = view::ProvideService<state::LibraryFilter>{.service = music.filter, .child = root};
  root = view::ProvideService<state::AppSettings>{.service = music.settings, .child = root};
  root = view::ProvideService<app::AppState>{.service = music.appState, .child = root};
  view::Tester t(root, {.size = {1440, 900}});
  const auto until = [&t](const std::function<bool()>& done) {
    return base::runUntil(
        [&] {
          t.advance(48ms, 48ms);
          if (done()) return true;
          base::post([] {});
          return false;
        },
        30s);
  };
  ASSERT_TRUE(until([&] { return music.appState->shellReady(); }));

  const auto library = music.appState->library();
  std::optional<kz::Track> song;
  for (const auto& track : await(library->tracks(std::nullopt)))
    if (track->id.starts_with("f~")) song = track;
  ASSERT_TRUE(song);
  const auto id = (*song)->id;
  await(service_->playContext(library, {*song}, "Morning", {}, {}));
  ASSERT_TRUE(until([&] { return currentId() == id; }));
  // What the bar shows: the rating of this run, else the queued track's own.
  const auto shown = [&] {
    const auto now = service_->current();
    return now ? ratings->ratingOf((*now)->id, (*now)->rating) : -1;
  };
  EXPECT_EQ(shown(), 0);

  ASSERT_TRUE(t.key("l"));
  ASSERT_TRUE(until([&] { return shown() == 10; }));
  // Stored in the library's database, where the tracks are read from again.
  std::optional<double> stored;
  for (int i = 0; i < 200 && stored != 10; ++i) {
    stored = await(library->tracksById({id}))[0]->rating;
    t.advance(48ms, 48ms);
  }
  ASSERT_EQ(stored, 10);

  // The run's ratings go with the server; the queued track is read again first, so the bar never shows it unrated.
  await(connections.removeServer(music.appState->servers()[0]));
  ASSERT_TRUE(until([&] {
    EXPECT_EQ(shown(), 10);
    return ratings->ratingOf(id) == 0;
  }));
  EXPECT_EQ(shown(), 10);

  await(connections.connectJellyfin(server.url(), "bea", "pw"));
  ASSERT_EQ(music.appState->servers().size(), 1u);
  t.advance(500ms, 50ms);
  EXPECT_EQ(shown(), 10);
  EXPECT_EQ(currentId(), id);
}

}  // namespace
}  // namespace ui::shell
