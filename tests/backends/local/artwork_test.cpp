// Artwork, backgrounds and album merging of the local-folders source over real files.
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "backends/local/chosen_pictures.hpp"
#include "backends/local/local_backend.hpp"
#include "base/files.hpp"
#include "base/loop.hpp"
#include "kz_core/unsupported.hpp"
#include "support/audio_fixtures.hpp"

namespace backends::local {
namespace {

namespace fs = std::filesystem;

// Gives each test a scanned library of three one-track albums: First and Second under Ann, tagged,
// and a wav in a folder of its own that is given no metadata. The members are initialised in the
// order they are declared, so dir has to stay ahead of music and art, which are built from it.
class ArtworkTest : public ::testing::Test {
 protected:
  fs::path dir = fixtures::testFolder();
  fs::path music = dir / "Music";
  fs::path art = dir / "art";
  std::shared_ptr<LocalBackend> source;
  kz::Library library;

  void SetUp() override {
    for (auto album : {"First", "Second"}) {
      fs::create_directories(music / "Ann" / album);
      fixtures::makeAudio(
          music / "Ann" / album, "1",
          {.seconds = 0.2,
           .metadata = {
               {"title", std::string(album) + " one"}, {"album", album}, {"album_artist", "Ann"}, {"artist", "Ann"}}});
    }
    fs::create_directories(music / "Wav");
    fixtures::makeAudio(music / "Wav", "w", {.extension = "wav", .seconds = 0.2});
    source = base::runSync(LocalBackend::open(art.string(), (dir / "library.db").string()));
    library = base::runSync(source->addFolder(music.string()));
    // The files have to exist before this scan, since the tests look up their albums by title as
    // soon as SetUp returns.
    base::runSync(source->rescanFolder(library.id), std::chrono::seconds(60));
  }
  void TearDown() override { source->dispose(); }

  // Takes the first album whose title matches exactly. No match gives an empty string, which the
  // merging test relies on to try a second title.
  std::string albumId(const std::string& title) {
    for (auto& a : base::runSync(source->albums(std::nullopt)))
      if (a->title == title) return a->id;
    return {};
  }
  // Goes by the name's prefix alone, so it would also count a user's own file such as
  // user_mine.jpg; the tests call it before they write one.
  std::vector<fs::path> userPictures() {
    std::vector<fs::path> out;
    for (auto& entry : fs::directory_iterator(art))
      if (entry.path().filename().string().starts_with("user_")) out.push_back(entry.path());
    return out;
  }
  // Counts the embedded pictures (APIC frames) with mutagen instead of the backend's own reader,
  // so a mistake shared by its reading and writing cannot hide. The count comes back as printed
  // text, hence the comparisons with "1" and "0". It needs a file with ID3 tags.
  std::string pictures(const std::string& file) {
    return fixtures::mutagen(file, "import mutagen\nf = mutagen.File(path)\nprint(len(f.tags.getall('APIC')), end='')");
  }
};

TEST_F(ArtworkTest, OnePictureFileServesEveryAlbumThatUsesIt) {
  const auto png = fixtures::makePng(dir);
  const kz::Bytes image(png);
  auto first = albumId("First");
  auto second = albumId("Second");
  base::runSync(source->updateArtwork({.kind = kz::ItemKind::album, .ids = {first, second}, .image = image}),
                std::chrono::seconds(60));
  ASSERT_EQ(userPictures().size(), 1u);
  EXPECT_EQ(userPictures()[0].extension(), ".png");
  auto track = base::runSync(source->tracksForAlbum(first))[0];
  EXPECT_EQ(pictures(track->mediaKey), "1");

  // An edit without an image takes the artwork away. Second still uses the shared file, so it
  // stays on disk, while the picture embedded in First's track goes at once. Clearing Second as
  // well removes the last use, and the file with it.
  base::runSync(source->updateArtwork({.kind = kz::ItemKind::album, .ids = {first}}), std::chrono::seconds(60));
  EXPECT_EQ(userPictures().size(), 1u);
  EXPECT_EQ(pictures(track->mediaKey), "0");
  base::runSync(source->updateArtwork({.kind = kz::ItemKind::album, .ids = {second}}), std::chrono::seconds(60));
  EXPECT_TRUE(userPictures().empty());

  EXPECT_THROW(base::runSync(source->updateArtwork({.kind = kz::ItemKind::track, .ids = {track->id}})),
               kz::UnsupportedError);
  EXPECT_THROW(base::runSync(source->updateBackground({.kind = kz::ItemKind::album, .ids = {first}})),
               kz::UnsupportedError);
}

TEST_F(ArtworkTest, FindsABackgroundInTheArtistFolder) {
  auto ann = base::runSync(source->artistNamed("Ann", library));
  ASSERT_TRUE(ann);
  EXPECT_EQ(base::runSync(source->findBackground((*ann)->id)), std::nullopt);
  // With both names present the expected answer is FanArt.jpg, so the two files also pin which one
  // wins. The path comes back in the file's own spelling, capitals included.
  fixtures::writeBytes(music / "Ann" / "backdrop.png", fixtures::makePng(dir));
  fixtures::writeBytes(music / "Ann" / "FanArt.jpg", fixtures::makeJpeg(dir));
  base::runSync(source->rescanAll(), std::chrono::seconds(60));  // a new revision forgets the cached answer
  EXPECT_EQ(base::runSync(source->findBackground((*ann)->id)), (music / "Ann" / "FanArt.jpg").string());
}

TEST_F(ArtworkTest, MergingWritesTheFilesThatTakeAnAlbumArtist) {
  auto first = albumId("First");
  // The wav was given no album name, so its album may be listed with an empty title or under its
  // folder's name; either will do.
  auto wav = albumId("");
  if (wav.empty()) wav = albumId("Wav");
  ASSERT_FALSE(wav.empty());
  base::runSync(source->setRating(first, 9));
  auto merge = base::runSync(source->mergeAlbums(first, {wav}), std::chrono::seconds(60));
  // The one counted here is the wav, which joins the album by its rows alone. The mp3 has its
  // album artist written into the file, which mutagen confirms below. Neither counts as a failure.
  EXPECT_EQ(merge.mergedInLibraryOnly, 1);
  EXPECT_EQ(merge.failed, 0);
  auto tracks = base::runSync(source->tracksForAlbum(merge.albumId));
  EXPECT_EQ(tracks.size(), 2u);
  auto merged = base::runSync(source->album(merge.albumId));
  ASSERT_TRUE(merged);
  EXPECT_EQ((*merged)->title, "First");
  EXPECT_EQ((*merged)->rating, 9);
  auto mp3 = std::find_if(tracks.begin(), tracks.end(), [](auto& t) { return t->mediaKey.ends_with(".mp3"); });
  ASSERT_NE(mp3, tracks.end());
  EXPECT_EQ(fixtures::mutagen((*mp3)->mediaKey,
                              "import mutagen\nf = mutagen.File(path, easy=True)\n"
                              "print(f['albumartist'][0], end='')"),
            "Various Artists");
  EXPECT_THROW(base::runSync(source->mergeAlbums("b999999", {})), std::logic_error);
}

TEST_F(ArtworkTest, APlaylistsPictureGoesWithItAndOneThatADeleteCutShortLeftGoesAtTheNextStart) {
  const kz::Bytes image(fixtures::makePng(dir));
  auto gone = base::runSync(source->createPlaylist("Gone", {}, std::nullopt));
  auto kept = base::runSync(source->createPlaylist("Kept", {}, std::nullopt));
  base::runSync(source->setPlaylistCover(gone->id, image));
  base::runSync(source->setPlaylistCover(kept->id, image));
  // Asks for the playlists anew on each call, because the playlist objects returned at creation
  // predate their covers. The deleted playlist's path has to be fetched before its row goes.
  const auto pictureOf = [&](const kz::Playlist& playlist) {
    for (const auto& list : base::runSync(source->playlists()))
      if (list->id == playlist->id) return list->thumb.value_or("");
    return std::string();
  };
  const fs::path gonePicture = pictureOf(gone);
  const fs::path keptPicture = pictureOf(kept);
  ASSERT_TRUE(fs::exists(gonePicture));
  base::runSync(source->deletePlaylist(gone->id));
  EXPECT_FALSE(fs::exists(gonePicture));
  // A process killed between the row and its picture left one behind; the user's own file in the folder is no
  // playlist's picture.
  base::writeFileAtomic(art / "playlist_9999.jpg", "left");
  base::writeFileAtomic(art / "playlist_mine.jpg", "mine");
  base::runSync(source->resume(), std::chrono::seconds(60));
  // The clean-up may still be running when resume returns, so the loop is kept going until the
  // leftover disappears. The files that must stay are checked after that, when the clean-up has
  // shown that it ran.
  EXPECT_TRUE(base::runUntil([&] { return !fs::exists(art / "playlist_9999.jpg"); }, std::chrono::seconds(10)));
  EXPECT_TRUE(fs::exists(keptPicture));
  EXPECT_TRUE(fs::exists(art / "playlist_mine.jpg"));
}

TEST_F(ArtworkTest, AChosenPictureThatNoRowNamesGoesAtTheNextStartUnlessAnEditHoldsIt) {
  const auto png = fixtures::makePng(dir);
  base::runSync(
      source->updateArtwork({.kind = kz::ItemKind::album, .ids = {albumId("First")}, .image = kz::Bytes(png)}),
      std::chrono::seconds(60));
  ASSERT_EQ(userPictures().size(), 1u);
  const fs::path named = userPictures()[0];
  // A process ended between an edit's picture and its rows left one; an edit of a second running copy holds
  // another, whose rows are still being written; the user's own file in the folder is no chosen picture.
  const auto left = chosenPictureFile(art, "left");
  const auto held = chosenPictureFile(art, "held");
  base::writeFileAtomic(left, "left");
  base::writeFileAtomic(held, "held");
  base::writeFileAtomic(art / "user_mine.jpg", "mine");
  // A flock belongs to the open file description, not to the process, so this shared lock stands
  // against an exclusive one taken through another descriptor even though the test and the source
  // share a process. O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor
  // and holding the lock past the close below.
  const int hold = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(hold, 0);
  ASSERT_EQ(::flock(hold, LOCK_SH), 0);

  base::runSync(source->resume(), std::chrono::seconds(60));
  EXPECT_TRUE(base::runUntil([&] { return !fs::exists(left); }, std::chrono::seconds(10)));
  EXPECT_TRUE(fs::exists(named));
  EXPECT_TRUE(fs::exists(held));
  EXPECT_TRUE(fs::exists(art / "user_mine.jpg"));

  // Let go without its rows (that copy was ended too): the next start takes it.
  ::close(hold);
  // Disposing and opening again on the same art folder and database plays the next start of the
  // program.
  source->dispose();
  source = base::runSync(LocalBackend::open(art.string(), (dir / "library.db").string()));
  base::runSync(source->resume(), std::chrono::seconds(60));
  EXPECT_TRUE(base::runUntil([&] { return !fs::exists(held); }, std::chrono::seconds(10)));
  EXPECT_TRUE(fs::exists(named));
}

}  // namespace
}  // namespace backends::local
