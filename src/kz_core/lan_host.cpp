/*
 * Decides from the text of a host or address, without looking names up, whether it belongs to the
 * local network or to this computer. Hosts are first brought to one plain form, then tested as
 * IPv4, as IPv6 and last as names. Addresses written with dashes inside a host name are unpacked
 * and judged as addresses. The computer's own names and addresses are gathered once into an
 * object, which later answers by comparing plain forms.
 */
#include "kz_core/lan_host.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <glib.h>

#include "base/text.hpp"
#include "base/uri.hpp"
#include "base/worker.hpp"

namespace kz {
namespace {

/// The host lower-cased, without square brackets and a trailing dot.
std::string plainHost(std::string_view host) {
  // The order matters: outer spaces would hide the brackets and the final dot. " [::1] " becomes
  // "::1" and "NAS.local." becomes "nas.local".
  auto h = base::text::trim(host);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  if (!h.empty() && h.back() == '.') h.remove_suffix(1);
  return base::text::asciiLower(h);
}

// Masking the second byte with 0xF0 accepts 172.16 to 172.31: 31 masks to 16, while 32 stays 32
// and is refused.
bool isPrivateV4(const std::uint8_t a[4]) {
  return a[0] == 10 || a[0] == 127 || (a[0] == 172 && (a[1] & 0xF0) == 16) || (a[0] == 192 && a[1] == 168) ||
         (a[0] == 169 && a[1] == 254);
}

// The text must be longer than the ending, so a bare ".local" with no name before it does not
// match.
bool endsWith(std::string_view text, std::string_view end) { return text.size() > end.size() && text.ends_with(end); }

constexpr std::string_view kLanSuffixes[] = {".local", ".lan", ".home.arpa"};

}  // namespace

bool isLanHost(std::string_view rawHost) {
  const std::string host = plainHost(rawHost);
  if (host.empty()) return false;
  std::uint8_t v4[4];
  if (inet_pton(AF_INET, host.c_str(), v4) == 1) return isPrivateV4(v4);
  std::uint8_t v6[16];
  // The address parser does not take a zone, so it is cut off first; without a "%" the whole host
  // is kept.
  const std::string unzoned = host.substr(0, host.find('%'));  // "fe80::1%eth0"
  if (inet_pton(AF_INET6, unzoned.c_str(), v6) == 1) {
    static constexpr std::uint8_t kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static constexpr std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(v6, kLoopback, 16) == 0) return true;
    if (std::memcmp(v6, kMapped, 12) == 0) return isPrivateV4(v6 + 12);
    // Link-local addresses (fe80::/10, first bytes FE 80 to FE BF) and unique local ones
    // (fc00::/7, first byte FC or FD).
    return (v6[0] == 0xFE && (v6[1] & 0xC0) == 0x80) || (v6[0] & 0xFE) == 0xFC;
  }
  // Bytes from 0x80 up are allowed so that names in UTF-8 pass; capitals need no case because the
  // host is already lower-cased.
  const bool nameLike = std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
           (unsigned char)c >= 0x80;
  });
  if (!nameLike) return false;
  if (host == "localhost") return true;
  // A single-label name such as "nas" counts as local.
  if (host.find('.') == std::string::npos) return host.find(':') == std::string::npos;
  for (auto suffix : kLanSuffixes)
    if (endsWith(host, suffix)) return true;
  return false;
}

std::optional<std::string> dashedAddressIn(std::string_view rawHost) {
  const std::string host = plainHost(rawHost);
  std::string_view rest = host;
  while (!rest.empty()) {
    const auto dot = rest.find('.');
    const auto label = rest.substr(0, dot);
    // A label such as "192-168-1-20" (perhaps after a prefix: "ip-10-0-0-5").
    std::vector<std::string_view> pieces;
    // Empty pieces are kept, so "10--0-0-5" has a gap that fails the number test below instead of
    // closing up.
    for (std::size_t from = 0;;) {
      auto dash = label.find('-', from);
      pieces.push_back(label.substr(from, dash == std::string_view::npos ? std::string_view::npos : dash - from));
      if (dash == std::string_view::npos) break;
      from = dash + 1;
    }
    for (std::size_t i = 0; i + 4 <= pieces.size(); ++i) {
      std::string dotted;
      bool ok = true;
      for (std::size_t k = 0; k < 4 && ok; ++k) {
        const auto piece = pieces[i + k];
        int value = -1;
        auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        ok = !piece.empty() && piece.size() <= 3 && error == std::errc() && end == piece.data() + piece.size() &&
             value <= 255;
        if (k) dotted += '.';
        dotted += piece;
      }
      if (ok) return dotted;
    }
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return std::nullopt;
}

bool isOnHomeNetwork(std::string_view address) {
  std::string text(base::text::trim(address));
  // A bare "nas:8080" gets a scheme so that it can be parsed as a URI and its host separated from
  // the port.
  if (text.find("://") == std::string::npos) text = "http://" + text;
  const auto uri = base::Uri::parse(text);
  if (!uri || uri->host.empty()) return false;
  // An embedded address decides alone, ahead of the name's ending: "8-8-8-8.local" is not on the
  // home network.
  if (auto embedded = dashedAddressIn(uri->host)) return isLanHost(*embedded);
  return isLanHost(uri->host);
}

// Entries that come out empty are dropped; an empty own name would make a bare ".local" match in
// `has`.
ThisComputer::ThisComputer(std::vector<std::string> names, std::vector<std::string> addresses) {
  for (auto& name : names)
    if (auto plain = plainHost(name); !plain.empty()) names_.push_back(std::move(plain));
  for (auto& address : addresses)
    if (auto plain = plainHost(address); !plain.empty()) addresses_.push_back(std::move(plain));
}

ThisComputer ThisComputer::collect() {
  std::vector<std::string> names = {g_get_host_name()};
  std::vector<std::string> addresses;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    for (auto* each = list; each; each = each->ifa_next) {
      // An interface may be listed without an address, and reading its family would then
      // dereference null.
      if (!each->ifa_addr) continue;
      char buffer[INET6_ADDRSTRLEN] = {};
      const int family = each->ifa_addr->sa_family;
      const void* raw = nullptr;
      if (family == AF_INET) raw = &reinterpret_cast<const sockaddr_in*>(each->ifa_addr)->sin_addr;
      if (family == AF_INET6) raw = &reinterpret_cast<const sockaddr_in6*>(each->ifa_addr)->sin6_addr;
      // Families other than IPv4 and IPv6 leave `raw` null and are skipped. The text is copied out
      // of the buffer, so the list can be freed afterwards.
      if (raw && inet_ntop(family, raw, buffer, sizeof buffer)) addresses.emplace_back(buffer);
    }
    freeifaddrs(list);
  }
  return ThisComputer(std::move(names), std::move(addresses));
}

base::Task<ThisComputer> ThisComputer::load() {
  return base::runInWorker([] { return collect(); });
}

bool ThisComputer::has(std::string_view rawHost) const {
  const std::string host = plainHost(rawHost);
  if (host.empty()) return false;
  if (host == "localhost" || host == "::1" || host.starts_with("127.")) return true;
  auto isOwn = [&](std::string_view name) {
    // An own name also matches with one local suffix added: own "nas" accepts "nas.lan". The exact
    // length test keeps "nas.x.lan" from matching.
    for (const auto& list : {&names_, &addresses_})
      for (const auto& own : *list) {
        if (name == own) return true;
        for (auto suffix : kLanSuffixes)
          if (name.size() == own.size() + suffix.size() && name.starts_with(own) && name.ends_with(suffix)) return true;
      }
    return false;
  };
  if (isOwn(host)) return true;
  if (auto embedded = dashedAddressIn(host)) return embedded->starts_with("127.") || isOwn(*embedded);
  return false;
}

}  // namespace kz
