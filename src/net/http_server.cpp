#include "net/http_server.hpp"

#include <array>

#include <fmt/format.h>

#include "base/completer.hpp"
#include "base/error.hpp"
#include "base/log.hpp"
#include "base/uri.hpp"
#include "net/ranged_response.hpp"
#include "net/server_parts.hpp"
#include "net/soup_glue.hpp"

namespace net {
namespace {

constexpr const char* kBodyKey = "kestrune-net-body";
constexpr const char* kDeadlineKey = "kestrune-net-deadline";

// The request body as it arrives, counted against the server's cap; libsoup keeps none of it.
struct BodyState {
  std::string bytes;
  std::size_t cap = 0;
  bool jsonRefusals = false;
  Headers common;
  bool refused = false;
};

// One answer being made. Holds the message until the answer is written or the client is gone.
struct PendingAnswer {
  glue::Ref<SoupServerMessage> message;
  bool jsonRefusals = false;
  Headers common;
  bool over = false;  // the client left, or libsoup finished the message (a full Content-Length body ends it)
  std::shared_ptr<const bool> serverOpen;  // false once the server is closed, which ends every exchange

  bool gone() const { return over || !*serverOpen; }
  std::optional<base::Completer<bool>> written;

  ~PendingAnswer() {
    if (message) g_signal_handlers_disconnect_by_data(message.get(), this);
  }

  void settle(bool ok) {
    if (auto waiting = std::exchange(written, std::nullopt)) waiting->complete(ok);
  }
};

void onGotChunk(SoupServerMessage* message, GBytes* chunk, gpointer) {
  auto* body = static_cast<BodyState*>(g_object_get_data(G_OBJECT(message), kBodyKey));
  if (body == nullptr || body->refused) return;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(chunk, &size));
  if (body->bytes.size() + size > body->cap) {
    body->refused = true;
    body->bytes.clear();
    body->bytes.shrink_to_fit();
    parts::cutTooLarge(message, body->jsonRefusals, body->common);
    return;
  }
  body->bytes.append(data, size);
}

// The time limit of one request, from the moment its connection waits for it until it has been read; it goes with
// the message (or sooner, once the request is read).
struct Deadline {
  base::Timer timer;
};

// Shutting the socket down makes libsoup's pending read end, which drops the connection with the message.
void cutSlow(SoupServerMessage* message) {
  if (GSocket* socket = soup_server_message_get_socket(message); socket != nullptr)
    g_socket_shutdown(socket, TRUE, TRUE, nullptr);
}

void onRequestStarted(SoupServer*, SoupServerMessage* message, gpointer data) {
  const auto limit = *static_cast<const base::Duration*>(data);
  auto* deadline = new Deadline{base::after(limit, [message] { cutSlow(message); })};
  g_object_set_data_full(G_OBJECT(message), kDeadlineKey, deadline,
                         [](gpointer state) { delete static_cast<Deadline*>(state); });
}

void clearDeadline(SoupServerMessage* message) { g_object_set_data(G_OBJECT(message), kDeadlineKey, nullptr); }

}  // namespace

// The libsoup callbacks, which reach into the server.
struct HttpServerGlue {
  static void onEarly(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data);
  static void onRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data);
};

void HttpServerGlue::onEarly(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
  auto* self = static_cast<HttpServer*>(data);
  ++self->requestCount_;
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
  if (parts::declaredLength(headers).value_or(0) > self->options_.maxBodyBytes) {
    clearDeadline(message);
    parts::cutTooLarge(message, self->options_.jsonRefusals, self->options_.commonHeaders);
    return;
  }
  soup_message_body_set_accumulate(soup_server_message_get_request_body(message), FALSE);
  auto* body = new BodyState{.cap = self->options_.maxBodyBytes,
                             .jsonRefusals = self->options_.jsonRefusals,
                             .common = self->options_.commonHeaders};
  g_object_set_data_full(G_OBJECT(message), kBodyKey, body,
                         [](gpointer state) { delete static_cast<BodyState*>(state); });
  g_signal_connect(message, "got-chunk", G_CALLBACK(onGotChunk), nullptr);
}

namespace {

ServerRequest requestOf(SoupServerMessage* message, std::string path) {
  std::string body;
  if (auto* state = static_cast<BodyState*>(g_object_get_data(G_OBJECT(message), kBodyKey)); state != nullptr)
    body = std::move(state->bytes);
  return parts::requestOf(message, std::move(path), std::move(body));
}

// Writes the answer of one request once its handler has made it; the client may leave at any point. It holds the
// handler's task, not the handler, so that what the handler owns never waits on itself.
base::Task<> answer(std::shared_ptr<PendingAnswer> pending, base::Task<ServerResponse> made) {
  ServerResponse response;
  try {
    response = co_await made;
  } catch (const base::Cancelled&) {
    co_return;
  } catch (const std::exception& error) {
    base::log("http server: a handler failed: {}", error.what());
    response = parts::refusal(pending->jsonRefusals, 500, parts::kFailed);
  }
  if (pending->gone()) co_return;
  SoupServerMessage* message = pending->message.get();
  if (!response.stream) {
    parts::setWhole(message, std::move(response), pending->common);
    soup_server_message_unpause(message);
    co_return;
  }
  parts::setStreamedHead(message, response, pending->common);
  SoupMessageBody* body = soup_server_message_get_response_body(message);
  // The status and headers go out now; libsoup then waits for the pieces.
  soup_server_message_unpause(message);
  while (true) {
    std::string piece;
    try {
      piece = co_await response.stream();
    } catch (const std::exception& error) {
      if (!dynamic_cast<const base::Cancelled*>(&error))
        base::log("http server: a streamed answer failed: {}", error.what());
      // Cutting the connection is the only way to tell the client that the body is incomplete. The stolen stream
      // is ours to close and free.
      if (!pending->gone()) {
        const glue::Ref<GIOStream> connection(soup_server_message_steal_connection(message));
        if (connection) g_io_stream_close(connection.get(), nullptr, nullptr);
      }
      co_return;
    }
    if (pending->gone()) co_return;
    if (piece.empty()) {
      soup_message_body_complete(body);
      soup_server_message_unpause(message);
      co_return;
    }
    GBytes* bytes = glue::bytesOf(piece);
    soup_message_body_append_bytes(body, bytes);
    g_bytes_unref(bytes);
    pending->written.emplace();
    auto written = pending->written->task();
    soup_server_message_unpause(message);
    if (!co_await written) co_return;
  }
}

}  // namespace

void HttpServerGlue::onRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
  const auto* self = static_cast<const HttpServer*>(data);
  clearDeadline(message);
  auto decoded = parts::decodedPath(path);
  if (!decoded) {
    parts::setWhole(message, parts::refusal(self->options_.jsonRefusals, 400, parts::kBadPath),
                    self->options_.commonHeaders);
    return;
  }
  const auto found = parts::findRoute(self->routes_, soup_server_message_get_method(message), *decoded);
  if (const int* status = std::get_if<int>(&found)) {
    parts::refuseUnrouted(message, *status, self->options_.jsonRefusals, self->options_.commonHeaders);
    return;
  }
  auto pending = std::make_shared<PendingAnswer>();
  pending->message = glue::share(message);
  pending->jsonRefusals = self->options_.jsonRefusals;
  pending->common = self->options_.commonHeaders;
  pending->serverOpen = self->open_;
  for (const char* ending : {"disconnected", "finished"})
    g_signal_connect(message, ending, G_CALLBACK(+[](SoupServerMessage*, gpointer state) {
                       auto* answer = static_cast<PendingAnswer*>(state);
                       answer->over = true;
                       answer->settle(false);
                     }),
                     pending.get());
  g_signal_connect(message, "wrote-chunk", G_CALLBACK(+[](SoupServerMessage*, gpointer state) {
                     static_cast<PendingAnswer*>(state)->settle(true);
                   }),
                   pending.get());
  soup_server_message_pause(message);
  base::Task<ServerResponse> made;
  try {
    made = std::get<const HttpServer::Route*>(found)->handler(requestOf(message, std::move(*decoded)));
  } catch (const std::exception&) {
    base::Completer<ServerResponse> failed;
    failed.fail(std::current_exception());
    made = failed.task();
  }
  base::spawn(answer(pending, std::move(made)));
}

int listeningPort(SoupServer* server) {
  // Not soup_server_get_uris(): this libsoup's listeners keep the address it asks them for and never free it.
  GSList* listeners = soup_server_get_listeners(server);
  int port = 0;
  if (listeners != nullptr) {
    GError* rawError = nullptr;
    const glue::Ref<GSocketAddress> address(g_socket_get_local_address(G_SOCKET(listeners->data), &rawError));
    const glue::ErrorPtr error(rawError);
    if (G_IS_INET_SOCKET_ADDRESS(address.get()))
      port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(address.get()));
  }
  g_slist_free(listeners);
  return port;
}

std::optional<std::string> ServerRequest::queryValue(std::string_view name) const {
  for (const auto& [key, value] : query)
    if (key == name) return value;
  return std::nullopt;
}

std::vector<std::string> ServerRequest::pathSegments() const {
  std::vector<std::string> segments;
  std::string_view rest = path;
  if (rest.starts_with('/')) rest.remove_prefix(1);
  if (rest.empty()) return segments;
  while (true) {
    const size_t slash = rest.find('/');
    segments.emplace_back(rest.substr(0, slash));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return segments;
}

ServerResponse ServerResponse::text(int status, std::string body, std::string contentType) {
  ServerResponse response{.status = status, .body = std::move(body)};
  response.headers.set("Content-Type", std::move(contentType));
  return response;
}

ServerResponse ServerResponse::json(int status, std::string body) {
  return text(status, std::move(body), "application/json; charset=utf-8");
}

HttpServer::HttpServer(HttpServerOptions options) : options_(std::move(options)) {
  const std::string where = fmt::format("{}:{}", options_.address, options_.port);
  glue::Ref<GTlsCertificate> certificate;
  if (!options_.tlsPem.empty()) {
    GError* rawError = nullptr;
    certificate.reset(g_tls_certificate_new_from_pem(options_.tlsPem.c_str(), -1, &rawError));
    const glue::ErrorPtr error(rawError);
    if (!certificate) throw base::UserError(fmt::format("Can't listen on {}: the certificate is not valid.", where));
  }
  // Paths come raw, for `ServerRequest::rawPath`; they are decoded for routing.
  server_.reset(
      soup_server_new("server-header", nullptr, "raw-paths", TRUE, "tls-certificate", certificate.get(), nullptr),
      [](SoupServer* server) {
        soup_server_disconnect(server);
        g_object_unref(server);
      });
  soup_server_add_early_handler(server_.get(), nullptr, HttpServerGlue::onEarly, this, nullptr);
  soup_server_add_handler(server_.get(), nullptr, HttpServerGlue::onRequest, this, nullptr);
  if (options_.requestLimit)
    g_signal_connect(server_.get(), "request-started", G_CALLBACK(onRequestStarted), &*options_.requestLimit);

  port_ = parts::listen(server_.get(), options_.address, options_.port, certificate != nullptr);
}

HttpServer::~HttpServer() {
  *open_ = false;
  waitForFileWork();
}

void HttpServer::route(std::string method, std::string prefix, Handler handler) {
  routes_.push_back(Route{std::move(method), std::move(prefix), std::move(handler)});
}

std::string HttpServer::baseUrl() const {
  return parts::baseUrlOf(options_.tlsPem.empty() ? "http" : "https", options_.address, port_);
}

void HttpServer::close() {
  *open_ = false;
  soup_server_disconnect(server_.get());
  waitForFileWork();
}

}  // namespace net
