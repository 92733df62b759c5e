// Feeds arbitrary bytes as a request head to what the servers read of a request before its handler runs: the
// path, its segments and query, the part of a file its Range header asks for and the head answered for it, and
// the lengths and dates its headers give.
#include "net/fuzz/request_input.hpp"
#include "net/http_date.hpp"
#include "net/ranged_response.hpp"
#include "net/ranges.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto request = fuzzing::requestOf(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!request) return 0;
  request->pathSegments();
  request->queryValue("token");
  for (const std::uint64_t length : {std::uint64_t{0}, std::uint64_t{1000}, std::uint64_t{1} << 40}) {
    net::rangeToServe(request->headers.get("Range"), length);
    net::rangedHead(*request, length, "audio/flac");
  }
  for (const char* name : {"If-Modified-Since", "Date", "Retry-After"})
    if (const auto value = request->headers.get(name)) net::parseHttpDate(*value);
  if (const auto value = request->headers.get("Content-Range")) net::parseContentRange(*value);
  return 0;
}
