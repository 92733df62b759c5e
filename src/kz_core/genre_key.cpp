#include "kz_core/genre_key.hpp"

#include <memory>

#include <glib.h>

namespace kz {
namespace {

bool isLetterOrNumber(gunichar ch) {
  switch (g_unichar_type(ch)) {
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_OTHER_LETTER:
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER:
    case G_UNICODE_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string genreKey(const std::string& text) {
  // The composed form first, so that a name stored decomposed meets its composed twin; then each character
  // lower-cased on its own, which unlike the locale's rules gives the same key on every machine.
  const std::unique_ptr<char, decltype(&g_free)> composed(g_utf8_normalize(text.c_str(), -1, G_NORMALIZE_NFC), &g_free);
  if (!composed) return {};
  std::string out;
  for (const char* p = composed.get(); *p; p = g_utf8_next_char(p)) {
    const gunichar ch = g_unichar_tolower(g_utf8_get_char(p));
    if (ch == '&') {
      out += "and";
    } else if (isLetterOrNumber(ch)) {
      char buffer[6];
      out.append(buffer, static_cast<std::size_t>(g_unichar_to_utf8(ch, buffer)));
    }
  }
  return out;
}

}  // namespace kz
