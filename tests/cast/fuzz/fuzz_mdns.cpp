// Feeds arbitrary bytes to the reader of the multicast DNS answers that Google Cast devices send.
#include <string_view>

#include "cast/google_cast_discovery.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view packet(reinterpret_cast<const char*>(data), size);
  cast::googleCastFrom(packet, "192.168.1.30");
  for (std::size_t offset = 0; offset < packet.size() && offset < 64; offset += 7) cast::dnsName(packet, offset);
  return 0;
}
