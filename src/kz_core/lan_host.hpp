// Whether a server is on the home network, and whether a host names this computer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/task.hpp"

namespace kz {

/// True for a host on the local network: "localhost", a bare name without dots, names ending ".local", ".lan"
/// or ".home.arpa", IPv4 10/8, 127/8, 172.16/12, 192.168/16 and 169.254/16, IPv6 ::1, fe80::/10 and fc00::/7
/// (an IPv4-mapped IPv6 address by its IPv4 address). Square brackets around an IPv6 address and case are
/// ignored. Never fails.
bool isLanHost(std::string_view host);

/// The IPv4 address that a relay host name embeds with dashes ("192-168-1-20.relay.example" gives
/// "192.168.1.20"), or none.
std::optional<std::string> dashedAddressIn(std::string_view host);

/// True when a server address's host is on the local network (`isLanHost`); a relay host name that embeds a
/// dashed IPv4 address is judged by that address. The address may be a URL or a bare "host:port".
bool isOnHomeNetwork(std::string_view address);

/// This computer's host names and network addresses, for telling whether a host names this computer.
class ThisComputer {
 public:
  ThisComputer() = default;
  ThisComputer(std::vector<std::string> names, std::vector<std::string> addresses);

  /// Reads the host name and every address of the network interfaces. Blocking: run it on a worker.
  static ThisComputer collect();

  /// `collect` on a worker.
  static base::Task<ThisComputer> load();

  /// True when `host` names this computer: "localhost", "::1", an address beginning "127.", one of its names or
  /// addresses (also followed by ".local", ".lan" or ".home.arpa"), or a relay host name that embeds one of its
  /// addresses. Square brackets around an IPv6 address and case are ignored. Never fails.
  bool has(std::string_view host) const;

  const std::vector<std::string>& names() const { return names_; }
  const std::vector<std::string>& addresses() const { return addresses_; }

 private:
  std::vector<std::string> names_;      ///< lower-cased
  std::vector<std::string> addresses_;  ///< lower-cased, without brackets
};

}  // namespace kz
