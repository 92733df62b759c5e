/*
 * Covers the pictures of artists that are kept on disk, first with ArtistPhotos alone and then
 * through a CombinedBackend whose server takes none. The file names carry the state, so another
 * ArtistPhotos over the same folder knows the pictures once load() has run, and the tests use that
 * to play a restart. The last test covers foldName, which brings names to a common form for
 * matching.
 */
#include "core/artist_photos.hpp"

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/loop.hpp"
#include "base/uri.hpp"
#include "core/combined_backend.hpp"
#include "support/sources/fake_source.hpp"

namespace fs = std::filesystem;

namespace {

fs::path photoFolder() {
  return base::dataDir() / "artwork" / "artist-photos" / testing::UnitTest::GetInstance()->current_test_info()->name();
}

// Only the opening bytes matter here: they decide between .png and .jpg, and what follows is
// filler.
const kz::Bytes kPng = {0x89, 'P', 'N', 'G', 1, 2, 3};
const kz::Bytes kJpeg = {0xFF, 0xD8, 0xFF, 9};

}  // namespace

TEST(ArtistPhotos, PicturesAreStoredMovedAndForgottenPerSource) {
  auto photos = base::make<core::ArtistPhotos>(photoFolder());
  base::runSync(photos->set("kzserver:a/b", "@split:l1:zed", kPng));
  auto name = photos->nameOf("kzserver:a/b", "@split:l1:zed");
  ASSERT_TRUE(name);
  // The name is 37 characters long: 20 that depend on the artist's id, a separator, 12 of the
  // picture's digest and ".png".
  EXPECT_EQ(name->size(), 20 + 1 + 12 + 4u);
  EXPECT_TRUE(name->ends_with(".png"));
  auto file = base::uri::toPath(photos->uriOf("kzserver:a/b", *name));
  ASSERT_TRUE(file);
  // The colon and the slash both become underscores, so a source id makes one folder and never a
  // nested path.
  EXPECT_EQ(file->parent_path().filename(), "kzserver_a_b");
  EXPECT_TRUE(fs::exists(*file));

  base::runSync(photos->set("kzserver:a/b", "@split:l1:zed", kJpeg));
  auto replaced = photos->nameOf("kzserver:a/b", "@split:l1:zed");
  EXPECT_TRUE(replaced->ends_with(".jpg"));
  // Other bytes give another digest and extension, so the new picture does not overwrite the old
  // file, which has to be deleted.
  EXPECT_FALSE(fs::exists(*file)) << "the older picture of the key goes";

  auto again = base::make<core::ArtistPhotos>(photoFolder());
  base::runSync(again->load());
  EXPECT_EQ(again->nameOf("kzserver:a/b", "@split:l1:zed"), replaced);

  // Moving changes the first 20 characters of the name and leaves the separator, digest and
  // extension as they were.
  base::runSync(again->move("kzserver:a/b", "@split:l1:zed", "a9"));
  EXPECT_FALSE(again->nameOf("kzserver:a/b", "@split:l1:zed"));
  auto moved = again->nameOf("kzserver:a/b", "a9");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->substr(20), replaced->substr(20)) << "the picture's own digest stays";
  EXPECT_TRUE(fs::exists(*base::uri::toPath(again->uriOf("kzserver:a/b", *moved))));
  base::runSync(again->remove("kzserver:a/b", "a9"));
  EXPECT_FALSE(again->nameOf("kzserver:a/b", "a9"));
  // uriOf still works out a path for a removed picture's name, which lets the test look for the
  // file.
  EXPECT_FALSE(fs::exists(*base::uri::toPath(again->uriOf("kzserver:a/b", *moved))));
}

// A new picture is written before the old one is removed: a program ended between the two leaves both, and the next
// start keeps the newer alone, so that removing the picture removes it for good.
TEST(ArtistPhotos, APictureLeftBesideItsReplacementGoesAtTheNextStart) {
  auto photos = base::make<core::ArtistPhotos>(photoFolder());
  base::runSync(photos->set("jellyfin:x", "ann", kPng));
  const auto older = base::uri::toPath(photos->uriOf("jellyfin:x", *photos->nameOf("jellyfin:x", "ann")));
  base::runSync(photos->set("jellyfin:x", "ann", kJpeg));
  const auto newer = base::uri::toPath(photos->uriOf("jellyfin:x", *photos->nameOf("jellyfin:x", "ann")));
  // Puts the replaced picture back, as if the program had ended before removing it.
  base::writeFileAtomic(*older, std::string(kPng.begin(), kPng.end()));
  // Just written, the old picture would count as the newer one, so its time is set 5 s before the
  // replacement's.
  fs::last_write_time(*older, fs::last_write_time(*newer) - std::chrono::seconds(5));

  auto again = base::make<core::ArtistPhotos>(photoFolder());
  base::runSync(again->load());
  EXPECT_EQ(again->nameOf("jellyfin:x", "ann"), newer->filename().string());
  EXPECT_FALSE(fs::exists(*older));
  base::runSync(again->remove("jellyfin:x", "ann"));
  // A fresh instance knows only what is on disk, so it would find a picture that the removal had
  // missed.
  auto third = base::make<core::ArtistPhotos>(photoFolder());
  base::runSync(third->load());
  EXPECT_FALSE(third->nameOf("jellyfin:x", "ann")) << "no older picture comes back";
}

TEST(ArtistPhotos, AnArtistWhoseServerKeepsNoPicturesGetsOneKeptHere) {
  auto server = base::make<support::FakeSource>("jellyfin:one", "Den");
  server->artistList = {server->artist("a1", "Ann")};
  auto combined = core::CombinedBackend::make();
  combined->setSources(nullptr, {{"s", server}});
  auto photos = base::make<core::ArtistPhotos>(photoFolder());
  combined->setArtistPhotos(photos);
  EXPECT_TRUE(combined->canSetArtworkOf("s~a1", kz::ItemKind::artist));
  EXPECT_TRUE(combined->canSetArtworkOf("s~@split:l1:bo", kz::ItemKind::artist));
  EXPECT_FALSE(combined->canSetArtworkOf("s9~@split:l1:bo", kz::ItemKind::artist)) << "no source to keep it for";
  base::runSync(combined->updateArtwork(kz::ArtworkEdit{kz::ItemKind::artist, {"s~a1"}, "s~l1", kPng}));
  // The edit was kept here and never reached the server.
  EXPECT_TRUE(server->artworkEdits.empty());
  auto artists = base::runSync(combined->artists(std::nullopt));
  ASSERT_EQ(artists.size(), 1u);
  ASSERT_TRUE(artists[0]->thumb);
  // The "@photo:" mark in the thumb is what leads imageUri to the kept file.
  EXPECT_TRUE(artists[0]->thumb->starts_with("s~@photo:"));
  auto uri = combined->imageUri(*artists[0]->thumb, 300);
  ASSERT_TRUE(uri);
  EXPECT_TRUE(fs::exists(*base::uri::toPath(*uri)));
  // An edit without bytes removes the picture, which was kept under the server's own ids and not
  // under "s~a1".
  base::runSync(combined->updateArtwork(kz::ArtworkEdit{kz::ItemKind::artist, {"s~a1"}, "s~l1", std::nullopt}));
  EXPECT_FALSE(photos->nameOf("jellyfin:one", "a1"));
}

TEST(FoldName, FoldsNamesForMatching) {
  // A leading or trailing "The" goes, "&" and "+" both become "and", and other punctuation leaves
  // no doubled space: "Guns N' Roses" gives "guns n roses". Latin accents are dropped, Cyrillic is
  // only lowercased and Japanese stays as it is.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"The Beatles", "beatles"},
      {"Beyoncé", "beyonce"},
      {"Guns N' Roses", "guns n roses"},
      {"Simon & Garfunkel", "simon and garfunkel"},
      {"AC/DC", "ac dc"},
      {"Sigur Rós", "sigur ros"},
      {"Motörhead", "motorhead"},
      {"Björk", "bjork"},
      {"Die Ärzte", "die arzte"},
      {"Кино", "кино"},
      {"坂本龍一", "坂本龍一"},
      {"Mötley Crüe + The", "motley crue and"},
  };
  for (const auto& [name, folded] : cases) EXPECT_EQ(core::foldName(name), folded) << name;
}
