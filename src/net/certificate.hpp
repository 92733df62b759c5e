// The public key of a TLS certificate, for servers that are known by a pin of their key rather than trusted through
// a certificate authority (see `HttpClientOptions::certificateCheck`).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace net {

/// The DER bytes of an X.509 certificate's SubjectPublicKeyInfo; none when the certificate cannot be read.
std::optional<std::string> subjectPublicKeyInfo(std::string_view certificateDer);

/// The SHA-256 digest of that SubjectPublicKeyInfo in 64 lower-case hex digits: the usual form of a key pin.
std::optional<std::string> publicKeySha256(std::string_view certificateDer);

}  // namespace net
