/*
 * Checks how the metadata read from an audio file, or a null pointer, becomes one set of file
 * tags, with fallback texts for what is blank. On the way, texts are trimmed, lines naming several
 * people are split into lists, and repeated names are merged. Most tests start from tagged(), then
 * change the same object and map it again, so later expectations build on earlier changes.
 */
#include "kz_core/tag_mapping/tag_mapping.hpp"

#include <gtest/gtest.h>

namespace {

// The order is title, album, artist.
const kz::FileTagFallbacks kPath{"01 Intro", "Blue", "Ana"};

tags::AudioMetadata tagged() {
  tags::AudioMetadata m;
  m.title = "  Intro  ";
  m.artist = "Ana feat. Bo";
  m.album = "Blue";
  m.trackNumber = 1;
  m.year = 1999;
  return m;
}

}  // namespace

TEST(FileTags, WithoutMetadataOnlyTheFallbacks) {
  // The artist fallback keeps its text as the line and is also split at ";" into the list. The
  // album artist fields repeat both.
  const auto t = kz::fileTagsOf(nullptr, {"01 Intro", "Blue", "Ana; Bo"});
  EXPECT_EQ(t.title, "01 Intro");
  EXPECT_EQ(t.album, "Blue");
  EXPECT_EQ(t.artist, "Ana; Bo");
  EXPECT_EQ(t.artists, (std::vector<std::string>{"Ana", "Bo"}));
  EXPECT_EQ(t.albumArtist, "Ana; Bo");
  EXPECT_EQ(t.albumArtists, (std::vector<std::string>{"Ana", "Bo"}));
  EXPECT_EQ(t.durationMs, 0);
  EXPECT_FALSE(t.year || t.bitrate || t.series || t.releaseType || t.chaptersJson);
  EXPECT_TRUE(t.genres.empty() && t.credits.empty());
}

TEST(FileTags, ArtistsAndAlbumArtists) {
  auto m = tagged();
  auto t = kz::fileTagsOf(&m, kPath);
  EXPECT_EQ(t.title, "Intro");
  EXPECT_EQ(t.artist, "Ana feat. Bo");
  EXPECT_EQ(t.artists, (std::vector<std::string>{"Ana", "Bo"}));
  EXPECT_EQ(t.albumArtist, "Ana feat. Bo");  // no album artist: the artist line

  // The list has a name that the line lacks, so the line is rebuilt by joining the list with
  // commas.
  m.artists = {"Ana", "Bo", "Cy"};
  EXPECT_EQ(kz::fileTagsOf(&m, kPath).artist, "Ana, Bo, Cy");  // the text does not name Cy

  // With no album artist given, the compilation flag supplies the name and leaves the list empty
  // instead of using the track's artists.
  m.compilation = true;
  t = kz::fileTagsOf(&m, kPath);
  EXPECT_EQ(t.albumArtist, "Various Artists");
  EXPECT_TRUE(t.albumArtists.empty());

  // An explicit album artist wins over the compilation flag, which is still set here.
  m.albumArtist = "Ana";
  m.albumArtists = {"Ana", "ANA"};  // the same name twice is one artist
  t = kz::fileTagsOf(&m, kPath);
  EXPECT_EQ(t.albumArtist, "Ana");
  EXPECT_TRUE(t.albumArtists.empty());

  // A blank text and an empty one both count as missing, so all three fallbacks come in.
  m.title = " ";
  m.album.clear();
  m.artist.clear();
  m.artists.clear();
  t = kz::fileTagsOf(&m, kPath);
  EXPECT_EQ(t.title, "01 Intro");
  EXPECT_EQ(t.album, "Blue");
  EXPECT_EQ(t.artist, "Ana");
}

TEST(FileTags, NumbersSeriesAndTypes) {
  auto m = tagged();
  // 320000 comes out as 320, but 912 further down stays as it is: only large values are divided by
  // 1000.
  m.bitrate = 320000;
  m.durationMs = 61'234;
  m.genres = {" Jazz ", "", "Bop"};
  m.moods = {"  "};
  m.movementName = "Adagio";
  // The number is a double. 2.0 gives movement 2, while 2.5 below is no whole number and gives
  // none, though seriesPart keeps it as 2.5.
  m.movementNumber = 2.0;
  // Of several types, the more specific one is kept over plain "album".
  m.releaseType = "album; live";
  m.chapters = {{0, "One"}, {90'000, "Two"}};
  m.replayGain = tags::ReplayGain{-6.5, -5.0, 0.9, 1.0};
  auto t = kz::fileTagsOf(&m, kPath);
  EXPECT_EQ(t.bitrate, 320);
  EXPECT_EQ(t.durationMs, 61'234);
  EXPECT_EQ(t.genres, (std::vector<std::string>{"Jazz", "Bop"}));
  EXPECT_TRUE(t.moods.empty());
  EXPECT_EQ(t.movementNumber, 2);
  EXPECT_EQ(t.series, "Adagio");  // the movement stands in for a series
  EXPECT_EQ(t.seriesPart, 2.0);
  EXPECT_EQ(t.releaseType, "Live");
  EXPECT_EQ(t.chaptersJson, R"([{"start":0,"title":"One"},{"start":90000,"title":"Two"}])");
  EXPECT_EQ(t.trackGain, -6.5);
  EXPECT_EQ(t.albumPeak, 1.0);

  m.bitrate = 912;
  m.movementNumber = 2.5;
  // A real series name replaces the movement's name, but the part still comes from the movement
  // number because no other part is set.
  m.series = "Saga";
  t = kz::fileTagsOf(&m, kPath);
  EXPECT_EQ(t.bitrate, 912);
  EXPECT_EQ(t.movementNumber, std::nullopt);
  EXPECT_EQ(t.series, "Saga");
  EXPECT_EQ(t.seriesPart, 2.5);
}

TEST(FileTags, Credits) {
  auto m = tagged();
  // Names are split at ";", trimmed and compared without regard to case, so "clara" is dropped in
  // favour of the first spelling. The two "Bo" entries become one after trimming, an unknown role
  // such as "drummer" becomes other, and a credit with no name left disappears.
  m.credits = {{" Composer ", "Clara; Robert ;clara", ""},
               {"performer", " Bo ", " cello "},
               {"performer", "Bo", "cello"},
               {"drummer", "Cy", ""},
               {"producer", " ; ", ""}};
  const auto credits = kz::creditsOf(&m);
  using kz::CreditRole;
  const std::vector<kz::Credit> expected = {{CreditRole::composer, "Clara"},
                                            {CreditRole::composer, "Robert"},
                                            {CreditRole::performer, "Bo", std::nullopt, "cello"},
                                            {CreditRole::other, "Cy"}};
  EXPECT_EQ(credits, expected);
  EXPECT_EQ(kz::fileTagsOf(&m, kPath).credits, expected);
  EXPECT_TRUE(kz::creditsOf(nullptr).empty());
}
