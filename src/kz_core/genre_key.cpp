#include "kz_core/genre_key.hpp"

#include <memory>

#include <glib.h>

namespace kz {

std::string genreKey(const std::string& text) {
  if (!g_utf8_validate(text.c_str(), static_cast<gssize>(text.size()), nullptr)) return {};
  const std::unique_ptr<char, decltype(&g_free)> lower(g_utf8_strdown(text.c_str(), -1), &g_free);
  std::string out;
  for (const char* p = lower.get(); *p; p = g_utf8_next_char(p)) {
    const gunichar ch = g_utf8_get_char(p);
    if (ch == '&') {
      out += "and";
    } else if (g_unichar_isalnum(ch)) {
      char buffer[6];
      out.append(buffer, static_cast<std::size_t>(g_unichar_to_utf8(ch, buffer)));
    }
  }
  return out;
}

}  // namespace kz
