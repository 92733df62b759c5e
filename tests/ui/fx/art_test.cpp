// Artwork and palettes: decode widths, the colour count, one palette per credential-free key kept for the run,
// and the placeholder for pictures that are missing, corrupt or never arrive.
#include "ui/fx/art.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/completer.hpp"
#include "base/files.hpp"
#include "base/loop.hpp"
#include "base/uri.hpp"
#include "theme/fx_theme.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/picture.hpp"
#include "view/provide.hpp"
#include "view/testing/tester.hpp"

using view::View;

namespace fx {
namespace {

using namespace std::chrono_literals;

/// Raw RGBA bytes of `count` pixels of one colour.
std::vector<std::uint8_t> pixels(std::uint32_t rgba, int count) {
  std::vector<std::uint8_t> out;
  for (int i = 0; i < count; ++i)
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(rgba >> shift));
  return out;
}

std::vector<std::uint8_t> joined(std::vector<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

/// A PNG file of `w` × `h` pixels coloured by `colour(x, y)` (0xAARRGGBB); its file URI.
std::string pngFile(const std::string& name, int w, int h, std::function<std::uint32_t(int, int)> colour) {
  std::vector<std::uint32_t> px;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px.push_back(colour(x, y));
  const auto path = std::filesystem::path(base::privateTempDir()) / name;
  view::Image::fromPixels(w, h, px).savePng(path.string());
  return base::uri::fromPath(path);
}

TEST(Art, DecodeWidthsAreWholeMultiplesOf64DevicePixels) {
  struct Case {
    double width = 0, ratio = 1;
    std::optional<int> expected;
  };
  const Case cases[] = {{232, 1, 256},
                        {232, 2, 512},
                        {100, 1.5, 192},
                        {1, 1, 64},
                        {0, 1, std::nullopt},
                        {-5, 1, std::nullopt},
                        {view::kInfinity, 1, std::nullopt},
                        {std::nan(""), 1, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(FxArt::decodeWidthFor(c.width, c.ratio), c.expected) << c.width;
}

TEST(Art, PalettesFavourSaturatedMidTonesAndKeepColoursApart) {
  // Nothing opaque enough: no palette.
  EXPECT_TRUE(quantisePalette(pixels(0xFF000000 | 0x7F, 10)).empty());
  EXPECT_TRUE(quantisePalette(pixels(0x11223300, 10)).empty());
  // One flat colour: its mean.
  EXPECT_EQ(quantisePalette(pixels(0x3366CCFF, 20)), std::vector<std::uint32_t>{0xFF3366CC});

  // Two buckets 39 apart on one channel: only the stronger; 40 apart: both, darkest first.
  auto twoBuckets = [](int second) {
    return quantisePalette(
        joined({pixels(0xC83232FF, 30), pixels(static_cast<std::uint32_t>(second) << 24 | 0x3232FF, 10)}));
  };
  EXPECT_EQ(twoBuckets(0xC8 + 39), std::vector<std::uint32_t>{0xFFC83232});  // 200 and 239 fall in two buckets
  EXPECT_EQ(twoBuckets(0xC8 - 40), (std::vector<std::uint32_t>{0xFFA03232, 0xFFC83232}));

  // A near-black bucket needs four times the pixels of an equally saturated mid-tone to outrank it; a grey one
  // scores 0.4 per pixel against 2.0 for a fully saturated one.
  const auto dark = quantisePalette(joined({pixels(0x00000AFF, 41), pixels(0x0000C8FF, 10)}));
  ASSERT_EQ(dark.size(), 2u);
  const auto grey = quantisePalette(joined({pixels(0x808080FF, 49), pixels(0xC80000FF, 10)}));
  EXPECT_EQ(grey.size(), 2u);

  // However colourful the picture, five colours at most, sorted by luma.
  std::vector<std::vector<std::uint8_t>> many;
  for (std::uint32_t c : {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu, 0xFFFF00FFu, 0x00FFFFFFu, 0xFF00FFFFu, 0x808080FFu})
    many.push_back(pixels(c, 5));
  const auto five = quantisePalette(joined(many));
  ASSERT_EQ(five.size(), 5u);
  auto luma = [](std::uint32_t c) {
    return 0.299 * ((c >> 16) & 0xFF) + 0.587 * ((c >> 8) & 0xFF) + 0.114 * (c & 0xFF);
  };
  for (std::size_t i = 1; i < five.size(); ++i) EXPECT_LE(luma(five[i - 1]), luma(five[i]));
}

/// Pictures served by a stand-in fetch that counts its calls, keyed by URI without credentials; "/never" never
/// answers and unknown URIs fail.
struct Served {
  std::map<std::string, std::string> files;
  std::map<std::string, base::Completer<std::string>> never;
  int fetches = 0;
  std::shared_ptr<view::PictureCache> cache() {
    return base::make<view::PictureCache>(view::PictureCache::Options{.fetch = [this](std::string uri) {
      ++fetches;
      if (uri.find("/never") != std::string::npos) return never[uri].task();
      base::Completer<std::string> done;
      if (auto it = files.find(artKey(uri)); it != files.end())
        done.complete(it->second);
      else
        done.fail(std::make_exception_ptr(std::runtime_error("404")));
      return done.task();
    }});
  }
};

std::vector<view::Color> paletteNow(ArtPalette& palettes, const std::string& uri) {
  return base::runSync(palettes.of(uri));
}

TEST(Art, OnePalettePerPictureKeptForTheRunWhateverSaltTheUriCarries) {
  Served served;
  const auto file = pngFile("violet.png", 64, 64, [](int x, int) { return x < 32 ? 0xFF402060u : 0xFFC080E0u; });
  served.files["https://m.example/rest/getCoverArt?id=7"] = base::readFile(*base::uri::toPath(file));
  auto shared = base::make<ArtPalette>(served.cache());
  ArtPalette& palettes = *shared;

  const auto first = paletteNow(palettes, "https://m.example/rest/getCoverArt?id=7&t=aa&s=01");
  EXPECT_EQ(first, (std::vector<view::Color>{0xFF402060, 0xFFC080E0}));
  // A new salt names the same picture: no second fetch, no second entry.
  EXPECT_EQ(paletteNow(palettes, "https://m.example/rest/getCoverArt?id=7&t=bb&s=02"), first);
  EXPECT_EQ(served.fetches, 1);
  EXPECT_EQ(palettes.size(), 1u);
  // Another query is another picture (computed and kept apart).
  EXPECT_TRUE(paletteNow(palettes, "https://m.example/rest/getCoverArt?id=7&size=300").empty());
  EXPECT_EQ(palettes.size(), 2u);

  // A failed download gives the empty palette, and it is not tried again.
  EXPECT_TRUE(paletteNow(palettes, "https://m.example/missing.jpg").empty());
  const int fetches = served.fetches;
  EXPECT_TRUE(paletteNow(palettes, "https://m.example/missing.jpg").empty());
  EXPECT_EQ(served.fetches, fetches);

  // A local file is read where it lies; one that is not a picture gives nothing.
  EXPECT_EQ(paletteNow(palettes, file).size(), 2u) << file;
  const auto path = std::filesystem::path(base::privateTempDir()) / "broken.jpg";
  base::writeFileAtomic(path, "not a picture");
  EXPECT_TRUE(paletteNow(palettes, base::uri::fromPath(path)).empty());
  EXPECT_EQ(paletteFromEncoded(served.files.begin()->second).size(), 2u);
  EXPECT_TRUE(paletteFromEncoded("junk").empty());
}

TEST(Art, ShowsThePictureOrThePlaceholderAndReportsFailureOnceAfterTheFrame) {
  Served served;
  auto cache = served.cache();
  const auto red = pngFile("red.png", 300, 300, [](int, int) { return 0xFFE03030u; });
  const auto bad = std::filesystem::path(base::privateTempDir()) / "bad.png";
  base::writeFileAtomic(bad, std::string(5000, 'x'));
  int failures = 0;
  auto cell = [](View art) { return view::Box{.width = 120, .height = 120, .child = std::move(art)}; };
  view::Tester t(
      view::ProvideService<view::PictureCache>{
          .service = cache,
          .child = view::Box{.padding = view::Insets::all(20),
                             .align = view::Alignment::topLeft(),
                             .fill = theme::builtInTheme().colors.base,
                             .child = view::Row{.children = {cell(FxArt{.uri = red, .radius = 8, .shadow = true}),
                                                             cell(FxArt{.uri = base::uri::fromPath(bad),
                                                                        .radius = 8,
                                                                        .onFailed = [&] { ++failures; }}),
                                                             cell(FxArt{.uri = "https://m.example/never"}),
                                                             cell(FxArt{.icon = namedIcon("user"), .oval = true})},
                                                .gap = 24,
                                                .shrink = true}}},
      {.size = {640, 160}});
  const bool shown = base::runUntil([&] {
    t.pump();
    return failures > 0 && (t.image().pixel(80, 80) & 0xFFFFFF) == 0xE03030;
  });
  t.savePng("art.png");
  ASSERT_TRUE(shown) << failures;
  t.advance(100ms);
  EXPECT_EQ(failures, 1);
  const auto colors = theme::builtInTheme().colors;
  EXPECT_EQ(t.image().pixel(166, 30), colors.hover.argb);  // the corrupt file: the placeholder
  EXPECT_EQ(t.image().pixel(310, 30), colors.hover.argb);  // still loading: the plain box
  // The placeholder's glyph is drawn at a third of the box, centred; the round box leaves its corners empty.
  const view::Image shot = t.image();
  int inked = 0;
  for (int y = 62; y < 98; ++y)
    for (int x = 494; x < 530; ++x) inked += shot.pixel(x, y) != colors.hover.argb;
  EXPECT_GT(inked, 40);
  EXPECT_EQ(shot.pixel(492, 80), colors.hover.argb);
  EXPECT_EQ(shot.pixel(454, 22), colors.base.argb);
  t.savePng("art.png");
}

TEST(Art, APictureThatFailedIsAskedForAgainOnlyWhenTheAttemptChanges) {
  Served served;
  auto cache = served.cache();
  const auto path = std::filesystem::path(base::privateTempDir()) / "away" / "cover.png";
  const auto uri = base::uri::fromPath(path);
  int failures = 0;
  auto art = [&](std::uint64_t attempt) -> View {
    return view::Box{
        .width = 120, .height = 120, .child = FxArt{.uri = uri, .onFailed = [&] { ++failures; }, .attempt = attempt}};
  };
  view::Tester t(view::ProvideService<view::PictureCache>{.service = cache, .child = art(0)}, {.size = {120, 120}});
  ASSERT_TRUE(base::runUntil([&] {
    t.pump();
    return failures == 1;
  }));

  // The file comes back under the same address: a rebuild alone leaves the placeholder, a new attempt shows it.
  std::filesystem::create_directories(path.parent_path());
  pngFile("red.png", 120, 120, [](int, int) { return 0xFFE03030u; });
  std::filesystem::copy_file(std::filesystem::path(base::privateTempDir()) / "red.png", path);
  t.setRoot(view::ProvideService<view::PictureCache>{.service = cache, .child = art(0)});
  t.advance(100ms);
  EXPECT_NE(t.image().pixel(60, 60) & 0xFFFFFF, 0xE03030u);
  t.setRoot(view::ProvideService<view::PictureCache>{.service = cache, .child = art(1)});
  EXPECT_TRUE(base::runUntil([&] {
    t.pump();
    return (t.image().pixel(60, 60) & 0xFFFFFF) == 0xE03030;
  }));
  EXPECT_EQ(failures, 1);
}

TEST(Art, APictureDecodedForAnEarlierSizeOfItsBoxNeverReplacesTheOneForItsSizeNow) {
  // Every fetch waits for the test to answer it.
  std::vector<base::Completer<std::string>> fetches;
  auto cache = base::make<view::PictureCache>(view::PictureCache::Options{.fetch = [&](std::string) {
    fetches.emplace_back();
    return fetches.back().task();
  }});
  // Stripes 10 pixels wide: sharp at 120 pixels, a blur when decoded at 40 and stretched.
  const auto green = base::readFile(*base::uri::toPath(
      pngFile("cover.png", 200, 200, [](int x, int) { return x / 10 % 2 ? 0xFF20C040u : 0xFF1030A0u; })));
  const std::string uri = "https://m.example/cover?id=1";
  // Shown large elsewhere before: in memory at that size.
  auto loading = cache->get(uri, artKey(uri), 120, 120, view::Fit::cover, 1);
  ASSERT_EQ(fetches.size(), 1u);
  fetches[0].complete(green);
  const view::Image large = base::runSync(std::move(loading));
  auto showsLarge = [&](const view::Image& shot) {
    for (int y = 0; y < 120; y += 7)
      for (int x = 0; x < 120; ++x)
        if (shot.pixel(x, y) != large.pixel(x, y)) return false;
    return true;
  };

  double side = 40;
  auto root = [&] {
    return view::ProvideService<view::PictureCache>{
        .service = cache,
        .child = view::Box{.align = view::Alignment::topLeft(),
                           .child = view::Box{.width = side, .height = side, .child = FxArt{.uri = uri}}}};
  };
  view::Tester t(root(), {.size = {160, 160}});
  ASSERT_TRUE(base::runUntil([&] {
    t.pump();
    return fetches.size() == 2;
  }));
  // The box grows while its small picture is still on the way: the large one shows from memory at once...
  side = 120;
  t.setRoot(root());
  t.pump();
  EXPECT_TRUE(showsLarge(t.image()));
  // ... and stays when the small one arrives after it.
  fetches[1].complete(green);
  ASSERT_TRUE(base::runUntil([&] { return cache->cached(artKey(uri), 40, 40, view::Fit::cover).has_value(); }));
  t.pump();
  EXPECT_TRUE(showsLarge(t.image()));

  // Growing again, to a size not in memory: until that one is there, the one shown covers the box.
  side = 150;
  t.setRoot(root());
  t.pump();
  ASSERT_EQ(fetches.size(), 3u);
  EXPECT_EQ(t.image().pixel(2, 2) >> 24, 0xFFu);
  EXPECT_EQ(t.image().pixel(147, 147) >> 24, 0xFFu);
}

}  // namespace
}  // namespace fx
