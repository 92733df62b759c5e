// Writing the program's path into the lines that start it: desktop entries' Exec lines, Thunar's command and a
// shell script.
#pragma once

#include <string>

namespace entries {

/// The path as one argument of an Exec line, written as the key file holds it: bare when it holds only safe
/// characters, else in double quotes with `"`, `` ` ``, `$` and `\` escaped; then every `%` doubled (a lone `%`
/// starts a field code), and every backslash, line break and tab escaped as a key file's string (read before the
/// quoting).
std::string execArg(const std::string& path);

/// The path as one shell word: bare when it holds only safe characters, else in single quotes.
std::string shellArg(const std::string& path);

/// Thunar's command for the path: the shell word with every `%` doubled, and " %F".
std::string thunarCommand(const std::string& path);

/// `&`, `<` and `>` as XML entities.
std::string xmlEscape(const std::string& text);

}  // namespace entries
