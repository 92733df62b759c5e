/*
 * Checks how JSON from a Plex server turns into tracks, albums, playlists, codec names and library
 * sections. No server is involved: each test parses literal JSON with base::json and passes it to
 * a mapping function, either directly or through the track helper, then compares the resulting
 * fields. Lenient and strict reading sit side by side here, as some odd members are read as absent
 * while others raise FormatError. A change to the mapping has to keep that split.
 */
#include "backends/plex/mapping.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "backends/remote/format_error.hpp"
#include "base/json.hpp"

using namespace backends::plex;
using base::Json;

namespace {

const kz::Library kMusic{"3", "Music"};

// Exceptions from trackOf pass straight through, which RefusesMembersOfTheWrongType relies on.
kz::Track track(const char* json) { return trackOf(base::json::parse(json), kMusic); }

}  // namespace

TEST(PlexMappingTest, TakesTrackArtistsFromTheTrackAndTheAlbumArtist) {
  // The album artist " a " matches "A" once trimmed and compared without case, so A takes the key
  // 77 while B has none. The albumArtist text itself keeps its spaces.
  const auto featured =
      track(R"({"ratingKey":"9","originalTitle":"A feat. B","grandparentTitle":" a ","grandparentRatingKey":"77"})");
  EXPECT_EQ(featured->artistName, "A feat. B");
  EXPECT_EQ(featured->artists, (std::vector<kz::ArtistRef>{{"A", "77"}, {"B", std::nullopt}}));
  EXPECT_EQ(featured->albumArtist, " a ");
  EXPECT_TRUE(featured->albumArtists.empty());

  // With no originalTitle the album artist supplies artistName, but the split into X and Y goes to
  // albumArtists and artists stays empty.
  const auto plain = track(R"({"ratingKey":"9","grandparentTitle":"X; Y"})");
  EXPECT_EQ(plain->artistName, "X; Y");
  EXPECT_TRUE(plain->artists.empty());
  EXPECT_EQ(plain->albumArtists, (std::vector<kz::ArtistRef>{{"X", std::nullopt}, {"Y", std::nullopt}}));
}

TEST(PlexMappingTest, ReadsTheFilePartAndItsAudioStream) {
  // Several members compete or are odd on purpose: parentYear 2001 beats year 1999, "soon" gives
  // no last played time, the gain arrives as text, and addedAt is in seconds while addedMs is in
  // milliseconds. Of the three genres only " Rock " yields a name, trimmed.
  const auto full = track(R"({"ratingKey":"9","title":"T","duration":1000,"userRating":7.5,"lastViewedAt":"soon",
    "addedAt":1700000000,"parentYear":2001,"year":1999,"Genre":[{"tag":" Rock "},{"tag":""},{"x":1}],
    "Media":[{"audioCodec":"pcm","container":"aiff","bitrate":1411,"Part":[{"key":"/library/parts/5/file.aiff",
    "file":"/music/t.aiff","Stream":[{"streamType":1},{"streamType":2,"samplingRate":96000,"bitDepth":24,
    "gain":"-6.5","peak":0.9}]}]}]})");
  EXPECT_EQ(full->sortTitle, "T");
  EXPECT_EQ(full->mediaKey, "/library/parts/5/file.aiff");
  // For pcm in an aiff container the codec is named after the container.
  EXPECT_EQ(full->codec, "aiff");
  EXPECT_EQ(full->sampleRate, 96000);
  EXPECT_EQ(full->bitDepth, 24);
  EXPECT_EQ(full->gain, -6.5);
  EXPECT_EQ(full->peak, 0.9);
  EXPECT_EQ(full->rating, 7.5);
  EXPECT_EQ(full->year, 2001);
  EXPECT_FALSE(full->lastPlayedMs);
  EXPECT_EQ(full->addedMs, 1700000000000);
  EXPECT_EQ(full->genres, std::vector<std::string>{"Rock"});
  EXPECT_EQ(full->library, kMusic);

  // A key that leads to another host or scheme gives no file to play.
  for (const char* key : {"//evil.example/x", "http://evil.example/x", "file:///etc/passwd", "parts/5"}) {
    // Doubled braces are fmt escapes for single ones; only the {} in the middle takes the key.
    const auto odd = trackOf(
        base::json::parse(fmt::format(R"({{"ratingKey":"9","Media":[{{"Part":[{{"key":"{}"}}]}}]}})", key)), kMusic);
    EXPECT_EQ(odd->mediaKey, "") << key;
  }
}

TEST(PlexMappingTest, RefusesMembersOfTheWrongType) {
  // A missing ratingKey or a year given as text refuses the whole item, unlike the text in
  // lastViewedAt above, which merely leaves its field empty.
  for (const char* json : {R"({"title":"no key"})", R"({"ratingKey":"1","year":"1999"})",
                           R"({"ratingKey":"1","title":5})", R"({"ratingKey":"1","Genre":"Rock"})"})
    EXPECT_THROW(track(json), backends::remote::FormatError) << json;
}

TEST(PlexMappingTest, NamesCodecsAndReleaseKinds) {
  EXPECT_EQ(codecOf(base::json::parse(R"({"audioCodec":"pcm","container":"flac"})")), "pcm");
  EXPECT_EQ(codecOf(base::json::parse(R"({"audioCodec":"pcm","container":"wav"})")), "wav");
  EXPECT_EQ(codecOf(base::json::parse(R"({"audioCodec":"opus"})")), "opus");

  // "Album" drops out once there are more specific kinds. Compilation goes behind the others, so
  // Live comes first in the next case.
  EXPECT_EQ(kindsOf({"Album"}, {"Remix", "Compilation"}), (std::vector<std::string>{"Remix", "Compilation"}));
  EXPECT_EQ(kindsOf({}, {"Compilation", "Live"}), (std::vector<std::string>{"Live", "Compilation"}));
  // "ROCK" is dropped because a genre already has that name in another case. The two spellings
  // among the genres themselves both stay.
  EXPECT_EQ(withStyles({"Rock", "rock"}, sortedIgnoringCase({"Indie", "ROCK", "Art Pop"})),
            (std::vector<std::string>{"Rock", "rock", "Art Pop", "Indie"}));

  const auto album = albumOf(base::json::parse(R"({"ratingKey":"4","title":"Live at X","parentTitle":"P",
    "Format":[{"tag":"Album"}],"Subformat":[{"tag":"Compilation"},{"tag":"Remix"}],"studio":"  Label  "})"),
                             kMusic);
  // The release type is the first of the ordered kinds, hence Remix although Compilation comes
  // first in the JSON.
  EXPECT_EQ(album->releaseType, "Remix");
  EXPECT_EQ(album->label, "Label");
  EXPECT_FALSE(albumOf(base::json::parse(R"({"ratingKey":"4"})"), kMusic)->releaseType);
}

TEST(PlexMappingTest, GivesItemsTheirSection) {
  const auto answer = base::json::parse(R"({"MediaContainer":{"librarySectionID":3,"librarySectionTitle":"Music",
    "Metadata":[{"ratingKey":"1"},{"ratingKey":"2","librarySectionID":"8","librarySectionTitle":"Other"}]}})");
  const auto items = metadataOf(answer);
  ASSERT_EQ(items.size(), 2u);
  // The first item names no section, so it takes the container's; the number 3 there has to match
  // the text "3" in kMusic.
  EXPECT_EQ(libraryFor(items[0], {kMusic}), kMusic);
  const auto other = libraryFor(items[1], {kMusic});
  EXPECT_EQ(other.id, "8");
  EXPECT_EQ(other.name, "Other");
  // An item with no section at all gets the id "?" instead of an error.
  EXPECT_EQ(libraryFor(Json::object(), {kMusic}).id, "?");
}

TEST(PlexMappingTest, ReadsPlaylists) {
  // The number 1 counts as true for smart, and a missing title becomes an empty string.
  const auto smart = playlistOf(base::json::parse(R"({"ratingKey":"p1","smart":1,"composite":"/c.jpg"})"));
  EXPECT_TRUE(smart->smart);
  EXPECT_EQ(smart->title, "");
  EXPECT_EQ(smart->thumb, "/c.jpg");
}
