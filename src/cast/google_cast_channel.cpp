/*
 * Carries JSON messages to and from a speaker as length-prefixed binary frames over a TLS
 * connection driven by GIO. `connectCastWire` connects and gives back a `TlsWire`, which keeps the
 * digest of the peer's public key for its caller to compare. `castFrame` builds one whole frame as
 * bytes; the wire queues what it is sent and writes one entry at a time. Received bytes reach the
 * listener in whatever pieces they arrive, and `CastFrameReader` joins them into frames and parses
 * each. GIO's callbacks hold the wire weakly, so it can be closed or destroyed while an operation
 * is still running.
 */
#include "cast/google_cast_channel.hpp"

#include <cstdint>
#include <deque>

#include <fmt/format.h>
#include <gio/gio.h>

#include "base/async.hpp"
#include "base/completer.hpp"
#include "base/error.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "net/certificate.hpp"

namespace cast {
namespace {

constexpr auto kConnectLimit = std::chrono::seconds(5);

// Writes seven bits per byte, lowest first, with the top bit set on every byte but the last: 300
// becomes 0xAC 0x02.
void putVarint(std::string& out, std::uint64_t value) {
  while (value > 127) {
    out += static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  out += static_cast<char>(value);
}

// The length counts bytes, not characters, so text outside ASCII needs no special care.
void putText(std::string& out, char tag, std::string_view text) {
  out += tag;
  putVarint(out, text.size());
  out += text;
}

/// The varint at `at`, moving past it; none when it runs past the end.
std::optional<std::uint64_t> takeVarint(std::string_view bytes, std::size_t& at) {
  std::uint64_t value = 0;
  for (int shift = 0; at < bytes.size(); shift += 7) {
    const auto byte = static_cast<std::uint8_t>(bytes[at++]);
    // Bits from the tenth byte on are dropped, as shifting a 64-bit value by 64 or more is
    // undefined; the bytes are still consumed so that `at` ends up after the varint.
    if (shift < 63) value |= std::uint64_t{byte & 0x7Fu} << shift;
    if ((byte & 0x80) == 0) return value;
  }
  return std::nullopt;
}

// ---- the TLS connection ----

class TlsWire : public CastWire, public std::enable_shared_from_this<TlsWire> {
 public:
  TlsWire(GSocketConnection* connection, std::string peerKey)
      : connection_(connection), cancellable_(g_cancellable_new()), peerKey_(std::move(peerKey)) {}
  ~TlsWire() override {
    close();
    g_object_unref(cancellable_);
  }

  void send(std::string bytes) override {
    if (connection_ == nullptr) return;
    // The entry being written stays at the front until `onWritten` removes it, so a size of 1
    // means that no write is running and this one must start it.
    outgoing_.push_back(std::move(bytes));
    if (outgoing_.size() == 1) writeNext();
  }

  void listen(std::function<void(std::string_view)> heard, std::function<void()> gone) override {
    heard_ = std::move(heard);
    gone_ = std::move(gone);
    // Nothing is read before this call. After it one read runs at a time, the next being asked for
    // once the listener has handled the last.
    readNext();
  }

  void close() override {
    // The callbacks go first, so the listener hears nothing after a close, not even `gone`. A
    // second call finds no connection and returns, which lets the destructor call it whatever
    // happened before.
    heard_ = nullptr;
    gone_ = nullptr;
    outgoing_.clear();
    if (connection_ == nullptr) return;
    g_cancellable_cancel(cancellable_);
    // Closing the base socket ends both directions at once, without waiting on a TLS goodbye.
    g_socket_close(g_socket_connection_get_socket(connection_), nullptr);
    g_object_unref(connection_);
    connection_ = nullptr;
  }

  std::string peerKey() const override { return peerKey_; }

 private:
  // What one GIO operation needs until its callback, which deletes it. The buffer lives here
  // because GIO goes on using it even if the wire is destroyed meanwhile.
  struct Call {
    std::weak_ptr<TlsWire> wire;
    std::string bytes;
  };

  GIOStream* stream() const { return G_IO_STREAM(connection_); }

  void readNext() {
    auto* call = new Call{weak_from_this(), std::string(16384, '\0')};
    g_input_stream_read_async(g_io_stream_get_input_stream(stream()), call->bytes.data(), call->bytes.size(),
                              G_PRIORITY_DEFAULT, cancellable_, &TlsWire::onRead, call);
  }

  static void onRead(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    GError* error = nullptr;
    const auto length = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
    if (error != nullptr) g_error_free(error);
    auto wire = call->wire.lock();
    // A read cancelled by `close` still comes back here, after the connection has been given up.
    if (!wire || wire->connection_ == nullptr) return;
    // Zero is the peer's end of stream and a negative length an error; both end the wire.
    if (length <= 0) {
      wire->ended();
      return;
    }
    if (wire->heard_) {
      // Copied, because the listener may close the wire, which clears `heard_` while it is
      // running.
      const auto heard = wire->heard_;
      heard(std::string_view(call->bytes.data(), static_cast<std::size_t>(length)));
    }
    if (wire->connection_ != nullptr) wire->readNext();
  }

  void writeNext() {
    // The bytes are copied out of the queue, as `close` empties it and a running write must not
    // lose its memory.
    auto* call = new Call{weak_from_this(), outgoing_.front()};
    auto* held = call->bytes.data();
    const auto size = call->bytes.size();
    g_output_stream_write_all_async(g_io_stream_get_output_stream(stream()), held, size, G_PRIORITY_DEFAULT,
                                    cancellable_, &TlsWire::onWritten, call);
  }

  static void onWritten(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    GError* error = nullptr;
    const bool ok = g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, nullptr, &error);
    if (error != nullptr) g_error_free(error);
    auto wire = call->wire.lock();
    if (!wire || wire->connection_ == nullptr) return;
    // After a failed write part of a frame may have been sent, so nothing later could be read
    // correctly and the wire ends.
    if (!ok) {
      wire->ended();
      return;
    }
    if (!wire->outgoing_.empty()) wire->outgoing_.pop_front();
    if (!wire->outgoing_.empty()) wire->writeNext();
  }

  void ended() {
    // Moved out first, as `close` clears `gone_`. The listener is told last, when the wire is
    // already closed.
    auto gone = std::move(gone_);
    close();
    if (gone) gone();
  }

  GSocketConnection* connection_;
  GCancellable* cancellable_;
  std::deque<std::string> outgoing_;
  std::function<void(std::string_view)> heard_;
  std::function<void()> gone_;
  std::string peerKey_;
};

/// The digest of the public key in the certificate the connection's peer presented; empty without one.
std::string peerKeyOf(GSocketConnection* connection) {
  GIOStream* stream = G_IO_STREAM(connection);
  // For TLS, GIO hands out a wrapper around the TLS stream, so the certificate has to be asked of
  // the stream inside it.
  if (G_IS_TCP_WRAPPER_CONNECTION(connection))
    stream = g_tcp_wrapper_connection_get_base_io_stream(G_TCP_WRAPPER_CONNECTION(connection));
  if (!G_IS_TLS_CONNECTION(stream)) return {};
  GTlsCertificate* certificate = g_tls_connection_get_peer_certificate(G_TLS_CONNECTION(stream));
  if (certificate == nullptr) return {};
  GByteArray* der = nullptr;
  // Getting the property hands over a reference to the array, released below; the certificate
  // itself stays the connection's.
  g_object_get(certificate, "certificate", &der, nullptr);
  if (der == nullptr) return {};
  auto key = net::publicKeySha256(std::string_view(reinterpret_cast<const char*>(der->data), der->len));
  g_byte_array_unref(der);
  return key.value_or("");
}

struct Connecting {
  base::Completer<std::shared_ptr<CastWire>> done;
};

// No authority signs a device's certificate: its key is checked against the trusted one once connected.
gboolean acceptAny(GTlsConnection*, GTlsCertificate*, GTlsCertificateFlags, gpointer) { return TRUE; }

void onEvent(GSocketClient*, GSocketClientEvent event, GSocketConnectable*, GIOStream* connection, gpointer) {
  // This event comes just before the handshake, so the handler has to be connected now to be asked
  // about the certificate.
  if (event == G_SOCKET_CLIENT_TLS_HANDSHAKING && G_IS_TLS_CLIENT_CONNECTION(connection))
    g_signal_connect(connection, "accept-certificate", G_CALLBACK(acceptAny), nullptr);
}

void onConnected(GObject* client, GAsyncResult* result, gpointer data) {
  // Takes back what `connectCastWire` released. GIO calls this once for every attempt, a cancelled
  // one included, so it is freed on each path.
  std::unique_ptr<Connecting> connecting(static_cast<Connecting*>(data));
  GError* error = nullptr;
  GSocketConnection* connection = g_socket_client_connect_to_host_finish(G_SOCKET_CLIENT(client), result, &error);
  if (connection == nullptr) {
    const std::string message = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    connecting->done.fail(std::make_exception_ptr(std::runtime_error("Can't reach the device: " + message)));
    return;
  }
  // A quiet channel is no failure: the heartbeat's own pings keep it.
  g_socket_set_timeout(g_socket_connection_get_socket(connection), 0);
  // The wire takes over the reference to the connection and gives it back in `close`. The
  // handshake is over by now, so the peer's certificate can be read.
  connecting->done.complete(std::make_shared<TlsWire>(connection, peerKeyOf(connection)));
}

}  // namespace

std::string castFrame(std::string_view destination, std::string_view nameSpace, const base::Json& payload) {
  std::string message;
  // Each tag is the field number times 8 plus its kind, 0 for a varint and 2 for bytes with a
  // length: 0x08 is field 1 as a varint, 0x12 field 2 as text. `parse` takes the tags apart the
  // same way.
  message += '\x08';
  putVarint(message, 0);
  putText(message, '\x12', "sender-0");
  putText(message, '\x1a', destination);
  putText(message, '\x22', nameSpace);
  message += '\x28';
  putVarint(message, 0);
  putText(message, '\x32', base::json::dump(payload));
  // The prefix is four bytes, highest first, and does not count itself: a message of 300 bytes
  // starts with 00 00 01 2C.
  const auto n = static_cast<std::uint32_t>(message.size());
  std::string frame{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                    static_cast<char>(n)};
  return frame + message;
}

std::vector<CastMessage> CastFrameReader::add(std::string_view bytes) {
  buffer_.append(bytes);
  std::vector<CastMessage> out;
  std::size_t at = 0;
  while (buffer_.size() - at >= 4) {
    const std::size_t n = (std::size_t{static_cast<std::uint8_t>(buffer_[at])} << 24) |
                          (std::size_t{static_cast<std::uint8_t>(buffer_[at + 1])} << 16) |
                          (std::size_t{static_cast<std::uint8_t>(buffer_[at + 2])} << 8) |
                          static_cast<std::uint8_t>(buffer_[at + 3]);
    // Checked before waiting for the body, so an excessive length does not make the buffer grow.
    // The throw also loses the messages already read in this call.
    if (n > kCastFrameLimit) {
      buffer_.clear();
      throw CastFrameTooLong();
    }
    // The rest has not arrived: the frame stays in the buffer, prefix included, and is tried again
    // at the next call. With 10 bytes held and a first length of 4, one frame takes 8 and 2 wait.
    if (buffer_.size() - at < n + 4) break;
    if (auto message = parse(std::string_view(buffer_).substr(at + 4, n))) out.push_back(std::move(*message));
    // A frame that does not parse is stepped over as well, so one bad message does not block those
    // behind it.
    at += n + 4;
  }
  buffer_.erase(0, at);
  return out;
}

std::optional<CastMessage> CastFrameReader::parse(std::string_view message) {
  CastMessage out;
  std::string payload;
  std::size_t at = 0;
  while (at < message.size()) {
    const auto key = takeVarint(message, at);
    if (!key) return std::nullopt;
    if ((*key & 7) == 0) {
      // Varint fields are read only to get past them. Every other kind is taken as a length and
      // its bytes.
      if (!takeVarint(message, at)) return std::nullopt;
      continue;
    }
    const auto length = takeVarint(message, at);
    // Compared with what is left rather than added to `at`, so a huge length cannot overflow.
    if (!length || *length > message.size() - at) return std::nullopt;
    const auto value = message.substr(at, static_cast<std::size_t>(*length));
    at += static_cast<std::size_t>(*length);
    switch (*key >> 3) {
      case 2:
        out.source = base::text::repairUtf8(value);
        break;
      case 4:
        out.nameSpace = base::text::repairUtf8(value);
        break;
      case 6:
        payload = base::text::repairUtf8(value);
        break;
      default:
        break;
    }
  }
  auto parsed = base::json::tryParse(payload);
  // A message without a JSON object as its payload gives none, even when its other fields were
  // read.
  if (!parsed || !parsed->is_object()) return std::nullopt;
  out.payload = std::move(*parsed);
  return out;
}

base::Task<std::shared_ptr<CastWire>> connectCastWire(std::string host, int port) {
  GSocketClient* client = g_socket_client_new();
  g_socket_client_set_tls(client, TRUE);
  // Speakers are on the local network: never through the desktop's proxy.
  g_socket_client_set_enable_proxy(client, FALSE);
  g_signal_connect(client, "event", G_CALLBACK(onEvent), nullptr);
  GCancellable* cancellable = g_cancellable_new();
  auto* connecting = new Connecting;
  // Taken before the call starts, as `onConnected` deletes `connecting` when it is through.
  auto done = connecting->done.task();
  g_socket_client_connect_to_host_async(client, host.c_str(), static_cast<guint16>(port), cancellable, onConnected,
                                        connecting);
  std::shared_ptr<CastWire> wire;
  try {
    wire = co_await base::withTimeout(done, kConnectLimit);
  } catch (const base::TimeoutError&) {
    // Makes GIO give up the attempt; `onConnected` still runs afterwards and frees `connecting`.
    // Our references can go now because GIO holds its own while the operation runs.
    g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
    g_object_unref(client);
    throw std::runtime_error(fmt::format("Can't reach the device at {}: no answer in 5 s", host));
  } catch (...) {
    g_object_unref(cancellable);
    g_object_unref(client);
    throw;
  }
  g_object_unref(cancellable);
  g_object_unref(client);
  co_return wire;
}

}  // namespace cast
