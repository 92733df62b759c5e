// The server's side of the code exchange, for the KZ Server stand-in and for checking the client against the
// published P-256 vectors: written straight on OpenSSL, apart from the client's own code, so that a fault in one
// is not mirrored in the other.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace support {

using Octets = std::vector<std::uint8_t>;

struct Spake2PartyB {
  struct Keys {
    Octets transcript;
    Octets ke;
    Octets kcA;
    Octets kcB;
    Octets confirmA;
    Octets confirmB;
  };

  /// w of a kept code, as the server derives it: SHA-512(context || 0 || code) mod n, 32 bytes.
  static Octets wOf(std::string_view keptCode, std::string_view context);

  /// pB = y·G + w·N, with y drawn at random unless given.
  Spake2PartyB(Octets w, std::string context, std::string identityA, std::string identityB,
               std::optional<Octets> y = std::nullopt);

  const Octets& message() const { return message_; }
  /// The keys from the client's pA; none when pA is not a point of the curve.
  std::optional<Keys> finish(const Octets& pA) const;

 private:
  Octets w_;
  Octets y_;
  std::string context_;
  std::string identityA_;
  std::string identityB_;
  Octets message_;
};

/// Hex text to bytes and back, for vectors.
Octets octetsOfHex(std::string_view hex);
std::string hexOfOctets(const Octets& bytes);

}  // namespace support
