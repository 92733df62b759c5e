/*
 * Flies the camera along a generated path at 22 units a second and checks its offset, axes and
 * banking, then runs the roll for hours of simulated time. The camera carries its offset from one
 * follow to the next, so the tests step it in order with a growing s.
 */
#include "visualizer/tunnel/wormhole_camera.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "visualizer/tunnel/wormhole_path.hpp"

namespace visualizer::tunnel {
namespace {

// Fields not set here keep their defaults, so each test states only the motion it adds.
CameraStep stepAt(double s, double dt) {
  CameraStep step;
  step.s = s;
  step.dt = dt;
  step.maxOffset = 2;
  return step;
}

TEST(WormholeCameraTest, WithoutRoomTheEyeSettlesOnTheCentreLineAndItsAxesStayOrthonormal) {
  WormholePath path(9, 0);
  WormholeCamera camera;
  double s = 0;
  for (int i = 0; i < 600; ++i) {
    s += 22.0 / 60;
    CameraStep step = stepAt(s, 1.0 / 60);
    step.roll = 0.01 * i;
    step.steer = 1;
    step.pointerX = 1;  // the pointer only tilts the view while there is no room
    camera.follow(path, step);
  }
  EXPECT_NEAR((camera.position - path.frameAt(s).position).length(), 0, 1e-9);
  EXPECT_NEAR(camera.forward.length(), 1, 1e-9);
  EXPECT_NEAR(camera.up.dot(camera.forward), 0, 1e-9);
  // The order of the cross product matters: forward cross up would point left.
  EXPECT_NEAR((camera.right - camera.up.cross(camera.forward)).length(), 0, 1e-12);
}

TEST(WormholeCameraTest, TheOffsetNeverLeavesItsLimitAndATinyStepMovesNothing) {
  WormholePath path(4, 0);
  WormholeCamera camera;
  double s = 0;
  for (int i = 0; i < 900; ++i) {
    s += 22.0 / 60;
    CameraStep step = stepAt(s, 1.0 / 60);
    step.sway = 2.5;
    step.swing = 3.5;
    step.wobbleX = 1;
    step.wobbleY = -1;
    step.steer = 1;
    step.pointerX = 1;
    step.pointerY = 1;
    step.maxOffset = i < 450 ? 2.2 : 0.3;  // the tube narrows suddenly
    camera.follow(path, step);
    // Checked on every frame, so the offset must fit the new limit on the very frame it drops from
    // 2.2 to 0.3.
    ASSERT_LE(std::hypot(camera.offsetX(), camera.offsetY()), step.maxOffset + 1e-12) << i;
  }
  double x = camera.offsetX();
  // The sway would pull the eye aside in a normal step; at 1e-7 s the offset must stay exactly
  // equal.
  CameraStep still = stepAt(s, 1e-7);
  still.sway = 2.5;
  camera.follow(path, still);
  EXPECT_EQ(camera.offsetX(), x);
}

TEST(WormholeCameraTest, RacingLineStaysShorterThanOneAndBankingIsBounded) {
  WormholePath path(6, 0);
  for (double x = 0; x < 5000; x += 37) {
    auto [a, b] = WormholeCamera::racingLine(path, x);
    ASSERT_LT(std::hypot(a, b), 1) << x;
  }
  EXPECT_EQ(WormholeCamera::bankFor(0, 22, 0), 0);
  EXPECT_EQ(WormholeCamera::bankFor(10, 100, 0), 1);
  EXPECT_EQ(WormholeCamera::reach(0.5), 74);
  EXPECT_EQ(WormholeCamera::reach(6), 182);
}

TEST(CameraRollTest, StartsWithAStillDriftAndNeverFlipsTwiceWithinNinetySeconds) {
  CameraRoll roll(34);
  for (int i = 0; i < 11 * 60; ++i) {
    roll.advance(1.0 / 60);
    ASSERT_EQ(roll.rate, 0);
  }
  // Far enough in the past for the first flip to pass the 90-second check.
  double lastFlip = -1e9;
  RollMove previous = roll.move();
  double t = 11;
  // 144,000 steps of 0.1 s make four hours, long enough for many moves to be drawn.
  for (int i = 0; i < 4 * 3600 * 10; ++i) {
    roll.advance(0.1);
    t += 0.1;
    if (roll.move() != previous) {
      if (roll.move() == RollMove::flip) {
        ASSERT_NE(previous, RollMove::flip);
        ASSERT_GT(t - lastFlip, 90);
        lastFlip = t;
      }
      previous = roll.move();
    }
  }
  roll.advance(0);  // a calm scene freezes the roll
  double rate = roll.rate;
  // A negative step must leave the rate as it was, just like a zero one.
  roll.advance(-1);
  EXPECT_EQ(roll.rate, rate);
}

}  // namespace
}  // namespace visualizer::tunnel
