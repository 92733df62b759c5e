// Ranged reads of real files over real HTTP, against a loopback stand-in for a media server.
#include "core/file_tags/remote_tags.hpp"

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "net/http_client.hpp"
#include "support/audio_fixtures.hpp"
#include "support/stand_in_server.hpp"

namespace core {
namespace {

namespace fs = std::filesystem;

class RemoteTagsTest : public ::testing::Test {
 protected:
  fs::path dir = fixtures::testFolder();
  support::StandInServer server;
  std::shared_ptr<net::HttpClient> client = std::make_shared<net::HttpClient>();

  // Serves the file under its own name and returns the address with a query added. The path is
  // registered without the query, so the server matches on the path alone.
  std::string serve(const fs::path& file) {
    auto bytes = fixtures::readBytes(file);
    const std::string path = "/files/" + file.filename().string();
    server.serveBytes(path, std::string(bytes.begin(), bytes.end()));
    return server.url(path + "?api_key=secret");
  }
  FileTagsRead read(const std::string& url) { return base::runSync(readFileTags(url, client)); }
};

TEST_F(RemoteTagsTest, AFlacWithItsTagsAtTheHeadCostsOneRequest) {
  const auto file = fixtures::makeAudio(
      dir, "head",
      {.extension = "flac", .seconds = 10, .metadata = {{"title", "Far Away"}, {"artist", "A; B"}, {"genre", "Jazz"}}});
  // The file must be larger than the first range, or a single request would prove nothing.
  ASSERT_GT(fs::file_size(file), 65536u);
  auto result = read(serve(file));
  ASSERT_TRUE(result.tags) << result.failure.value_or("");
  EXPECT_EQ(result.tags->title, "Far Away");
  EXPECT_EQ(result.tags->artists, (std::vector<std::string>{"A", "B"}));
  ASSERT_EQ(server.requests().size(), 1u);
  // Both ends of a range count, so 0-32767 is 32768 bytes.
  EXPECT_EQ(server.requests()[0].headers.get("range"), "bytes=0-32767");
}

TEST_F(RemoteTagsTest, AnM4aWithItsIndexAtTheEndStaysWithinTheBudget) {
  const auto file = fixtures::makeAudio(
      dir, "tail", {.extension = "m4a", .seconds = 30, .metadata = {{"title", "Last"}, {"album", "Ends"}}});
  ASSERT_GT(fs::file_size(file), 200000u);
  auto result = read(serve(file));
  ASSERT_TRUE(result.tags) << result.failure.value_or("");
  EXPECT_EQ(result.tags->title, "Last");
  EXPECT_EQ(result.tags->album, "Ends");
  // The index lies at the end of a file of over 200000 bytes, out of reach of the first range, so
  // at least one more request is needed.
  EXPECT_GT(server.requests().size(), 1u);
  EXPECT_LE(server.requests().size(), 10u);
}

TEST_F(RemoteTagsTest, AnswersThatCannotServeTheRequestFailTheRead) {
  struct Case {
    const char* what;
    int status;
    std::string contentRange;
    std::string failure;
    std::size_t requests;
  };
  // The first case sends as many bytes as were asked for (32867 - 100 + 1 = 32768) but from the
  // wrong start. Only the 503 is tried again, which gives it two requests.
  const std::vector<Case> cases{
      {"a start beyond the request", 206, "bytes 100-32867/100000",
       "The server answered with bytes that were not asked for", 1},
      {"no total", 206, "bytes 0-32767/*", "No size in Content-Range", 1},
      {"empty file", 416, "", "Range not satisfiable", 1},
      {"not found, not retried", 404, "", "HTTP 404", 1},
      {"busy, retried once", 503, "", "HTTP 503", 2},
  };
  for (const auto& c : cases) {
    support::StandInServer stand;
    stand.answer("/f", [&](const net::ServerRequest&) {
      // The body is as long as the first range in every case, so the status and the Content-Range
      // header decide the outcome.
      auto response = net::ServerResponse::text(c.status, std::string(32768, 'x'));
      if (!c.contentRange.empty()) response.headers.set("Content-Range", c.contentRange);
      return response;
    });
    auto result = base::runSync(readFileTags(stand.url("/f"), client));
    EXPECT_EQ(result.failure, c.failure) << c.what;
    EXPECT_EQ(stand.requests().size(), c.requests) << c.what;
  }
}

TEST_F(RemoteTagsTest, AnAnswerFarBeforeTheRequestExceedsTheBudget) {
  // A WAV whose data chunk claims 3 GB of a 4 GB file: the reader jumps past it, and an answer that starts at 0 for
  // that range would be gigabytes long.
  const auto file = fixtures::makeAudio(dir, "big", {.extension = "wav", .seconds = 1, .tagless = true});
  auto bytes = fixtures::readBytes(file);
  // Needs a file of at least 32768 bytes, as this head is the whole answer to the first range.
  std::string head(bytes.begin(), bytes.begin() + 32768);
  const auto data = head.find("data");
  ASSERT_NE(data, std::string::npos);
  // WAV sizes are little-endian: 3000000000 is B2D05E00 in hex and is written as 00 5E D0 B2.
  auto putLittle = [&](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) head[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  // The size at offset 4 covers the whole RIFF body, so it is set a little above that of the data
  // chunk.
  putLittle(4, 3000000100u);
  putLittle(data + 4, 3000000000u);
  server.answer("/big", [&](const net::ServerRequest& request) {
    auto response = net::ServerResponse::text(206, head.substr(0, 100));
    response.headers.set("Content-Range", "bytes 0-99/4000000000");
    // Only the first range gets what it asked for. Any later one gets an answer that starts at
    // byte 0, far before the place the reader wants.
    if (request.headers.get("range") == "bytes=0-32767") {
      response.body = head;
      response.headers.set("Content-Range", "bytes 0-32767/4000000000");
    }
    return response;
  });
  auto result = read(server.url("/big"));
  EXPECT_EQ(result.failure, "Needs more than 16 MB");
  // The read fails on the second answer and sends no third request.
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_NE(server.requests()[1].headers.get("range"), "bytes=0-32767");
}

TEST_F(RemoteTagsTest, AServerThatIsGoneIsANetworkFailure) {
  std::string url;
  {
    support::StandInServer gone;
    url = gone.url("/f");
  }
  auto result = read(url);
  ASSERT_TRUE(result.failure);
  // Only the start is compared, since the rest of the text depends on the system's own error.
  EXPECT_TRUE(result.failure->starts_with("Network: ")) << *result.failure;
}

}  // namespace
}  // namespace core
