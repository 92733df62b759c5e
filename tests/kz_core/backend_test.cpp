/*
 * Pins down what a music source gets from kz::MusicBackend when it overrides little of it. Shelf
 * fills in the required members over two fixed tracks, and the tests call the remaining ones
 * through the base class. Writes it lacks must throw kz::UnsupportedError with a message built on
 * displayName(), while reads it lacks come back empty, null or false without throwing. Some
 * answers, such as trackTotal and tracksGone, have to agree with the two tracks. BinShelf adds the
 * deleting interface, so that sideOf can be tried on a source with it and on one without. Tasks
 * are driven to their end by base::runSync.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "kz_core/backend_sides.hpp"
#include "kz_core/music_backend.hpp"
#include "kz_core/unsupported.hpp"

using namespace std::chrono_literals;

namespace {

/// A source that offers only what every source must: two known tracks.
class Shelf : public kz::MusicBackend {
 public:
  std::string sourceId() const override { return "local"; }
  std::string displayName() const override { return "Shelf"; }
  std::vector<kz::Library> libraries() const override { return {{"l1", "Shelf"}}; }
  base::Task<kz::AlbumList> albums(kz::LibraryFilter) override { co_return {}; }
  base::Task<kz::ArtistList> artists(kz::LibraryFilter) override { co_return {}; }
  base::Task<kz::TrackList> tracks(kz::LibraryFilter) override { co_return known(); }
  base::Task<kz::SearchResults> search(std::string, int, kz::LibraryFilter) override { co_return {}; }
  base::Task<std::optional<kz::Album>> album(std::string) override { co_return std::nullopt; }
  base::Task<kz::TrackList> tracksForAlbum(std::string) override { co_return {}; }
  base::Task<kz::TrackList> tracksById(std::vector<std::string> ids) override {
    std::vector<kz::Track> found;
    // The walk goes over the shelf and not over the ids, so unknown ids drop out silently, a
    // repeated id yields its track once, and the result is in shelf order. Asking for t2, t9, t2,
    // t1 gives t1, t2.
    for (const auto& track : known())
      if (std::find(ids.begin(), ids.end(), track->id) != ids.end()) found.push_back(track);
    co_return found;
  }
  std::string streamUri(const kz::Track& track, kz::StreamQuality, std::optional<kz::StreamCodec>) const override {
    return track->mediaKey;
  }

 private:
  // Both tracks carry nothing but an id. The expected total of 2 and the ids expected from
  // tracksGone depend on this list, so a change here has to be matched in DerivedAnswers.
  static kz::TrackList known() { return {kz::Track({.id = "t1"}), kz::Track({.id = "t2"})}; }
};

/// A shelf that can also delete files.
class BinShelf : public Shelf, public kz::DeletesFiles {
 public:
  base::Task<kz::FilesDeleted> deleteFiles(std::vector<std::string> ids, std::chrono::milliseconds) override {
    // Each id asked for is handed back as held, in the order given, and no file is touched.
    // OptionalSides compares this list to see that its call reached this override.
    co_return kz::FilesDeleted{.held = ids};
  }
  base::Task<kz::FilesRestored> restoreFiles(std::vector<std::string>) override { co_return {}; }
  std::string deletedFilesGo() const override { return "to the trash"; }
  bool canDeleteFile(const kz::Track&) const override { return true; }
};

// Turns a task with a result into one without, so that calls with different result types fit the
// one function type of the table below. An exception from the inner task passes through the
// co_await unchanged, which is what the test looks for. The task is taken by value, so the
// coroutine holds it until it has finished.
template <class T>
base::Task<> dropValue(base::Task<T> task) {
  co_await std::move(task);
}

}  // namespace

TEST(MusicBackend, WritesASourceDoesNotOfferFailPlainly) {
  auto shelf = base::make<Shelf>();
  // Each entry is a function and not a started task, so nothing is called while the table is
  // built. The lambdas hold shelf by reference and are run before it goes out of scope.
  const std::vector<std::pair<const char*, std::function<base::Task<>()>>> writes = {
      {"Shelf can't keep playlists", [&] { return dropValue(shelf->createPlaylist("Mix", {"t1"}, std::nullopt)); }},
      {"Shelf can't keep playlists", [&] { return dropValue(shelf->playlistItems("p1")); }},
      {"Shelf can't keep playlists", [&] { return shelf->renamePlaylist("p1", "New", std::nullopt); }},
      {"Shelf can't keep playlists", [&] { return shelf->deletePlaylist("p1"); }},
      {"Shelf can't keep playlists", [&] { return shelf->addToPlaylist("p1", {"t1"}); }},
      {"Shelf can't keep playlists", [&] { return shelf->removeFromPlaylist("p1", "e1"); }},
      {"Shelf can't keep playlists", [&] { return shelf->movePlaylistItem("p1", "e1", std::nullopt); }},
      {"Shelf can't set playlist covers", [&] { return shelf->setPlaylistCover("p1", kz::Bytes{1, 2}); }},
      {"Shelf can't store ratings", [&] { return dropValue(shelf->setRating("t1", 8)); }},
      {"Shelf can't store metadata edits", [&] { return shelf->updateMetadata({}); }},
      {"Shelf can't store artwork", [&] { return shelf->updateArtwork({}); }},
      {"Shelf can't store backgrounds", [&] { return shelf->updateBackground({}); }},
      {"Shelf can't merge albums", [&] { return dropValue(shelf->mergeAlbums("b1", {"b2"})); }},
      {"Shelf can't match albums", [&] { return dropValue(shelf->albumMatches("b1", std::nullopt, std::nullopt)); }},
      {"Shelf can't match albums", [&] { return dropValue(shelf->fixAlbumMatch("b1", {})); }},
  };
  for (const auto& [message, write] : writes) {
    // The call itself stands inside the try as well, so it makes no difference whether the error
    // is thrown by the call or on awaiting its task. An exception of another type is not caught
    // here and fails the test.
    try {
      base::runSync(write());
      ADD_FAILURE() << message << ": succeeded";
    } catch (const kz::UnsupportedError& error) {
      EXPECT_EQ(std::string(error.what()), message);
    }
  }
}

TEST(MusicBackend, ReadsASourceDoesNotOfferAnswerNothing) {
  auto shelf = base::make<Shelf>();
  EXPECT_TRUE(base::runSync(shelf->favoriteAlbums(std::nullopt)).empty());
  EXPECT_TRUE(base::runSync(shelf->composers(std::nullopt)).empty());
  EXPECT_TRUE(base::runSync(shelf->genres(std::nullopt)).empty());
  EXPECT_TRUE(base::runSync(shelf->creditedOn("r1")).empty());
  EXPECT_TRUE(base::runSync(shelf->playlists()).empty());
  EXPECT_EQ(base::runSync(shelf->lyrics(kz::Track())), std::nullopt);
  EXPECT_EQ(base::runSync(shelf->bookPlace({kz::Track()})), std::nullopt);
  EXPECT_EQ(base::runSync(shelf->findBackground("r1")), std::nullopt);
  EXPECT_EQ(base::runSync(shelf->artistNamed("Ana", {"l1", "Shelf"})), std::nullopt);
  // Reporting playback and keeping a book's place also send something to the source, yet they must
  // pass quietly where the playlist writes throw.
  EXPECT_NO_THROW(base::runSync(shelf->reportPlayback(kz::Track(), kz::PlaybackState::playing, 5s)));
  EXPECT_NO_THROW(base::runSync(shelf->keepBookPlace({kz::Track()}, 0, 5s)));
  EXPECT_EQ(shelf->transcodeFor(kz::Track(), kz::StreamCodec::opus, kz::StreamQuality::low), std::nullopt);
  EXPECT_EQ(shelf->imageUri("c1", 300), std::nullopt);
  EXPECT_TRUE(shelf->editableFields(kz::ItemKind::track).empty());
  EXPECT_FALSE(shelf->canMergeAlbums());
  EXPECT_TRUE(shelf->isLocalConnection());
}

TEST(MusicBackend, DerivedAnswers) {
  auto shelf = base::make<Shelf>();
  // t1 and t2 are on the shelf, which leaves t9 and t8. The answer is a set, so the order of the
  // ids asked for does not show in it.
  EXPECT_EQ(base::runSync(shelf->tracksGone({"t1", "t9", "t2", "t8"})), (std::set<std::string>{"t8", "t9"}));
  EXPECT_TRUE(base::runSync(shelf->tracksGone({})).empty());
  EXPECT_EQ(base::runSync(shelf->trackTotal(std::nullopt)), 2);
}

TEST(MusicBackend, OptionalSides) {
  // Both pointers have the base type, so the differing answers of sideOf come from the object
  // behind the pointer and not from its declared type.
  std::shared_ptr<kz::MusicBackend> plain = base::make<Shelf>();
  std::shared_ptr<kz::MusicBackend> bin = base::make<BinShelf>();
  EXPECT_EQ(kz::sideOf<kz::DeletesFiles>(plain), nullptr);
  EXPECT_EQ(kz::sideOf<kz::ReadsFileTags>(bin), nullptr);
  auto deletes = kz::sideOf<kz::DeletesFiles>(bin);
  ASSERT_NE(deletes, nullptr);
  bin.reset();  // the side keeps its source alive
  EXPECT_EQ(deletes->deletedFilesGo(), "to the trash");
  EXPECT_EQ(base::runSync(deletes->deleteFiles({"t1", "t2"}, 10s)).held, (std::vector<std::string>{"t1", "t2"}));
}
