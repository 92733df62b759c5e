/*
 * Turns byte ranges into header text and back, and picks the bytes to serve. Both readers pass
 * every position through one strict digit parser, and each decides what a bad number means: no
 * result for Content-Range, the whole resource for Range. No state is kept between calls.
 */
#include "net/ranges.hpp"

#include <charconv>

#include <fmt/format.h>

#include "base/text.hpp"

namespace net {
namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A whole text of decimal digits; none for anything else (signs, spaces, overflow).
std::optional<std::uint64_t> number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The parse stops at the first non-digit and still reports success, so the end check is what
  // turns down "12x".
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string rangeHeaderValue(ByteRange range) {
  return range.last ? fmt::format("bytes={}-{}", range.first, *range.last) : fmt::format("bytes={}-", range.first);
}

std::optional<ContentRange> parseContentRange(std::string_view value) {
  value = trim(value);
  if (!base::text::asciiStartsWithIgnoringCase(value, "bytes ")) return std::nullopt;
  value = trim(value.substr(6));
  const size_t dash = value.find('-');
  const size_t slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash) return std::nullopt;
  const auto first = number(value.substr(0, dash));
  const auto last = number(value.substr(dash + 1, slash - dash - 1));
  if (!first || !last || *last < *first) return std::nullopt;
  ContentRange range{.first = *first, .last = *last};
  const std::string_view total = value.substr(slash + 1);
  if (total != "*") {
    range.total = number(total);
    // `last` is included, so the total must exceed it: "0-99/100" passes, "0-99/99" does not.
    if (!range.total || *range.total <= *last) return std::nullopt;
  }
  return range;
}

ServedRange rangeToServe(std::optional<std::string_view> header, std::uint64_t size) {
  const ServedRange whole{.kind = ServedRange::Kind::Whole, .first = 0, .length = size};
  if (!header) return whole;
  std::string_view spec = trim(*header);
  if (!base::text::asciiStartsWithIgnoringCase(spec, "bytes=")) return whole;
  spec = trim(spec.substr(6));
  if (spec.find(',') != std::string_view::npos) return whole;
  const size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return whole;
  const std::string_view from = trim(spec.substr(0, dash));
  const std::string_view to = trim(spec.substr(dash + 1));
  const ServedRange unsatisfiable{.kind = ServedRange::Kind::Unsatisfiable};

  if (from.empty()) {
    // A suffix: the last n bytes.
    const auto count = number(to);
    if (!count) return whole;
    if (*count == 0 || size == 0) return unsatisfiable;
    // Capping keeps `size - length` from wrapping: "bytes=-500" of 200 bytes gives all 200 from 0,
    // of 1000 bytes 500 from 500.
    const std::uint64_t length = std::min(*count, size);
    return {.kind = ServedRange::Kind::Part, .first = size - length, .length = length};
  }
  const auto first = number(from);
  if (!first) return whole;
  std::optional<std::uint64_t> last;
  if (!to.empty()) {
    last = number(to);
    // Tested before the size, so a reversed range gets the whole resource even when it starts past
    // the end.
    if (!last || *last < *first) return whole;
  }
  // Must precede the next line: an empty resource leaves here, so `size - 1` cannot wrap. With
  // 1000 bytes, "bytes=900-2000" ends at 999, a length of 100.
  if (*first >= size) return unsatisfiable;
  const std::uint64_t end = last ? std::min(*last, size - 1) : size - 1;
  return {.kind = ServedRange::Kind::Part, .first = *first, .length = end - *first + 1};
}

}  // namespace net
