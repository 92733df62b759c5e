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

}  // namespace
}  // namespace ui::browse
