// A service's answer made of a fuzzer's bytes, written as it comes over the wire without the protocol line: the
// status on the first line, header lines up to an empty line, then the body. A status that is no number reads as
// 200, and input without an empty line is all body.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/http_client.hpp"

namespace fuzzing {

inline net::Response responseOf(const std::uint8_t* data, std::size_t size, std::string url) {
  net::Response response{.status = 200, .url = url, .finalUrl = url};
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto end = text.find("\n\n");
  if (end == std::string_view::npos) {
    response.body = text;
    return response;
  }
  response.body = text.substr(end + 2);
  std::string_view head = text.substr(0, end);
  bool first = true;
  while (!head.empty()) {
    const auto cut = head.find('\n');
    const auto line = head.substr(0, cut);
    head = cut == std::string_view::npos ? std::string_view() : head.substr(cut + 1);
    if (first) {
      first = false;
      int status = 0;
      const auto [at, error] = std::from_chars(line.data(), line.data() + line.size(), status);
      if (error == std::errc() && at == line.data() + line.size()) response.status = status;
      continue;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    auto value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    response.headers.add(std::string(line.substr(0, colon)), std::string(value));
  }
  return response;
}

}  // namespace fuzzing
