// The brand lockup: its timeline (the wave draws in, the letters follow), its size, and the one call when drawn.
#include "ui/fx/lockup.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "theme/fx_theme.hpp"
#include "view/box.hpp"
#include "view/semantics.hpp"
#include "view/testing/tester.hpp"

namespace fx {
namespace {

using namespace std::chrono_literals;
using view::By;
using view::Tester;

constexpr double kStays = std::numeric_limits<double>::infinity();

TEST(Lockup, TheWaveDrawsInAndTheLettersFollowItOneByOne) {
  EXPECT_EQ(waveAt(0, kStays).opacity, 0);
  const WaveState steady = waveAt(2.47, kStays);
  EXPECT_EQ(steady.opacity, 1);
  EXPECT_EQ(steady.amplitude, 17);
  EXPECT_EQ(steady.phase, 0);
  const WaveState early = waveAt(0.16, kStays);
  EXPECT_EQ(early.opacity, 0.5);
  EXPECT_GT(early.amplitude, 5.1);
  EXPECT_LT(early.amplitude, 17);
  // Leaving (a mode whose wave goes): it flattens and fades.
  EXPECT_EQ(waveAt(5, 2).opacity, 0);
  EXPECT_EQ(waveAt(5, 2).amplitude, 0);

  EXPECT_EQ(letterAt(0.9, 0), 0);
  EXPECT_GT(letterAt(0.91, 0), 0);
  EXPECT_LT(letterAt(0.91, 0), 0.1);
  EXPECT_EQ(letterAt(0.91, 1), 0);  // 42 ms later
  EXPECT_EQ(letterAt(2.05, 0), 1);
  EXPECT_EQ(letterAt(2.47, 7), 1);  // the last one starts at 1.194 s and has settled by 2.344 s

  // The wave spans x 7 to 113 and, at full height, y 13 to 47.
  const view::Rect wave = kzWave(17, 0).bounds();
  EXPECT_NEAR(wave.left(), 7, 1e-9);
  EXPECT_NEAR(wave.right(), 113, 1e-9);
  EXPECT_GE(wave.top(), 13 - 1e-9);
  EXPECT_LE(wave.bottom(), 47 + 1e-9);
}

TEST(Lockup, PlaysOnceThenTellsItsOwner) {
  int drawn = 0;
  const view::View lock = KestruneLock{.onDrawn = [&] { ++drawn; }};
  Tester t(view::Box{.align = view::Alignment::center(), .fill = theme::builtInTheme().colors.window, .child = lock},
           {.size = {700, 160}});
  EXPECT_NEAR(t.rectOf(By::label("Kestrune")).width, 606.0476923076923, 1e-9);
  EXPECT_EQ(t.one(By::label("Kestrune")).view().as<view::Semantics>()->role, view::Role::image);
  t.advance(1200ms);
  t.savePng("lockup_mid.png");
  EXPECT_EQ(drawn, 0);
  t.advance(1300ms);
  EXPECT_EQ(drawn, 1);
  t.advance(1000ms);
  EXPECT_EQ(drawn, 1);
  t.savePng("lockup.png");

  // Removed before the end: never told.
  int early = 0;
  t.setRoot(view::Center{KestruneLock{.height = 42, .onDrawn = [&] { ++early; }}});
  t.advance(1000ms);
  EXPECT_NEAR(t.rectOf(By::label("Kestrune")).width, KestruneLock::widthFor(42), 1e-9);
  t.setRoot(view::Box{});
  t.advance(3000ms);
  EXPECT_EQ(early, 0);
}

}  // namespace
}  // namespace fx
