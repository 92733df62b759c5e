#include "base/json.hpp"
#include "core/combined_backend.hpp"
#include "kz_core/library_watcher.hpp"
#include "net/http_error.hpp"
#include "source_fixture.hpp"

using namespace kz_source_test;
using base::Json;

namespace {

// The mark joins id and track count of each library in listing order, so names play no part: "A"
// with 10 tracks and "B" with 3 give "a:10,b:3".
TEST(KzChangeMark, NamesEachLibraryWithItsTrackCount) {
  EXPECT_EQ(
      backends::kzserver::kzChangeMarkOf(Json::parse(
          R"({"items": [{"id": "a", "name": "A", "trackCount": 10}, {"id": "b", "name": "B", "trackCount": 3}]})")),
      "a:10,b:3");
  // A listing whose items is no list throws instead of giving an empty mark, which could be taken
  // for a server without libraries.
  EXPECT_THROW(backends::kzserver::kzChangeMarkOf(Json::parse(R"({"items": 3})")), std::exception);
  const struct {
    std::string base, events;
  } cases[] = {
      {"https://nas:3650", "wss://nas:3650/v1/events"},
      {"https://nas:3650/music", "wss://nas:3650/music/v1/events"},
  };
  // The socket address keeps host, port and base path, turns https into wss and appends
  // /v1/events.
  for (const auto& c : cases)
    EXPECT_EQ(base::make<KzServerBackend>(std::nullopt, std::nullopt, c.base, true, "t")->eventsUri(), c.events);
  const struct {
    std::string message;
    bool change;
  } events[] = {
      {R"({"kind": "library.changed"})", true},
      {R"({"kind": "reset"})", true},
      {R"({"kind": "state.changed", "family": "turned-off", "device": "d-2"})", false},
      {R"({"kind": 3})", false},
      {R"(["library.changed"])", false},
  };
  // Only the two kinds that concern the library count. A kind that is no string, or a message that
  // is a list, gives false without throwing.
  for (const auto& e : events) {
    const auto value = Json::parse(e.message);
    EXPECT_EQ(backends::kzserver::kzLibraryEvent(&value), e.change) << e.message;
  }
  EXPECT_FALSE(backends::kzserver::kzLibraryEvent(nullptr));
}

class KzEvents : public KzSourceTest {
 protected:
  // Initialised after the base class has built its server, so the catalogue is in place before a
  // test loads a source.
  Catalogue c = fillCatalogue(server);
};

TEST_F(KzEvents, ServerEventsAndTheMarkBecomeLibraryChanges) {
  auto kz = loaded();
  auto combined = core::CombinedBackend::make();
  combined->setSources(nullptr, {{"s", kz}});
  int changes = 0;
  int down = 0;
  kz->setOnNoConnection([&] { ++down; });
  auto watcher = base::make<kz::LibraryWatcher>(
      kz,
      [&] {
        combined->serverChanged(kz);
        ++changes;
      },
      [](std::exception_ptr) {},
      kz::LibraryWatcherTimes{.debounce = std::chrono::milliseconds(50), .longestWait = std::chrono::seconds(1)});
  watcher->start();
  // Events sent before the socket is open would reach nobody, so the test waits for it first.
  ASSERT_TRUE(base::runUntil([&] { return server.events().openCount() == 1; }));
  EXPECT_EQ(server.events().handshakes().back().get("authorization"), "Bearer " + token);

  // Another device's turned-off change is no change of the library; an album added and told of is.
  server.sendEvent({{"kind", "state.changed"}, {"family", "turned-off"}, {"device", "d-other"}});
  server.addAlbum(c.music, "Third", c.alpha);
  server.sendEvent({{"kind", "library.changed"}});
  ASSERT_TRUE(base::runUntil([&] { return changes == 1; }));
  EXPECT_EQ(await(combined->albums(std::nullopt)).size(), 3U);

  // A dropped socket is reported and reopened with the token renewed meanwhile, and the reopening counts as a
  // change, since notices may have been missed.
  server.state().renewTo = "renewed-token-4";
  // This read comes before the close to give the server a call on which to hand out the new token,
  // which the second handshake must then carry.
  await(kz->albums(std::nullopt));
  server.events().closeAll(1011);
  // The accepted count tells the second socket from the first, where the open count could still
  // show the old one. Changes go from 1 to 2 although no event was sent.
  ASSERT_TRUE(
      base::runUntil([&] { return server.events().acceptedCount() == 2 && changes == 2; }, std::chrono::seconds(20)));
  // At least one, because failed attempts to reopen may be reported as well.
  EXPECT_GE(down, 1);
  EXPECT_EQ(server.events().handshakes().back().get("authorization"), "Bearer renewed-token-4");

  // The mark follows the track counts.
  const auto mark = await(kz->changeMark());
  server.addTrack(server.state().catalogue.albums.back()["id"].get<std::string>(), "New");
  EXPECT_NE(await(kz->changeMark()), mark);
  watcher->dispose();
  ASSERT_TRUE(base::runUntil([&] { return server.events().openCount() == 0; }));
}

TEST_F(KzEvents, WithoutEventsOrAPersonNoSocketOpensAndAFailedMarkIsNone) {
  // Taken away before loaded(), so that the source already finds the feature missing when it
  // loads.
  server.state().features.erase("events");
  auto kz = loaded();
  auto subscription = kz->pushedChanges([] {});
  EXPECT_TRUE(await(kz->changeMark()));
  server.state().overrides["libraries"] = support::kzRefusal(500, "disk.full");
  // A refused listing gives no mark instead of an exception, so a caller can tell "unknown" from
  // "changed".
  EXPECT_EQ(await(kz->changeMark()), std::nullopt);
  EXPECT_EQ(server.events().acceptedCount(), 0);
  EXPECT_EQ(kz->changeCheckInterval(), std::chrono::seconds(600));
}

}  // namespace

namespace {

// A server living under /music keeps every call, the socket and the relay there; once it is gone, reads fail with the
// network's failure after the no-connection hook.
TEST(KzUnderAPath, EveryCallTheSocketAndTheRelayStayUnderTheBasePath) {
  // Held by pointer so that the test can destroy the server midway.
  auto server = std::make_unique<support::KzStandIn>(support::KzStandIn::Options{.basePath = "/music"});
  const auto token = server->addAccount("ann", "a long password", true);
  const auto c = fillCatalogue(*server);
  server->state().catalogue.artwork["cover"] = "png";
  auto kz = base::make<KzServerBackend>(
      server->key(), std::string("srv-1"), server->base(), true, token,
      KzServerBackend::Options{.loopback = base::make<KzLoopback>(KzLoopbackOptions{.port = 0})});
  await(kz->load());
  EXPECT_EQ(await(kz->tracks(std::nullopt)).size(), 3U);
  EXPECT_EQ(fetch(*kz->imageUri("cover", 100)).body, "png");
  // The subscription has to be kept: the socket is wanted only as long as somebody holds one.
  auto subscription = kz->pushedChanges([] {});
  ASSERT_TRUE(base::runUntil([&] { return server->events().openCount() == 1; }));
  for (const auto& request : server->requests()) EXPECT_TRUE(request.path.starts_with("/music/v1/")) << request.path;

  int down = 0;
  kz->setOnNoConnection([&] { ++down; });
  // Dropped before the server goes, so that the lost socket doesn't add to the count and the one
  // report comes from the read below.
  subscription = base::Subscription();
  server.reset();
  try {
    await(kz->albums(std::nullopt));
    ADD_FAILURE() << "a server that is gone answered";
  } catch (const net::HttpError& error) {
    EXPECT_EQ(error.kind(), net::HttpErrorKind::Network);
  }
  // Counted before changeMark makes another call to the server that is gone.
  EXPECT_EQ(down, 1);
  EXPECT_EQ(await(kz->changeMark()), std::nullopt);
}

}  // namespace
