#include "ui/tag_sheet/sheet_text.hpp"

#include <algorithm>
#include <array>
#include <string>

#include <glib.h>

#include "base/text.hpp"

namespace ui::tag_sheet {

namespace {

std::u32string decoded(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) out.push_back(base::text::decodeAt(text, at));
  return out;
}

std::string encoded(const std::u32string& text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) base::text::appendUtf8(out, c);
  return out;
}

char32_t lower(char32_t c) { return g_unichar_tolower(c); }
char32_t titled(char32_t c) { return g_unichar_totitle(c); }
bool isLetter(char32_t c) { return g_unichar_isalpha(c); }
bool isUpper(char32_t c) { return g_unichar_isupper(c); }
bool isSpace(char32_t c) { return g_unichar_isspace(c); }

/// Words that stay lower case inside a title.
constexpr std::array<std::u32string_view, 21> kMinorWords = {U"a",   U"an",   U"and", U"as",   U"at",  U"but", U"by",
                                                             U"for", U"from", U"in",  U"into", U"of",  U"on",  U"or",
                                                             U"nor", U"the",  U"to",  U"up",   U"via", U"vs",  U"with"};

bool isMinor(const std::u32string& word) {
  std::u32string lowered;
  for (char32_t c : word) lowered.push_back(lower(c));
  for (auto minor : kMinorWords)
    if (lowered == minor) return true;
  return false;
}

/// A word with a capital after its first letter ("BBC", "AC/DC's", "McCartney") is written as its owner meant.
bool hasInnerCapital(const std::u32string& word) {
  bool first = true;
  for (char32_t c : word) {
    if (!isLetter(c)) continue;
    if (!first && isUpper(c)) return true;
    first = false;
  }
  return false;
}

bool hasLowerCase(const std::u32string& text) {
  return std::any_of(text.begin(), text.end(), [](char32_t c) { return g_unichar_islower(c); });
}

/// After these a title starts again.
bool opensPhrase(char32_t c) { return c == U':' || c == U'(' || c == U'[' || c == U'-' || c == U'\u2013'; }

std::u32string titleCase(std::u32string text) {
  // A title all in capitals says nothing about its words: it is taken as lower case.
  if (!hasLowerCase(text))
    for (auto& c : text) c = lower(c);
  // Words are runs without white space; the first and last words, and those after a phrase opener, are capitalised.
  struct Word {
    std::size_t start, end;
  };
  std::vector<Word> words;
  for (std::size_t i = 0; i < text.size();) {
    while (i < text.size() && isSpace(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !isSpace(text[i])) ++i;
    if (i > start) words.push_back({start, i});
  }
  std::u32string out = text;
  bool phraseStart = true;
  for (std::size_t w = 0; w < words.size(); ++w) {
    const auto [start, end] = words[w];
    const std::u32string word = text.substr(start, end - start);
    const bool keep = hasInnerCapital(word);
    const bool capitalise = phraseStart || w + 1 == words.size() || !isMinor(word);
    bool first = true;
    for (std::size_t i = start; i < end; ++i) {
      const char32_t c = text[i];
      if (!isLetter(c)) {
        // A letter after an apostrophe goes on the word ("don't"); after other marks a new part starts ("AC/DC").
        if (c != U'\'' && c != U'\u2019') first = true;
        if (opensPhrase(c)) first = true;
        continue;
      }
      if (first && capitalise)
        out[i] = titled(c);
      else if (keep)
        out[i] = c;
      else
        out[i] = lower(c);
      first = false;
    }
    phraseStart = opensPhrase(text[end - 1]);
  }
  return out;
}

std::u32string sentenceCase(const std::u32string& text) {
  std::u32string out;
  out.reserve(text.size());
  bool seen = false;
  for (char32_t c : text) {
    if (isLetter(c)) {
      out.push_back(seen ? lower(c) : titled(c));
      seen = true;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string flattened(std::string_view cell) {
  std::string out(cell);
  for (auto& c : out)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return out;
}

}  // namespace

std::string casingName(Casing casing) {
  switch (casing) {
    case Casing::title:
      return "Title Case";
    case Casing::sentence:
      return "Sentence case";
    case Casing::upper:
      return "UPPER";
    case Casing::lower:
      return "lower";
  }
  return "";
}

std::string recased(std::string_view text, Casing casing) {
  const auto codes = decoded(text);
  switch (casing) {
    case Casing::title:
      return encoded(titleCase(codes));
    case Casing::sentence:
      return encoded(sentenceCase(codes));
    case Casing::upper:
    case Casing::lower: {
      // The whole text's mapping, which may change its length ("ß" is "SS" in capitals).
      const std::string owned(text);
      const auto length = static_cast<gssize>(owned.size());
      char* mapped =
          casing == Casing::upper ? g_utf8_strup(owned.c_str(), length) : g_utf8_strdown(owned.c_str(), length);
      std::string out(mapped);
      g_free(mapped);
      return out;
    }
  }
  return std::string(text);
}

Replaced replacedIn(std::string_view text, std::string_view find, std::string_view with, bool matchCase) {
  Replaced out{.text = std::string(text)};
  if (find.empty()) return out;
  // Matching runs over code points, each lowered on its own without `matchCase`, so that a match's place in the
  // lowered text is its place in the original.
  const auto codes = decoded(text);
  auto wanted = decoded(find);
  auto haystack = codes;
  if (!matchCase) {
    for (auto& c : haystack) c = lower(c);
    for (auto& c : wanted) c = lower(c);
  }
  const auto replacement = decoded(with);
  std::u32string result;
  std::size_t at = 0;
  while (at < codes.size()) {
    const auto found = haystack.find(wanted, at);
    if (found == std::u32string::npos) break;
    result.append(codes, at, found - at);
    result += replacement;
    at = found + wanted.size();
    ++out.count;
  }
  if (out.count == 0) return out;
  result.append(codes, at, std::u32string::npos);
  out.text = encoded(result);
  return out;
}

std::string tabSeparated(const std::vector<std::vector<std::string>>& cells) {
  std::string out;
  for (std::size_t r = 0; r < cells.size(); ++r) {
    if (r > 0) out += '\n';
    for (std::size_t c = 0; c < cells[r].size(); ++c) {
      if (c > 0) out += '\t';
      out += flattened(cells[r][c]);
    }
  }
  // A last row of one empty cell would end the text with a line break, which a paste takes for the end of the
  // last line: one more keeps the row.
  if (cells.size() > 1 && (cells.back().empty() || (cells.back().size() == 1 && cells.back()[0].empty()))) out += '\n';
  return out;
}

std::vector<std::vector<std::string>> parseTabSeparated(std::string_view text) {
  std::vector<std::vector<std::string>> rows;
  if (text.ends_with("\r\n"))
    text.remove_suffix(2);
  else if (text.ends_with('\n'))
    text.remove_suffix(1);
  if (text.empty()) return rows;
  for (auto line : base::text::split(text, "\n")) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::vector<std::string> cells;
    for (auto cell : base::text::split(line, "\t")) cells.emplace_back(cell);
    rows.push_back(std::move(cells));
  }
  return rows;
}

}  // namespace ui::tag_sheet
