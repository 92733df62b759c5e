/*
 * Plays the part of a Google Cast device for tests, on a thread of its own: it answers multicast
 * DNS queries, takes TLS connections, and keeps an application, a volume and a queue of media.
 * Bytes from a peer are cut into length-prefixed frames, decoded, and handed to one handler, which
 * records the message, changes the state and replies. A test's calls either read that state, under
 * a mutex or from atomics, or post a command that the device thread runs on its next pass. Each
 * item that starts playing is also requested over HTTP by a short-lived thread. Construction waits
 * until the sockets have been tried, and destruction joins the threads.
 */
#include "support/google_cast_stand_in.hpp"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>
#include <gio/gio.h>

#include "base/uri.hpp"
#include "support/certificate.hpp"

namespace support {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kConnection = "urn:x-cast:com.google.cast.tp.connection";
constexpr const char* kHeartbeat = "urn:x-cast:com.google.cast.tp.heartbeat";
constexpr const char* kReceiver = "urn:x-cast:com.google.cast.receiver";
constexpr const char* kMedia = "urn:x-cast:com.google.cast.media";
// The running application's address on a connection, where "receiver-0" is the device itself.
// Media messages sent to another destination are ignored.
constexpr const char* kTransport = "web-7";
constexpr const char* kSession = "session-7";

// ---- the device's own framing, written apart from the program's ----

void varint(std::string& out, std::uint64_t value) {
  // Seven bits a byte, lowest first, with the high bit set while more follow: 300 becomes AC 02.
  // The test comes at the end so that zero still writes one byte.
  do {
    std::uint8_t byte = value & 0x7F;
    value >>= 7;
    if (value != 0) byte |= 0x80;
    out += static_cast<char>(byte);
  } while (value != 0);
}

void field(std::string& out, int number, const std::string& text) {
  // The key holds the field number above a three-bit wire type, 2 for length-delimited: field 2
  // gives 0x12, field 6 gives 0x32.
  varint(out, static_cast<std::uint64_t>(number << 3 | 2));
  varint(out, text.size());
  out += text;
}

// Puts the size in front as four bytes, highest first; each cast keeps the low eight bits. 70000
// becomes 00 01 11 70.
std::string withLength(const std::string& message) {
  const auto n = static_cast<std::uint32_t>(message.size());
  std::string out{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                  static_cast<char>(n)};
  return out + message;
}

std::string frame(const std::string& source, const std::string& destination, const std::string& nameSpace,
                  const std::string& payload) {
  // The length is passed because the bytes include a zero, at which a plain C string would end.
  // Fields 1 and 5 are varints of value 0, and `decode` skips such fields.
  std::string message = std::string("\x08\x00", 2);
  field(message, 2, source);
  field(message, 3, destination);
  field(message, 4, nameSpace);
  message += std::string("\x28\x00", 2);
  field(message, 6, payload);
  return withLength(message);
}

struct Message {
  std::string source, destination, nameSpace, payload;
};

// Moves `at` past the bytes it reads, also when it fails. It gives nothing when the input ends
// inside a number, or when ten bytes have all said that more follow.
std::optional<std::uint64_t> readVarint(const std::string& bytes, std::size_t& at) {
  std::uint64_t value = 0;
  for (int shift = 0; at < bytes.size() && shift < 64; shift += 7) {
    const auto byte = static_cast<std::uint8_t>(bytes[at++]);
    value |= std::uint64_t{byte & 0x7Fu} << shift;
    if ((byte & 0x80) == 0) return value;
  }
  return std::nullopt;
}

// Keeps the four text fields the device uses and passes over the rest. A repeated field keeps its
// last value, and an absent one stays empty.
std::optional<Message> decode(const std::string& bytes) {
  Message out;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto key = readVarint(bytes, at);
    if (!key) return std::nullopt;
    // Wire type 0 is a bare varint: its value must be read to reach the next key. Other types are
    // taken as length-delimited.
    if ((*key & 7) == 0) {
      if (!readVarint(bytes, at)) return std::nullopt;
      continue;
    }
    const auto length = readVarint(bytes, at);
    // Compared with what is left rather than by adding to `at`, so a huge length cannot wrap round
    // and pass.
    if (!length || *length > bytes.size() - at) return std::nullopt;
    const auto value = bytes.substr(at, *length);
    at += *length;
    if ((*key >> 3) == 2) out.source = value;
    if ((*key >> 3) == 3) out.destination = value;
    if ((*key >> 3) == 4) out.nameSpace = value;
    if ((*key >> 3) == 6) out.payload = value;
  }
  return out;
}

// ---- the DNS answer ----

void u16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value >> 8);
  out += static_cast<char>(value & 0xFF);
}

void label(std::string& out, const std::string& text) {
  out += static_cast<char>(text.size());
  out += text;
}

/// A PTR for the service naming the instance, then its SRV (when asked) and TXT records, their names by pointer.
std::string dnsAnswer(const GoogleCastStandIn::Options& options) {
  // Eleven bytes here and the count added next make the twelve-byte DNS header. That count is of
  // the records after the PTR: SRV and TXT, or TXT alone.
  std::string out("\0\0\x84\0\0\0\0\1\0\0\0", 11);
  out += static_cast<char>(options.announcePort ? 2 : 1);
  label(out, "_googlecast");
  label(out, "_tcp");
  label(out, "local");
  out += '\0';
  u16(out, 12);
  u16(out, 1);
  out += std::string("\0\0\0\x78", 4);
  const auto instance = "Stand-in-" + options.id;
  // The data is the instance's label, one length byte and the text, followed by a two-byte
  // pointer. The id "abc" makes a name of 12 characters and a length of 15.
  u16(out, static_cast<std::uint16_t>(instance.size() + 3));
  // Noted before the label is written, since the later records point back here. The service name
  // and the fixed fields before it put this at offset 46.
  const auto instanceAt = out.size();
  label(out, instance);
  // Points to offset 12, where the service name starts right after the header.
  out += "\xC0\x0C";
  // A DNS name pointer has its top two bits set and the offset in the other fourteen: offset 46
  // gives C0 2E.
  const auto pointer = [&] {
    out += static_cast<char>(0xC0 | (instanceAt >> 8));
    out += static_cast<char>(instanceAt & 0xFF);
  };
  if (options.announcePort) {
    pointer();
    u16(out, 33);
    u16(out, 0x8001);
    out += std::string("\0\0\0\x78", 4);
    // Built apart because its length has to be written in front of it.
    std::string data;
    u16(data, 0);
    u16(data, 0);
    u16(data, static_cast<std::uint16_t>(options.port));
    label(data, "device");
    data += "\xC0\x16";  // "local", the third label of the question's name
    u16(out, static_cast<std::uint16_t>(data.size()));
    out += data;
  }
  pointer();
  u16(out, 16);
  u16(out, 0x8001);
  out += std::string("\0\0\0\x78", 4);
  // Each entry has its own length byte. The last two are a key without a value and a value without
  // a key, which a reader of the record has to cope with.
  std::string texts;
  for (const auto& entry : {"id=" + options.id, "fn=" + options.name, "md=" + options.model, std::string("ca=4101"),
                            std::string("flag"), std::string("=x")})
    label(texts, entry);
  u16(out, static_cast<std::uint16_t>(texts.size()));
  out += texts;
  return out;
}

// Gives a non-blocking IPv4 socket, or -1 when it cannot be bound. The device's loop polls its
// sockets in turn, so none of them may wait. Port 0 lets the system choose one.
int boundTo(const std::string& address, int type, int port) {
  const int fd = ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in at{.sin_family = AF_INET, .sin_port = htons(static_cast<std::uint16_t>(port)), .sin_addr = {}};
  ::inet_pton(AF_INET, address.c_str(), &at.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// What the device thread, the fetching threads and the test share. The mutex guards the records,
// the posted commands and the playback fields the test reads; the peers, the certificate, `hung`
// and `fetchers` belong to the device thread and need no lock.
struct GoogleCastStandIn::State {
  struct Item {
    int itemId;
    std::string contentId;
    double duration;
  };
  struct Peer {
    GIOStream* stream = nullptr;
    // Bytes received that do not yet make a whole frame.
    std::string buffer;
    // Set once the peer has connected to the application itself, not just to the device;
    // `takeOver` sends its CLOSE to these peers.
    std::string appConnected;
  };

  Options options;
  mutable std::mutex mutex;
  std::vector<Received> received;
  std::vector<std::string> fetched;
  std::deque<std::function<void()>> commands;
  // Says that the set-up has ended, well or not; `listening` says whether it succeeded, and is
  // written first so that it is final once this is true.
  std::atomic<bool> ready = false;
  std::atomic<bool> listening = false;
  std::atomic<bool> stop = false;
  std::atomic<int> queries = 0;
  std::atomic<int> queryHops = 0;
  std::atomic<int> connections = 0;
  bool hung = false;
  std::vector<std::thread> fetchers;

  // The device, touched on its thread alone but read by the test under the mutex.
  double level = 0.5;
  std::string app;  // the running application's id
  // Zero until the first LOAD, and then raised by each one that succeeds.
  int mediaSessionId = 0;
  std::vector<Item> items;
  std::size_t current = 0;
  // Goes on counting across loads, so an id from an earlier queue never names a new item.
  int nextItemId = 1;
  std::string playerState = "IDLE";
  std::string idleReason;
  double positionAt = 0;
  Clock::time_point playingSince;
  std::vector<std::unique_ptr<Peer>> peers;
  GTlsCertificate* certificate = nullptr;
  std::thread thread;

  // While playing, the position is worked out from an anchor and not stored: anchored at 10 s and
  // asked 4 s later, it is 14 s. Whatever changes the state or the position must therefore set the
  // anchor anew. Takes no lock itself: callers under the mutex use it.
  double position() const {
    if (playerState != "PLAYING") return positionAt;
    return positionAt + std::chrono::duration<double>(Clock::now() - playingSince).count();
  }

  void run() {
    // Called on this thread before any socket is opened, so what it changes for the thread already
    // holds for them.
    if (options.enter) options.enter();
    certificate = g_tls_certificate_new_from_pem(selfSignedPem().c_str(), -1, nullptr);
    const int dns = boundTo("0.0.0.0", SOCK_DGRAM, 5353);
    ip_mreq join{};
    ::inet_pton(AF_INET, "224.0.0.251", &join.imr_multiaddr);
    ::inet_pton(AF_INET, options.address.c_str(), &join.imr_interface);
    // Makes the system hand over each datagram's time-to-live, which `receive` looks for.
    const int on = 1;
    const bool joined = dns >= 0 && ::setsockopt(dns, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) == 0 &&
                        ::setsockopt(dns, IPPROTO_IP, IP_RECVTTL, &on, sizeof on) == 0;
    // Answers leave from the device's own address, which the query socket, bound to every address,
    // would not ensure.
    const int reply = boundTo(options.address, SOCK_DGRAM, 0);
    const int listener = boundTo(options.address, SOCK_STREAM, options.port);
    listening = joined && reply >= 0 && listener >= 0 && ::listen(listener, 8) == 0;
    ready = true;
    const auto answer = dnsAnswer(options);
    // Each pass takes at most one datagram and one connection, then runs the posted commands, then
    // serves the peers.
    while (!stop) {
      char buffer[2048];
      sockaddr_in sender{};
      const auto [length, hops] = dns >= 0 ? receive(dns, buffer, sizeof buffer, sender) : std::pair{-1L, 0};
      // A datagram must be longer than the bare header. The service's name is looked for as text
      // anywhere in it, without parsing the question.
      if (length > 12 &&
          std::string_view(buffer, static_cast<std::size_t>(length)).find("_googlecast") != std::string_view::npos) {
        ++queries;
        queryHops = hops;
        ::sendto(reply, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&sender), sizeof sender);
      }
      if (const int accepted = listener >= 0 ? ::accept(listener, nullptr, nullptr) : -1; accepted >= 0)
        accept(accepted);
      std::deque<std::function<void()>> now;
      {
        std::lock_guard lock(mutex);
        // Taken out under the lock but run without it, so a test can post more meanwhile.
        now.swap(commands);
      }
      for (auto& command : now) command();
      // A hung device still answers queries, takes connections and runs commands; it just stops
      // reading its peers, and its playback no longer moves on to the next item.
      if (!hung) {
        for (std::size_t i = 0; i < peers.size(); ++i) readFrom(*peers[i]);
        // Dropped peers are removed here and not in `drop`, which may be called while a peer is
        // still in use or the list is being walked.
        std::erase_if(peers, [](const auto& peer) { return peer->stream == nullptr; });
        advance();
      }
      std::this_thread::sleep_for(5ms);
    }
    for (auto& peer : peers) drop(*peer);
    // The fetching threads use this object, so they must end before it goes.
    for (auto& fetcher : fetchers) fetcher.join();
    if (dns >= 0) ::close(dns);
    if (reply >= 0) ::close(reply);
    if (listener >= 0) ::close(listener);
    if (certificate != nullptr) g_object_unref(certificate);
  }

  /// One datagram, its length and the time-to-live it arrived with; -1 when none waits.
  static std::pair<long, int> receive(int fd, char* buffer, std::size_t size, sockaddr_in& sender) {
    iovec part{.iov_base = buffer, .iov_len = size};
    // Aligned because the CMSG macros read the headers in place.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message{.msg_name = &sender,
                   .msg_namelen = sizeof sender,
                   .msg_iov = &part,
                   .msg_iovlen = 1,
                   .msg_control = control,
                   .msg_controllen = sizeof control,
                   .msg_flags = 0};
    const auto length = ::recvmsg(fd, &message, 0);
    int hops = 0;
    if (length >= 0)
      for (auto* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header))
        if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_TTL)
          std::memcpy(&hops, CMSG_DATA(header), sizeof hops);
    return {length, hops};
  }

  void accept(int fd) {
    // Counted before the handshake, so a sender that refuses the certificate counts too.
    ++connections;
    // On success the GSocket owns the descriptor; on failure it is still ours to close.
    GSocket* socket = g_socket_new_from_fd(fd, nullptr);
    if (socket == nullptr) {
      ::close(fd);
      return;
    }
    // The handshake runs on the device's only loop: without a limit, a client that stays silent
    // would stop everything.
    g_socket_set_timeout(socket, 5);
    GSocketConnection* base = g_socket_connection_factory_create_connection(socket);
    g_object_unref(socket);
    GIOStream* tls = g_tls_server_connection_new(G_IO_STREAM(base), certificate, nullptr);
    g_object_unref(base);
    if (tls == nullptr || !g_tls_connection_handshake(G_TLS_CONNECTION(tls), nullptr, nullptr)) {
      if (tls != nullptr) g_object_unref(tls);
      return;
    }
    auto peer = std::make_unique<Peer>();
    peer->stream = tls;
    // Devices ping their senders too.
    sendTo(*peer, "receiver-0", "sender-0", kHeartbeat, {{"type", "PING"}});
    peers.push_back(std::move(peer));
  }

  // Closes the connection but leaves the peer in the list with a null stream. Doing it twice is
  // harmless, and the other methods do nothing on such a peer.
  void drop(Peer& peer) {
    if (peer.stream == nullptr) return;
    g_io_stream_close(peer.stream, nullptr, nullptr);
    g_object_unref(peer.stream);
    peer.stream = nullptr;
  }

  void write(Peer& peer, const std::string& bytes) {
    if (peer.stream == nullptr) return;
    if (!g_output_stream_write_all(g_io_stream_get_output_stream(peer.stream), bytes.data(), bytes.size(), nullptr,
                                   nullptr, nullptr))
      drop(peer);
  }

  void sendTo(Peer& peer, const std::string& source, const std::string& destination, const std::string& nameSpace,
              const base::Json& payload) {
    write(peer, frame(source, destination, nameSpace, base::json::dump(payload)));
  }

  void readFrom(Peer& peer) {
    if (peer.stream == nullptr) return;
    auto* input = G_POLLABLE_INPUT_STREAM(g_io_stream_get_input_stream(peer.stream));
    char chunk[16384];
    while (peer.stream != nullptr) {
      GError* error = nullptr;
      const auto length = g_pollable_input_stream_read_nonblocking(input, chunk, sizeof chunk, nullptr, &error);
      // Nothing more for now: the connection stays, and the bytes gathered so far are looked at
      // below. Any other error, or an end of stream, drops the peer.
      if (length < 0 && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) {
        g_error_free(error);
        break;
      }
      if (error != nullptr) g_error_free(error);
      if (length <= 0) {
        drop(peer);
        return;
      }
      peer.buffer.append(chunk, static_cast<std::size_t>(length));
    }
    // One read may bring several frames or a part of one. The length leaves out its own four
    // bytes: 00 00 01 04 means 260, so 264 must be there.
    while (peer.buffer.size() >= 4) {
      const std::size_t n = (std::size_t{static_cast<std::uint8_t>(peer.buffer[0])} << 24) |
                            (std::size_t{static_cast<std::uint8_t>(peer.buffer[1])} << 16) |
                            (std::size_t{static_cast<std::uint8_t>(peer.buffer[2])} << 8) |
                            static_cast<std::uint8_t>(peer.buffer[3]);
      if (peer.buffer.size() < n + 4) break;
      const auto message = decode(peer.buffer.substr(4, n));
      // Removed whether or not it decodes, so a bad message is skipped and the next one still
      // starts at its length.
      peer.buffer.erase(0, n + 4);
      if (message) handle(peer, *message);
    }
  }

  // Routes a message by its namespace. The mutex is held to the end, replies included, so nothing
  // called from here may take it again; a thread started by `fetch` takes it later, on its own. A
  // payload that is not JSON counts as an empty object and is still recorded.
  void handle(Peer& peer, const Message& message) {
    auto payload = base::json::tryParse(message.payload).value_or(base::Json::object());
    // A message is recorded and takes effect under one lock: a test that finds it received sees what it did.
    std::lock_guard lock(mutex);
    received.push_back({message.destination, message.nameSpace, payload});
    const auto type = base::json::str(payload, "type").value_or("");
    const auto requestId = base::json::integer(payload, "requestId");
    if (message.nameSpace == kHeartbeat) {
      if (type == "PING") sendTo(peer, message.destination, message.source, kHeartbeat, {{"type", "PONG"}});
      return;
    }
    if (message.nameSpace == kConnection) {
      if (type == "CONNECT" && message.destination == kTransport) peer.appConnected = kTransport;
      return;
    }
    if (message.nameSpace == kReceiver) {
      // Launching any other application changes nothing, and the sender sees that from the status
      // it gets back.
      if (type == "LAUNCH" && base::json::str(payload, "appId") == "CC1AD845") app = "CC1AD845";
      if (type == "STOP" && base::json::str(payload, "sessionId") == kSession) app.clear();
      if (type == "SET_VOLUME")
        if (const auto* volume = base::json::object(payload, "volume"))
          level = base::json::number(*volume, "level").value_or(level);
      sendTo(peer, "receiver-0", message.source, kReceiver, receiverStatus(requestId));
      return;
    }
    // Without the media application, as before a launch or after `takeOver`, media messages are
    // recorded but get no answer.
    if (message.nameSpace != kMedia || message.destination != kTransport || app != "CC1AD845") return;
    if (type == "LOAD") {
      const auto* media = base::json::object(payload, "media");
      // Refused before anything is changed, so what was playing goes on.
      if (media == nullptr || !base::json::str(*media, "contentId")) {
        sendTo(peer, kTransport, message.source, kMedia,
               {{"type", "LOAD_FAILED"}, {"reason", "no media"}, {"requestId", requestId.value_or(0)}});
        return;
      }
      // Makes commands for the earlier media invalid: after a second LOAD the session is 2, and a
      // PAUSE naming 1 is refused below.
      ++mediaSessionId;
      items = {
          {nextItemId++, *base::json::str(*media, "contentId"), base::json::number(*media, "duration").value_or(0)}};
      current = 0;
      positionAt = base::json::number(payload, "currentTime").value_or(0);
      playerState = base::json::flag(payload, "autoplay").value_or(true) ? "PLAYING" : "PAUSED";
      playingSince = Clock::now();
      idleReason.clear();
      fetch(items[0].contentId);
    } else if (type == "GET_STATUS") {
    } else if (base::json::integer(payload, "mediaSessionId") != mediaSessionId) {
      // A missing session id is refused like a wrong one; GET_STATUS, handled above, needs none.
      sendTo(
          peer, kTransport, message.source, kMedia,
          {{"type", "INVALID_REQUEST"}, {"reason", "INVALID_MEDIA_SESSION_ID"}, {"requestId", requestId.value_or(0)}});
      return;
    } else if (type == "PLAY" || type == "PAUSE") {
      // Must come before the new anchor time and state, from which `position` would otherwise work
      // out the wrong value. Pausing 4 s after an anchor at 10 s stores 14.
      positionAt = position();
      playingSince = Clock::now();
      playerState = type == "PLAY" ? "PLAYING" : "PAUSED";
    } else if (type == "SEEK") {
      // The player state is left alone: a paused player stays paused at the new place.
      positionAt = base::json::number(payload, "currentTime").value_or(positionAt);
      playingSince = Clock::now();
    } else if (type == "STOP") {
      playerState = "IDLE";
      idleReason = "CANCELLED";
      items.clear();
    } else if (type == "QUEUE_INSERT") {
      // New items go to the end of the queue, and are fetched only when their turn comes.
      if (const auto* list = base::json::array(payload, "items"))
        for (const auto& entry : *list)
          if (const auto* media = base::json::object(entry, "media"))
            items.push_back({nextItemId++, base::json::str(*media, "contentId").value_or(""),
                             base::json::number(*media, "duration").value_or(0)});
    } else if (type == "QUEUE_REMOVE") {
      // The search starts after the current item, so the one playing cannot be removed.
      if (const auto* ids = base::json::array(payload, "itemIds"))
        for (const auto& id : *ids)
          for (std::size_t i = current + 1; i < items.size(); ++i)
            if (id.is_number_integer() && items[i].itemId == id.get<int>()) items.erase(items.begin() + i);
    }
    sendTo(peer, kTransport, message.source, kMedia, mediaStatus(requestId));
  }

  // Lists no application when none runs. A status that answers no request carries the id 0.
  base::Json receiverStatus(std::optional<std::int64_t> requestId) const {
    base::Json status = {{"volume", {{"level", level}, {"muted", false}}}};
    if (!app.empty()) {
      const bool ours = app == "CC1AD845";
      status["applications"] = base::Json::array({{{"appId", app},
                                                   {"displayName", ours ? "Default Media Receiver" : "Other"},
                                                   {"sessionId", ours ? kSession : "other-session"},
                                                   {"transportId", ours ? kTransport : "web-9"}}});
    }
    base::Json out = {{"type", "RECEIVER_STATUS"}, {"status", status}};
    out["requestId"] = requestId.value_or(0);
    return out;
  }

  base::Json mediaStatus(std::optional<std::int64_t> requestId) const {
    base::Json statuses = base::Json::array();
    // Before the first LOAD the list is empty; after a stop or the end, an idle entry remains with
    // its reason.
    if (mediaSessionId > 0) {
      base::Json entry = {
          {"mediaSessionId", mediaSessionId}, {"playerState", playerState}, {"currentTime", position()}};
      if (!idleReason.empty()) entry["idleReason"] = idleReason;
      if (current < items.size() && playerState != "IDLE")
        entry["media"] = {{"contentId", items[current].contentId}, {"duration", items[current].duration}};
      base::Json queue = base::Json::array();
      // Starts at the current item: those already played are no longer listed.
      for (std::size_t i = current; i < items.size(); ++i)
        queue.push_back({{"itemId", items[i].itemId}, {"media", {{"contentId", items[i].contentId}}}});
      entry["items"] = queue;
      statuses.push_back(entry);
    }
    base::Json out = {{"type", "MEDIA_STATUS"}, {"status", statuses}};
    out["requestId"] = requestId.value_or(0);
    return out;
  }

  /// The track's end: on to the next queued item, else idle.
  void advance() {
    std::lock_guard lock(mutex);
    // An item loaded without a duration has 0, so it ends on the next pass. The peers are not told
    // here; they see the change in the next status they get.
    if (playerState != "PLAYING" || current >= items.size() || position() < items[current].duration) return;
    if (current + 1 < items.size()) {
      ++current;
      positionAt = 0;
      playingSince = Clock::now();
      fetch(items[current].contentId);
    } else {
      // Fixes the position at the end, not a few milliseconds past it.
      positionAt = items[current].duration;
      playerState = "IDLE";
      idleReason = "FINISHED";
    }
  }

  /// Fetches the first bytes of `url` from the device's own address, as a player would, recording the status.
  void fetch(const std::string& url) {
    // On its own thread, so a slow server does not hold up the device. The address is copied,
    // because the queue may change meanwhile.
    fetchers.emplace_back([this, url] {
      // Stays 0 when there is no connection or no usable answer.
      int status = 0;
      const auto parsed = base::Uri::parse(url);
      const int fd = boundTo(options.address, SOCK_STREAM, 0);
      if (parsed && fd >= 0) {
        GSocket* socket = g_socket_new_from_fd(fd, nullptr);
        // `boundTo` made the descriptor non-blocking; here connecting and receiving should wait,
        // up to the time limit.
        g_socket_set_blocking(socket, TRUE);
        g_socket_set_timeout(socket, 5);
        // Takes numeric addresses only: a host name gives null, and the fetch is recorded with
        // status 0.
        GSocketAddress* to =
            g_inet_socket_address_new_from_string(parsed->host.c_str(), static_cast<guint>(parsed->effectivePort()));
        const bool connected = to != nullptr && g_socket_connect(socket, to, nullptr, nullptr);
        if (to != nullptr) g_object_unref(to);
        if (connected) {
          auto target = parsed->path.empty() ? std::string("/") : parsed->path;
          if (parsed->query) target += "?" + *parsed->query;
          const auto request = fmt::format(
              "GET {} HTTP/1.1\r\nHost: {}\r\nRange: bytes=0-4095\r\nConnection: close\r\n\r\n", target, parsed->host);
          g_socket_send(socket, request.data(), request.size(), nullptr, nullptr);
          char head[64] = {};
          const auto got = g_socket_receive(socket, head, sizeof head - 1, nullptr, nullptr);
          // The code follows "HTTP/1.1 ", nine characters: "HTTP/1.1 206 Partial" gives 206. The
          // zeroed last byte of `head` ends the text.
          if (got > 12) status = std::atoi(head + 9);
        }
        g_socket_close(socket, nullptr);
        g_object_unref(socket);
      } else if (fd >= 0) {
        ::close(fd);
      }
      std::lock_guard lock(mutex);
      // Entries are in the order the fetches end, which may differ from the order they began.
      fetched.push_back(fmt::format("{} {}", url, status));
    });
  }

  void post(std::function<void()> command) {
    std::lock_guard lock(mutex);
    commands.push_back(std::move(command));
  }
};

// The options and the level are set before the thread starts, so it reads them without a lock.
GoogleCastStandIn::GoogleCastStandIn(Options options) : state_(std::make_unique<State>()) {
  state_->options = std::move(options);
  state_->level = state_->options.level;
  state_->thread = std::thread([state = state_.get()] { state->run(); });
  while (!state_->ready) std::this_thread::sleep_for(5ms);
}

GoogleCastStandIn::~GoogleCastStandIn() {
  state_->stop = true;
  state_->thread.join();
}

bool GoogleCastStandIn::listening() const { return state_->listening; }
int GoogleCastStandIn::queries() const { return state_->queries; }
int GoogleCastStandIn::queryHops() const { return state_->queryHops; }
int GoogleCastStandIn::connections() const { return state_->connections; }

std::vector<GoogleCastStandIn::Received> GoogleCastStandIn::received() const {
  std::lock_guard lock(state_->mutex);
  return state_->received;
}

std::vector<std::string> GoogleCastStandIn::fetched() const {
  std::lock_guard lock(state_->mutex);
  return state_->fetched;
}

std::string GoogleCastStandIn::playerState() const {
  std::lock_guard lock(state_->mutex);
  return state_->playerState;
}

// Still names the last item after it has finished; empty before a LOAD and after a STOP.
std::string GoogleCastStandIn::playing() const {
  std::lock_guard lock(state_->mutex);
  return state_->current < state_->items.size() ? state_->items[state_->current].contentId : std::string();
}

double GoogleCastStandIn::position() const {
  std::lock_guard lock(state_->mutex);
  return state_->position();
}

double GoogleCastStandIn::level() const {
  std::lock_guard lock(state_->mutex);
  return state_->level;
}

// Acts as if another sender had started its own application: peers connected to the old one get a
// CLOSE, then each peer gets a status naming the new one.
void GoogleCastStandIn::takeOver() {
  state_->post([state = state_.get()] {
    state->app = "OTHER";
    for (auto& peer : state->peers) {
      if (!peer->appConnected.empty()) state->sendTo(*peer, kTransport, "sender-0", kConnection, {{"type", "CLOSE"}});
      state->sendTo(*peer, "receiver-0", "*", kReceiver, state->receiverStatus(0));
    }
  });
}

// Ends the present connections; the device goes on listening and takes new ones.
void GoogleCastStandIn::closeAll() {
  state_->post([state = state_.get()] {
    for (auto& peer : state->peers) state->drop(*peer);
  });
}

// Connections stay open but go unanswered, and nothing ends this state.
void GoogleCastStandIn::hang() {
  state_->post([state = state_.get()] { state->hung = true; });
}

// The length in front is true, so it is the size alone that is unusual.
void GoogleCastStandIn::sendOversized() {
  state_->post([state = state_.get()] {
    const std::string big(70000, 'x');
    for (auto& peer : state->peers) state->write(*peer, withLength(big));
  });
}

void GoogleCastStandIn::changeCertificate(std::string pem) {
  // Shared with the command, which sets it even when the text is no certificate; the old one then
  // stays in use.
  auto changed = std::make_shared<std::atomic<bool>>(false);
  state_->post([state = state_.get(), pem = std::move(pem), changed] {
    if (auto* made = g_tls_certificate_new_from_pem(pem.c_str(), -1, nullptr)) {
      if (state->certificate != nullptr) g_object_unref(state->certificate);
      state->certificate = made;
    }
    *changed = true;
  });
  // Connections made after this returns see the new certificate.
  while (!*changed) std::this_thread::sleep_for(5ms);
}

void GoogleCastStandIn::sendMalformed() {
  state_->post([state = state_.get()] {
    // The second field claims 127 bytes (0x7f), but 10 follow. The other two messages are framed
    // correctly, but one payload is not JSON and the other is an array instead of an object.
    std::string runsPast = std::string("\x08\x00\x12\x7f", 4) + "receiver-0";
    for (auto& peer : state->peers) {
      state->write(*peer, withLength(runsPast));
      state->write(*peer, frame("receiver-0", "sender-0", kReceiver, "{not json"));
      state->write(*peer, frame("receiver-0", "sender-0", kReceiver, "[1,2]"));
    }
  });
}

}  // namespace support
