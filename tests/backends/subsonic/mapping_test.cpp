// Mapping Subsonic objects to records, and reading structured lyrics.
#include "backends/subsonic/mapping.hpp"

#include <gtest/gtest.h>

#include "backends/remote/format_error.hpp"
#include "base/json.hpp"

namespace {

using backends::subsonic::Mapper;
using base::Json;

const kz::Library kMusic{"1", "Music"};
const Mapper kMapper("The server at h:1");

// Supplies the one member a song can't do without, so a test names just what it is about. The
// members follow a comma and must not be empty.
kz::Track trackOf(const std::string& members) {
  return kMapper.track(Json::parse(R"({"id":"s1",)" + members + "}"), kMusic);
}

TEST(SubsonicMapping, ReadsSongsWithTheirOpenSubsonicAdditions) {
  const auto track = kMapper.track(Json::parse(R"({
    "id":"s1","title":"Aria","artist":"A & B","album":"Works","albumId":"al1","duration":62,"track":3,
    "discNumber":2,"suffix":"M4A","bitRate":256,"userRating":3,"created":"2024-05-01T10:00:00Z",
    "albumArtists":[{"id":"a","name":"Anna"},{"id":"b","name":"Ben"}],"displayAlbumArtist":"Anna and friends",
    "replayGain":{"trackGain":"-6.5","trackPeak":0,"albumGain":-7},
    "contributors":[{"role":"remixer ","artist":{"id":"c","name":"Cleo"}},{"role":"lutenist","artist":{"name":"Dan"},"subRole":"lute"}],
    "displayComposer":"Bach","bpm":120,"moods":[" calm ","",3],"movements":{"name":"Largo","number":"2.7","count":4},
    "works":[{"name":"  "},{"name":" Suite "}]})"),
                                   kMusic, {{2, "Second disc"}});
  // An m4a file can hold AAC or ALAC; at 256 kbit/s it is taken for AAC. The suffix is matched
  // regardless of case.
  EXPECT_EQ(track->codec, "aac");
  // The server's stars go up to 5 and the record's rating up to 10, so 3 becomes 6.
  EXPECT_EQ(track->rating, 6.0);
  EXPECT_EQ(track->duration, std::chrono::seconds(62));
  EXPECT_EQ(track->albumArtist, "Anna and friends");
  EXPECT_EQ(track->albumArtists.size(), 2u);
  // The gain is accepted as text too, while a peak of 0 counts as unknown.
  EXPECT_EQ(track->gain, -6.5);
  EXPECT_EQ(track->peak, std::nullopt);
  EXPECT_EQ(track->albumGain, -7.0);
  // Two contributors are listed, and the third credit comes from displayComposer, which is put
  // first because no contributor is a composer.
  ASSERT_EQ(track->contributors.size(), 3u);
  EXPECT_EQ(track->contributors[0], (kz::Credit{kz::CreditRole::composer, "Bach", std::nullopt, std::nullopt}));
  // The role arrives as "remixer " and is matched after trimming.
  EXPECT_EQ(track->contributors[1].role, kz::CreditRole::remixer);
  // A role without a counterpart becomes "other" and keeps its subRole.
  EXPECT_EQ(track->contributors[2], (kz::Credit{kz::CreditRole::other, "Dan", std::nullopt, "lute"}));
  EXPECT_EQ(track->bpm, 120);
  // The blank text and the number 3 are dropped, and " calm " is trimmed.
  EXPECT_EQ(track->moods, (std::vector<std::string>{"calm"}));
  EXPECT_EQ(track->movementName, "Largo");
  // "2.7" is read loosely and cut to 2.
  EXPECT_EQ(track->movementNumber, 2);
  // The first work has a blank name, so the next one is used.
  EXPECT_EQ(track->work, "Suite");
  // The song itself carries no disc title; its discNumber 2 is looked up in the titles passed to
  // track().
  EXPECT_EQ(track->discSubtitle, "Second disc");
  EXPECT_EQ(track->addedMs, 1714557600000);
  EXPECT_EQ(track->mediaKey, "s1");
}

TEST(SubsonicMapping, SmallRulesOfSongs) {
  // The same suffix at 1411 kbit/s is more than AAC would need, so it means ALAC.
  EXPECT_EQ(trackOf(R"("suffix":"m4a","bitRate":1411)")->codec, "alac");
  // A server that sends bits per second: whole kilobits, and an AAC file is still AAC.
  EXPECT_EQ(trackOf(R"("suffix":"mp3","bitRate":63999)")->bitrate, 64);
  // The rate is brought to 256 kbit/s before the codec is chosen; judged by the raw 255600 the
  // file would pass for ALAC.
  EXPECT_EQ(trackOf(R"("suffix":"m4a","bitRate":255600)")->codec, "aac");
  // 10000 is still taken as kilobits and kept, unlike the 63999 above, which is divided by 1000
  // and rounded.
  EXPECT_EQ(trackOf(R"("bitRate":10000)")->bitrate, 10000);
  EXPECT_EQ(trackOf(R"("suffix":"FLAC")")->codec, "FLAC");
  // A user rating of 0 means unrated, so the star decides and counts as the full 10. Without a
  // star the rating stays empty.
  EXPECT_EQ(trackOf(R"("userRating":0,"starred":"2024-01-01")")->rating, 10.0);
  EXPECT_EQ(trackOf(R"("userRating":0)")->rating, std::nullopt);
  // A tempo with a fraction is left out rather than rounded, and 0 means unknown.
  EXPECT_EQ(trackOf(R"("bpm":120.5)")->bpm, std::nullopt);
  EXPECT_EQ(trackOf(R"("bpm":0)")->bpm, std::nullopt);
  EXPECT_EQ(trackOf(R"("replayGain":"loud")")->gain, std::nullopt);
  // A single album artist leaves the list empty; in the test above, two of them fill it.
  EXPECT_TRUE(trackOf(R"("albumArtists":[{"id":"a","name":"Anna"}])")->albumArtists.empty());
  // The joined names win over "Various" here, whereas "Anna and friends" was preferred above.
  EXPECT_EQ(trackOf(R"("albumArtists":[{"name":"Anna"},{"name":"Ben"}],"displayAlbumArtist":"Various")")->albumArtist,
            "Anna; Ben");
  // A composer among the contributors keeps displayComposer from adding a second credit.
  EXPECT_EQ(trackOf(R"("contributors":[{"role":"composer","artist":{"name":"X"}}],"displayComposer":"Y")")
                ->contributors.size(),
            1u);
  EXPECT_THROW(kMapper.track(Json::parse(R"({"title":"no id"})"), kMusic), backends::remote::FormatError);
  // The duration is read strictly: the text "62" is refused, although a gain given as text is
  // accepted.
  EXPECT_THROW(trackOf(R"("duration":"62")"), backends::remote::FormatError);
}

TEST(SubsonicMapping, ReadsAlbumsArtistsAndPlaylists) {
  const auto album = kMapper.album(Json::parse(R"({"id":"al1","title":"T","artist":"A","artistId":"ar1",
    "genre":"Jazz","genres":[{"name":"Jazz"},{"name":"Blues"},"x"],"isCompilation":true,"songCount":9,
    "releaseTypes":["EP"],"originalReleaseDate":{"year":1971},"recordLabels":[{"name":"Blue"},{"name":" "},{"name":"Note"}]})"),
                                   kMusic);
  EXPECT_EQ(album->title, "T");
  // "Jazz" appears in both members but is listed once, and the bare "x" is skipped because it is
  // no object.
  EXPECT_EQ(album->genres, (std::vector<std::string>{"Jazz", "Blues"}));
  EXPECT_TRUE(album->compilation);
  EXPECT_EQ(album->trackCount, 9);
  EXPECT_EQ(album->releaseType, "EP");
  EXPECT_EQ(album->originalYear, 1971);
  // The blank label is dropped before the names are joined, so no empty part appears between the
  // separators.
  EXPECT_EQ(album->label, "Blue; Note");
  EXPECT_EQ(album->artistId, "ar1");
  const auto artist = kMapper.artist(Json::parse(R"({"id":"ar1","name":"Ada","starred":"x"})"), kMusic);
  // Without a sort name of its own, the artist is sorted by its name.
  EXPECT_EQ(artist->sortName, "Ada");
  // The star's value needn't be a valid time: "x" counts as starred.
  EXPECT_EQ(artist->rating, 10.0);
  const auto playlist = kMapper.playlist(Json::parse(R"({"id":"p1","name":"Road","songCount":3,"duration":200})"));
  EXPECT_EQ(playlist->trackCount, 3);
  EXPECT_EQ(playlist->duration, std::chrono::seconds(200));
}

TEST(SubsonicLyrics, ReadsStructuredLyrics) {
  const auto synced = backends::subsonic::structuredLyrics(Json::parse(R"({"lang":"de","synced":true,"offset":500,
    "line":[{"start":2000,"value":"b"},{"start":300,"value":"a\r\nz"},{"value":"skipped"},{"start":"900","value":"  "}]})"));
  ASSERT_TRUE(synced.has_value());
  EXPECT_TRUE((*synced)->synced);
  EXPECT_EQ((*synced)->language, "de");
  // Four input lines give four output lines by chance: the one without a start is left out, and
  // "a\r\nz" becomes two.
  ASSERT_EQ((*synced)->lines.size(), 4u);
  // The offset is subtracted, and the result doesn't go below zero: 300 - 500 gives 0. Both halves
  // of the split line share that time.
  EXPECT_EQ((*synced)->lines[0], (kz::LyricLine{"a", std::chrono::milliseconds(0)}));
  EXPECT_EQ((*synced)->lines[1], (kz::LyricLine{"z", std::chrono::milliseconds(0)}));
  // The start "900" is read from text, and 900 - 500 = 400. The blank line stays, as an empty one,
  // since it has a time of its own.
  EXPECT_EQ((*synced)->lines[2], (kz::LyricLine{"", std::chrono::milliseconds(400)}));
  // First in the input but last here, because lines are ordered by start.
  EXPECT_EQ((*synced)->lines[3].text, "b");

  const auto plain = backends::subsonic::structuredLyrics(Json::parse(
      R"({"synced":true,"line":[{"value":""},{"value":"one\n"},{"value":""},{"value":"two"},{"value":" "}]})"));
  ASSERT_TRUE(plain.has_value());
  // No line has a start, so the lyrics count as plain although the answer claims they are synced.
  EXPECT_FALSE((*plain)->synced);
  // Blank lines at both ends are dropped, while the one between "one" and "two" stays as a gap
  // between verses.
  ASSERT_EQ((*plain)->lines.size(), 3u);
  EXPECT_EQ((*plain)->lines[0].text, "one");
  EXPECT_EQ((*plain)->lines[2].text, "two");
  // Nothing but blank lines means no lyrics at all, not an empty record.
  EXPECT_EQ(backends::subsonic::structuredLyrics(Json::parse(R"({"line":[{"value":" "}]})")), std::nullopt);
}

}  // namespace
