// The endless, seeded centre line of the tunnel: an arc-length-parameterised curve sampled every half unit, grown
// lazily ahead of the camera out of stretches of six kinds and trimmed behind it. While it grows it keeps its heading
// within a cone around a fixed far point, the galaxy, drawn as the glow at the tunnel's end.
#pragma once

#include <cstdint>
#include <vector>

#include "visualizer/tunnel/tunnel_random.hpp"
#include "visualizer/tunnel/vec3.hpp"

namespace visualizer::tunnel {

enum class StretchKind { meander = 0, sweep = 1, bend = 2, swerve = 3, helix = 4, twist = 5 };

/// Turning rates in radians per unit of arc length: toward the normal, toward the binormal, and about the tangent.
struct Turning {
  double yaw = 0;
  double pitch = 0;
  double twist = 0;
};

class WormholePath {
 public:
  /// Sample spacing in units of arc length.
  static constexpr double kStep = 0.5;

  /// A path whose first sample lies at the origin heading along +z, at arc length `start` rounded to a sample.
  WormholePath(std::int64_t seed, double start);

  /// The unit direction toward the galaxy.
  static const Vec3& galaxy();

  /// The frame at arc length s with the share `untwist` of its twist since `twistRef` taken out. Grows as needed;
  /// arc lengths behind the kept window answer with the first kept sample.
  PathFrame frameAt(double s);
  /// The accumulated twist at s, interpolated between samples.
  double twistedAt(double s);
  /// The rates of the sample nearest s, expressed along the untwisted normal and binormal.
  Turning turningAt(double s);
  /// Forgets the samples more than `keep` behind s, in batches of more than eight.
  void trim(double s, double keep);

  /// Absolute number of the first kept sample.
  std::int64_t base() const { return base_; }
  /// Arc length of the first kept sample.
  double firstKept() const { return static_cast<double>(base_) * kStep; }
  /// Arc length of the last sample.
  double end() const;
  std::size_t sampleCount() const { return points_.size(); }

  StretchKind kind() const { return kind_; }
  double stretchStart() const { return stretchStart_; }
  double stretchLength() const { return stretchLength_; }
  double angleN() const { return angleN_; }
  double angleB() const { return angleB_; }

  /// Written by the scene every step: 1 to 6, which lengthens stretches and steadies sweeps at speed.
  double pace = 1;
  /// Share (0 to 1) of the twist accumulated since `twistRef` that is taken out of returned frames.
  double untwist = 0;
  double twistRef = 0;

 private:
  void extend(double x);
  void grow();
  Turning ratesAt(double s) const;
  void drawStretch(bool first);
  void chooseStretch(bool first);
  bool keepsToGalaxy() const;
  void steerToGalaxy();
  double untwistAt(double s);
  // The sample index and blend for arc length s (already clamped to the window).
  void locate(double s, std::size_t& i, double& f) const;

  TunnelRandom random_;
  std::vector<Vec3> points_;
  std::vector<Vec3> tangents_;
  std::vector<Vec3> normals_;
  std::vector<Vec3> binormals_;
  std::vector<double> yaws_;
  std::vector<double> pitches_;
  std::vector<double> twists_;
  std::vector<double> twisted_;
  std::int64_t base_ = 0;
  StretchKind kind_ = StretchKind::meander;
  double stretchStart_ = 0;
  double stretchLength_ = 40;
  double angleN_ = 0;
  double angleB_ = 0;
  double angleT_ = 0;
  double phase_ = 0;
  int spin_ = 1;
  double rush_ = 0;
};

}  // namespace visualizer::tunnel
