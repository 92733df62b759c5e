// The web-socket client against loopback peers: messages both ways, large messages, both sides closing, refused
// upgrades and a peer that goes silent.
#include "net/web_socket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <glib.h>
#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "support/certificate.hpp"
#include "support/stand_in_socket_server.hpp"

namespace net {
namespace {

using namespace std::chrono_literals;

// Accepts one web socket, answers its handshake and then never sends another byte, pongs included.
class SilentPeer {
 public:
  // The address carries port 0, so the kernel picks a free port at bind and getsockname reads it
  // back for url(). The thread starts last because serve() uses the listener as soon as it runs.
  SilentPeer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // EXPECT rather than ASSERT: a constructor cannot return from a fatal check, so a failed bind
    // is recorded and construction goes on.
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::listen(listener_, 1);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // The shutdown wakes a thread blocked in accept. client_ is written by that thread, so it is
  // read and closed only after the join; it is still negative when nobody connected.
  ~SilentPeer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
    if (client_ >= 0) ::close(client_);
  }
  std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  void serve() {
    client_ = ::accept(listener_, nullptr, nullptr);
    if (client_ < 0) return;
    std::string request;
    char buffer[1024];
    // The request may arrive in several pieces, so reading goes on until the blank line that ends
    // the headers. A peer that closes first, or a read error, ends the thread without an answer.
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = ::read(client_, buffer, sizeof buffer);
      if (got <= 0) return;
      request.append(buffer, static_cast<size_t>(got));
    }
    const std::string marker = "Sec-WebSocket-Key: ";
    const size_t at = request.find(marker);
    const std::string key = request.substr(at + marker.size(), request.find("\r\n", at) - at - marker.size());
    // The handshake's proof: the client's key joined to the protocol's fixed GUID, hashed with
    // SHA-1 and base64-encoded. A client that checks it refuses the upgrade when the value
    // differs.
    const std::string joined = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    guint8 digest[20];
    // In and out: g_checksum_get_digest reads the buffer's capacity here and writes back the bytes
    // used, 20 for SHA-1, which the encoding below relies on.
    gsize digestLength = sizeof digest;
    GChecksum* sha1 = g_checksum_new(G_CHECKSUM_SHA1);
    g_checksum_update(sha1, reinterpret_cast<const guchar*>(joined.data()), static_cast<gssize>(joined.size()));
    g_checksum_get_digest(sha1, digest, &digestLength);
    g_checksum_free(sha1);
    gchar* accept = g_base64_encode(digest, digestLength);
    const std::string answer = std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n") +
                               "Connection: Upgrade\r\nSec-WebSocket-Accept: " + accept + "\r\n\r\n";
    g_free(accept);
    [[maybe_unused]] const ssize_t sent = ::write(client_, answer.data(), answer.size());
    // Silence from here on: the listener's shutdown ends this thread.
    ::accept(listener_, nullptr, nullptr);
  }

  int listener_ = -1;
  int client_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// Runs the task to its end and turns a thrown HttpError into a value, so a test can look at its
// kind and status. Success gives nullopt; an exception of another type passes through to the test.
template <class T>
std::optional<HttpError> failureOf(base::Task<T> task) {
  try {
    base::runSync(std::move(task));
  } catch (const HttpError& error) {
    return error;
  }
  return std::nullopt;
}

class WebSocketTest : public ::testing::Test {
 protected:
  // Declared before the client, so the client is destroyed first, while the server still exists.
  support::StandInSocketServer server;
  std::shared_ptr<HttpClient> client = base::make<HttpClient>();

  std::shared_ptr<WebSocket> open(WebSocketOptions options = {}) {
    return base::runSync(WebSocket::connect(client, server.url("?token=t1"), std::move(options)));
  }
};

TEST_F(WebSocketTest, EchoesTextAndBinaryWithTheGivenHeaders) {
  WebSocketOptions options;
  options.headers.add("Authorization", "Bearer abc");
  auto socket = open(std::move(options));
  ASSERT_TRUE(socket->isOpen());
  ASSERT_EQ(server.handshakes().size(), 1u);
  // Asked for in lower case though it was added capitalised: header names do not depend on case.
  EXPECT_EQ(server.handshakes()[0].get("authorization"), "Bearer abc");

  std::vector<WebSocketMessage> got;
  auto subscription = socket->messages.listen([&](const WebSocketMessage& message) { got.push_back(message); });
  socket->sendText("hello");
  // The explicit length keeps the leading zero byte; built from the literal alone, the string
  // would be empty.
  socket->sendBinary(std::string("\0\1\2", 3));
  ASSERT_TRUE(base::runUntil([&] { return got.size() == 2; }));
  EXPECT_FALSE(got[0].binary);
  EXPECT_EQ(got[0].data, "hello");
  EXPECT_TRUE(got[1].binary);
  EXPECT_EQ(got[1].data, std::string("\0\1\2", 3));
}

TEST_F(WebSocketTest, TakesMessagesUpToTheLimitAndFailsPastIt) {
  auto socket = open(WebSocketOptions{.maxMessageBytes = 1024 * 1024});
  std::vector<std::string> got;
  auto subscription = socket->messages.listen([&](const WebSocketMessage& message) { got.push_back(message.data); });
  server.sendToAll(std::string(512 * 1024, 'a'));  // four times libsoup's own limit
  ASSERT_TRUE(base::runUntil([&] { return got.size() == 1; }));
  EXPECT_EQ(got[0].size(), 512u * 1024);

  // One byte past the limit: 1,048,577 against 1,048,576. The socket ends as failed and the
  // message never reaches the listener, so the count stays at 1.
  server.sendToAll(std::string(1024 * 1024 + 1, 'b'));
  const WebSocketEnd end = base::runSync(socket->ended());
  EXPECT_TRUE(end.failed);
  EXPECT_EQ(end.error, "The server sent a message that is too large.");
  EXPECT_EQ(got.size(), 1u);
}

TEST_F(WebSocketTest, EndsOnceWhicheverSideCloses) {
  auto mine = open();
  mine->close(1000, "done");
  const WebSocketEnd closedHere = base::runSync(mine->ended());
  EXPECT_FALSE(closedHere.failed);
  EXPECT_EQ(closedHere.code, 1000);
  EXPECT_FALSE(mine->isOpen());

  auto theirs = open();
  // The client may see the handshake finish before the server counts the socket, and closeAll
  // should find exactly this one. The wait also lets the first socket leave the count.
  ASSERT_TRUE(base::runUntil([&] { return server.openCount() == 1; }));
  // 4001 lies in the range left to applications. A close by the peer, whatever its code, is
  // expected as an ordinary end with that code, not as a failure.
  server.closeAll(4001);
  const WebSocketEnd closedThere = base::runSync(theirs->ended());
  EXPECT_FALSE(closedThere.failed);
  EXPECT_EQ(closedThere.code, 4001);
  theirs->sendText("dropped");  // not open: nothing happens
}

TEST_F(WebSocketTest, RefusedOrUnreachableServersFailByKind) {
  server.refuseWith(403);
  const auto refused = failureOf(WebSocket::connect(client, server.url("?token=secret")));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->kind(), HttpErrorKind::Status);
  EXPECT_EQ(refused->status(), 403);
  // The URL's query holds the token, so the error text must not repeat it.
  EXPECT_EQ(std::string(refused->what()).find("secret"), std::string::npos);

  // Nothing is expected to listen on loopback port 1, so the connection fails before there is any
  // HTTP status.
  const auto unreachable = failureOf(WebSocket::connect(client, "ws://127.0.0.1:1/"));
  ASSERT_TRUE(unreachable);
  EXPECT_EQ(unreachable->kind(), HttpErrorKind::Network);
}

TEST(WebSocketTls, APinnedClientReachesItsServerAndAPlainOneDoesNot) {
  support::StandInSocketServer server("/events", support::selfSignedPem());
  auto plain = base::make<HttpClient>();
  // The certificate is self-signed and this client has no check of its own to accept it, so the
  // handshake fails as Tls rather than Network.
  const auto refused = failureOf(WebSocket::connect(plain, server.url()));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->kind(), HttpErrorKind::Tls);

  int checks = 0;
  // Accepts whatever certificate is presented, as long as its bytes are there. The counter shows
  // that the check was consulted; it may run more than once per connection, hence the lower bound
  // below.
  auto pinned = base::make<HttpClient>(HttpClientOptions{.certificateCheck = [&](const PeerCertificate& peer) {
    ++checks;
    return !peer.der.empty();
  }});
  auto socket = base::runSync(WebSocket::connect(pinned, server.url()));
  EXPECT_TRUE(socket->isOpen());
  EXPECT_GE(checks, 1);
}

TEST(WebSocketSilence, APeerThatStopsAnsweringPingsEndsTheSocket) {
  // Declared first, so it outlives the client and the socket connected to it.
  SilentPeer peer;
  auto client = base::make<HttpClient>();
  auto socket =
      base::runSync(WebSocket::connect(client, peer.url(), WebSocketOptions{.pingInterval = 1s, .pongTimeout = 1s}));
  auto ended = socket->ended();
  // A ping after 1 s and 1 s of waiting for its pong put the end at about 2 s; the 10 s limit
  // leaves room for a slow machine.
  ASSERT_TRUE(base::runUntil([&] { return ended.ready(); }, 10s));
  const WebSocketEnd end = base::runSync(ended);
  EXPECT_TRUE(end.failed);
  EXPECT_EQ(end.error, "The server stopped answering.");
}

}  // namespace
}  // namespace net
