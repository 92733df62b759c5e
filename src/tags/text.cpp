/*
 * Turns raw tag bytes into UTF-8 and pulls words, numbers and years out of tag text. The decoders
 * build their output one code point at a time through base::text, while the number parsers trim a
 * copy and hand it to std::from_chars. No state is kept between calls. Text that holds no usable
 * number gives an empty optional instead of an exception.
 */
#include "tags/text.hpp"

#include <charconv>
#include <cmath>

#include "base/text.hpp"

namespace tags {
namespace {

void appendCodePoint(std::string& out, std::uint32_t cp) { base::text::appendUtf8(out, static_cast<char32_t>(cp)); }

// A fixed ASCII set, so the answer does not depend on the locale, and a negative char is harmless
// here, unlike with std::isspace.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string latin1ToUtf8(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  // A Latin-1 byte value is its code point: 0xE9 becomes U+00E9.
  for (auto b : bytes) appendCodePoint(out, b);
  return out;
}

std::string utf16ToUtf8(std::span<const std::uint8_t> bytes, bool bigEndian) {
  std::size_t i = 0;
  // A byte-order mark overrides the caller's `bigEndian` and is skipped, so it does not end up in
  // the text.
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    bigEndian = false;
    i = 2;
  } else if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    bigEndian = true;
    i = 2;
  }
  auto unit = [&](std::size_t at) -> std::uint32_t {
    return bigEndian ? (std::uint32_t(bytes[at]) << 8 | bytes[at + 1])
                     : (std::uint32_t(bytes[at + 1]) << 8 | bytes[at]);
  };
  std::string out;
  // An odd last byte forms no unit and is dropped.
  for (; i + 1 < bytes.size(); i += 2) {
    std::uint32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      const std::uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of 2
        // passes over the low half.
        appendCodePoint(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    appendCodePoint(out, u);
  }
  return out;
}

std::string validUtf8(std::string_view text) { return base::text::repairUtf8(text); }

std::string trim(std::string_view text) {
  std::size_t a = 0, b = text.size();
  while (a < b && isSpace(text[a])) ++a;
  while (b > a && isSpace(text[b - 1])) --b;
  return std::string(text.substr(a, b - a));
}

std::string upperAscii(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::vector<std::string> splitOn(std::string_view text, char separator) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const auto at = text.find(separator, start);
    // Empty pieces are kept: "a::b" split on ':' gives three pieces, and an empty text gives one
    // empty piece.
    out.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return out;
}

std::optional<int> parseInt(std::string_view text) {
  const std::string t = trim(text);
  std::string_view s = t;
  // std::from_chars takes a minus sign but no plus sign.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  int value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Text after the digits is ignored, so "3abc" gives 3; a number too large for int gives nothing.
  if (ec != std::errc() || end == s.data()) return std::nullopt;
  return value;
}

std::optional<double> parseReal(std::string_view text) {
  const std::string t = trim(text);
  std::string_view s = t;
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // std::from_chars also accepts "inf" and "nan", which the finite test turns away.
  if (ec != std::errc() || end == s.data() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<int> leadingYear(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  // "2004-05-01" gives 2004; what follows the four digits is not looked at.
  if (text.size() < i + 4) return std::nullopt;
  int year = 0;
  for (std::size_t k = i; k < i + 4; ++k) {
    if (text[k] < '0' || text[k] > '9') return std::nullopt;
    year = year * 10 + (text[k] - '0');
  }
  return year;
}

std::pair<std::optional<int>, std::optional<int>> numberAndTotal(std::string_view text) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return {parseInt(text), std::nullopt};
  // The halves are parsed apart, so "/12" still gives a total of 12 without a number.
  return {parseInt(text.substr(0, slash)), parseInt(text.substr(slash + 1))};
}

}  // namespace tags
