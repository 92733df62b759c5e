/*
 * Computes message digests and HMACs through GLib, and converts bytes to and from hexadecimal and
 * base64 with loops of its own. A Digest keeps its GChecksum behind a State pointer; update feeds
 * it, and finish reads the result and closes it, so feeding has to come first. The one-shot digest
 * runs that same sequence on a local Digest, and the hex variants pass the raw bytes through
 * toHex. Both decoders give up at the first invalid input and return nothing rather than a partial
 * result.
 */
#include "base/digest.hpp"

#include <stdexcept>

#include <glib.h>

namespace base {
namespace {

GChecksumType checksumType(DigestKind kind) {
  switch (kind) {
    case DigestKind::md5:
      return G_CHECKSUM_MD5;
    case DigestKind::sha1:
      return G_CHECKSUM_SHA1;
    case DigestKind::sha256:
      return G_CHECKSUM_SHA256;
    case DigestKind::sha512:
      return G_CHECKSUM_SHA512;
  }
  // Reached only by a value cast to DigestKind from outside its enumerators.
  throw std::invalid_argument("unknown digest kind");
}

// `kind` must be the one the checksum was made with, since it sizes the buffer: 32 bytes for
// sha256. GLib reads `length` as the room available and sets it to the bytes written.
Bytes checksumBytes(GChecksum* checksum, DigestKind kind) {
  Bytes out(static_cast<size_t>(g_checksum_type_get_length(checksumType(kind))));
  gsize length = out.size();
  g_checksum_get_digest(checksum, out.data(), &length);
  out.resize(length);
  return out;
}

constexpr std::string_view kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The position in the alphabet is the 6-bit value: 'A' is 0, 'a' is 26, '/' is 63. '=' is not in
// it and gives -1, which is how misplaced padding gets rejected.
int base64Value(char c) {
  const size_t at = kBase64Alphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Views the same memory without copying, so the text must outlive the span.
std::span<const std::uint8_t> asBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

// Sole owner of the checksum; a copy would free it twice.
struct Digest::State {
  explicit State(DigestKind digestKind) : kind(digestKind), checksum(g_checksum_new(checksumType(digestKind))) {}
  ~State() { g_checksum_free(checksum); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  DigestKind kind;
  GChecksum* checksum;  // owned
};

Digest::Digest(DigestKind kind) : state_(std::make_unique<State>(kind)) {}
// Defaulted here, where State is complete, because unique_ptr needs that to delete it. A
// moved-from Digest has no state and may only be destroyed or assigned to.
Digest::~Digest() = default;
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;

void Digest::update(std::string_view bytes) { update(asBytes(bytes)); }

void Digest::update(std::span<const std::uint8_t> bytes) {
  // The explicit length lets the data contain zero bytes; GLib takes -1 to mean a nul-terminated
  // string.
  g_checksum_update(state_->checksum, bytes.data(), static_cast<gssize>(bytes.size()));
}

Bytes Digest::finish() { return checksumBytes(state_->checksum, state_->kind); }

std::string Digest::finishHex() { return toHex(finish()); }

Bytes digest(DigestKind kind, std::string_view bytes) {
  Digest digest(kind);
  digest.update(bytes);
  return digest.finish();
}

std::string digestHex(DigestKind kind, std::string_view bytes) { return toHex(digest(kind, bytes)); }

Bytes hmac(DigestKind kind, std::string_view key, std::string_view message) {
  GHmac* state = g_hmac_new(checksumType(kind), reinterpret_cast<const guchar*>(key.data()), key.size());
  g_hmac_update(state, reinterpret_cast<const guchar*>(message.data()), static_cast<gssize>(message.size()));
  // An HMAC is as long as its underlying digest, for example 20 bytes for sha1.
  Bytes out(static_cast<size_t>(g_checksum_type_get_length(checksumType(kind))));
  gsize length = out.size();
  g_hmac_get_digest(state, out.data(), &length);
  g_hmac_unref(state);
  out.resize(length);
  return out;
}

std::string hmacHex(DigestKind kind, std::string_view key, std::string_view message) {
  return toHex(hmac(kind, key, message));
}

std::string toHex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0xF]);
  }
  return out;
}

std::optional<Bytes> fromHex(std::string_view hex) {
  // Empty text passes and yields an empty vector, which is distinct from nullopt.
  if (hex.size() % 2 != 0) return std::nullopt;
  Bytes out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    // Accepts upper and lower case; a non-digit gives -1.
    const int high = g_ascii_xdigit_value(hex[i]), low = g_ascii_xdigit_value(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return out;
}

std::string toBase64(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t left = bytes.size() - i;
    // Packs up to three bytes into 24 bits, with zeros for missing ones; the `left` tests also
    // prevent reading past the end. The single byte 0x4D gives 0x4D0000, whose first two sextets
    // are 19 and 16: "TQ==".
    const std::uint32_t group = std::uint32_t{bytes[i]} << 16 | (left > 1 ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                                (left > 2 ? std::uint32_t{bytes[i + 2]} : 0);
    out.push_back(kBase64Alphabet[group >> 18 & 63]);
    out.push_back(kBase64Alphabet[group >> 12 & 63]);
    out.push_back(left > 1 ? kBase64Alphabet[group >> 6 & 63] : '=');
    out.push_back(left > 2 ? kBase64Alphabet[group & 63] : '=');
  }
  return out;
}

std::string toBase64(std::string_view bytes) { return toBase64(asBytes(bytes)); }

std::optional<Bytes> fromBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Only the last group may be padded, and '=' in third place counts only if the fourth is '='
    // too. "QUI=" has padding 1; "QU=I" has 0, so its '=' fails the lookup below.
    const size_t padding = last ? (text[i + 3] == '=') + (text[i + 2] == '=' && text[i + 3] == '=') : 0;
    std::uint32_t group = 0;
    for (size_t k = 0; k < 4; ++k) {
      const int value = k >= 4 - padding ? 0 : base64Value(text[i + k]);
      if (value < 0) return std::nullopt;
      group = group << 6 | static_cast<std::uint32_t>(value);
    }
    // Bits below the last whole byte must be zero, so that each byte string has one encoding.
    if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0)) return std::nullopt;
    // "QUI=" decodes to the group 0x414200 and, with padding 1, emits 0x41 and 0x42; each cast
    // keeps just the low eight bits.
    out.push_back(static_cast<std::uint8_t>(group >> 16));
    if (padding < 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
    if (padding < 1) out.push_back(static_cast<std::uint8_t>(group));
  }
  return out;
}

}  // namespace base
