// Unicode text helpers. Texts are UTF-8 and are cut only between characters; where an order or a stored hash is
// defined on UTF-16 code units, the helpers here do it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base::text {

/// The replacement character U+FFFD, which stands in for bytes that are not UTF-8.
inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

/// Whether a byte continues a character (10xxxxxx) rather than starting one.
inline constexpr bool isContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

/// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool isValidUtf8(std::string_view bytes);

/// The bytes as UTF-8, each ill-formed sequence replaced by U+FFFD. Valid input comes back unchanged.
std::string repairUtf8(std::string_view bytes);

/// Decodes the code point at `pos` and advances `pos` past it; an ill-formed sequence gives U+FFFD and advances by
/// one byte. `pos` must be inside the text.
char32_t decodeAt(std::string_view text, size_t& pos);

/// Appends the UTF-8 form of a code point (an invalid one as U+FFFD).
void appendUtf8(std::string& out, char32_t codePoint);

/// The longest prefix of at most `maxBytes` bytes that does not end inside a character.
std::string_view cutToBytes(std::string_view text, size_t maxBytes);

/// The prefix of at most `maxChars` code points.
std::string_view cutToChars(std::string_view text, size_t maxChars);

/// The prefix of at most `maxUnits` UTF-16 code units; a character needing two units is never split.
std::string_view cutToUtf16(std::string_view text, size_t maxUnits);

/// The number of code points; the number of UTF-16 code units (characters above U+FFFF count two).
size_t charCount(std::string_view text);
size_t utf16Length(std::string_view text);

/// The text as UTF-16 code units and back (ill-formed input becomes U+FFFD either way).
std::u16string toUtf16(std::string_view text);
std::string fromUtf16(std::u16string_view units);

/// Compares two texts as sequences of UTF-16 code units: negative, zero or positive. This differs from byte order
/// for characters from U+E000 to U+FFFF, which sort after those above U+FFFF.
int compareUtf16(std::string_view a, std::string_view b);

/// A less-than for sorting by UTF-16 code units.
struct Utf16Less {
  bool operator()(std::string_view a, std::string_view b) const { return compareUtf16(a, b) < 0; }
};

/// Unicode lower case with the full mappings, the same in every locale (so "I" stays "i" under a Turkish locale);
/// a capital sigma at the end of a word becomes the final sigma.
std::string toLower(std::string_view text);

/// The Unicode case folding of the text, for comparing without regard to case ("Straße" and "STRASSE" fold alike).
std::string foldCase(std::string_view text);

/// Whether two texts are equal after case folding.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

/// Whether a code point is Unicode white space (or the byte-order mark, which editors leave at the start of lines).
bool isWhiteSpace(char32_t codePoint);

/// The text without leading and trailing Unicode white space (a view into `text`).
std::string_view trim(std::string_view text);
std::string_view trimStart(std::string_view text);
std::string_view trimEnd(std::string_view text);
/// The same as a string of its own.
std::string trimmed(std::string_view text);
/// Whether nothing but white space is there.
inline bool isBlank(std::string_view text) { return trim(text).empty(); }
/// The trimmed text, or none when it is blank: how an optional field left blank by a person or a tag is kept.
std::optional<std::string> trimmedOrNone(std::string_view text);
std::optional<std::string> trimmedOrNone(const std::optional<std::string>& text);
inline std::optional<std::string> trimmedOrNone(const std::string& text) {
  return trimmedOrNone(std::string_view(text));
}

/// The text trimmed and lower-cased: how names a person typed or a tag holds are matched ("  Abba " is "abba").
std::string lowerTrimmed(std::string_view text);

/// The pieces between occurrences of a non-empty separator, empty pieces included ("a,,b" gives "a", "", "b"; ""
/// gives one empty piece). The pieces are views into `text`.
std::vector<std::string_view> split(std::string_view text, std::string_view separator);

/// The pieces joined with a separator between them.
std::string join(const std::vector<std::string>& pieces, std::string_view separator);
std::string join(const std::vector<std::string_view>& pieces, std::string_view separator);

/// Every occurrence of a non-empty `from` replaced by `to`, scanning left to right.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

/// The text with each run of ASCII white space made one space, and none at either end.
std::string squeezeSpaces(std::string_view text);

/// A real number as stored in text: the shortest decimal that reads back the same, whole numbers with ".0" so that
/// they read back as reals ("3.0", "0.25", "1e+300").
std::string realText(double value);
/// A decimal real number with an optional "+" and spaces around it, as `realText` writes it or a person typed it;
/// none for anything else.
std::optional<double> parseReal(std::string_view text);

/// ASCII-only lower case and comparison, for protocol texts such as header names, parameters and schemes.
std::string asciiLower(std::string_view text);
bool asciiEqualsIgnoringCase(std::string_view a, std::string_view b);
bool asciiStartsWithIgnoringCase(std::string_view text, std::string_view prefix);
/// The text with an ASCII lower-case first letter made upper case ("navidrome" is "Navidrome").
std::string asciiCapitalised(std::string text);

}  // namespace base::text
