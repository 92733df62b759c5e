// The file host against curl as the speaker: ranges, who and what is served, failures of what is served, and the
// conversions behind it.
#include "cast/cast_file_host.hpp"

#include <thread>

#include "base/async.hpp"
#include "base/json.hpp"
#include "host_fixture.hpp"
#include "net/http_client.hpp"
#include "support/audio_fixtures.hpp"
#include "support/stand_in_server.hpp"
#include "support/supysonic_server.hpp"

namespace cast::testing {
namespace {

const std::string kMpegFrame = "\xFF\xFB\x90\x64";

/// A file of `size` bytes that sniffs as MP3 and plays unchanged.
std::filesystem::path mp3Bytes(const std::filesystem::path& dir, std::size_t size) {
  std::string bytes = kMpegFrame;
  // The filler runs through the alphabet, so a slice taken at a slightly wrong offset has
  // different bytes; index 4 gives 'e'. A size below 4 still gives the 4 bytes of the frame.
  for (std::size_t i = bytes.size(); i < size; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
  const auto path = dir / "bytes.mp3";
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string tokenOf(const std::string& url, const std::string& base) {
  // Skips the base and the slash after it: what is left, such as ab12/track.mp3, is cut at its
  // first slash to ab12. The URL has to begin with the base.
  const auto rest = url.substr(base.size() + 1);
  return rest.substr(0, rest.find('/'));
}

TEST_F(HostTest, ServesTheRangeTableWithDlnaHeadersAndArtworkByItsName) {
  open();
  const auto file = mp3Bytes(folder.path(), 1000);
  const auto art = folder.path() / "Cover.PNG";
  // The contents are not a real PNG, so the image/png expected below can come only from the name,
  // whose extension is in capitals.
  std::ofstream(art, std::ios::binary) << "png bytes";
  const auto empty = folder.path() / "empty.jpg";
  std::ofstream(empty, std::ios::binary).flush();
  auto item = itemOf("1", file);
  item.art = "file://" + art.string();
  const auto load = prepare(item);
  EXPECT_EQ(load.contentType, "audio/mpeg");
  ASSERT_TRUE(load.url.ends_with("/track.mp3"));
  EXPECT_EQ(tokenOf(load.url, host->base()).size(), 32u);
  EXPECT_EQ(tokenOf(load.url, host->base()).find_first_not_of("0123456789abcdef"), std::string::npos);

  struct Case {
    std::string range;
    int status;
    std::string contentRange;
    std::string length;
  };
  // Of 1000 bytes, 500- leaves 500 to 999, -200 means the last 200, and an end of 5000 is cut back
  // to 999. A start of 1000 is one past the last byte and 5-3 runs backwards, so both are refused
  // with 416. A range with no numbers and a list of two ranges are ignored, and the whole file
  // comes with 200.
  const std::vector<Case> table = {
      {"", 200, "", "1000"},
      {"bytes=500-", 206, "bytes 500-999/1000", "500"},
      {"bytes=-200", 206, "bytes 800-999/1000", "200"},
      {"bytes=0-5000", 206, "bytes 0-999/1000", "1000"},
      {"bytes=1000-", 416, "bytes */1000", ""},
      {"bytes=5-3", 416, "bytes */1000", ""},
      {"bytes=-", 200, "", "1000"},
      {"bytes=0-1,5-6", 200, "", "1000"},
  };
  const auto whole = readWhole(file);
  for (const auto& method : {"GET", "HEAD"}) {
    for (const auto& [range, status, contentRange, length] : table) {
      std::vector<std::string> options = {std::string(method) == "HEAD" ? "-I" : "-sS"};
      // The range goes out as a raw header, so curl passes on even the malformed ones unchanged.
      // Option and value share one argument, hence no space after -H.
      if (!range.empty()) options.push_back("-HRange: " + range);
      const auto got = fetch(load.url, options);
      SCOPED_TRACE(std::string(method) + " " + range);
      EXPECT_EQ(got.status, status);
      EXPECT_EQ(got.header("content-range"), contentRange);
      if (status == 416) continue;
      EXPECT_EQ(got.header("content-length"), length);
      EXPECT_EQ(got.header("content-type"), "audio/mpeg");
      EXPECT_EQ(got.header("accept-ranges"), "bytes");
      EXPECT_EQ(got.header("transferMode.dlna.org"), "Streaming");
      EXPECT_TRUE(got.header("contentFeatures.dlna.org").starts_with("DLNA.ORG_OP=01;DLNA.ORG_CI=0;"));
      if (std::string(method) == "HEAD") {
        EXPECT_EQ(got.body, got.head);  // curl writes the head alone where a body would go
      } else {
        // For "bytes 500-999/1000", dropping the first 6 characters leaves "500-999/1000", and
        // stoul stops at the dash with 500. A whole answer has no Content-Range and starts at 0.
        const auto first = contentRange.empty() ? 0 : std::stoul(contentRange.substr(6));
        EXPECT_EQ(got.body, whole.substr(first, std::stoul(length)));
      }
    }
  }

  // Only the token selects: another name serves the same, no token does not.
  EXPECT_EQ(fetch(host->base() + "/" + tokenOf(load.url, host->base()) + "/other.flac").body, whole);
  EXPECT_EQ(fetch(host->base() + "/").status, 404);
  EXPECT_EQ(fetch(load.url, {"-XPOST"}).status, 404);

  // Artwork by its name's type, without DLNA headers; an empty file has no range to give.
  ASSERT_TRUE(load.artUrl);
  const auto picture = fetch(*load.artUrl);
  EXPECT_EQ(picture.status, 200);
  EXPECT_EQ(picture.header("content-type"), "image/png");
  EXPECT_EQ(picture.header("transferMode.dlna.org"), "");
  EXPECT_EQ(picture.body, "png bytes");
  item.art = "file://" + empty.string();
  const auto nothing = fetch(*prepare(item).artUrl);
  // The request has no Range header, yet an empty file gets 416 even so, with a total of 0.
  EXPECT_EQ(nothing.status, 416);
  EXPECT_EQ(nothing.header("content-range"), "bytes */0");
}

TEST_F(HostTest, ServesOnlyTheSpeakerAndOnlyWhatIsStillRegistered) {
  open();
  const auto file = mp3Bytes(folder.path(), 100);
  const auto load = prepare(itemOf("1", file));
  // Another computer gets nothing, and does not count as the speaker reaching the host.
  const auto stranger = fetch(load.url, {}, "127.0.0.2");
  EXPECT_EQ(stranger.exit, 0);
  EXPECT_EQ(stranger.status, 404);
  // Asked before the first ordinary fetch, since from then on the host counts as reached; with
  // only the stranger's request behind it, the wait runs out after 300 ms.
  EXPECT_FALSE(base::runSync(host->reached(300ms)));
  EXPECT_EQ(fetch(load.url).status, 200);
  EXPECT_TRUE(base::runSync(host->reached(5s)));

  // With the current load and 12 others registered (the first load among them), the 4 oldest are withdrawn.
  std::vector<CastLoad> others;
  // others[i] has the id i + 2, and all loads share one file, so the answers below depend on the
  // registration alone.
  for (int i = 0; i < 11; ++i) others.push_back(prepare(itemOf(std::to_string(i + 2), file)));
  const auto current = prepare(itemOf("20", file));
  host->keepOnly({current});
  // Of the 12 others, the first load and others[0] to others[2] go, which leaves 8 beside the
  // current one.
  for (int i = 0; i < 11; ++i) EXPECT_EQ(fetch(others[i].url).status, i < 3 ? 404 : 200) << i;
  EXPECT_EQ(fetch(load.url).status, 404);
  EXPECT_EQ(fetch(current.url).status, 200);
  host->keepOnly({current});
  // A second call with the same load withdraws nothing more: others[3], now the oldest, still
  // answers.
  EXPECT_EQ(fetch(others[3].url).status, 200);

  // A file gone since it was registered is not found, rather than an empty answer.
  std::filesystem::remove(file);
  const auto gone = fetch(current.url);
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.exit, 0);
}

/// A body that gives one piece and then breaks off.
base::Task<std::string> brokenPiece(std::shared_ptr<int> pieces) {
  // The count is shared, not local, because each piece is a new call: the first gives 1000 bytes
  // and the next throws. It is not reset, so copies of one response share a single good piece.
  if ((*pieces)++ == 0) co_return std::string(1000, 'x');
  throw std::runtime_error("the disk went away");
}

TEST_F(HostTest, RelaysRemoteSourcesAndTellsTheirFailuresApart) {
  open();
  support::StandInServer source;
  std::string bytes = kMpegFrame + std::string(4000, 'm');
  // The type given here is made up, so the audio/mpeg expected of the load must come from its
  // first bytes.
  source.serveBytes("/ok", bytes, "audio/whatever");
  net::ServerResponse broken;
  broken.headers.set("Content-Length", "100000");
  broken.stream = [pieces = std::make_shared<int>(0)] { return brokenPiece(pieces); };
  // Whole until told to break off.
  auto breakOff = std::make_shared<bool>(false);
  source.answer("/flip", [bytes, broken, breakOff](const net::ServerRequest& request) {
    if (*breakOff) return broken;
    const auto range = net::rangeToServe(request.headers.get("range"), bytes.size());
    auto answer = net::ServerResponse::text(range.kind == net::ServedRange::Kind::Part ? 206 : 200,
                                            bytes.substr(range.first, range.length), "audio/mpeg");
    if (range.kind == net::ServedRange::Kind::Part)
      answer.headers.set("Content-Range",
                         fmt::format("bytes {}-{}/{}", range.first, range.first + range.length - 1, bytes.size()));
    return answer;
  });

  const auto load = prepare(CastItem{.id = "1", .uri = source.url("/ok?t=secret"), .title = "Remote"});
  EXPECT_EQ(load.contentType, "audio/mpeg");
  const auto part = fetch(load.url, {"-HRange: bytes=4-"});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, bytes.substr(4));
  EXPECT_EQ(part.header("content-range"), "bytes 4-4003/4004");
  EXPECT_EQ(part.header("content-type"), "audio/mpeg");
  EXPECT_EQ(part.header("transferMode.dlna.org"), "Streaming");
  const auto head = fetch(load.url, {"-I"});
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("content-length"), "4004");
  EXPECT_EQ(head.body, head.head);

  // Relayed artwork takes the source's type.
  auto withArt = CastItem{.id = "2", .uri = source.url("/ok"), .art = source.url("/ok")};
  EXPECT_EQ(fetch(*prepare(withArt).artUrl).header("content-type"), "audio/whatever");

  // A source that stopped answering is a bad gateway; one that breaks off mid-body cuts the connection.
  const auto beforeStop = prepare(CastItem{.id = "3", .uri = source.url("/ok")});
  // This load and the one before it are made while the source still works, because preparing reads
  // from it; only the later fetches meet the failures.
  const auto cut = prepare(CastItem{.id = "4", .uri = source.url("/flip")});
  *breakOff = true;
  const auto midway = fetch(cut.url);
  // The status has already gone out when the second piece fails, so only the broken body can tell
  // the speaker; curl's exit code 18 stands for a transfer shorter than promised.
  EXPECT_EQ(midway.status, 200);
  EXPECT_EQ(midway.exit, 18);
  EXPECT_LT(midway.body.size(), 100000u);
  source.server().close();
  const auto stopped = fetch(beforeStop.url);
  EXPECT_EQ(stopped.exit, 0);
  EXPECT_EQ(stopped.status, 502);
}

TEST(HostSniffTest, ReadsNoMoreThanItAskedAndWaitsNoLonger) {
  support::StandInServer source;
  // A stream without end, and a server that ignores the range and sends on.
  source.serveUnranged("/endless", std::string(64 * 1024 * 1024, 'e'), "audio/ogg", {.piece = 64 * 1024});
  source.answer("/long", [](const net::ServerRequest&) {
    auto answer = net::ServerResponse::text(206, std::string(1024 * 1024, 'l'), "audio/ogg");
    // The range promises 42 bytes, 0 to 41, while the body is 1 MiB: the read below must keep the
    // first 42 and drop the rest.
    answer.headers.set("Content-Range", "bytes 0-41/1048576");
    return answer;
  });
  source.hang("/silent");
  auto client = base::make<net::HttpClient>();
  const auto start = std::chrono::steady_clock::now();
  // An unranged answer yields nothing, though it starts at byte 0 as asked. The 2 s limit is for
  // this read alone, so it is checked before the others start.
  EXPECT_EQ(base::runSync(readRemoteRange(client, source.url("/endless"), 0, 42)), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(base::runSync(readRemoteRange(client, source.url("/long"), 0, 42)), std::string(42, 'l'));
  // This path never answers, so the read has to end by a time limit of its own, before the 10 s
  // given to runSync are up.
  EXPECT_EQ(base::runSync(readRemoteRange(client, source.url("/silent"), 0, 42), 10s), std::nullopt);
}

}  // namespace
}  // namespace cast::testing

namespace cast::testing {
namespace {

TEST_F(HostTest, RelaysAServerTrackWithRangesAndNoneOfItsSecrets) {
  const std::string password = "pa55-w0rd-secret";
  const support::SupysonicServer server(folder.path() / "supysonic", "alice", password,
                                        {{.album = "Album", .artist = "Artist", .title = "Song", .seconds = 2}});
  open();
  const auto auth = "u=alice&p=" + password + "&v=1.16.1&c=test&f=json";
  auto client = base::make<net::HttpClient>();
  // The server gives out its own ids, so the test asks for one random song; with one track in the
  // library, that is the right one.
  const auto listing = base::runSync(client->send({.url = server.directUrl() + "/rest/getRandomSongs?size=1&" + auth}));
  const auto json = base::json::parse(listing.body);
  const auto id = json["subsonic-response"]["randomSongs"]["song"][0]["id"].get<std::string>();
  const auto source = server.directUrl() + "/rest/stream?id=" + id + "&" + auth;
  const auto whole = base::runSync(client->send({.url = source})).body;
  // Keeps the comparisons below from passing on a short error text, and leaves enough bytes for
  // the range from 100.
  ASSERT_GT(whole.size(), 1000u);

  const auto load = prepare(CastItem{.id = "1", .uri = source, .title = "Song"});
  EXPECT_EQ(load.contentType, "audio/mpeg");
  EXPECT_EQ(load.url.find(password), std::string::npos);
  const auto got = fetch(load.url);
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, whole);
  const auto part = fetch(load.url, {"-HRange: bytes=100-"});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, whole.substr(100));
  EXPECT_EQ(part.header("content-range"), fmt::format("bytes 100-{}/{}", whole.size() - 1, whole.size()));
  // Only the heads are searched, for the user's name as well as the password, because the body is
  // the audio itself, already compared with the server's.
  for (const auto& answer : {got, part}) {
    EXPECT_EQ(answer.head.find(password), std::string::npos) << answer.head;
    EXPECT_EQ(answer.head.find("alice"), std::string::npos) << answer.head;
  }
}

}  // namespace
}  // namespace cast::testing
