// The collapsed player over a real folder library and a real player that plays into no device: its pages and the
// way back through them, the two panes from 660 px, the strip over the other pages, and the compact pages' rows.
#include "ui/compact/collapsed_player.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "books/book.hpp"
#include "playback/service_fixture.hpp"
#include "state/playlists_store.hpp"
#include "ui/album/album_fixture.hpp"
#include "ui/compact/compact_pages.hpp"
#include "ui/compact/now_playing_view.hpp"
#include "ui/fx/marks.hpp"
#include "ui/play/play_screens.hpp"
#include "ui/shell/screens.hpp"
#include "view/semantics.hpp"
#include "view/sight.hpp"
#include "view/text.hpp"

namespace ui::compact {
namespace {

using namespace std::chrono_literals;
using view::By;

TEST(CompactLayoutTest, CoverQueueAndTransportFollowThePageSize) {
  struct Case {
    view::Size page;
    bool queue;
    double side;
  };
  const std::vector<Case> cases{
      {{360, 640}, true, 232},   // Q = max(168.84, 170) = 170
      {{360, 600}, false, 0},    // 600 − 238 − 200 < 170
      {{230, 640}, true, 190},   // narrower than 240: the cover's floor is the width
      {{400, 1000}, true, 360},  // Q = 320.04: the cover is as wide as the content
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NowPlayingView::queueFits(c.page), c.queue) << c.page.width << "x" << c.page.height;
    if (c.queue) EXPECT_NEAR(CompactCover::forPage(c.page).side, c.side, 0.01) << c.page.width;
  }
  const auto roomy = CompactTransport::forWidth(236);
  EXPECT_EQ(std::tie(roomy.button, roomy.icon, roomy.play, roomy.gap), std::make_tuple(36.0, 19.0, 52.0, 10.0));
  const auto tight = CompactTransport::forWidth(235);
  EXPECT_EQ(std::tie(tight.button, tight.icon, tight.play, tight.gap), std::make_tuple(32.0, 17.0, 44.0, 12.0));
  for (auto [width, pane] : std::vector<std::pair<double, double>>{{660, 320}, {700, 320}, {800, 360}, {1000, 440}})
    EXPECT_EQ(CollapsedPlayer::leftPaneWidth(width), pane) << width;
  // The badge keeps clear of the wider time on both sides, and takes what is left when the length is unknown.
  EXPECT_EQ(badgeRoomFor(300, 30, 40), 204);
  EXPECT_EQ(badgeRoomFor(300, 30, 0), 224);
  EXPECT_EQ(badgeRoomFor(60, 30, 40), 0);
}

class CollapsedPlayerTest : public playback::ServiceTest {
 protected:
  void SetUp() override {
    playback::ServiceTest::SetUp();
    // The program's sections, which the menu lists (each opens its compact page).
    for (auto section : {state::NavSection::albums, state::NavSection::artists, state::NavSection::tracks})
      screens_->sections[section] = [](view::Context&, shell::PageMemory&) { return view::View(); };
    screens_->queueCard = [](view::Context&, const shell::SlotCard& card) {
      return view::View(view::Text{card.wide ? "Queue pane" : "Queue under the cover"});
    };
  }

  view::View player() {
    auto child =
        music_.inNavigator(view::View(CollapsedPlayer{.onExpand = [this] { ++expanded_; }}).withHandle(handle_));
    child = view::ProvideService<fx::PlayRunner>{.service = play::playRunner(), .child = std::move(child)};
    child = view::ProvideService<shell::Screens>{.service = screens_, .child = std::move(child)};
    return view::ProvideService<playback::PlayerService>{.service = service_, .child = std::move(child)};
  }

  shell::CollapsedControls& controls() { return *handle_.state(); }

  /// The name the back row shows, or none while it is hidden.
  std::optional<std::string> backTitle(view::Tester& t) {
    if (!t.exists(By::label("Back"))) return std::nullopt;
    const auto back = t.rectOf(By::label("Back"));
    for (auto* element : t.all(By::type<view::Text>())) {
      const auto rect = element->globalRect();
      if (std::abs(rect.center().y - back.center().y) < 4 && rect.x > back.x)
        return element->description<view::Text>().text;
    }
    return std::string();
  }

  void openFromMenu(view::Tester& t, const std::string& entry) {
    t.tap(By::label("Menu"));
    ASSERT_TRUE(music_.shows(t, [&] { return t.exists(By::text(entry)); })) << entry;
    t.tap(By::text(entry));
    t.settle();
  }

  album::AlbumMusic music_;
  std::shared_ptr<shell::Screens> screens_ = std::make_shared<shell::Screens>();
  view::Handle<shell::CollapsedControls> handle_;
  int expanded_ = 0;
};

TEST_F(CollapsedPlayerTest, AnEmptyLibraryPromisesNoShuffle) {
  music_.music_.addFolder("empty", {});
  view::Tester t(player(), {.size = {360, 640}});
  ASSERT_TRUE(music_.shows(t, [&] { return t.exists(By::text("Add music in Settings \u203A Sources")); }))
      << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Nothing playing")));
  EXPECT_FALSE(t.exists(By::text("Press play for a shuffle of everything")));
  t.settle();
  t.savePng("collapsed-empty-library.png");
}

TEST_F(CollapsedPlayerTest, PagesUnwindOneStepAtATimeToNowPlaying) {
  music_.addAlbum("blue", {{{"title", "Blue One"}, {"album", "Blue Hour"}, {"artist", "Ada Lane"}, {"track", "7"}},
                           {{"title", "Blue Two"}, {"album", "Blue Hour"}, {"artist", "Ada Lane"}}});
  view::Tester t(player(), {.size = {360, 640}});
  ASSERT_TRUE(music_.shows(t, [&] { return t.exists(By::text("Nothing playing")); }));
  EXPECT_TRUE(music_.shows(t, [&] { return t.exists(By::text("Press play for a shuffle of everything")); }));
  EXPECT_FALSE(backTitle(t));
  EXPECT_FALSE(controls().back()) << "nothing to unwind on the first page";

  openFromMenu(t, "Albums");
  ASSERT_TRUE(music_.shows(t, [&] { return t.exists(By::text("Blue Hour")); })) << ::testing::PrintToString(t.texts());
  EXPECT_EQ(backTitle(t), "Albums");
  t.tap(By::text("Blue Hour"));
  ASSERT_TRUE(music_.shows(t, [&] { return t.exists(By::text("Blue Two")); }));
  t.settle();
  EXPECT_EQ(backTitle(t), "Blue Hour");
  // The album's own number, else the position on the album.
  EXPECT_TRUE(t.exists(By::text("7")));
  EXPECT_TRUE(t.exists(By::text("1")));
  t.savePng("collapsed-album-360.png");

  EXPECT_TRUE(controls().back());
  t.settle();
  EXPECT_EQ(backTitle(t), "Albums");
  EXPECT_TRUE(controls().back());
  t.settle();
  EXPECT_FALSE(backTitle(t));
  EXPECT_TRUE(t.exists(By::text("Nothing playing")));
  EXPECT_FALSE(controls().back());

  // Pages pushed over now playing unwind too, and the history is a root page of its own.
  controls().showHistory();
  t.settle();
  EXPECT_EQ(backTitle(t), "History");
  EXPECT_TRUE(controls().back());
  t.settle();
  EXPECT_FALSE(backTitle(t));
  t.tap(By::label("Back to the full library"));
  EXPECT_EQ(expanded_, 1);
}

TEST_F(CollapsedPlayerTest, TheWindowButtonsShowWhileOneHasTheKeyboardFocus) {
  music_.addAlbum("blue", {{{"title", "Blue One"}, {"album", "Blue Hour"}, {"artist", "Ada Lane"}}});
  view::Tester t(player(), {.size = {360, 640}});
  ASSERT_TRUE(music_.shows(t, [&] { return t.exists(By::text("Nothing playing")); }));
  const auto seen = [&](const char* name) {
    auto& button = t.one(By::label(name));
    return view::sightAbove(button).painted(button);
  };
  EXPECT_FALSE(seen("Close"));  // shown on hover only
  const auto heard = [&] {
    const auto* said = t.focusedSemantics();
    return said ? said->label : "";
  };
  for (int i = 0; i < 60 && heard() != "Minimize"; ++i) t.key("Tab");
  ASSERT_EQ(heard(), "Minimize");
  t.settle();
  EXPECT_TRUE(seen("Minimize"));
  t.key("Tab");
  t.settle();
  EXPECT_EQ(heard(), "Close");
  EXPECT_TRUE(seen("Close"));
  t.key("Tab");
  t.settle();
  EXPECT_FALSE(seen("Close"));
}

TEST_F(CollapsedPlayerTest, TheSearchKeyLooksForWhatThePageLists) {
  for (auto section : {state::NavSection::radios, state::NavSection::genres})
    screens_->sections[section] = [](view::Context&, shell::PageMemory&) { return view::View(); };
  view::Tester t(player(), {.size = {360, 640}});
  ASSERT_TRUE(music_.shows(t, [&] { return t.exists(By::text("Nothing playing")); }));
  // The chosen tab, when it is scrolled into the window.
  const auto selectedTab = [&]() -> std::string {
    for (auto* element : t.all(By::type<view::Semantics>())) {
      const auto& tab = element->description<view::Semantics>();
      const auto rect = element->globalRect();
      if (tab.role == view::Role::tab && tab.selected == true && rect.x >= 0 && rect.x + rect.width <= 360)
        return tab.label;
    }
    return "";
  };
  // Where the palette has a kind for the page, the key starts it there; the bar's button always searches everything.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Radios", "Radios"}, {"Albums", "Albums"}, {"Genres", "All"}};
  for (const auto& [page, tab] : cases) {
    openFromMenu(t, page);
    controls().openSearch(true);
    EXPECT_TRUE(music_.shows(t, [&] { return selectedTab() == tab; })) << page << ": " << selectedTab();
    t.key("Escape");
    t.settle();
    t.tap(By::label("Search"));
    EXPECT_TRUE(music_.shows(t, [&] { return selectedTab() == "All"; })) << page << ": " << selectedTab();
    t.key("Escape");
    t.settle();
  }
}

TEST_F(CollapsedPlayerTest, FromSixHundredSixtyPixelsNowPlayingStaysOnTheLeft) {
  music_.addAlbum("blue", {{{"title", "Blue One"}, {"album", "Blue Hour"}, {"artist", "Ada Lane"}}});
  view::Tester t(player(), {.size = {800, 640}});
  ASSERT_TRUE(music_.shows(t, [&] { return t.exists(By::text("Queue pane")); })) << ::testing::PrintToString(t.texts());
  EXPECT_NEAR(t.rectOf(By::text("Queue pane")).x, 360 + 1 + 8, 1);
  EXPECT_TRUE(t.exists(By::text("Nothing playing")));
  t.savePng("collapsed-wide-800.png");
  // The queue stays in its pane: asking for it shows now playing.
  controls().showQueue();
  t.settle();
  EXPECT_FALSE(backTitle(t));
  t.tap(By::label("Menu"));
  t.settle();
  EXPECT_FALSE(t.exists(By::text("Now playing")));
  EXPECT_TRUE(t.exists(By::text("Queue")));
  // The menu is as wide as its longest entry with its icon and keys: nothing in it is cut short.
  auto& full = t.one(By::text("Full library"));
  EXPECT_GE(full.globalRect().width + 0.5, full.maxIntrinsicWidth(view::kInfinity));
  t.key("Escape");
  t.settle();

  t.resize({659, 640});
  t.settle();
  EXPECT_FALSE(t.exists(By::text("Queue pane")));
  t.resize({660, 640});
  t.settle();
  EXPECT_TRUE(t.exists(By::text("Queue pane")));
}

TEST_F(CollapsedPlayerTest, WhatPlaysShowsItsBarsAndTheStripLeadsBack) {
  const auto album = music_.addAlbum("blue", {{{"title", "Blue One"}, {"album", "Blue Hour"}, {"artist", "Ada Lane"}},
                                              {{"title", "Blue Two"}, {"album", "Blue Hour"}, {"artist", "Ada Lane"}}});
  view::Tester t(player(), {.size = {360, 720}});
  ASSERT_TRUE(music_.shows(t, [&] { return t.exists(By::text("Nothing playing")); }));
  auto tracks = base::runSync(music_.music_.appState->library()->tracksForAlbum(album->id));
  base::runSync(
      service_->playPicked(music_.music_.appState->library(), {tracks.begin(), tracks.end()}, "Blue Hour", 1));
  ASSERT_TRUE(music_.shows(t, [&] { return t.exists(By::text("Blue Two")); }));
  // The page is tall enough for the queue under the cover.
  EXPECT_TRUE(t.exists(By::text("Queue under the cover")));

  openFromMenu(t, "Tracks");
  ASSERT_TRUE(music_.shows(t, [&] { return t.exists(By::text("Blue One")); }));
  // The strip shows the current track over the other pages; its row plays in the accent colour with bars.
  EXPECT_TRUE(t.exists(By::type<fx::NowPlayingBars>()));
  EXPECT_GE(t.count(By::text("Blue Two")), 2u);
  t.secondaryTap(By::text("Blue One"));
  ASSERT_TRUE(music_.shows(t, [&] { return t.exists(By::text("Play next")); }));
  EXPECT_TRUE(t.exists(By::text("Add to queue")));
  EXPECT_TRUE(t.exists(By::text("Go to album")));
  EXPECT_FALSE(t.exists(By::text("Add to playlist")));
  t.savePng("collapsed-tracks-menu-360.png");
  t.key("Escape");
  t.settle();

  const auto strip = t.all(By::text("Blue Two")).back();
  t.tapAt(strip->globalRect().center());
  t.settle();
  EXPECT_FALSE(backTitle(t));
  EXPECT_TRUE(t.exists(By::text("Queue under the cover")));

  // The album opened from now playing is reused while it is on top.
  t.tap(By::text("Blue Hour"));
  t.settle();
  t.savePng("collapsed-album-from-now-playing.png");
  EXPECT_EQ(backTitle(t), "Blue Hour") << ::testing::PrintToString(t.texts());
  const auto before = view::navigatorOf(*t.all(By::text("Blue One")).front()).depth();
  auto& inside = *t.all(By::text("Blue One")).front();
  base::spawn(goToCompactAlbum(inside, album, tracks.front()->id));
  t.settle();
  EXPECT_EQ(view::navigatorOf(*t.all(By::text("Blue One")).front()).depth(), before);
}

TEST_F(CollapsedPlayerTest, ABookShowsItsChapterBarWithThePlayedTimeAndTheChapterLengthUnderIt) {
  const auto album =
      music_.addAlbum("book", {{{"title", "Part One"}, {"album", "The Long Road"}, {"artist", "Ada Lane"}},
                               {{"title", "Part Two"}, {"album", "The Long Road"}, {"artist", "Ada Lane"}}});
  view::Tester t(player(), {.size = {360, 640}});
  auto tracks = base::runSync(music_.music_.appState->library()->tracksForAlbum(album->id));
  const auto book = books::Book::ofAlbum(album, {tracks.begin(), tracks.end()});
  ASSERT_TRUE(base::runSync(service_->playBook(music_.music_.appState->library(), book, {}, {})));
  base::runSync(service_->pause());
  ASSERT_TRUE(music_.shows(t, [&] { return t.exists(By::label("Seek in chapter")); }));
  EXPECT_TRUE(t.exists(By::text("The Long Road")));
  // The times stand in one strip under the bar, at its two ends, as a track's do; nothing counts down.
  const auto bar = t.rectOf(By::label("Seek in chapter"));
  std::vector<view::Rect> under;
  for (auto* element : t.all(By::type<view::Text>())) {
    const auto rect = element->globalRect();
    if (rect.y >= bar.y + bar.height - 1 && rect.y < bar.y + bar.height + 24) under.push_back(rect);
    EXPECT_NE(element->description<view::Text>().text.rfind('-', 0), 0u) << element->description<view::Text>().text;
  }
  ASSERT_GE(under.size(), 2u) << ::testing::PrintToString(t.texts());
  const auto [left, right] = std::minmax_element(under.begin(), under.end(),
                                                 [](const view::Rect& a, const view::Rect& b) { return a.x < b.x; });
  EXPECT_NEAR(left->x, bar.x, 12);
  EXPECT_NEAR(right->x + right->width, bar.x + bar.width, 12);
}

}  // namespace
}  // namespace ui::compact
