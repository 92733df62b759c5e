#include "net/certificate.hpp"

#include <cstdint>

#include "base/digest.hpp"

namespace net {
namespace {

constexpr std::uint8_t kSequence = 0x30;
constexpr std::uint8_t kVersionTag = 0xA0;  // [0] EXPLICIT, present from version 2 on

// One DER element: its tag, its content, and the whole element with tag and length.
struct Element {
  std::uint8_t tag = 0;
  std::string_view content;
  std::string_view whole;
};

// Reads the element at `at` and moves past it; none for a malformed or truncated one.
std::optional<Element> readElement(std::string_view in, size_t& at) {
  if (at + 2 > in.size()) return std::nullopt;
  const size_t start = at;
  const auto tag = static_cast<std::uint8_t>(in[at++]);
  if ((tag & 0x1F) == 0x1F) return std::nullopt;  // multi-byte tags do not occur in these places
  size_t length = static_cast<std::uint8_t>(in[at++]);
  if (length & 0x80) {
    const size_t count = length & 0x7F;
    if (count == 0 || count > 4 || at + count > in.size()) return std::nullopt;  // indefinite lengths are not DER
    length = 0;
    for (size_t i = 0; i < count; ++i) length = (length << 8) | static_cast<std::uint8_t>(in[at++]);
  }
  if (length > in.size() - at) return std::nullopt;
  Element element{tag, in.substr(at, length), in.substr(start, at - start + length)};
  at += length;
  return element;
}

}  // namespace

std::optional<std::string> subjectPublicKeyInfo(std::string_view certificateDer) {
  // Certificate ::= SEQUENCE { tbsCertificate, signatureAlgorithm, signature }
  size_t at = 0;
  const auto certificate = readElement(certificateDer, at);
  if (!certificate || certificate->tag != kSequence) return std::nullopt;
  at = 0;
  const auto tbs = readElement(certificate->content, at);
  if (!tbs || tbs->tag != kSequence) return std::nullopt;
  // tbsCertificate ::= SEQUENCE { [0] version OPTIONAL, serialNumber, signature, issuer, validity, subject,
  //                               subjectPublicKeyInfo, ... }
  at = 0;
  auto field = readElement(tbs->content, at);
  if (field && field->tag == kVersionTag) field = readElement(tbs->content, at);
  for (int skipped = 0; field && skipped < 5; ++skipped) field = readElement(tbs->content, at);
  if (!field || field->tag != kSequence) return std::nullopt;
  return std::string(field->whole);
}

std::optional<std::string> publicKeySha256(std::string_view certificateDer) {
  const auto key = subjectPublicKeyInfo(certificateDer);
  if (!key) return std::nullopt;
  return base::digestHex(base::DigestKind::sha256, *key);
}

}  // namespace net
