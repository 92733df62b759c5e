// The automatic and manual preamp, the headroom, the scans and the glide.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "eq/eq_controller.hpp"
#include "eq_controller_fixture.hpp"

namespace eq {
namespace {

using namespace std::chrono_literals;

class EqPreampTest : public EqControllerTest {
 protected:
  void SetUp() override {
    EqControllerTest::SetUp();
    controller = make();
    controller->setOn(true);
  }

  double heardPreamp() const { return controller->chainRequest()->preampDb; }
  double heardLevelDb() const { return 20 * std::log10(*controller->chainRequest()->limiterGain); }

  /// Moves the clock 20 ms; whether a glide step applied a chain.
  bool stepped() {
    const auto applied = chains.size();
    clock.advance(20ms);
    EXPECT_LE(chains.size(), applied + 1);
    return chains.size() > applied;
  }

  /// Runs the glide to its end; gives the number of 20 ms steps it took.
  int glide() {
    int steps = 0;
    while (steps < 1000 && stepped()) ++steps;
    return steps;
  }

  std::shared_ptr<EqController> controller;
};

TEST_F(EqPreampTest, ABoostWithLittleHeadroomIsCutThenGlidesToTheScannedValue) {
  controller->setHeadroom("t1", 2, 0);
  setBands(*controller, {bell(1000, 6)});
  glide();
  EXPECT_NEAR(controller->preampDb(), -4.5, 0.01);  // −6 + 2 − 0.5
  EXPECT_EQ(heardPreamp(), controller->preampDb());

  // The scan finds the track peaks at +1.5 dBFS with this curve: the preamp glides to −2 in 18 % steps.
  const auto profile = controller->profileFor(kSpeakers.id);
  controller->setScanned("someone else", profile, 1.5, 1.0, -6);
  EXPECT_FALSE(stepped());
  controller->setScanned("t1", profile, 1.5, 1.0, -6);
  EXPECT_TRUE(controller->hasScanned(profile));
  double expected = heardPreamp();
  const double target = -2.0;
  int steps = 0;
  for (; steps < 100 && stepped(); ++steps) {
    const double next = expected + (target - expected) * 0.18;
    expected = std::abs(target - next) >= 0.05 ? next : target;
    EXPECT_DOUBLE_EQ(heardPreamp(), expected) << "step " << steps;
  }
  EXPECT_EQ(steps, 20);  // 2.5 dB × 0.82^20 is within 0.05 dB
  EXPECT_EQ(heardPreamp(), target);

  // A quick estimate for a curve already scanned changes nothing; one for another curve uses the bias.
  controller->setEstimated("t1", profile, -10);
  EXPECT_EQ(heardPreamp(), target);
  controller->updateBand(0, bell(1000, 9));
  controller->setEstimated("t1", controller->profileFor(kSpeakers.id), 3.0);  // + 0.5 bias
  glide();
  EXPECT_NEAR(heardPreamp(), -4.0, 0.01);
}

TEST_F(EqPreampTest, AutomaticValuesFollowHeadroomAndScans) {
  struct Case {
    const char* what;
    EqBands bands;
    double headroom;
    double level;
    std::optional<double> scannedPeak;
    double flatPeak;  // the track's own peak
    double expected;
  };
  const EqBand shelf{.shape = EqShape::highShelf, .freq = 2000, .gain = -6, .q = 0.7};
  const std::vector<Case> cases = {
      {"flat curve, whatever the scan", {bell(1000, 0)}, 0, 0, 2.0, -6, 0},
      {"boost with room", {bell(1000, 6)}, 10, 0, std::nullopt, 0, 0},
      {"shelf cut, 3 dB room", {shelf}, 3, 0, std::nullopt, 0, 2.0},
      {"shelf cut, 1 dB room", {shelf}, 1, 0, std::nullopt, 0, 0.5},
      {"+20 dB without room", {bell(1000, 20)}, 0, 0, std::nullopt, 0, -12},
      {"scanned peak under levelling", {shelf}, 0, -3, 1.0, -6, 1.5},  // −(−3 + 1) − 0.5, below the lift
      {"lowered peak of a loud track", {bell(1000, -6)}, 0, 0, -0.2, -0.1, 0},
  };
  int track = 0;
  for (const auto& c : cases) {
    const auto id = "t" + std::to_string(++track);
    setBands(*controller, c.bands);
    controller->setHeadroom(id, c.headroom, c.level);
    if (c.scannedPeak) controller->setScanned(id, controller->profileFor(kSpeakers.id), *c.scannedPeak, -9, c.flatPeak);
    glide();
    EXPECT_NEAR(heardPreamp(), c.expected, 0.1) << c.what;
  }
}

TEST_F(EqPreampTest, TheLimiterLevelGlidesHalfADecibelAStep) {
  glide();
  controller->setHeadroom("t1", 0, -9);
  EXPECT_EQ(glide(), 18);
  EXPECT_NEAR(heardLevelDb(), -9, 1e-9);
  const auto applied = chains.size();
  controller->setHeadroom("t1", 0.04, -9);  // the same tenth: nothing happens
  EXPECT_EQ(chains.size(), applied);
}

TEST_F(EqPreampTest, ManualPreampRoundsAndOneDragIsOneStep) {
  for (const auto& [given, kept] : std::vector<std::pair<double, double>>{{3.3, 3.5}, {3.25, 3.5}, {-20, -12}}) {
    controller->setPreampDb(given);
    EXPECT_EQ(controller->editedProfile()->preampDb, kept) << given;
    clock.advance(1s);
  }
  controller->setPreampAuto(true);
  clock.advance(1s);
  const int before = undoSteps(*controller);
  for (double db = 0; db <= 6; db += 0.5) {
    controller->setPreampDb(db);
    clock.advance(50ms);
  }
  EXPECT_EQ(undoSteps(*controller), before + 1);

  // Switching to manual keeps what was heard; back to automatic, the heard preamp glides from the manual value.
  controller->setPreampAuto(true);
  glide();
  setBands(*controller, {bell(1000, 4.37)});
  controller->setHeadroom("t1", 0, 0);
  glide();
  const double automatic = controller->preampDb();
  EXPECT_NEAR(automatic, -4.87, 0.05);
  controller->setPreampAuto(false);
  EXPECT_EQ(controller->editedProfile()->preampDb, -5);
  controller->setPreampAuto(true);
  EXPECT_EQ(controller->editedProfile()->preampDb, -5);
  EXPECT_EQ(heardPreamp(), -5);
  EXPECT_GT(glide(), 1);
  EXPECT_NEAR(heardPreamp(), automatic, 0.05);
}

}  // namespace
}  // namespace eq
