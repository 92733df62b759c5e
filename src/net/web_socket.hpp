// A web-socket client for servers' change notices: connect with headers, text and binary messages, a message-size
// limit sized for real answers, ping keep-alive with a time-out for a peer that stops answering, and one report of
// how the socket ended.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/completer.hpp"
#include "base/object.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "net/cancellation.hpp"
#include "net/headers.hpp"
#include "net/http_client.hpp"

struct _SoupWebsocketConnection;

namespace net {

struct WebSocketMessage {
  bool binary = false;
  std::string data;
};

/// How a socket ended. `failed` is false for a close by either side, with the close code and reason; true when the
/// connection broke, a message was too large or the peer stopped answering pings, with a plain sentence in `error`.
struct WebSocketEnd {
  bool failed = false;
  int code = 0;
  std::string reason;
  std::string error;
};

struct WebSocketOptions {
  Headers headers;
  std::vector<std::string> protocols;
  std::string origin;
  /// Larger incoming messages end the socket as failed.
  std::size_t maxMessageBytes = 16 * 1024 * 1024;
  /// How often a ping goes out; zero sends none.
  base::Duration pingInterval = std::chrono::seconds(30);
  /// With pings on: the socket fails when nothing at all (pong or message) has arrived for a ping interval and this
  /// long after it.
  base::Duration pongTimeout = std::chrono::seconds(20);
  /// The time to open the socket.
  base::Duration connectTimeout = std::chrono::seconds(20);
  /// Holds the messages that arrive before `takeMessages` is called, for it: a server may speak first, before the
  /// caller of `connect` has the socket in hand.
  bool holdMessages = false;
  std::optional<Cancellation> cancellation;
};

/// An open socket, on the UI thread. Dropping it closes it ("going away").
class WebSocket : public base::Object {
 public:
  /// Opens a socket to a ws: or wss: URL over `client`'s session, so that the client's certificate check applies.
  /// Fails with HttpError: `Status` when the server refuses the upgrade, else `Network`, `Tls`, `Timeout` or
  /// `Cancelled`.
  static base::Task<std::shared_ptr<WebSocket>> connect(std::shared_ptr<HttpClient> client, std::string url,
                                                        WebSocketOptions options = {});

  /// Takes over the reference to an open libsoup connection (made by `connect`).
  WebSocket(_SoupWebsocketConnection* connection, std::string url, WebSocketOptions options);
  ~WebSocket() override;

  /// Messages sent while the socket is not open are dropped.
  void sendText(std::string_view text);
  void sendBinary(std::string_view data);
  /// Starts the closing handshake; `ended` follows when it completes.
  void close(int code = 1000, std::string_view reason = {});

  bool isOpen() const;
  /// The protocol the server chose, or empty.
  std::string protocol() const;

  /// Every message, in order of arrival (none of those held for `takeMessages`).
  base::Signal<WebSocketMessage> messages;
  /// Listens to every message from the socket's opening on: those held so far (with `holdMessages`), then each new
  /// one as it arrives.
  base::Subscription takeMessages(std::function<void(const WebSocketMessage&)> fn);
  /// Answers once, when the socket has ended; a socket dropped before that ends its awaiters with base::Cancelled.
  base::Task<WebSocketEnd> ended() const { return ended_; }

 private:
  friend struct WebSocketGlue;

  // Something arrived: the peer is alive.
  void heard();
  void finish(WebSocketEnd end);
  void watchPongs();

  std::shared_ptr<_SoupWebsocketConnection> connection_;
  std::string url_;
  WebSocketOptions options_;
  base::Completer<WebSocketEnd> end_;
  base::Task<WebSocketEnd> ended_;
  base::Timer silence_;
  std::string lastError_;
  bool finished_ = false;
  bool holding_ = false;
  std::vector<WebSocketMessage> held_;
};

}  // namespace net
