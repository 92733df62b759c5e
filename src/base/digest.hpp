// Message digests and HMACs over GLib's GChecksum and GHmac, with hexadecimal and base64 forms.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace base {

/// The digests on offer.
enum class DigestKind { md5, sha1, sha256, sha512 };

/// Bytes as a vector; texts are taken as their bytes.
using Bytes = std::vector<std::uint8_t>;

/// The digest of some bytes, raw and in lower-case hexadecimal.
Bytes digest(DigestKind kind, std::string_view bytes);
std::string digestHex(DigestKind kind, std::string_view bytes);

/// The HMAC of a message under a key (MD5, SHA-1, SHA-256 or SHA-512), raw and in lower-case hexadecimal.
Bytes hmac(DigestKind kind, std::string_view key, std::string_view message);
std::string hmacHex(DigestKind kind, std::string_view key, std::string_view message);

/// A digest fed piece by piece, for files and streams.
class Digest {
 public:
  explicit Digest(DigestKind kind);
  ~Digest();
  Digest(Digest&&) noexcept;
  Digest& operator=(Digest&&) noexcept;

  void update(std::string_view bytes);
  void update(std::span<const std::uint8_t> bytes);

  /// The digest of everything fed so far; feeding may not continue afterwards.
  Bytes finish();
  std::string finishHex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// Lower-case hexadecimal of bytes, and back (nothing for an odd length or a character that is not a hex digit).
std::string toHex(std::span<const std::uint8_t> bytes);
std::optional<Bytes> fromHex(std::string_view hex);

/// Standard base64 with padding, and back; decoding is strict (nothing for other characters or a wrong padding).
std::string toBase64(std::span<const std::uint8_t> bytes);
std::string toBase64(std::string_view bytes);
std::optional<Bytes> fromBase64(std::string_view text);

/// The bytes as a text, for APIs that carry bytes in strings.
inline std::string_view asText(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace base
