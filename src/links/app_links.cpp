/*
 * Picks application links and audio files out of argument lists. linkFromArgs tries parseAppLink
 * on one argument after another, and parseAppLink asks wordOf which action a link names.
 * audioFilesFromArgs compares extensions first and looks at the disk only for names that pass.
 * Input that does not fit is skipped or gives an empty result, without an error.
 */
#include "links/app_links.hpp"

#include <algorithm>
#include <cstdlib>
#include <set>

#include <glib.h>

#include "backends/kzserver/pair_link.hpp"
#include "base/text.hpp"

namespace links {

namespace {

/// The link's word: the first non-empty of its host and path segments, lower-cased.
std::string wordOf(GUri* uri) {
  if (const char* host = g_uri_get_host(uri); host && *host) return base::text::asciiLower(host);
  gchar** segments = g_strsplit(g_uri_get_path(uri), "/", -1);
  std::string word;
  for (gchar** s = segments; *s; ++s) {
    if (**s) {
      gchar* unescaped = g_uri_unescape_string(*s, nullptr);
      // A segment with a broken escape cannot be unescaped and is taken as it stands.
      word = base::text::asciiLower(unescaped ? unescaped : *s);
      g_free(unescaped);
      break;
    }
  }
  g_strfreev(segments);
  return word;
}

}  // namespace

const std::vector<std::string>& audioExtensions() {
  static const std::vector<std::string> extensions = {".flac", ".mp3", ".m4a",  ".mp4", ".aac", ".ogg", ".oga",
                                                      ".opus", ".wav", ".aiff", ".aif", ".ape", ".wma"};
  return extensions;
}

std::vector<std::string> fileManagerExtensions() {
  std::vector<std::string> out;
  // Cutting one character relies on each table entry beginning with its dot.
  for (const auto& extension : audioExtensions()) out.push_back(extension.substr(1));
  return out;
}

std::optional<AppLink> parseAppLink(const std::string& text) {
  const auto link = base::text::trimmed(text);
  // The UTF-8 check must come before g_utf8_strlen, which needs valid text; the limit therefore
  // counts characters, not bytes.
  if (!base::text::asciiStartsWithIgnoringCase(link, "kestrune:") || !g_utf8_validate(link.c_str(), -1, nullptr) ||
      static_cast<std::size_t>(g_utf8_strlen(link.c_str(), -1)) > kLongestLink)
    return std::nullopt;
  GUri* uri = g_uri_parse(link.c_str(), G_URI_FLAGS_NONE, nullptr);
  // The scheme already matched, so a link that cannot be parsed still counts as a plain open link.
  if (!uri) return AppLink{};
  const auto word = wordOf(uri);
  g_uri_unref(uri);
  if (word == "pair" && backends::kzserver::KzPairLink::parse(link))
    return AppLink{.kind = AppLink::Kind::pair, .pairing = link};
  return AppLink{};
}

std::optional<AppLink> linkFromArgs(const std::vector<std::string>& arguments) {
  for (const auto& argument : arguments)
    if (auto link = parseAppLink(argument)) return link;
  return std::nullopt;
}

std::vector<std::string> audioFilesFromArgs(const std::vector<std::string>& arguments) {
  std::vector<std::string> files;
  std::set<std::string> seen;
  gchar* current = g_get_current_dir();
  for (const auto& argument : arguments) {
    // The limit counts accepted files, so skipped arguments do not use it up.
    if (files.size() >= kMostFiles) break;
    if (argument.empty() || argument[0] == '-') continue;
    std::string path = argument;
    if (base::text::asciiStartsWithIgnoringCase(argument, "file:")) {
      gchar* converted = g_filename_from_uri(argument.c_str(), nullptr, nullptr);
      if (!converted) continue;
      path = converted;
      g_free(converted);
    }
    const auto slash = path.find_last_of('/');
    // The extension is sought in the last path part only: "/a.mp3/song" has none, and
    // "/a/Song.FLAC" gives ".flac".
    const auto name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos) continue;
    const auto& known = audioExtensions();
    if (std::find(known.begin(), known.end(), base::text::asciiLower(name.substr(dot))) == known.end()) continue;
    if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS) || g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) continue;
    gchar* absolute = g_canonicalize_filename(path.c_str(), current);
    std::string normalised = absolute;
    g_free(absolute);
    // Paths are compared after normalising, so "a.mp3" and "./a.mp3" are one file; symbolic links
    // are not resolved and count apart.
    if (seen.insert(normalised).second) files.push_back(std::move(normalised));
  }
  g_free(current);
  return files;
}

bool launchedAtLogin(const std::vector<std::string>& arguments) {
  if (std::find(arguments.begin(), arguments.end(), "--at-login") != arguments.end()) return true;
  const char* flag = std::getenv("KESTRUNE_AT_LOGIN");
  return flag && std::string(flag) == "1";
}

}  // namespace links
