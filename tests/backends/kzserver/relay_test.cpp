#include <filesystem>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "net/threaded_server.hpp"
#include "player/player_fixture.hpp"
#include "source_fixture.hpp"
#include "support/media_files.hpp"

using namespace kz_source_test;
using backends::kzserver::kzRelayTarget;

namespace {

std::string bytesOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The rest must be a relative path below v1/. Full addresses, leading slashes and dot segments are
// refused, also when the dots are escaped, while an escaped slash inside an id, as in "a%2Fb", is
// passed on as it stands.
TEST(KzRelayTarget, StaysOnTheServerUnderItsBasesV1) {
  const std::string base = "https://nas:3650/music/";
  const struct {
    std::string rest;
    std::optional<std::string> target;
  } cases[] = {
      {"v1/tracks/a%2Fb/file", "https://nas:3650/music/v1/tracks/a%2Fb/file?token=t"},
      {"v1/artwork/k", "https://nas:3650/music/v1/artwork/k?token=t"},
      {"http://nas:3650/music/v1/tracks", std::nullopt},
      {"https://elsewhere:3650/music/v1/tracks", std::nullopt},
      {"//elsewhere/music/v1/tracks", std::nullopt},
      {"/v1/tracks", std::nullopt},
      {"../v1/tracks", std::nullopt},
      {"v1/../../admin", std::nullopt},
      {"v1/%2e%2e/capabilities", std::nullopt},
      {"v1/%2E%2E/%2E%2E/%2E%2E/admin", std::nullopt},
      {"capabilities", std::nullopt},
      {"v1/", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(kzRelayTarget(base, c.rest, {{"token", "t"}}), c.target) << c.rest;
  // Without parameters no question mark is added.
  EXPECT_EQ(kzRelayTarget("https://nas:3650/", "v1/tracks/x/file", {}), "https://nas:3650/v1/tracks/x/file");
}

class KzRelay : public KzSourceTest {
 protected:
  // The members below are initialised in the order they stand: song needs the album from c and the
  // file from tone, and tone needs dir. Moving one above what it uses would read an unset member.
  Catalogue c = fillCatalogue(server);
  // Named after the running test, so that tests don't write into each other's files.
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::filesystem::path tone = [this] {
    std::filesystem::create_directories(dir);
    support::makeTone(dir / "tone.flac", 440, 3);
    return dir / "tone.flac";
  }();
  std::string song = server.addTrack(c.first, "Song", {}, tone);

  kz::Track track(KzServerBackend& kz) { return await(kz.tracksById({song}))[0]; }
  // Counts what reached the server, not what the relay answered.
  std::size_t fileRequests() const { return requestsTo("GET", "tracks/" + song + "/file").size(); }
};

TEST_F(KzRelay, PassesGetAndHeadOnWithRangesAndRefusesTheRest) {
  auto kz = loaded();
  const auto url = kz->streamUri(track(*kz), kz::StreamQuality::original, std::nullopt);
  EXPECT_TRUE(url.starts_with(*kz->relayUri() + "v1/tracks/" + song + "/file?token=")) << url;
  const auto whole = bytesOf(tone);
  EXPECT_EQ(fetch(url).body, whole);
  // Both ends of a range are included, so bytes=10-19 asks for ten bytes, the same as substr(10,
  // 10).
  const auto part = fetch(url, "GET", {{"Range", "bytes=10-19"}});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, whole.substr(10, 10));
  EXPECT_EQ(part.headers.get("content-range"), fmt::format("bytes 10-19/{}", whole.size()));
  const auto head = fetch(url, "HEAD");
  EXPECT_EQ(head.status, 200);
  // A HEAD answer names the length of the whole file but carries no body.
  EXPECT_EQ(head.headers.get("content-length"), std::to_string(whole.size()));
  EXPECT_TRUE(head.body.empty());
  const auto upstream = requestsTo("GET", "tracks/" + song + "/file");
  ASSERT_FALSE(upstream.empty());
  EXPECT_EQ(upstream.back().headers.get("authorization"), std::nullopt) << "only the query carries the token";

  // Nothing else is passed on: another method, another entry, or a path that leaves the server's v1.
  const auto before = server.requests().size();
  const auto relay = fmt::format("http://127.0.0.1:{}", loopback->port());
  // On a live entry another method is 405, while the POST to an unknown entry further down is 404:
  // the entry is looked up before the method is judged.
  EXPECT_EQ(fetch(url, "POST").status, 405);
  const struct {
    std::string path;
    int status;
  } refused[] = {
      {"/kz/other/v1/tracks/" + song + "/file", 404},
      {"/kz/other/v1/x", 404},
      {"/kz/srv-1", 404},
      {"/kz/srv-1/v1/%2e%2e/capabilities", 404},
      {"/kz/srv-1/http:%2F%2F127.0.0.1:1%2Fv1%2Fx", 404},
      {"/kz/srv-1//127.0.0.1/v1/capabilities", 404},
      {"/kz/srv-1/capabilities", 404},
      {"/elsewhere", 404},
  };
  for (const auto& r : refused) EXPECT_EQ(fetch(relay + r.path).status, r.status) << r.path;
  EXPECT_EQ(fetch(relay + "/kz/other/v1/x", "POST").status, 404);
  EXPECT_EQ(server.requests().size(), before) << "nothing reached the server";

  kz->close();
  // The old address must stop working once its source is closed. It is asked repeatedly, as the
  // entry need not be gone at the moment close returns.
  ASSERT_TRUE(base::runUntil([&] { return fetch(url).status == 404; }));
}

TEST_F(KzRelay, AFailedReplacementLeavesTheLiveEntryServing) {
  auto live = loaded();
  const auto url = live->streamUri(track(*live), kz::StreamQuality::original, std::nullopt);
  ASSERT_EQ(fetch(url).status, 200);
  // Has the same id as the live source and so would use the same entry, but its token makes the
  // load fail. Neither that failure nor its close may take the entry away.
  auto failed = source(std::string("server"), std::string("srv-1"), std::string("revoked-token"));
  EXPECT_NE(failureOf(failed->load()), "no failure");
  failed->close();
  EXPECT_EQ(fetch(url).status, 200);

  // A replacement that loads takes the entry; the older source's close leaves it alone.
  auto next = loaded();
  // Closed after the replacement has loaded: an entry may be removed only by the source that holds
  // it now.
  live->close();
  const auto nextUrl = next->streamUri(track(*next), kz::StreamQuality::original, std::nullopt);
  const auto before = fileRequests();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(fetch(nextUrl).status, 200);
  // Three fetches make three requests at the server, so each one goes through and none is answered
  // by the relay itself.
  EXPECT_EQ(fileRequests(), before + 3);
}

TEST_F(KzRelay, TakesAnotherPortWhileItsOwnIsHeld) {
  // Listens first, so that the port is surely taken when the relay asks for the same one.
  net::ThreadedServer holder({.port = 0}, {});
  auto relay = base::make<KzLoopback>(KzLoopbackOptions{.port = holder.port()});
  auto kz = base::make<KzServerBackend>(server.key(), std::string("srv-1"), server.base(), true, token,
                                        KzServerBackend::Options{.loopback = relay});
  await(kz->load());
  EXPECT_NE(relay->port(), holder.port());
  // The source must hand out the port the relay really got and not the one it was set to.
  EXPECT_TRUE(kz->relayUri()->starts_with(fmt::format("http://127.0.0.1:{}/", relay->port())));
  EXPECT_EQ(fetch(kz->streamUri(track(*kz), kz::StreamQuality::original, std::nullopt)).status, 200);
}

TEST_F(KzRelay, ARelayThatCannotListenFailsTheLoadEachTime) {
  // An address of no interface of this machine.
  auto relay = base::make<KzLoopback>(KzLoopbackOptions{.address = "192.0.2.1", .port = 0});
  // Both attempts use the same relay. The second must fail with the same message, so a failed
  // start is not remembered as a relay that is running.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto kz = base::make<KzServerBackend>(server.key(), std::string("srv-1"), server.base(), true, token,
                                          KzServerBackend::Options{.loopback = relay});
    EXPECT_EQ(failureOf(kz->load()),
              "The player can't reach KZ Servers: Can't listen on 192.0.2.1:0: that address is not this computer's.");
    kz->close();
  }
  // No port is reported as long as nothing listens.
  EXPECT_EQ(relay->port(), 0);
}

// libmpv opens the relay's address as it opens any other: it plays the file, and seeks in it by ranges.
class KzRelayPlayback : public player::PlayerTest {
 protected:
  // Set up here again because this fixture derives from the player's. The server stands before the
  // token, which is made by calling it.
  support::KzStandIn server;
  std::string token = server.addAccount("ann", "a long password", true);
  std::shared_ptr<KzLoopback> loopback = base::make<KzLoopback>(KzLoopbackOptions{.port = 0});
};

TEST_F(KzRelayPlayback, LibmpvPlaysAndSeeksALongFileThroughTheRelay) {
  const auto music = server.addLibrary("Music");
  const auto album = server.addAlbum(music, "Long", server.addArtist(music, "Alpha"));
  // 40 seconds long, so that a start at 30 leaves ten to be played.
  support::makeTone(file("long.flac"), 440, 40);
  const auto id = server.addTrack(album, "Long", {}, std::filesystem::path(file("long.flac")));
  auto kz = base::make<KzServerBackend>(server.key(), std::string("srv-1"), server.base(), true, token,
                                        KzServerBackend::Options{.loopback = loopback});
  player::await(kz->load());
  const auto track = player::await(kz->tracksById({id}))[0];

  auto bridge = makeBridge(false);
  // Without a cache libmpv reads at the place it seeks to, so that the seek is a range asked of the server.
  bridge->settings().mpvProperties.emplace_back("cache", "no");
  // Made after the cache property is added, so that the player starts with it.
  auto audio = player::await(bridge->createPlayer("main"));
  // Loaded paused at 30 s, so that nothing before the place reaches the output.
  player::await(audio->load({player::Source{kz->streamUri(track, kz::StreamQuality::original, std::nullopt), {}, 0}},
                            std::chrono::seconds(30), std::nullopt));
  ASSERT_TRUE(
      base::runUntil([&] { return std::abs(std::chrono::duration<double>(audio->position()).count() - 30.0) < 0.1; }));
  // Play starts only after the position has settled near 30 s, or sound from before that place
  // could be counted below.
  player::await(audio->play());
  ASSERT_TRUE(base::runUntil([&] { return audio->processingState() == player::ProcessingState::completed; },
                             std::chrono::seconds(60)));
  // The player is gone before the output is read, so nothing more is added to it.
  player::await(bridge->disposeAllPlayers());

  // The last ten seconds were played, and the server was asked for a range past the start.
  const auto left = played();
  // Samples divided by the rate give seconds: 40 less 30 leaves 10, with half a second allowed
  // either way.
  EXPECT_NEAR(static_cast<double>(left.size()) / player::kRate, 10.0, 0.5);
  // The length alone would also fit ten seconds of silence, so the 440 Hz tone itself is looked
  // for.
  EXPECT_GT(support::toneLevel(left, 0, left.size(), 440), 0.2);
  bool ranged = false;
  // A range starting at 0 may be just the opening of the file and doesn't count. Only one from
  // further in shows that the seek reached the server as a range.
  for (const auto& request : server.requests())
    if (request.path.ends_with("/file") && request.headers.get("range") &&
        !request.headers.get("range")->starts_with("bytes=0-"))
      ranged = true;
  EXPECT_TRUE(ranged);
}

}  // namespace
