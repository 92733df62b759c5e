/*
 * Checks how server JSON becomes tracks, albums and artists, and how addresses and headers are
 * built, without any server running. Items are parsed from literals and handed to the mapping
 * functions together with one fixed library, and the results are compared field by field. The
 * cases lean on odd input: numbers sent as text, values of the wrong type, missing fields and
 * duplicates. Most of these fall back to a default or are dropped, while an id of the wrong type
 * is an error.
 */
#include "backends/jellyfin/mapping.hpp"

#include <gtest/gtest.h>

#include "backends/jellyfin/flavor.hpp"
#include "backends/jellyfin/jellyfin_backend.hpp"
#include "backends/remote/format_error.hpp"
#include "base/json.hpp"

namespace jf = backends::jellyfin;
using base::Json;

namespace {

const kz::Library kMusic{"lib1", "Music"};

// The flavour defaults to Jellyfin; the credits test passes true to get Emby's reading.
kz::Track trackOf(const char* json, bool emby = false) { return jf::trackFrom(Json::parse(json), kMusic, emby); }

}  // namespace

TEST(JellyfinRequests, AddressesHeadersAndDeviceNames) {
  // The three trailing slashes have to go, or the joined address would read "/jf////Items". The
  // port and the path before them stay.
  const auto source = base::make<jf::JellyfinBackend>("1.2", "dev", jf::JellyfinFlavor::jellyfin,
                                                      *base::Uri::parse("https://h.example:8920/jf///"), "tok", "u");
  EXPECT_EQ(source->uri("Items", {{"UserId", "u"}}), "https://h.example:8920/jf/Items?UserId=u");
  EXPECT_EQ(source->uri("Items"), "https://h.example:8920/jf/Items");
  EXPECT_EQ(jf::JellyfinBackend::normalize(*base::Uri::parse("http://h/")).toString(), "http://h");

  // The spaces around the name, the two bytes of the accented letter and the quote are dropped,
  // leaving "dsktop". The name stands in a quoted header value, which a quote inside would end
  // early.
  EXPECT_EQ(jf::deviceNameFrom("  d\xC3\xA9sk\"top  "), "dsktop");
  // When no character is left, a fixed name takes its place.
  EXPECT_EQ(jf::deviceNameFrom("\xC3\xA9\xC3\xA9"), "Kestrune");
  const auto bare = jf::authorization("1.2", "dev");
  // The token is optional and comes last, so without one the value ends at the version.
  EXPECT_TRUE(bare.ends_with(R"(DeviceId="dev", Version="1.2")")) << bare;
  EXPECT_TRUE(jf::authorization("1.2", "dev", "tok").ends_with(R"(Version="1.2", Token="tok")"));
  const auto emby = jf::headersFor(jf::JellyfinFlavor::emby, bare, std::nullopt);
  // Without a token, Emby gets exactly two headers, in this order. A token adds a header of its
  // own on Emby, which Jellyfin requests don't have.
  ASSERT_EQ(emby.fields().size(), 2u);
  EXPECT_EQ(emby.fields()[0].first, "Accept");
  EXPECT_EQ(emby.fields()[1].first, "X-Emby-Authorization");
  EXPECT_EQ(jf::headersFor(jf::JellyfinFlavor::emby, bare, "tok").get("X-Emby-Token"), "tok");
  EXPECT_FALSE(jf::headersFor(jf::JellyfinFlavor::jellyfin, bare, "tok").has("X-Emby-Token"));
}

TEST(JellyfinMapping, TracksTakeEveryFieldWithItsDefault) {
  const auto track = trackOf(R"({
    "Id": "t1", "Name": "Song", "RunTimeTicks": 2345678901, "IndexNumber": 3, "ParentIndexNumber": "2",
    "ProductionYear": 1999, "Album": "LP", "AlbumId": "a1", "AlbumPrimaryImageTag": "at", "ImageTags": {"Primary": "own"},
    "Artists": ["A", "B"], "ArtistItems": [{"Name": "A", "Id": "r1"}, {"Name": "B", "Id": "r2"}],
    "MediaSources": [{"Bitrate": 320000, "MediaStreams": [{"Type": "Audio", "Codec": "flac", "SampleRate": 44100, "BitDepth": 16}]}],
    "UserData": {"Rating": 7.5, "PlayCount": 4, "LastPlayedDate": "2024-05-01T10:00:00Z"},
    "DateCreated": "2024-01-01T00:00:00.500Z", "Path": "/m/s.flac", "Genres": ["Jazz", 5], "NormalizationGain": -6.5
  })");
  EXPECT_EQ(track->id, "t1");
  EXPECT_EQ(track->mediaKey, "t1");
  EXPECT_EQ(track->sortTitle, "Song");
  // Ticks are 100 nanoseconds, so 2345678901 / 10000 = 234567.89, cut to 234567 ms rather than
  // rounded.
  EXPECT_EQ(track->duration, std::chrono::milliseconds(234567));
  EXPECT_EQ(track->artistName, "A, B");
  EXPECT_EQ(track->artistId, "r1");
  EXPECT_EQ(track->albumArtist, std::nullopt) << "no album artists";
  EXPECT_EQ(track->thumb, "a1:at") << "a track prefers its album's picture";
  EXPECT_EQ(track->index, 3);
  // The disc number was sent as the text "2" and is read as a number all the same.
  EXPECT_EQ(track->discNumber, 2);
  EXPECT_EQ(track->codec, "flac");
  // Rates arrive in bits per second and are kept in kilobits: 320000 becomes 320.
  EXPECT_EQ(track->bitrate, 320);
  EXPECT_EQ(track->sampleRate, 44100);
  EXPECT_EQ(track->bitDepth, 16);
  EXPECT_EQ(track->rating, 7.5);
  EXPECT_EQ(track->playCount, 4);
  EXPECT_EQ(track->lastPlayedMs, 1714557600000);
  // The half second in the date survives as the last 500 ms.
  EXPECT_EQ(track->addedMs, 1704067200500);
  EXPECT_EQ(track->file, "/m/s.flac");
  // The number 5 in the list is dropped without losing the genre beside it.
  EXPECT_EQ(track->genres, std::vector<std::string>{"Jazz"});
  EXPECT_EQ(track->gain, -6.5);
  EXPECT_EQ(track->library, kMusic);

  const auto bare = trackOf(R"({"Id": "t2"})");
  EXPECT_EQ(bare->duration.count(), 0);
  EXPECT_EQ(bare->title, "");
  // An unknown rate stays empty instead of becoming zero, unlike the duration, so callers can tell
  // it from a real value.
  EXPECT_EQ(bare->bitrate, std::nullopt);
  EXPECT_THROW(trackOf(R"({"Id": 7})"), backends::remote::FormatError);
}

TEST(JellyfinMapping, BitRatesArtistsRatingsAndSortNames) {
  struct Bitrate {
    const char* json;
    std::optional<int> kbps;
  };
  // A zero on the media source gives no rate at all, even though its stream says 128000. Without a
  // source rate the stream's counts, with 128500 rounded up to 129, and a rate on the item itself
  // may be text.
  for (const auto& c : std::vector<Bitrate>{
           {R"({"Id":"x","MediaSources":[{"Bitrate":0,"MediaStreams":[{"Type":"Audio","BitRate":128000}]}]})", {}},
           {R"({"Id":"x","MediaSources":[{"MediaStreams":[{"Type":"Audio","BitRate":128500}]}]})", 129},
           {R"({"Id":"x","Bitrate":"256000"})", 256}})
    EXPECT_EQ(trackOf(c.json)->bitrate, c.kbps) << c.json;

  // One credited name is split into two artists. The id "1" belongs to the joined name and goes to
  // neither; "A" takes "7" from the album artist "a", matched without regard to case, and "B" is
  // left without an id.
  const auto split = trackOf(R"({"Id":"x","ArtistItems":[{"Name":"A feat. B","Id":"1"}],
                                 "AlbumArtists":[{"Name":"a","Id":"7"}],"AlbumArtist":"a"})");
  ASSERT_EQ(split->artists.size(), 2u);
  EXPECT_EQ(split->artists[0], (kz::ArtistRef{"A", "7"}));
  EXPECT_EQ(split->artists[1], (kz::ArtistRef{"B", std::nullopt}));
  EXPECT_EQ(split->albumArtist, "a");

  struct Rating {
    const char* userData;
    std::optional<double> rating;
  };
  // A favourite counts as 10 even with a rating of 0, and 14 is capped at 10. User data that isn't
  // an object gives no rating instead of an error.
  for (const auto& c : std::vector<Rating>{{R"({"Rating":0,"IsFavorite":true})", 10.0},
                                           {R"({"Rating":14})", 10.0},
                                           {R"({"Rating":7.5})", 7.5},
                                           {R"("yes")", std::nullopt},
                                           {R"({})", std::nullopt}})
    EXPECT_EQ(jf::ratingOf(Json::parse(std::string(R"({"UserData":)") + c.userData + "}")), c.rating) << c.userData;

  // A sort name that is just the title in lower case says nothing new and is dropped; a different
  // one is kept, and a forced one wins over both.
  EXPECT_EQ(jf::sortOf(Json::parse(R"({"Name":"The Band","SortName":"the band"})")), std::nullopt);
  EXPECT_EQ(jf::sortOf(Json::parse(R"({"Name":"The Band","SortName":"band, the"})")), "band, the");
  EXPECT_EQ(jf::sortOf(Json::parse(R"({"Name":"x","ForcedSortName":"y","SortName":"z"})")), "y");
}

TEST(JellyfinMapping, AlbumsArtistsAndCredits) {
  const auto album = jf::albumFrom(Json::parse(R"({"Id":"a1","Name":"LP","AlbumArtists":[{"Name":"X","Id":"3"}],
      "Studios":[{"Name":"  Blue Note "},{"Name":""}],"ChildCount":9,"ImageTags":{"Primary":"p"},"Overview":"Fine"})"),
                                   kMusic);
  EXPECT_TRUE(album->artists.empty()) << "a single album artist is not repeated";
  EXPECT_EQ(album->artistName, "X");
  EXPECT_EQ(album->artistId, "3");
  // The label is the first studio's name with its spaces trimmed.
  EXPECT_EQ(album->label, "Blue Note");
  EXPECT_EQ(album->trackCount, 9);
  EXPECT_EQ(album->thumb, "a1:p");
  EXPECT_EQ(album->summary, "Fine");
  EXPECT_FALSE(jf::albumFrom(Json::parse(R"({"Id":"a","Studios":[]})"), kMusic)->label);

  const auto artist = jf::artistFrom(Json::parse(R"({"Id":"r","Name":"R","BackdropImageTags":["b1"]})"), kMusic);
  EXPECT_EQ(artist->background, "r:b1");
  // Without a sort name in the JSON, the artist's falls back to the name.
  EXPECT_EQ(artist->sortName, "R");

  // The list holds the composer twice, with the role spelt in two ways, and an actor, who is no
  // credit. On Emby the composers in this list are passed over and just the conductor remains. On
  // Jellyfin the role is matched without regard to case and the repeat is dropped, leaving
  // composer and conductor.
  const char* people = R"({"Id":"t","People":[{"Name":"C","Id":"c","Type":"Composer"},
      {"Name":"D","Id":"d","Type":"Conductor"},{"Name":"E","Id":"e","Type":"Actor"},{"Name":"C","Id":"c","Type":"composer"}],
      "Composers":[]})";
  const auto onEmby = trackOf(people, true);
  ASSERT_EQ(onEmby->contributors.size(), 1u);
  EXPECT_EQ(onEmby->contributors[0].role, kz::CreditRole::conductor);
  const auto onJellyfin = trackOf(people, false);
  ASSERT_EQ(onJellyfin->contributors.size(), 2u) << "each role and person once";
  EXPECT_EQ(onJellyfin->contributors[0], (kz::Credit{.role = kz::CreditRole::composer, .name = "C", .id = "c"}));
}
