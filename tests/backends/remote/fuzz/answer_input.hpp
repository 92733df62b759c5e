// Servers' answers made of a fuzzer's bytes, and the failures such an answer is allowed to cause.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "backends/remote/answer.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "kz_core/record_error.hpp"
#include "net/http_client.hpp"

namespace fuzzing {

/// An answer of status 200 from `url`: the first byte picks the character set its Content-Type names (none, UTF-8,
/// single-byte, UTF-16 or one nobody knows), the rest is its body.
inline net::Response answerOf(const std::uint8_t* data, std::size_t size, std::string url) {
  static constexpr std::array<std::string_view, 7> charsets{"",         "utf-8",  "iso-8859-1", "windows-1252",
                                                            "utf-16le", "utf-16", "x-unknown"};
  net::Response response{.status = 200, .url = url, .finalUrl = url};
  if (size == 0) return response;
  if (const auto charset = charsets[data[0] % charsets.size()]; !charset.empty())
    response.headers.set("Content-Type", "application/json; charset=" + std::string(charset));
  response.body.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  return response;
}

/// Runs `read`, letting through only the failures the program turns into a message for the user: an answer that
/// is no JSON or breaks the protocol, or a record that lacks what it must have. Anything else ends the run.
template <class Read>
void tolerating(Read&& read) {
  try {
    read();
  } catch (const base::UserError&) {
  } catch (const base::JsonError&) {
  } catch (const kz::RecordError&) {
  }
}

/// Calls `visit` on each object of the value and of what it holds, a few levels down, as listings nest them
/// ("artists" > "index" > "artist").
inline void eachObject(const base::Json& value, const std::function<void(const base::Json&)>& visit, int depth = 0) {
  if (depth > 4) return;
  if (value.is_object()) visit(value);
  if (value.is_object() || value.is_array())
    for (const auto& inner : value) eachObject(inner, visit, depth + 1);
}

}  // namespace fuzzing
