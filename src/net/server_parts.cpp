#include "net/server_parts.hpp"

#include <array>
#include <cerrno>
#include <unistd.h>

#include <fmt/format.h>
#include <gio/gnetworking.h>

#include "base/error.hpp"
#include "base/uri.hpp"

namespace net::parts {

ServerResponse refusal(bool json, int status, std::string_view text) {
  // The texts are the server's own, needing no escapes.
  return json ? ServerResponse::json(status, fmt::format(R"({{"error": "{}"}})", text))
              : ServerResponse::text(status, std::string(text));
}

void setWhole(SoupServerMessage* message, ServerResponse response, const Headers& common) {
  // The answer has taken the Range header into account already (net/ranges.hpp); libsoup would otherwise cut a
  // whole 200 answer into the ranges asked for once more, several of them into parts of its own.
  soup_message_headers_remove(soup_server_message_get_request_headers(message), "Range");
  soup_server_message_set_status(message, static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  glue::writeHeaders(headers, common);
  glue::writeHeaders(headers, response.headers);
  if (!response.body.empty()) {
    GBytes* bytes = glue::bytesTaking(std::move(response.body));
    soup_message_body_append_bytes(soup_server_message_get_response_body(message), bytes);
    g_bytes_unref(bytes);
  }
}

void refuseUnrouted(SoupServerMessage* message, int status, bool json, const Headers& common) {
  setWhole(message, refusal(json, status, status == 405 ? "Method not allowed." : "Not found."), common);
}

void setStreamedHead(SoupServerMessage* message, const ServerResponse& response, const Headers& common) {
  // As for a whole answer: the head already says which part of the body follows.
  soup_message_headers_remove(soup_server_message_get_request_headers(message), "Range");
  soup_server_message_set_status(message, static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  glue::writeHeaders(headers, common);
  glue::writeHeaders(headers, response.headers);
  if (soup_message_headers_get_one(headers, "Content-Length") != nullptr)
    soup_message_headers_set_encoding(headers, SOUP_ENCODING_CONTENT_LENGTH);
  else
    soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
  soup_message_body_set_accumulate(soup_server_message_get_response_body(message), FALSE);
}

ServerRequest requestOf(SoupServerMessage* message, std::string path, std::string body) {
  ServerRequest request;
  request.method = soup_server_message_get_method(message);
  GUri* uri = soup_server_message_get_uri(message);
  request.rawPath = g_uri_get_path(uri);
  request.path = std::move(path);
  if (const char* query = g_uri_get_query(uri); query != nullptr) request.query = base::uri::parseQuery(query);
  request.headers = glue::readHeaders(soup_server_message_get_request_headers(message));
  request.body = std::move(body);
  if (const char* host = soup_server_message_get_remote_host(message); host != nullptr) request.remoteAddress = host;
  return request;
}

std::optional<std::string> decodedPath(const char* raw) {
  if (raw == nullptr) return std::nullopt;
  char* decoded = g_uri_unescape_string(raw, nullptr);
  if (decoded == nullptr) return std::nullopt;
  std::string path(decoded);
  g_free(decoded);
  if (path.find("/../") != std::string::npos || path.ends_with("/..")) return std::nullopt;
  return path;
}

std::optional<std::uint64_t> declaredLength(SoupMessageHeaders* headers) {
  if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH)
    return static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
  const char* value = soup_message_headers_get_one(headers, "Content-Length");
  guint64 length = 0;
  if (value == nullptr || g_ascii_string_to_unsigned(value, 10, 0, G_MAXUINT64, &length, nullptr) == FALSE)
    return std::nullopt;
  return length;
}

// How long a connection answered with a refusal is still read from, for the client to take in the answer.
constexpr guint kLingerMs = 2000;

// The end of a connection taken over from libsoup once its last answer is written. Closing it at once while the
// client still sends (a body it was told not to send, or one it sent without asking) would reset it, and a reset can
// take the answer from the client before it reads it: the sending side is shut instead, and what still comes is
// read and dropped until the client closes, for at most a moment. Everything runs on the context of the thread that
// took the connection over.
class Lingering {
 public:
  Lingering(glue::Ref<GIOStream> connection, glue::Ref<GSocket> socket, std::string answer, LingeringSet* set)
      : connection_(std::move(connection)), socket_(std::move(socket)), answer_(std::move(answer)), set_(set) {
    if (set_ != nullptr) set_->live.insert(this);
  }

  void start() {
    g_output_stream_write_all_async(g_io_stream_get_output_stream(connection_.get()), answer_.data(), answer_.size(),
                                    G_PRIORITY_DEFAULT, limit_.get(), &Lingering::written, this);
  }

  void cancel() { g_cancellable_cancel(limit_.get()); }

 private:
  static void written(GObject* stream, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<Lingering*>(data);
    if (g_output_stream_write_all_finish(G_OUTPUT_STREAM(stream), result, nullptr, nullptr) == FALSE) {
      self->finish();
      return;
    }
    if (self->socket_) g_socket_shutdown(self->socket_.get(), FALSE, TRUE, nullptr);
    self->timer_ = g_timeout_source_new(kLingerMs);
    g_source_set_callback(
        self->timer_,
        [](gpointer state) -> gboolean {
          static_cast<Lingering*>(state)->cancel();
          return G_SOURCE_REMOVE;
        },
        self, nullptr);
    GMainContext* context = g_main_context_ref_thread_default();
    g_source_attach(self->timer_, context);
    g_main_context_unref(context);
    self->drop();
  }

  void drop() {
    g_input_stream_read_async(g_io_stream_get_input_stream(connection_.get()), dropped_.data(), dropped_.size(),
                              G_PRIORITY_DEFAULT, limit_.get(), &Lingering::read, this);
  }

  static void read(GObject* stream, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<Lingering*>(data);
    if (g_input_stream_read_finish(G_INPUT_STREAM(stream), result, nullptr) > 0)
      self->drop();
    else
      self->finish();
  }

  void finish() {
    if (timer_ != nullptr) {
      g_source_destroy(timer_);
      g_source_unref(timer_);
    }
    g_io_stream_close(connection_.get(), nullptr, nullptr);
    if (set_ != nullptr) set_->live.erase(this);
    delete this;
  }

  glue::Ref<GIOStream> connection_;
  glue::Ref<GSocket> socket_;
  std::string answer_;
  LingeringSet* set_;
  glue::Ref<GCancellable> limit_{g_cancellable_new()};
  GSource* timer_ = nullptr;
  std::array<char, 16 * 1024> dropped_{};
};

void LingeringSet::cancelAll() {
  for (Lingering* lingering : live) lingering->cancel();
}

void cutTooLarge(SoupServerMessage* message, bool json, const Headers& common, LingeringSet* set) {
  glue::Ref<GSocket> socket = glue::share(soup_server_message_get_socket(message));
  GIOStream* connection = soup_server_message_steal_connection(message);
  if (connection == nullptr) return;
  const ServerResponse response = refusal(json, 413, kTooLarge);
  std::string fields;
  for (const auto& [name, value] : common.fields()) fields += fmt::format("{}: {}\r\n", name, value);
  auto* lingering =
      new Lingering(glue::Ref<GIOStream>(connection), std::move(socket),
                    fmt::format("HTTP/1.1 413 Payload Too Large\r\nContent-Type: {}\r\n{}"
                                "Content-Length: {}\r\nConnection: close\r\n\r\n{}",
                                *response.headers.get("Content-Type"), fields, response.body.size(), response.body),
                    set);
  lingering->start();
}

bool underPrefix(std::string_view path, std::string_view prefix) {
  if (prefix.empty() || prefix == "/") return true;
  if (prefix.back() == '/') prefix.remove_suffix(1);
  return path.starts_with(prefix) && (path.size() == prefix.size() || path[prefix.size()] == '/');
}

namespace {

GSocketAddress* socketAddressOf(const std::string& address, int port, const std::string& where) {
  GInetAddress* inet = g_inet_address_new_from_string(address.c_str());
  if (inet == nullptr) throw base::UserError(fmt::format("Can't listen on {}: that is not an IP address.", where));
  GSocketAddress* socketAddress = g_inet_socket_address_new(inet, static_cast<guint16>(port));
  g_object_unref(inet);
  return socketAddress;
}

/// What keeps a socket from listening, in words a person can act on.
std::string reasonOf(int error) {
  switch (error) {
    case EADDRINUSE:
      return "the port is in use.";
    case EACCES:
      return "this program may not use that port.";
    case EADDRNOTAVAIL:
      return "that address is not this computer's.";
    case EAFNOSUPPORT:
      return "this computer has no network of that kind.";
    default:
      break;
  }
  std::string text = g_strerror(error);
  if (!text.empty()) text.front() = static_cast<char>(g_ascii_tolower(text.front()));
  return text + ".";
}

[[noreturn]] void failToListen(const std::string& where, int error) {
  throw base::UserError(fmt::format("Can't listen on {}: {}", where, reasonOf(error)));
}

// A socket bound to `at`, listening when `listening`; shared with the others bound so when `shared`. Made by hand,
// since GLib's bind turns the sharing off on a stream socket, and so that each step that fails tells its reason. A
// socket of its own takes IPv4 as well on an IPv6 address, as GLib's do; shared ones keep to IPv6.
glue::Ref<GSocket> bound(GSocketAddress* at, bool shared, bool listening, const std::string& where) {
  sockaddr_storage native{};
  const auto length = static_cast<socklen_t>(g_socket_address_get_native_size(at));
  g_socket_address_to_native(at, &native, sizeof native, nullptr);
  const int fd = ::socket(native.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const int on = 1;
  const int v6only = shared ? 1 : 0;
  const bool ok =
      fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
      (native.ss_family != AF_INET6 || ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only) == 0) &&
      (!shared || ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) == 0) &&
      ::bind(fd, reinterpret_cast<const sockaddr*>(&native), length) == 0 &&
      (!listening || ::listen(fd, SOMAXCONN) == 0);
  const int failure = ok ? 0 : errno;
  GError* rawError = nullptr;
  GSocket* socket = ok ? g_socket_new_from_fd(fd, &rawError) : nullptr;
  const glue::ErrorPtr error(rawError);
  if (socket == nullptr) {
    if (fd >= 0) ::close(fd);
    failToListen(where, ok ? EINVAL : failure);
  }
  return glue::Ref<GSocket>(socket);
}

}  // namespace

int listen(SoupServer* server, const std::string& address, int port, bool tls) {
  const std::string where = hostPortOf(address, port);
  const glue::Ref<GSocketAddress> at(socketAddressOf(address, port, where));
  const auto socket = bound(at.get(), false, true, where);
  listenOn(server, socket.get(), tls, where);
  return listeningPort(server);
}

void listenOn(SoupServer* server, GSocket* socket, bool tls, const std::string& where) {
  GError* rawError = nullptr;
  const gboolean listening = soup_server_listen_socket(
      server, socket, tls ? SOUP_SERVER_LISTEN_HTTPS : static_cast<SoupServerListenOptions>(0), &rawError);
  const glue::ErrorPtr error(rawError);
  if (listening == FALSE)
    throw base::UserError(fmt::format("Can't listen on {}: {}", where,
                                      error ? std::string(error->message) + "." : std::string("the server refused.")));
}

std::vector<GSocket*> listenShared(const std::string& address, int port, int count) {
  const std::string where = hostPortOf(address, port);
  const glue::Ref<GSocketAddress> asked(socketAddressOf(address, port, where));
  // Bound alone first: a port that anyone holds fails here, and 0 gets its free port.
  int chosen = port;
  {
    const auto alone = bound(asked.get(), false, false, where);
    const glue::Ref<GSocketAddress> local(g_socket_get_local_address(alone.get(), nullptr));
    if (local) chosen = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local.get()));
  }
  const glue::Ref<GSocketAddress> at(socketAddressOf(address, chosen, where));
  std::vector<glue::Ref<GSocket>> sockets;
  sockets.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) sockets.push_back(bound(at.get(), true, true, where));
  std::vector<GSocket*> owned;
  owned.reserve(sockets.size());
  for (auto& socket : sockets) owned.push_back(socket.release());
  return owned;
}

std::string hostPortOf(const std::string& address, int port) {
  const bool v6 = address.find(':') != std::string::npos;
  return v6 ? fmt::format("[{}]:{}", address, port) : fmt::format("{}:{}", address, port);
}

std::string baseUrlOf(std::string_view scheme, const std::string& address, int port) {
  return fmt::format("{}://{}", scheme, hostPortOf(address, port));
}

}  // namespace net::parts
