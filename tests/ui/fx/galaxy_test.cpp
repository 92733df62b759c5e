// The galaxy backdrop: the sky's motion and uniforms, and its modes: moving every frame while it opens or surges,
// resting (no frame ticker) once calm, and still with less motion.
#include "ui/fx/galaxy.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "theme/fx_theme.hpp"
#include "view/box.hpp"
#include "view/shader.hpp"
#include "view/testing/tester.hpp"
#include "view/texture.hpp"

namespace fx {
namespace {

using namespace std::chrono_literals;
using view::By;
using view::Tester;

TEST(Galaxy, TheSkyOpensWithARushAndCalmsAfterEachSurge) {
  GalaxySky sky;
  sky.advance(0.1);
  EXPECT_NEAR(sky.arrival, 0.1 / 2.2, 1e-12);
  EXPECT_GT(sky.surge, 1);
  for (int i = 0; i < 2200 && !sky.atRest(); ++i) sky.advance(0.01);
  EXPECT_TRUE(sky.atRest());
  EXPECT_GE(sky.clock, 2.2);

  // Two quick requests: about 1, then the 1.6 cap; from 1 the sky rests after about 5.3 s.
  sky.addSurge();
  EXPECT_EQ(sky.surge, 1);
  sky.addSurge();
  EXPECT_EQ(sky.surge, 1.6);
  GalaxySky calm{.arrival = 1, .surge = 1};
  double waited = 0;
  while (!calm.atRest()) {
    calm.advance(0.01);
    waited += 0.01;
  }
  EXPECT_NEAR(waited, std::log(1000) / 1.3, 0.02);

  const GalaxySky surging{.clock = 3, .arrival = 0.175, .surge = 1};
  const auto u = surging.uniforms(800, 600, 0.5);
  ASSERT_EQ(u.size(), 32u);
  EXPECT_EQ(u[2], 3);
  EXPECT_FLOAT_EQ(u[7], static_cast<float>(0.004 / std::pow(6.0, 0.6)));
  EXPECT_FLOAT_EQ(u[9], 1 - 1 / 36.0f);
  EXPECT_FLOAT_EQ(u[13], 0.5f);  // halfway through the first 35% of the opening
  EXPECT_EQ(u[14], 0.5);
  EXPECT_EQ(u[16], 3);
  EXPECT_FLOAT_EQ(u[26], 0xA8 / 255.0f);  // the fourth colour repeats the third
  EXPECT_FLOAT_EQ(u[31], 0x12 / 255.0f);
}

/// A notifier a test can ring.
struct Bell final : base::ChangeNotifier {
  void ring() { notifyListeners(); }
};

bool drawn(Tester& t) {
  return base::runUntil([&] {
    t.advance(16ms);
    for (auto* e : t.all(By::type<view::Texture>()))
      if (e->view().as<view::Texture>()->source->latest()) return true;
    return false;
  });
}

TEST(Galaxy, MovesWhileItOpensOrSurgesAndRestsWhenCalm) {
  auto bell = std::make_shared<Bell>();
  Tester t(view::Box{.fill = theme::builtInTheme().colors.base, .child = GalaxyBackdrop{.surges = bell}},
           {.size = {640, 360}});
  if (!base::runUntil([&] {
        t.advance(16ms);
        return t.exists(By::type<view::Texture>());
      }))
    GTEST_SKIP() << "no galaxy program";
  if (!drawn(t)) GTEST_SKIP() << "no OpenGL here";
  EXPECT_FALSE(t.settle(500ms));   // the opening moves every frame
  EXPECT_TRUE(t.settle(10000ms));  // then it rests: no frame ticker runs
  // At rest, stills come three times a second.
  base::runUntil(
      [&] {
        t.advance(340ms);
        return false;
      },
      base::Duration(600));
  t.savePng("galaxy.png");
  bell->ring();
  EXPECT_FALSE(t.settle(500ms));
  EXPECT_TRUE(t.settle(10000ms));
}

TEST(Galaxy, WithLessMotionItIsOneStillPictureAndIgnoresSurges) {
  auto bell = std::make_shared<Bell>();
  Tester t(GalaxyBackdrop{.surges = bell}, {.size = {320, 200}, .reduceMotion = true});
  t.pump();
  EXPECT_TRUE(t.settle(100ms));
  bell->ring();
  EXPECT_TRUE(t.settle(100ms));
  // Laid out at nothing, it draws nothing and does not fail.
  Tester none(view::Box{.width = 0, .height = 0, .child = GalaxyBackdrop{.surges = bell}}, {.size = {100, 100}});
  none.advance(100ms);
}

// The desktop's setting can turn animations off after the sky was built (or first arrive then): the opening rush
// stops at once and later surges leave the sky still; turned on again, surges move it once more.
TEST(Galaxy, AnimationsTurnedOffLaterStopTheRushAndLaterSurges) {
  auto bell = std::make_shared<Bell>();
  Tester t(GalaxyBackdrop{.surges = bell}, {.size = {320, 200}});
  if (!base::runUntil([&] {
        t.advance(16ms);
        return t.exists(By::type<view::Texture>());
      }))
    GTEST_SKIP() << "no galaxy program";
  if (!drawn(t)) GTEST_SKIP() << "no OpenGL here";
  EXPECT_FALSE(t.settle(200ms));  // the opening rushes
  t.setReduceMotion(true);
  EXPECT_TRUE(t.settle(100ms));
  bell->ring();
  EXPECT_TRUE(t.settle(100ms));
  t.setReduceMotion(false);
  EXPECT_TRUE(t.settle(100ms));  // the opening was finished, not resumed
  bell->ring();
  EXPECT_FALSE(t.settle(200ms));
}

}  // namespace
}  // namespace fx
