// The book that played last comes back at start over the saved queue, but not over files opened meanwhile.
#include <gtest/gtest.h>

#include "playback/service_fixture.hpp"
#include "start/start_stages.hpp"
#include "support/folder_library.hpp"

namespace start {
namespace {

using playback::await;

class BookRestore : public playback::ServiceTest {
 protected:
  void TearDown() override {
    context_.reset();
    ServiceTest::TearDown();
  }

  std::shared_ptr<StartContext> context_;
};

TEST_F(BookRestore, TheBookComesBackOverTheSavedQueueButNotOverFilesOpenedMeanwhile) {
  support::FolderLibrary music;
  music.addFolder("music", {{"Chapters", "Ada Lane"}, {"Morning", "Zed"}});
  auto library = music.appState->library();
  std::optional<kz::Album> chapters;
  std::optional<kz::Track> morning;
  const auto albums = await(library->albums(std::nullopt));
  for (const auto& album : albums) {
    const auto tracks = await(library->tracksForAlbum(album->id));
    if (album->title == "Chapters") chapters = album;
    if (album->title == "Morning") morning = tracks.vector().front();
  }
  ASSERT_TRUE(chapters && morning);
  const auto book = books::Book::ofAlbum(*chapters, await(library->tracksForAlbum((*chapters)->id)).toVector());
  {
    // The last run left off in the book.
    auto earlier = base::make<books::Bookshelf>(music.preferences());
    earlier->keep(library, book, {});
    await(earlier->saveNow());
  }

  context_ = std::make_shared<StartContext>(Embedded{}, std::vector<std::string>{});
  context_->settings = music.settings;
  context_->preferences = music.preferences();
  context_->appState = music.appState;
  context_->player = service_;
  context_->queue = base::make<playback::QueuePersistence>(service_, music.preferences());
  await(startBooks(context_));

  // A file opened from the desktop plays before the shell is ready, so no saved queue came back: it keeps playing.
  await(service_->playContext(library, {*morning}, "Morning", {}, {}));
  EXPECT_FALSE(await(restoreBook(context_, library)));
  EXPECT_FALSE(service_->book());
  EXPECT_EQ(currentId(), (*morning)->id);

  // A saved queue that came back is what the book is brought back over.
  context_->queue->saveNow();
  await(service_->clearQueue());
  ASSERT_TRUE(await(context_->queue->restoreFor(library)));
  EXPECT_TRUE(await(restoreBook(context_, library)));
  ASSERT_TRUE(service_->book());
  EXPECT_EQ(service_->book()->id, book.id);
}

}  // namespace
}  // namespace start
