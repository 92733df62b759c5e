// What the shell does when a server is removed: the server's entries leave the queue, a queue with nothing else
// still to play is cleared, and a rating given during the run still shows for the folder track that plays.
#include <gtest/gtest.h>

#include "app/server_connections.hpp"
#include "base/loop.hpp"
#include "commands/command_runner.hpp"
#include "playback/service_fixture.hpp"
#include "state/app_settings.hpp"
#include "state/ratings_store.hpp"
#include "support/folder_library.hpp"
#include "support/jellyfin_stand_in.hpp"
#include "support/tester_waits.hpp"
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

class ServerGone : public playback::ServiceTest {
 protected:
  /// A folder with one song and a server with one track, both in the library, under a shell that is ready.
  void startShell() {
    music_.addFolder("music", {{"Morning", "Ada Lane"}});
    server_.addUser("bea", "pw");
    const auto shelf = server_.addLibrary("Music");
    server_.addTrack(server_.addAlbum(shelf, "Night", server_.addArtist(shelf, "Cy")), "Undertow");
    await(connections().connectJellyfin(server_.url(), "bea", "pw"));
    ASSERT_EQ(music_.appState->servers().size(), 1u);

    View root = view::ProvideService<Screens>{.service = std::make_shared<Screens>(),
                                              .child = view::Overlay{.child = LibraryShell{}}};
    root = view::ProvideService<commands::CommandRunner>{.service = std::make_shared<commands::CommandRunner>(),
                                                         .child = root};
    root = view::ProvideService<playback::PlayerService>{.service = service_, .child = root};
    root = view::ProvideService<state::RatingsStore>{.service = ratings_, .child = root};
    root = view::ProvideService<state::LibraryFilter>{.service = music_.filter, .child = root};
    root = view::ProvideService<state::AppSettings>{.service = music_.settings, .child = root};
    root = view::ProvideService<app::AppState>{.service = music_.appState, .child = root};
    tester_.emplace(root, view::TesterOptions{.size = {1440, 900}});
    ASSERT_TRUE(until([&] { return music_.appState->shellReady(); }));
  }

  bool until(const std::function<bool()>& done) { return support::advancesUntil(*tester_, done); }

  void TearDown() override {
    tester_.reset();
    ServiceTest::TearDown();
  }

  app::ServerConnections& connections() { return music_.appState->connections(); }

  /// The library's one track of the folder (`fromFolder`) or of the server.
  kz::Track trackOf(bool fromFolder) {
    for (const auto& track : await(music_.appState->library()->tracks(std::nullopt)))
      if (track->id.starts_with("f~") == fromFolder) return track;
    ADD_FAILURE() << "no such track";
    return kz::Track({});
  }

  support::FolderLibrary music_;
  support::JellyfinStandIn server_;
  std::shared_ptr<state::RatingsStore> ratings_ = base::make<state::RatingsStore>();
  std::optional<view::Tester> tester_;
};

TEST_F(ServerGone, ARatingGivenToThePlayingFolderTrackOutlastsAServerRemovedAndAddedAgain) {
  ASSERT_NO_FATAL_FAILURE(startShell());
  const auto library = music_.appState->library();
  const auto song = trackOf(true);
  const auto id = song->id;
  await(service_->playContext(library, {song}, "Morning", {}, {}));
  ASSERT_TRUE(until([&] { return currentId() == id; }));
  // What the bar shows: the rating of this run, else the queued track's own.
  const auto shown = [&] {
    const auto now = service_->current();
    return now ? ratings_->ratingOf((*now)->id, (*now)->rating) : -1;
  };
  EXPECT_EQ(shown(), 0);

  ASSERT_TRUE(tester_->key("l"));
  ASSERT_TRUE(until([&] { return shown() == 10; }));
  // Stored in the library's database, where the tracks are read from again.
  std::optional<double> stored;
  for (int i = 0; i < 200 && stored != 10; ++i) {
    stored = await(library->tracksById({id}))[0]->rating;
    tester_->advance(48ms, 48ms);
  }
  ASSERT_EQ(stored, 10);

  // The run's ratings go with the server; the queued track is read again first, so the bar never shows it unrated.
  await(connections().removeServer(music_.appState->servers()[0]));
  ASSERT_TRUE(until([&] {
    EXPECT_EQ(shown(), 10);
    return ratings_->ratingOf(id) == 0;
  }));
  EXPECT_EQ(shown(), 10);

  await(connections().connectJellyfin(server_.url(), "bea", "pw"));
  ASSERT_EQ(music_.appState->servers().size(), 1u);
  tester_->advance(500ms, 50ms);
  EXPECT_EQ(shown(), 10);
  EXPECT_EQ(currentId(), id);
}

// The server's track plays on top of a folder song already played: nothing queued is left once the server goes.
TEST_F(ServerGone, RemovingTheServerOfEveryTrackStillToPlayClearsTheQueueAndStops) {
  ASSERT_NO_FATAL_FAILURE(startShell());
  const auto library = music_.appState->library();
  await(service_->playContext(library, {trackOf(true)}, "Morning", {}, {}));
  ASSERT_TRUE(until([&] { return service_->playing(); }));
  const auto remote = trackOf(false);
  await(service_->playContext(library, {remote}, "Night", {}, {}));
  ASSERT_TRUE(until([&] { return currentId() == remote->id && service_->playing(); }));

  await(connections().removeServer(music_.appState->servers()[0]));
  // The queue empties before the player is paused, one round trip to it later: both are waited for.
  ASSERT_TRUE(until([&] { return !service_->hasQueue() && !service_->playing(); }))
      << currentId() << " of " << queuedIds().size() << ", playing " << service_->playing();
  EXPECT_EQ(service_->contextLabel(), "");
}

}  // namespace
}  // namespace ui::shell
