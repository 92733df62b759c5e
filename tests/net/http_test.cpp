// The client against loopback servers: statuses, ranges, streaming, caps, cancellation, time-outs and TLS.
#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <glib.h>
#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "base/log.hpp"
#include "base/loop.hpp"
#include "net/certificate.hpp"
#include "net/http_client.hpp"
#include "support/certificate.hpp"
#include "support/stand_in_server.hpp"

namespace net {
namespace {

using namespace std::chrono_literals;

// Runs the task to its end and answers the kind of the HttpError it failed with (none when it succeeded).
template <class T>
std::optional<HttpErrorKind> failureOf(base::Task<T> task, std::string* message = nullptr) {
  // Only HttpError is turned into a value. Another exception type passes through and fails the
  // test, so a wrong error type cannot pass for a wrong kind. On success the message is left as it
  // was.
  try {
    base::runSync(std::move(task));
  } catch (const HttpError& error) {
    if (message != nullptr) *message = error.what();
    return error.kind();
  }
  return std::nullopt;
}

// A streamed answer of `count` pieces.
PieceSource pieces(int count, std::string piece) {
  // The count sits behind a shared pointer because the lambda is not mutable and may be copied:
  // copies of one source draw on the same count. A source can be read through once, so handlers
  // call pieces() again for each request.
  auto left = std::make_shared<int>(count);
  return [left, piece] {
    base::Completer<std::string> done;
    auto task = done.task();
    // An empty piece is what ends a stream. With a count of 5, calls one to five give the piece
    // and the sixth gives an empty string; later calls push the count below zero and still give an
    // empty one.
    done.complete(*left > 0 ? piece : std::string());
    --*left;
    return task;
  };
}

class HttpTest : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so the fixture lets go of its client while the server
  // still exists.
  support::StandInServer server;
  std::shared_ptr<HttpClient> client = base::make<HttpClient>();
};

TEST_F(HttpTest, SendsMethodHeadersQueryAndBody) {
  server.answer("/echo", [](const ServerRequest& request) {
    return ServerResponse::text(201, request.method + " " + request.queryValue("q").value_or("-") + " " +
                                         request.headers.get("X-Thing").value_or("-") + " " + request.body);
  });
  // The request goes to /echo/a although the route is /echo, so it also relies on routing by
  // prefix. The %20 must reach the handler decoded, which is why "x y" is expected in the echoed
  // text.
  Request request{.method = "POST", .url = server.url("/echo/a?q=x%20y"), .body = "hello", .contentType = "text/plain"};
  request.headers.add("X-Thing", "one");
  const Response answer = base::runSync(client->send(request));
  EXPECT_EQ(answer.status, 201);
  EXPECT_TRUE(answer.ok());
  EXPECT_EQ(answer.body, "POST x y one hello");
  // The name is asked for in lower case on purpose: header lookup must not depend on case.
  EXPECT_EQ(answer.headers.get("content-type"), "text/plain; charset=utf-8");
  // ASSERT rather than EXPECT, because the next line indexes the first request and must not run on
  // an empty list.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].headers.get("Content-Type"), "text/plain");
}

TEST_F(HttpTest, UnsuccessfulStatusIsAnErrorOnlyWhenAsked) {
  server.answer("/missing", ServerResponse::text(404, "no"));
  // A 404 comes back as an ordinary answer with its body; it turns into an exception only through
  // requireOk(). The token in the query is there for the message check below, whose exact text has
  // room for neither path nor query.
  const Response answer = base::runSync(client->send({.url = server.url("/missing/x?token=secret123")}));
  EXPECT_EQ(answer.status, 404);
  EXPECT_EQ(answer.body, "no");
  try {
    answer.requireOk();
    FAIL() << "requireOk accepted a 404";
  } catch (const HttpError& error) {
    EXPECT_EQ(error.kind(), HttpErrorKind::Status);
    EXPECT_EQ(error.status(), 404);
    EXPECT_EQ(std::string(error.what()),
              "The server at 127.0.0.1:" + std::to_string(server.server().port()) + " answered 404 (Not Found).");
  }
}

TEST_F(HttpTest, FollowsRedirectsUnlessTold) {
  // The target is built when the request arrives, from the running server's own address, since its
  // port is not a constant of the test.
  server.answer("/old", [&](const ServerRequest&) {
    ServerResponse moved{.status = 302};
    moved.headers.set("Location", server.url("/new"));
    return moved;
  });
  server.answer("/new", ServerResponse::text(200, "here"));
  const Response followed = base::runSync(client->send({.url = server.url("/old")}));
  EXPECT_EQ(followed.body, "here");
  // The answer keeps both addresses: url stays the one asked for, and finalUrl is where the
  // redirect led.
  EXPECT_EQ(followed.url, server.url("/old"));
  EXPECT_EQ(followed.finalUrl, server.url("/new"));
  EXPECT_EQ(base::runSync(client->send({.url = server.url("/old"), .followRedirects = false})).status, 302);
}

TEST_F(HttpTest, RangesOfServedBytes) {
  std::string bytes(100, '\0');
  // Each byte equals its offset, so a part cut at the wrong place cannot compare equal by chance.
  for (int i = 0; i < 100; ++i) bytes[i] = static_cast<char>(i);
  server.serveBytes("/file", bytes);
  // Both ends of a range are inclusive: 10 to 19 is ten bytes, hence substr(10, 10) below.
  const Response part = base::runSync(client->send({.url = server.url("/file"), .range = ByteRange{10, 19}}));
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, bytes.substr(10, 10));
  EXPECT_EQ(part.contentRange(), (ContentRange{10, 19, 100}));
  EXPECT_EQ(server.requests().back().headers.get("Range"), "bytes=10-19");

  // Without a second number the range runs to the end of the file, here bytes 90 to 99. Offset 100
  // is the first one past the last byte, so the next request is answered 416.
  const Response tail = base::runSync(client->send({.url = server.url("/file"), .range = ByteRange{90}}));
  EXPECT_EQ(tail.body, bytes.substr(90));
  EXPECT_EQ(base::runSync(client->send({.url = server.url("/file"), .range = ByteRange{100}})).status, 416);
  const Response whole = base::runSync(client->send({.url = server.url("/file")}));
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.contentLength(), 100u);
}

TEST_F(HttpTest, StreamsPiecesAndStopsEarly) {
  // The source is made inside the handler, so the second request for /stream further down starts
  // again with five pieces.
  server.answer("/stream", [](const ServerRequest&) { return ServerResponse{.stream = pieces(5, "abc")}; });
  Stream stream = base::runSync(client->open({.url = server.url("/stream")}));
  EXPECT_EQ(stream.head.status, 200);
  std::string all;
  while (true) {
    const std::string piece = base::runSync(stream.body->read());
    if (piece.empty()) break;
    all += piece;
  }
  EXPECT_EQ(all, "abcabcabcabcabc");
  EXPECT_EQ(stream.body->received(), 15u);

  int seen = 0;
  // Returning false from the callback ends the transfer early. That is not a failure: the head is
  // still answered, and the callback is not called again.
  const Response head = base::runSync(client->receive({.url = server.url("/stream")}, [&](std::string_view) {
    ++seen;
    return false;
  }));
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(seen, 1);
}

TEST_F(HttpTest, CapsTheBodyByLengthAndByCount) {
  // This body of 5000 bytes has a length known from the start, while the chunked one below
  // announces none and must be counted as it arrives: its fifth piece brings it to 5000, past
  // 4096.
  server.answer("/big", ServerResponse::text(200, std::string(5000, 'x')));
  server.answer("/chunked",
                [](const ServerRequest&) { return ServerResponse{.stream = pieces(10, std::string(1000, 'y'))}; });
  std::string message;
  EXPECT_EQ(failureOf(client->send({.url = server.url("/big"), .maxBodyBytes = 4096}), &message),
            HttpErrorKind::TooLarge);
  EXPECT_EQ(message, "The answer from the server at 127.0.0.1:" + std::to_string(server.server().port()) +
                         " is larger than 4 KB.");
  EXPECT_EQ(failureOf(client->send({.url = server.url("/chunked"), .maxBodyBytes = 4096})), HttpErrorKind::TooLarge);
  // The cap is inclusive: ten pieces of 1000 bytes make exactly 10000, which still passes.
  EXPECT_EQ(base::runSync(client->send({.url = server.url("/chunked"), .maxBodyBytes = 10000})).body.size(), 10000u);
}

TEST_F(HttpTest, CancellingStopsTheExchangeBeforeAndDuringTheBody) {
  server.hang("/never");
  Cancellation cancel;
  auto waiting = client->send({.url = server.url("/never"), .cancellation = cancel});
  // Waiting until the server has seen the request makes sure that the cancellation meets a running
  // exchange and not one that is still to be sent.
  ASSERT_TRUE(base::runUntil([&] { return server.requests().size() == 1; }));
  cancel.cancel();
  EXPECT_EQ(failureOf(waiting), HttpErrorKind::Cancelled);

  // A body that sends one piece and then nothing more.
  auto gate = std::make_shared<base::Completer<std::string>>();
  server.answer("/slow", [gate](const ServerRequest&) {
    auto first = std::make_shared<bool>(true);
    // The flag is made per answer. std::exchange returns true on the first call, which gives
    // "first", and false afterwards, when the task of the gate is handed out. Nobody completes the
    // gate, so the second read can end only through the cancellation.
    return ServerResponse{.stream = [weak = std::weak_ptr(gate), first] {
      if (!std::exchange(*first, false)) return weak.lock()->task();
      base::Completer<std::string> done;
      done.complete("first");
      return done.task();
    }};
  });
  Cancellation during;
  Stream stream = base::runSync(client->open({.url = server.url("/slow"), .cancellation = during}));
  EXPECT_EQ(base::runSync(stream.body->read()), "first");
  // The read is started before the cancellation, so that it is already waiting when the
  // cancellation comes.
  auto next = stream.body->read();
  during.cancel();
  EXPECT_EQ(failureOf(next), HttpErrorKind::Cancelled);
  EXPECT_EQ(failureOf(stream.body->read()), HttpErrorKind::Cancelled) << "a cancelled body is not a whole one";

  // Already cancelled: fails at once, and cancelAll reaches running exchanges.
  EXPECT_EQ(failureOf(client->send({.url = server.url("/never"), .cancellation = cancel})), HttpErrorKind::Cancelled);
  auto pending = client->send({.url = server.url("/never")});
  ASSERT_TRUE(base::runUntil([&] { return server.requests().size() >= 2; }));
  client->cancelAll();
  EXPECT_EQ(failureOf(pending), HttpErrorKind::Cancelled);
  // Dropping the client ends what it started.
  auto dropped = base::make<HttpClient>();
  auto orphan = dropped->send({.url = server.url("/never")});
  ASSERT_TRUE(base::runUntil([&] { return server.requests().size() >= 3; }));
  dropped.reset();
  // The task outlives the client that made it and must still end, with Cancelled, instead of
  // waiting for ever.
  EXPECT_EQ(failureOf(orphan), HttpErrorKind::Cancelled);

  server.answer("/ok", ServerResponse::text(200, "ok"));
  EXPECT_EQ(base::runSync(client->send({.url = server.url("/ok")})).body, "ok") << "the client works after cancelAll";
}

TEST_F(HttpTest, TimesOutOnTheReplaceableClock) {
  base::TestClock clock;
  server.hang("/never");
  auto waiting = client->send({.url = server.url("/never?api_key=hidden"), .timeout = 30s});
  ASSERT_TRUE(base::runUntil([&] { return server.requests().size() == 1; }));
  // The limit is tested from both sides: 29 s leaves the request waiting and one more second makes
  // the 30. The condition below that is never true just runs the loop for 50 ms of real time,
  // giving a premature time-out the chance to show itself.
  clock.advance(29s);
  base::runUntil([] { return false; }, 50ms);
  EXPECT_FALSE(waiting.ready());
  clock.advance(1s);
  std::string message;
  EXPECT_EQ(failureOf(waiting, &message), HttpErrorKind::Timeout);
  // Neither the key's value nor the path may appear in the message, as it can be shown to a user
  // or logged.
  EXPECT_EQ(message.find("hidden"), std::string::npos);
  EXPECT_EQ(message.find("never"), std::string::npos);
}

TEST_F(HttpTest, IdleBodyTimesOut) {
  base::TestClock clock;
  auto gate = std::make_shared<base::Completer<std::string>>();
  // The stream holds the gate weakly: the route's copy ends with the server, and with it the waiting answer.
  server.answer("/stall", [gate](const ServerRequest&) {
    return ServerResponse{.stream = [weak = std::weak_ptr(gate)] { return weak.lock()->task(); }};
  });
  auto stalled = base::make<HttpClient>(HttpClientOptions{.idleTimeout = 5s});
  // open() finishes as soon as the head is there, although the stream never yields a piece. The
  // idle time-out is therefore met by the read, not by the opening.
  Stream stream = base::runSync(stalled->open({.url = server.url("/stall")}));
  auto read = stream.body->read();
  clock.advance(4s);
  base::runUntil([] { return false; }, 50ms);
  EXPECT_FALSE(read.ready());
  clock.advance(1s);
  EXPECT_EQ(failureOf(read), HttpErrorKind::Timeout);
  // A later read must repeat the failure. An empty piece here would look like the regular end of
  // the body.
  EXPECT_EQ(failureOf(stream.body->read()), HttpErrorKind::Timeout) << "a failed body stays failed";

  // A limit given with the request takes the place of the client's 5 s, so advancing by one second
  // is enough.
  Stream quick = base::runSync(stalled->open({.url = server.url("/stall"), .idleTimeout = 1s}));
  auto quickRead = quick.body->read();
  clock.advance(1s);
  EXPECT_EQ(failureOf(quickRead), HttpErrorKind::Timeout);
}

TEST_F(HttpTest, UnreachableServerIsANetworkError) {
  int freePort = 0;
  {
    // The server serves only to find a port that can be had. It is gone at the end of the scope,
    // so nothing listens there when the client connects.
    HttpServer probe;
    freePort = probe.port();
  }
  const std::string address = "http://127.0.0.1:" + std::to_string(freePort);
  const base::LogCapture log;
  std::string message;
  EXPECT_EQ(failureOf(client->send({.url = address + "/x?token=abc"}), &message), HttpErrorKind::Network);
  EXPECT_EQ(message, "Can't reach the server at 127.0.0.1:" + std::to_string(freePort) + ".");
  // A malformed address fails through the task with the same kind as an unreachable server, so
  // callers need no separate handling.
  EXPECT_EQ(failureOf(client->send({.url = "not a url"})), HttpErrorKind::Network);
  // The failure is logged with its secret left out, unless the caller reports it itself.
  EXPECT_EQ(failureOf(client->send({.url = address + "/quiet", .quiet = true})), HttpErrorKind::Network);
  // The logged address is expected up to the question mark; the token's value after it must be
  // absent.
  EXPECT_TRUE(log.contains(address + "/x?")) << testing::PrintToString(log.lines());
  EXPECT_FALSE(log.contains("abc"));
  EXPECT_FALSE(log.contains("/quiet"));
}

TEST(HttpConnect, AServerThatNeverFinishesTheHandshakeTimesOut) {
  base::TestClock clock;
  // The kernel completes the TCP handshake for the backlog; nobody ever answers the TLS one.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroing the address leaves the port at 0, which lets the kernel choose a free one at bind().
  // getsockname() then reads back the chosen port for the URL.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

  auto client = base::make<HttpClient>(HttpClientOptions{.connectTimeout = 5s});
  auto waiting = client->send({.url = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/"});
  // This is real time, for the TCP connection to come about and the client to start waiting on
  // TLS. The test clock has not moved, so the connect time-out cannot have fired yet; it has to
  // cover the handshake as well.
  base::runUntil([] { return false; }, 100ms);
  EXPECT_FALSE(waiting.ready());
  clock.advance(5s);
  EXPECT_EQ(failureOf(waiting), HttpErrorKind::Timeout);
  ::close(listener);
}

TEST(HttpTls, UntrustedCertificateFailsUnlessTheCheckAcceptsIt) {
  support::StandInServer server({.tlsPem = support::selfSignedPem()});
  server.answer("/", ServerResponse::text(200, "secure"));
  // Were the server to speak plain HTTP, the checks below would say nothing about certificates, so
  // the test stops here.
  ASSERT_EQ(server.url("/").substr(0, 8), "https://");

  auto plain = base::make<HttpClient>();
  EXPECT_EQ(failureOf(plain->send({.url = server.url("/")})), HttpErrorKind::Tls);

  // Declared before the client whose check refers to it, so that it outlives that client.
  std::vector<PeerCertificate> seen;
  auto pinned = base::make<HttpClient>(HttpClientOptions{.certificateCheck = [&](const PeerCertificate& peer) {
    seen.push_back(peer);
    return true;
  }});
  EXPECT_EQ(base::runSync(pinned->send({.url = server.url("/")})).body, "secure");
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].host, "127.0.0.1");
  // The pin is the one openssl computes for the same certificate.
  const std::string pemFile = (std::filesystem::temp_directory_path() / "pin.pem").string();
  // The temporary stream is closed at the end of the statement, so the file is complete before
  // openssl reads it. The comparison relies on selfSignedPem() giving the same key here as for the
  // server.
  std::ofstream(pemFile) << support::selfSignedPem();
  gchar* out = nullptr;
  // GLib starts the command without a shell, so the pipes need an explicit sh -c.
  const std::string command =
      "sh -c 'openssl x509 -in " + pemFile + " -pubkey -noout | openssl pkey -pubin -outform der | sha256sum'";
  ASSERT_TRUE(g_spawn_command_line_sync(command.c_str(), &out, nullptr, nullptr, nullptr));
  // sha256sum prints 64 hexadecimal digits followed by a file name; only the digits are compared.
  const std::string expected = std::string(out).substr(0, 64);
  g_free(out);
  EXPECT_EQ(publicKeySha256(seen[0].der), expected);
  EXPECT_EQ(publicKeySha256(seen[0].der.substr(0, 40)), std::nullopt) << "a cut certificate has no key";
  EXPECT_EQ(publicKeySha256("not a certificate"), std::nullopt);

  // The check decides in both directions: answering false ends the exchange with the same Tls kind
  // as having no check at all.
  auto refusing =
      base::make<HttpClient>(HttpClientOptions{.certificateCheck = [](const PeerCertificate&) { return false; }});
  EXPECT_EQ(failureOf(refusing->send({.url = server.url("/")})), HttpErrorKind::Tls);
}

}  // namespace
}  // namespace net
