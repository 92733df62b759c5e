#include <algorithm>

#include "base/text.hpp"

namespace base::text {
namespace {

constexpr char32_t kReplacementChar = 0xFFFD;

}  // namespace

char32_t decodeAt(std::string_view text, size_t& pos) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  size_t length = 0;
  char32_t value = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range allowed for the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    ++pos;
    return kReplacementChar;
  }
  for (size_t k = 1; k < length; ++k) {
    const bool inRange =
        pos + k < text.size() && byte(pos + k) >= (k == 1 ? low : 0x80) && byte(pos + k) <= (k == 1 ? high : 0xBF);
    if (!inRange) {
      pos += k;  // the well-formed beginning of a sequence counts as one ill-formed piece
      return kReplacementChar;
    }
    value = (value << 6) | (byte(pos + k) & 0x3F);
  }
  pos += length;
  return value;
}

void appendUtf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacementChar;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool isValidUtf8(std::string_view bytes) {
  for (size_t pos = 0; pos < bytes.size();) {
    const size_t start = pos;
    if (decodeAt(bytes, pos) == kReplacementChar && bytes.substr(start, pos - start) != kReplacement) return false;
  }
  return true;
}

std::string repairUtf8(std::string_view bytes) {
  if (isValidUtf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for (size_t pos = 0; pos < bytes.size();) appendUtf8(out, decodeAt(bytes, pos));
  return out;
}

std::string_view cutToBytes(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  size_t cut = maxBytes;
  // Step back to the start of the character that the limit falls into (at most three continuation bytes).
  while (cut > 0 && maxBytes - cut < 3 && isContinuationByte(text[cut])) --cut;
  size_t end = cut;
  decodeAt(text, end);
  return text.substr(0, end <= maxBytes ? maxBytes : cut);
}

std::string_view cutToChars(std::string_view text, size_t maxChars) {
  size_t pos = 0;
  for (size_t n = 0; n < maxChars && pos < text.size(); ++n) decodeAt(text, pos);
  return text.substr(0, pos);
}

std::string_view cutToUtf16(std::string_view text, size_t maxUnits) {
  size_t pos = 0, units = 0;
  while (pos < text.size()) {
    size_t next = pos;
    units += decodeAt(text, next) > 0xFFFF ? 2 : 1;
    if (units > maxUnits) break;
    pos = next;
  }
  return text.substr(0, pos);
}

size_t charCount(std::string_view text) {
  size_t n = 0;
  for (size_t pos = 0; pos < text.size(); ++n) decodeAt(text, pos);
  return n;
}

size_t utf16Length(std::string_view text) {
  size_t n = 0;
  for (size_t pos = 0; pos < text.size();) n += decodeAt(text, pos) > 0xFFFF ? 2 : 1;
  return n;
}

std::u16string toUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const char32_t c = decodeAt(text, pos);
    if (c > 0xFFFF) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::string fromUtf16(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else {
      appendUtf8(out, unit);  // a lone surrogate becomes U+FFFD
    }
  }
  return out;
}

int compareUtf16(std::string_view a, std::string_view b) {
  // Code points compare like their UTF-16 units except that everything above U+FFFF (a surrogate pair starting
  // with 0xD800 to 0xDBFF) sorts between U+D7FF and U+E000. The first differing code point decides.
  const auto rank = [](char32_t c) { return c < 0xD800 ? 0 : c > 0xFFFF ? 1 : 2; };
  // Equal bytes are equal units: skip them, then step back to the start of the character the first difference
  // falls in. Every byte that is not a continuation byte starts a character (or an ill-formed piece) in both texts.
  const size_t shorter = std::min(a.size(), b.size());
  size_t start = static_cast<size_t>(std::mismatch(a.begin(), a.begin() + shorter, b.begin()).first - a.begin());
  const auto continues = [](std::string_view text, size_t at) {
    return at < text.size() && isContinuationByte(text[at]);
  };
  for (size_t back = 0; start > 0 && back < 3 && (continues(a, start) || continues(b, start)); ++back) --start;
  size_t i = start, j = start;
  while (i < a.size() && j < b.size()) {
    const char32_t x = decodeAt(a, i), y = decodeAt(b, j);
    if (x == y) continue;
    if (rank(x) != rank(y)) return rank(x) < rank(y) ? -1 : 1;
    return x < y ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

}  // namespace base::text
