/*
 * Turns counts and server addresses into the short texts the sources screens show. The library
 * summary is assembled from an on/off part and an audiobook part, each left out when it would say
 * nothing. Both address functions rely on authorityStart() to recognise a scheme, and only cut
 * text out.
 */
#include "ui/sources/texts.hpp"

#include <cctype>

#include "ui/fx/counted_text.hpp"

namespace sources {

std::string tracksText(std::int64_t count) { return fx::countedText(count, "track", "tracks"); }

std::string filesText(std::int64_t count) { return fx::countedText(count, "file", "files"); }

// With n = 5, off = 2 and books = 1 the result is "3 of 5 libraries on, 1 of audiobooks"; with 3,
// 0 and 3 it is "3 libraries of audiobooks".
std::string libraryCountText(int n, int off, int books) {
  const auto num = [](int v) { return std::to_string(v); };
  std::string first;
  if (off > 0) {
    if (n == 1) {
      first = "library off";
    } else if (off < n) {
      first = num(n - off) + " of " + num(n) + " libraries on";
    } else {
      first = "all " + num(n) + " libraries off";
    }
  } else if (n != 1) {
    first = num(n) + " libraries";
  }
  // With every library off, the audiobook part is dropped and only the "off" wording remains.
  if (books == 0 || off >= n) return first;
  if (books == n && off == 0) return n == 1 ? "audiobooks" : num(n) + " libraries of audiobooks";
  return (first.empty() ? num(n) + " libraries" : first) + ", " + num(books) + " of audiobooks";
}

namespace {

/// Where the scheme's "//" ends, or 0 when the address has no scheme.
std::size_t authorityStart(const std::string& address) {
  const auto mark = address.find("://");
  if (mark == std::string::npos || mark == 0) return 0;
  if (!std::isalpha(static_cast<unsigned char>(address[0]))) return 0;
  for (std::size_t i = 1; i < mark; ++i) {
    const auto c = static_cast<unsigned char>(address[i]);
    if (!std::isalnum(c) && c != '+' && c != '.' && c != '-') return 0;
  }
  return mark + 3;
}

}  // namespace

std::string shownAddress(const std::string& address) {
  const auto start = authorityStart(address);
  auto end = address.find_first_of("/?#", start);
  if (end == std::string::npos) end = address.size();
  const auto at = address.rfind('@', end == 0 ? 0 : end - 1);
  if (at == std::string::npos || at < start || at >= end) return address;
  return address.substr(0, start) + address.substr(at + 1);
}

std::string withoutScheme(const std::string& address) { return address.substr(authorityStart(address)); }

}  // namespace sources
