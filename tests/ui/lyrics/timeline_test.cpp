// The rows of synced lyrics and the search for the playing group.
#include <gtest/gtest.h>

#include "ui/lyrics/lyric_timeline.hpp"

namespace ui::lyrics {
namespace {

using namespace std::chrono_literals;

// The text goes in untrimmed and the order is kept, so a case's blanks and spaces reach
// `kz::Lyrics` as written.
kz::Lyrics synced(std::vector<std::pair<int, std::string>> lines) {
  kz::LyricsData data{.synced = true, .source = kz::LyricsSource::sidecar};
  for (auto& [seconds, text] : lines) data.lines.push_back({text, std::chrono::seconds(seconds)});
  return kz::Lyrics(std::move(data));
}

TEST(LyricRows, LinesGapsAndEnds) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> lines;
    Micros duration;
    std::vector<TimedRow> rows;
  };
  // A gap row overlaps the line before it: "One" still ends at 30 s while its gap runs from 10 + 4
  // = 14 s to 30 s. A blank line makes a gap of its own however short, and ends the line before
  // it.
  const std::vector<Case> cases = {
      {"a long pause gets a gap 4 s in",
       {{10, " One "}, {30, "Two"}},
       180s,
       {{"One", 10s, 30s}, {"", 14s, 30s}, {"Two", 30s, 180s}}},
      {"exactly 8 s is no gap", {{10, "One"}, {18, "Two"}}, 180s, {{"One", 10s, 18s}, {"Two", 18s, 180s}}},
      {"blank lines in a row make one gap",
       {{10, "One"}, {12, ""}, {15, " "}, {17, "Two"}},
       180s,
       {{"One", 10s, 12s}, {"", 12s, 17s}, {"Two", 17s, 180s}}},
      {"a blank line at the next line's time is dropped", {{10, ""}, {10, "One"}}, 180s, {{"One", 10s, 180s}}},
      {"the last line ends with the track", {{170, "Last"}}, 180s, {{"Last", 170s, 180s}}},
      {"without a length it lasts 5 s", {{170, "Last"}}, 0s, {{"Last", 170s, 175s}}},
  };
  for (const auto& c : cases) EXPECT_EQ(rowsOf(synced(c.lines), c.duration), c.rows) << c.name;
}

TEST(LyricRows, GroupsShareAStartAndGapsReportProgress) {
  // The three B lines share 10 s, so 11 s finds the first of them, row 1, and `groupEnd` gives the
  // last, row 3, inclusive.
  const auto rows = rowsOf(synced({{5, "A"}, {10, "B1"}, {10, "B2"}, {10, "B3"}, {12, "C"}}), 60s);
  EXPECT_EQ(indexAt(rows, 4s), -1);
  EXPECT_EQ(groupEnd(rows, -1), -1);
  EXPECT_EQ(indexAt(rows, 5s), 0);
  EXPECT_EQ(indexAt(rows, 11s), 1);
  EXPECT_EQ(groupEnd(rows, 1), 3);
  EXPECT_EQ(indexAt(rows, 59s), 4);
  EXPECT_EQ(indexAt({}, 1s), -1);

  // Progress is held within 0 and 1: (15 - 10) / (20 - 10) = 0.5. A row without length counts as
  // done, even before its start.
  const TimedRow gap{"", 10s, 20s};
  EXPECT_DOUBLE_EQ(gap.progress(15s), 0.5);
  EXPECT_DOUBLE_EQ(gap.progress(25s), 1);
  EXPECT_DOUBLE_EQ(gap.progress(5s), 0);
  EXPECT_DOUBLE_EQ((TimedRow{"", 10s, 10s}).progress(5s), 1);
}

}  // namespace
}  // namespace ui::lyrics
