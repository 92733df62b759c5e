// Pictures: decoded at device size off the UI thread, cached in memory and on disk, placeholders for the rest.
#include "view/picture.hpp"

#include <filesystem>
#include <fstream>
#include <span>
#include <sys/mman.h>
#include <unistd.h>

#include <cairo.h>
#include <gtest/gtest.h>

#include "base/completer.hpp"
#include "base/loop.hpp"
#include "support/temp_folder.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/provide.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace view {
namespace {

/// A PNG of `w` × `h` in one colour (left half) and another (right half).
std::string png(int w, int h, std::uint32_t left, std::uint32_t right) {
  const auto width = static_cast<std::size_t>(w);
  std::vector<std::uint32_t> px(width * static_cast<std::size_t>(h));
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = i % width < width / 2 ? left : right;
  const auto path = std::filesystem::temp_directory_path() / "picture.png";
  Image::fromPixels(w, h, px).savePng(path.string());
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct Source {
  std::map<std::string, std::string> files;
  std::map<std::string, base::Completer<std::string>> never;
  int fetches = 0;
  base::Task<std::string> fetch(const std::string& uri) {
    ++fetches;
    if (auto it = files.find(uri); it != files.end()) {
      base::Completer<std::string> done;
      done.complete(it->second);
      return done.task();
    }
    return never[uri].task();
  }
};

View pictures(std::shared_ptr<PictureCache> cache, std::vector<std::string> uris) {
  std::vector<View> shown;
  for (auto& uri : uris) {
    shown.push_back(Picture{.uri = uri,
                            .key = uri.substr(0, uri.find('?')),
                            .width = 40,
                            .height = 20,
                            .placeholder = Box{.fill = 0xFF0000FF, .child = Text{"placeholder"}}});
  }
  return ProvideService<PictureCache>{.service = cache,
                                      .child = Box{.align = Alignment::topLeft(), .child = Column{.children = shown}}};
}

TEST(Picture, DecodedAtDeviceSizeCachedAndPlaceholdersForTheRest) {
  Source source;
  source.files["cover?token=1"] = png(400, 400, 0xFFFF0000, 0xFF00FF00);
  source.files["broken"] = "not a picture at all";
  const support::TempFolder folder;
  const auto disk = folder.path() / "pictures";
  auto cache = base::make<PictureCache>(
      PictureCache::Options{.fetch = [&](std::string uri) { return source.fetch(uri); }, .diskFolder = disk});

  Tester t(pictures(cache, {"cover?token=1", "broken", "never"}), {.size = {100, 100}, .scale = 2});
  // Each is fetched once the disk has been looked at, which happens off the UI thread in any order.
  ASSERT_TRUE(base::runUntil([&] { return cache->memoryUsed() > 0 && source.fetches == 3; }, base::Duration(5000)));
  t.pump();
  // Covering 40 × 20 at scale 2: 80 × 40 device pixels cut from the middle of the square, left red, right green.
  const Image shot = t.image();
  EXPECT_EQ(shot.pixel(10, 20), 0xFFFF0000u);
  EXPECT_EQ(shot.pixel(70, 20), 0xFF00FF00u);
  auto hit = cache->cached("cover", 80, 40, Fit::cover);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->width(), 80);
  // The broken one and the one that never comes show their placeholders; nothing waits for them.
  EXPECT_EQ(t.count(By::text("placeholder")), 2u);

  // The same picture under a new token comes from memory, in the first frame, without a fetch; a rebuild with a
  // new token does not fetch it again either.
  const int fetches = source.fetches;
  t.setRoot(pictures(cache, {"cover?token=9", "broken", "never"}));
  EXPECT_EQ(source.fetches, fetches);
  Tester again(pictures(cache, {"cover?token=2"}), {.size = {100, 100}, .scale = 2});
  EXPECT_EQ(again.count(By::text("placeholder")), 0u);
  EXPECT_EQ(source.fetches, fetches);

  // On disk: named by a hash, never by the URI or its token; only bytes that made a picture are kept.
  // Written atomically: the kept file appears under its final name only once complete.
  auto kept = [&] {
    for (auto& f : std::filesystem::directory_iterator(disk))
      if (f.path().extension() == ".img") return true;
    return false;
  };
  ASSERT_TRUE(base::runUntil(kept, base::Duration(5000)));
  for (auto& f : std::filesystem::directory_iterator(disk)) {
    EXPECT_EQ(f.path().string().find("token"), std::string::npos);
    EXPECT_EQ(f.path().string().find("cover"), std::string::npos);
  }
  // A new cache (a new run) reads it from disk instead of fetching.
  auto fresh = base::make<PictureCache>(
      PictureCache::Options{.fetch = [&](std::string uri) { return source.fetch(uri); }, .diskFolder = disk});
  auto image = base::runSync(fresh->get("cover?token=3", "cover", 10, 10, Fit::contain, 1));
  EXPECT_EQ(image.width(), 10);
  EXPECT_EQ(source.fetches, fetches);
  // The broken answer was not kept: the new run asks for it again.
  EXPECT_THROW(base::runSync(fresh->get("broken", "broken", 10, 10, Fit::contain, 1)), std::runtime_error);
  EXPECT_EQ(source.fetches, fetches + 1);
}

TEST(Picture, AnArrivingPictureFadesInOverThePlaceholder) {
  Source source;
  source.files["red"] = png(20, 20, 0xFFFF0000, 0xFFFF0000);
  auto cache =
      base::make<PictureCache>(PictureCache::Options{.fetch = [&](std::string uri) { return source.fetch(uri); }});
  Tester t(ProvideService<PictureCache>{.service = cache,
                                        .child = Box{.align = Alignment::topLeft(),
                                                     .child = Picture{.uri = "red",
                                                                      .width = 20,
                                                                      .height = 20,
                                                                      .placeholder = Box{.fill = 0xFF0000FF},
                                                                      .fadeIn = base::Duration(200)}}},
           {.size = {40, 40}});
  ASSERT_TRUE(base::runUntil([&] { return cache->memoryUsed() > 0; }, base::Duration(5000)));
  t.pump();
  t.advance(base::Duration(60));
  const std::uint32_t mid = t.image().pixel(10, 10);
  EXPECT_GT((mid >> 16) & 0xFF, 0x10u) << "no red yet";
  EXPECT_GT(mid & 0xFF, 0x10u) << "the placeholder is gone already";
  t.advance(base::Duration(300));
  EXPECT_EQ(t.image().pixel(10, 10), 0xFFFF0000u);
}

TEST(Picture, TheMemoryBoundGrowsWithTheWindowsPicturesAreShownIn) {
  Source source;
  for (int i = 0; i < 14; ++i) source.files["p" + std::to_string(i)] = png(16, 16, 0xFFFF0000, 0xFF00FF00);
  auto cache = base::make<PictureCache>(PictureCache::Options{
      .fetch = [&](std::string uri) { return source.fetch(uri); }, .memoryBytes = 1000, .windowsKept = 1});
  EXPECT_EQ(cache->memoryBound(), 1000u);

  // A window of 50 × 200 at scale 2 is 100 × 400 device pixels: 160,000 bytes of them. Each picture shown at 40 × 20
  // takes 80 × 40 pixels, 12,800 bytes.
  Tester t(pictures(cache, {"p0", "p1"}), {.size = {50, 200}, .scale = 2});
  ASSERT_TRUE(base::runUntil([&] { return cache->memoryUsed() == 2 * 12'800u; }, base::Duration(5000)));
  EXPECT_EQ(cache->memoryBound(), 160'000u);
  // A smaller window does not lower it; the oldest pictures go once the kept ones would pass it.
  cache->shownIn({10, 10}, 1);
  EXPECT_EQ(cache->memoryBound(), 160'000u);
  for (int i = 2; i < 14; ++i)
    (void)base::runSync(cache->get("p" + std::to_string(i), "p" + std::to_string(i), 80, 40, Fit::cover, 2));
  EXPECT_EQ(cache->memoryUsed(), 12 * 12'800u);
  EXPECT_FALSE(cache->cached("p0", 80, 40, Fit::cover));
  EXPECT_FALSE(cache->cached("p1", 80, 40, Fit::cover));
  EXPECT_TRUE(cache->cached("p13", 80, 40, Fit::cover));

  // Without windows to keep, the bound is the fixed one.
  auto fixed = base::make<PictureCache>(PictureCache::Options{.memoryBytes = 1000});
  fixed->shownIn({1000, 1000}, 2);
  EXPECT_EQ(fixed->memoryBound(), 1000u);
}

TEST(Picture, DecodeFitsContainsAndRefusesGarbage) {
  const std::string wide = png(200, 100, 0xFFFF0000, 0xFF00FF00);
  const Image contained = decodeFitted(wide, 50, 50, Fit::contain, 1);
  EXPECT_EQ(contained.width(), 50);
  EXPECT_EQ(contained.height(), 25);
  const Image stretched = decodeFitted(wide, 50, 50, Fit::fill, 1);
  EXPECT_EQ(stretched.height(), 50);
  EXPECT_THROW(decodeFitted("GIF89a garbage", 10, 10, Fit::cover, 1), std::runtime_error);
  EXPECT_THROW(decodeFitted("", 10, 10, Fit::cover, 1), std::runtime_error);
}

/// Whether the page holding `address` is mapped in this process.
bool mapped(const void* address) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  unsigned char resident = 0;
  return ::mincore(reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(address) & ~(page - 1)), 1, &resident) == 0;
}

TEST(Picture, ACoversPixelsGoBackToTheSystemWithItsLastHolder) {
  const std::string encoded = png(200, 200, 0xFFFF0000, 0xFF00FF00);
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(encoded.data()), encoded.size());
  const void* pixels = nullptr;
  {
    Image cover = Image::decode(bytes);
    const Image held = cover;
    EXPECT_EQ(cover.pixel(10, 10), 0xFFFF0000u);
    EXPECT_EQ(cover.pixel(190, 190), 0xFF00FF00u);
    EXPECT_TRUE(cover.opaque());
    pixels = ::cairo_image_surface_get_data(static_cast<cairo_surface_t*>(cover.native()));
    cover = {};
    ASSERT_TRUE(mapped(pixels));
    EXPECT_EQ(held.pixel(10, 10), 0xFFFF0000u);
  }
  EXPECT_FALSE(mapped(pixels));
  // A small picture is made as before.
  const Image icon = Image::fromPixels(2, 1, std::vector<std::uint32_t>{0xFF0000FF, 0x80000000});
  EXPECT_EQ(icon.pixel(0, 0), 0xFF0000FFu);
  EXPECT_EQ(icon.pixel(1, 0), 0x80000000u);
  EXPECT_FALSE(icon.opaque());
}

}  // namespace
}  // namespace view

namespace view {
namespace {

TEST(Picture, TheDiskCacheKeepsToItsLimitDroppingTheOldest) {
  const auto folder = std::filesystem::temp_directory_path() / "pruned";
  std::filesystem::create_directories(folder);
  const auto start = std::filesystem::file_time_type::clock::now();
  for (int i = 0; i < 5; ++i) {
    const auto path = folder / (std::to_string(i) + ".img");
    std::ofstream(path) << std::string(1000, 'x');
    std::filesystem::last_write_time(path, start - std::chrono::minutes(10 - i));
  }
  std::ofstream(folder / "other.txt") << std::string(5000, 'y');
  prune(folder, 2500);
  EXPECT_FALSE(std::filesystem::exists(folder / "0.img"));
  EXPECT_FALSE(std::filesystem::exists(folder / "2.img"));
  EXPECT_TRUE(std::filesystem::exists(folder / "3.img"));
  EXPECT_TRUE(std::filesystem::exists(folder / "4.img"));
  EXPECT_TRUE(std::filesystem::exists(folder / "other.txt")) << "only kept pictures are pruned";
}

}  // namespace
}  // namespace view
