// Passing answers from elsewhere on, from a server's own thread: the thread's HTTP client against lighttpd and
// against an upstream of the test's own, and `relay` handing the answers to real clients unchanged and at their pace.
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>

#include <gtest/gtest.h>

#include "net/thread_client.hpp"
#include "net/threaded_server.hpp"
#include "support/lighttpd.hpp"
#include "support/socket_client.hpp"
#include "support/temp_folder.hpp"

namespace net {
namespace {

using namespace std::chrono_literals;
using testing::SocketAnswer;
using testing::SocketClient;

constexpr std::size_t kLargeBytes = 64u << 20;

/// What the relaying route last opened upstream, kept on the server's thread for the test to look at.
struct Upstream {
  std::shared_ptr<ThreadBodyReader> body;
  std::string failure;
};

/// A server whose "/relay" route passes each request on to `base` with its path as sent after "/relay" and its
/// Range header, through one client of the server's thread; an upstream that cannot be reached answers 502.
std::unique_ptr<ThreadedServer> relayingServer(std::string base, std::shared_ptr<Upstream> seen) {
  std::vector<ThreadedRoute> routes;
  routes.push_back({.prefix = "/relay",
                    .handler = [base = std::move(base), seen, client = std::make_shared<ThreadHttpClient>()](
                                   ServerRequest request, Reply reply) {
                      Request upstream{.method = request.method, .url = base + request.rawPath.substr(6)};
                      if (auto range = request.headers.get("Range")) upstream.headers.set("Range", *range);
                      auto waiting = std::make_shared<Reply>(std::move(reply));
                      client->open(std::move(upstream), [waiting, seen, head = request.method == "HEAD"](
                                                            ThreadStream stream, std::exception_ptr failure) {
                        if (failure) {
                          try {
                            std::rethrow_exception(failure);
                          } catch (const std::exception& error) {
                            seen->failure = error.what();
                          }
                          waiting->send(ServerResponse::text(502, "Can't reach it."));
                          return;
                        }
                        seen->body = stream.body;
                        relay(std::move(*waiting), std::move(stream), head, {{"X-Relayed", "yes"}});
                      });
                    }});
  return std::make_unique<ThreadedServer>(ThreadedServerOptions{.name = "relay"}, std::move(routes));
}

/// What the upstream's reader has received so far, asked on the server's thread.
std::uint64_t receivedUpstream(ThreadedServer& server, const std::shared_ptr<Upstream>& seen) {
  std::promise<std::uint64_t> received;
  server.post([&] { received.set_value(seen->body ? seen->body->received() : 0); });
  return received.get_future().get();
}

std::string fieldOf(const SocketAnswer& answer, const std::string& name) {
  const auto at = answer.head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  const auto from = at + name.size() + 4;
  return answer.head.substr(from, answer.head.find('\r', from) - from);
}

class RelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root);
    std::mt19937_64 random(11);
    large.resize(kLargeBytes);
    for (std::size_t at = 0; at < large.size(); at += 8) {
      const std::uint64_t word = random();
      std::memcpy(large.data() + at, &word, 8);
    }
    std::ofstream(root / "large.bin", std::ios::binary) << large;
  }

  support::TempFolder scratch;
  std::filesystem::path root = scratch.path() / "files";
  std::string large;
};

TEST_F(RelayTest, PassesALargeBodyAndItsRangesOnAtTheReadersPace) {
  const support::Lighttpd lighttpd(root, scratch.path());
  auto seen = std::make_shared<Upstream>();
  auto server = relayingServer(lighttpd.baseUrl(), seen);

  // A reader that takes nothing: the upstream is read no further than the connections' buffers hold.
  SocketClient stalled(server->port(), 64 * 1024);
  ASSERT_TRUE(stalled.send("GET /relay/large.bin HTTP/1.1\r\nHost: x\r\n\r\n"));
  std::uint64_t last = 0;
  bool settled = false;
  for (int i = 0; i < 100 && !settled; ++i) {
    std::this_thread::sleep_for(100ms);
    const std::uint64_t now = receivedUpstream(*server, seen);
    settled = now > 0 && now == last;
    last = now;
  }
  ASSERT_TRUE(settled) << "the upstream never stopped at " << last << " bytes";
  EXPECT_LT(last, 16u << 20) << "the relay read ahead of its reader";

  // Read at last, the whole body comes, with its length unchanged.
  const auto whole = stalled.readAnswer(false, true, 120s);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(fieldOf(*whole, "Content-Length"), std::to_string(kLargeBytes)) << whole->head;
  EXPECT_EQ(fieldOf(*whole, "X-Relayed"), "yes");
  EXPECT_TRUE(whole->body == large) << "the relayed body differs";

  // A range and a HEAD on the same kept connection, as lighttpd answered them.
  ASSERT_TRUE(
      stalled.send("GET /relay/large.bin HTTP/1.1\r\nHost: x\r\nRange: bytes=1000000-1999999\r\n\r\n"
                   "HEAD /relay/large.bin HTTP/1.1\r\nHost: x\r\n\r\n"));
  const auto part = stalled.readAnswer();
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(fieldOf(*part, "Content-Range"), "bytes 1000000-1999999/" + std::to_string(kLargeBytes));
  EXPECT_EQ(fieldOf(*part, "Content-Length"), "1000000");
  EXPECT_TRUE(part->body == large.substr(1000000, 1000000)) << "the relayed range differs";
  const auto head = stalled.readAnswer(true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(fieldOf(*head, "Content-Length"), std::to_string(kLargeBytes)) << head->head;
}

/// A body that gives one piece of the length it said and then fails.
class BrokenBody final : public BodySource {
 public:
  void next(PieceSink sink) override {
    if (given_++ == 0)
      sink.give(std::string(1000, 'b'));
    else
      sink.fail("broken on purpose");
  }

 private:
  int given_ = 0;
};

TEST_F(RelayTest, PassesStatusesEncodingsAndPathsOnAsTheyCame) {
  std::atomic<int> followed = 0;
  std::vector<ThreadedRoute> upstreamRoutes;
  upstreamRoutes.push_back({.prefix = "/moved", .handler = [](ServerRequest, Reply reply) {
                              ServerResponse moved = ServerResponse::text(302, "elsewhere");
                              moved.headers.set("Location", "/target");
                              reply.send(std::move(moved));
                            }});
  upstreamRoutes.push_back({.prefix = "/target", .handler = [&followed](ServerRequest, Reply reply) {
                              ++followed;
                              reply.send(ServerResponse::text(200, "followed"));
                            }});
  // Not gzip at all: a client that decoded it would fail or change it.
  upstreamRoutes.push_back({.prefix = "/packed", .handler = [](ServerRequest, Reply reply) {
                              ServerResponse packed = ServerResponse::text(200, "\x1f\x8b not really", "text/plain");
                              packed.headers.set("Content-Encoding", "gzip");
                              reply.send(std::move(packed));
                            }});
  upstreamRoutes.push_back({.prefix = "/path", .handler = [](ServerRequest request, Reply reply) {
                              reply.send(ServerResponse::text(200, request.rawPath));
                            }});
  upstreamRoutes.push_back({.prefix = "/broken", .handler = [](ServerRequest, Reply reply) {
                              ServerResponse head{.status = 200};
                              head.headers.set("Content-Length", "100000");
                              reply.stream(std::move(head), std::make_unique<BrokenBody>());
                            }});
  ThreadedServer upstream({.name = "upstream"}, std::move(upstreamRoutes));
  auto seen = std::make_shared<Upstream>();
  auto server = relayingServer(upstream.baseUrl(), seen);

  struct Case {
    std::string path;
    int status;  // 0: the connection is cut
    std::string body, field, value;
  };
  const Case cases[] = {
      {"/moved", 302, "elsewhere", "Location", "/target"},
      {"/packed", 200, "\x1f\x8b not really", "Content-Encoding", "gzip"},
      {"/path/a%2Fb%20c", 200, "/path/a%2Fb%20c", "Content-Length", "15"},
      {"/broken", 0, "", "", ""},
  };
  for (const auto& c : cases) {
    SocketClient client(server->port());
    ASSERT_TRUE(client.send("GET /relay" + c.path + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    const auto answer = client.readAnswer(false, true, 20s);
    if (c.status == 0) {
      EXPECT_FALSE(answer) << c.path << ": a body that broke off was not cut";
      continue;
    }
    ASSERT_TRUE(answer) << c.path;
    EXPECT_EQ(answer->status, c.status) << c.path;
    EXPECT_EQ(answer->body, c.body) << c.path;
    EXPECT_EQ(fieldOf(*answer, c.field), c.value) << c.path << ": " << answer->head;
  }
  EXPECT_EQ(followed, 0) << "the redirect was followed";

  // An upstream that is gone fails the open with the client's own error.
  const std::string gone = upstream.baseUrl();
  upstream.stop();
  auto failing = relayingServer(gone, seen);
  SocketClient client(failing->port());
  ASSERT_TRUE(client.send("GET /relay/target HTTP/1.1\r\nHost: x\r\n\r\n"));
  const auto answer = client.readAnswer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 502);
  std::promise<std::string> failure;
  failing->post([&] { failure.set_value(seen->failure); });
  EXPECT_NE(failure.get_future().get(), "");
}

}  // namespace
}  // namespace net
