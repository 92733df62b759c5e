// The address of a KZ Server to give another device: the server's own host and port, or, for a server on this
// computer, this computer's address on the home network, so that the other device can reach it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/task.hpp"

namespace backends::kzserver {

/// One network interface with its IPv4 addresses, in the system's order.
struct KzInterface {
  std::string name;
  std::vector<std::string> addresses;
};

/// This computer's interfaces with IPv4 addresses, loopback and link-local ones left out; none when they cannot be
/// listed.
std::optional<std::vector<KzInterface>> kzInterfaces();

/// Whether a dotted IPv4 text lies in 10/8, 172.16/12 or 192.168/16.
bool homeNetwork(std::string_view address);

/// "host:port" of the base as another device types it: port 3650 when it names none, an IPv6 host in brackets.
std::string kzHostAndPort(const std::string& base);

/// `kzHostAndPort` of the base; but for localhost, 127.0.0.1 or
/// ::1, the first home-network address of an interface that is not a virtual machine's or a container's bridge,
/// else the host as it is. `interfaces` lists them (the system's own by default).
std::string kzShareableAddressWith(const std::string& base,
                                   const std::function<std::optional<std::vector<KzInterface>>()>& interfaces);
/// The same with the system's interfaces, listed off the UI thread.
base::Task<std::string> kzShareableAddress(std::string base);

}  // namespace backends::kzserver
