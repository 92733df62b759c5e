// The readings of MusicBrainz's, ListenBrainz's and Apple's answers on their own: damaged answers and answers
// without their list fail, and entries with fields missing or of the wrong type are passed over.
#include <functional>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "suggestions/apple_previews.hpp"
#include "suggestions/suggestion_finder.hpp"

namespace suggestions {
namespace {

// The ids are lower-case UUIDs, the form the readings accept and give back; the tests below also
// send both in capitals to check the matching.
constexpr const char* kNina = "a74b1b7f-71a5-4011-9441-d0b5e4122711";
constexpr const char* kOda = "8f3c1e2a-6b4d-4c5e-9f70-1a2b3c4d5e6f";
constexpr const char* kClips = "https://audio-ssl.itunes.apple.com";

using Finder = SuggestionFinder;
using Albums = std::vector<std::pair<std::string, std::string>>;

// Each case pairs a reading with answers it must refuse by throwing base::JsonError. Some are
// broken JSON, others parse well but lack the list the reading needs, such as an empty array where
// an object belongs. Giving back an empty result instead would make a failed service look like one
// that found nothing.
TEST(SuggestionAnswersTest, DamagedAnswersAndAnswersWithoutTheirListFail) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> read;
    std::vector<std::string> failing;
  };
  // Popularity is tried with broken JSON only: a well-formed answer without a list is no failure
  // there and leaves the first album chosen, as the next test shows with an object in place of the
  // array.
  const std::vector<Case> cases{
      {"artist search",
       [](const std::string& a) { (void)Finder::artistIdIn(a, "Nina"); },
       {"{", "[]", R"({"artists":{"id":"x"}})", R"({"error":"Invalid query"})"}},
      {"radio", [](const std::string& a) { (void)Finder::similarIn(a, kNina); }, {"{\"", "[]", "\"radio\""}},
      {"release groups",
       [](const std::string& a) { (void)Finder::albumsIn(a); },
       {"", R"({"release-groups":null})", R"({"error":"Not Found"})"}},
      {"popularity", [](const std::string& a) { (void)Finder::mostListenedIn(a, {}); }, {"[{", "nul"}},
      {"links", [](const std::string& a) { (void)Finder::pagesIn(a); }, {"<html>"}},
      {"release", [](const std::string& a) { (void)Finder::listingIn(a); }, {"{\"releases\":[{]}"}},
      {"song search",
       [](const std::string& a) { (void)ApplePreviews::artistTracksIn(a, "Nina", kClips); },
       {"{", R"({"resultCount":0})", R"({"results":{}})"}},
      {"album search",
       [](const std::string& a) { (void)ApplePreviews::albumIdIn(a, "Nina", "Blue"); },
       {R"({"errorMessage":"Invalid value(s) for key(s): [country]"})"}},
      {"lookup", [](const std::string& a) { (void)ApplePreviews::albumTracksIn(a, kClips); }, {"[", "[]"}},
  };
  for (const auto& c : cases)
    for (const auto& answer : c.failing) EXPECT_THROW(c.read(answer), base::JsonError) << c.what << ": " << answer;
}

// A bad entry costs only itself: the reading goes on to the next one and throws nothing. The mixed
// answers put a usable entry after damaged ones, so a reading that stopped at the first bad entry
// would miss the expected value.
TEST(SuggestionAnswersTest, EntriesWithFieldsMissingOrOfTheWrongTypeArePassedOver) {
  // Artists: an id of another form, a name that is no text, a score as text; the one named alike is found.
  EXPECT_EQ(Finder::artistIdIn(std::string(R"({"artists":[{"id":"12","name":"Nina"},{"id":")") + kOda +
                                   R"(","name":5,"score":100},{"id":")" + kOda +
                                   R"(","name":"Other","score":"100"},{"id":")" + kNina + R"(","name":"NINA"}]})",
                               "Nina"),
            kNina);
  // An empty list is a sound answer that found nobody, so it gives nullopt where a list of the
  // wrong type throws.
  EXPECT_EQ(Finder::artistIdIn(R"({"artists":[]})", "Nina"), std::nullopt);

  // The radio: the seed itself (in capitals too), ids of another form, no recordings, names missing, blank or of
  // another type.
  const std::string radio = std::string("{\"") + kNina + R"(":[{"similar_artist_name":"Nina"}],"x":[{}],)" +
                            R"("A74B1B7F-71A5-4011-9441-D0B5E4122711":[{"similar_artist_name":"Nina again"}],)" +
                            R"("0D6E5F4A-3B2C-4D1E-8F90-A1B2C3D4E5F6":[{"similar_artist_name":"Luka"}],)" +
                            R"("1a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d":[],)" +
                            R"("2a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d":{"similar_artist_name":"Map"},)" +
                            R"("3a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d":[{"similar_artist_name":7}],)" +
                            R"("4a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d":[{"similar_artist_name":"  "}],)" + "\"" + kOda +
                            R"(":[{"similar_artist_name":"Oda"}]})";
  // The id sent in capitals comes back in lower case, so later comparisons see one spelling. The
  // seed's own id is dropped in both spellings, since an artist is no suggestion for itself.
  EXPECT_EQ(Finder::similarIn(radio, kNina),
            (std::vector<Finder::SimilarArtist>{{"0d6e5f4a-3b2c-4d1e-8f90-a1b2c3d4e5f6", "Luka"}, {kOda, "Oda"}}));

  // Release groups: a live album, a title that is no text, an id of another form.
  EXPECT_EQ(Finder::albumsIn(std::string(R"({"release-groups":[{"id":")") + kNina +
                             R"(","title":"Live","secondary-types":["Live"]},{"id":")" + kNina +
                             R"(","title":["Blue"]},{"id":"blue","title":"Blue"},{"id":")" + kOda +
                             R"(","title":"Salt","secondary-types":"Live"}]})"),
            (Albums{{kOda, "Salt"}}));

  // Popularity: counts missing, null or of another type count as none; ids are matched whatever their case.
  const Albums albums{{kNina, "Blue"}, {kOda, "Salt"}};
  // The result is an index into albums. Blue's count is the text "900" and counts as none, Salt
  // has 12, and the 5000 belongs to no id, so index 1 wins.
  EXPECT_EQ(Finder::mostListenedIn(std::string(R"([{"release_group_mbid":")") + kNina +
                                       R"(","total_listen_count":"900"},{"release_group_mbid":"8F3C1E2A-6B4D-4C5E-)" +
                                       R"(9F70-1A2B3C4D5E6F","total_listen_count":12},{"total_listen_count":5000}])",
                                   albums),
            1u);
  // With no count to go by the first album is chosen, so the index is valid as long as albums is
  // not empty.
  EXPECT_EQ(Finder::mostListenedIn(R"({"counts":[]})", albums), 0u);

  // Links: a relation without a url, a url that is no object, a resource that is no text.
  EXPECT_EQ(Finder::pagesIn(R"({"relations":[{},{"url":"https://tidal.com/album/1"},{"url":{"resource":5}},)"
                            R"({"url":{"resource":"https://music.apple.com/album/2"}}]})"),
            (std::map<ListenService, std::string>{{ListenService::appleMusic, "https://music.apple.com/album/2"}}));
  // Unlike the lists in the first test, relations of the wrong type mean no pages rather than a
  // failure.
  EXPECT_TRUE(Finder::pagesIn(R"({"relations":"none"})").empty());

  // A release: a medium without tracks, a position that is no number, a length of null.
  const auto listing = Finder::listingIn(
      R"({"releases":[{"date":2019,"media":[{"tracks":null},{"position":"2","tracks":[{"title":"One","position":"1",)"
      R"("length":null},{"position":2}]}]}]})");
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->year, std::nullopt);
  ASSERT_EQ(listing->tracks.size(), 2u);
  EXPECT_EQ(listing->tracks[0].trackName, "One");
  // Text is not read as a number, as the track's own position below shows, yet the disc comes out
  // as 2, which is the medium's place in the list.
  EXPECT_EQ(listing->tracks[0].discNumber, 2);
  EXPECT_EQ(listing->tracks[0].trackNumber, std::nullopt);
  EXPECT_EQ(listing->tracks[0].length, std::nullopt);
  EXPECT_EQ(listing->tracks[1].trackName, "");
  EXPECT_EQ(Finder::listingIn(R"({"releases":[]})"), std::nullopt);
}

TEST(SuggestionAnswersTest, ApplesAnswersKeepOnlyTheArtistsTracksAndTheClipHostsClips) {
  // Of the five entries only the last two are tracks by Nina: the first is another artist's, the
  // second a collection, and the third has a list for a name.
  const auto songs = ApplePreviews::artistTracksIn(
      R"({"results":[{"wrapperType":"track","artistName":"Somebody Else","trackName":"Not Hers"},)"
      R"({"wrapperType":"collection","artistName":"Nina"},{"wrapperType":"track","artistName":["Nina"]},)"
      R"({"wrapperType":"track","artistName":"Nina","trackName":"One","artistViewUrl":"file:///etc/passwd",)"
      R"("previewUrl":"https://audio-ssl.itunes.apple.com/1.m4a","trackNumber":"1","trackTimeMillis":-5},)"
      R"({"wrapperType":"track","artistName":"Nina","trackName":7,"artistViewUrl":"https://music.apple.com/a/1",)"
      R"("previewUrl":"https://audio-ssl.itunes.apple.com.example/2.m4a","trackNumber":2}]})",
      "Nina", kClips);
  ASSERT_TRUE(songs);
  ASSERT_EQ(songs->tracks.size(), 2u);
  // The artist link comes from the second kept track, because the first one's is a file address; a
  // refused link does not end the search for a good one.
  EXPECT_EQ(songs->link, "https://music.apple.com/a/1");
  EXPECT_EQ(songs->tracks[0].trackName, "One");
  EXPECT_TRUE(songs->tracks[0].preview);
  EXPECT_EQ(songs->tracks[0].trackNumber, std::nullopt);
  EXPECT_EQ(songs->tracks[0].length, std::nullopt);
  EXPECT_EQ(songs->tracks[1].trackName, "");
  // The clip host's name is only the beginning of this host's name, so the origin has to be
  // compared whole, not as a prefix.
  EXPECT_FALSE(songs->tracks[1].preview);
  EXPECT_EQ(ApplePreviews::artistTracksIn(R"({"results":[]})", "Nina", kClips), std::nullopt);

  // Both entries match by name, but the first has its id as text, so the search goes on and takes
  // 8.
  EXPECT_EQ(ApplePreviews::albumIdIn(R"({"results":[{"collectionName":"Blue","artistName":"Nina",)"
                                     R"("collectionId":"7"},{"collectionName":"Blue","artistName":"Nina",)"
                                     R"("collectionId":8}]})",
                                     "Nina", "Blue"),
            8);
  const auto album = ApplePreviews::albumTracksIn(
      R"({"results":[{"wrapperType":"collection","releaseDate":"20","collectionViewUrl":"javascript:x"},)"
      R"({"wrapperType":"track","trackName":"One"}]})",
      kClips);
  ASSERT_TRUE(album);
  EXPECT_EQ(album->year, std::nullopt);
  EXPECT_EQ(album->link, std::nullopt);
  // An album entry without a track counts as no listing.
  EXPECT_EQ(ApplePreviews::albumTracksIn(R"({"results":[{"wrapperType":"collection"}]})", kClips), std::nullopt);
}

}  // namespace
}  // namespace suggestions
