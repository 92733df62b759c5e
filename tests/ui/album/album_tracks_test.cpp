// The album page's arithmetic: the order and headings of its list, where each row lies, the texts around it, and
// where a heading puts its total time.
#include "ui/album/album_tracks.hpp"

#include <gtest/gtest.h>

#include "ui/album/work_heading.hpp"

namespace ui::album {
namespace {

using namespace std::chrono_literals;
using state::TrackColumn;
using Kind = ListItem::Kind;

// Builds small track and album lists by hand and checks the values computed from them, without
// drawing a page. shownTracks turns a track list and a sort into rows with their disc and work
// headings; that one result then goes to listItems, offsetOfTrack, workAt and rowNumber, which
// must agree on the same grouping. The remaining tests need no such grouping: they check texts,
// the order of other albums, card widths and the x position of a work's total time.
kz::Track track(std::string id, int disc, int index, std::string title, std::optional<std::string> work = {},
                std::optional<std::string> subtitle = {}, std::chrono::milliseconds length = 60s) {
  return kz::Track({.id = std::move(id),
                    .title = std::move(title),
                    .duration = length,
                    .index = index,
                    .discNumber = disc,
                    .work = std::move(work),
                    .discSubtitle = std::move(subtitle)});
}

/// Two discs: a three-movement work on the first; on the second a lone piece, then a two-movement work.
kz::TrackList twoDiscs() {
  // Each subtitle is on one track only, and "Live" is on the second track of its disc, so a disc's
  // label can't be read from its first track alone.
  return kz::TrackList(std::vector<kz::Track>{
      track("a", 1, 1, "Symphony No. 5: I. Allegro", "Symphony No. 5", "Studio"),
      track("b", 1, 2, "Symphony No. 5: II. Andante", "Symphony No. 5"),
      track("c", 1, 3, "Symphony No. 5: III. Finale", "Symphony No. 5"),
      track("d", 2, 1, "Encore"),
      track("e", 2, 2, "Quartet: I. Lento", "Quartet", "Live"),
      track("f", 2, 3, "Quartet: II. Presto", "Quartet"),
  });
}

TEST(AlbumTracksTest, DiscAndWorkHeadingsAndTheRowsUnderThem) {
  const auto shown = shownTracks(twoDiscs(), state::TrackSort::unsorted(), true);
  ASSERT_EQ(shown.discs.size(), 2u);
  EXPECT_EQ(shown.discs[0].label(), "Disc 1 \u00B7 Studio");
  EXPECT_EQ(shown.discs[1].label(), "Disc 2 \u00B7 Live");
  ASSERT_EQ(shown.works.size(), 2u);
  // The index counts within its own kind: discs, works and tracks each start at 0. "Encore" is
  // track 3 directly under disc 1, since a piece without a work gets no work heading.
  EXPECT_EQ(listItems(shown), (std::vector<ListItem>{{Kind::disc, 0},
                                                     {Kind::work, 0},
                                                     {Kind::track, 0},
                                                     {Kind::track, 1},
                                                     {Kind::track, 2},
                                                     {Kind::disc, 1},
                                                     {Kind::track, 3},
                                                     {Kind::work, 1},
                                                     {Kind::track, 4},
                                                     {Kind::track, 5}}));
  // Each row lies below the rows and headings before it, its own headings included.
  EXPECT_EQ(offsetOfTrack(shown, "a"), 100);
  // A row is 46 high and a heading 50. "c" has a disc heading, a work heading and two rows above
  // it: 100 + 92 = 192.
  EXPECT_EQ(offsetOfTrack(shown, "c"), 100 + 2 * 46);
  EXPECT_EQ(offsetOfTrack(shown, "d"), 150 + 3 * 46);
  // Four headings and five rows lie above "f": 200 + 230 = 430.
  EXPECT_EQ(offsetOfTrack(shown, "f"), 200 + 5 * 46);
  EXPECT_EQ(offsetOfTrack(shown, "nowhere"), std::nullopt);
  // Must stop the test on null, as the next check dereferences the result. The position is that of
  // a track, not of a list item: 1 is inside the symphony, 3 is the lone piece.
  ASSERT_NE(workAt(shown, 1), nullptr);
  EXPECT_EQ(workAt(shown, 1)->work, "Symphony No. 5");
  EXPECT_EQ(workAt(shown, 3), nullptr);
  // The fourth row overall still reads 1, because a grouped list shows the track's number on its
  // disc.
  EXPECT_EQ(rowNumber(shown.tracks[3], 3, true), 1);

  // A column sort shows no headings and numbers the rows by their place; audiobooks never have headings.
  const auto sorted = shownTracks(twoDiscs(), {TrackColumn::title, true}, true);
  EXPECT_FALSE(sorted.grouped());
  EXPECT_EQ(sorted.tracks[0]->id, "d");
  EXPECT_EQ(offsetOfTrack(sorted, "d"), 0);
  EXPECT_EQ(rowNumber(sorted.tracks[0], 0, false), 1);
  EXPECT_FALSE(shownTracks(twoDiscs(), state::TrackSort::unsorted(), false).grouped());
}

TEST(AlbumTracksTest, DiscHeadingsOnlyWhereTheyHelp) {
  struct Case {
    const char* name;
    std::vector<kz::Track> tracks;
    std::size_t discs;
  };
  // Discs get headings only if there is a subtitle or more than one disc, and only if each disc's
  // tracks stand together. In the order 1, 2, 1 a heading per disc could not cover its tracks, so
  // there are none.
  const std::vector<Case> cases = {
      {"one disc, no subtitle", {track("a", 1, 1, "A"), track("b", 1, 2, "B")}, 0},
      {"one disc with a subtitle", {track("a", 1, 1, "A", {}, "Live"), track("b", 1, 2, "B")}, 1},
      {"a disc that comes back", {track("a", 1, 1, "A"), track("b", 2, 1, "B"), track("c", 1, 2, "C")}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(shownTracks(kz::TrackList(c.tracks), {}, true).discs.size(), c.discs) << c.name;
  // A track without a number is numbered by its place.
  EXPECT_EQ(rowNumber(kz::Track({.id = "x"}), 4, true), 5);
}

TEST(AlbumTracksTest, TextsAroundTheList) {
  EXPECT_EQ(countAndLength({track("a", 1, 1, "A", {}, {}, 59s)}), "1 track, 0 min");
  // 100 s and 79 s make 179 s, one second short of three minutes: the length is cut down to whole
  // minutes, not rounded.
  EXPECT_EQ(countAndLength({track("a", 1, 1, "A", {}, {}, 100s), track("b", 1, 2, "B", {}, {}, 79s)}),
            "2 tracks, 2 min");
  EXPECT_EQ(countAndLength({}), "0 tracks, 0 min");
  // A title of spaces alone counts as missing. The album is also marked as a compilation, so that
  // the audiobook flag can be seen to win over it below.
  const kz::Album blank({.id = "x", .title = "  ", .compilation = true});
  EXPECT_EQ(shownTitle(blank), "Unknown album");
  EXPECT_EQ(kindLabel(blank, false), "Compilation");
  EXPECT_EQ(kindLabel(blank, true), "Audiobook");
  EXPECT_EQ(releasedLine(blank), "");
  EXPECT_EQ(releasedLine(kz::Album({.id = "y", .year = 1994})), "Released 1994");
}

TEST(AlbumTracksTest, OtherAlbumsNewestFirst) {
  const auto album = [](std::string id, std::optional<int> year, std::optional<std::int64_t> added) {
    return kz::Album({.id = std::move(id), .year = year, .addedMs = added});
  };
  // "this" is the album being shown and must drop out. The two from 2010 are told apart by the
  // later added time, 3 before 1. Year 0 counts as no date: "zero" comes after "old" although it
  // was added last.
  const kz::AlbumList all(std::vector<kz::Album>{album("old", 1990, 5), album("this", 2020, 1),
                                                 album("none", std::nullopt, 9), album("zero", 0, 10),
                                                 album("new-a", 2010, 1), album("new-b", 2010, 3)});
  std::vector<std::string> ids;
  for (const auto& a : moreByArtist(all, "this")) ids.push_back(a->id);
  EXPECT_EQ(ids, (std::vector<std::string>{"new-b", "new-a", "old", "zero", "none"}));

  EXPECT_EQ(cardRowFor(150).count, 1u);
  EXPECT_EQ(cardRowFor(150).cardWidth, 150);
  EXPECT_EQ(cardRowFor(1000).count, 5u);
  // Five cards of 182.4 take 912 of the 1000, which leaves 88 for the four gaps, 22 each.
  EXPECT_EQ(cardRowFor(1000).cardWidth, 182.4);
  // Wide rooms keep cards at 200.
  EXPECT_EQ(cardRowFor(300).cardWidth, 200);
}

TEST(WorkHeadingTest, TheTotalTimeSitsOverTheDurationColumn) {
  const std::vector<TrackColumn> columns = {TrackColumn::title, TrackColumn::album, TrackColumn::duration};
  // The room that does not stretch: both row edges and the duration column. What a width has
  // beyond this goes to the flexible columns, so the 400 added below is exactly their share.
  const double fixed = kRowLead + kRowTrail + *state::widthOf(TrackColumn::duration);
  // Title and album share the free width; the time starts after both.
  EXPECT_DOUBLE_EQ(*WorkHeading::timeAt(columns, fixed + 400), kRowLead + 400);
  // Narrower than the fixed room: flexible columns get nothing.
  EXPECT_DOUBLE_EQ(*WorkHeading::timeAt(columns, 50), kRowLead);
  // Without a duration column there is nothing to line up with, so no position is given.
  EXPECT_EQ(WorkHeading::timeAt({TrackColumn::title, TrackColumn::year}, 900), std::nullopt);
  // Only columns before the duration move it. The title comes after it here, so its stretched
  // width must not count and the time starts right after the year.
  const std::vector<TrackColumn> yearFirst = {TrackColumn::year, TrackColumn::duration, TrackColumn::title};
  EXPECT_DOUBLE_EQ(*WorkHeading::timeAt(yearFirst, 900), kRowLead + *state::widthOf(TrackColumn::year));
}

}  // namespace
}  // namespace ui::album
