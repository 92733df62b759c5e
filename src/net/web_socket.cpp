/*
 * Opens a web socket through the HTTP client's libsoup session and turns the connection's signals
 * into messages and one final report. WebSocket::connect gathers an attempt in a ConnectOperation,
 * which travels through libsoup as callback data until onConnected settles the caller's task. The
 * WebSocket then listens through WebSocketGlue, whose callbacks pass on messages, restart the
 * silence timer and note errors. The closed signal and the silence timer both end in finish, where
 * the first one wins.
 */
#include "net/web_socket.hpp"

#include <fmt/format.h>

#include "base/log.hpp"
#include "net/soup_glue.hpp"

namespace net {
namespace {

constexpr int kGoingAway = 1001;

// One attempt to connect. `connect` owns it until the asynchronous call starts; from then on
// libsoup carries the bare pointer and onConnected takes ownership back.
struct ConnectOperation {
  std::string url;
  WebSocketOptions options;
  glue::Ref<SoupMessage> message;
  glue::Ref<GCancellable> cancellable{g_cancellable_new()};
  std::vector<std::pair<glue::Ref<GCancellable>, gulong>> links;
  base::Timer deadline;
  bool timedOut = false;
  base::Completer<std::shared_ptr<WebSocket>> done;

  ~ConnectOperation() {
    // The caller's cancellable may outlive the attempt, so the handler put on it has to be taken
    // off again.
    for (auto& [other, handler] : links) g_cancellable_disconnect(other.get(), handler);
  }
};

}  // namespace

// The connection's callbacks, which reach into the socket.
struct WebSocketGlue {
  // A strong reference for the length of a callback: a listener may drop the last outside pointer
  // to the socket while it runs. onPong and onError run no outside code and do without.
  static std::shared_ptr<WebSocket> alive(gpointer data) { return base::sharedFrom(static_cast<WebSocket*>(data)); }

  static void onMessage(SoupWebsocketConnection*, gint type, GBytes* bytes, gpointer data) {
    auto self = alive(data);
    self->heard();
    gsize size = 0;
    const auto* start = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // GLib may give a null pointer for an empty message, which std::string must not be built from.
    WebSocketMessage message{.binary = type == SOUP_WEBSOCKET_DATA_BINARY,
                             .data = std::string(start != nullptr ? start : "", size)};
    if (self->holding_) {
      self->held_.push_back(std::move(message));
      return;
    }
    self->messages.emit(message);
  }

  static void onPong(SoupWebsocketConnection*, GBytes*, gpointer data) { static_cast<WebSocket*>(data)->heard(); }

  // Only notes the sentence; onClosed puts it in the report. The size test comes first because the
  // domain test below it would match that error too.
  static void onError(SoupWebsocketConnection*, GError* error, gpointer data) {
    auto* self = static_cast<WebSocket*>(data);
    // Protocol failures carry the close code as their error code.
    if (g_error_matches(error, SOUP_WEBSOCKET_ERROR, SOUP_WEBSOCKET_CLOSE_TOO_BIG))
      self->lastError_ = "The server sent a message that is too large.";
    else if (error->domain == SOUP_WEBSOCKET_ERROR)
      self->lastError_ = "The server sent a message that can't be read.";
    else
      self->lastError_ = "The connection to the server broke off.";
  }

  // With nothing noted by onError, a close code such as 1000 leaves `failed` false and is reported
  // with its reason.
  static void onClosed(SoupWebsocketConnection* connection, gpointer data) {
    auto self = alive(data);
    WebSocketEnd end;
    end.code = soup_websocket_connection_get_close_code(connection);
    if (const char* reason = soup_websocket_connection_get_close_data(connection); reason != nullptr)
      end.reason = reason;
    // A close frame with "message too big" is how libsoup ends a socket whose message passed the limit.
    if (!self->lastError_.empty() || end.code == SOUP_WEBSOCKET_CLOSE_TOO_BIG) {
      end.failed = true;
      end.error = self->lastError_.empty() ? "The server sent a message that is too large." : self->lastError_;
    }
    self->finish(std::move(end));
  }
};

namespace {

void onConnected(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ConnectOperation> operation(static_cast<ConnectOperation*>(data));
  operation->deadline.cancel();
  GError* rawError = nullptr;
  SoupWebsocketConnection* connection = soup_session_websocket_connect_finish(SOUP_SESSION(source), result, &rawError);
  const glue::ErrorPtr error(rawError);
  if (connection == nullptr) {
    const int status = static_cast<int>(soup_message_get_status(operation->message.get()));
    // The deadline works by cancelling, so `timedOut` is tested first, or a time-out would be
    // reported as Cancelled. A refused upgrade with status 403 becomes a status error; an ordinary
    // 200 answer goes to errorOf.
    HttpError failure =
        operation->timedOut
            ? HttpError(HttpErrorKind::Timeout,
                        sentence(fmt::format("{} took too long to answer.", serverForMessage(operation->url))))
        : g_error_matches(error.get(), SOUP_WEBSOCKET_ERROR, SOUP_WEBSOCKET_ERROR_NOT_WEBSOCKET) && status >= 300
            ? statusError(operation->url, status)
            : glue::errorOf(error.get(), operation->url, glue::Phase::Connecting);
    if (failure.kind() != HttpErrorKind::Cancelled)
      base::log("web socket: {} failed: {}", operation->url, operation->timedOut ? "timed out" : error->message);
    operation->done.fail(std::make_exception_ptr(std::move(failure)));
    return;
  }
  auto socket = base::make<WebSocket>(connection, operation->url, std::move(operation->options));
  operation->done.complete(std::move(socket));
}

}  // namespace

base::Task<std::shared_ptr<WebSocket>> WebSocket::connect(std::shared_ptr<HttpClient> client, std::string url,
                                                          WebSocketOptions options) {
  auto operation = std::make_unique<ConnectOperation>();
  // Taken now, since the operation is given away below and only the task goes back to the caller.
  auto task = operation->done.task();
  // libsoup opens web sockets from http: and https: addresses.
  std::string httpUrl = url;
  if (httpUrl.starts_with("ws://")) httpUrl.replace(0, 2, "http");
  if (httpUrl.starts_with("wss://")) httpUrl.replace(0, 3, "https");
  SoupMessage* message = soup_message_new("GET", httpUrl.c_str());
  if (message == nullptr) {
    operation->done.fail(
        std::make_exception_ptr(HttpError(HttpErrorKind::Network, "The address is not a valid web-socket address.")));
    return task;
  }
  operation->message.reset(message);
  glue::writeHeaders(soup_message_get_request_headers(message), options.headers);
  client->checkCertificates(message);
  operation->url = std::move(url);

  // libsoup wants a null-terminated array. The pointers stay good when `options` is moved below,
  // because moving a vector keeps its strings where they are.
  std::vector<const char*> protocols;
  protocols.reserve(options.protocols.size() + 1);
  for (const auto& protocol : options.protocols) protocols.push_back(protocol.c_str());
  protocols.push_back(nullptr);

  GCancellable* own = operation->cancellable.get();
  auto link = [&](GCancellable* other) {
    const gulong handler = g_cancellable_connect(
        other, G_CALLBACK(+[](GCancellable*, gpointer c) { g_cancellable_cancel(G_CANCELLABLE(c)); }),
        g_object_ref(own), g_object_unref);
    // For a cancellable that is already cancelled, GLib runs the callback at once and returns 0:
    // `own` is then cancelled before the connecting starts, and there is nothing to disconnect.
    if (handler != 0) operation->links.emplace_back(glue::share(other), handler);
  };
  if (options.cancellation) link(options.cancellation->native());
  auto* raw = operation.get();
  // The bare pointer holds because onConnected cancels this timer before it frees the operation.
  // Cancelling settles nothing here; onConnected still runs and fails the task.
  operation->deadline = base::after(options.connectTimeout, [raw] {
    raw->timedOut = true;
    g_cancellable_cancel(raw->cancellable.get());
  });
  const std::string origin = options.origin;
  operation->options = std::move(options);
  // Arguments are evaluated in no fixed order, so none of the others may read through `operation`,
  // which release() empties.
  soup_session_websocket_connect_async(client->session(), message, origin.empty() ? nullptr : origin.c_str(),
                                       protocols.size() > 1 ? const_cast<char**>(protocols.data()) : nullptr,
                                       G_PRIORITY_DEFAULT, own, onConnected, operation.release());
  return task;
}

// The handlers get a bare `this` and keep no reference, so the destructor must disconnect them.
// `ended_` and `holding_` are made from `end_` and `options_`, which must stay declared before
// them.
WebSocket::WebSocket(_SoupWebsocketConnection* connection, std::string url, WebSocketOptions options)
    : connection_(connection, [](SoupWebsocketConnection* c) { g_object_unref(c); }),
      url_(std::move(url)),
      options_(std::move(options)),
      ended_(end_.task()),
      holding_(options_.holdMessages) {
  soup_websocket_connection_set_max_incoming_payload_size(connection, options_.maxMessageBytes);
  g_signal_connect(connection, "message", G_CALLBACK(WebSocketGlue::onMessage), this);
  g_signal_connect(connection, "pong", G_CALLBACK(WebSocketGlue::onPong), this);
  g_signal_connect(connection, "error", G_CALLBACK(WebSocketGlue::onError), this);
  g_signal_connect(connection, "closed", G_CALLBACK(WebSocketGlue::onClosed), this);
  if (options_.pingInterval.count() > 0) {
    // libsoup counts whole seconds and takes 0 as no pings, hence the minimum: 30000 gives 30, and
    // 400 gives 1 rather than 0.
    soup_websocket_connection_set_keepalive_interval(
        connection, static_cast<guint>(std::max<std::int64_t>(1, options_.pingInterval.count() / 1000)));
    watchPongs();
  }
}

base::Subscription WebSocket::takeMessages(std::function<void(const WebSocketMessage&)> fn) {
  auto subscription = messages.listen(fn);
  holding_ = false;
  // `held_` is emptied before the replay, so a second call replays nothing. Only `fn` gets these
  // messages, not the other listeners of `messages`.
  for (const auto& message : std::exchange(held_, {})) fn(message);
  return subscription;
}

WebSocket::~WebSocket() {
  // Comes before the close, so that no callback reaches a socket that is being destroyed.
  g_signal_handlers_disconnect_by_data(connection_.get(), this);
  if (isOpen()) soup_websocket_connection_close(connection_.get(), kGoingAway, nullptr);
}

void WebSocket::watchPongs() {
  // Each sign of life replaces the timer. With the defaults it fires after 30 + 20 = 50 seconds of
  // silence; a message at second 40 moves that to second 90.
  silence_ = base::after(options_.pingInterval + options_.pongTimeout, [this] {
    // Completing `end_` may let an awaiter drop the last reference while this still runs.
    auto keep = base::sharedFrom(this);
    base::log("web socket: {} stopped answering pings", url_);
    g_signal_handlers_disconnect_by_data(connection_.get(), this);
    // The peer will not answer a closing handshake either: the connection is cut.
    g_io_stream_close_async(soup_websocket_connection_get_io_stream(connection_.get()), G_PRIORITY_DEFAULT, nullptr,
                            nullptr, nullptr);
    finish(WebSocketEnd{.failed = true, .error = "The server stopped answering."});
  });
}

void WebSocket::heard() {
  // A message that arrives after the end must not start the timer that finish has cancelled.
  if (!finished_ && options_.pingInterval.count() > 0) watchPongs();
}

void WebSocket::finish(WebSocketEnd end) {
  // Set before `end_` completes, so awaiters already see isOpen() false, and a second end is
  // ignored.
  if (std::exchange(finished_, true)) return;
  silence_.cancel();
  end_.complete(std::move(end));
}

void WebSocket::sendText(std::string_view text) {
  if (!isOpen()) return;
  // Sent as bytes with a length, since a string_view need not end in a null character.
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  soup_websocket_connection_send_message(connection_.get(), SOUP_WEBSOCKET_DATA_TEXT, bytes);
  g_bytes_unref(bytes);
}

void WebSocket::sendBinary(std::string_view data) {
  if (!isOpen()) return;
  soup_websocket_connection_send_binary(connection_.get(), data.data(), data.size());
}

// Does not finish the socket itself: the report comes through onClosed. A second call does
// nothing, as the state is no longer open.
void WebSocket::close(int code, std::string_view reason) {
  if (!isOpen()) return;
  const std::string text(reason);
  soup_websocket_connection_close(connection_.get(), static_cast<gushort>(code), text.empty() ? nullptr : text.c_str());
}

bool WebSocket::isOpen() const {
  // After a silence time-out the stream closes asynchronously and libsoup may still say open, so
  // `finished_` is asked as well.
  return !finished_ && soup_websocket_connection_get_state(connection_.get()) == SOUP_WEBSOCKET_STATE_OPEN;
}

std::string WebSocket::protocol() const {
  const char* protocol = soup_websocket_connection_get_protocol(connection_.get());
  return protocol != nullptr ? protocol : "";
}

}  // namespace net
