/*
 * Wraps one compiled GLib regex: the constructor throws if compilation fails, so a constructed
 * object always has a regex for split to use and the destructor to release.
 */
#include "kz_core/pattern.hpp"

#include <stdexcept>

#include <glib.h>

namespace kz {

Pattern::Pattern(const char* pattern) {
  GError* error = nullptr;
  regex_ = g_regex_new(pattern, GRegexCompileFlags(G_REGEX_RAW | G_REGEX_CASELESS | G_REGEX_OPTIMIZE),
                       GRegexMatchFlags(0), &error);
  if (!regex_) {
    std::string message = error ? error->message : "bad pattern";
    g_clear_error(&error);
    throw std::logic_error("kz::Pattern: " + message);
  }
}

Pattern::~Pattern() { g_regex_unref(regex_); }

std::vector<std::string> Pattern::split(std::string_view text) const {
  std::vector<std::string> out;
  std::size_t start = 0;
  GMatchInfo* match = nullptr;
  g_regex_match_full(regex_, text.data(), gssize(text.size()), 0, GRegexMatchFlags(0), &match, nullptr);
  while (g_match_info_matches(match)) {
    int from = 0, to = 0;
    g_match_info_fetch_pos(match, 0, &from, &to);
    // An empty match neither cuts nor moves start. With "[/;,|]" and "EP/Live" the match at 2..3
    // yields "EP" and sets start to 3, leaving "Live" for the final piece.
    if (to > from) {
      out.emplace_back(text.substr(start, std::size_t(from) - start));
      start = std::size_t(to);
    }
    if (!g_match_info_next(match, nullptr)) break;
  }
  g_match_info_free(match);
  out.emplace_back(text.substr(start));
  return out;
}

}  // namespace kz
