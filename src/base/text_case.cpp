#include <algorithm>

#include <glib.h>

#include "base/text.hpp"

namespace base::text {
namespace {

// Where each text comes through GLib, which stops at a NUL: the pieces between NULs are handled one by one.
template <class Fn>
std::string byNulPieces(std::string_view text, Fn fn) {
  const std::vector<std::string_view> pieces = split(text, std::string_view("\0", 1));
  std::string out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out.push_back('\0');
    out += fn(pieces[i]);
  }
  return out;
}

// Whether the code point is a letter, as far as the final-sigma rule needs to know.
bool isCasedLetter(char32_t c) { return g_unichar_isalpha(c) && (g_unichar_islower(c) || g_unichar_isupper(c)); }

}  // namespace

std::string toLower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char32_t previous = 0;
  for (size_t pos = 0; pos < text.size();) {
    const char32_t c = decodeAt(text, pos);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
    } else if (c == 0x0130) {  // capital I with dot above: "i" and a combining dot, whatever the locale
      out.append("i\xCC\x87");
    } else if (c == 0x03A3) {  // capital sigma: final at the end of a word
      size_t peek = pos;
      const bool followedByLetter = pos < text.size() && isCasedLetter(decodeAt(text, peek));
      appendUtf8(out, isCasedLetter(previous) && !followedByLetter ? 0x03C2 : 0x03C3);
    } else {
      appendUtf8(out, g_unichar_tolower(c));
    }
    previous = c;
  }
  return out;
}

std::string foldCase(std::string_view text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return asciiLower(text);
  const std::string valid = repairUtf8(text);
  return byNulPieces(valid, [](std::string_view piece) {
    gchar* folded = g_utf8_casefold(piece.data(), static_cast<gssize>(piece.size()));
    std::string result(folded);
    g_free(folded);
    return result;
  });
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a == b) return true;
  return foldCase(a) == foldCase(b);
}

std::string lowerTrimmed(std::string_view text) { return toLower(trim(text)); }

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

bool asciiEqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
         });
}

bool asciiStartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && asciiEqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

std::string asciiCapitalised(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

}  // namespace base::text
