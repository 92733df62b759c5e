/*
 * Splits joined artist texts into names and builds display lines from lists of names. Two
 * separator patterns serve different needs: a narrow one for reading credits and a wide one for
 * proposing a split to the user. `DistinctNames` does the trimming and the dropping of repeats for
 * `splitNames`, `creditsWith` and `suggestedSplit`, whereas `ArtistRef::split` keeps repeats.
 * `artistLine` and `creditsFor` keep an existing text when it already covers the names, and
 * otherwise join the names themselves.
 */
#include "kz_core/names.hpp"

#include <algorithm>
#include <cstdint>
#include <set>

#include <glib.h>

#include "base/text.hpp"
#include "kz_core/artist_ref.hpp"
#include "kz_core/pattern.hpp"

namespace kz {
namespace {

// The words need white space on both sides, so the "ft" in "Daft Punk" doesn't split it; a
// semicolon splits with or without spaces.
const Pattern& featuringSeparators() {
  static const Pattern pattern(R"(\s+(?:feat\.?|ft\.?|featuring)\s+|\s*;\s*)");
  return pattern;
}

// A comma splits only with white space after it, which keeps "10,000 Maniacs" whole. "/" needs
// none, so "AC/DC" comes apart: good enough for a suggestion, too eager for reading credits.
const Pattern& suggestedSeparators() {
  static const Pattern pattern(R"(\s*[;/+]\s*|\s*,\s+|\s+(?:feat\.?|ft\.?|featuring|with|x|&|and)\s+)");
  return pattern;
}

/// Collects trimmed, non-blank names, leaving out a name equal to an earlier one ignoring case.
class DistinctNames {
 public:
  void add(std::string_view name) {
    auto trimmed = base::text::trim(name);
    if (trimmed.empty()) return;
    // The lower-cased form serves just as the key; the spelling first met is what gets stored.
    if (!seen_.insert(base::text::toLower(trimmed)).second) return;
    names_.emplace_back(trimmed);
  }
  // Empties the names but not `seen_`, so a collector is finished once this is called.
  std::vector<std::string> take() { return std::move(names_); }
  std::size_t size() const { return names_.size(); }

 private:
  std::set<std::string> seen_;
  std::vector<std::string> names_;
};

/// The code point that ends just before byte `at` (0 at the start).
char32_t charBefore(std::string_view text, std::size_t at) {
  if (at == 0) return 0;
  // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte, at most four bytes in
  // all. For "é" (C3 A9) and `at` 2 it starts on A9 and moves to C3.
  std::size_t start = at - 1;
  while (start > 0 && at - start < 4 && (std::uint8_t(text[start]) & 0xC0) == 0x80) --start;
  return base::text::decodeAt(text, start);
}

/// The code point that starts at byte `at` (0 at the end).
char32_t charAt(std::string_view text, std::size_t at) { return at < text.size() ? base::text::decodeAt(text, at) : 0; }

// Zero stands for either end of the text and is no word character, so a name at the very start or
// end still counts as whole.
bool isWordChar(char32_t c) { return c != 0 && g_unichar_isalnum(gunichar(c)); }

}  // namespace

std::vector<std::string> ArtistRef::split(std::string_view text) {
  std::vector<std::string> out;
  for (auto& piece : featuringSeparators().split(text)) {
    auto trimmed = base::text::trim(piece);
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  return out;
}

std::vector<std::string> splitNames(const std::vector<std::string>& texts) {
  static const Pattern semicolons(R"(\s*;\s*)");
  // One collector for all texts, so a name repeated in a later text is dropped too.
  DistinctNames names;
  for (const auto& text : texts)
    for (const auto& piece : semicolons.split(text)) names.add(piece);
  return names.take();
}

bool namesArtist(std::string_view text, std::string_view name) {
  const std::string haystack = base::text::toLower(text);
  const std::string needle = base::text::lowerTrimmed(name);
  // An empty needle would be found at once in any text, so a blank name is ruled out first.
  if (needle.empty()) return false;
  // A hit inside a longer word doesn't end the search: for "art" in "artful art", the hit at 0
  // fails because "f" follows, and the one at 7 succeeds.
  for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) {
    if (!isWordChar(charBefore(haystack, at)) && !isWordChar(charAt(haystack, at + needle.size()))) return true;
  }
  return false;
}

std::string artistLine(const std::vector<std::string>& names, std::optional<std::string_view> current, bool listTag) {
  if (names.empty()) return {};
  if (names.size() == 1) return names.front();
  if (current) {
    // With `listTag`, order and joining words are free, so "A & B" is kept for {A, B}. Without it,
    // that text splits into one piece and becomes "A; B", while "A feat. B" is kept.
    const bool keeps = listTag ? std::all_of(names.begin(), names.end(),
                                             [&](const std::string& name) { return namesArtist(*current, name); })
                               : ArtistRef::split(*current) == names;
    if (keeps) return std::string(*current);
  }
  std::string line;
  for (const auto& name : names) {
    if (!line.empty()) line += "; ";
    line += name;
  }
  return line;
}

std::vector<std::string> creditsWith(const std::vector<std::string>& names, std::string_view name,
                                     const std::vector<std::string>& parts) {
  const std::string replaced = base::text::lowerTrimmed(name);
  DistinctNames out;
  for (const auto& each : names) {
    if (base::text::lowerTrimmed(each) == replaced) {
      // The parts take the place of the replaced name, but one already listed earlier stays where
      // it was: {A, X & Y} with parts {Y, A} gives {A, Y}. Empty `parts` simply remove the name.
      for (const auto& part : parts) out.add(part);
    } else {
      out.add(each);
    }
  }
  return out.take();
}

std::vector<std::string> suggestedSplit(std::string_view name) {
  DistinctNames parts;
  for (const auto& piece : suggestedSeparators().split(name)) parts.add(piece);
  // Counts distinct parts, so "A & a" yields one and the whole name is returned instead.
  if (parts.size() >= 2) return parts.take();
  return {std::string(base::text::trim(name))};
}

ArtistCredits creditsFor(std::string_view text, const std::vector<std::string>& names) {
  if (names.size() < 2) {
    auto pieces = ArtistRef::split(text);
    // A single piece says nothing beyond the line, so the list is left empty.
    if (pieces.size() < 2) pieces.clear();
    return {std::string(text), std::move(pieces)};
  }
  const std::string lowered = base::text::toLower(text);
  // A plain substring test, looser than `namesArtist`, which also wants word boundaries.
  const bool namesAll = std::all_of(names.begin(), names.end(), [&](const std::string& name) {
    return lowered.find(base::text::toLower(name)) != std::string::npos;
  });
  std::string line;
  if (namesAll) {
    line = std::string(text);
  } else {
    for (const auto& name : names) {
      if (!line.empty()) line += ", ";
      line += name;
    }
  }
  return {std::move(line), names};
}

}  // namespace kz
