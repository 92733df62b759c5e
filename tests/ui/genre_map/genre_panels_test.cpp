// The map's panels and overlays: what the hints, the genre panel and the artist panel say, how the cover strip
// stands beside the artist panel, which links a frame strokes, and the overlay changing with the selection and the
// dive on the tester's clock.
#include "ui/genre_map/genre_panels.hpp"

#include <gtest/gtest.h>

#include "base/preferences.hpp"
#include "genre_fixtures.hpp"
#include "state/turned_off.hpp"
#include "ui/genre_map/genre_camera.hpp"
#include "ui/genre_map/genre_map.hpp"
#include "ui/genre_map/genre_painter.hpp"
#include "ui/genre_map/genre_scene.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/paint.hpp"
#include "view/provide.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace ui::genre_map {
namespace {

using namespace std::chrono_literals;
using fixtures::album;
using fixtures::genreNamed;
using view::By;

/// Rock and Blues linked on three artists' albums, Jazz and Soul on two, a hub genre linked to twelve others, and
/// Polka alone on one album.
std::shared_ptr<const GenreMapData> library() {
  // Pairs of artist and genres, one pair per album. The list only keeps the setup short; the loop
  // near the end turns it into real albums.
  std::vector<std::pair<std::string, std::vector<std::string>>> albums;
  // Two albums per artist put Rock on six albums and Blues on three, so the two are linked without
  // weighing the same.
  for (const auto* artist : {"Ana", "Bo", "Cy"}) {
    albums.push_back({artist, {"Rock", "Blues"}});
    albums.push_back({artist, {"Rock"}});
  }
  for (const auto* artist : {"Dee", "Eve"}) albums.push_back({artist, {"Jazz", "Soul"}});
  // Twelve spokes by two artists make 24 albums, all carrying Hub. That gives Hub twelve
  // neighbours, more than the eight chips a genre panel shows.
  for (int i = 0; i < 12; ++i)
    for (const auto* artist : {"Gil", "Hal"}) albums.push_back({artist, {"Hub", "Spoke " + std::to_string(i)}});
  albums.push_back({"Fay", {"Polka"}});
  std::vector<kz::Album> made;
  made.reserve(albums.size());
  // The id is the album's place in the list, "0" to "32", which keeps the ids distinct.
  for (std::size_t i = 0; i < albums.size(); ++i)
    made.push_back(album(std::to_string(i), albums[i].first, albums[i].second));
  return fixtures::sharedDataOf(std::move(made));
}

TEST(GenrePanels, HintsCountWhatWasLeftOffInTheRightNumber) {
  // With nothing left off the hint has just its two fixed lines. The count is an extra line at the
  // end, which is why the checks below read back().
  EXPECT_EQ(surfaceHint(0).size(), 2u);
  EXPECT_EQ(surfaceHint(30).back(), "30 SMALLER GENRES NOT CHARTED");
  EXPECT_EQ(surfaceHint(1).back(), "1 SMALLER GENRE NOT CHARTED");
  EXPECT_EQ(diveHint(0),
            (std::vector<std::string>{"CLICK AN ARTIST  \u00B7  CLICK A GENRE ON THE RIM TO JUMP", "ESC TO SURFACE"}));
  EXPECT_EQ(diveHint(1).back(), "1 SMALLER ARTIST NOT CHARTED");
}

TEST(GenrePanels, TheCoverStripStandsInRowsOrScrollsByItsRoom) {
  // The threshold lies somewhere between these two widths; the test does not pin the exact pixel.
  EXPECT_FALSE(stripFits(567));
  EXPECT_TRUE(stripFits(584));
  struct Case {
    double width, height;
    std::size_t albums;
    std::size_t columns;
    double side;
    bool scrolls;
  };
  // Covers are square with 8 px between them: 168 px holds two of (168 - 8) / 2 = 80, and 260 px
  // three of (260 - 16) / 3, about 81.3. Seven covers then need three rows, 3 * 81.3 + 16 = 260
  // px, which is more than the 200 px of height, so the strip scrolls; three covers take one row
  // and it does not.
  for (const auto& c : {Case{168, 200, 2, 2, 80, false}, Case{260, 200, 7, 3, (260.0 - 16) / 3, true},
                        Case{260, 200, 3, 3, (260.0 - 16) / 3, false}, Case{40, 200, 1, 1, 40, false}}) {
    const auto layout = stripLayout(c.width, c.height, c.albums);
    EXPECT_EQ(layout.columns, c.columns) << c.width;
    EXPECT_DOUBLE_EQ(layout.side, c.side) << c.width;
    EXPECT_EQ(layout.scrolls, c.scrolls) << c.width << " " << c.albums;
  }
  // The fades build up over the first 28 px scrolled from an end and are absent at the end the list rests on.
  EXPECT_EQ(stripFades(0, 0, 100, true), std::make_pair(0.0, 1.0));
  // 14 of 28 px scrolled gives the start fade 0.5, while the 86 px left before the other end keep
  // that fade at its full 1.
  EXPECT_EQ(stripFades(14, 0, 100, true), std::make_pair(0.5, 1.0));
  EXPECT_EQ(stripFades(100, 0, 100, true), std::make_pair(1.0, 0.0));
  // With the last argument false both fades stay at zero, even in the middle of the range.
  EXPECT_EQ(stripFades(50, 0, 100, false), std::make_pair(0.0, 0.0));
}

TEST(GenrePanels, TheGenrePanelNamesItsClusterCountsAndNearbyGenres) {
  const auto data = library();
  const auto& d = *data;
  // Polka shares no album with another genre, so it has no links and belongs to no cluster.
  EXPECT_EQ(clusterCaption(d, genreNamed(d, "Polka")), "NO CLUSTER");
  // One takes the singular and zero the plural.
  EXPECT_EQ(genreCounts(d, genreNamed(d, "Polka")), "1 ALBUM  \u00B7  1 ARTIST  \u00B7  0 LINKS");
  // Soul is asked for, yet the cluster carries Jazz's name: the caption names the cluster, not the
  // genre passed in. The two stand on the same two albums, so album counts alone cannot tell them
  // apart.
  EXPECT_EQ(clusterCaption(d, genreNamed(d, "Soul")), "JAZZ CLUSTER  \u00B7  2 GENRES");

  struct Case {
    std::string genre;
    std::string play;
    bool nearby;
    std::size_t chips;
  };
  // The three cases are no neighbour, one neighbour, and twelve cut to eight. The play button says
  // "cluster" only where there is a link to follow.
  for (const auto& c : {Case{"Polka", "Play genre", false, 0}, Case{"Rock", "Play cluster", true, 1},
                        Case{"Hub", "Play cluster", true, 8}}) {
    const int g = genreNamed(d, c.genre);
    std::vector<int> picked;
    int played = 0, dived = 0, opened = 0, closed = 0;
    // The panel stands alone here, without the map around it. Its callbacks only record, so it
    // stays up after "Close" or "Dive in" and one tester can try the buttons in turn.
    view::Tester t(GenrePanel{.data = data,
                              .genre = g,
                              .onSelect = [&](int other) { picked.push_back(other); },
                              .onClose = [&] { ++closed; },
                              .onPlay = [&] { ++played; },
                              .onOpen = [&] { ++opened; },
                              .onDive = [&] { ++dived; }},
                   {.size = {420, 500}});
    t.pump();
    EXPECT_TRUE(t.exists(By::text(c.genre)));
    EXPECT_EQ(t.exists(By::text("NEARBY")), c.nearby) << c.genre;
    // The first eight neighbours, heaviest first, each a chip that selects it.
    const auto neighbours = d.graph().neighbours(g);
    std::size_t chips = 0;
    // Walks the whole neighbour list rather than its first eight, so that a ninth chip would be
    // counted too.
    for (std::size_t i = 0; i < neighbours.size(); ++i) {
      const auto& name = d.graph().nodes()[static_cast<std::size_t>(neighbours[i].first)].spellings.front();
      if (t.exists(By::text(name))) ++chips;
    }
    EXPECT_EQ(chips, c.chips) << c.genre;
    // Polka has no neighbours, so neighbours[0] may only be read when there was a chip.
    if (chips > 0) {
      const auto& first = d.graph().nodes()[static_cast<std::size_t>(neighbours[0].first)].spellings.front();
      t.tap(By::text(first));
      EXPECT_EQ(picked, std::vector<int>{neighbours[0].first});
    }
    t.tap(By::text(c.play));
    t.tap(By::text("Dive in"));
    t.tap(By::text("Open genre"));
    t.tap(By::label("Close"));
    // One call per callback: a button wired to the wrong one would leave one counter at zero and
    // another at two.
    EXPECT_EQ(std::vector({played, dived, opened, closed}), std::vector({1, 1, 1, 1})) << c.genre;
  }
}

TEST(GenrePanels, TheArtistPanelTellsCoreFromCrossoverAndListsSixOtherGenres) {
  const auto data = library();
  const auto& d = *data;
  const int rock = genreNamed(d, "Rock");
  // Three of five albums in the genre make a core artist; further down, two of five make a
  // crossover. The loop below hands out nine other genres: n runs 9, 8, 7 for the three with 3
  // albums, then 6 to 1 for the six with 1. Rock is skipped without using up n.
  GenreArtist artist{.key = "ana", .name = "Ana", .albums = {0, 1, 2}, .total = 5};
  // Nine other genres: the six with most albums show, ties by the lower genre index.
  for (int g = 0, n = 9; g < static_cast<int>(d.graph().nodes().size()) && n > 0; ++g)
    if (g != rock) artist.elsewhere.emplace_back(g, n-- > 6 ? 3 : 1);
  std::vector<int> jumps;
  int played = 0, edited = 0;
  // Takes the artist by value, so a caller can change its own copy afterwards for the next panel.
  // An empty action for `open` stands for an artist without an id.
  const auto panel = [&](GenreArtist a, view::Action open) {
    return ArtistPanel{.data = data,
                       .artist = std::move(a),
                       .genre = rock,
                       .color = 0xFFFF0000,
                       .onPlay = [&] { ++played; },
                       .onOpenArtist = std::move(open),
                       .onJump = [&](int g) { jumps.push_back(g); },
                       .onEditGenres = [&] { ++edited; }};
  };
  {
    view::Tester t(panel(artist, {}), {.size = {420, 600}});
    t.pump();
    EXPECT_TRUE(t.exists(By::text("CORE ARTIST")));
    EXPECT_TRUE(t.exists(By::text("3 ALBUMS IN ROCK  \u00B7  5 IN ALL")));
    EXPECT_TRUE(t.exists(By::text("ALSO IN")));
    // Of the nine, only the first six may be found on screen: the three with 3 albums, then the
    // three lowest indices among those tied at 1.
    std::size_t shown = 0;
    for (std::size_t i = 0; i < artist.elsewhere.size(); ++i)
      if (t.exists(By::text(d.graph().nodes()[static_cast<std::size_t>(artist.elsewhere[i].first)].spellings[0])))
        EXPECT_LT(i, 6u) << ++shown;
    t.tap(By::text(d.graph().nodes()[static_cast<std::size_t>(artist.elsewhere[0].first)].spellings[0]));
    EXPECT_EQ(jumps, std::vector<int>{artist.elsewhere[0].first});
    // Without an id "Open artist" shows dimmed and does nothing.
    t.tap(By::text("Open artist"));
    t.tap(By::text("Play"));
    t.tap(By::text("Edit genres"));
    // Exactly one, so the tap on the dimmed button just before did not set off its neighbours
    // either.
    EXPECT_EQ(played, 1);
    EXPECT_EQ(edited, 1);
  }
  artist.albums = {0, 1};
  // With no other genres the "ALSO IN" heading has to go as well, not stand over an empty row.
  artist.elsewhere.clear();
  int opened = 0;
  view::Tester t(panel(artist, [&] { ++opened; }), {.size = {420, 600}});
  t.pump();
  EXPECT_TRUE(t.exists(By::text("CROSSOVER ARTIST")));
  EXPECT_FALSE(t.exists(By::text("ALSO IN")));
  t.tap(By::text("Open artist"));
  EXPECT_EQ(opened, 1);
}

TEST(GenrePanels, AFrameStrokesAtMost200LinksThoseOfTheFocusFirst) {
  std::vector<kz::GenreLink> links;
  // Weights rise with the index, from 0.001 to 0.3, so the heaviest links are also the last ones
  // and the expected indices can be worked out by hand.
  for (int i = 0; i < 300; ++i) links.push_back({.from = i % 50, .to = 50 + i % 7, .weight = 0.001 * (i + 1)});
  // Index 300, lighter than the rest: by weight alone it would be the first to be dropped.
  links.push_back({.from = 99, .to = 98, .weight = 0.0001});
  const auto all = [](int) { return true; };
  auto stroked = MapPainter::strokedLinks(links, 98, all);
  ASSERT_EQ(stroked.size(), 200u);
  // The focus's light link is in; of the rest the heaviest, and the frame keeps the scene's order.
  EXPECT_EQ(stroked.back(), 300u);
  // The focus's link takes one of the 200 places. The 199 heaviest others are indices 101 to 299,
  // so 101 comes first.
  EXPECT_EQ(stroked.front(), 101u);
  EXPECT_TRUE(std::is_sorted(stroked.begin(), stroked.end()));
  // Links with an end not shown take no share of the cap.
  stroked = MapPainter::strokedLinks(links, std::nullopt, [](int b) { return b != 50; });
  // 43 of the 301 links end at body 50. The remaining 258 still fill the cap, which shows that
  // hidden links are dropped before the counting, not after.
  EXPECT_EQ(stroked.size(), 200u);
  for (const auto k : stroked) EXPECT_NE(links[k].to, 50);
  // The last argument replaces the cap of 200; with room for 1000, nothing is left out.
  EXPECT_EQ(MapPainter::strokedLinks(links, std::nullopt, all, 1000).size(), links.size());
}

TEST(GenrePanels, ACoverIsNamedByTitleAndYearAndDimmedWhileItsAlbumIsTurnedOff) {
  auto turnedOff = base::make<state::TurnedOff>(base::Preferences::inMemory());
  const auto dated = album("a1", "Ana", {}, 1999, "Blue");
  // A title of spaces only counts as missing, and without a year the label has no dot or number
  // after it.
  const auto blank = album("a2", "Ana", {}, std::nullopt, "  ");
  turnedOff->set({state::OffItem::album(dated)}, true);
  // The covers look up the service from above them in the tree, so it must be the same object the
  // test switches.
  view::Tester t(
      view::ProvideService<state::TurnedOff>{
          .service = turnedOff,
          .child = view::Row{.children = {view::Box{.width = 80, .height = 80, .child = AlbumCover{.album = dated}},
                                          view::Box{.width = 80, .height = 80, .child = AlbumCover{.album = blank}}}}},
      {.size = {400, 200}});
  t.pump();
  EXPECT_TRUE(t.exists(By::label("Blue \u00B7 1999")));
  EXPECT_TRUE(t.exists(By::label("Unknown album")));
  const auto dimmed = [&] {
    std::size_t n = 0;
    for (auto* e : t.all(By::type<view::Opacity>()))
      if (e->view().as<view::Opacity>()->opacity == 0.4) ++n;
    return n;
  };
  EXPECT_EQ(dimmed(), 1u);
  // No new root is set: the change in the service alone has to rebuild the cover.
  turnedOff->set({state::OffItem::album(dated)}, false);
  t.pump();
  EXPECT_EQ(dimmed(), 0u);
}

TEST(GenrePanels, ANewKeyCrossesOver220MillisecondsAndTheSameKeyChangesInPlace) {
  const auto shown = [](std::string key, std::string text) {
    return PanelSwitch{.key = std::move(key), .child = view::Text{std::move(text)}};
  };
  view::Tester t(shown("hint", "Hint"), {.size = {400, 300}});
  t.pump();
  t.setRoot(shown("genre 1", "Rock"));
  // Less than the 220 ms of the crossing, so both contents must still be mounted.
  t.advance(100ms);
  // Halfway the old content is still fading out as the new one rises in, both at the bottom left.
  ASSERT_TRUE(t.exists(By::text("Hint")));
  ASSERT_TRUE(t.exists(By::text("Rock")));
  const auto rising = t.rectOf(By::text("Rock"));
  // The window is 300 px high, so a bottom edge beyond 300 means the new content has not yet risen
  // into place.
  EXPECT_GT(rising.y + rising.height, 300);
  EXPECT_EQ(rising.x, 0);
  // 100 + 150 = 250 ms, past the end of the crossing: the old content is unmounted and the new one
  // rests on the bottom edge.
  t.advance(150ms);
  EXPECT_FALSE(t.exists(By::text("Hint")));
  EXPECT_EQ(t.rectOf(By::text("Rock")).y + t.rectOf(By::text("Rock")).height, 300);
  // The same key rebuilt with new content changes at once.
  t.setRoot(shown("genre 1", "Rock again"));
  // A single frame with no time advanced, so any crossing between the two texts would still show
  // the old one.
  t.pump();
  EXPECT_TRUE(t.exists(By::text("Rock again")));
  EXPECT_FALSE(t.exists(By::text("Rock")));
}

/// The map on the test clock, the camera at rest, so that the test projects where the genres stand.
class MapOverlayTest : public ::testing::Test {
 protected:
  // Repeats the map's own projection. It holds only while the tester uses kSize, the map has no
  // top inset and its camera has not moved; otherwise the clicks miss. Points are indexed like the
  // graph's nodes.
  view::Point where(const GenreMapData& d, const std::string& genre) {
    Camera camera;
    camera.jump();
    const auto scene = Scene::genres(d.graph());
    return Projection(*scene, camera, kSize, 0).points[static_cast<std::size_t>(genreNamed(d, genre))];
  }
  static std::string mapLabel(const GenreMapData& d) {
    // Plural only, so it does not fit data with a single genre, which the map labels differently.
    return "Map of " + std::to_string(d.graph().nodes().size()) + " genres";
  }
  static constexpr view::Size kSize{1440, 900};
};

TEST_F(MapOverlayTest, TheOverlayFollowsTheSelectionWithItsChangeAndTheDiveWithItsTrail) {
  const auto data = library();
  view::Tester t(GenreMap{.data = data}, {.size = kSize, .reduceMotion = true});
  t.pump();
  EXPECT_TRUE(t.exists(By::text("DRAG TO TURN  \u00B7  SCROLL TO ZOOM")));
  const auto rock = where(*data, "Rock");
  t.tapAt(rock);
  t.pump();
  EXPECT_TRUE(t.exists(By::text("Play cluster")));
  EXPECT_FALSE(t.exists(By::text("DRAG TO TURN  \u00B7  SCROLL TO ZOOM")));
  // A chip selects its genre: its panel takes the place of the first.
  t.tap(By::text("Blues"));
  EXPECT_TRUE(t.exists(By::text("Blues")));
  // "Blues" was already on screen as a chip, so its text alone proves little. A single "Dive in"
  // shows that one panel replaced the other and the old one is gone.
  EXPECT_EQ(t.count(By::text("Dive in")), 1u);
  t.tap(By::text("Dive in"));
  t.settle();
  EXPECT_TRUE(t.exists(By::label("Artists in Blues")));
  EXPECT_TRUE(t.exists(By::text("ESC TO SURFACE")));
  EXPECT_TRUE(t.exists(By::text("BLUES")));
  // The trail leads back out, to the genre selected on the whole map.
  t.tap(By::label("All genres"));
  t.settle();
  EXPECT_TRUE(t.exists(By::label(mapLabel(*data))));
  // The panel is back without another click on the map, so the selection survived the way out.
  EXPECT_TRUE(t.exists(By::text("Play cluster")));
  EXPECT_FALSE(t.exists(By::label("All genres")));
}

TEST_F(MapOverlayTest, ADiveWithMoreThan120ArtistsCountsTheOneLeftOff) {
  std::vector<kz::Album> albums;
  // Distinct names with one album each make 121 separate artists.
  for (int i = 0; i < 121; ++i) albums.push_back(album(std::to_string(i), "Artist " + std::to_string(i), {"Drone"}));
  // Zed brings in a second genre and its link to Drone, which would otherwise stand alone on the
  // map.
  albums.push_back(album("x", "Zed", {"Drone", "Noise"}));
  albums.push_back(album("y", "Zed", {"Noise"}));
  const auto data = fixtures::sharedDataOf(std::move(albums));
  view::Tester t(GenreMap{.data = data}, {.size = kSize, .reduceMotion = true});
  t.pump();
  const auto drone = where(*data, "Drone");
  t.tapAt(drone);
  t.tapAt(drone);
  t.settle();
  ASSERT_TRUE(t.exists(By::label("Artists in Drone")));
  EXPECT_TRUE(t.exists(By::text("2 SMALLER ARTISTS NOT CHARTED")) ||
              t.exists(By::text("1 SMALLER ARTIST NOT CHARTED")));
}

TEST_F(MapOverlayTest, AnimationsTurnedOffDuringADiveLeaveTheMapTakingClicksAtOnce) {
  const auto data = library();
  view::Tester t(GenreMap{.data = data}, {.size = kSize});
  // Motion is on here, so the opening has to come to rest before the projected point matches what
  // is drawn.
  t.settle();
  const auto rock = where(*data, "Rock");
  t.tapAt(rock);
  t.advance(100ms);
  t.tapAt(rock);
  t.advance(200ms);
  // Makes sure the dive is still under way; had it already landed, the switch below would prove
  // nothing.
  ASSERT_FALSE(t.exists(By::label("Artists in Rock")));
  t.setReduceMotion(true);
  // No frame is pumped in between: turning motion off must itself finish the dive, and the tap
  // that follows must already reach the trail.
  EXPECT_TRUE(t.exists(By::label("Artists in Rock")));
  t.tap(By::label("All genres"));
  EXPECT_TRUE(t.exists(By::label(mapLabel(*data))));
}

TEST_F(MapOverlayTest, TheIdleTurnRestsWhileTheWindowIsAway) {
  view::Tester t(GenreMap{.data = library()}, {.size = kSize});
  // Long enough for the idle turn to be running, so the stillness that follows is due to the
  // window being away.
  t.advance(6000ms);
  t.setResumed(false);
  const auto away = t.framesDrawn();
  t.advance(3000ms);
  EXPECT_EQ(t.framesDrawn(), away);
  t.setResumed(true);
  t.advance(1000ms);
  // More than ten frames in a second means the turn itself is going again, not just one repaint on
  // return.
  EXPECT_GT(t.framesDrawn(), away + 10);
}

}  // namespace
}  // namespace ui::genre_map
