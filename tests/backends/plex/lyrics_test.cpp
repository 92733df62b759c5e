/*
 * Checks how a lyrics stream is picked from a track's streams and how its body, be it XML, JSON or
 * LRC, becomes lines with timing, credits and a provider name. The tests pass literal bodies to
 * plexLyrics together with the JSON of the stream they belong to, as that stream also shapes the
 * result. No server is involved.
 */
#include <gtest/gtest.h>

#include "backends/plex/plex_lyrics.hpp"
#include "base/json.hpp"

using backends::plex::plexLyrics;
using backends::plex::plexLyricsStream;
using base::Json;

namespace {

const Json kLocalLrc = base::json::parse(
    R"({"streamType":4,"key":"/library/streams/2","codec":"lrc","provider":"com.plexapp.agents.localmedia"})");
const Json kLyricFind =
    base::json::parse(R"({"streamType":4,"key":"/library/streams/1","provider":"com.plexapp.agents.lyricfind"})");

std::vector<std::string> texts(const kz::Lyrics& lyrics) {
  std::vector<std::string> out;
  for (const auto& line : lyrics->lines) out.push_back(line.text);
  return out;
}

}  // namespace

TEST(PlexLyricsTest, PrefersALocalLrcStream) {
  // Both streams have the wrong JSON type in one field, a number as key and text as streamType, so
  // neither is eligible even though the codec is lrc.
  const auto numberKey = base::json::parse(R"({"streamType":4,"key":5,"codec":"lrc"})");
  const auto textType = base::json::parse(R"({"streamType":"4","key":"/s","codec":"lrc"})");
  // The local LRC stream wins although it comes second in the list; between two of them, the first
  // stays.
  EXPECT_EQ(plexLyricsStream({kLyricFind, kLocalLrc}), kLocalLrc);
  auto second = kLocalLrc;
  second["key"] = "/library/streams/3";
  EXPECT_EQ(plexLyricsStream({kLocalLrc, second}), kLocalLrc);
  EXPECT_FALSE(plexLyricsStream({numberKey, textType}));
}

TEST(PlexLyricsTest, ReadsTimedXml) {
  // The lines are out of time order on purpose, and the commented-out line at offset 1 would come
  // first if it were read.
  const auto synced =
      plexLyrics(R"(<?xml version="1.0"?><MediaContainer><Lyrics timed="1" provider="com.plexapp.agents.lyricfind">
    <Line startOffset="5000"><Span text="Second"/></Line><!-- <Line startOffset="1"><Span text="no"/></Line> -->
    <Line startOffset="1000"><Span text=" First &amp; &#x1F600; &#0; "/></Line></Lyrics></MediaContainer>)",
                 kLyricFind);
  ASSERT_TRUE(synced);
  EXPECT_TRUE((*synced)->synced);
  // Text is trimmed and entities are decoded, but &#0; stays as written. The line at 1000 moves
  // ahead of the one at 5000.
  EXPECT_EQ(texts(*synced), (std::vector<std::string>{"First & \U0001F600 &#0;", "Second"}));
  EXPECT_EQ((*synced)->lines[0].start, std::chrono::milliseconds(1000));
  EXPECT_EQ((*synced)->provider, "LyricFind");
  EXPECT_EQ((*synced)->source, kz::LyricsSource::server);

  // When every line starts at 0 the offsets carry no timing, so the lyrics count as plain.
  const auto allZero =
      plexLyrics(R"(<MediaContainer><Lyrics><Line startOffset="0"><Span text="a"/></Line><Line startOffset="0">)"
                 R"(<Span text="b"/></Line></Lyrics></MediaContainer>)",
                 kLyricFind);
  ASSERT_TRUE(allZero);
  EXPECT_FALSE((*allZero)->synced);

  auto single = [](const std::string& attributes) {
    return plexLyrics("<MediaContainer><Lyrics " + attributes +
                          R"(><Line startOffset="10"><Span text="a"/></Line></Lyrics></MediaContainer>)",
                      kLyricFind);
  };
  // Without a timed attribute the nonzero offset 10 is enough to count as synced, but an explicit
  // timed="0" overrides it.
  EXPECT_TRUE((*single(""))->synced);
  EXPECT_FALSE((*single(R"(timed="0")"))->synced);
}

TEST(PlexLyricsTest, DropsATrailingCreditOfPlainLyrics) {
  // The last line with text repeats the "by" credit, so it is dropped along with the empty lines
  // around it, and the credit is kept in its own list.
  const auto plain =
      plexLyrics(R"(<MediaContainer><Lyrics by="Some Credit" author="Writer"><Line><Span text="One"/></Line>)"
                 R"(<Line/><Line><Span text="Some Credit"/></Line><Line/></Lyrics></MediaContainer>)",
                 kLyricFind);
  ASSERT_TRUE(plain);
  EXPECT_EQ(texts(*plain), std::vector<std::string>{"One"});
  EXPECT_EQ((*plain)->credits, (std::vector<std::string>{"Some Credit", "Written by Writer"}));

  // An author is credited as "Written by Writer", which the bare line "Writer" does not equal, so
  // that line stays as lyrics.
  const auto kept = plexLyrics(R"(<MediaContainer><Lyrics author="Writer"><Line><Span text="One"/></Line>)"
                               R"(<Line><Span text="Writer"/></Line></Lyrics></MediaContainer>)",
                               kLyricFind);
  EXPECT_EQ(texts(*kept), (std::vector<std::string>{"One", "Writer"}));
}

TEST(PlexLyricsTest, ReadsJsonLrcAndRefusesPages) {
  // Offsets may be text or numbers, and Span may be a list or a single object. The spans of a line
  // are joined, "Hi " and "there" giving "Hi there", and the line at 500 sorts ahead of the one at
  // 2000.
  const auto json = plexLyrics(
      R"({"MediaContainer":{"Lyrics":[{"timed":"1","Line":[{"startOffset":"2000","Span":[{"text":"Hi "},{"text":"there"}]},
      {"startOffset":500,"Span":{"text":"Lead"}}]}]}})",
      kLyricFind);
  ASSERT_TRUE(json);
  EXPECT_EQ(texts(*json), (std::vector<std::string>{"Lead", "Hi there"}));

  const auto lrc = plexLyrics("[00:01.00]One\n[00:02.00]Two\n", kLocalLrc);
  ASSERT_TRUE(lrc);
  EXPECT_TRUE((*lrc)->synced);
  EXPECT_EQ((*lrc)->provider, "a .lrc file");

  // A web page in place of lyrics gives no value, whatever the leading spaces or the case of its
  // doctype. Lyrics without a single line give none either.
  EXPECT_FALSE(plexLyrics("  <!DOCTYPE HTML><html><body>Sign in</body></html>", kLyricFind));
  EXPECT_FALSE(plexLyrics("<html><p>x</p></html>", kLyricFind));
  EXPECT_FALSE(plexLyrics("<MediaContainer><Lyrics></Lyrics></MediaContainer>", kLyricFind));
}
