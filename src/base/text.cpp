/*
 * Trims, splits, joins and squeezes text, and turns real numbers into text and back. Trimming
 * walks whole code points through decodeAt and isWhiteSpace and, like splitting, returns views, so
 * the caller's bytes must outlive the result. Replacing is a split followed by a join.
 */
#include "base/text.hpp"

#include <charconv>

#include <fmt/format.h>

namespace base::text {
namespace {

template <class Piece>
std::string joinPieces(const std::vector<Piece>& pieces, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out.append(separator);
    out.append(pieces[i]);
  }
  return out;
}

}  // namespace

bool isWhiteSpace(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trimStart(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t next = pos;
    // An ill-formed byte decodes to U+FFFD, which is not white space, so trimming stops there and
    // keeps it.
    if (!isWhiteSpace(decodeAt(text, next))) break;
    pos = next;
  }
  return text.substr(pos);
}

std::string_view trimEnd(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    // Backs up over at most three continuation bytes to the last character's start: for "a" and
    // U+3000, end 4 gives start 1.
    size_t start = end - 1;
    while (start > 0 && end - start < 4 && isContinuationByte(text[start])) --start;
    size_t next = start;
    // A decode that stops short of `end` means stray continuation bytes, as in a space followed by
    // 0x80; they are kept.
    if (!isWhiteSpace(decodeAt(text, next)) || next != end) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trimEnd(trimStart(text)); }

std::string trimmed(std::string_view text) { return std::string(trim(text)); }

std::optional<std::string> trimmedOrNone(std::string_view text) {
  auto kept = trim(text);
  if (kept.empty()) return std::nullopt;
  return std::string(kept);
}

std::optional<std::string> trimmedOrNone(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return trimmedOrNone(std::string_view(*text));
}

std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  // An empty separator would match at `start` forever without advancing; the text stays whole, so
  // replaceAll with an empty `from` changes nothing.
  if (separator.empty()) {
    pieces.push_back(text);
    return pieces;
  }
  size_t start = 0;
  for (size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, start)) {
    pieces.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

std::string join(const std::vector<std::string>& pieces, std::string_view separator) {
  return joinPieces(pieces, separator);
}

std::string join(const std::vector<std::string_view>& pieces, std::string_view separator) {
  return joinPieces(pieces, separator);
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  return join(split(text, from), to);
}

std::string squeezeSpaces(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      space = true;
      continue;
    }
    // A run is written only when a later character arrives, which drops it at both ends.
    if (space && !out.empty()) out.push_back(' ');
    space = false;
    out.push_back(c);
  }
  return out;
}

std::string realText(double value) {
  std::string text = fmt::format("{}", value);
  // The "n" catches "nan" and "inf", which must not gain ".0"; 3.0 formats as "3" and does.
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

std::optional<double> parseReal(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    // from_chars takes a minus but no plus, so without this check "+-5" would read as -5.
    if (text.starts_with('-')) return std::nullopt;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing characters ("1.5x") and values out of range ("1e999") give none.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace base::text
