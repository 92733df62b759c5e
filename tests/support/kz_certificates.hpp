// Certificates for the KZ Server stand-in, made with openssl when a test asks: self-signed ones, each with a key of
// its own, and ones signed by a test authority, so that tests can show that only the pinned key counts.
#pragma once

#include <string>

namespace support {

struct KzCertificate {
  /// The certificate followed by its private key, in PEM form, as servers take it.
  std::string pem;
  /// The certificate alone, for openssl's own reading of its key.
  std::string certificateFile;
};

/// A fresh self-signed certificate for 127.0.0.1 on a P-256 key of its own.
KzCertificate freshKzCertificate();
/// A certificate for 127.0.0.1 on a fresh key, signed by a certificate authority made for the test program.
KzCertificate authoritySignedKzCertificate();

/// The pin openssl computes for a certificate file: SHA-256 of its public key in DER form, as 64 hex digits.
std::string opensslPin(const std::string& certificateFile);

}  // namespace support
