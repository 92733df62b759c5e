// Header clicks through every sort, column widths and the quality tiers of formats.
#include "state/track_columns.hpp"

#include <gtest/gtest.h>

namespace state {
namespace {

TEST(TrackSort, TitleHeaderCyclesThroughArtistWhenNoArtistColumnIsDrawn) {
  TrackSort sort;
  std::vector<TrackSort> seen;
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
  EXPECT_FALSE(widthOf(TrackColumn::title));
  EXPECT_EQ(flexOf(TrackColumn::title), 22);
  EXPECT_EQ(flexOf(TrackColumn::rating), 1);
  EXPECT_EQ(labelOf(TrackColumn::duration), "Time");
  EXPECT_EQ(trackColumnNamed("bpm"), TrackColumn::bpm);
  EXPECT_EQ(trackSortNamed("none"), TrackSort::unsorted());
  EXPECT_EQ(trackSortNamed("year:desc"), (TrackSort{TrackColumn::year, false}));
  EXPECT_EQ(trackSortNamed("year"), (TrackSort{TrackColumn::year, true}));
  EXPECT_FALSE(trackSortNamed("loudness:asc"));
  EXPECT_EQ(trackSortNamed(textOf({TrackColumn::bpm, false})), (TrackSort{TrackColumn::bpm, false}));
  EXPECT_FALSE(trackColumnNamed("Bpm"));
}

TEST(FormatTier, DepthAndRateMakeHiResWhateverTheCodec) {
  struct Case {
    std::optional<int> depth;
    std::optional<std::string_view> codec;
    std::optional<int> rate;
    FormatTier tier;
  };
  const std::vector<Case> cases = {
      {24, "mp3", 44100, FormatTier::hiRes},  {16, "flac", 48000, FormatTier::lossless},
      {16, "ALAC", 48001, FormatTier::hiRes}, {std::nullopt, "WV", std::nullopt, FormatTier::lossless},
      {16, "opus", 48000, FormatTier::lossy}, {std::nullopt, std::nullopt, std::nullopt, FormatTier::lossy},
  };
  for (const auto& c : cases) EXPECT_EQ(formatTierOf(c.depth, c.codec, c.rate), c.tier) << c.codec.value_or("-");
}

}  // namespace
}  // namespace state
