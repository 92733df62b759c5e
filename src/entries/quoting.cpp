#include "entries/quoting.hpp"

#include "base/text.hpp"

namespace entries {
namespace {

bool isSafe(const std::string& path) {
  if (path.empty()) return false;
  for (const char c : path) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-' || c == '.' || c == '/' || c == '=' || c == ':' || c == '+' || c == ',' || c == '@' ||
                    c == '%';
    if (!ok) return false;
  }
  return true;
}

std::string doubled(const std::string& text, char c) {
  std::string out;
  for (const char ch : text) {
    out += ch;
    if (ch == c) out += ch;
  }
  return out;
}

/// The text as a key file writes a string value: a backslash doubled, and line breaks and tabs as their escapes, so
/// that the value stays on its line and reads back as it was.
std::string keyFileString(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string execArg(const std::string& path) {
  std::string quoted;
  if (isSafe(path)) {
    quoted = path;
  } else {
    quoted = "\"";
    for (const char c : path) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
      quoted += c;
    }
    quoted += '"';
  }
  return keyFileString(doubled(quoted, '%'));
}

std::string shellArg(const std::string& path) {
  if (isSafe(path)) return path;
  return "'" + base::text::replaceAll(path, "'", "'\\''") + "'";
}

std::string thunarCommand(const std::string& path) { return doubled(shellArg(path), '%') + " %F"; }

std::string xmlEscape(const std::string& text) {
  return base::text::replaceAll(base::text::replaceAll(base::text::replaceAll(text, "&", "&amp;"), "<", "&lt;"), ">",
                                "&gt;");
}

}  // namespace entries
