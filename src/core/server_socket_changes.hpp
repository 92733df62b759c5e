// A server's web socket of change notices turned into bare change signals: it connects while listened to, keeps the
// connection alive, reconnects after a drop with growing pauses, reports each drop, and stops when the listener goes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/async.hpp"
#include "base/clock.hpp"
#include "base/completer.hpp"
#include "base/json_fwd.hpp"
#include "base/object.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "net/headers.hpp"
#include "net/http_client.hpp"
#include "net/web_socket.hpp"

namespace core {

/// Opens a socket to the address with the headers.
using SocketConnect = std::function<base::Task<std::shared_ptr<net::WebSocket>>(std::string uri, net::Headers headers)>;

/// Says whether a message is a change; gets the message's JSON value, or null for a binary message or text that is
/// not JSON. It may throw, which ends that connection.
using ChangeTest = std::function<bool(const base::Json* message)>;

struct SocketChangeOptions {
  /// Sent every `kKeepAliveEvery` while the socket is open.
  std::optional<std::string> keepAlive;
  /// Called after each failed or dropped connection.
  std::function<void()> onDown;
  /// Whether every reconnection after the first connection counts as a change (notices may have been missed).
  bool reopenIsChange = false;
};

/// The socket options a connect for change notices uses: the headers, a ping every 30 s (a connection whose ping
/// goes unanswered counting as dropped), and messages held until the stream takes them.
net::WebSocketOptions changeSocketOptions(net::Headers headers);

/// A connect over `client` with `changeSocketOptions`.
SocketConnect plainSocketConnect(std::shared_ptr<net::HttpClient> client);

/// One stream of change signals, listened to once. Idle until listened to; connecting, connected or waiting while
/// the subscription lives; closed for good when it ends. It never fails and never stops by itself. UI thread.
class ServerSocketChanges : public base::Object {
 public:
  static constexpr base::Duration kConnectWithin = std::chrono::seconds(20);
  static constexpr base::Duration kKeepAliveEvery = std::chrono::seconds(20);
  static constexpr base::Duration kFirstPause = std::chrono::seconds(2);
  static constexpr base::Duration kLongestPause = std::chrono::seconds(300);
  /// A connection that stayed up longer than this starts the pauses again from the first.
  static constexpr base::Duration kSteadyConnection = std::chrono::seconds(60);

  ServerSocketChanges(ChangeTest isChange, SocketConnect connect, net::Headers headers, std::string uri,
                      SocketChangeOptions options);

  /// Starts connecting; `onChange` is called for each change until the subscription ends, which closes the socket
  /// and stops every timer. A second listen throws std::logic_error.
  base::Subscription listen(std::function<void()> onChange);

 private:
  base::Task<> run();
  base::Task<> connection();
  base::Task<std::shared_ptr<net::WebSocket>> connectInTime();
  base::Task<> pauseFor(base::Duration pause);
  void message(const net::WebSocketMessage& message, net::WebSocket& socket);
  void close();

  ChangeTest isChange_;
  SocketConnect connect_;
  net::Headers headers_;
  std::string uri_;
  SocketChangeOptions options_;
  std::function<void()> onChange_;
  bool listened_ = false;
  bool closed_ = false;
  bool openedBefore_ = false;
  std::shared_ptr<net::WebSocket> socket_;
  std::optional<base::Completer<std::shared_ptr<net::WebSocket>>> connecting_;
  std::optional<base::Completer<>> wake_;
  base::Timer keepAliveTimer_;
  base::Timer pauseTimer_;
};

/// A stream of change signals from the server socket at `uri`; `connect` may be null for a plain connect.
std::shared_ptr<ServerSocketChanges> serverSocketChanges(ChangeTest isChange, SocketConnect connect,
                                                         net::Headers headers, std::string uri,
                                                         SocketChangeOptions options = {});

}  // namespace core
