// Header clicks through every sort, column widths and the quality tiers of formats.
#include "state/track_columns.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace state {
namespace {

TEST(TrackSort, TitleHeaderCyclesThroughArtistWhenNoArtistColumnIsDrawn) {
  TrackSort sort;
  std::vector<TrackSort> seen;
  // Each result is the start of the next click, so five clicks walk the whole cycle and end
  // unsorted. The false says that no artist column is drawn; the flag in a sort is true for
  // ascending.
  for (int i = 0; i < 5; ++i) seen.push_back(sort = sort.next(TrackColumn::title, false));
  const std::vector<TrackSort> expected = {{TrackColumn::title, true},
                                           {TrackColumn::title, false},
                                           {TrackColumn::artist, true},
                                           {TrackColumn::artist, false},
                                           TrackSort::unsorted()};
  EXPECT_EQ(seen, expected);
  // With an artist column the title behaves like any column; another column starts ascending.
  EXPECT_EQ((TrackSort{TrackColumn::title, false}.next(TrackColumn::title, true)), TrackSort::unsorted());
  EXPECT_EQ((TrackSort{TrackColumn::year, false}.next(TrackColumn::title, false)),
            (TrackSort{TrackColumn::title, true}));
  EXPECT_EQ((TrackSort{TrackColumn::year, true}.next(TrackColumn::bpm, true)), (TrackSort{TrackColumn::bpm, true}));
}

TEST(TrackColumns, FixedAndFlexibleWidths) {
  EXPECT_EQ(widthOf(TrackColumn::format), 140);
  EXPECT_EQ(widthOf(TrackColumn::duration), 56);
  // An empty width marks a column that shares what the fixed ones leave, in proportion to its
  // flex.
  EXPECT_FALSE(widthOf(TrackColumn::title));
  EXPECT_EQ(flexOf(TrackColumn::title), 22);
  EXPECT_EQ(flexOf(TrackColumn::rating), 1);
  EXPECT_EQ(labelOf(TrackColumn::duration), "Time");
  EXPECT_EQ(trackColumnNamed("bpm"), TrackColumn::bpm);
  // "none" is a sort of its own, unlike the empty result that an unknown column such as loudness
  // gives.
  EXPECT_EQ(trackSortNamed("none"), TrackSort::unsorted());
  EXPECT_EQ(trackSortNamed("year:desc"), (TrackSort{TrackColumn::year, false}));
  // Without a direction a name means ascending.
  EXPECT_EQ(trackSortNamed("year"), (TrackSort{TrackColumn::year, true}));
  EXPECT_FALSE(trackSortNamed("loudness:asc"));
  EXPECT_EQ(trackSortNamed(textOf({TrackColumn::bpm, false})), (TrackSort{TrackColumn::bpm, false}));
  // Names match in their exact case.
  EXPECT_FALSE(trackColumnNamed("Bpm"));
}

TEST(TrackColumns, NarrowWidthsLetTheOptionalColumnsGiveWayBeforeTheTitle) {
  using enum TrackColumn;
  const std::vector<TrackColumn> usual = {title, artist, album, format, rating, duration};
  const std::vector<TrackColumn> every(kTrackColumns.begin(), kTrackColumns.end());
  struct Case {
    std::vector<TrackColumn> columns;
    double width;
    std::vector<TrackColumn> kept;
  };
  // At 671 the fixed columns leave 391, and 391 × 22 / 50 − 12 is just over 160; at 670 it is
  // 159.6, so the format goes. Its 140 lowers the limit to 531, which is why 530 loses the rating,
  // and the rating's 84 lowers it to 447, which is why 446 loses the album. At 0 the title is far
  // too narrow, yet title, artist and time stay.
  const Case cases[] = {
      // The title gets 22 of 50 shares of what the fixed columns leave, less 12: 160 from 671 up.
      {usual, 671, usual},
      {usual, 670, {title, artist, album, rating, duration}},
      {usual, 530, {title, artist, album, duration}},
      {usual, 446, {title, artist, duration}},
      {usual, 0, {title, artist, duration}},
      {usual, std::numeric_limits<double>::infinity(), usual},
      // Every column: the order of giving way, with the title, artist and time kept to the last.
      {every, 1200, every},
      {every, 900, {title, artist, composer, album, year, bpm, mood, grouping, library, duration}},
      {every, 700, {title, artist, composer, album, mood, grouping, duration}},
      {every, 600, {title, artist, composer, album, duration}},
      {every, 100, {title, artist, duration}},
      // The drawn order stays; a list without a title gives nothing away.
      {{duration, format, title}, 300, {duration, title}},
      {{artist, format}, 0, {artist, format}},
  };
  for (const auto& c : cases) {
    // All cases share one assertion, so the width in the trace tells which one failed.
    SCOPED_TRACE(c.width);
    EXPECT_EQ(fittedColumns(c.columns, c.width), c.kept);
  }
}

TEST(FormatTier, DepthAndRateMakeHiResWhateverTheCodec) {
  struct Case {
    std::optional<int> depth;
    std::optional<std::string_view> codec;
    std::optional<int> rate;
    FormatTier tier;
  };
  // A depth of 24 is enough for hi-res even with mp3, and so is a rate above 48000: 48000 itself
  // stays lossless, 48001 does not. Only after that does the codec decide, in either case of
  // letters, and a track with nothing known counts as lossy.
  const std::vector<Case> cases = {
      {24, "mp3", 44100, FormatTier::hiRes},  {16, "flac", 48000, FormatTier::lossless},
      {16, "ALAC", 48001, FormatTier::hiRes}, {std::nullopt, "WV", std::nullopt, FormatTier::lossless},
      {16, "opus", 48000, FormatTier::lossy}, {std::nullopt, std::nullopt, std::nullopt, FormatTier::lossy},
  };
  // The codec may be empty, so the message falls back to a dash.
  for (const auto& c : cases) EXPECT_EQ(formatTierOf(c.depth, c.codec, c.rate), c.tier) << c.codec.value_or("-");
}

}  // namespace
}  // namespace state
