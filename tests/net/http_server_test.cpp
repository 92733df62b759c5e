// The server on its own: routing, body caps against curl, ranged files, closing.
#include <arpa/inet.h>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "net/http_client.hpp"
#include "net/ranged_response.hpp"
#include "support/program_run.hpp"
#include "support/stand_in_server.hpp"

namespace net {
namespace {

using namespace std::chrono_literals;

struct CurlResult {
  bool finished = false;
  std::string out;
};

// Runs curl with these arguments (and its standard input from `input`) while the loop keeps serving.
CurlResult curl(std::vector<std::string> args, const char* input = nullptr) {
  std::vector<std::string> argv = {"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "20"};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto run = support::runWhileServing(argv, input);
  return {.finished = run.finished, .out = run.out};
}

class HttpServerTest : public ::testing::Test {
 protected:
  support::StandInServer server{HttpServerOptions{.maxBodyBytes = 1000}};
  std::shared_ptr<HttpClient> client = base::make<HttpClient>();
};

TEST_F(HttpServerTest, RoutesByLongestPrefixAndMethod) {
  server.server().route("GET", "/v1", [](ServerRequest) {
    base::Completer<ServerResponse> done;
    done.complete(ServerResponse::text(200, "v1"));
    return done.task();
  });
  server.server().route("POST", "/v1/commands", [](ServerRequest request) {
    base::Completer<ServerResponse> done;
    std::string joined;
    for (const auto& segment : request.pathSegments()) joined += "[" + segment + "]";
    done.complete(ServerResponse::text(202, joined));
    return done.task();
  });
  server.server().route("GET", "/fails",
                        [](ServerRequest) -> base::Task<ServerResponse> { throw std::runtime_error("broken"); });
  struct Case {
    std::string method, path;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"GET", "/v1", 200, "v1"},
      {"GET", "/v1/commands", 200, "v1"},
      {"POST", "/v1/commands/a%2541%20b/run", 202, "[v1][commands][a%41 b][run]"},
      {"POST", "/v1/commands/", 202, "[v1][commands][]"},
      {"PUT", "/v1/commands", 405, "Method not allowed."},
      {"GET", "/v10", 404, "Not found."},
      {"GET", "/fails", 500, "The server failed to answer."},
  };
  for (const auto& c : cases) {
    const Response answer = base::runSync(client->send({.method = c.method, .url = server.url(c.path)}));
    EXPECT_EQ(answer.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(answer.body, c.body) << c.method << " " << c.path;
  }
}

TEST_F(HttpServerTest, RefusesLongBodiesWithoutKeepingThem) {
  server.answer("/in", [](const ServerRequest& request) {
    return ServerResponse::text(200, std::to_string(request.body.size()));
  });
  const Response fits =
      base::runSync(client->send({.method = "POST", .url = server.url("/in"), .body = std::string(1000, 'a')}));
  EXPECT_EQ(fits.body, "1000");
  // By Content-Length, before any of the body is read.
  EXPECT_EQ(
      base::runSync(client->send({.method = "POST", .url = server.url("/in"), .body = std::string(1001, 'a')})).status,
      413);
  // By count, for a chunked body that never ends.
  const CurlResult endless = curl({"-T", "-", "-X", "POST", server.url("/in")}, "/dev/zero");
  EXPECT_TRUE(endless.finished);
  EXPECT_EQ(endless.out, "413");
  // A body that claims to be huge is refused before a byte of it is read.
  const CurlResult claimed =
      curl({"-T", "-", "-X", "POST", "-H", "Content-Length: 100000000000", server.url("/in")}, "/dev/zero");
  EXPECT_TRUE(claimed.finished);
  EXPECT_EQ(claimed.out, "413");
  // A chunked body that fits is delivered whole.
  const std::string small = (std::filesystem::temp_directory_path() / "small.txt").string();
  std::ofstream(small) << std::string(600, 'b');
  EXPECT_EQ(curl({"-T", "-", "-X", "POST", server.url("/in")}, small.c_str()).out, "200");
  EXPECT_EQ(server.requests().size(), 2u) << "refused bodies never reach the handler";

  support::StandInServer jsonServer{HttpServerOptions{.maxBodyBytes = 10, .jsonRefusals = true}};
  jsonServer.answer("/in", ServerResponse::text(200, "ok"));
  for (const auto& [path, body] :
       std::vector<std::pair<std::string, std::string>>{{"/in", "01234567890"}, {"/x", ""}}) {
    const Response refused = base::runSync(client->send({.method = "POST", .url = jsonServer.url(path), .body = body}));
    EXPECT_EQ(refused.headers.get("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(refused.body,
              path == "/x" ? R"({"error": "Not found."})" : R"({"error": "The request body is too large."})");
  }
}

// A raw connection that sends what it is told and reports when the server ends it.
struct RawClient {
  GSocketConnection* connection = nullptr;
  bool ended = false;
  bool reading = false;
  GCancellable* cancel = g_cancellable_new();
  char buffer[256] = {};

  explicit RawClient(int port) {
    GSocketClient* client = g_socket_client_new();
    connection = g_socket_client_connect_to_host(client, "127.0.0.1", static_cast<guint16>(port), nullptr, nullptr);
    g_object_unref(client);
    EXPECT_NE(connection, nullptr);
  }
  ~RawClient() {
    g_cancellable_cancel(cancel);
    // The cancelled read reports to this object once more before it may go.
    base::runUntil([&] { return !reading; }, 30s);
    g_object_unref(cancel);
    if (connection != nullptr) g_object_unref(connection);
  }
  void send(std::string_view text) {
    g_output_stream_write_all(g_io_stream_get_output_stream(G_IO_STREAM(connection)), text.data(), text.size(), nullptr,
                              nullptr, nullptr);
  }
  /// Reads until the server closes the connection (an answer, if any, is read past).
  void watch() {
    reading = true;
    g_input_stream_read_async(
        g_io_stream_get_input_stream(G_IO_STREAM(connection)), buffer, sizeof buffer, G_PRIORITY_DEFAULT, cancel,
        [](GObject* stream, GAsyncResult* result, gpointer data) {
          auto* self = static_cast<RawClient*>(data);
          self->reading = false;
          if (g_input_stream_read_finish(G_INPUT_STREAM(stream), result, nullptr) > 0)
            self->watch();
          else
            self->ended = true;
        },
        this);
  }
};

/// What a client that sends a body without waiting to be asked for it reads back: it writes as fast as it may and
/// reads whatever comes, until the server ends the connection, as curl does once its wait for "100 Continue" is over.
struct Pushed {
  std::string answer;
  int sendError = 0;  // errno of a write the server refused (a reset connection), 0 when every write went out
};

/// Sends `head` and then `chunk` over and over on a thread of its own, so that the loop serves meanwhile.
Pushed push(int port, const std::string& head, const std::string& chunk) {
  Pushed out;
  std::atomic<bool> done = false;
  std::thread client([&] {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(static_cast<uint16_t>(port)), .sin_addr = {}};
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size())) {
      const auto end = std::chrono::steady_clock::now() + 20s;
      char buffer[4096];
      while (std::chrono::steady_clock::now() < end) {
        pollfd p{.fd = fd, .events = POLLIN | POLLOUT, .revents = 0};
        if (::poll(&p, 1, 1000) <= 0) continue;
        if ((p.revents & POLLOUT) != 0 && ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0) {
          out.sendError = errno;
          break;
        }
        if ((p.revents & (POLLIN | POLLHUP)) != 0) {
          const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
          if (got <= 0) break;
          out.answer.append(buffer, static_cast<std::size_t>(got));
        }
      }
    }
    ::close(fd);
    done = true;
  });
  base::runUntil([&] { return done.load(); }, 30s);
  client.join();
  return out;
}

TEST_F(HttpServerTest, ARefusedBodyIsNotAskedForAndItsAnswerIsNotLostToAReset) {
  server.answer("/in", ServerResponse::text(200, "ok"));
  const std::string bytes(16 * 1024, 'z');
  const std::string chunk = "4000\r\n" + bytes + "\r\n";
  struct Case {
    std::string name, fields, chunk;
    bool invited;  // whether the server may ask for the body: only when it cannot know that it will refuse it
  };
  const Case cases[] = {
      {"said too long", "Content-Length: 100000000000\r\nExpect: 100-continue\r\n", bytes, false},
      {"said too long, sent in chunks", "Transfer-Encoding: chunked\r\nContent-Length: 100000000000\r\n", chunk, false},
      {"in chunks that never end", "Transfer-Encoding: chunked\r\nExpect: 100-continue\r\n", chunk, true},
  };
  for (const auto& c : cases) {
    const Pushed pushed = push(server.server().port(), "POST /in HTTP/1.1\r\nHost: x\r\n" + c.fields + "\r\n", c.chunk);
    EXPECT_EQ(pushed.sendError, 0) << c.name << ": the connection was reset, after " << pushed.answer;
    EXPECT_EQ(pushed.answer.starts_with("HTTP/1.1 100 "), c.invited) << c.name << ": " << pushed.answer;
    const auto final = c.invited ? pushed.answer.find("\r\n\r\n") + 4 : 0;
    EXPECT_EQ(pushed.answer.compare(final, 13, "HTTP/1.1 413 "), 0) << c.name << ": " << pushed.answer;
    EXPECT_NE(pushed.answer.find("The request body is too large."), std::string::npos) << c.name;
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpServerTest, CutsRequestsThatDoNotArriveInTime) {
  base::TestClock clock;
  support::StandInServer limited{HttpServerOptions{.requestLimit = 10s}};
  limited.answer("/in", ServerResponse::text(200, "ok"));
  // A body that trickles in: its head has arrived, the rest never does.
  RawClient slow(limited.server().port());
  slow.send("POST /in HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nabc");
  slow.watch();
  ASSERT_TRUE(base::runUntil([&] { return limited.server().requestCount() == 1; }));
  clock.advance(9s);
  base::runUntil([] { return false; }, 50ms);
  EXPECT_FALSE(slow.ended);
  clock.advance(1s);
  EXPECT_TRUE(base::runUntil([&] { return slow.ended; }));
  EXPECT_TRUE(limited.requests().empty());

  // A head that stops halfway goes the same way. When libsoup begins to wait for it is not seen from outside, so
  // time moves on until it is cut.
  RawClient halfway(limited.server().port());
  halfway.send("GET /in HTTP/1.1\r\nHost:");
  halfway.watch();
  for (int second = 0; second < 60 && !halfway.ended; ++second) {
    clock.advance(1s);
    base::runUntil([&] { return halfway.ended; }, 20ms);
  }
  EXPECT_TRUE(base::runUntil([&] { return halfway.ended; }, 30s));
  // The handler's own time is not limited, and a request in time is answered.
  const Response fine = base::runSync(client->send({.method = "POST", .url = limited.url("/in"), .body = "abc"}));
  EXPECT_EQ(fine.body, "ok");
}

TEST_F(HttpServerTest, ServesFilesInRanges) {
  const std::string path = (std::filesystem::temp_directory_path() / "served.bin").string();
  std::string bytes(200'000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  std::ofstream(path, std::ios::binary) << bytes;
  server.server().route("", "/files",
                        [path](ServerRequest request) { return fileResponse(std::move(request), path, "audio/wav"); });
  const Response whole = base::runSync(client->send({.url = server.url("/files/a")}));
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, bytes);
  EXPECT_EQ(whole.headers.get("Accept-Ranges"), "bytes");
  const Response part =
      base::runSync(client->send({.url = server.url("/files/a"), .range = ByteRange{70'000, 139'999}}));
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.contentRange(), (ContentRange{70'000, 139'999, 200'000}));
  EXPECT_EQ(part.body, bytes.substr(70'000, 70'000));
  const Response past = base::runSync(client->send({.url = server.url("/files/a"), .range = ByteRange{200'000}}));
  EXPECT_EQ(past.status, 416);
  EXPECT_EQ(past.headers.get("Content-Range"), "bytes */200000");
  const Response head = base::runSync(client->send({.method = "HEAD", .url = server.url("/files/a")}));
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.contentLength(), 200'000u);

  server.server().route("", "/gone", [](ServerRequest request) {
    return fileResponse(std::move(request), "/nonexistent/file", "audio/wav");
  });
  EXPECT_EQ(base::runSync(client->send({.url = server.url("/gone")})).status, 404);
}

TEST_F(HttpServerTest, ClosingCutsOpenConnectionsAndFreesThePort) {
  base::Completer<ServerResponse> late;
  bool asked = false;
  server.server().route("", "/wait", [&](ServerRequest) {
    asked = true;
    return late.task();
  });
  auto waiting = client->send({.url = server.url("/wait")});
  ASSERT_TRUE(base::runUntil([&] { return asked; }));
  const int port = server.server().port();
  server.server().close();
  try {
    base::runSync(waiting);
    FAIL() << "the cut exchange succeeded";
  } catch (const HttpError& error) {
    EXPECT_EQ(error.kind(), HttpErrorKind::Network);
    EXPECT_EQ(std::string(error.what()),
              "The connection to the server at 127.0.0.1:" + std::to_string(port) + " broke off.");
  }
  // An answer made after the cut goes nowhere.
  late.complete(ServerResponse::text(200, "late"));
  base::runUntil([] { return false; }, 50ms);
  HttpServer again(HttpServerOptions{.port = port});
  EXPECT_EQ(again.port(), port);
  try {
    HttpServer taken(HttpServerOptions{.port = port});
    FAIL() << "bound a port in use";
  } catch (const base::UserError& error) {
    EXPECT_EQ(std::string(error.what()), "Can't listen on 127.0.0.1:" + std::to_string(port) + ": the port is in use.");
  }
}

}  // namespace
}  // namespace net
