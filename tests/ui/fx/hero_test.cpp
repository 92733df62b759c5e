// The collapsing hero: measured open height, the fold to an 80 px bar as the page scrolls, its timeline, the room
// added for short pages, and the photo's light and dim.
#include "ui/fx/hero.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/loop.hpp"
#include "base/uri.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/buttons.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/focus.hpp"
#include "view/picture.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/sight.hpp"
#include "view/stage.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace fx {
namespace {

using namespace std::chrono_literals;
using view::By;
using view::Tester;
using view::View;

TEST(Hero, PureRules) {
  EXPECT_EQ(heroCollapse(80, 80), 1);
  EXPECT_EQ(heroCollapse(60, 60), 1);
  EXPECT_EQ(heroCollapse(380, 380), 0);
  EXPECT_EQ(heroCollapse(380, 230), 0.5);
  EXPECT_EQ(heroCollapse(380, 80), 1);
  // A page 100 px taller than the window with 300 px to fold gets 200 px of room; one that fits gets none.
  EXPECT_EQ(heroFoldRoom(700, 800, 300), 200);
  EXPECT_EQ(heroFoldRoom(700, 1500, 300), 0);
  EXPECT_EQ(heroFoldRoom(700, 650, 300), 0);
  EXPECT_EQ(CollapsingHero::photoAt(0.4), 0.5);
  EXPECT_EQ(CollapsingHero::photoAt(0.8), 0);
  // Bright photos are dimmed (at most 66%), dark ones not.
  EXPECT_EQ(dimFor(0.9), 0.66);
  EXPECT_EQ(dimFor(0.2), 0);
  EXPECT_NEAR(dimFor(0.5), 1 - 0.25 / (0.5 - 0.08460235294117646), 1e-12);
  // The light is the 80th percentile of the opaque pixels' luma.
  std::vector<std::uint8_t> px;
  for (int i = 0; i < 10; ++i)
    px.insert(px.end(), {static_cast<std::uint8_t>(i * 25), static_cast<std::uint8_t>(i * 25),
                         static_cast<std::uint8_t>(i * 25), 255});
  px.insert(px.end(), {255, 255, 255, 0});
  EXPECT_NEAR(*lightOf(px), 175 / 255.0, 1e-9);
  EXPECT_FALSE(lightOf({1, 2, 3, 4}));
  // A header opens at its full size from 960 px on and at its smallest from 720 px down.
  for (const auto& [width, room] :
       std::vector<std::pair<double, double>>{{1200, 1}, {960, 1}, {840, 0.5}, {720, 0}, {400, 0}})
    EXPECT_EQ(heroRoom(width), room) << width;
}

/// An album page: the hero over `rows` rows of 52 px.
View albumPage(std::shared_ptr<view::ScrollController> controller, std::size_t rows, int* barTaps,
               std::optional<std::string> image = std::nullopt) {
  return HeroScroll{
      .hero = {.image = image,
               .art = [](view::Context&, bool) { return View(view::Box{.fill = 0xFF3C2A5A}); },
               .kind = "Album",
               .title = "Music for Long Evenings",
               .details = view::Text{"Ada Lind · 2021 · 12 tracks", theme::builtInTheme().small},
               .actions = FxPill{.label = "Play all", .onTap = [] {}, .prominent = true},
               .barActions =
                   FxIconButton{.icon = namedIcon("play"), .onTap = [barTaps] { ++*barTaps; }, .tooltip = "Play"},
               .pinned = true,
               .library = view::Text{"Home"}},
      .body = {view::Items{.count = rows,
                           .extent = 52,
                           .builder =
                               [](view::Context&, std::size_t i) {
                                 return View(view::Box{.padding = view::Insets::horizontal(32),
                                                       .align = view::Alignment::centerLeft(),
                                                       .child = view::Text{"Track " + std::to_string(i + 1)}});
                               }}},
      .controller = std::move(controller)};
}

/// Whether a control labelled `label` shows on screen (the hidden measuring copy aside), as assistive technology is
/// told.
bool showsOnScreen(Tester& t, const std::string& label) {
  for (view::Element* e : t.all(By::label(label))) {
    bool hidden = false;
    for (const view::Element* a = e; a; a = a->parent()) hidden = hidden || (a->semantics() && a->semantics()->hidden);
    if (!hidden && view::sightAbove(*e).onScreen(*e)) return true;
  }
  return false;
}

/// The labels of the controls Tab stops at in `stops` presses, each marked "unseen" where it does not show.
std::vector<std::string> tabStops(Tester& t, int stops) {
  std::vector<std::string> labels;
  for (int i = 0; i < stops; ++i) {
    t.key("Tab");
    view::Element* focused = t.stage().focused() ? t.stage().focused()->element() : nullptr;
    std::string label;
    for (const view::Element* e = focused; e && label.empty(); e = e->parent())
      if (e->semantics()) label = e->semantics()->label;
    labels.push_back(focused && view::sightAbove(*focused).onScreen(*focused) ? label : label + " unseen");
  }
  return labels;
}

TEST(Hero, FoldsToAnEightyPixelBarAsThePageScrolls) {
  auto controller = std::make_shared<view::ScrollController>();
  int barTaps = 0;
  Tester t(albumPage(controller, 40, &barTaps), {.size = {1000, 700}});
  t.pump();
  // The open height is measured (the measuring copy is hidden and not painted: the title shows twice in the tree).
  ASSERT_EQ(t.count(By::text("Music for Long Evenings")), 2u);
  t.savePng("hero_open.png");

  // The first row starts where the open header ends: that is its measured height F.
  const view::Rect first = t.rectOf(By::text("Track 1"));
  const double open = std::round(first.y + first.height / 2 - 26);
  EXPECT_GT(open, 300);
  const double range = open - CollapsingHero::kBar;
  EXPECT_TRUE(t.exists(By::text("Home")));
  // Open, the header's own actions show and the bar's, folded away, do not: neither to the eye, to assistive
  // technology nor to Tab.
  EXPECT_TRUE(showsOnScreen(t, "Play all"));
  EXPECT_FALSE(showsOnScreen(t, "Play"));
  EXPECT_EQ(tabStops(t, 2), (std::vector<std::string>{"Play all", "Play all"}));

  // Past halfway: two lines at most, bar actions still folding in and not hit.
  controller->jumpTo(range * 0.55);
  t.pump();
  int twoLines = 0;  // the shown title (the measuring copy stays open)
  for (auto* e : t.all(By::text("Music for Long Evenings")))
    twoLines += e->view().as<view::Text>()->options.maxLines == 2;
  EXPECT_EQ(twoLines, 1);
  EXPECT_FALSE(t.exists(By::text("Home")));  // gone from t = 0.35
  t.tap(By::label("Play"));
  EXPECT_EQ(barTaps, 0);

  // Fully folded: the bar is 80 px, its rule is drawn, the library tag is gone and the bar actions work.
  controller->jumpTo(range);
  t.pump();
  t.savePng("hero_folded.png");
  EXPECT_FALSE(t.exists(By::text("Home")));
  EXPECT_FALSE(showsOnScreen(t, "Play all"));
  EXPECT_TRUE(showsOnScreen(t, "Play"));
  EXPECT_EQ(tabStops(t, 2), (std::vector<std::string>{"Play", "Play"}));
  EXPECT_EQ(t.image().pixel(500, 79), theme::builtInTheme().colors.hairline.argb);
  t.tap(By::label("Play"));
  EXPECT_EQ(barTaps, 1);

  // A page that fits the window gets no room and never folds; one a little taller gets just enough to fold fully.
  t.setRoot(albumPage(controller, 2, &barTaps));
  t.pump();
  EXPECT_EQ(controller->maxOffset(), 0);
  const auto rows = static_cast<std::size_t>(std::ceil((700 + 100 - open) / 52));
  t.setRoot(albumPage(controller, rows, &barTaps));
  t.pump();
  t.pump();
  EXPECT_EQ(controller->maxOffset(), range);
}

TEST(Hero, ANarrowPageOpensWithSmallerArtworkAndTitleSoThatItsRowsShow) {
  auto controller = std::make_shared<view::ScrollController>();
  int barTaps = 0;
  auto openAt = [&](double width) {
    Tester t(albumPage(controller, 40, &barTaps), {.size = {width, 600}});
    t.pump();
    return std::pair{t.rectOf(By::text("Track 1")).y, t.all(By::text("Music for Long Evenings")).front()->globalRect()};
  };
  const auto [wideRow, wideTitle] = openAt(1000);
  const auto [narrowRow, narrowTitle] = openAt(720);
  // The artwork is 65% of its size and the title starts that much further left, in a smaller face.
  EXPECT_NEAR(wideTitle.x - narrowTitle.x, 232 * 0.35 + 8, 1);
  EXPECT_LT(narrowTitle.height, wideTitle.height * 0.8);
  // The title takes two lines at both widths, so the rows rise by what the smaller face and the shorter column
  // save: some 56 px here.
  EXPECT_LT(narrowRow, wideRow - 50);
}

TEST(Hero, FoldsOverItsTintedBackdrop) {
  std::vector<std::uint32_t> px;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) px.push_back(y < 24 ? 0xFF2B1B5Eu : y < 44 ? 0xFFB8336Au : 0xFFF2A65Au);
  const auto path = std::filesystem::path(base::privateTempDir()) / "hero-cover.png";
  view::Image::fromPixels(64, 64, px).savePng(path.string());
  const auto cover = base::uri::fromPath(path);
  auto pictures = base::make<view::PictureCache>(view::PictureCache::Options{});
  auto palettes = base::make<ArtPalette>(pictures);
  auto controller = std::make_shared<view::ScrollController>();
  int barTaps = 0;
  View page = albumPage(controller, 40, &barTaps, cover);
  Tester t(
      view::ProvideService<view::PictureCache>{
          .service = pictures,
          .child =
              view::ProvideService<ArtPalette>{
                  .service = palettes, .child = view::Box{.fill = theme::builtInTheme().colors.base, .child = page}}},
      {.size = {1000, 600}});
  // Frames come from the shader's own thread in real time: wait until the backdrop has risen.
  const auto panel = theme::builtInTheme().colors.panel.argb;
  base::runUntil([&] {
    t.advance(16ms);
    return t.image().pixel(700, 60) != panel && t.framesDrawn() > 60;
  });
  t.savePng("hero_backdrop_open.png");
  controller->jumpTo(controller->maxOffset());
  t.advance(100ms);
  t.savePng("hero_backdrop_folded.png");
  EXPECT_EQ(t.image().pixel(500, 79), theme::builtInTheme().colors.hairline.argb);
}

TEST(Hero, AnArtistPhotoSpillsBelowTheHeaderAndFadesIntoThePage) {
  // Collapsed, both fades are plain linear ones; open, the profile is clear down to a quarter of the header.
  const auto folded = heroFade(400, 1);
  ASSERT_EQ(folded.stops.size(), 13u);
  EXPECT_EQ(folded.stops[6].color.alpha(), view::Color(0xFF16151A).withOpacity(0.5).alpha());
  const auto open = heroFade(400, 0, 300);
  ASSERT_EQ(open.stops.size(), 14u);
  EXPECT_EQ(open.stops[3].color.alpha(), 0);
  EXPECT_NEAR(open.stops[12].at, 300.0 / 302, 1e-12);
  const auto band = spillFade(400, 0);
  ASSERT_EQ(band.stops.size(), 14u);
  EXPECT_NEAR(band.stops[1].at, 2.0 / 182, 1e-12);
  EXPECT_EQ(band.stops.back().color.alpha(), 1);  // fully the page colour 180 px below the header
  EXPECT_EQ(seam(100.7, 2), 100.5);

  std::vector<std::uint32_t> px(64 * 64, 0xFF3A78C8u);
  const auto path = std::filesystem::path(base::privateTempDir()) / "artist.png";
  view::Image::fromPixels(64, 64, px).savePng(path.string());
  auto pictures = base::make<view::PictureCache>(view::PictureCache::Options{});
  auto controller = std::make_shared<view::ScrollController>();
  Tester t(
      view::ProvideService<view::PictureCache>{
          .service = pictures,
          .child =
              view::Box{
                  .fill = theme::builtInTheme().colors.panel,
                  .child =
                      HeroScroll{
                          .hero = {.photo = base::uri::fromPath(path),
                                   .art = [](view::Context&, bool) { return View(view::Box{.fill = 0xFF3A78C8}); },
                                   .kind = "Artist",
                                   .title = "Ada Lind",
                                   .artSize = 180,
                                   .roundArt = true,
                                   .pinned = true,
                                   .spill = true},
                          .body = {view::Items{.count = 30,
                                               .extent = 52,
                                               .builder =
                                                   [](view::Context&, std::size_t i) {
                                                     return View(view::Text{"Song " + std::to_string(i + 1)});
                                                   }}},
                          .controller = controller}}},
      {.size = {900, 700}});
  t.advance(600ms);
  t.savePng("hero_spill.png");
  const view::Rect first = t.rectOf(By::text("Song 1"));
  const int below = static_cast<int>(first.y + 30);
  // Under the header the photo still shows (blue shows through the fade), and 180 px further down it is gone.
  const auto under = t.image().pixel(700, below);
  EXPECT_GT(under & 0xFF, (under >> 16) & 0xFF);
  EXPECT_EQ(t.image().pixel(700, static_cast<int>(first.y) + 200), theme::builtInTheme().colors.panel.argb);
  controller->jumpTo(10000);
  t.pump();
  EXPECT_EQ(t.image().pixel(700, 300), theme::builtInTheme().colors.panel.argb);
}

base::Task<std::string> served(std::string bytes) { co_return bytes; }

/// An artist page's header over the photo at `uri`, in a page of 30 rows.
View artistHeader(const std::string& uri, std::shared_ptr<view::PictureCache> pictures) {
  return view::ProvideService<view::PictureCache>{
      .service = std::move(pictures),
      .child = view::Box{
          .fill = theme::builtInTheme().colors.panel,
          .child = HeroScroll{.hero = {.photo = uri,
                                       .art = [](view::Context&, bool) { return View(view::Box{.fill = 0xFF3A78C8}); },
                                       .kind = "Artist",
                                       .title = "Ada Lind",
                                       .artSize = 180,
                                       .roundArt = true},
                              .body = {view::Items{.count = 30,
                                                   .extent = 52,
                                                   .builder =
                                                       [](view::Context&, std::size_t i) {
                                                         return View(view::Text{"Song " + std::to_string(i)});
                                                       }}},
                              .controller = std::make_shared<view::ScrollController>()}}};
}

TEST(Hero, APortraitIsCroppedAboveItsMiddleAndItsLightKeptUnderEveryAddressOfIt) {
  // A tall photo, red in its top 35 % and blue below: a crop about the middle of a wide header shows only blue,
  // one held above the middle shows red at the header's top.
  std::vector<std::uint32_t> px;
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 100; ++x) px.push_back(y < 140 ? 0xFFD02020u : 0xFF2040D0u);
  const auto path = std::filesystem::path(base::privateTempDir()) / "portrait.png";
  view::Image::fromPixels(100, 400, px).savePng(path.string());
  const auto bytes = base::readFile(path);
  // Nothing is kept decoded, so every look at the photo or its light fetches it again.
  int fetches = 0;
  view::PictureCache::Options options;
  options.fetch = [&](std::string) {
    ++fetches;
    return served(bytes);
  };
  options.memoryBytes = 0;
  auto pictures = base::make<view::PictureCache>(options);
  // The server hands out a new token at each call.
  auto at = [](int token) { return "https://photos.test/ada.jpg?token=" + std::to_string(token); };
  Tester t(artistHeader(at(1), pictures), {.size = {900, 700}});
  // Until the photo has arrived: its blue shows across the header's middle.
  auto blueAt = [&](int y) {
    const auto pixel = t.image().pixel(800, y);
    return static_cast<int>(pixel & 0xFF) - static_cast<int>((pixel >> 16) & 0xFF);
  };
  ASSERT_TRUE(base::runUntil(
      [&] {
        t.advance(50ms);
        return blueAt(120) > 0x10;
      },
      std::chrono::seconds(20)));
  t.advance(600ms);
  t.savePng("hero_portrait.png");
  EXPECT_LT(blueAt(20), 0) << std::hex << t.image().pixel(800, 20);
  EXPECT_GT(blueAt(120), 0) << std::hex << t.image().pixel(800, 120);

  const int settled = fetches;
  for (int token = 2; token < 6; ++token) {
    t.setRoot(artistHeader(at(token), pictures));
    t.advance(100ms);
  }
  EXPECT_EQ(fetches, settled);
}

}  // namespace
}  // namespace fx
