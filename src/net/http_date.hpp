// HTTP dates, as servers write them in Retry-After, Date and Last-Modified headers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace net {

/// The time an HTTP date names, in milliseconds since the Unix epoch: the RFC 1123 form ("Sun, 06 Nov 1994
/// 08:49:37 GMT"), the RFC 850 form and the asctime form. None for anything else.
std::optional<std::int64_t> parseHttpDate(std::string_view text);

}  // namespace net
