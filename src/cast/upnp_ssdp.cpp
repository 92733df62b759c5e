/*
 * Sends SSDP searches from one UDP socket per local IPv4 address and passes every datagram that
 * comes back to a callback. The GLib main loop watches the sockets, so answers arrive only while
 * the loop runs, which during a search is while the coroutine waits between sends. A search opens
 * its sockets once, sends the same message up to three times and closes them at the end. Closing
 * is allowed from inside the callback, and the order of steps in the read handler depends on that.
 */
#include "cast/upnp_ssdp.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

#include <fmt/format.h>
#include <glib-unix.h>
#include <glib.h>

#include "base/async.hpp"
#include "base/completer.hpp"
#include "base/log.hpp"
#include "base/loop.hpp"
#include "base/text.hpp"

namespace cast {
namespace {

// More than the largest UDP payload over IPv4, 65,507 bytes, so no datagram is cut.
constexpr std::size_t kLargestDatagram = 65536;

bool isSearchAddress(in_addr address) {
  // In host byte order the first octet is the top byte, so the shifts below compare leading
  // octets.
  const auto host = ntohl(address.s_addr);
  const bool loopback = (host >> 24) == 127;
  const bool linkLocal = (host >> 16) == 0xA9FE;  // 169.254.0.0/16
  return !loopback && !linkLocal && host != 0;
}

/// A UDP socket on `address`, port any, sending multicast from that address with a time-to-live of
/// `hops`; -1 when any step fails.
int boundSocket(const std::string& address, unsigned char hops) {
  sockaddr_in at{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {}};
  if (::inet_pton(AF_INET, address.c_str(), &at.sin_addr) != 1) return -1;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  const int off = 0;
  // The chain stops at the first failing call, so errno still names that step. IP_MULTICAST_IF
  // sends the search out on this address's own network; without it the system would choose the
  // interface.
  const bool ok = ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
                  ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &off, sizeof off) == 0 &&
                  ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0 &&
                  ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &hops, sizeof hops) == 0 &&
                  ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &at.sin_addr, sizeof at.sin_addr) == 0;
  if (!ok) {
    // Logged before the close, which could overwrite errno.
    base::log("cast: no search from {}: {}", address, std::strerror(errno));
    ::close(fd);
    return -1;
  }
  return fd;
}

/// The IPv4 addresses of the interfaces that `keep` takes, as texts.
std::vector<std::string> ipv4Addresses(const std::function<bool(const ifaddrs&)>& keep) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) throw std::system_error(errno, std::generic_category(), "listing the networks");
  std::vector<std::string> out;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // An interface may have no address at all, so the null test comes first. `keep` sees IPv4
    // entries only, which its cast to sockaddr_in relies on.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET || !keep(*entry)) continue;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
    out.emplace_back(text);
  }
  ::freeifaddrs(list);
  return out;
}

}  // namespace

std::vector<std::string> interfaceAddresses() {
  return ipv4Addresses([](const ifaddrs&) { return true; });
}

std::vector<std::string> searchAddresses() {
  return ipv4Addresses([](const ifaddrs& entry) {
    return (entry.ifa_flags & IFF_LOOPBACK) == 0 && (entry.ifa_flags & IFF_UP) != 0 &&
           isSearchAddress(reinterpret_cast<const sockaddr_in*>(entry.ifa_addr)->sin_addr);
  });
}

// GLib holds a raw pointer to each Socket, and each Socket one to its State. The sockets are
// therefore separate heap objects, whose addresses stay put when the vector grows, and must live
// until their watch is removed.
struct MulticastSockets::State {
  struct Socket {
    int fd = -1;
    guint watch = 0;
    State* state = nullptr;
  };
  Received received;
  std::vector<std::unique_ptr<Socket>> sockets;

  static gboolean readable(gint fd, GIOCondition, gpointer data) {
    auto* socket = static_cast<Socket*>(data);
    std::string buffer(kLargestDatagram, '\0');
    sockaddr_in from{};
    socklen_t size = sizeof from;
    const auto length = ::recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &size);
    // A failed read, such as one that finds nothing waiting, keeps the watch. A datagram of length
    // zero is not a failure and is passed on as empty text.
    if (length < 0 || from.sin_family != AF_INET) return G_SOURCE_CONTINUE;
    char sender[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &from.sin_addr, sender, sizeof sender);
    buffer.resize(static_cast<std::size_t>(length));
    // The callback may close the sockets: what it reaches stays alive until it returns.
    const auto received = socket->state->received;
    base::detail::runGuarded([&] { received(sender, buffer); });
    // `socket` may be gone by now, so nothing here may touch it. If the callback removed the
    // watch, GLib ignores this answer.
    return G_SOURCE_CONTINUE;
  }

  void close() {
    for (auto& socket : sockets) {
      // The watch goes before the descriptor, or the loop could poll a closed or reused number.
      // Clearing the list makes a second close do nothing, as when the destructor follows an
      // explicit one.
      if (socket->watch != 0) g_source_remove(socket->watch);
      ::close(socket->fd);
    }
    sockets.clear();
  }
};

MulticastSockets::MulticastSockets(const std::vector<std::string>& addresses, Received received, unsigned char hops)
    : state_(std::make_shared<State>()) {
  state_->received = std::move(received);
  for (const auto& address : addresses) {
    const int fd = boundSocket(address, hops);
    // An address that cannot be used is skipped, so size() may be smaller than the list given,
    // even 0.
    if (fd < 0) continue;
    auto socket = std::make_unique<State::Socket>(State::Socket{.fd = fd, .state = state_.get()});
    socket->watch = g_unix_fd_add(fd, G_IO_IN, &State::readable, socket.get());
    state_->sockets.push_back(std::move(socket));
  }
}

MulticastSockets::~MulticastSockets() { close(); }

void MulticastSockets::close() { state_->close(); }

std::size_t MulticastSockets::size() const { return state_->sockets.size(); }

void MulticastSockets::send(const std::string& group, int port, std::string_view bytes) {
  sockaddr_in to{.sin_family = AF_INET, .sin_port = htons(static_cast<std::uint16_t>(port)), .sin_addr = {}};
  if (::inet_pton(AF_INET, group.c_str(), &to.sin_addr) != 1) return;
  // Results are not checked: a failed send on one network does not keep the message from the
  // others.
  for (const auto& socket : state_->sockets)
    ::sendto(socket->fd, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

std::string ssdpMessage(std::string_view target) {
  return fmt::format(
      "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\nST: {}\r\n\r\n", target);
}

std::optional<std::string> ssdpField(std::string_view answer, std::string_view name) {
  for (auto line : base::text::split(answer, "\n")) {
    // The length test guards the index. For "ST" the line "ST: x" matches, while "STX: y" has no
    // colon at position 2. A field with an empty value is passed over and the search goes on.
    if (line.size() <= name.size() || line[name.size()] != ':' || !base::text::asciiStartsWithIgnoringCase(line, name))
      continue;
    line.remove_prefix(name.size() + 1);
    const auto value = base::text::trim(line);
    if (!value.empty()) return std::string(value);
  }
  return std::nullopt;
}

base::Task<> ssdpSearch(std::string target, std::function<void(const std::string&, const std::string&)> answer,
                        base::Duration wait, std::optional<base::Task<>> done) {
  struct Pace {
    bool stopped = false;
    std::optional<base::Completer<>> round;
    // Between rounds there is nothing to complete, so the flag alone tells the loop to stop.
    void end() {
      stopped = true;
      if (round) round->complete();
    }
  };
  auto pace = std::make_shared<Pace>();
  if (done) {
    // The task and the weak pointer are parameters, not captures, because the lambda object is
    // gone once this statement ends. Being weak, the pointer does not keep the pace alive after
    // the search is over.
    base::spawn([](base::Task<> done, std::weak_ptr<Pace> weak) -> base::Task<> {
      co_await base::ignoringFailure(std::move(done));
      if (auto held = weak.lock()) held->end();
    }(std::move(*done), pace));
  }
  // The sockets stay open through all rounds, so a late answer to the first search still arrives
  // in the third. A device may answer each search, so the callback has to cope with repeats.
  MulticastSockets sockets(searchAddresses(),
                           [answer = std::move(answer)](const std::string& sender, std::string_view datagram) {
                             answer(sender, base::text::repairUtf8(datagram));
                           });
  const auto message = ssdpMessage(target);
  // With a wait of 2 s the searches go out at about 0, 0.67 and 1.33 s, and the last round ends at
  // 2 s.
  const auto third = wait / 3;
  // The first search always goes out; a search done early sends no more.
  for (int i = 0; i < 3 && (i == 0 || !pace->stopped); ++i) {
    sockets.send(kSsdpGroup, kSsdpPort, message);
    // If `done` finished before this round existed, its end() had nothing to complete, and waiting
    // would last a full third.
    if (pace->stopped) break;
    pace->round.emplace();
    auto timer = base::after(third, [pace] {
      if (pace->round) pace->round->complete();
    });
    co_await pace->round->task();
  }
  pace->round.reset();
  sockets.close();
}

}  // namespace cast
