/*
 * Runs a libsoup web-socket endpoint, either on a server of its own or on the one inside an
 * existing HTTP server. An upgrade first passes `onEarly`, which may refuse it with a status; an
 * accepted one reaches `onSocket`, which records the handshake, keeps the connection and hooks up
 * its signals. The callbacks and the public methods all work on one heap-allocated State, whose
 * address libsoup holds as callback data, so it must stay in place until the handlers are gone.
 * Incoming messages and closings need a running main loop to be seen.
 */
#include "support/stand_in_socket_server.hpp"

#include <algorithm>
#include <libsoup/soup.h>
#include <stdexcept>

#include <fmt/format.h>

namespace support {

struct StandInSocketServer::State {
  std::string path;
  SoupServer* server = nullptr;
  int port = 0;
  bool tls = false;
  bool echo = true;
  std::string greeting;
  // 0 stands for no refusal, as it does in the answer of `admission`.
  int refuseStatus = 0;
  // True when the server belongs to a host, which must go on running after this object is gone.
  bool attached = false;
  std::function<int(const std::string&)> admission;
  int accepted = 0;
  // Each entry holds one reference, taken in `onSocket` and given back in `forget`.
  std::vector<SoupWebsocketConnection*> open;
  std::vector<net::Headers> handshakes;
  std::vector<std::string> received;

  void forget(SoupWebsocketConnection* connection) {
    const auto found = std::find(open.begin(), open.end(), connection);
    if (found == open.end()) return;
    open.erase(found);
    // Removes both the "message" and the "closed" handler, as both carry this State as data; a
    // connection that outlives the State can then no longer call into it. The reference goes last,
    // because it may be the one that keeps the connection alive.
    g_signal_handlers_disconnect_by_data(connection, this);
    g_object_unref(connection);
  }
};

namespace {

using State = StandInSocketServer::State;

// Copies the headers out, since the message belongs to libsoup and tests read the record after the
// handshake is over.
net::Headers headersOf(SoupMessageHeaders* from) {
  net::Headers headers;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, from);
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value) != FALSE) headers.add(name, value);
  return headers;
}

void onEarly(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
  const auto* state = static_cast<State*>(data);
  // A fixed refusal goes first: after `refuseWith(503)` the admission function is not even asked.
  int status = state->refuseStatus;
  if (status == 0 && state->admission) {
    const char* query = g_uri_get_query(soup_server_message_get_uri(message));
    // The query pointer is null for an address without "?", and a std::string cannot be made from
    // null.
    status = state->admission(query != nullptr ? query : "");
  }
  // A status set at this early stage makes libsoup answer with it and skip the web-socket handler,
  // so a refused upgrade appears neither in `accepted` nor in `handshakes`.
  if (status != 0) soup_server_message_set_status(message, static_cast<guint>(status), nullptr);
}

void onSocket(SoupServer*, SoupServerMessage* message, const char*, SoupWebsocketConnection* connection,
              gpointer data) {
  auto* state = static_cast<State*>(data);
  ++state->accepted;
  state->handshakes.push_back(headersOf(soup_server_message_get_request_headers(message)));
  // libsoup drops its own reference after the handler returns, so the connection would end without
  // this one.
  state->open.push_back(static_cast<SoupWebsocketConnection*>(g_object_ref(connection)));
  g_signal_connect(connection, "message",
                   G_CALLBACK(+[](SoupWebsocketConnection* c, gint type, GBytes* bytes, gpointer d) {
                     auto* state = static_cast<State*>(d);
                     gsize size = 0;
                     const auto* start = static_cast<const char*>(g_bytes_get_data(bytes, &size));
                     // An empty message can come with a null pointer. Passing the size keeps zero
                     // bytes inside binary messages.
                     state->received.emplace_back(start != nullptr ? start : "", size);
                     if (state->echo)
                       soup_websocket_connection_send_message(c, static_cast<SoupWebsocketDataType>(type), bytes);
                   }),
                   state);
  g_signal_connect(connection, "closed",
                   G_CALLBACK(+[](SoupWebsocketConnection* c, gpointer d) { static_cast<State*>(d)->forget(c); }),
                   state);
  // Sent after the signals are connected, so that an answer to the greeting is recorded too.
  if (!state->greeting.empty()) soup_websocket_connection_send_text(connection, state->greeting.c_str());
}

}  // namespace

StandInSocketServer::StandInSocketServer(std::string path, const std::string& tlsPem)
    : state_(std::make_unique<State>()) {
  state_->path = std::move(path);
  GTlsCertificate* certificate = nullptr;
  if (!tlsPem.empty()) {
    // The one PEM text holds both certificate and key; -1 says that it ends at its zero byte.
    certificate = g_tls_certificate_new_from_pem(tlsPem.c_str(), -1, nullptr);
    if (certificate == nullptr) throw std::runtime_error("the stand-in socket server's certificate is not valid");
    state_->tls = true;
  }
  state_->server = soup_server_new("tls-certificate", certificate, nullptr);
  // Both handlers are in place before the server listens, so no client can connect and miss them.
  soup_server_add_early_handler(state_->server, state_->path.c_str(), onEarly, state_.get(), nullptr);
  soup_server_add_websocket_handler(state_->server, state_->path.c_str(), nullptr, nullptr, onSocket, state_.get(),
                                    nullptr);
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  // Port 0 lets the system choose a free port; the real number is read back once the server
  // listens.
  GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
  g_object_unref(loopback);
  const gboolean listening =
      soup_server_listen(state_->server, address,
                         state_->tls ? SOUP_SERVER_LISTEN_HTTPS : static_cast<SoupServerListenOptions>(0), nullptr);
  g_object_unref(address);
  if (certificate != nullptr) g_object_unref(certificate);
  if (listening == FALSE) throw std::runtime_error("the stand-in socket server could not listen");
  state_->port = net::listeningPort(state_->server);
}

StandInSocketServer::StandInSocketServer(net::HttpServer& host, std::string path) : state_(std::make_unique<State>()) {
  state_->path = std::move(path);
  state_->attached = true;
  // An own reference, given back in the destructor just like that of a server created here.
  state_->server = static_cast<SoupServer*>(g_object_ref(host.soupServer()));
  state_->port = host.port();
  state_->tls = host.baseUrl().starts_with("https:");
  soup_server_add_early_handler(state_->server, state_->path.c_str(), onEarly, state_.get(), nullptr);
  soup_server_add_websocket_handler(state_->server, state_->path.c_str(), nullptr, nullptr, onSocket, state_.get(),
                                    nullptr);
}

StandInSocketServer::~StandInSocketServer() {
  while (!state_->open.empty()) state_->forget(state_->open.back());
  // On a host's server only the handlers at this path are removed, and its other routes stay. A
  // server of its own is shut down whole.
  if (state_->attached) {
    soup_server_remove_handler(state_->server, state_->path.c_str());
  } else {
    soup_server_disconnect(state_->server);
  }
  g_object_unref(state_->server);
}

std::string StandInSocketServer::url(const std::string& query) const {
  // The query is appended as it stands, so it must bring its own "?".
  return fmt::format("{}://127.0.0.1:{}{}{}", state_->tls ? "wss" : "ws", state_->port, state_->path, query);
}

void StandInSocketServer::setEcho(bool echo) { state_->echo = echo; }

void StandInSocketServer::setGreeting(std::string text) { state_->greeting = std::move(text); }

void StandInSocketServer::refuseWith(int status) { state_->refuseStatus = status; }

void StandInSocketServer::setAdmission(std::function<int(const std::string& query)> admission) {
  state_->admission = std::move(admission);
}

void StandInSocketServer::sendToAll(const std::string& text) {
  // Text ends at its first zero byte; `sendBinaryToAll` passes the size and has no such limit.
  for (auto* connection : state_->open) soup_websocket_connection_send_text(connection, text.c_str());
}

void StandInSocketServer::sendBinaryToAll(const std::string& data) {
  for (auto* connection : state_->open) soup_websocket_connection_send_binary(connection, data.data(), data.size());
}

void StandInSocketServer::closeAll(int code) {
  // Walks over a copy, because the "closed" handler removes entries from `open` and would upset a
  // loop over the list itself.
  for (auto* connection : std::vector(state_->open))
    soup_websocket_connection_close(connection, static_cast<gushort>(code), nullptr);
}

int StandInSocketServer::openCount() const { return static_cast<int>(state_->open.size()); }

int StandInSocketServer::acceptedCount() const { return state_->accepted; }

const std::vector<net::Headers>& StandInSocketServer::handshakes() const { return state_->handshakes; }

const std::vector<std::string>& StandInSocketServer::received() const { return state_->received; }

}  // namespace support
