/*
 * Checks the addresses a source gives out for streams and pictures, and what it tells the server
 * about playback, once for each flavour. Addresses are compared as text and some are also fetched,
 * which proves that the server accepts them. Reports and kept book places are checked through the
 * requests the server has recorded and through what the source reads back.
 */
#include <gtest/gtest.h>

#include "backends/jellyfin/fixture.hpp"
#include "base/json.hpp"
#include "net/http_client.hpp"

using namespace jellyfin_test;
using base::Json;

namespace {

// The server sits below "/jf", so an address that forgets the base path fails here. The members
// depend on one another in the order they are declared, from the server to the signed-in source.
class JellyfinPlayback : public ::testing::TestWithParam<bool> {
 protected:
  support::JellyfinStandIn server{{.emby = GetParam(), .basePath = "/jf"}};
  std::string ann = server.addUser("ann", kPassword, true);
  Catalogue c = fillCatalogue(server);
  std::shared_ptr<JellyfinBackend> source = signedIn(server);

  // Takes the first result without a check, so the id must be one the server knows.
  kz::Track track(const std::string& id) { return base::runSync(source->tracksById({id}))[0]; }
  // Uses a plain client that has none of the source's headers, so the address alone has to be
  // enough, as it must be for a player or a picture view. A status other than 200 is recorded as a
  // failure, but the body is still returned.
  std::string fetch(const std::string& url) {
    auto client = base::make<net::HttpClient>();
    const auto response = base::runSync(client->send({.url = url}));
    EXPECT_EQ(response.status, 200) << url;
    return response.body;
  }
};

}  // namespace

TEST_P(JellyfinPlayback, StreamsTheFileOrATranscodeWithTheTokenInItsOwnParameter) {
  const auto intro = track(c.intro);
  const auto key = GetParam() ? "api_key=" : "ApiKey=";
  const auto file = source->streamUri(intro, kz::StreamQuality::original, std::nullopt);
  EXPECT_NE(file.find("/jf/Audio/" + c.intro + "/stream?static=true&" + key + source->token()), std::string::npos)
      << file;
  EXPECT_EQ(fetch(file), server.fileOf(c.intro));
  EXPECT_EQ(source->fileTagUri(intro), file);

  // A track of unknown bit rate is transcoded at any reduced quality, to Opus unless asked otherwise.
  EXPECT_EQ(source->transcodeFor(intro, std::nullopt, kz::StreamQuality::medium), kz::StreamCodec::opus);
  const auto reduced = source->streamUri(intro, kz::StreamQuality::medium, std::nullopt);
  // Medium quality means 192000 bits per second, and Opus is asked for with the ogg ending.
  EXPECT_NE(reduced.find("/stream.ogg?AudioCodec=opus&AudioBitRate=192000&"), std::string::npos) << reduced;
  EXPECT_FALSE(fetch(reduced).empty());
  // A known rate changes the choice: 256 is above medium's 192, so the track is transcoded, here
  // to the codec asked for. At high and at original no codec comes back, and the file is streamed
  // as it is.
  const auto k256 = intro.copyWith([](kz::TrackData& d) { d.bitrate = 256; });
  EXPECT_EQ(source->transcodeFor(k256, kz::StreamCodec::mp3, kz::StreamQuality::medium), kz::StreamCodec::mp3);
  EXPECT_EQ(source->transcodeFor(k256, std::nullopt, kz::StreamQuality::high), std::nullopt);
  EXPECT_EQ(source->transcodeFor(k256, std::nullopt, kz::StreamQuality::original), std::nullopt);
}

TEST_P(JellyfinPlayback, PicturesComeFromTheirItemsWithoutTheToken) {
  const auto album = base::runSync(source->album(c.first));
  ASSERT_TRUE(album && (*album)->thumb);
  const auto cover = *source->imageUri(*(*album)->thumb, 300);
  EXPECT_NE(cover.find("/jf/Items/" + c.first + "/Images/Primary?maxWidth=300&maxHeight=300&quality=90&tag="),
            std::string::npos)
      << cover;
  // Pictures load without the token, so it must not appear in their addresses.
  EXPECT_EQ(cover.find(source->token()), std::string::npos);
  EXPECT_FALSE(fetch(cover).empty());
  EXPECT_EQ(source->imageUri("", 300), std::nullopt);
  // The reference is split at the first colon: "a" is the item and "b:c" the tag, whose colon may
  // be escaped or not. Without a colon the whole text is the item and no tag is sent.
  EXPECT_EQ(source->imageUri("a:b:c", 10)->find("tag=b%3Ac") != std::string::npos ||
                source->imageUri("a:b:c", 10)->find("tag=b:c") != std::string::npos,
            true);
  EXPECT_EQ(source->imageUri("plain", 10)->find("tag="), std::string::npos);
  // A background is limited in width alone, while a cover is limited in both directions.
  EXPECT_NE(source->backgroundUri("r:b", 1920)->find("/Items/r/Images/Backdrop/0?maxWidth=1920&quality=90&tag=b"),
            std::string::npos);
}

TEST_P(JellyfinPlayback, PlayReportsOpenContinueAndCloseOneSession) {
  const auto intro = track(c.intro);
  using State = kz::PlaybackState;
  // The first report opens a session, the second for the same track continues it, and the last
  // closes it. The stop for the other track in between belongs to no open session, so it neither
  // sends anything nor ends this one.
  base::runSync(source->reportPlayback(intro, State::playing, std::chrono::milliseconds(1500)));
  base::runSync(source->reportPlayback(intro, State::playing, std::chrono::milliseconds(11500)));
  base::runSync(source->reportPlayback(track(c.outro), State::stopped, std::chrono::milliseconds(2000)));
  base::runSync(source->reportPlayback(intro, State::stopped, std::chrono::milliseconds(12000)));
  const auto opened = server.requestsTo("POST", "Sessions/Playing");
  const auto progress = server.requestsTo("POST", "Sessions/Playing/Progress");
  const auto stopped = server.requestsTo("POST", "Sessions/Playing/Stopped");
  ASSERT_EQ(opened.size(), 1u);
  ASSERT_EQ(progress.size(), 1u);
  ASSERT_EQ(stopped.size(), 1u) << "a stop of another track sends nothing";
  const auto first = Json::parse(opened[0].body);
  // 1500 ms at 10000 ticks each give 15000000.
  EXPECT_EQ(first["PositionTicks"], 15'000'000);
  EXPECT_EQ(first["PlayMethod"], "DirectPlay");
  const auto session = first["PlaySessionId"].get<std::string>();
  // The session's id is 16 lower-case hexadecimal digits. All three reports have to carry the same
  // one, or the server couldn't tell that they belong together.
  EXPECT_EQ(session.size(), 16u);
  EXPECT_EQ(session.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(Json::parse(progress[0].body)["EventName"], "timeupdate");
  EXPECT_EQ(Json::parse(progress[0].body)["PlaySessionId"], session);
  EXPECT_EQ(Json::parse(stopped[0].body)["PlaySessionId"], session);
}

TEST_P(JellyfinPlayback, BookPlacesAreKeptOnJellyfinOnly) {
  const std::vector<kz::Track> book = {track(c.intro), track(c.outro)};
  EXPECT_EQ(base::runSync(source->bookPlace(book)), std::nullopt);
  base::runSync(source->keepBookPlace(book, 1, std::chrono::milliseconds(42'000)));
  // The book has two tracks, so index 5 is out of range and is ignored; the place kept before,
  // track 1 at 42 seconds, has to survive it.
  base::runSync(source->keepBookPlace(book, 5, std::chrono::milliseconds(1)));
  const auto place = base::runSync(source->bookPlace(book));
  if (GetParam()) {
    EXPECT_EQ(place, std::nullopt);
    // On Emby nothing is sent at all, rather than sent and refused.
    EXPECT_TRUE(server.requestsTo("POST", "UserItems/" + c.outro + "/UserData").empty());
  } else {
    ASSERT_TRUE(place);
    EXPECT_EQ(place->trackIndex, 1);
    EXPECT_EQ(place->position, std::chrono::milliseconds(42'000));
    EXPECT_GT(place->savedMs, 0);
  }
  // An empty book has no place and is no error.
  EXPECT_TRUE(base::runSync(source->bookPlace({})) == std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Flavours, JellyfinPlayback, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Emby" : "Jellyfin"; });
