// The tunnel's fixed patterns: its integer hash and easing curves, and the look of the tube as closed functions of
// path distance alone (size, side count, spin, hue, rails, wall runs, ring outlines). None keeps state, so the painter
// may ask them for every ring corner of every frame.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "visualizer/tunnel/vec3.hpp"

namespace visualizer::tunnel {

/// A 31-bit integer mix of v (only v's low 31 bits count).
constexpr std::int64_t mix31(std::int64_t v) {
  auto h = static_cast<std::uint64_t>(v) & 0x7FFFFFFFu;
  h = ((h ^ (h >> 15)) * 739982445u) & 0x7FFFFFFFu;
  return static_cast<std::int64_t>(h ^ (h >> 13));
}

/// The hash every pattern of the tunnel draws from, in 0 .. 2^31 − 1.
constexpr std::int64_t hash(std::int64_t n) {
  return mix31(static_cast<std::int64_t>(static_cast<std::uint64_t>(n) * 506952113u));
}

/// The non-negative remainder of h by k.
constexpr std::int64_t mod(std::int64_t h, std::int64_t k) { return ((h % k) + k) % k; }

/// The thousandths of a hash: (h mod 1000) / 1000.
constexpr double thousandths(std::int64_t h) { return static_cast<double>(mod(h, 1000)) / 1000; }

/// Smoothstep on x clamped to 0..1.
double smooth(double x);
/// Smootherstep on x clamped to 0..1.
double smoother(double x);
/// Moves v toward target at `rate` per second over dt.
inline double eased(double v, double target, double rate, double dt) {
  return v + (target - v) * (1 - std::exp(-rate * dt));
}

/// Spin of the ring polygons at distance x, radians.
double rotAt(double x);
/// Size of the 450-unit block a: 0.5, 1, 1.7 or 2.8 (pairs of blocks share 2.8).
double sizeOf(std::int64_t a);
double sizeAt(double x);
/// The base tube radius at x, before the music's width.
double radiusAt(double x);
/// Side count of the 300-unit block a: a whole number 3..8.
int shapeOf(std::int64_t a);
/// Fractional side count at x: whole over the first 40 % of each block, morphing to the next over the rest.
double sidesAt(double x);
/// Hue offset of the 300-unit block a, degrees.
double tint(std::int64_t a);
double hueAt(double x);

/// Amplitudes of the three wiggles the rails follow at x.
std::array<double, 3> railPattern(double x);
/// 1 when rail r is present in the 150-unit block a, else 0.
int railOn(std::int64_t a, int r);
/// The dash level (0..1) of rail r at x.
double railDash(int r, double x);
/// A rail that is on at x, chosen by the hash of (a, b).
int pickRail(std::int64_t a, std::int64_t b, double x);
/// Whether streak k of segment g shows at beat count n.
bool streakActive(std::int64_t n, std::int64_t g, std::int64_t k);

struct WallRun {
  int kind = 0;  ///< 0 none, 1 full, 2 half, 3 scattered, 4 spiral
  double start = 0;
  double length = 0;
};
struct WallLevel {
  int kind = 0;
  double strength = 0;
};
/// The wall run of the 1000-unit block a.
WallRun wallRun(std::int64_t a);
/// The wall kind at x and how far it has ramped up (0..1).
WallLevel wallAt(double x);
/// Whether panel `column` (0..15) of ring `ring` is lit in a wall run of this kind.
bool wallPanel(int kind, std::int64_t ring, int column);

/// Radius factor of a ring outline with a fractional side count at angle θ.
double ringShape(double sides, double angle, double ripple, double roundness);
/// Corner i of `count` of a ring outline.
Vec3 ringCorner(const Vec3& centre, const Vec3& side, const Vec3& up, int i, int count, double radius, double sides,
                double spin);
/// Visibility 0..1 of a thing e units ahead of the camera.
double fogAt(double e);

/// How far ahead of the camera things are kept and appear.
inline constexpr double kViewDepth = 83.6;

}  // namespace visualizer::tunnel
