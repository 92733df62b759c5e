// The shell's playback commands over a real player: the play-pause key does what the bar's play button does, and the
// commands about the track playing wait for one and each moves what its name says.
#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "books/book.hpp"
#include "commands/command_runner.hpp"
#include "playback/service_fixture.hpp"
#include "state/app_settings.hpp"
#include "support/folder_library.hpp"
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

// Mounts the shell in a 1440 by 900 tester over a folder library, a command runner and the player
// inherited from ServiceTest, then drives it by key press or command id. A test adds its music
// folders, calls startShell and only then acts. Results are read back from service_, the same
// player the mounted views are given, and waits go through until because it advances the tester
// while it checks.
class PlayPauseKey : public playback::ServiceTest {
 protected:
  void TearDown() override {
    // Left alone, the tester would live until the fixture's destructor, so its views would outlast
    // the base class's teardown.
    tester_.reset();
    ServiceTest::TearDown();
  }

  // Dereferences tester_, so it may be called only after startShell has filled it.
  bool until(const std::function<bool()>& done) { return support::advancesUntil(*tester_, done); }

  /// The shell over the folder library and the player, once it is ready.
  void startShell(std::shared_ptr<Screens> screens = std::make_shared<Screens>()) {
    // Each step wraps the previous root, so AppState, added last, is outermost and the overlay and
    // shell sit beneath all six services.
    View root =
        view::ProvideService<Screens>{.service = std::move(screens), .child = view::Overlay{.child = LibraryShell{}}};
    root = view::ProvideService<commands::CommandRunner>{.service = runner_, .child = root};
    root = view::ProvideService<playback::PlayerService>{.service = service_, .child = root};
    root = view::ProvideService<state::LibraryFilter>{.service = music_.filter, .child = root};
    root = view::ProvideService<state::AppSettings>{.service = music_.settings, .child = root};
    root = view::ProvideService<app::AppState>{.service = music_.appState, .child = root};
    tester_.emplace(root, view::TesterOptions{.size = {1440, 900}});
    // A failed ASSERT returns from this helper alone, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_TRUE(until([&] { return music_.appState->shellReady(); }));
  }

  /// Runs the command and pumps until `done`.
  bool runUntil(const std::string& id, const std::function<bool()>& done) { return runner_->run(id) && until(done); }

  support::FolderLibrary music_;
  std::shared_ptr<commands::CommandRunner> runner_ = std::make_shared<commands::CommandRunner>();
  // Empty until startShell, because the folders are added first.
  std::optional<view::Tester> tester_;
};

// A loaded book paused: the key resumes it rather than shuffling everything over it.
TEST_F(PlayPauseKey, ResumesALoadedBookLikeTheBarsButton) {
  music_.addFolder("music", {{"Chapters", "Ada Lane"}, {"Morning", "Zed"}});
  auto library = music_.appState->library();
  std::optional<books::Book> book;
  const auto albums = await(library->albums(std::nullopt));
  // With no matching title the book stays empty, and the assertion below stops the test before it
  // is dereferenced.
  for (const auto& album : albums)
    if (album->title == "Chapters")
      book = books::Book::ofAlbum(album, await(library->tracksForAlbum(album->id)).toVector());
  ASSERT_TRUE(book);

  ASSERT_NO_FATAL_FAILURE(startShell());

  // Loads the book without starting it, so the playing state seen later can be put down to the key
  // press.
  ASSERT_TRUE(await(service_->playBook(library, *book, {}, {.resume = false, .start = false})));
  ASSERT_FALSE(service_->playing());
  ASSERT_TRUE(tester_->key("space"));
  ASSERT_TRUE(until([&] { return service_->playing(); }));
  ASSERT_TRUE(service_->book());
  EXPECT_EQ(service_->book()->id, book->id);
  EXPECT_NE(service_->contextLabel(), "Everything");
}

TEST_F(PlayPauseKey, TheTrackCommandsWaitForATrackAndEachMovesWhatItsNameSays) {
  auto screens = std::make_shared<Screens>();
  std::vector<std::string> edited;
  int bookmarks = 0;
  // Records one "title: id" entry per track handed over, and returns an already completed result
  // so nothing is left waiting.
  screens->editTracks = [&edited](view::Context&, std::string title, std::vector<kz::Track> tracks) {
    for (const auto& track : tracks) edited.push_back(title + ": " + track->id);
    return base::completed(true);
  };
  screens->addBookmark = [&bookmarks](view::Context&) { ++bookmarks; };
  music_.addFolder("music", {{"Morning", "Zed"}});
  ASSERT_NO_FATAL_FAILURE(startShell(screens));
  // The bookmark command is left out because it needs a book, not just a track.
  const std::vector<std::string> aboutTheTrack = {"playback.next", "playback.previous", "playback.forward",
                                                  "playback.back", "playback.love",     "library.edit"};
  EXPECT_TRUE(runner_->canRun("playback.playPause"));
  for (const auto& id : aboutTheTrack) EXPECT_FALSE(runner_->canRun(id)) << id << " with nothing loaded";

  const auto tracks = tones(2, 60);
  await(service_->playContext(source_, tracks, "Tones", {}, {}));
  ASSERT_TRUE(until([&] { return service_->currentStarted(); }));
  // While paused, the position cannot drift to the forward threshold through ordinary playback.
  await(service_->pause());
  for (const auto& id : aboutTheTrack) EXPECT_TRUE(runner_->canRun(id)) << id << " with a track loaded";
  EXPECT_FALSE(runner_->canRun("playback.bookmark")) << "no book";

  const auto start = service_->positionNow();
  // From a start of 0.5s, forward must reach at least 9.5s and back must then return to 1.5s or
  // less.
  EXPECT_TRUE(runUntil("playback.forward", [&] { return service_->positionNow() >= start + 9s; }));
  EXPECT_TRUE(runUntil("playback.back", [&] { return service_->positionNow() <= start + 1s; }));
  EXPECT_TRUE(runUntil("playback.next", [&] { return currentId() == "f~t2"; }));
  EXPECT_TRUE(runUntil("playback.previous", [&] { return currentId() == "f~t1"; }));
  EXPECT_TRUE(runUntil("playback.shuffle", [&] { return service_->shuffle(); }));
  // Any mode other than the earlier one passes, so the order of modes is not fixed here.
  const auto repeat = service_->repeat();
  EXPECT_TRUE(runUntil("playback.repeat", [&] { return service_->repeat() != repeat; }));

  service_->setVolume(0.5);
  ASSERT_TRUE(runner_->run("playback.volumeUp"));
  EXPECT_NEAR(service_->volume(), 0.55, 1e-9);
  // Each step is 0.05, so two steps down from 0.55 pass 0.50 and end at 0.45.
  ASSERT_TRUE(runner_->run("playback.volumeDown"));
  ASSERT_TRUE(runner_->run("playback.volumeDown"));
  EXPECT_NEAR(service_->volume(), 0.45, 1e-9);
  ASSERT_TRUE(runner_->run("playback.mute"));
  EXPECT_LT(service_->volume(), 0.005);
  // The second run restores the 0.45 held just before muting, not the 0.5 set at the start.
  ASSERT_TRUE(runner_->run("playback.mute"));
  EXPECT_NEAR(service_->volume(), 0.45, 1e-9);

  EXPECT_TRUE(runUntil("library.edit", [&] { return !edited.empty(); }));
  // The context holds two tracks, so the exact match proves that just the current one, back at
  // f~t1 after next and previous, was handed over.
  EXPECT_EQ(edited, (std::vector<std::string>{editTitle(tracks[0]) + ": f~t1"}));

  ASSERT_TRUE(await(service_->playBook(source_, makeBook("b", {{}}, 20), {}, {.resume = false, .start = false})));
  ASSERT_TRUE(runner_->canRun("playback.bookmark"));
  EXPECT_TRUE(runner_->run("playback.bookmark"));
  // Checked without pumping, so the handler has to run within the command itself, exactly once.
  EXPECT_EQ(bookmarks, 1);
}

}  // namespace
}  // namespace ui::shell
