#include "base/text.hpp"

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace base::text {
namespace {

struct Utf8Case {
  std::string bytes;
  bool valid;
  std::string repaired;
};

TEST(Text, ValidatesAndRepairsUtf8) {
  const std::string r(kReplacement);
  const std::vector<Utf8Case> cases = {
      {"plain", true, "plain"},
      {"Beyonc\xC3\xA9 \xF0\x9F\x8E\xB5", true, "Beyonc\xC3\xA9 \xF0\x9F\x8E\xB5"},
      {"caf\xE9", false, "caf" + r},               // Latin-1 byte
      {"\xC0\xAF", false, r + r},                  // overlong "/"
      {"\xED\xA0\x80", false, r + r + r},          // a surrogate
      {"\xF4\x90\x80\x80", false, r + r + r + r},  // above U+10FFFF
      {"a\xE2\x82", false, "a" + r},               // cut inside a character: one replacement
      {"\xE2\x82"
       "b",
       false, r + "b"},
      {std::string("nul\0ok", 6), true, std::string("nul\0ok", 6)},
      {"\xEF\xBF\xBD", true, "\xEF\xBF\xBD"},  // U+FFFD itself is fine
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(repairUtf8(c.bytes), c.repaired) << c.bytes;
    EXPECT_TRUE(isValidUtf8(repairUtf8(c.bytes)));
  }
}

TEST(Text, CutsOnlyBetweenCharacters) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5";  // a é € 🎵: 1 + 2 + 3 + 4 bytes
  const std::vector<std::pair<size_t, size_t>> byBytes = {{0, 0}, {1, 1}, {2, 1}, {3, 3},   {4, 3},
                                                          {5, 3}, {6, 6}, {9, 6}, {10, 10}, {99, 10}};
  for (auto [limit, kept] : byBytes) EXPECT_EQ(cutToBytes(text, limit).size(), kept) << limit;

  EXPECT_EQ(cutToChars(text, 3), "a\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(cutToUtf16(text, 4), "a\xC3\xA9\xE2\x82\xAC");  // the pair would be units 4 and 5
  EXPECT_EQ(cutToUtf16(text, 5), text);
  EXPECT_EQ(charCount(text), 4u);
  EXPECT_EQ(utf16Length(text), 5u);

  // An ill-formed piece counts as one character; stray continuation bytes count one each.
  EXPECT_EQ(cutToBytes("\xE2\x82", 1), "");
  EXPECT_EQ(cutToBytes("ab\x80\x80\x80\x80", 4), "ab\x80\x80");
}

TEST(Text, ConvertsToUtf16AndBack) {
  const std::string text = "x\xF0\x9F\x8E\xB5y";
  const std::u16string units = toUtf16(text);
  ASSERT_EQ(units.size(), 4u);
  EXPECT_EQ(units[1], 0xD83C);
  EXPECT_EQ(units[2], 0xDFB5);
  EXPECT_EQ(fromUtf16(units), text);
  EXPECT_EQ(fromUtf16(u"a\xD800"), "a" + std::string(kReplacement));  // a lone surrogate
}

TEST(Text, OrdersByUtf16Units) {
  // U+FF21 (fullwidth A) is one unit 0xFF21; U+1F3B5 starts with 0xD83C, so it sorts first in UTF-16 even
  // though its code point (and its UTF-8 bytes) are larger.
  const std::string fullwidth = "\xEF\xBC\xA1", note = "\xF0\x9F\x8E\xB5", hangul = "\xED\x9F\xBB";  // U+D7FB
  EXPECT_LT(compareUtf16(note, fullwidth), 0);
  EXPECT_LT(fullwidth, note);  // byte order disagrees
  EXPECT_LT(compareUtf16(hangul, note), 0);
  EXPECT_LT(compareUtf16("abc", "abd"), 0);
  EXPECT_LT(compareUtf16("ab", "abc"), 0);
  EXPECT_EQ(compareUtf16("same", "same"), 0);
  EXPECT_LT(compareUtf16("B", "a"), 0);  // units, not letters

  std::vector<std::string> names = {fullwidth, "z", note, hangul, "a"};
  std::sort(names.begin(), names.end(), Utf16Less{});
  EXPECT_EQ(names, (std::vector<std::string>{"a", "z", hangul, note, fullwidth}));
}

TEST(Text, Utf16OrderAgreesWithComparingTheUnitsEvenForBadBytes) {
  // Random texts from a small set of pieces (valid characters, lone continuation and lead bytes), built on shared
  // prefixes so that differences fall inside characters; the order must match comparing the converted units.
  const std::vector<std::string> pieces = {
      "a", "\xC3\xA9", "\xEF\xBC\xA1", "\xF0\x9F\x8E\xB5", "\x80", "\xE2\x82", "\xF0", "\xED\x9F\xBB", "\xC3"};
  std::mt19937 random(1);
  std::uniform_int_distribution<size_t> piece(0, pieces.size() - 1), count(0, 4);
  const auto randomText = [&](std::string text) {
    for (size_t n = count(random); n > 0; --n) text += pieces[piece(random)];
    return text;
  };
  for (int round = 0; round < 5000; ++round) {
    const std::string prefix = randomText("");
    const std::string a = randomText(prefix), b = randomText(prefix);
    const std::u16string ua = toUtf16(a), ub = toUtf16(b);
    const int expected = ua < ub ? -1 : ua == ub ? 0 : 1;
    ASSERT_EQ(compareUtf16(a, b), expected) << testing::PrintToString(a) << " vs " << testing::PrintToString(b);
  }
}

TEST(Text, LowersAndFoldsTheSameInEveryLocale) {
  EXPECT_EQ(toLower("ÀBC Déjà"), "àbc déjà");
  EXPECT_EQ(toLower("\xC4\xB0stanbul"), "i\xCC\x87stanbul");  // İ keeps its dot as a combining mark
  EXPECT_EQ(toLower("ΟΔΟΣ ΣΑ"), "οδος σα");                   // final sigma at a word's end only
  EXPECT_EQ(foldCase("Straße"), foldCase("STRASSE"));
  EXPECT_TRUE(equalsIgnoringCase("Ärger", "äRGER"));
  EXPECT_FALSE(equalsIgnoringCase("a", "b"));
  EXPECT_EQ(foldCase(std::string("A\0B", 3)), std::string("a\0b", 3));
  EXPECT_TRUE(isValidUtf8(foldCase("bad \xFF byte")));
}

TEST(Text, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim(" \t\xE3\x80\x80 x y\xC2\xA0\n"), "x y");  // ideographic and no-break spaces
  EXPECT_EQ(trim("\xEF\xBB\xBFtitle"), "title");            // a byte-order mark
  EXPECT_EQ(trimStart("  a "), "a ");
  EXPECT_EQ(trimEnd("  a "), "  a");
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trimEnd("x\xA0"), "x\xA0");  // a stray byte is not white space
  EXPECT_EQ(lowerTrimmed("\xC2\xA0 ÄBBA\n"), "äbba");
  EXPECT_TRUE(isBlank("\xE3\x80\x80\t"));
  EXPECT_FALSE(isBlank(" \xA0"));
  EXPECT_EQ(trimmedOrNone(std::string(" a b\n")), "a b");
  EXPECT_EQ(trimmedOrNone(std::optional<std::string>("\xC2\xA0")), std::nullopt);
  EXPECT_EQ(trimmedOrNone(std::optional<std::string>()), std::nullopt);
}

TEST(Text, SplitsJoinsAndReplaces) {
  EXPECT_EQ(split("a,,b", ","), (std::vector<std::string_view>{"a", "", "b"}));
  EXPECT_EQ(split("", ","), (std::vector<std::string_view>{""}));
  EXPECT_EQ(split("a; b; c", "; "), (std::vector<std::string_view>{"a", "b", "c"}));
  EXPECT_EQ(join(std::vector<std::string>{"a", "b"}, " / "), "a / b");
  EXPECT_EQ(replaceAll("a.b.c", ".", ".."), "a..b..c");
  EXPECT_EQ(asciiLower("X-Plex-ÄToken"), "x-plex-Ätoken");
  EXPECT_EQ(asciiCapitalised("navidrome"), "Navidrome");
  EXPECT_EQ(asciiCapitalised("ärger"), "ärger");
  EXPECT_TRUE(asciiStartsWithIgnoringCase("FILE:///a", "file://"));
  EXPECT_TRUE(asciiStartsWithIgnoringCase("bytes=0-", "BYTES="));
  EXPECT_FALSE(asciiStartsWithIgnoringCase("fil", "file"));
  EXPECT_FALSE(asciiStartsWithIgnoringCase("\xC3\x84x", "\xC3\xA4"));  // only ASCII letters fold
}

TEST(Text, RealsReadBackFromTheirText) {
  for (double value : {3.0, -5.0, 0.25, 1435.5, 1e300, 0.1})
    EXPECT_EQ(parseReal(realText(value)), value) << realText(value);
  EXPECT_EQ(realText(3), "3.0");  // whole numbers still read back as reals
  EXPECT_EQ(realText(-0.5), "-0.5");
  EXPECT_EQ(parseReal(" +12.5 "), 12.5);
  for (std::string_view bad : {"", " ", "+", "12px", "1,5", "--1", "+-1"})
    EXPECT_EQ(parseReal(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace base::text
