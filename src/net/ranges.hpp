// Byte ranges of HTTP: what a client asks for (Range), what a server says it sent (Content-Range), and which part a
// server should send for a Range header.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace net {

/// The bytes from `first` to `last`, both included, or to the end of the resource when `last` is none.
struct ByteRange {
  std::uint64_t first = 0;
  std::optional<std::uint64_t> last;
  bool operator==(const ByteRange&) const = default;
};

/// The value of a Range header asking for `range`: "bytes=0-32767" or "bytes=100-".
std::string rangeHeaderValue(ByteRange range);

/// A Content-Range header: "bytes 0-99/100", with `total` none for an unknown length ("bytes 0-99/*").
struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::optional<std::uint64_t> total;
  bool operator==(const ContentRange&) const = default;
};

/// Reads a Content-Range header of bytes; none when it is malformed or names another unit.
std::optional<ContentRange> parseContentRange(std::string_view value);

/// Which bytes of a resource a server sends for a request.
struct ServedRange {
  enum class Kind { Whole, Part, Unsatisfiable };
  Kind kind = Kind::Whole;
  std::uint64_t first = 0;
  std::uint64_t length = 0;
  bool operator==(const ServedRange&) const = default;
};

/// The part of a resource of `size` bytes to send for a request's Range header (none when it has none). A header that
/// is malformed, names another unit or asks for several ranges gets the whole resource, as HTTP allows; a range that
/// starts at or past the end is unsatisfiable; a last byte past the end is cut at the end.
ServedRange rangeToServe(std::optional<std::string_view> header, std::uint64_t size);

}  // namespace net
