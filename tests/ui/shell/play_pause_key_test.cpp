// The play-pause key over a real player: it does what the bar's play button does.
#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "books/book.hpp"
#include "commands/command_runner.hpp"
#include "playback/service_fixture.hpp"
#include "state/app_settings.hpp"
#include "support/folder_library.hpp"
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

class PlayPauseKey : public playback::ServiceTest {
 protected:
  void TearDown() override {
    tester_.reset();
    ServiceTest::TearDown();
  }

  bool until(const std::function<bool()>& done) {
    return base::runUntil(
        [&] {
          tester_->advance(48ms, 48ms);
          if (done()) return true;
          base::post([] {});
          return false;
        },
        30s);
  }

  /// The shell over the folder library and the player, once it is ready.
  void startShell() {
    View root = view::ProvideService<Screens>{.service = std::make_shared<Screens>(),
                                              .child = view::Overlay{.child = LibraryShell{}}};
    root = view::ProvideService<commands::CommandRunner>{.service = std::make_shared<commands::CommandRunner>(),
                                                         .child = root};
    root = view::ProvideService<playback::PlayerService>{.service = service_, .child = root};
    root = view::ProvideService<state::LibraryFilter>{.service = music_.filter, .child = root};
    root = view::ProvideService<state::AppSettings>{.service = music_.settings, .child = root};
    root = view::ProvideService<app::AppState>{.service = music_.appState, .child = root};
    tester_.emplace(root, view::TesterOptions{.size = {1440, 900}});
    ASSERT_TRUE(until([&] { return music_.appState->shellReady(); }));
  }

  support::FolderLibrary music_;
  std::optional<view::Tester> tester_;
};

// A loaded book paused: the key resumes it rather than shuffling everything over it.
TEST_F(PlayPauseKey, ResumesALoadedBookLikeTheBarsButton) {
  music_.addFolder("music", {{"Chapters", "Ada Lane"}, {"Morning", "Zed"}});
  auto library = music_.appState->library();
  std::optional<books::Book> book;
  const auto albums = await(library->albums(std::nullopt));
  for (const auto& album : albums)
    if (album->title == "Chapters")
      book = books::Book::ofAlbum(album, await(library->tracksForAlbum(album->id)).toVector());
  ASSERT_TRUE(book);

  ASSERT_NO_FATAL_FAILURE(startShell());

  ASSERT_TRUE(await(service_->playBook(library, *book, {}, {.resume = false, .start = false})));
  ASSERT_FALSE(service_->playing());
  ASSERT_TRUE(tester_->key("space"));
  ASSERT_TRUE(until([&] { return service_->playing(); }));
  ASSERT_TRUE(service_->book());
  EXPECT_EQ(service_->book()->id, book->id);
  EXPECT_NE(service_->contextLabel(), "Everything");
}

}  // namespace
}  // namespace ui::shell
