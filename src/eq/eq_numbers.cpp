/*
 * Turns doubles into text and typed text into doubles through std::to_chars and std::from_chars,
 * which ignore the locale. The two writers work independently of each other. parseEqNumber first
 * rewrites what people type into a bare form, then has isPlainNumber check all of it, because
 * std::from_chars alone would also take "1e3" or stop quietly at a trailing unit.
 */
#include "eq/eq_numbers.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

namespace eq {

std::string fixedNumber(double value, int decimals) {
  if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
  // The largest double has 309 digits before the point, so the default four decimals fit with room
  // for sign and point. Far more decimals can overflow the buffer, which gives "0".
  std::array<char, 400> buffer{};
  const auto [end, error] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
  if (error != std::errc()) return "0";
  std::string text(buffer.data(), end);
  // Without a point the zeros belong to the whole number: stripping them would turn "1000" into
  // "1". The point also guarantees that the search below finds something.
  if (text.find('.') != std::string::npos) {
    const auto last = text.find_last_not_of('0');
    text.erase(last + 1);
    if (text.back() == '.') text.pop_back();
  }
  // A negative value that rounds to zero keeps its sign, as written by fixed point ("-0.00" becomes "-0").
  if (std::signbit(value) && text.front() != '-') text.insert(text.begin(), '-');
  return text;
}

std::string roundTripNumber(double value) {
  if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
  std::array<char, 64> buffer{};
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  if (error != std::errc()) return "0.0";
  std::string text(buffer.data(), end);
  // The shortest form may be an exponent such as "1e+22", which must not get ".0" appended.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// An optional "-", one to three digits, groups of "," and three digits, then optionally "." and digits.
bool isGroupedNumber(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  size_t lead = 0;
  while (i < text.size() && isDigit(text[i])) ++i, ++lead;
  if (lead < 1 || lead > 3) return false;
  int groups = 0;
  while (i < text.size() && text[i] == ',') {
    // Keeps text[i + 3] inside the text, so "1,00" is refused before its digits are looked at.
    if (i + 4 > text.size()) return false;
    for (size_t k = 1; k <= 3; ++k)
      if (!isDigit(text[i + k])) return false;
    i += 4;
    ++groups;
  }
  if (groups == 0) return false;
  if (i == text.size()) return true;
  if (text[i] != '.') return false;
  ++i;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i)
    if (!isDigit(text[i])) return false;
  return true;
}

// An optional "-", then digits with an optional fraction, or a "." and digits; nothing else.
bool isPlainNumber(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  size_t whole = 0;
  while (i < text.size() && isDigit(text[i])) ++i, ++whole;
  // "-" and empty text have no digits and fail here; ".5" goes on and passes, "5." does not.
  if (i == text.size()) return whole > 0;
  if (text[i] != '.') return false;
  ++i;
  size_t fraction = 0;
  while (i < text.size() && isDigit(text[i])) ++i, ++fraction;
  return i == text.size() && fraction > 0;
}

}  // namespace

std::optional<double> parseEqNumber(std::string_view input, bool hz) {
  std::string text;
  text.reserve(input.size());
  static constexpr std::string_view kMinusSign = "\xE2\x88\x92";
  for (size_t i = 0; i < input.size(); ++i) {
    if (input.substr(i, kMinusSign.size()) == kMinusSign) {
      text += '-';
      // The loop's own ++i steps over the last byte of the sign.
      i += kMinusSign.size() - 1;
      continue;
    }
    const char c = input[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') continue;
    text += c;
  }
  double multiplier = 1;
  const bool kilo = !text.empty() && (text.back() == 'k' || text.back() == 'K');
  if (kilo) {
    text.pop_back();
    multiplier = 1000;
  }
  // Done after the "k" is gone and only once, so "++3" is refused by isPlainNumber.
  if (!text.empty() && text.front() == '+') text.erase(text.begin());
  if (const auto comma = text.find(','); comma != std::string::npos) {
    // With a "k" the comma is a decimal one: "1,250k" is 1.25 * 1000 = 1250. So it is in "1,5",
    // which has no group of three.
    if (hz && !kilo && isGroupedNumber(text)) {
      std::erase(text, ',');
    } else {
      if (text.find('.') != std::string::npos || text.find(',', comma + 1) != std::string::npos) return std::nullopt;
      text[comma] = '.';
    }
  }
  if (!isPlainNumber(text)) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value * multiplier;
}

}  // namespace eq
