// The tag sheet's text operations as pure functions: recasing a value, finding and replacing in it, and the
// tab-separated form of a block of cells that copy and paste exchange with other programs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ui::tag_sheet {

enum class Casing { title, sentence, upper, lower };

/// The menu's name of a casing ("Title Case", "Sentence case", "UPPER", "lower").
std::string casingName(Casing casing);

/// The text in that casing. Title Case capitalises every word but the short joining ones ("of", "the", "and" …)
/// inside a title, and the word after a colon, a dash or an opening bracket; Sentence case capitalises the first
/// letter only. Every other letter is lowered, except in Title Case, where a word with a capital after its first
/// letter ("AC/DC", "McCartney") stays as it is, unless the whole text is in capitals.
std::string recased(std::string_view text, Casing casing);

/// The text with every occurrence of `find` replaced, and how many there were. Without `matchCase` letters match
/// whatever their case. An empty `find` matches nothing.
struct Replaced {
  std::string text;
  int count = 0;
};
Replaced replacedIn(std::string_view text, std::string_view find, std::string_view with, bool matchCase);

/// The cells as tab-separated lines; a tab or line break inside a cell becomes a space. A last row that is one empty
/// cell is followed by a line break, so that it pastes as a row.
std::string tabSeparated(const std::vector<std::vector<std::string>>& cells);

/// The cells of tab-separated text: a line per row ("\r\n" or "\n"), a tab between cells; one final line break is
/// not a row of its own.
std::vector<std::vector<std::string>> parseTabSeparated(std::string_view text);

}  // namespace ui::tag_sheet
