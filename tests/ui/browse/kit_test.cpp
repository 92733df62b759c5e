// The rules behind the library pages' grids, album cards, letter rail, album index and facets.
#include <gtest/gtest.h>

#include "base/async.hpp"
#include "base/completer.hpp"
#include "base/loop.hpp"
#include "theme/fx_theme.hpp"
#include "ui/browse/album_index.hpp"
#include "ui/browse/card_grid.hpp"
#include "ui/browse/facets.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/card_grid.hpp"
#include "view/box.hpp"
#include "view/focus.hpp"
#include "view/semantics.hpp"
#include "view/sight.hpp"
#include "view/stage.hpp"
#include "view/testing/tester.hpp"

namespace ui::browse {
namespace {

// Checks the browse kit at two levels. Grid metrics, card titles, letter and album indexes and
// facet options are called directly with small inputs and compared with exact results. Cards,
// grids and the letter rail are mounted in a view::Tester and driven by keys, with focus and
// semantics read back after each step. Focus moves can scroll the grid, so those tests settle
// before asking whether the focused card is on screen. This helper builds the albums for both
// kinds of test, with the artist's id and the credits optional.
kz::Album album(std::string id, std::string artist, std::optional<std::string> artistId = std::nullopt,
                std::vector<kz::ArtistRef> artists = {}) {
  return kz::Album(kz::AlbumData{
      .id = std::move(id), .title = "t", .artistName = std::move(artist), .artistId = artistId, .artists = artists});
}

TEST(CardGridTest, RowOffsetsAndGridMargins) {
  // At this width a row holds five cards: index 4 ends the first row, 24 px down, and index 7 is
  // in the second, one row pitch of 268 px further.
  EXPECT_DOUBLE_EQ(CardGrid::offsetOf(7, 1092), 24 + 268);
  EXPECT_DOUBLE_EQ(CardGrid::offsetOf(4, 1092), 24);
  const auto m = cardMetrics(1064, 168, kGridMargins);
  EXPECT_EQ(m.columns, 5u);
  // 1064 less 32 px on each side leaves 1000. Five cells of 182.4 take 912, and the remaining 88
  // make four gaps of 22. A sixth column of at least 168 px would need 6 × 168 + 5 × 22 = 1118.
  EXPECT_DOUBLE_EQ(m.cellWidth, 182.4);
  EXPECT_DOUBLE_EQ(m.crossStart, 32);
  // A grid with no width yet still has one column, and its cell width stops at 0 instead of going
  // negative once the margins are taken off.
  EXPECT_EQ(cardMetrics(0, 168, kGridMargins).columns, 1u);
  EXPECT_DOUBLE_EQ(cardMetrics(0, 168, kGridMargins).cellWidth, 0);
}

TEST(AlbumCardTest, TitleAndSubtitle) {
  auto withYear = [](std::optional<int> year, std::string title = "Kind") {
    return kz::Album(kz::AlbumData{.id = "1", .title = std::move(title), .artistName = "Miles", .year = year});
  };
  // The flag puts the artist before the year. Year 0 is a value and is shown; a missing year takes
  // its separator with it, and with no artist either the subtitle is empty.
  EXPECT_EQ(albumSubtitle(withYear(0), true), "Miles \u00B7 0");
  EXPECT_EQ(albumSubtitle(withYear(std::nullopt), true), "Miles");
  EXPECT_EQ(albumSubtitle(withYear(std::nullopt), false), "");
  EXPECT_EQ(albumSubtitle(withYear(1959), false), "1959");
  // A title of nothing but spaces counts as missing.
  EXPECT_EQ(albumTitle(withYear(1959, "  ")), "Unknown album");
}

TEST(AlbumCardTest, AMissingCoverDrawsTheSameGlyphAsEveryOtherMissingCover) {
  // The grid's card and a plain artwork box (rows, heroes) both fall back to the artwork's own placeholder.
  const auto& colors = theme::builtInTheme().colors;
  view::Tester card(
      view::Box{.align = view::Alignment::topLeft(),
                .fill = colors.base,
                .child = view::Box{.width = kCardWidth, .child = AlbumCardFor{.album = album("a", "Ann")}}},
      {.size = {240, 280}});
  card.pump();
  const view::Rect art = card.rectOf(view::By::type<fx::FxArt>());
  ASSERT_GT(art.width, 40);
  // The padding places the plain artwork exactly where the card drew its own, at the same size, so
  // the two images can be compared pixel by pixel at equal coordinates.
  view::Tester plain(
      view::Box{.padding = view::Insets{.left = art.x, .top = art.y},
                .align = view::Alignment::topLeft(),
                .fill = colors.base,
                .child = view::Box{.width = art.width, .height = art.height, .child = fx::FxArt{.radius = 6}}},
      {.size = {240, 280}});
  plain.pump();
  const view::Image a = card.image(), b = plain.image();
  int inked = 0, differing = 0;
  const auto c = art.center();
  // Half the glyph's width plus 2 px, so the square compared covers the whole glyph and leaves out
  // the artwork's corners and the card's text.
  const int half = static_cast<int>(art.width * fx::FxArt::kGlyphShare / 2) + 2;
  for (int y = static_cast<int>(c.y) - half; y < static_cast<int>(c.y) + half; ++y)
    for (int x = static_cast<int>(c.x) - half; x < static_cast<int>(c.x) + half; ++x) {
      // Counts the card's pixels that are not the plain hover colour. Without this count, two
      // covers that both failed to draw a glyph would match and pass.
      inked += a.pixel(x, y) != colors.hover.argb;
      differing += a.pixel(x, y) != b.pixel(x, y);
    }
  EXPECT_GT(inked, 40);
  EXPECT_EQ(differing, 0);
}

/// The label that assistive technology reads of the focused view, and whether it shows on screen.
std::pair<std::string, bool> focusedCard(view::Tester& t) {
  view::Element* focused = t.stage().focused() ? t.stage().focused()->element() : nullptr;
  // The label comes from the nearest ancestor with semantics, the element itself included, while
  // visibility is judged on the focused element. With nothing focused the answer is an empty label
  // and false.
  for (const view::Element* e = focused; e; e = e->parent())
    if (e->semantics()) return {e->semantics()->label, view::sightAbove(*focused).onScreen(*focused)};
  return {"", false};
}

TEST(AlbumCardTest, TheKeyboardReachesEveryCardOfTheGridAndOpensIt) {
  std::vector<std::string> opened, menus;
  view::Tester t(
      CardGrid{.count = 40,
               .card =
                   [&](view::Context&, std::size_t i) {
                     // Captured by value in both callbacks, since they run long after this builder
                     // has returned.
                     const auto title = "Album " + std::to_string(i);
                     return view::View(AlbumCard{.title = title,
                                                 .onTap = [&opened, title] { opened.push_back(title); },
                                                 .onMenu = [&menus, title](view::Point) { menus.push_back(title); }})
                         .keyed(i);
                   }},
      {.size = {800, 600}});
  // Tab walks the cards in order, down past the window's edge, each brought into sight.
  for (int i = 0; i < 15; ++i) t.key("Tab");
  t.settle();
  // The first Tab lands on card 0, so fifteen of them reach card 14.
  EXPECT_EQ(focusedCard(t), (std::pair<std::string, bool>{"Album 14", true}));
  t.key("Return");
  t.key("Menu");
  EXPECT_EQ(opened, std::vector<std::string>{"Album 14"});
  EXPECT_EQ(menus, std::vector<std::string>{"Album 14"});
  // The arrows move a row down and a card along.
  const std::size_t columns = cardMetrics(800, kCardWidth, kGridMargins).columns;
  t.key("Down");
  t.key("Right");
  t.settle();
  // From card 14, Down adds one row of columns and Right adds one: 14 + columns + 1.
  EXPECT_EQ(focusedCard(t), (std::pair<std::string, bool>{"Album " + std::to_string(15 + columns), true}));
  t.key("space");
  EXPECT_EQ(opened.back(), "Album " + std::to_string(15 + columns));
}

TEST(AlbumCardTest, HomeEndAndThePageKeysMoveTheFocusToCardsNotBuiltYet) {
  constexpr int kCount = 60;
  const auto card = [](view::Context&, std::size_t i) {
    return view::View(AlbumCard{.title = "Album " + std::to_string(i), .onTap = [] {}}).keyed(i);
  };
  const auto columns = static_cast<int>(cardMetrics(800, kCardWidth, kGridMargins).columns);
  // A grid of its own, and one section of a page under something else.
  auto section = CardGrid{.count = kCount, .card = card, .section = true}.segments();
  // With 300 px above it, the section's first row is not at the scroll's origin, so key moves that
  // ignored the offset would bring the wrong rows into sight.
  section.insert(section.begin(), view::Piece{.child = view::Box{.height = 300}});
  const std::pair<const char*, view::View> grids[] = {{"grid", CardGrid{.count = kCount, .card = card}},
                                                      {"section", view::Scroll{.segments = section}}};
  for (const auto& [name, grid] : grids) {
    SCOPED_TRACE(name);
    view::Tester t(grid, {.size = {800, 900}});
    // The focused card's place, when it shows whole.
    const auto focused = [&] {
      const auto [label, shown] = focusedCard(t);
      // Cuts the index out of "Album 14" by skipping six characters. -1 stands for focus elsewhere
      // or a card not fully shown, so one comparison checks both place and visibility.
      return label.starts_with("Album ") && shown ? std::stoi(label.substr(6)) : -1;
    };
    // The last card must not exist at the start, or End would only show that focus can move to a
    // card already built.
    ASSERT_FALSE(t.exists(view::By::label("Album " + std::to_string(kCount - 1))));
    t.key("Tab");
    t.settle();
    ASSERT_EQ(focused(), 0);
    // A page down keeps the column and goes down whole rows; the table counts in those pages.
    t.key("Page_Down");
    t.settle();
    // How far a page goes depends on the layout, so it is measured once here and the table is
    // written in terms of it.
    const int page = focused();
    ASSERT_GT(page, 0);
    ASSERT_EQ(page % columns, 0);
    // Below 20 for 60 cards, which keeps the table's furthest page step, 2 * page + 1, at 39 or
    // less and clear of the clamping at the end.
    ASSERT_LT(page, kCount / 3);
    // Each row starts where the one before it ended. With a page of 12 the focus would go 13, 25,
    // 13, 59, 59, 47, 0, 0.
    for (const auto& [key, to] : std::initializer_list<std::pair<std::string, int>>{
             {"Right", page + 1},
             {"Page_Down", 2 * page + 1},
             {"Page_Up", page + 1},
             {"End", kCount - 1},
             {"Page_Down", kCount - 1},
             {"Page_Up", kCount - 1 - page},
             {"Home", 0},
             {"Page_Up", 0},
         }) {
      SCOPED_TRACE(key + " to " + std::to_string(to));
      // Page_Down on the last card and Page_Up on the first move nothing but still count as
      // handled.
      EXPECT_TRUE(t.key(key));
      t.settle();
      EXPECT_EQ(focused(), to);
    }
  }
}

TEST(AlphaRailTest, KeysEachNameByItsFirstLatinLetter) {
  const auto index = AlphaRail::indexOf({"Zoe", " ", "\u00C9mile", "abba", "ABC"});
  EXPECT_EQ(index, (std::map<std::string, std::size_t>{{"Z", 0}, {"#", 1}, {"A", 3}}));
}

TEST(AlphaRailTest, OneStopWhoseKeysChooseAPresentLetterAndJump) {
  std::vector<std::size_t> jumps;
  view::Tester t(view::Box{.height = 400,
                           .align = view::Alignment::topLeft(),
                           .fill = 0xFF101015,
                           .child = AlphaRail{.index = AlphaRail::indexOf({"Abba", "Bo", "Cy", "Eve", "Zed", "4 Hero"}),
                                              .onJump = [&](std::size_t at) { jumps.push_back(at); }}},
                 {.size = {100, 400}});
  t.pump();
  // The whole rail is a single Tab stop, however many letters it shows.
  EXPECT_EQ(t.tabCycle(), std::vector<std::string>{"Jump to a letter"});
  struct Case {
    std::string key;
    bool handled;
    std::optional<std::size_t> jump;
    std::string said;
  };
  // The rail starts at "#"; letters without names are passed over.
  const std::vector<Case> cases = {
      {"Down", true, 0, "A"},
      {"Down", true, 1, "B"},
      {"Up", true, 0, "A"},
      {"Up", true, 5, "other names"},
      {"Up", false, {}, "other names"},
      {"c", true, 2, "C"},
      {"d", true, 3, "E"},  // no D: the first letter after it
      {"End", true, 4, "Z"},
      {"Down", false, {}, "Z"},
      {"Home", true, 5, "other names"},
      {"Return", true, 5, "other names"},
  };
  // The cases run on one rail and carry its position along, so their order matters. Stepping past
  // either end, Up from "#" or Down from "Z", is left unhandled and jumps nowhere, while Return
  // jumps again to the current letter.
  for (const auto& c : cases) {
    jumps.clear();
    EXPECT_EQ(t.key(c.key), c.handled) << c.key;
    EXPECT_EQ(jumps, c.jump ? std::vector<std::size_t>{*c.jump} : std::vector<std::size_t>{}) << c.key;
    const auto* said = t.focusedSemantics();
    ASSERT_TRUE(said);
    EXPECT_EQ(said->value, c.said) << c.key;
  }
  t.savePng("alpha_rail.png");
  // A reader steps it as a slider, or presses a letter of its own.
  jumps.clear();
  // Home left the rail on "#", so one step up lands on A, at position 0; the press on Z then gives
  // 4.
  t.increase(view::By::label("Jump to a letter"));
  t.activate(view::By::label("Jump to Z"));
  EXPECT_EQ(jumps, (std::vector<std::size_t>{0, 4}));
}

TEST(AlbumIndexTest, FindsAlbumsByIdThenByNameAndByAlbumId) {
  // Credited twice, once with the artist's id and once by name only, so that both ways of matching
  // find this album.
  const auto both = album("1", "Ada", "ada-id", {{"Ada", "ada-id"}, {"Ada", std::nullopt}});
  const auto byName = album("2", "ADA");
  const auto other = album("3", "Bo", "bo-id");
  AlbumIndex index({both, byName, other});
  const auto ada = kz::Artist(kz::ArtistData{.id = "ada-id", .name = "Ada"});
  std::vector<std::string> ids;
  for (const auto& a : index.ofArtist(ada)) ids.push_back(a->id);
  // The result is not cleared of duplicates: album 1 comes twice. Album 2 has no artist id and is
  // found by name, with case ignored.
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "1", "2"}));
  EXPECT_EQ(index.album(std::string("3")).value()->id, "3");
  // A missing id and an unknown one both give an empty result, not an error.
  EXPECT_FALSE(index.album(std::nullopt));
  EXPECT_FALSE(index.album(std::string("9")));
  EXPECT_TRUE(index.ofArtist(kz::Artist(kz::ArtistData{.id = "x", .name = "Nobody"})).empty());
}

TEST(AlbumIndexTest, ItemsArriveBeforeTheIndexAndAnIndexFailureStaysWithTheIndex) {
  base::Completer<kz::AlbumList> albums;
  auto index = indexOf(albums.task());
  // Starts the index with its failure swallowed in this task only. The same index is awaited again
  // below and must still throw there.
  base::spawn(base::ignoringFailure(index));
  EXPECT_FALSE(index.ready());
  albums.fail(std::make_exception_ptr(std::runtime_error("unreachable")));
  EXPECT_THROW(base::runSync(index), std::runtime_error);
}

TEST(FacetsTest, OptionsAndTheTestAnItemPasses) {
  // Exact repeats are merged, but spellings that differ in case stay separate options. The order
  // ignores case, with the capital first on a tie; a plain byte sort would put Rock before
  // ambient.
  EXPECT_EQ(genreOptions({"rock", "Jazz", "Rock", "jazz", "Rock", "ambient"}),
            (std::vector<std::string>{"ambient", "Jazz", "jazz", "Rock", "rock"}));
  // 1994 and 1990 share the decade 1990, 2011 becomes 2010, the missing year is dropped and 0 is
  // kept as a decade. The newest comes first.
  EXPECT_EQ(decadeOptions({1994, std::nullopt, 0, 2011, 1990}), (std::vector<int>{2010, 1990, 0}));

  int changes = 0;
  Facets facets([&] { ++changes; });
  // With no facet chosen, even an item with neither genre nor year passes.
  EXPECT_TRUE(facets.passes({}, {std::nullopt}));
  facets.setGenres({"Rock", "Jazz"});
  facets.setDecades({1990});
  // One call for each setter.
  EXPECT_EQ(changes, 2);
  EXPECT_TRUE(facets.faceted());
  struct Case {
    std::vector<std::string> genres;
    std::optional<int> year;
    bool passes;
  };
  // An item needs one matching genre, in whatever case, and a year in a chosen decade. 2001 fails
  // on its decade despite the genre, and a missing year fails as soon as a decade is chosen.
  for (const auto& c : std::vector<Case>{{{"ROCK"}, 1995, true},
                                         {{"jazz", "Pop"}, 1990, true},
                                         {{"Pop"}, 1995, false},
                                         {{"rock"}, 2001, false},
                                         {{"rock"}, std::nullopt, false}})
    EXPECT_EQ(facets.passes(c.genres, {c.year}), c.passes) << ::testing::PrintToString(c.genres);
  facets.setGenres({});
  facets.setDecades({});
  // Empty choices in both facets bring back the unfiltered state.
  EXPECT_FALSE(facets.faceted());
}

}  // namespace
}  // namespace ui::browse
