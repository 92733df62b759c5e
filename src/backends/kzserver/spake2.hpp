// The code exchange's mathematics: SPAKE2 on P-256 with SHA-256, HKDF and HMAC, this program always being the first
// party (A) and the server the second (B). A typed code never travels: both sides turn it into the same scalar w,
// swap one point each and prove to each other with a confirmation that they made the same key.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace backends::kzserver {

using Bytes = std::vector<std::uint8_t>;

/// A peer value that cannot be used: not an uncompressed point, not on the curve, not base64url.
class Spake2FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The text both sides mix into w and the key schedule (26 bytes), and this program's identity (8 bytes).
inline constexpr std::string_view kKzExchangeContext = "KZ Server code exchange v1";
inline constexpr std::string_view kKzClientIdentity = "Kestrune";

/// The keys of a finished exchange.
struct Spake2Keys {
  Bytes transcript;
  /// The shared key; the exchange is only a proof of the code, so nothing uses it.
  Bytes ke;
  Bytes kcA;
  Bytes kcB;

  /// HMAC-SHA256 over the transcript under kcA and under kcB, 32 bytes each.
  Bytes confirmA() const;
  Bytes confirmB() const;
};

/// Fills its span with random bytes; the default draws from OpenSSL's secure source.
using RandomBytes = void (*)(std::span<std::uint8_t> into);

/// One exchange as party A. Not copyable; any thread, one at a time.
class Spake2 {
 public:
  /// w of a kept code: SHA-512 over (context, a zero byte, the code's UTF-8 bytes), reduced modulo the group's
  /// order, as 32 bytes big-endian.
  static Bytes wFrom(std::string_view keptCode, std::string_view context = kKzExchangeContext);

  /// Starts an exchange: draws x (unless one is given, for known answers) and makes pA = w·M + x·G.
  static Spake2 a(const Bytes& w, std::string_view context, std::string_view identityA, std::string_view identityB,
                  std::optional<Bytes> x = std::nullopt, RandomBytes random = nullptr);

  Spake2(Spake2&&) noexcept;
  Spake2& operator=(Spake2&&) noexcept;
  ~Spake2();

  /// pA, uncompressed (65 bytes).
  const Bytes& message() const { return message_; }

  /// The keys from the peer's point pB. Fails with Spake2FormatError "not an uncompressed P-256 point", "not a
  /// point on P-256" or "the exchange came to nothing".
  Spake2Keys finish(std::span<const std::uint8_t> peer) const;

 private:
  struct State;
  explicit Spake2(std::unique_ptr<State> state, Bytes message);
  std::unique_ptr<State> state_;
  Bytes message_;
};

/// base64url without padding, and back with or without it; none for a character outside the alphabet or a length
/// that no encoding has.
std::string toBase64Url(std::span<const std::uint8_t> bytes);
std::optional<Bytes> fromBase64Url(std::string_view text);

/// Whether two byte strings are equal, in time that depends only on their length.
bool sameBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

}  // namespace backends::kzserver
