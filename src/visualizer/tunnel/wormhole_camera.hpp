// The eye inside the tunnel: it rides the path at the travelled distance, drifts along a racing line that leans into
// coming bends, follows the pointer while the user steers, looks a little ahead and banks into turns; and the seeded
// roll whose rate the scene integrates into the camera's roll angle.
#pragma once

#include <cstdint>
#include <utility>

#include "visualizer/tunnel/tunnel_random.hpp"
#include "visualizer/tunnel/vec3.hpp"

namespace visualizer::tunnel {

class WormholePath;

/// What one step of the camera is given besides the path.
struct CameraStep {
  double s = 0;       ///< the travelled distance
  double speed = 22;  ///< units per second
  double dt = 0;      ///< seconds
  double roll = 0;    ///< roll angle, radians
  double swing = 0;   ///< how far the racing line may move the eye (0 when `sway` is 0)
  double sway = 0;    ///< room for free drift
  double steer = 0;   ///< 0 to 1, weight of pointer steering
  double pointerX = 0;
  double pointerY = 0;
  double maxOffset = 0;  ///< the farthest the eye may stray from the centre line
  double wobbleX = 0;
  double wobbleY = 0;
};

class WormholeCamera {
 public:
  /// How far behind the camera the path must be kept, for the racing line's look-back.
  static double reach(double pace);
  /// The racing line's lean at distance x, along the frame's normal and binormal; its length stays below 1.
  static std::pair<double, double> racingLine(WormholePath& path, double x);
  /// The bank angle for a turn of `yawRate` at `speed` with a sideways acceleration `lateral`.
  static double bankFor(double yawRate, double speed, double lateral);
  static double tanh(double x);

  void follow(WormholePath& path, const CameraStep& step);

  Vec3 position{0, 0, 0};
  Vec3 forward{0, 0, 1};
  Vec3 right{1, 0, 0};  ///< always up × forward
  Vec3 up{0, 1, 0};

  double offsetX() const { return offsetX_; }
  double offsetY() const { return offsetY_; }

 private:
  double targetX_ = 0;
  double targetY_ = 0;
  double offsetX_ = 0;
  double offsetY_ = 0;
  double leadX_ = 0;
  double leadY_ = 0;
  double velX_ = 0;
  double velY_ = 0;
  double accX_ = 0;
  Vec3 forwardA_{0, 0, 1};
  Vec3 forwardB_{0, 0, 1};
  Vec3 upA_{0, 1, 0};
  Vec3 upB_{0, 1, 0};
  bool started_ = false;
};

enum class RollMove { drift = 0, lean = 1, turn = 2, flip = 3 };

/// A chain of roll moves (drifts, leans, slow full turns, rare flips), each easing in and out over its duration.
class CameraRoll {
 public:
  explicit CameraRoll(std::int64_t seed);

  /// Moves on by dt seconds; nothing happens for dt ≤ 0.
  void advance(double dt);

  /// The current roll rate, radians per second.
  double rate = 0;

  RollMove move() const { return move_; }
  double duration() const { return duration_; }
  double sinceFlip() const { return sinceFlip_; }

 private:
  void begin(RollMove move, int sign, double duration, double angle);
  void next();

  TunnelRandom random_;
  RollMove move_ = RollMove::drift;
  double duration_ = 12;
  double elapsed_ = 0;
  double amplitude_ = 0;
  int sign_ = 1;
  double sinceFlip_ = 1e9;
};

}  // namespace visualizer::tunnel
