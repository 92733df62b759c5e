// Feeds arbitrary bytes as a speaker's request to the cast file host, as it reads one: the address it came from
// (also in its IPv4-mapped form) and the part of the file its Range header asks for.
#include "cast/cast_file_host.hpp"
#include "net/fuzz/request_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto request =
      fuzzing::requestOf(std::string_view(reinterpret_cast<const char*>(data), size), "::ffff:192.168.1.20");
  if (!request) return 0;
  cast::plainAddress(request->remoteAddress);
  if (const auto host = request->headers.get("Host")) cast::plainAddress(*host);
  for (const std::uint64_t length : {std::uint64_t{0}, std::uint64_t{1000}, std::uint64_t{1} << 40})
    cast::castRange(request->headers.get("Range"), length);
  return 0;
}
