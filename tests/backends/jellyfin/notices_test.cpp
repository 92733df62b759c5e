#include <gtest/gtest.h>

#include "backends/jellyfin/fixture.hpp"
#include "base/clock.hpp"
#include "base/json.hpp"

using namespace jellyfin_test;
using backends::jellyfin::jellyfinLibraryChanged;
using backends::jellyfin::jellyfinSocketUri;
using base::Json;

TEST(JellyfinNotices, SocketAddressesAndWhichNoticesAreChanges) {
  const auto base = *base::Uri::parse("https://h.example:8920/jf");
  // The socket's scheme follows the server's, https giving wss and http giving ws. The base path
  // is kept, but a query on the base address is dropped, as "x=1" below. The flavours differ in
  // the last part of the path and in the token's parameter.
  EXPECT_EQ(jellyfinSocketUri(base, "dev", false, "tok"), "wss://h.example:8920/jf/socket?ApiKey=tok&deviceId=dev");
  EXPECT_EQ(jellyfinSocketUri(base, "dev", true, "tok"),
            "wss://h.example:8920/jf/embywebsocket?api_key=tok&deviceId=dev");
  EXPECT_EQ(jellyfinSocketUri(*base::Uri::parse("http://h?x=1"), "d", false, "t"), "ws://h/socket?ApiKey=t&deviceId=d");

  const std::set<std::string> libraries = {"music"};
  struct Case {
    const char* message;
    bool change;
  };
  // A notice counts when at least one folder it names is among the source's libraries. With an
  // empty or missing list nothing can be ruled out, so it counts too. Other message types, and
  // JSON that isn't an object, don't.
  for (const auto& c :
       std::vector<Case>{{R"({"MessageType":"LibraryChanged","Data":{"CollectionFolders":["films"]}})", false},
                         {R"({"MessageType":"LibraryChanged","Data":{"CollectionFolders":["films","music"]}})", true},
                         {R"({"MessageType":"LibraryChanged","Data":{"CollectionFolders":[]}})", true},
                         {R"({"MessageType":"LibraryChanged"})", true},
                         {R"({"MessageType":"KeepAlive"})", false},
                         {R"({"MessageType":"Sessions","Data":[]})", false},
                         {R"(["LibraryChanged"])", false}}) {
    const auto json = Json::parse(c.message);
    EXPECT_EQ(jellyfinLibraryChanged(&json, libraries), c.change) << c.message;
  }
  EXPECT_FALSE(jellyfinLibraryChanged(nullptr, libraries));
}

TEST(JellyfinNotices, ChangesArriveOverTheSocketAndTheMarkFollowsTheLibrary) {
  for (const bool emby : {false, true}) {
    support::JellyfinStandIn server{{.emby = emby, .basePath = "/jf"}};
    server.addUser("ann", kPassword);
    const auto c = fillCatalogue(server);
    auto source = signedIn(server);
    int changes = 0;
    int downs = 0;
    // The handler is set before subscribing, so no drop can come too early to be counted.
    source->setOnNoConnection([&downs] { ++downs; });
    {
      auto subscription = source->pushedChanges([&changes] { ++changes; });
      {
        // The socket is open on both ends once a notice gets through.
        auto again = base::every(std::chrono::milliseconds(50), [&] { server.announceLibraryChange(); });
        ASSERT_TRUE(base::runUntil([&] { return changes > 0; }));
      }
      // The repeating timer ended with its block, so the count can start again from zero.
      changes = 0;
      server.announceLibraryChange({c.films});
      // The films go first on purpose: once the music notice has arrived, the one before it has
      // been through as well, and a count of 1 shows that it was ignored.
      server.announceLibraryChange({c.music});
      ASSERT_TRUE(base::runUntil([&] { return changes > 0; }));
      EXPECT_EQ(changes, 1) << "a notice about the films is no change";
      // The token travels in a different header on each flavour.
      EXPECT_EQ(server.socket().handshakes().back().get(emby ? "X-Emby-Token" : "Authorization").has_value(), true);
      server.socket().closeAll();
      ASSERT_TRUE(base::runUntil([&] { return downs == 1; })) << "a drop is reported";
    }
    // Leaving the block ended the subscription, which has to close the socket on the server's side
    // too.
    EXPECT_TRUE(base::runUntil([&] { return server.socket().openCount() == 0; }));

    const auto mark = *base::runSync(source->changeMark());
    EXPECT_TRUE(mark.starts_with("3:")) << mark;
    // The new track brings a date of its own, which has to come back unchanged at the end of the
    // later mark.
    server.addTrack(c.first, "Encore", {{"DateCreated", "2030-01-01T00:00:00Z"}});
    const auto later = *base::runSync(source->changeMark());
    EXPECT_NE(later, mark);
    EXPECT_TRUE(later.ends_with(":2030-01-01T00:00:00Z")) << later;
  }
}

TEST(JellyfinNotices, ASocketWithAStaleTokenIsRefusedAndReportedDown) {
  support::JellyfinStandIn server;
  server.addUser("ann", kPassword);
  fillCatalogue(server);
  auto source = signedIn(server);
  // This source is built directly with a wrong token and the real user id, as signing in would
  // give it a valid one.
  auto stale = base::make<JellyfinBackend>(kVersion, kDevice, JellyfinFlavor::jellyfin, *base::Uri::parse(server.url()),
                                           "stale", source->userId());
  int downs = 0;
  stale->setOnNoConnection([&downs] { ++downs; });
  auto subscription = stale->pushedChanges([] {});
  EXPECT_TRUE(base::runUntil([&] { return downs == 1; }));
  EXPECT_EQ(server.socket().acceptedCount(), 0);
}

TEST(JellyfinNotices, GoneTracksAreOnlyThoseTheServerDenies) {
  support::JellyfinStandIn server;
  server.addUser("ann", kPassword);
  const auto c = fillCatalogue(server);
  auto source = signedIn(server);
  server.remove(c.outro);
  // An error is no proof that a track is gone. Of the three, one is still there, one was removed
  // and one answers 500, and just the removed one may be reported; otherwise a passing server
  // fault would look like a deletion.
  server.fail("Items/" + c.elsewhere, {.status = 500});
  EXPECT_EQ(base::runSync(source->tracksGone({c.intro, c.outro, c.elsewhere})), std::set<std::string>{c.outro});

  const auto intro = kz::Track({.id = "t", .duration = std::chrono::milliseconds(200'500), .file = "/m/a.flac"});
  // The signature is the path and the length in milliseconds. Without a path that would be weak,
  // so the time the track was added is put behind it.
  EXPECT_EQ(source->fileSignature(intro), "/m/a.flac|200500");
  const auto noFile =
      kz::Track({.id = "t", .duration = std::chrono::milliseconds(200'500), .addedMs = 1'700'000'000'000});
  EXPECT_EQ(source->fileSignature(noFile), "|200500|1700000000000");
}

TEST(JellyfinLyrics, ServerLyricsOfBothFlavours) {
  support::JellyfinStandIn server;
  server.addUser("ann", kPassword);
  const auto c = fillCatalogue(server);
  auto source = signedIn(server);
  const auto intro = base::runSync(source->tracksById({c.intro}))[0];
  EXPECT_EQ(base::runSync(source->lyrics(intro)), std::nullopt) << "404 is no lyrics";

  // The offset of 5000000 ticks is 500 ms and is taken off each start. "later" moves from 1500 to
  // 1000 ms, while the line at 200 ms would fall to -300 and is held at 0. Its text is split at
  // the line break into two lines with the same start, the untimed line is dropped, and the rest
  // is sorted by time.
  server.setLyrics(c.intro, Json::parse(R"({"Metadata":{"Offset":5000000},"Lyrics":[
      {"Start":15000000,"Text":"later"},{"Start":2000000,"Text":"one\r\ntwo"},{"Text":"untimed"}]})"));
  const auto synced = *base::runSync(source->lyrics(intro));
  EXPECT_TRUE(synced->synced);
  EXPECT_EQ(synced->source, kz::LyricsSource::server);
  ASSERT_EQ(synced->lines.size(), 3u);
  EXPECT_EQ(synced->lines[0].text, "one");
  EXPECT_EQ(synced->lines[1].text, "two");
  EXPECT_EQ(synced->lines[1].start, std::chrono::milliseconds(0));
  EXPECT_EQ(synced->lines[2].start, std::chrono::milliseconds(1000));

  server.setLyrics(c.intro, Json::parse(R"({"Lyrics":[{"Start":0,"Text":"a"},{"Start":0,"Text":"b"}]})"));
  EXPECT_FALSE((*base::runSync(source->lyrics(intro)))->synced) << "one start for all is not synced";
  // Lines of nothing but spaces count as no lyrics.
  server.setLyrics(c.intro, Json::parse(R"({"Lyrics":[{"Text":"  "}]})"));
  EXPECT_EQ(base::runSync(source->lyrics(intro)), std::nullopt);

  support::JellyfinStandIn emby{{.emby = true}};
  emby.addUser("ann", kPassword);
  const auto e = fillCatalogue(emby);
  auto signedInEmby = signedIn(emby);
  const auto german =
      base::make<JellyfinBackend>(kVersion, kDevice, JellyfinFlavor::emby, *base::Uri::parse(emby.url()),
                                  signedInEmby->token(), signedInEmby->userId(), nullptr, "de");
  base::runSync(german->load());
  const auto track = base::runSync(german->tracksById({e.intro}))[0];
  // Cleared so that the count below covers the lyrics call alone, without sign-in and loading.
  emby.clearRequests();
  EXPECT_EQ(base::runSync(german->lyrics(track)), std::nullopt) << "no lyric streams";
  EXPECT_EQ(emby.requests().size(), 1u) << "only the item is read";

  // The stream of type Lyric is the one to be read; the subtitle before it is passed over. Its
  // Index of 3, not its place in the list, goes into the address, together with the media source's
  // id.
  const auto sung = emby.addTrack(e.first, "Lied", Json::parse(R"({"MediaSources":[{"Id":"ms1","MediaStreams":[
      {"Type":"Audio"},{"Type":"Subtitle","Language":"eng","Index":2},{"Type":"Lyric","Language":"ger","Index":3}]}]})"));
  emby.setLyrics(sung, Json::parse(R"({"TrackEvents":[{"StartPositionTicks":10000000,"Text":"Hallo"},
      {"StartPositionTicks":"20000000","Text":"Welt"}]})"));
  const auto lied = *base::runSync(german->lyrics(base::runSync(german->tracksById({sung}))[0]));
  EXPECT_EQ(lied->language, "ger");
  ASSERT_EQ(lied->lines.size(), 2u);
  // Ticks sent as text are read too: "20000000" is 2000 ms.
  EXPECT_EQ(lied->lines[1].start, std::chrono::milliseconds(2000));
  EXPECT_EQ(emby.requests().back().path, "Items/" + sung + "/ms1/Subtitles/3/Stream.js");
}
