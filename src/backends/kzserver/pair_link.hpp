// The one-time links a signed-in device offers to add another: "kestrune:pair?id=…&s=…&a=host:port&a=…", carrying
// the server's key, up to eight addresses to try and a secret that works once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace backends::kzserver {

struct KzPairLink {
  /// The server's key, 64 lower-case hex digits.
  std::string id;
  /// 1 to 8 "host:port" texts, in link order.
  std::vector<std::string> addresses;
  std::string secret;

  /// The link a text holds, or none for anything that is not a whole, valid pairing link. Never fails.
  static std::optional<KzPairLink> parse(std::string_view text);
  friend bool operator==(const KzPairLink&, const KzPairLink&) = default;
};

/// Whether a text is a server key: 64 lower-case hex digits.
bool isKzServerKey(std::string_view text);
/// Whether a text is "host:port": a bracketed IPv6 literal, or a name or IPv4 address, and 1 to 5 digits.
bool isKzAddress(std::string_view text);

}  // namespace backends::kzserver
