// Feeds arbitrary bytes as the certificate a device or a KZ Server presents to the reading of its public key,
// whose digest the program pins.
#include <string_view>

#include "net/certificate.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view der(reinterpret_cast<const char*>(data), size);
  net::subjectPublicKeyInfo(der);
  net::publicKeySha256(der);
  return 0;
}
