/*
 * Works out the "host:port" under which another device can reach a server. `kzShareableAddress`
 * lists the interfaces in a worker and passes the finished list to `kzShareableAddressWith`, which
 * does the choosing. Only a loopback host is replaced; other hosts keep their own name. Where
 * nothing suitable is found, the result falls back to `kzHostAndPort`.
 */
#include "backends/kzserver/share_address.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <glib.h>

#include "base/text.hpp"
#include "base/uri.hpp"
#include "base/worker.hpp"

namespace backends::kzserver {
namespace {

constexpr int kDefaultPort = 3650;
/// Interfaces of virtual machines, containers and their bridges, whose addresses another device cannot reach.
constexpr const char* kVirtualInterfaces =
    "vEthernet|WSL|Hyper-V|Docker|VirtualBox|VMware|vboxnet|^veth|^br-|^virbr|^docker";

// Matches anywhere in the name without letter case, except for the parts anchored with ^:
// "docker0" and "br-12" are virtual, "eth0" is not.
bool isVirtual(const std::string& name) {
  return g_regex_match_simple(kVirtualInterfaces, name.c_str(), G_REGEX_CASELESS, GRegexMatchFlags(0)) != 0;
}

// The colons of an IPv6 host would run into the port's, so "::1" with 3650 becomes "[::1]:3650".
std::string withPort(const std::string& host, int port) {
  return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace

std::optional<std::vector<KzInterface>> kzInterfaces() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  std::vector<KzInterface> out;
  for (auto* each = list; each != nullptr; each = each->ifa_next) {
    // An interface may come without an address, so the pointer is tested before the family is
    // read.
    if (each->ifa_addr == nullptr || each->ifa_addr->sa_family != AF_INET || each->ifa_name == nullptr) continue;
    const auto& address = reinterpret_cast<const sockaddr_in*>(each->ifa_addr)->sin_addr;
    // In host byte order the first octet is on top: 169.254.x.y shifted right by 16 leaves 0xA9FE,
    // as 169 is 0xA9 and 254 is 0xFE.
    const auto host = ntohl(address.s_addr);
    // Loopback (127/8) and link-local (169.254/16) addresses reach nobody else.
    if ((host >> 24) == 127 || (host >> 16) == 0xA9FE) continue;
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &address, text, sizeof text) == nullptr) continue;
    // The system lists one entry per address, so a name seen before gains an address instead of a
    // second interface.
    auto found =
        std::find_if(out.begin(), out.end(), [&](const KzInterface& known) { return known.name == each->ifa_name; });
    if (found == out.end()) found = out.insert(out.end(), KzInterface{.name = each->ifa_name});
    found->addresses.emplace_back(text);
  }
  freeifaddrs(list);
  return out;
}

bool homeNetwork(std::string_view address) {
  std::vector<int> parts;
  for (const auto piece : base::text::split(address, ".")) {
    int value = -1;
    // At most three digits reach `std::stoi`, so it can neither overflow nor meet a sign or a
    // letter.
    if (!piece.empty() && piece.size() <= 3 &&
        std::all_of(piece.begin(), piece.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
      value = std::stoi(std::string(piece));
    parts.push_back(value);
  }
  if (parts.size() != 4) return false;
  return parts[0] == 10 || (parts[0] == 172 && parts[1] >= 16 && parts[1] <= 31) ||
         (parts[0] == 192 && parts[1] == 168);
}

std::string kzHostAndPort(const std::string& base) {
  const auto uri = base::Uri::parse(base);
  if (!uri) return base;
  return withPort(uri->host, uri->port >= 0 ? uri->port : kDefaultPort);
}

std::string kzShareableAddressWith(const std::string& base,
                                   const std::function<std::optional<std::vector<KzInterface>>()>& interfaces) {
  const auto uri = base::Uri::parse(base);
  if (!uri) return base;
  const auto& host = uri->host;
  if (host != "localhost" && host != "127.0.0.1" && host != "::1") return kzHostAndPort(base);
  const int port = uri->port >= 0 ? uri->port : kDefaultPort;
  // An empty function counts as a failed listing, and both lead to the fallback below.
  if (const auto listed = interfaces ? interfaces() : std::nullopt)
    for (const auto& each : *listed) {
      if (isVirtual(each.name)) continue;
      for (const auto& address : each.addresses)
        if (homeNetwork(address)) return withPort(address, port);
    }
  return kzHostAndPort(base);
}

base::Task<std::string> kzShareableAddress(std::string base) {
  auto listed = co_await base::runInWorker([] { return kzInterfaces(); });
  co_return kzShareableAddressWith(base, [listed] { return listed; });
}

}  // namespace backends::kzserver
