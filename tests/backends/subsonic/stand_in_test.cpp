// The source against loopback stand-ins: failures, the playlist rewrite, the protocol's small rules.
#include <gtest/gtest.h>

#include "backends/remote/format_error.hpp"
#include "backends/subsonic/subsonic_backend.hpp"
#include "backends/subsonic/subsonic_errors.hpp"
#include "base/digest.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/loop.hpp"
#include "net/http_error.hpp"
#include "support/stand_in_server.hpp"

namespace {

using backends::subsonic::SubsonicBackend;
using base::Json;

// Doubles as the text searched for in messages and log lines, so it must be a string that would
// not turn up there by chance.
constexpr const char* kPassword = "hunter2-secret";

/// A successful answer with these members.
net::ServerResponse ok(const std::string& members = "") {
  // The members are raw JSON text without outer braces, and the comma is added only when there are
  // some. With "type":"x" the body becomes
  // {"subsonic-response":{"status":"ok","version":"1.16.1","type":"x"}}.
  return net::ServerResponse::json(
      200, R"({"subsonic-response":{"status":"ok","version":"1.16.1")" + (members.empty() ? "" : "," + members) + "}}");
}

// Only builds the source; a test that needs the opening runs load() itself. Each call gives a new
// source with its own state, which the cover signature check relies on.
std::shared_ptr<SubsonicBackend> sourceAt(const support::StandInServer& server, net::HttpClientOptions options = {}) {
  return base::make<SubsonicBackend>(*base::Uri::parse(server.url("/")), "alice", kPassword, std::nullopt, options);
}

/// A stand-in that opens: ping and one music folder.
void serveOpening(support::StandInServer& server, const std::string& ping = "") {
  // The ping text is put among the answer's members. With "openSubsonic":true in it the source
  // also asks for getOpenSubsonicExtensions, so such a test has to serve that path as well.
  server.answer("/rest/ping", ok(ping));
  server.answer("/rest/getMusicFolders", ok(R"("musicFolders":{"musicFolder":[{"id":1,"name":"Music"}]})"));
}

// The last path segment of each request in the order received, so "/rest/ping" gives "ping". A
// path without a slash would be kept whole, since npos + 1 wraps to 0.
std::vector<std::string> methodsOf(const support::StandInServer& server) {
  std::vector<std::string> out;
  for (const auto& request : server.requests()) out.push_back(request.path.substr(request.path.rfind('/') + 1));
  return out;
}

// Runs the task to its end and turns the outcome into text that can be compared. Only a UserError
// gives its bare message; any other exception gets a prefix, so it can't pass for the expected
// wording. The 20 seconds must stay above the client timeout a test sets, or a hanging server
// would end this wait instead of the request.
std::string failureOf(base::Task<> task) {
  try {
    base::runSync(std::move(task), std::chrono::seconds(20));
  } catch (const base::UserError& error) {
    return error.what();
  } catch (const std::exception& error) {
    return std::string("not a plain failure: ") + error.what();
  }
  return "no failure";
}

// Takes the shared pointer by value so that the coroutine keeps the source alive while suspended;
// callers pass a temporary. The albums are asked for only when load() succeeded, so a broken ping
// shows up as the failure of load().
base::Task<> loadAndList(std::shared_ptr<SubsonicBackend> source) {
  co_await source->load();
  (void)co_await source->albums(std::nullopt);
}

TEST(SubsonicFailures, EachBrokenServerGivesItsPlainErrorAndNoSecret) {
  struct Case {
    std::string name;
    std::function<void(support::StandInServer&)> serve;
    std::string expected;  // "{server}" stands for "The server at 127.0.0.1:PORT"
  };
  // The first cases break the ping itself; the last two open properly and then send a malformed
  // album. Messages are compared whole, so a change of wording in the source has to be repeated
  // here.
  const std::vector<Case> cases = {
      {"status 500", [](auto& s) { s.answer("/rest/ping", net::ServerResponse::text(500, "oops")); },
       "ping failed (500)"},
      {"html",
       [](auto& s) { s.answer("/rest/ping", net::ServerResponse::text(200, "<html>Login</html>", "text/html")); },
       "{server} sent an answer that isn't JSON."},
      {"a list", [](auto& s) { s.answer("/rest/ping", net::ServerResponse::json(200, "[1,2]")); },
       "Not a Subsonic answer"},
      {"no envelope", [](auto& s) { s.answer("/rest/ping", net::ServerResponse::json(200, "{}")); },
       "Subsonic error -1: unknown error"},
      {"an error answer",
       [](auto& s) {
         // The HTTP status is 200 here: the failure is told by the body alone, and its code and
         // message must both reach the user.
         s.answer("/rest/ping",
                  net::ServerResponse::json(
                      200, R"({"subsonic-response":{"status":"failed","error":{"code":70,"message":"Gone"}}})"));
       },
       "Subsonic error 70: Gone"},
      {"hangs", [](auto& s) { s.hang("/rest/ping"); }, "{server} took too long to answer."},
      {"wrong types",
       [](auto& s) {
         serveOpening(s);
         // The year is a number written as a string. It is refused with the field named, not
         // converted.
         s.answer("/rest/getAlbumList2", ok(R"("albumList2":{"album":[{"id":"a1","name":"X","year":"1999"}]})"));
       },
       "{server} sent an album whose \"year\" is not a whole number."},
      {"no id",
       [](auto& s) {
         serveOpening(s);
         s.answer("/rest/getAlbumList2", ok(R"("albumList2":{"album":[{"name":"X"}]})"));
       },
       "{server} sent an album without \"id\"."},
  };
  for (const auto& c : cases) {
    // Declared before the server and the source, so it is there for everything they log, from
    // their start to their end.
    base::LogCapture log;
    support::StandInServer server;
    c.serve(server);
    const auto here = "The server at 127.0.0.1:" + std::to_string(server.server().port());
    auto expected = c.expected;
    // The port differs from server to server, so the address is filled in at run time. 8 is the
    // length of "{server}"; texts without the placeholder stay as they are.
    if (const auto at = expected.find("{server}"); at != std::string::npos) expected.replace(at, 8, here);
    // Long enough that a loaded machine still answers the quick cases; the hanging case waits it out.
    net::HttpClientOptions options;
    options.timeout = std::chrono::seconds(3);
    const auto message = failureOf(loadAndList(sourceAt(server, options)));
    EXPECT_EQ(message, expected) << c.name;
    // Must stop the case when it fails, because front() on an empty list is undefined.
    ASSERT_FALSE(server.requests().empty()) << c.name;
    // The token and salt are made anew for requests, so they can't be written into the table and
    // are read from what the server received.
    const auto token = server.requests().front().queryValue("t").value_or("?");
    const auto salt = server.requests().front().queryValue("s").value_or("?");
    // The token and salt count as secrets too: the pair is enough to sign a request without
    // knowing the password.
    for (const auto& secret : {std::string(kPassword), token, salt}) {
      EXPECT_EQ(message.find(secret), std::string::npos) << c.name;
      for (const auto& line : log.lines()) EXPECT_EQ(line.find(secret), std::string::npos) << c.name << ": " << line;
    }
  }
}

TEST(SubsonicFailures, AServerThatIsGoneOrDropsTheConnectionIsUnreachable) {
  // Held by pointer so that the server can be destroyed halfway while the source lives on.
  auto server = std::make_unique<support::StandInServer>();
  const auto source = sourceAt(*server);
  // Kept as text now, because the port can't be asked for once the server is gone.
  const auto here = "127.0.0.1:" + std::to_string(server->server().port());
  // Without an answer the request stays open, which gives close() a connection to cut.
  server->hang("/rest/ping");
  auto pending = source->load();
  // Wait for the request to arrive before closing. Closing earlier would test a refused
  // connection, which is the second half of this test, and not a dropped one.
  ASSERT_TRUE(base::runUntil([&] { return !server->requests().empty(); }));
  server->server().close();
  const auto dropped = failureOf(std::move(pending));
  EXPECT_NE(dropped.find(here), std::string::npos) << dropped;
  // Either wording is accepted for a cut connection. rfind with position 0 matches only at the
  // start, so it serves as a starts-with check.
  EXPECT_TRUE(dropped.rfind("The connection to", 0) == 0 || dropped.rfind("Can't reach", 0) == 0) << dropped;
  server.reset();
  // Nothing listens at the address any more, so here the wording is fixed. The same source is used
  // again: an earlier failed load() must not keep it from trying anew.
  EXPECT_EQ(failureOf(source->load()), "Can't reach the server at " + here + ".");
}

/// A playlist kept by a stand-in as Subsonic servers keep it: a new one holds the songs it was made with, adds
/// append, removals name positions of the list as it was before the request, and a request URL past 8 KB is
/// refused as real servers do.
struct PlaylistServer {
  // The handlers set in the constructor live in this server and read the fields below at each
  // request, so a test can change the fields after construction.
  support::StandInServer server;
  std::vector<std::string> songs;
  // Refuses each update that names a removal, before anything changes. Updates that only add still
  // succeed.
  bool failRemovals = false;
  /// How many more adds succeed before every later one fails; none when unset.
  std::optional<int> addsBeforeFailure;
  /// Whether a new playlist's answer holds it (servers before API 1.14 answer with nothing).
  bool answerWithPlaylist = true;
  // Counts refused requests as well, so a source that tries a long URL first and falls back after
  // a 414 still fails the check.
  std::size_t longestUrl = 0;

  /// Whether the request's URL is past the limit, noting its length.
  bool tooLong(const net::ServerRequest& request) {
    // Path, keys and values, plus 2 for the "=" and the separator of each parameter. A UUID sent
    // as "songIdToAdd" takes 11 + 36 + 2 = 49, so 170 of them make 8330, past the limit of 8192.
    std::size_t length = request.path.size();
    for (const auto& [key, value] : request.query) length += key.size() + value.size() + 2;
    longestUrl = std::max(longestUrl, length);
    return length > 8192;
  }

  // The handlers capture this, so the object has to stay where it was made: don't copy or move it.
  PlaylistServer() {
    serveOpening(server);
    // Built from the songs at each request, so a source that reads the list again sees its earlier
    // edits. An entry's place in the array is the position that removals name.
    server.answer("/rest/getPlaylist", [this](const net::ServerRequest&) {
      Json entries = Json::array();
      for (const auto& id : songs) entries.push_back({{"id", id}, {"title", "t" + id}});
      return ok(R"("playlist":{"id":"p1","name":"Long","entry":)" + base::json::dump(entries) + "}");
    });
    // Lists the playlist under the name "Long", by which a source can find a new playlist when the
    // answer to createPlaylist doesn't hold it.
    server.answer("/rest/getPlaylists", ok(R"("playlists":{"playlist":[{"id":"p1","name":"Long"}]})"));
    server.answer("/rest/createPlaylist", [this](const net::ServerRequest& request) {
      // Checked before the list is cleared, so a refused request leaves the old songs in place.
      if (tooLong(request)) return net::ServerResponse::text(414, "URI Too Long");
      songs.clear();
      for (const auto& [key, value] : request.query)
        if (key == "songId") songs.push_back(value);
      return answerWithPlaylist ? ok(R"("playlist":{"id":"p1","name":"Long"})") : ok();
    });
    server.answer("/rest/updatePlaylist", [this](const net::ServerRequest& request) {
      // Removals and adds are gathered first, then the refusals are decided, and only then do the
      // songs change. A refused update therefore changes nothing.
      std::vector<std::size_t> removals;
      std::vector<std::string> adds;
      for (const auto& [key, value] : request.query) {
        if (key == "songIdToAdd") adds.push_back(value);
        if (key == "songIndexToRemove") removals.push_back(std::stoul(value));
      }
      if (tooLong(request)) return net::ServerResponse::text(414, "URI Too Long");
      if (failRemovals && !removals.empty()) return net::ServerResponse::text(500, "Internal Server Error");
      // The order of the tests matters: the counter goes down only for requests that add. With 1,
      // the first add compares 1 and passes, the next compares 0 and fails, and so do all after
      // it.
      if (!adds.empty() && addsBeforeFailure && (*addsBeforeFailure)-- <= 0)
        return net::ServerResponse::text(500, "Internal Server Error");
      // Appending first leaves the old positions valid. For a, b, c with a added and position 0
      // removed, the list becomes a, b, c, a and then b, c, a.
      for (const auto& id : adds) songs.push_back(id);
      std::vector<std::string> kept;
      // Compares positions in the list before any removal, so several removals in one request
      // don't shift each other. A position past the end removes nothing.
      for (std::size_t i = 0; i < songs.size(); ++i)
        if (std::find(removals.begin(), removals.end(), i) == removals.end()) kept.push_back(songs[i]);
      songs = std::move(kept);
      return ok();
    });
  }
};

// Distinct ids of a real UUID's 36 characters, since the URL lengths in these tests depend on it.
// The last group is the index padded to 12 digits.
std::vector<std::string> uuids(std::size_t count) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(fmt::format("00000000-0000-4000-8000-{:012}", i));
  return out;
}

TEST(SubsonicPlaylists, AMoveOfALongPlaylistIsSentInSlicesAndEndsInTheNewOrder) {
  PlaylistServer stand;
  // 170 is chosen by length: sent in one request as "songIdToAdd", these ids alone take 170 * 49 =
  // 8330 characters.
  stand.songs = uuids(170);
  auto expected = stand.songs;
  // Brings the last song to the front: 0, 1, ... 169 becomes 169, 0, ... 168.
  std::rotate(expected.begin(), expected.end() - 1, expected.end());
  const auto source = sourceAt(stand.server);
  base::runSync(source->load());
  // "169" is the position of the last entry, and no third argument means the front of the list.
  base::runSync(source->movePlaylistItem("p1", "169", std::nullopt));
  EXPECT_EQ(stand.songs, expected);
  EXPECT_LT(stand.longestUrl, 8192u);
}

TEST(SubsonicPlaylists, LongAddsAndNewPlaylistsAreSentInSlicesAndKeepTheirOrder) {
  // 200 UUIDs make a URL past 8 KB both as "songIdToAdd" and as the shorter "songId".
  const auto ids = uuids(200);
  // Gives both actions the type Task<> that failureOf takes. It captures nothing and has its
  // arguments by value, so the suspended coroutine depends on nothing outside its own frame.
  const auto send = [](std::shared_ptr<SubsonicBackend> source, bool create,
                       std::vector<std::string> ids) -> base::Task<> {
    if (create)
      (void)co_await source->createPlaylist("Long", std::move(ids), std::nullopt);
    else
      co_await source->addToPlaylist("p1", std::move(ids));
  };
  struct Case {
    std::string name;
    // With answerWithPlaylist false, the source learns the new playlist's id from the list of
    // playlists, and needs it to send the remaining slices.
    bool create, answerWithPlaylist;
  };
  for (const auto& c :
       std::vector<Case>{{"add", false, true}, {"create", true, true}, {"create, found by name", true, false}}) {
    PlaylistServer stand;
    stand.answerWithPlaylist = c.answerWithPlaylist;
    stand.songs = {"a", "b"};
    auto expected = c.create ? std::vector<std::string>{} : stand.songs;
    expected.insert(expected.end(), ids.begin(), ids.end());
    const auto source = sourceAt(stand.server);
    base::runSync(source->load());
    EXPECT_EQ(failureOf(send(source, c.create, ids)), "no failure") << c.name;
    EXPECT_EQ(stand.songs, expected) << c.name;
    EXPECT_LT(stand.longestUrl, 8192u) << c.name;
  }

  // A slice that fails is the action's failure; what was sent before it stays on the server.
  PlaylistServer stand;
  // The first slice travels with createPlaylist and the later ones as adds. One add gets through
  // and the next fails, so the failure comes with part of the list already stored.
  stand.addsBeforeFailure = 1;
  const auto source = sourceAt(stand.server);
  base::runSync(source->load());
  EXPECT_EQ(failureOf(send(source, true, ids)), "updatePlaylist failed (500)");
  ASSERT_FALSE(stand.songs.empty());
  // Must stop the test when it fails: the comparison below runs over the length of the stored
  // songs and would read past the end of the ids.
  ASSERT_LT(stand.songs.size(), ids.size());
  // What is stored must be an unbroken beginning of the list, with no slice skipped or swapped.
  EXPECT_TRUE(std::equal(stand.songs.begin(), stand.songs.end(), ids.begin()));
}

TEST(SubsonicPlaylists, AMoveWhoseRemovalFailsKeepsEverySong) {
  PlaylistServer stand;
  stand.songs = uuids(5);
  const auto before = stand.songs;
  stand.failRemovals = true;
  const auto source = sourceAt(stand.server);
  base::runSync(source->load());
  EXPECT_EQ(failureOf(source->movePlaylistItem("p1", "3", "0")), "updatePlaylist failed (500)");
  // Only asks that each song is still there. Adds sent before the failed removal may have left
  // songs twice, so neither the order nor the length is checked.
  for (const auto& id : before) EXPECT_NE(std::find(stand.songs.begin(), stand.songs.end(), id), stand.songs.end());
  // The playlist has nowhere near 40 entries, so the position names nothing and the user is told
  // to open the playlist again.
  EXPECT_EQ(failureOf(source->movePlaylistItem("p1", "40", std::nullopt)),
            "That playlist entry is no longer there. Open the playlist again.");
}

TEST(SubsonicPlaylists, EditsOfOnePlaylistReachTheServerOneAfterAnother) {
  PlaylistServer stand;
  stand.songs = {"a", "b", "c"};
  const auto source = sourceAt(stand.server);
  base::runSync(source->load());
  // All three edits are made before any is waited for, and each position counts in the list as the
  // edit before it left it. From a, b, c the first move gives c, a, b, the second b, c, a, and the
  // removal leaves c, a. Edits that overlapped would work from an outdated list.
  auto first = source->movePlaylistItem("p1", "2", std::nullopt);
  auto second = source->movePlaylistItem("p1", "2", std::nullopt);
  auto third = source->removeFromPlaylist("p1", "0");
  base::runSync(std::move(first));
  base::runSync(std::move(second));
  base::runSync(std::move(third));
  EXPECT_EQ(stand.songs, (std::vector<std::string>{"c", "a"}));
}

TEST(SubsonicProtocol, OpeningReadsTheServersKindLibrariesAndExtensions) {
  struct Case {
    // Raw JSON members for the answers to ping and getMusicFolders.
    std::string ping, folders;
    std::string type;
    bool navidrome, openSubsonic;
    std::vector<kz::Library> libraries;
  };
  // The first case has no type and no folders: the kind falls back to "Subsonic", and one library
  // with an empty id stands for everything. The second has a numeric id, which becomes text, and a
  // folder without a name, which becomes "Music". In the third, "true" as a string doesn't count
  // as true, and a single object is read as a list of one.
  const std::vector<Case> cases = {
      {"", R"("musicFolders":{})", "Subsonic", false, false, {{"", "Music"}}},
      {R"("type":"navidrome","openSubsonic":true)",
       R"("musicFolders":{"musicFolder":[{"id":3},{"id":"x","name":"Jazz"}]})",
       "Navidrome",
       true,
       true,
       {{"3", "Music"}, {"x", "Jazz"}}},
      {R"("type":"gonic","openSubsonic":"true")",
       R"("musicFolders":{"musicFolder":{"id":1,"name":"All"}})",
       "Gonic",
       false,
       false,
       {{"1", "All"}}},
  };
  for (const auto& c : cases) {
    support::StandInServer server;
    server.answer("/rest/ping", ok(c.ping));
    server.answer("/rest/getMusicFolders", ok(c.folders));
    // Served in every case, so that a source asking without need is caught by the count at the end
    // and not by a failed request.
    server.answer("/rest/getOpenSubsonicExtensions", ok(R"("openSubsonicExtensions":[])"));
    const auto source = sourceAt(server);
    base::runSync(source->load());
    EXPECT_EQ(source->serverType(), c.type);
    EXPECT_EQ(source->displayName(), c.type);
    EXPECT_EQ(source->isNavidrome(), c.navidrome);
    EXPECT_EQ(source->speaksOpenSubsonic(), c.openSubsonic);
    EXPECT_EQ(source->listsComposers(), c.openSubsonic);
    EXPECT_EQ(source->libraries(), c.libraries);
    for (std::size_t i = 0; i < c.libraries.size(); ++i) EXPECT_EQ(source->libraries()[i].name, c.libraries[i].name);
    // Navidrome is offered one codec more than other servers.
    EXPECT_EQ(source->transcodeCodecs().size(), c.navidrome ? 2u : 1u);
    // An empty list of extensions, or none asked for, means no lyrics by song.
    EXPECT_EQ(base::runSync(source->hasSongLyrics()), false);
    const auto methods = methodsOf(server);
    // Counted after both load() and hasSongLyrics(), so a single request has to serve the two. A
    // server that doesn't speak OpenSubsonic is not asked at all.
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "getOpenSubsonicExtensions"), c.openSubsonic ? 1 : 0);
  }
}

TEST(SubsonicProtocol, RequestsAreSignedAfreshAndCoversKeepOneSignature) {
  // No answers are set up, since the addresses below are only built and never requested.
  support::StandInServer server;
  const auto source = sourceAt(server);
  const auto one = *base::Uri::parse(source->requestUrl("getAlbum", {{"id", "a1"}}));
  const auto two = *base::Uri::parse(source->requestUrl("getAlbum", {{"id", "a1"}}));
  const auto params = one.queryParams();
  ASSERT_EQ(params.size(), 7u);
  // The six fixed parameters come first, in this order, and the caller's own follow.
  const std::vector<std::string> keys = {"u", "t", "s", "v", "c", "f", "id"};
  for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(params[i].first, keys[i]);
  const auto salt = *one.queryParam("s");
  EXPECT_EQ(salt.size(), 12u);
  EXPECT_EQ(salt.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"), std::string::npos);
  // The token is the MD5 of the password directly followed by the salt, with nothing in between,
  // as the protocol has it.
  EXPECT_EQ(one.queryParam("t"), base::digestHex(base::DigestKind::md5, kPassword + salt));
  EXPECT_NE(one.queryParam("s"), two.queryParam("s"));
  EXPECT_EQ(one.path, "/rest/getAlbum");

  // A cover's address has to stay the same within one source, or a cache that goes by address
  // would never find it again. The signature belongs to the source, so a second source for the
  // same account gives another address.
  EXPECT_EQ(source->imageUri("al-1", 300), source->imageUri("al-1", 300));
  EXPECT_NE(source->imageUri("al-1", 300), sourceAt(server)->imageUri("al-1", 300));
  EXPECT_EQ(source->imageUri("", 300), std::nullopt);

  // Before the source is opened, its id comes from host, port and user, with no separator before
  // the user.
  EXPECT_EQ(source->sourceId(), "subsonic:127.0.0.1:" + std::to_string(server.server().port()) + "alice");
  // The port is filled in from the scheme, 443 for https, and the path is left out.
  EXPECT_EQ(SubsonicBackend::addressSourceId(*base::Uri::parse("https://music.example/sub"), "u"),
            "subsonic:music.example:443u");
  // When the server has an id of its own, that replaces the address, and a colon stands before the
  // user.
  EXPECT_EQ(SubsonicBackend::sourceIdFor("s1", "u"), "subsonic:s1:u");
  EXPECT_FALSE(base::make<SubsonicBackend>(*base::Uri::parse("https://music.example.org"), "u", "p", std::nullopt)
                   ->isLocalConnection());
}

TEST(SubsonicProtocol, TheChangeMarkFollowsTheScanStatus) {
  struct Case {
    // Members for the getScanStatus answer. There is no mark while a scan runs, when no last scan
    // is named, or when the status is missing; otherwise the mark joins its parts with colons.
    std::string status;
    std::optional<std::string> mark;
  };
  for (const auto& c :
       std::vector<Case>{{R"("scanStatus":{"scanning":true,"count":3})", std::nullopt},
                         {R"("scanStatus":{"scanning":false,"lastScan":"2024-01-01T00:00:00Z","count":812})",
                          "2024-01-01T00:00:00Z:812:null"},
                         {R"("scanStatus":{"scanning":false})", std::nullopt},
                         {"", std::nullopt}}) {
    support::StandInServer server;
    server.answer("/rest/getScanStatus", ok(c.status));
    EXPECT_EQ(base::runSync(sourceAt(server)->changeMark()), c.mark) << c.status;
  }
}

TEST(SubsonicStreams, TranscodesOnlyBelowTheFilesRateAndReportsPlaysOnce) {
  support::StandInServer server;
  server.answer("/rest/scrobble", ok());
  const auto source = sourceAt(server);
  // The tests of the play reports below depend on the 300 seconds, those of the codec on the 320
  // against the 128 of the second track.
  const kz::Track hi({.id = "t1", .duration = std::chrono::seconds(300), .bitrate = 320});
  const kz::Track lo({.id = "t2", .bitrate = 128});
  // Original quality is left alone even when a codec is asked for, and medium needs no transcoding
  // for a file that is already at 128.
  EXPECT_EQ(source->transcodeFor(hi, kz::StreamCodec::opus, kz::StreamQuality::original), std::nullopt);
  EXPECT_EQ(source->transcodeFor(lo, std::nullopt, kz::StreamQuality::medium), std::nullopt);
  // Opus is asked for and mp3 comes back: this source was not opened as Navidrome, so it has a
  // single codec to offer.
  EXPECT_EQ(source->transcodeFor(hi, kz::StreamCodec::opus, kz::StreamQuality::medium), kz::StreamCodec::mp3);
  const auto raw = *base::Uri::parse(source->streamUri(hi, kz::StreamQuality::original, std::nullopt));
  // "raw" asks for the file as it is, so no rate limit may go with it.
  EXPECT_EQ(raw.queryParam("format"), "raw");
  EXPECT_EQ(raw.queryParam("maxBitRate"), std::nullopt);
  const auto low = *base::Uri::parse(source->streamUri(hi, kz::StreamQuality::low, std::nullopt));
  EXPECT_EQ(low.queryParam("format"), "mp3");
  EXPECT_EQ(low.queryParam("maxBitRate"), "128");

  using namespace std::chrono_literals;
  struct Report {
    kz::PlaybackState state;
    std::chrono::milliseconds at;
    std::optional<std::string> sent;  // the "submission" value sent, none when nothing is sent
  };
  // The rows share the source's state, so their order matters. A play is announced with "false" at
  // its start and submitted with "true" near its end: 270 of 300 seconds is enough, 260 is not.
  // After a submission nothing more is sent until a stop ends the play, which is why 271 seconds
  // submits again. A stop submits only a play that was not yet submitted, as at 295 seconds.
  const std::vector<Report> reports = {
      {kz::PlaybackState::playing, 5s, "false"},
      {kz::PlaybackState::playing, 20s, std::nullopt},
      {kz::PlaybackState::paused, 1s, std::nullopt},
      {kz::PlaybackState::playing, 270s, "true"},
      {kz::PlaybackState::playing, 280s, std::nullopt},
      {kz::PlaybackState::stopped, 280s, std::nullopt},
      {kz::PlaybackState::playing, 271s, "true"},
      {kz::PlaybackState::stopped, 290s, std::nullopt},  // already submitted while playing
      {kz::PlaybackState::playing, 250s, std::nullopt},
      {kz::PlaybackState::stopped, 295s, "true"},
      {kz::PlaybackState::playing, 250s, std::nullopt},
      {kz::PlaybackState::stopped, 260s, std::nullopt}};
  for (const auto& report : reports) {
    const auto before = server.requests().size();
    base::runSync(source->reportPlayback(hi, report.state, report.at));
    if (!report.sent) {
      EXPECT_EQ(server.requests().size(), before) << report.at.count();
    } else {
      // Must stop the test when it fails, because the next line looks at the last request and
      // would judge an older one.
      ASSERT_EQ(server.requests().size(), before + 1) << report.at.count();
      EXPECT_EQ(server.requests().back().queryValue("submission"), report.sent);
    }
  }
}

TEST(SubsonicCatalogue, AReaderThatFindsTooFewSongsReadsAlbumByAlbum) {
  support::StandInServer server;
  serveOpening(server);
  Json songs = Json::array();
  // The search finds 18 songs, while the album below claims 20 and does hold 20 when read by
  // itself.
  for (int i = 0; i < 18; ++i) songs.push_back({{"id", "s" + std::to_string(i)}, {"albumId", "a1"}});
  server.answer("/rest/search3", ok(R"("searchResult3":{"song":)" + base::json::dump(songs) + "}"));
  server.answer("/rest/getAlbumList2", ok(R"("albumList2":{"album":[{"id":"a1","name":"A","songCount":20}]})"));
  Json all = songs;
  all.push_back({{"id", "s18"}});
  all.push_back({{"id", "s19"}});
  server.answer("/rest/getAlbum", ok(R"("album":{"id":"a1","song":)" + base::json::dump(all) + "}"));
  const auto source = sourceAt(server);
  base::runSync(source->load());
  // Gives the size of each page the reader hands over, in order.
  const auto pagesRead = [&](std::int64_t expected) {
    std::vector<std::size_t> pages;
    base::runSync(source->readTracks(
        std::nullopt,
        [&](kz::TrackList page) {
          pages.push_back(page.size());
          // The reader waits for the returned task before going on, so it is completed at once.
          base::Completer<> done;
          done.complete();
          return done.task();
        },
        expected));
    return pages;
  };
  // 18 of the expected 20 is too few, so the album is read as well and its whole 20 follow as a
  // second page. The first 18 songs arrive twice, and a receiver has to cope with that. When 18
  // are expected, the search is enough.
  EXPECT_EQ(pagesRead(20), (std::vector<std::size_t>{18, 20}));
  EXPECT_EQ(pagesRead(18), (std::vector<std::size_t>{18}));
}

}  // namespace

namespace {

TEST(SubsonicLyricsRequests, ClassicLyricsMatchTheSongAndAnUnsupportedServerIsAskedOnce) {
  support::StandInServer server;
  serveOpening(server);
  int asked = 0;
  server.answer("/rest/getLyrics", [&](const net::ServerRequest& request) {
    ++asked;
    if (request.queryValue("title") == "Gone") return net::ServerResponse::text(501, "Not Implemented");
    // The same song is sent whatever was asked for, so the source itself has to compare. " ada
    // LANE " must match "Ada Lane", with case and outer spaces ignored, and the time tags make the
    // text synced.
    return ok(R"("lyrics":{"artist":" ada LANE ","title":"Morning","value":"[00:01.00]Hello\n[00:02.00]World"})");
  });
  const auto source = sourceAt(server);
  base::runSync(source->load());
  const auto found =
      base::runSync(source->lyrics(kz::Track({.id = "s1", .title = "Morning", .artistName = "Ada Lane"})));
  ASSERT_TRUE(found.has_value());
  EXPECT_TRUE((*found)->synced);
  EXPECT_EQ((*found)->source, kz::LyricsSource::server);
  // The answer is for "Morning", so for "Noon" it is dropped instead of shown as the wrong lyrics.
  EXPECT_EQ(base::runSync(source->lyrics(kz::Track({.id = "s2", .title = "Noon", .artistName = "Ada Lane"}))),
            std::nullopt);
  // A 501 says that the server has no such method. It counts as no lyrics, not as a failure, and
  // is remembered.
  EXPECT_EQ(base::runSync(source->lyrics(kz::Track({.id = "s3", .title = "Gone", .artistName = "Ada Lane"}))),
            std::nullopt);
  // Same title and artist as the first song, which did get lyrics: none come now because the
  // server is no longer asked.
  EXPECT_EQ(base::runSync(source->lyrics(kz::Track({.id = "s4", .title = "Morning", .artistName = "Ada Lane"}))),
            std::nullopt);
  EXPECT_EQ(base::runSync(source->lyrics(kz::Track({.id = "s5", .title = "Morning"}))), std::nullopt);
  // The first three songs were asked for; the two after the 501 were not.
  EXPECT_EQ(asked, 3);
}

TEST(SubsonicLyricsRequests, AFailedProbeFailsTheRequestAndTheNextOneProbesAgain) {
  support::StandInServer server;
  serveOpening(server, R"("openSubsonic":true)");
  int probes = 0;
  server.answer("/rest/getOpenSubsonicExtensions", [&](const net::ServerRequest&) {
    // The first probe fails and later ones name the extension, which lets the test see whether the
    // source tries again.
    return ++probes == 1 ? net::ServerResponse::text(503, "Busy")
                         : ok(R"("openSubsonicExtensions":[{"name":"songLyrics","versions":[1]}])");
  });
  server.answer("/rest/getLyricsBySongId",
                ok(R"("lyricsList":{"structuredLyrics":[{"lang":"en","synced":false,"line":[{"value":"plain"}]},
                      {"lang":"de","synced":true,"line":[{"start":0,"value":"synchron"}]}]})"));
  const auto source = sourceAt(server);
  base::runSync(source->load());
  const kz::Track track({.id = "s1", .title = "Morning", .artistName = "Ada Lane"});
  // Wraps the call to drop its result, as failureOf takes a Task<>. Source and track are
  // parameters by value, not captures, because the lambda object is gone before the coroutine may
  // be finished.
  EXPECT_EQ(failureOf([](std::shared_ptr<SubsonicBackend> s, kz::Track t) -> base::Task<> {
              (void)co_await s->lyrics(t);
            }(source, track)),
            "getOpenSubsonicExtensions failed (503)");
  // The failed probe must not be kept as "no extension", or this song would get no lyrics from
  // here on.
  const auto found = base::runSync(source->lyrics(track));
  ASSERT_TRUE(found.has_value());
  // The synced text is chosen though the unsynced one comes first in the list.
  EXPECT_EQ((*found)->lines.front().text, "synchron");
  EXPECT_EQ(probes, 2);
}

TEST(SubsonicCredits, CreditsAndAppearancesShareOneSongSearch) {
  support::StandInServer server;
  serveOpening(server, R"("openSubsonic":true)");
  server.answer("/rest/getOpenSubsonicExtensions", ok(R"("openSubsonicExtensions":[])"));
  server.answer("/rest/getArtist", ok(R"("artist":{"id":"ar1","name":" Cleo ","album":[{"id":"own"}]})"));
  // s1 and s2 share an album, s3 is on the artist's own album, and s4 is on an older one with a
  // role that has no group of its own. Only s2, s3 and s4 name the artist among their performers.
  server.answer("/rest/search3", ok(R"("searchResult3":{"song":[
      {"id":"s1","albumId":"al1","album":"First","year":2001,"contributors":[{"role":"composer","artist":{"id":"ar1","name":"Cleo"}}]},
      {"id":"s2","albumId":"al1","album":"First","year":2001,"contributors":[{"role":"composer","artist":{"id":"ar1","name":"Cleo"}}],
       "artists":[{"id":"ar1","name":"Cleo"}]},
      {"id":"s3","albumId":"own","album":"Own","artists":[{"id":"ar1","name":"Cleo"}]},
      {"id":"s4","albumId":"al0","album":"Older","year":1990,"artists":[{"id":"ar1"}],
       "contributors":[{"role":"mixing","artist":{"id":"ar1","name":"Cleo"}}]}]})"));
  const auto source = sourceAt(server);
  base::runSync(source->load());
  const auto credits = base::runSync(source->creditedOn("ar1"));
  ASSERT_EQ(credits.size(), 2u);
  // Two composed songs on one album give that album once. "mixing" falls under the role "other".
  ASSERT_EQ(credits.at(kz::CreditRole::composer).size(), 1u);
  EXPECT_EQ(credits.at(kz::CreditRole::composer)[0]->title, "First");
  EXPECT_EQ(credits.at(kz::CreditRole::other)[0]->id, "al0");
  const auto first = methodsOf(server);
  const auto searches = std::count(first.begin(), first.end(), "search3");
  const auto appearances = base::runSync(source->appearsOn("ar1"));
  // The artist's own album is left out. The rest come by year, 1990 before 2001, although the
  // search lists them the other way round.
  ASSERT_EQ(appearances.size(), 2u);
  EXPECT_EQ(appearances[0]->id, "al0");
  EXPECT_EQ(appearances[1]->id, "al1");
  const auto methods = methodsOf(server);
  // appearsOn() must work from the songs that creditedOn() already fetched.
  EXPECT_EQ(std::count(methods.begin(), methods.end(), "search3"), searches);
  const auto query = std::find_if(server.requests().begin(), server.requests().end(),
                                  [](const auto& r) { return r.path == "/rest/search3"; });
  // The name is trimmed before it is searched for.
  EXPECT_EQ(query->queryValue("query"), "Cleo");

  // An album met only through credits is rated and starred as an album, not as a song.
  server.answer("/rest/setRating", ok());
  server.answer("/rest/star", ok());
  // The source has met "al0" only as the albumId of a song, and still has to know it for an album.
  // 8 of 10 is sent as four stars and comes back as 8.
  EXPECT_EQ(base::runSync(source->setRating("al0", 8)), 8.0);
  const auto star = std::find_if(server.requests().begin(), server.requests().end(),
                                 [](const auto& r) { return r.path == "/rest/star"; });
  ASSERT_NE(star, server.requests().end());
  EXPECT_EQ(star->queryValue("albumId"), "al0");
}

}  // namespace

namespace {

TEST(SubsonicCatalogue, AFullPageAsksForTheNextAndALargeAnswerIsReadWhole) {
  support::StandInServer server;
  serveOpening(server);
  Json page = Json::array();
  // 500 names of more than 600 characters make over 300,000 characters. The padded number in front
  // keeps the order by name the same as the order sent, so a sort would not move the first and
  // last album.
  for (int i = 0; i < 500; ++i)
    page.push_back({{"id", "al" + std::to_string(i)}, {"name", fmt::format("{:03} {}", i, std::string(600, 'x'))}});
  const auto full = R"("albumList2":{"album":)" + base::json::dump(page) + "}";
  // Guards the test itself: if the limit were raised above this size, the large answer would no
  // longer be tested.
  ASSERT_GT(full.size(), backends::subsonic::kDecodeOffThreadFrom);
  server.answer("/rest/getAlbumList2", [&](const net::ServerRequest& request) {
    return request.queryValue("offset") == "0" ? ok(full) : ok(R"("albumList2":{})");
  });
  const auto source = sourceAt(server);
  base::runSync(source->load());
  const auto albums = base::runSync(source->albums(std::nullopt));
  ASSERT_EQ(albums.size(), 500u);
  EXPECT_EQ(albums.front()->id, "al0");
  EXPECT_EQ(albums.back()->id, "al499");
  const auto methods = methodsOf(server);
  // A full page doesn't tell whether more follows, so a second request goes out from offset 500,
  // and its empty answer ends the reading.
  EXPECT_EQ(std::count(methods.begin(), methods.end(), "getAlbumList2"), 2);
  EXPECT_EQ(server.requests().back().queryValue("offset"), "500");
  // No library was named, so the request carries the one folder that the opening gave.
  EXPECT_EQ(server.requests().back().queryValue("musicFolderId"), "1");
}

}  // namespace

namespace {

TEST(SubsonicEdits, RatingsStarByTheItemsKindAndUnsupportedEditsFailAtOnce) {
  support::StandInServer server;
  serveOpening(server);
  for (const auto* method : {"/rest/setRating", "/rest/star", "/rest/unstar", "/rest/updatePlaylist"})
    server.answer(method, ok());
  server.answer("/rest/getAlbumList2", ok(R"("albumList2":{"album":[{"id":"al1","name":"A"}]})"));
  const auto source = sourceAt(server);
  base::runSync(source->load());
  (void)base::runSync(source->albums(std::nullopt));
  struct Case {
    std::string id;
    double rating;
    std::string stars, method, key;
    double stored;
  };
  // Ratings run from 0 to 10 and are sent as half as many stars, then reported back doubled. 7
  // gives 3.5, rounded to 4 and stored as 8. 0.4 would round to 0 but becomes one star, since only
  // a real 0 clears the rating and the star. 12 is capped at five. "al1" is known as an album from
  // the list read above; "t9" was never listed and is starred as a song.
  for (const auto& c : std::vector<Case>{{"al1", 7, "4", "star", "albumId", 8},
                                         {"t9", 0, "0", "unstar", "id", 0},
                                         {"t9", 0.4, "1", "star", "id", 2},
                                         {"t9", 12, "5", "star", "id", 10}}) {
    const auto before = server.requests().size();
    EXPECT_EQ(base::runSync(source->setRating(c.id, c.rating)), c.stored);
    // The rating goes first and the star second, and the checks below index the requests in that
    // order.
    ASSERT_EQ(server.requests().size(), before + 2);
    EXPECT_EQ(server.requests()[before].queryValue("rating"), c.stars);
    EXPECT_EQ(server.requests()[before + 1].path, "/rest/" + c.method);
    EXPECT_EQ(server.requests()[before + 1].queryValue(c.key), c.id);
  }

  base::runSync(source->renamePlaylist("p1", "New", std::nullopt));
  // Without a comment the parameter is left out, while an empty comment is sent as an empty value.
  // The two must stay distinct.
  EXPECT_EQ(server.requests().back().queryValue("comment"), std::nullopt);
  base::runSync(source->renamePlaylist("p1", "New", std::string()));
  EXPECT_EQ(server.requests().back().queryValue("comment"), "");
  const auto before = server.requests().size();
  // Adding no songs succeeds without a request.
  base::runSync(source->addToPlaylist("p1", {}));
  EXPECT_EQ(server.requests().size(), before);
  EXPECT_EQ(failureOf(source->updateMetadata({})), "Subsonic servers do not support metadata editing");
  EXPECT_EQ(failureOf(source->setPlaylistCover("p1", {})), "Subsonic servers do not support playlist covers");
  // Both refusals came from the source itself, without asking the server.
  EXPECT_EQ(server.requests().size(), before);
}

}  // namespace
