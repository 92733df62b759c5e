/*
 * Feeds short lyrics texts to the LRC and SRT readers and compares the lines and start times that
 * come back, then checks the decoding of raw bytes and the matching of language codes. Both
 * readers answer an optional: a text with no usable words gives nullopt instead of an empty
 * record. The cases are tables, so a new form usually needs just one more row. Expected lines
 * stand in order of time, as the readers sort them.
 */
#include "kz_core/lyrics.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {

// Holds the parts of a lyrics line that the tests compare. An empty start means a line of plain
// text without a time.
struct Line {
  std::string text;
  std::optional<milliseconds> start;
  friend bool operator==(const Line&, const Line&) = default;
};

// Missing lyrics give an empty list, so a failed parse shows up as a difference in the lines
// instead of a crash on the empty optional.
std::vector<Line> linesOf(const std::optional<kz::Lyrics>& lyrics) {
  std::vector<Line> out;
  if (lyrics)
    for (const auto& line : (*lyrics)->lines) out.push_back({line.text, line.start});
  return out;
}

}  // namespace

TEST(Lrc, StampForms) {
  struct Case {
    const char* text;
    std::vector<Line> lines;
  };
  const std::vector<Case> cases = {
      {"[01:02]A", {{"A", 62'000ms}}},
      {"[01:02.5]A", {{"A", 62'500ms}}},
      {"[01:02.34]A", {{"A", 62'340ms}}},
      {"[01:02.345]A", {{"A", 62'345ms}}},
      {"[120:00.00]Long", {{"Long", 7'200'000ms}}},
      {"  [00:01.00]  padded  ", {{"padded", 1'000ms}}},
      // Several stamps on a line give a line for each, in order of time.
      {"[00:10.00][00:01.00] [00:05.00]Chorus\n[00:03.00]Verse",
       {{"Chorus", 1'000ms}, {"Verse", 3'000ms}, {"Chorus", 5'000ms}, {"Chorus", 10'000ms}}},
      // Equal starts keep the order of the text.
      {"[00:02.00]B\n[00:02.00]A", {{"B", 2'000ms}, {"A", 2'000ms}}},
      // Word stamps go; header tags and unstamped lines are skipped; an empty stamped line stays.
      {"[ar:Ana]\n[ti:Song]\n[00:01.00]<00:01.00>Hel<00:01.50>lo <00:02.00>world\nstray\n[00:04.00]",
       {{"Hello world", 1'000ms}, {"", 4'000ms}}},
      {"\xEF\xBB\xBF[00:01.00]BOM\r\n[00:02.00]CRLF\r\n", {{"BOM", 1'000ms}, {"CRLF", 2'000ms}}},
  };
  // ASSERT_TRUE stops the test at a failed parse, because the checks after it read through the
  // optional.
  for (const auto& c : cases) {
    const auto lyrics = kz::parseLyrics(c.text, kz::LyricsSource::sidecar);
    ASSERT_TRUE(lyrics) << c.text;
    EXPECT_TRUE((*lyrics)->synced);
    EXPECT_EQ((*lyrics)->source, kz::LyricsSource::sidecar);
    EXPECT_FALSE((*lyrics)->instrumental);
    EXPECT_EQ(linesOf(lyrics), c.lines) << c.text;
  }
}

TEST(Lrc, OffsetMovesEveryLineAndStopsAtZero) {
  // A positive offset makes lines earlier: 2,000 - 500 = 1,500 ms, while 200 - 500 would fall
  // below zero and stops at 0.
  EXPECT_EQ(linesOf(kz::parseLyrics("[offset:+500]\n[00:00.20]A\n[00:02.00]B", kz::LyricsSource::user)),
            (std::vector<Line>{{"A", 0ms}, {"B", 1'500ms}}));
  // The offset counts even when it stands after the lines, and its name is read without regard to
  // case: 1,000 + 250 = 1,250 ms.
  EXPECT_EQ(linesOf(kz::parseLyrics("[00:01.00]A\n[OFFSET: -250]", kz::LyricsSource::user)),
            (std::vector<Line>{{"A", 1'250ms}}));
  // An offset past every stamp moves every line to the start or far past the end, never around.
  EXPECT_EQ(linesOf(kz::parseLyrics("[offset:9223372036854775807]\n[00:01.00]A", kz::LyricsSource::user)),
            (std::vector<Line>{{"A", 0ms}}));
  // The lowest 64-bit number cannot be negated without overflow. The shift is limited to
  // 10,000,000,000 ms, which added to the stamp of 1,000 gives the expected start.
  EXPECT_EQ(linesOf(kz::parseLyrics("[offset:-9223372036854775808]\n[00:01.00]A", kz::LyricsSource::user)),
            (std::vector<Line>{{"A", 10'000'001'000ms}}));
  // A damaged offset is only a header that is skipped.
  EXPECT_EQ(linesOf(kz::parseLyrics("[offset:soon]\n[00:01.00]A", kz::LyricsSource::user)),
            (std::vector<Line>{{"A", 1'000ms}}));
}

TEST(Lrc, PlainAndEmptyTexts) {
  // Blank lines are dropped at both ends but kept between verses. Brackets that hold no valid
  // stamp stay part of the words.
  const auto plain = kz::parseLyrics("\n\n  \nFirst\n\nSecond [not a stamp]\n[1:2x]\n \n", kz::LyricsSource::embedded);
  ASSERT_TRUE(plain);
  EXPECT_FALSE((*plain)->synced);
  EXPECT_EQ(linesOf(plain), (std::vector<Line>{{"First", {}}, {"", {}}, {"Second [not a stamp]", {}}, {"[1:2x]", {}}}));

  // Stamps alone are not lyrics: a text whose lines are all empty once the stamps are gone counts
  // as nothing.
  for (const char* nothing : {"", " \n\t\n", "\xEF\xBB\xBF", "[00:01.00]\n[00:02.00]  ", "[00:01.00]<00:01.00>"})
    EXPECT_EQ(kz::parseLyrics(nothing, kz::LyricsSource::server), std::nullopt) << nothing;
  // Seconds past 59 and a missing fraction are not stamps.
  EXPECT_FALSE((*kz::parseLyrics("[00:61.00]A\n[00:01.]B", kz::LyricsSource::user))->synced);
}

TEST(Srt, CuesBecomeSyncedLines) {
  // Mixes line ends, a comma and a dot before the milliseconds, and cues out of order. No blank
  // line follows "Late", so the reader has to see that the "2" after it is a cue number and not
  // words.
  const char* srt =
      "\xEF\xBB\xBF"
      "1\r\n00:00:01,500 --> 00:00:03,000\r\nFirst line\r\nand more\r\n\r\n"
      "3\n01:00:00.250 --> 01:00:02,000\nLate\n"
      "2\n00:00:04,000 --> 00:00:05,000\nSecond\n";
  EXPECT_EQ(linesOf(kz::parseSrt(srt, kz::LyricsSource::sidecar)),
            (std::vector<Line>{{"First line\nand more", 1'500ms}, {"Second", 4'000ms}, {"Late", 3'600'250ms}}));
  // The last case has an hour count that would overflow when turned into milliseconds, so the cue
  // must be refused and not wrap to some other time.
  for (const char* nothing : {"", "1\nhello\n", "00:00:01,000 -> 00:00:02,000\nx", "00:61:00,000 --> 00:00:02,000\nx",
                              "1999999999999800001:00:00,000 --> 00:00:02,000\nx"})
    EXPECT_EQ(kz::parseSrt(nothing, kz::LyricsSource::sidecar), std::nullopt) << nothing;
}

TEST(LyricsBytes, EncodingsByMarkThenStrictUtf8ThenWindows1252) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // The UTF-16 rows give their length of 6, since a zero byte would otherwise end the text early.
  // Literals are split after some escapes because letters such as "c" and "a" would be read as
  // further hex digits.
  const std::vector<Case> cases = {
      {"\xEF\xBB\xBF"
       "caf\xC3\xA9",
       "caf\xC3\xA9"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {std::string("\xFF\xFE"
                   "c\0\xE9\0",
                   6),
       "c\xC3\xA9"},
      {std::string("\xFE\xFF\0c\0\xE9", 6), "c\xC3\xA9"},
      {std::string("\xFF\xFE\x3D\xD8\x35\xDE", 6), "\xF0\x9F\x98\xB5"},  // a surrogate pair
      {std::string("\xFF\xFE\x3D\xD8"
                   "a\0",
                   6),
       "\xEF\xBF\xBD"
       "a"},  // a lone surrogate
      {"caf\xE9 \x80 \x93", "caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9C"},
      {"\xEF\xBB\xBF"
       "bad\xFF",
       "bad\xEF\xBF\xBD"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(kz::decodeLyricsBytes(c.bytes), c.text);
}

TEST(Language, TwoAndThreeLetterCodes) {
  EXPECT_TRUE(kz::sameLanguage("en", "eng"));
  EXPECT_TRUE(kz::sameLanguage("ger", "de"));
  EXPECT_TRUE(kz::sameLanguage("deu", "GER"));
  EXPECT_TRUE(kz::sameLanguage("en-GB", "eng"));
  EXPECT_TRUE(kz::sameLanguage("zxx", "zxx"));
  EXPECT_FALSE(kz::sameLanguage("en", "fr"));
  EXPECT_FALSE(kz::sameLanguage(std::nullopt, "en"));
  // Two unknown languages are not the same language, and neither are two empty codes.
  EXPECT_FALSE(kz::sameLanguage(std::nullopt, std::nullopt));
  EXPECT_FALSE(kz::sameLanguage("", ""));
}
