// Plays of server tracks counted on a real Subsonic server: the reporter follows a real libmpv player through short
// tracks that end before any periodic report, when the player moves on and when the queue ends, a longer one that a
// periodic report catches past 90 %, and a short one that repeats, each round a play of its own.
#include <algorithm>

#include "backends/subsonic/subsonic_backend.hpp"
#include "base/log.hpp"
#include "playback/playback_reporter.hpp"
#include "service_fixture.hpp"
#include "support/supysonic_server.hpp"

namespace playback {
namespace {

using backends::subsonic::SubsonicBackend;
using std::chrono::seconds;

constexpr const char* kUser = "alice";
constexpr const char* kPassword = "s3cret-pass";

class ServerPlaysTest : public ServiceTest {
 protected:
  static void SetUpTestSuite() {
    server_ = new support::SupysonicServer(std::filesystem::path(getenv("HOME")) / "plays-supysonic", kUser, kPassword,
                                           {{"Lengths", "Ada Lane", "Short", 1, 8},
                                            {"Lengths", "Ada Lane", "Long", 2, 45},
                                            {"Lengths", "Ada Lane", "Last", 3, 8}});
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  static std::shared_ptr<SubsonicBackend> connect(const std::string& id) {
    auto source = base::make<SubsonicBackend>(*base::Uri::parse(server_->url() + "/"), kUser, kPassword,
                                              std::optional<std::string>(id));
    await(source->load());
    return source;
  }

  /// The tracks of the server's one album, in their order; none when it lists another number of albums.
  static std::vector<kz::Track> lengthsOn(SubsonicBackend& source) {
    const auto albums = await(source.albums(std::nullopt));
    if (albums.size() != 1) return {};
    return await(source.tracksForAlbum(albums[0]->id)).toVector();
  }

  /// How many plays of the track were submitted to the server.
  static int submissionsOf(const kz::Track& track) {
    return static_cast<int>(
        std::count_if(server_->requests().begin(), server_->requests().end(), [&](const net::ServerRequest& request) {
          return request.path.ends_with("/scrobble") && request.queryValue("id") == track->id &&
                 request.queryValue("submission") == "true";
        }));
  }

  static support::SupysonicServer* server_;
  /// The periodic reports come only when this clock is moved.
  base::TestClock clock_;
};

support::SupysonicServer* ServerPlaysTest::server_ = nullptr;

TEST_F(ServerPlaysTest, EachPlayToTheEndIsSubmittedOnce) {
  const auto source = connect("srv1");
  const auto tracks = lengthsOn(*source);
  ASSERT_EQ(tracks.size(), 3u);
  const auto& shorter = tracks[0];
  const auto& longer = tracks[1];
  const auto& last = tracks[2];
  ASSERT_EQ(shorter->duration, seconds(8));
  ASSERT_EQ(longer->duration, seconds(45));
  const auto playing = [&](const kz::Track& track) {
    return service_->current() && (*service_->current())->id == track->id;
  };

  base::LogCapture log;
  auto reporter = base::make<PlaybackReporter>(service_);
  reporter->attach();
  await(service_->playContext(source, tracks, "Lengths", {}, {}));
  // The short track ends before any periodic report: the player's move to the next one submits it.
  ASSERT_TRUE(waitFor([&] { return playing(longer) && service_->positionNow() > seconds(1); }));
  ASSERT_TRUE(waitFor([&] { return submissionsOf(shorter) == 1; }));

  // Past 90 % of the long track the periodic report submits it; its end, when the player moves on, must not again.
  await(service_->seek(seconds(39)));
  ASSERT_TRUE(waitFor([&] { return service_->positionNow() > seconds(41); }));
  clock_.advance(seconds(10));
  ASSERT_TRUE(waitFor([&] { return submissionsOf(longer) == 1; }));

  // The last short track ends with the queue: that end submits it.
  ASSERT_TRUE(waitFor([&] { return playing(last); }));
  ASSERT_TRUE(waitFor([&] { return service_->player().processingState() == player::ProcessingState::completed; }));
  ASSERT_TRUE(waitFor([&] { return submissionsOf(last) == 1; }));

  // Leaving the ended queue stops nothing again. A read through the same client afterwards reaches the server
  // after any report sent before it.
  await(service_->clearQueue());
  (void)await(source->tracksById({last->id}));
  EXPECT_EQ(submissionsOf(shorter), 1);
  EXPECT_EQ(submissionsOf(longer), 1);
  EXPECT_EQ(submissionsOf(last), 1);
  EXPECT_FALSE(log.contains("timeline report failed")) << "the server took every report";
}

TEST_F(ServerPlaysTest, EachRoundOfATrackUnderRepeatOneIsAPlayOfItsOwn) {
  const auto source = connect("srv2");
  const auto tracks = lengthsOn(*source);
  ASSERT_EQ(tracks.size(), 3u);
  const auto& shorter = tracks[0];
  ASSERT_EQ(shorter->duration, seconds(8));
  const int before = submissionsOf(shorter);

  auto reporter = base::make<PlaybackReporter>(service_);
  reporter->attach();
  await(service_->setRepeat(RepeatMode::one));
  await(service_->playContext(source, {shorter}, "Lengths", {}, {}));
  // The entry never changes and no periodic report comes: each return to its start ends a play that counts, and
  // the next round is a new one that counts again.
  ASSERT_TRUE(waitFor([&] { return submissionsOf(shorter) == before + 2; }));
  await(service_->clearQueue());
  (void)await(source->tracksById({shorter->id}));
  EXPECT_EQ(submissionsOf(shorter), before + 2) << "the last round was left before its end";
}

}  // namespace
}  // namespace playback
