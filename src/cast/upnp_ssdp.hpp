// Searching the local networks by multicast: one UDP socket on each IPv4 address of the computer, each sending
// from its own address with a time-to-live of 1, and the SSDP search that the UPnP and Sonos searches run over
// them. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/task.hpp"

namespace cast {

/// Every IPv4 address of the computer's interfaces as they are now, loopback and interfaces that are down included.
/// Throws std::system_error when the interfaces cannot be listed.
std::vector<std::string> interfaceAddresses();

/// The computer's IPv4 addresses a multicast search goes out from: neither loopback nor link-local, on interfaces
/// that are up. Throws std::system_error when the interfaces cannot be listed.
std::vector<std::string> searchAddresses();

class MulticastSockets {
 public:
  /// The sender's address and the datagram's bytes.
  using Received = std::function<void(const std::string& sender, std::string_view datagram)>;

  /// Binds one socket on each of `addresses`; an address whose socket cannot be set up is left out. What arrives
  /// on any of them goes to `received` until `close`. Multicast leaves with a time-to-live of `hops`.
  MulticastSockets(const std::vector<std::string>& addresses, Received received, unsigned char hops = 1);
  ~MulticastSockets();
  MulticastSockets(const MulticastSockets&) = delete;
  MulticastSockets& operator=(const MulticastSockets&) = delete;

  /// Sends the bytes to the group and port from every socket; a socket that cannot send is passed over.
  void send(const std::string& group, int port, std::string_view bytes);
  /// Stops listening and closes every socket; nothing is received afterwards.
  void close();
  /// How many sockets are bound.
  std::size_t size() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

/// The SSDP group and port.
inline constexpr const char* kSsdpGroup = "239.255.255.250";
inline constexpr int kSsdpPort = 1900;

/// The M-SEARCH message for a search target.
std::string ssdpMessage(std::string_view target);

/// The value of the header field `name` (without regard to case) of an SSDP answer, trimmed; none when the answer
/// has no such line or it is empty.
std::optional<std::string> ssdpField(std::string_view answer, std::string_view name);

/// Sends the search for `target` three times, a third of `wait` apart, from every search address, handing each
/// answer (the sender's address and the datagram as UTF-8) to `answer`; ends after about `wait`, or once `done`
/// has ended. Fails only when the addresses cannot be listed.
base::Task<> ssdpSearch(std::string target, std::function<void(const std::string&, const std::string&)> answer,
                        base::Duration wait, std::optional<base::Task<>> done = std::nullopt);

}  // namespace cast
