// Credited names inside printed artist lines: which parts become links, and what a tapped name opens.
#include <gtest/gtest.h>

#include "theme/fx_theme.hpp"
#include "ui/browse/credit_links.hpp"
#include "ui/browse/credit_spans.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace ui::browse {
namespace {

using view::By;

/// The spans as text, links in brackets.
std::string shown(const std::string& line, const std::vector<kz::ArtistRef>& refs) {
  std::string out;
  for (const auto& span : creditSpans(line, refs, [](const std::string& text, const kz::ArtistRef&) {
         return view::Span{.text = text, .onTap = [] {}};
       }))
    out += span.onTap ? "[" + span.text + "]" : span.text;
  return out;
}

TEST(CreditSpansTest, FindsEachNameAsAWholeWordInOrderElseListsThem) {
  const kz::ArtistRef a{"Ada Lane"}, b{"Bo"}, plus{"C+C (Live)"}, sato{"佐藤"};
  struct Case {
    std::string line;
    std::vector<kz::ArtistRef> refs;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"Ada Lane feat. Bo", {a, b}, "[Ada Lane] feat. [Bo]"},
      {"ADA LANE & bo & friends", {a, b}, "[ADA LANE] & [bo] & friends"},
      // Named in another order: the list form.
      {"Bo with Ada Lane", {a, b}, "[Ada Lane], [Bo]"},
      // "Bo" inside "Bonnie" is no match, so the list form again.
      {"Ada Lane feat. Bonnie", {a, b}, "[Ada Lane], [Bo]"},
      // Characters patterns treat specially are taken literally.
      {"C+C (Live) vs Bo", {plus, b}, "[C+C (Live)] vs [Bo]"},
      {"CCC (Live) vs Bo", {plus, b}, "[C+C (Live)], [Bo]"},
      {"佐藤 と Bo", {sato, b}, "[佐藤] と [Bo]"},
      {"Ada Lane", {}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(c.line, c.refs), c.expected) << c.line;
}

TEST(CreditViewsTest, AlbumsWithoutCreditsAndTheHeadingOfAnUnnamedArtist) {
  const auto plain = kz::Album(kz::AlbumData{.id = "l~1", .title = "T", .artistName = "Ada Lane"});
  const auto unnamed = kz::Album(kz::AlbumData{.id = "l~2", .title = "U", .artistName = " "});
  view::Tester t(
      view::Box{.child =
                    view::Column{.children =
                                     {
                                         AlbumArtistCredits{.album = plain, .prefix = "More by ", .suffix = "!"},
                                         view::Box{.height = 80, .child = ArtistHeading{.albums = {unnamed, unnamed}}},
                                         CreditLinks{.names = {{"Ann", "violin"}, {"Ben", ""}}},
                                     }}},
      {.size = {600, 300}});
  t.pump();
  EXPECT_TRUE(t.exists(By::text("More by Ada Lane!")));
  EXPECT_TRUE(t.exists(By::text("Unknown artist")));
  EXPECT_TRUE(t.exists(By::text("2")));
  EXPECT_TRUE(t.exists(By::text("Ann (violin), Ben")));
  // Without an artist id the heading opens nothing.
  t.tap(By::text("Unknown artist"));
  t.pump();
  EXPECT_TRUE(t.exists(By::text("Unknown artist")));
}

TEST(CreditViewsTest, ANameTheLibraryLacksOpensTheArtistTheAlbumIsFiledUnder) {
  const auto album = kz::Album(kz::AlbumData{.id = "l~1",
                                             .title = "T",
                                             .artistName = "Ada Lane & Bo",
                                             .artistId = "l~9",
                                             .artists = {{"Ada Lane", "l~9"}, {"Bo", std::nullopt}},
                                             .library = {.id = "l~lib", .name = "Music"}});
  EXPECT_EQ((*filedUnderArtist(album))->name, "Ada Lane");
  std::vector<std::string> opened;
  view::Tester t(view::Box{.align = view::Alignment::topLeft(),
                           .child = AlbumArtistCredits{.album = album,
                                                       .onArtist =
                                                           [&](const kz::Artist& artist) {
                                                             opened.push_back(artist->id + " " + artist->name);
                                                           }}},
                 {.size = {400, 40}});
  t.pump();
  const auto rect = t.rectOf(By::text("Ada Lane & Bo"));
  // The first name carries its id; the last has none and no library to ask, so the album's artist opens.
  t.tapAt({rect.left() + 4, rect.center().y});
  t.tapAt({rect.right() - 4, rect.center().y});
  t.pump();
  EXPECT_EQ(opened, (std::vector<std::string>{"l~9 Ada Lane", "l~9 Ada Lane"}));
}

TEST(CreditViewsTest, TheKeyboardAndAssistiveTechnologyOpenEachName) {
  const auto album = kz::Album(kz::AlbumData{
      .id = "l~1", .title = "T", .artistName = "Ada Lane & Bo", .artists = {{"Ada Lane", "l~9"}, {"Bo", "l~8"}}});
  const auto single = kz::Album(
      kz::AlbumData{.id = "l~2", .title = "U", .artistName = "Cy Twombly", .artists = {{"Cy Twombly", "l~7"}}});
  std::vector<std::string> opened;
  const ArtistAction open = [&](const kz::Artist& artist) { opened.push_back(artist->name); };
  view::Tester t(
      view::Box{
          .padding = view::Insets::all(8),
          .fill = 0xFF101015,
          .child = view::Column{.children = {AlbumArtistCredits{.album = album, .onArtist = open, .tabStop = true},
                                             // Inside a row or a card that is the stop: no stop of its own.
                                             AlbumArtistCredits{.album = single, .onArtist = open}},
                                .cross = view::CrossAxis::start}},
      {.size = {400, 80}});
  t.pump();
  EXPECT_EQ(t.tabCycle(), std::vector<std::string>{"Ada Lane & Bo"});

  // Enter opens the first name; Right chooses the next, underlined while the ring shows, up to the last.
  EXPECT_TRUE(t.key("Return"));
  EXPECT_TRUE(t.key("Right"));
  t.savePng("credits_keyboard.png");
  EXPECT_FALSE(t.key("Right"));
  EXPECT_TRUE(t.key("space"));
  EXPECT_TRUE(t.key("Left"));
  EXPECT_TRUE(t.key("Return"));
  EXPECT_EQ(opened, (std::vector<std::string>{"Ada Lane", "Bo", "Ada Lane"}));

  // A reader finds each line a link: its press opens the first name, a name of several by its own action.
  opened.clear();
  EXPECT_EQ(t.actionNames(By::label("Ada Lane & Bo")), (std::vector<std::string>{"Open Ada Lane", "Open Bo"}));
  t.act(By::label("Ada Lane & Bo"), "Open Bo");
  t.activate(By::label("Ada Lane & Bo"));
  EXPECT_TRUE(t.actionNames(By::label("Cy Twombly")).empty());
  t.activate(By::label("Cy Twombly"));
  EXPECT_EQ(opened, (std::vector<std::string>{"Bo", "Ada Lane", "Cy Twombly"}));
}

}  // namespace
}  // namespace ui::browse
