/*
 * Turns a server's web socket into a stream of change notices for one listener. After listen, run
 * loops in the background: connection opens a socket within a time limit, hands its messages to
 * isChange_ and calls onChange_ for those it accepts, until the socket ends; then run reports the
 * drop, pauses and tries again. close sets closed_ and ends the wait in progress through wake_,
 * connecting_ or socket_, and run stops when it sees the flag.
 */
#include "core/server_socket_changes.hpp"

#include <algorithm>
#include <stdexcept>

#include "base/error.hpp"
#include "base/json.hpp"

namespace core {
namespace {

constexpr std::string_view kNoAnswer = "No answer from the server socket";

/// Hands the socket over when it arrives in time; a socket that comes after the wait ended is closed at once.
base::Task<> handOver(base::Task<std::shared_ptr<net::WebSocket>> opening,
                      base::Completer<std::shared_ptr<net::WebSocket>> arrived) {
  try {
    auto socket = co_await std::move(opening);
    // The timeout or close may have settled the wait first. Nobody else then receives this socket,
    // so it has to be closed here or it would stay open.
    if (arrived.done()) {
      if (socket) socket->close();
      co_return;
    }
    arrived.complete(std::move(socket));
  } catch (...) {
    if (!arrived.done()) arrived.fail(std::current_exception());
  }
}

}  // namespace

net::WebSocketOptions changeSocketOptions(net::Headers headers) {
  net::WebSocketOptions options;
  options.headers = std::move(headers);
  options.pingInterval = std::chrono::seconds(30);
  // A notice the server sends the moment the socket opens must not be lost before the stream listens.
  options.holdMessages = true;
  return options;
}

SocketConnect plainSocketConnect(std::shared_ptr<net::HttpClient> client) {
  return [client](std::string uri, net::Headers headers) {
    return net::WebSocket::connect(client, std::move(uri), changeSocketOptions(std::move(headers)));
  };
}

ServerSocketChanges::ServerSocketChanges(ChangeTest isChange, SocketConnect connect, net::Headers headers,
                                         std::string uri, SocketChangeOptions options)
    : isChange_(std::move(isChange)),
      connect_(std::move(connect)),
      headers_(std::move(headers)),
      uri_(std::move(uri)),
      options_(std::move(options)) {
  if (!connect_) connect_ = plainSocketConnect(base::make<net::HttpClient>());
}

base::Subscription ServerSocketChanges::listen(std::function<void()> onChange) {
  if (listened_) throw std::logic_error("a server change stream is listened to once");
  listened_ = true;
  onChange_ = std::move(onChange);
  base::spawn(run());
  // The reference is weak so that a subscription someone keeps does not keep the stream alive.
  return base::Subscription([weak = base::weakFrom(this)] {
    if (auto self = weak.lock()) self->close();
  });
}

base::Task<> ServerSocketChanges::run() {
  auto pause = kFirstPause;
  while (!closed_) {
    const auto started = base::now();
    try {
      co_await connection();
    } catch (...) {
      // Every way a connection ends is the same to the listener: a drop, and another try after the pause.
    }
    keepAliveTimer_.cancel();
    socket_.reset();
    if (closed_) co_return;
    if (options_.onDown) options_.onDown();
    // While attempts keep failing, the pauses grow as p, 2p, 4p up to kLongestPause. An attempt
    // that lasted longer than kSteadyConnection, counted from before connecting, brings back the
    // first pause.
    if (base::now() - started > kSteadyConnection) pause = kFirstPause;
    co_await pauseFor(pause);
    pause = std::min(pause * 2, kLongestPause);
  }
}

base::Task<std::shared_ptr<net::WebSocket>> ServerSocketChanges::connectInTime() {
  base::Completer<std::shared_ptr<net::WebSocket>> arrived;
  connecting_ = arrived;
  auto timer = base::after(
      kConnectWithin, [arrived] { arrived.fail(std::make_exception_ptr(base::TimeoutError(std::string(kNoAnswer)))); });
  base::spawn(handOver(connect_(uri_, headers_), arrived));
  auto socket = co_await arrived.task();
  connecting_.reset();
  if (!socket) throw base::UserError(std::string(kNoAnswer));
  co_return socket;
}

base::Task<> ServerSocketChanges::connection() {
  std::shared_ptr<net::WebSocket> socket;
  try {
    socket = co_await connectInTime();
  } catch (...) {
    // connectInTime clears this only on success, so a failed attempt is cleared here.
    connecting_.reset();
    throw;
  }
  // close may have run after the socket arrived but before this coroutine went on.
  if (closed_) {
    socket->close();
    co_await socket->ended();
    co_return;
  }
  // The handler gets a plain pointer so that it does not own the socket it is attached to; the
  // local shared pointer keeps the socket alive until the wait below is over.
  auto* raw = socket.get();
  socket_ = socket;
  // A reopening counts as a change before anything the socket says.
  if (options_.reopenIsChange && openedBefore_) onChange_();
  openedBefore_ = true;
  auto listening = socket->takeMessages([this, raw](const net::WebSocketMessage& each) { message(each, *raw); });
  // onChange_ may have called close by now, and its cancel would have come too early to stop a
  // timer started here.
  if (options_.keepAlive && !closed_) {
    keepAliveTimer_ = base::every(kKeepAliveEvery, [this] {
      if (socket_ && socket_->isOpen()) socket_->sendText(*options_.keepAlive);
    });
  }
  co_await socket->ended();
}

void ServerSocketChanges::message(const net::WebSocketMessage& message, net::WebSocket& socket) {
  if (closed_) return;
  std::optional<base::Json> value;
  // Binary messages and text that is not JSON still reach isChange_, as a null pointer.
  if (!message.binary) value = base::json::tryParse(message.data);
  try {
    if (isChange_(value ? &*value : nullptr) && !closed_) onChange_();
  } catch (...) {
    // An exception from either callback ends the connection, which run answers with a pause and a
    // new attempt.
    socket.close();
  }
}

base::Task<> ServerSocketChanges::pauseFor(base::Duration pause) {
  base::Completer<> wake;
  wake_ = wake;
  pauseTimer_ = base::after(pause, [wake] { wake.complete(); });
  co_await wake.task();
  pauseTimer_.cancel();
  wake_.reset();
}

void ServerSocketChanges::close() {
  if (closed_) return;
  // Set before the waits below are ended, since they lead back to run, which must find it true to
  // stop without calling onDown.
  closed_ = true;
  keepAliveTimer_.cancel();
  pauseTimer_.cancel();
  if (auto wake = std::exchange(wake_, std::nullopt)) wake->complete();
  if (auto connecting = std::exchange(connecting_, std::nullopt))
    connecting->fail(std::make_exception_ptr(base::Cancelled()));
  if (socket_) socket_->close();
}

std::shared_ptr<ServerSocketChanges> serverSocketChanges(ChangeTest isChange, SocketConnect connect,
                                                         net::Headers headers, std::string uri,
                                                         SocketChangeOptions options) {
  return base::make<ServerSocketChanges>(std::move(isChange), std::move(connect), std::move(headers), std::move(uri),
                                         std::move(options));
}

}  // namespace core
