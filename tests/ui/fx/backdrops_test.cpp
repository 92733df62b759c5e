// The shader backdrops: the uniforms each program is handed, drawing only once the page has come in, fading under
// a newer page, the prism's still frame with less motion (also when asked for later), and staying empty without a
// program.
#include "ui/fx/backdrops.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/loop.hpp"
#include "base/uri.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/galaxy.hpp"
#include "ui/fx/shader_surface.hpp"
#include "view/box.hpp"
#include "view/navigator.hpp"
#include "view/picture.hpp"
#include "view/provide.hpp"
#include "view/stack.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"
#include "view/texture.hpp"

namespace fx {
namespace {

using namespace std::chrono_literals;
using view::By;
using view::Tester;
using view::View;

/// Whether OpenGL draws here; tests of drawn frames are skipped without it (the empty backdrop is still tested).
bool glDraws() {
  static const bool draws = [] {
    auto r = base::make<view::ShaderRenderer>("void main() { gl_FragColor = vec4(1.0); }");
    auto done = r->render(4, 4, 0, {});
    return base::runUntil([&] { return done.ready(); }) && base::runSync(std::move(done));
  }();
  return draws;
}

TEST(Backdrops, TheGradientGetsThePaletteInItsOrder) {
  const std::vector<view::Color> one = {0xFF336699};
  auto u = ArtBackdrop::uniforms({300, 200}, 1.5, one, 0.62, 0xFF16151A);
  ASSERT_EQ(u.size(), 28u);
  EXPECT_EQ(u[0], 300);
  EXPECT_EQ(u[2], 1.5f);
  EXPECT_EQ(u[8], 0.62f);
  EXPECT_FLOAT_EQ(u[9], 0x16 / 255.0f);
  EXPECT_EQ(u[12], 2);  // one colour counts as two
  for (int k = 0; k < 5; ++k) EXPECT_FLOAT_EQ(u[13 + 3 * k], 0x33 / 255.0f) << k;

  const std::vector<view::Color> five = {0xFF100000, 0xFF200000, 0xFF300000, 0xFF400000, 0xFF500000};
  u = ArtBackdrop::uniforms({300, 200}, 0, five, 1, 0xFF16151A);
  EXPECT_EQ(u[12], 5);
  for (int k = 0; k < 5; ++k) EXPECT_FLOAT_EQ(u[13 + 3 * k], (k + 1) * 16 / 255.0f) << k;
  // The same palette, the same angle; every angle between 35° and 75°.
  EXPECT_EQ(ArtBackdrop::angleOf(five), ArtBackdrop::angleOf(five));
  for (std::uint32_t c = 0; c < 200; ++c) {
    const double a = ArtBackdrop::angleOf({view::Color(0xFF000000 | c * 997)}) * 180 / 3.14159;
    EXPECT_GE(a, 35 - 1e-9);
    EXPECT_LE(a, 75 + 1e-9);
  }
}

TEST(Backdrops, ThePrismTurnsAndFadesIn) {
  const auto still = PrismBackdrop::rotation(0, 0, 0);
  EXPECT_EQ(still, (std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, -0.0, 1}));
  // A rotation keeps lengths: each row is a unit vector.
  const auto m = PrismBackdrop::turn(3.7);
  for (int r = 0; r < 3; ++r)
    EXPECT_NEAR(m[r * 3] * m[r * 3] + m[r * 3 + 1] * m[r * 3 + 1] + m[r * 3 + 2] * m[r * 3 + 2], 1, 1e-12);
  auto u = PrismBackdrop::uniforms({400, 300}, 0, 0);
  ASSERT_EQ(u.size(), 28u);
  EXPECT_EQ(u[11], 0);
  u = PrismBackdrop::uniforms({400, 300}, 0, 0.7);
  EXPECT_FLOAT_EQ(u[11], 0.6f * 0.5f * 0.5f);  // halfway: eased to 0.5
  u = PrismBackdrop::uniforms({400, 300}, 0, 5);
  EXPECT_FLOAT_EQ(u[11], 0.6f);
  EXPECT_FLOAT_EQ(u[17], 1 / (300 * 0.1f * 2.4f));
  EXPECT_FLOAT_EQ(u[19], 1);
}

/// Pictures on disk for palettes, and the two services the backdrop reads.
struct Services {
  std::shared_ptr<view::PictureCache> pictures = base::make<view::PictureCache>(view::PictureCache::Options{});
  std::shared_ptr<ArtPalette> palettes = base::make<ArtPalette>(pictures);
  View around(View child) const {
    return view::ProvideService<view::PictureCache>{
        .service = pictures, .child = view::ProvideService<ArtPalette>{.service = palettes, .child = std::move(child)}};
  }
};

std::string coverFile() {
  std::vector<std::uint32_t> px;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) px.push_back(x < 20 ? 0xFF5A1F8Cu : x < 44 ? 0xFFE0457Bu : 0xFFF6C177u);
  const auto path = std::filesystem::path(base::privateTempDir()) / "cover.png";
  view::Image::fromPixels(64, 64, px).savePng(path.string());
  return base::uri::fromPath(path);
}

bool framed(Tester& t) {
  return base::runUntil([&] {
    t.advance(16ms);
    for (auto* e : t.all(By::type<view::Texture>()))
      if (e->view().as<view::Texture>()->source->latest()) return true;
    return false;
  });
}

TEST(Backdrops, TheGradientWaitsForItsPageAndFadesUnderANewerOne) {
  if (!glDraws()) GTEST_SKIP() << "no OpenGL here";
  Services s;
  const std::string cover = coverFile();
  auto page = [cover](std::string name) {
    return view::Route{.builder =
                           [cover, name](view::Context&) {
                             return View(view::Stack{.children = {ArtBackdrop{.uri = cover}, view::Text{name}},
                                                     .fit = view::StackFit::expand});
                           },
                       .name = name};
  };
  Tester t(s.around(view::Navigator{.initial = page("first")}), {.size = {480, 240}});
  ASSERT_TRUE(framed(t));
  // Frames are drawn on their own thread in real time while the test clock runs ahead: wait for a bright one.
  auto brightness = [&] {
    const auto px = t.image().pixel(240, 120);
    return static_cast<int>(((px >> 16) & 0xFF) + ((px >> 8) & 0xFF) + (px & 0xFF));
  };
  EXPECT_TRUE(base::runUntil([&] {
    t.advance(16ms);
    return brightness() > 3 * 0x40;
  }));
  t.savePng("art_backdrop.png");

  // A page sliding in shows no backdrop until it has come in.
  auto& nav = t.stateOf<view::NavigatorState>(By::text("first"));
  base::spawn([](base::Task<std::any> done) -> base::Task<> { co_await std::move(done); }(nav.push(page("second"))));
  t.advance(100ms);
  EXPECT_EQ(t.count(By::type<view::Texture>()), 1u);  // only the first page's, fading
  t.settle();
  EXPECT_EQ(t.count(By::type<view::Texture>()), 1u);  // the first page rests off stage; the second's shows
}

// The desktop's setting can turn animations off after the prism was built (or first arrive then): it stops turning
// at once and shows its opened frame, and does not turn again when animations come back on.
TEST(Backdrops, ThePrismStopsWhenAnimationsAreTurnedOffLater) {
  if (!glDraws()) GTEST_SKIP() << "no OpenGL here";
  Tester t(view::Box{.fill = theme::builtInTheme().colors.panel, .child = PrismBackdrop{}}, {.size = {400, 300}});
  ASSERT_TRUE(framed(t));
  EXPECT_FALSE(t.settle(300ms));  // it turns
  t.setReduceMotion(true);
  EXPECT_TRUE(t.settle(100ms));
  // The opened frame, drawn once on the renderer's thread.
  EXPECT_TRUE(base::runUntil([&] {
    t.advance(16ms);
    return t.image().pixel(200, 150) != theme::builtInTheme().colors.panel.argb;
  }));
  t.setReduceMotion(false);
  EXPECT_TRUE(t.settle(100ms));
}

TEST(Backdrops, WarmingUpDrawsOneSmallFrameOfEachProgram) {
  if (!glDraws()) GTEST_SKIP() << "no OpenGL here";
  EXPECT_NO_THROW(base::runSync(ArtBackdrop::warmUp()));
  EXPECT_NO_THROW(base::runSync(GalaxyBackdrop::warmUp()));
}

TEST(Backdrops, ThePrismShowsItsOpenedFrameWithLessMotionAndNothingWithoutAProgram) {
  if (glDraws()) {
    Tester t(view::Box{.fill = theme::builtInTheme().colors.panel, .child = PrismBackdrop{}},
             {.size = {400, 300}, .reduceMotion = true});
    ASSERT_TRUE(framed(t));
    t.pump();
    t.savePng("prism.png");
    const auto frames = t.framesDrawn();
    t.advance(500ms);
    EXPECT_LE(t.framesDrawn(), frames + 1);  // still: no ticking
    EXPECT_NE(t.image().pixel(200, 150), theme::builtInTheme().colors.panel.argb);
  }
  // A missing program is an error, shared by every later ask.
  auto missing = shaderProgram("shaders/no-such-program.frag");
  EXPECT_THROW(base::runSync(std::move(missing)), std::runtime_error);
  EXPECT_TRUE(shaderProgram("shaders/no-such-program.frag").failed());
}

}  // namespace
}  // namespace fx

namespace fx {
namespace {

// Without OpenGL (no EGL driver to be had) every backdrop stays empty and nothing waits for it. Run in a fresh
// copy of the test program, so that no driver has been loaded before.
TEST(BackdropsDeathTest, WithoutOpenGLEveryBackdropIsEmpty) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent.json", 1);
        setenv("EGL_PLATFORM", "none", 1);
        Services s;
        Tester t(s.around(view::Stack{.children = {ArtBackdrop{.uri = coverFile()}, PrismBackdrop{}, GalaxyBackdrop{}},
                                      .fit = view::StackFit::expand}),
                 {.size = {320, 200}});
        bool framed = false;
        base::runUntil(
            [&] {
              t.advance(16ms);
              for (auto* e : t.all(By::type<view::Texture>()))
                framed |= static_cast<bool>(e->view().as<view::Texture>()->source->latest());
              return framed;
            },
            base::Duration(1500));
        // Warming up fails (the start routine logs it and goes on).
        bool warmed = true;
        try {
          base::runSync(ArtBackdrop::warmUp());
        } catch (const std::exception&) {
          warmed = false;
        }
        // Quick exit: the copy's leak check would report the test driver's font caches, not the backdrops.
        std::_Exit(framed ? 2 : t.image().pixel(160, 100) != t.freshImage().pixel(0, 0) ? 3 : warmed ? 4 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace fx
