// The opened-files source over real files made by ffmpeg: what a file becomes, which cover it gets, and the
// operations loose files do not have.
#include "backends/opened/opened_files.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "base/uri.hpp"
#include "kz_core/unsupported.hpp"
#include "support/audio_fixtures.hpp"

namespace backends::opened {
namespace {

namespace fs = std::filesystem;

TEST(OpenedFilesTest, BitRatesInKilobits) {
  struct Case {
    int given, kbps;
  };
  // A rate up to 10000 is taken as kilobits already, and a larger one as bits per second. 10000
  // stays 10000, while 10001 is divided by 1000 and cut to 10.
  for (auto c : {Case{320, 320}, Case{320000, 320}, Case{10000, 10000}, Case{10001, 10}})
    EXPECT_EQ(kilobits(c.given), c.kbps) << c.given;
}

class OpenedFilesFixture : public ::testing::Test {
 protected:
  // Members are initialized in declaration order, so dir must stay above art, and art above
  // source.
  fs::path dir = fixtures::testFolder();
  fs::path art = dir / "art";
  std::shared_ptr<OpenedFiles> source = base::make<OpenedFiles>(art.string());
};

TEST_F(OpenedFilesFixture, ReadsAFileIntoATrackOfItsOwn) {
  fs::create_directories(dir / "a");
  // The title tag holds only spaces, so it counts as missing and the title falls back to the file
  // name without its extension.
  auto file = fixtures::makeAudio(
      dir / "a", "Song Name",
      {.seconds = 0.5,
       .metadata = {{"title", "   "}, {"artist", "Ann"}, {"album", "First"}, {"track", "3"}, {"genre", " Jazz ;"}}});
  auto track = source->read(file.string());
  EXPECT_EQ(track->id, file.string());
  EXPECT_EQ(track->mediaKey, file.string());
  EXPECT_EQ(track->title, "Song Name");
  EXPECT_EQ(track->sortTitle, "Song Name");
  EXPECT_EQ(track->artistName, "Ann");
  EXPECT_EQ(track->albumTitle, "First");
  EXPECT_EQ(track->index, 3);
  EXPECT_EQ(track->library.id, "opened");
  EXPECT_EQ(track->codec, "mp3");
  EXPECT_GT(track->duration.count(), 0);
  EXPECT_EQ(base::uri::toPath(source->streamUri(track, {}, std::nullopt)), file);

  // A path with no file behind it is left out of the answer instead of failing the whole call, and
  // tracksGone does not list it either.
  auto found = base::runSync(source->tracksById({file.string(), (dir / "gone.mp3").string()}));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], track);
  EXPECT_TRUE(base::runSync(source->tracksGone({(dir / "gone.mp3").string()})).empty());

  // A file that is no audio still gives a track named after it.
  fixtures::writeBytes(dir / "a" / "broken.flac", {1, 2, 3});
  auto broken = source->read((dir / "a" / "broken.flac").string());
  EXPECT_EQ(broken->title, "broken");
  EXPECT_EQ(broken->albumTitle, "");
  EXPECT_EQ(broken->duration.count(), 0);
}

TEST_F(OpenedFilesFixture, FindsTheCoverBesideTheFileBeforeThePictureInIt) {
  fs::create_directories(dir / "b");
  auto file = fixtures::makeAudio(dir / "b", "1", {.seconds = 0.2});
  // All three candidates are present for the first check: the embedded picture, folder.jpg and
  // cover.png. cover.png wins although folder.jpg was written before it.
  fixtures::embedPicture(file, fixtures::makePng(dir, 8, "red"), "image/png");
  fixtures::writeBytes(dir / "b" / "folder.jpg", fixtures::makeJpeg(dir));
  fixtures::writeBytes(dir / "b" / "cover.png", fixtures::makePng(dir, 8, "green"));
  EXPECT_EQ(source->read(file.string())->thumb, (dir / "b" / "cover.png").string());

  // Names match exactly as written; otherwise the embedded picture goes to the art folder, once per folder.
  fs::remove(dir / "b" / "folder.jpg");
  // With folder.jpg removed and the capital C not matching, no file beside the audio qualifies,
  // which leaves the embedded red picture.
  fs::rename(dir / "b" / "cover.png", dir / "b" / "Cover.png");
  auto thumb = source->read(file.string())->thumb;
  ASSERT_TRUE(thumb);
  EXPECT_EQ(fs::path(*thumb).parent_path(), art);
  // The picture was embedded as image/png, and the file written to the art folder carries the
  // matching extension.
  EXPECT_EQ(fs::path(*thumb).extension(), ".png");
  EXPECT_TRUE(fs::exists(*thumb));
}

TEST_F(OpenedFilesFixture, WhatLooseFilesDoNotHaveFailsAtTheCall) {
  // The returned value is never run, so the exception must come from the plain call and not from a
  // task awaited later. The try block is there to compare the message too.
  try {
    (void)source->albums(std::nullopt);
    FAIL() << "albums answered";
  } catch (const kz::UnsupportedError& e) {
    EXPECT_STREQ(e.what(), "Opened files have no albums");
  }
  EXPECT_THROW((void)source->createPlaylist("x", {}, std::nullopt), kz::UnsupportedError);
  EXPECT_THROW((void)source->setRating("x", 1), kz::UnsupportedError);
  // Looking up one album by id is not refused like the listing; it answers with no value.
  EXPECT_FALSE(base::runSync(source->album("b1")).has_value());
  EXPECT_TRUE(source->libraries().empty());
}

}  // namespace
}  // namespace backends::opened
