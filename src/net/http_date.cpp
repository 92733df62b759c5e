/*
 * Parses HTTP date text with libsoup and converts the result to Unix milliseconds.
 */
#include "net/http_date.hpp"

#include <libsoup/soup.h>
#include <string>

namespace net {

std::optional<std::int64_t> parseHttpDate(std::string_view text) {
  // The parser needs a terminated string, which a view does not promise.
  const std::string copy(text);
  GDateTime* date = soup_date_time_new_from_http_string(copy.c_str());
  if (date == nullptr) return std::nullopt;
  const std::int64_t ms = g_date_time_to_unix(date) * 1000 + g_date_time_get_microsecond(date) / 1000;
  g_date_time_unref(date);
  return ms;
}

}  // namespace net
