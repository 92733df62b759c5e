// Bounds-checked reading of binary structures: every overrun is a ParseError, never a read past the buffer.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tags/audio_metadata.hpp"

namespace tags {

class AudioReader;

/// A malformed structure inside a file; the reader turns it into a MetadataParserException.
class ParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Reads big- or little-endian numbers and runs of bytes from a span, front to back.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> data) : data_(data) {}

  std::size_t remaining() const { return data_.size() - pos_; }
  std::size_t offset() const { return pos_; }
  bool atEnd() const { return pos_ >= data_.size(); }

  std::uint8_t u8() { return take(1)[0]; }
  std::uint16_t be16() { return static_cast<std::uint16_t>(be(2)); }
  std::uint32_t be32() { return static_cast<std::uint32_t>(be(4)); }
  std::uint64_t be64() { return be(8); }
  std::uint32_t le32() {
    auto b = take(4);
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
  }
  std::span<const std::uint8_t> take(std::size_t count) {
    if (count > remaining()) throw ParseError("A length runs past the end of its structure");
    auto out = data_.subspan(pos_, count);
    pos_ += count;
    return out;
  }
  std::string text(std::size_t count) {
    auto b = take(count);
    return std::string(b.begin(), b.end());
  }
  std::span<const std::uint8_t> rest() { return take(remaining()); }
  void skip(std::size_t count) { take(count); }

 private:
  std::uint64_t be(int n) {
    auto b = take(static_cast<std::size_t>(n));
    std::uint64_t v = 0;
    for (auto byte : b) v = v << 8 | byte;
    return v;
  }

  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

inline std::uint32_t readBe32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}
inline std::uint32_t readLe32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}
inline void putBe32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
inline void putLe32(Bytes& out, std::uint32_t v) {
  for (int shift = 0; shift <= 24; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
inline void putText(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }
inline bool startsWith(std::span<const std::uint8_t> b, std::string_view magic, std::size_t at = 0) {
  return b.size() >= at + magic.size() && std::equal(magic.begin(), magic.end(), b.begin() + at,
                                                     [](char c, std::uint8_t u) { return std::uint8_t(c) == u; });
}

/// Exactly `count` bytes at `offset`, or a ParseError when the file is shorter; never allocates more than the file
/// holds, so a lying length cannot ask for gigabytes.
Bytes readAt(AudioReader& reader, std::uint64_t offset, std::uint64_t count);

}  // namespace tags
