// Track rows and their header: presses that select and play, the menu press, the cells of each column, the
// header's sort marks, and the card grid's cells.
#include "ui/fx/track_row.hpp"

#include <gtest/gtest.h>

#include "theme/fx_theme.hpp"
#include "ui/fx/card_grid.hpp"
#include "ui/fx/format_badge.hpp"
#include "ui/fx/peek.hpp"
#include "ui/fx/star_rating.hpp"
#include "ui/fx/states.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/gestures.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace fx {
namespace {

using namespace std::chrono_literals;
using state::TrackColumn;
using view::By;

// Gives every row the same artist, album and credits, so tests tell rows apart by title and can
// count the shared texts. Ada Ross is credited as composer twice on purpose: the composer cell
// must name her once.
kz::Track track(std::string id, std::string title) {
  return kz::Track({.id = std::move(id),
                    .title = std::move(title),
                    .artistName = "Nina Vale",
                    .albumTitle = "Night Songs",
                    .duration = 187s,
                    .library = {"f~1", "Main"},
                    .codec = "flac",
                    .bitrate = 1411,
                    .sampleRate = 96000,
                    .bitDepth = 24,
                    .contributors = {{kz::CreditRole::composer, "Ada Ross"},
                                     {kz::CreditRole::composer, "Ada Ross"},
                                     {kz::CreditRole::composer, "Ben Oak"}}});
}

// There is no artist column here, and two tests rely on that: rows put the artist on a second line
// under the title, and the header's title label can stand for the artist.
const std::vector<TrackColumn> kColumns = {TrackColumn::title, TrackColumn::composer, TrackColumn::album,
                                           TrackColumn::format, TrackColumn::duration};

// Callbacks append here through a reference, so a test must declare its Log before the Tester that
// holds the rows.
struct Log {
  std::vector<std::string> events;
};

// Wires the rows' callbacks to the log, so that a test can compare one ordered list of what
// happened.
view::View list(Log& log, std::vector<TrackRow> rows) {
  std::vector<view::View> children;
  for (auto& r : rows) {
    // Copied by value into the callbacks, because `rows` is gone once this function returns while
    // the callbacks live on in the view.
    const auto id = r.track->id;
    if (!r.onTap) r.onTap = [&log, id] { log.events.push_back("play " + id); };
    // An empty onSelect stays empty, since its presence is what makes a row selectable; filling it
    // in here would turn the plain-tap test into a selection test.
    if (r.onSelect) {
      r.onSelect = [&log, id](bool shift, bool ctrl) {
        log.events.push_back("select " + id + (shift ? " shift" : "") + (ctrl ? " ctrl" : ""));
      };
    }
    r.onMenu = [&log, id](view::Point) { log.events.push_back("menu " + id); };
    children.push_back(r);
  }
  return view::Box{.align = view::Alignment::topLeft(),
                   .fill = theme::builtInTheme().colors.base,
                   .child = view::Column{.children = children, .cross = view::CrossAxis::stretch, .shrink = true}};
}

// The empty onSelect is only a marker: list() sees that it is set and swaps in the one that logs.
TrackRow selectable(std::string id, std::string title, bool selected = false) {
  return TrackRow{.track = track(std::move(id), std::move(title)),
                  .index = 1,
                  .columns = kColumns,
                  .selected = selected,
                  .onSelect = [](bool, bool) {}};
}

TEST(TrackRow, PressesSelectAndASecondQuickPressOnTheSameTrackPlays) {
  Log log;
  view::Tester t(list(log, {selectable("a", "Alpha"), selectable("b", "Bravo", true)}), {.size = {900, 200}});
  const auto a = t.rectOf(By::text("Alpha")).center();
  const auto b = t.rectOf(By::text("Bravo")).center();
  const auto click = [&t](view::Point p) {
    t.press(p);
    t.release(p);
  };
  click(a);
  // One millisecond inside the limit, so the next press still makes a pair with the first.
  t.advance(view::kDoubleTap - 1ms);
  click(a);
  click(a);  // a third quick press counts as a first one again
  // The second press of a pair plays without selecting again, and it uses the pair up, so the
  // third press selects.
  EXPECT_EQ(log.events, (std::vector<std::string>{"select a", "play a", "select a"}));
  log.events.clear();
  // Lets the third press above expire, or the next click would pair with it and play. A gap of
  // exactly kDoubleTap already counts as too late.
  t.advance(view::kDoubleTap);
  click(a);
  t.advance(view::kDoubleTap);
  click(a);  // the double-click time is too late
  click(b);  // another row: no play
  EXPECT_EQ(log.events, (std::vector<std::string>{"select a", "select a", "select b"}));
  log.events.clear();

  // Modifiers go to the selection; a secondary press selects an unselected row before its menu opens.
  t.advance(400ms);
  // Sent straight to the stage to carry the shift modifier. The last click was on Bravo too, so
  // without the wait before this the press could pair with it and log "play b".
  t.stage().dispatchPointer(
      {.kind = view::PointerKind::down, .position = b, .button = view::Button::primary, .modifiers = {.shift = true}});
  t.stage().dispatchPointer(
      {.kind = view::PointerKind::up, .position = b, .button = view::Button::primary, .modifiers = {.shift = true}});
  t.pump();
  t.secondaryTap(By::text("Alpha"));
  t.secondaryTap(By::text("Bravo"));
  // Bravo was built as selected, so its secondary press logs only the menu. Logging a selection
  // doesn't change the rows, so Alpha is still unselected when its own press comes.
  EXPECT_EQ(log.events, (std::vector<std::string>{"select b shift", "select a", "menu a", "menu b"}));
}

TEST(TrackRow, WithoutSelectionATapPlays) {
  Log log;
  view::Tester t(list(log, {TrackRow{.track = track("a", "Alpha"), .columns = kColumns}}), {.size = {900, 100}});
  t.tap(By::text("Alpha"));
  EXPECT_EQ(log.events, std::vector<std::string>{"play a"});
}

TEST(TrackRow, CellsShowEachColumnAndTurnedOffTracksAreDimmed) {
  Log log;
  // A title of nothing but spaces must be treated like a missing one and shown as "Unknown album".
  auto blank = track("c", "Charlie").copyWith([](kz::TrackData& d) { d.albumTitle = "  "; });
  view::Tester t(
      list(log,
           {TrackRow{
                .track = track("a", "Alpha"), .index = 7, .columns = kColumns, .artUri = "file:///covers/night.jpg"},
            TrackRow{.track = track("b", "Bravo"), .columns = kColumns, .off = true, .credits = false},
            TrackRow{.track = blank, .columns = kColumns, .compact = true}}),
      {.size = {900, 200}});
  EXPECT_TRUE(t.exists(By::text("Ada Ross, Ben Oak")));   // each composer once
  EXPECT_EQ(t.count(By::text("Ada Ross, Ben Oak")), 2u);  // not for the audiobook row
  // 187 s is 3 minutes and 7 seconds.
  EXPECT_TRUE(t.exists(By::text("3:07")));
  EXPECT_TRUE(t.exists(By::text("7")));
  EXPECT_EQ(t.count(By::text("Nina Vale")), 3u);  // the artist is the second line without an artist column
  EXPECT_TRUE(t.exists(By::text("Unknown album")));
  EXPECT_EQ(t.one(By::text("Unknown album")).view().as<view::Text>()->style.color, view::Color(0xFF8C8995));
  EXPECT_EQ(t.one(By::text("Bravo")).view().as<view::Text>()->style.color, view::Color(0xFF8C8995));
  EXPECT_TRUE(t.exists(By::type<OffBadge>()));
  EXPECT_EQ(t.count(By::type<ArtPeek>()), 1u);  // the album cell of the row with artwork peeks
  // The compact row has the narrow lead cell and no menu slot.
  const auto wide = t.rectOf(By::text("Alpha"));
  const auto narrow = t.rectOf(By::text("Charlie"));
  // The titles start 16 px apart, the difference between the 44 px lead cell and the compact 28 px
  // one.
  EXPECT_EQ(wide.x - narrow.x, 44 - 28);
  t.savePng("track_rows.png");
}

TEST(TrackHeader, SortMarksAndTheTitleStandingForTheArtist) {
  std::vector<std::string> events;
  auto make = [&](state::TrackSort sort) {
    return view::View(view::Box{
        .align = view::Alignment::topLeft(),
        .fill = theme::builtInTheme().colors.base,
        .child = TrackHeader{.columns = kColumns,
                             .sort = sort,
                             .onSort = [&](TrackColumn c) { events.push_back(std::string(state::nameOf(c))); },
                             .onColumnsMenu =
                                 [&](view::Point, std::optional<TrackColumn> c) {
                                   // A "-" records a menu press that belongs to no column, as on
                                   // the number header.
                                   events.push_back("menu " + std::string(c ? state::nameOf(*c) : "-"));
                                 }}});
  };
  view::Tester t(make({TrackColumn::artist, false}), {.size = {900, 60}});
  EXPECT_TRUE(t.exists(By::text("ARTIST")));
  EXPECT_FALSE(t.exists(By::text("TITLE")));
  EXPECT_EQ(t.one(By::text("ARTIST")).view().as<view::Text>()->style.color, view::Color(0xFFA68BFF));
  // While a sort is active, a tap on the number header reports the sorted column, here "artist".
  t.tap(By::text("#"));
  t.tap(By::text("TIME"));
  t.secondaryTap(By::text("ALBUM"));
  t.secondaryTap(By::text("#"));
  EXPECT_EQ(events, (std::vector<std::string>{"artist", "duration", "menu album", "menu -"}));
  t.savePng("track_header.png");

  events.clear();
  t.setRoot(make(state::TrackSort::unsorted()));
  t.tap(By::text("#"));  // unsorted: the number header does nothing
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(t.exists(By::text("TITLE")));
}

TEST(TrackRow, NarrowRowsAndTheirHeaderLetTheSameColumnsGiveWayBeforeTheTitle) {
  const std::vector<TrackColumn> columns = {TrackColumn::title,  TrackColumn::artist, TrackColumn::album,
                                            TrackColumn::format, TrackColumn::rating, TrackColumn::duration};
  // Too long for any of the widths, so the title's measured width is the room it was given, not
  // the length of its text.
  const std::string title = "A title long enough to be cut in every one of these rows";
  // Which columns are still expected at a window width. Format goes first, then rating, then
  // album: at 596 the cells have 596 - 96 = 500 px, and only album is left of the three.
  struct Case {
    double width;
    bool format, rating, album;
  };
  // The lead cell, the menu slot and the padding take 96 of the width.
  const Case cases[] = {{800, true, true, true},
                        {696, false, true, true},
                        {596, false, false, true},
                        {496, false, false, false},
                        {300, false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    view::Tester t(
        view::Box{.align = view::Alignment::topLeft(),
                  .fill = theme::builtInTheme().colors.base,
                  .child = view::Column{.children = {TrackHeader{.columns = columns},
                                                     TrackRow{.track = track("a", title), .columns = columns}},
                                        .cross = view::CrossAxis::stretch,
                                        .shrink = true}},
        {.size = {c.width, 120}});
    EXPECT_EQ(t.exists(By::text("FORMAT")), c.format);
    EXPECT_EQ(t.exists(By::type<FormatBadge>()), c.format);
    EXPECT_EQ(t.exists(By::text("RATING")), c.rating);
    EXPECT_EQ(t.exists(By::type<StarRating>()), c.rating);
    EXPECT_EQ(t.exists(By::text("ALBUM")), c.album);
    EXPECT_EQ(t.exists(By::text("Night Songs")), c.album);
    // Title, artist and time stay, and every label stands over its cells.
    EXPECT_EQ(t.rectOf(By::text("TITLE")).x, t.rectOf(By::text(title)).x);
    EXPECT_EQ(t.rectOf(By::text("ARTIST")).x, t.rectOf(By::text("Nina Vale")).x);
    // Compared by right edges, because the label and the time end at the same line but differ in
    // width.
    EXPECT_EQ(t.rectOf(By::text("TIME")).right(), t.rectOf(By::text("3:07")).right());
    if (c.album) EXPECT_EQ(t.rectOf(By::text("ALBUM")).x, t.rectOf(By::text("Night Songs")).x);
    // A title that gave nothing away keeps a readable width; the narrowest row has nothing left to give.
    if (c.width > 300) EXPECT_GE(t.rectOf(By::text(title)).width, state::kMinTitleWidth);
    if (c.width == 596) t.savePng("track_rows_narrow.png");
  }
}

TEST(CardGrid, CellsFillTheWidth) {
  const auto cells = cellsOf(1000, 180);
  EXPECT_EQ(cells.columns, 5u);  // ceil(1000 / 224)
  // Five cells have four gaps of 22 px between them: (1000 - 88) / 5 = 182.4 px each, which makes
  // a row 234.4 px high.
  EXPECT_DOUBLE_EQ(cells.cellWidth, (1000 - 4 * 22) / 5.0);
  EXPECT_DOUBLE_EQ(cells.rowHeight, cells.cellWidth + 52);
  // Even with no width there is one column, so code that divides by the count can't divide by
  // zero.
  EXPECT_EQ(cellsOf(0, 180).columns, 1u);
  // A single cell shrinks to the width there is, below the 180 asked for.
  EXPECT_DOUBLE_EQ(cellsOf(10, 180).cellWidth, 10);
  // The count is capped at 1,048,576, however wide the area and however small the cells.
  EXPECT_EQ(cellsOf(1e9, 0).columns, 1u << 20);
}

}  // namespace
}  // namespace fx
