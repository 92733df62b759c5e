/*
 * Cuts path distance into blocks of fixed length and derives each block's settings from its
 * number, mostly by hashing, so results do not depend on the order of calls. Size, side count, hue
 * and rails hold a block's setting, then ease to the next block's by the border, which keeps them
 * continuous. Walls instead ramp up and down inside a single block. For outlines, ringCorner
 * places a point at the radius that ringShape blends from two regular polygons.
 */
#include "visualizer/tunnel/tunnel_patterns.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace visualizer::tunnel {
namespace {

constexpr double kPi = std::numbers::pi;

// Rounds down rather than towards zero, so x = -10 with length 300 falls in block -1.
std::int64_t block(double x, double length) { return static_cast<std::int64_t>(std::floor(x / length)); }

// The blend of block a toward block a + 1 at x, starting `hold` of the way into the block.
double morph(double x, double length, std::int64_t a, double hold) {
  // Expects a to be the block holding x, and hold below 1. With length 450 and hold 0.7, block 0
  // stays at 0 until x = 315 and reaches 0.5 at 382.5.
  return smoother((x / length - static_cast<double>(a) - hold) / (1 - hold));
}

double dashCut(std::int64_t b, int r, double x) {
  std::int64_t h = hash(11 * b + 29);
  // About 12 in 100 blocks have an unbroken line.
  if (mod(h, 100) < 12) return 1;
  static constexpr std::array<std::array<double, 2>, 5> kDashes{
      {{36, 0.62}, {20, 0.55}, {11, 0.5}, {6, 0.45}, {48, 0.3}}};
  auto [period, duty] = kDashes[static_cast<std::size_t>(mod(h >> 8, 5))];
  double m = x / period + 0.37 * r + static_cast<double>(mod(h, 1000)) / 1000;
  m -= std::floor(m);
  // Soft edges take 0.08 of a period each. With period 20 and duty 0.55, the dash is full from 1.6
  // to 11 units and gone at 12.6.
  return std::min(smooth(m / 0.08), smooth((duty + 0.08 - m) / 0.08));
}

/// cos(π / k), worked out once for each k that rings use (every corner of every ring asks for it).
double halfWedgeCos(int k) {
  constexpr int kKept = 64;
  if (k < 1 || k >= kKept) return std::cos(kPi / k);
  // Each thread builds its own table on first use, so no locking is needed; entry 0 is never read.
  thread_local const auto table = [] {
    std::array<double, kKept> t{};
    for (int i = 1; i < kKept; ++i) t[static_cast<std::size_t>(i)] = std::cos(kPi / i);
    return t;
  }();
  return table[static_cast<std::size_t>(k)];
}

// Folds the angle into one wedge and measures from its middle, giving 1 at corners and cos(π / k)
// at mid-side: for k = 4, 1 at 0° and 0.707 at 45°. k must be at least 3 to keep the divisor away
// from zero.
double polygon(int k, double angle) {
  double wedge = 2 * kPi / k;
  return halfWedgeCos(k) / std::cos(angle - std::floor(angle / wedge) * wedge - kPi / k);
}

}  // namespace

double smooth(double x) {
  x = std::clamp(x, 0.0, 1.0);
  return x * x * (3 - 2 * x);
}

double smoother(double x) {
  x = std::clamp(x, 0.0, 1.0);
  return x * x * x * (x * (6 * x - 15) + 10);
}

// The sine's slope is at most 0.3 * 0.0123 = 0.0037, below 0.0145, so the spin varies in pace but
// never reverses.
double rotAt(double x) { return 0.0145 * x + 0.3 * std::sin(0.0123 * x); }

double sizeOf(std::int64_t a) {
  if (mod(hash(3301 * (a / 2) + 5), 100) < 17) return 2.8;
  std::int64_t o = mod(hash(6151 * a + 77), 100);
  if (o < 25) return 0.5;
  if (o > 69) return 1.7;
  return 1;
}

double sizeAt(double x) {
  std::int64_t a = block(x, 450);
  return sizeOf(a) + morph(x, 450, a, 0.7) * (sizeOf(a + 1) - sizeOf(a));
}

double radiusAt(double x) {
  // The waves scale by 0.65 to 1.35 at the extremes, so size 1 stays within 1.95 to 4.05.
  return sizeAt(x) * 3 * (1 + 0.25 * std::sin(0.0077 * x + 0.8) + 0.1 * std::sin(0.0195 * x));
}

int shapeOf(std::int64_t a) {
  double v =
      5.5 + 2.2 * std::sin(0.55 * static_cast<double>(a) + 1.3) + 0.5 * std::sin(1.3 * static_cast<double>(a) + 0.4);
  // v spans at most 2.8 to 8.2, which already rounds to 3..8; the clamp guards that range if the
  // waves are changed.
  return std::clamp(static_cast<int>(std::round(v)), 3, 8);
}

double sidesAt(double x) {
  std::int64_t a = block(x, 300);
  return shapeOf(a) + morph(x, 300, a, 0.4) * (shapeOf(a + 1) - shapeOf(a));
}

double tint(std::int64_t a) { return static_cast<double>(mod(hash(a + 91), 7) - 3) * 40; }

double hueAt(double x) {
  std::int64_t a = block(x, 300);
  return tint(a) + morph(x, 300, a, 0.4) * (tint(a + 1) - tint(a)) + 34 * std::sin(0.0078 * x);
}

std::array<double, 3> railPattern(double x) {
  static constexpr std::array<std::array<double, 3>, 6> kTable{
      {{0, 0, 0}, {2.4, 0, 0}, {0, 0.45, 0}, {1.2, 0.3, 0.12}, {0, 0, 0}, {-2.4, 0, 0}}};
  std::int64_t a = block(x, 260);
  double v = morph(x, 260, a, 0.55);
  const auto& from = kTable[static_cast<std::size_t>(mod(hash(5 * a + 17), 6))];
  // 5 * a + 22 equals 5 * (a + 1) + 17, the next block's own row, so the pattern does not jump at
  // the border.
  const auto& to = kTable[static_cast<std::size_t>(mod(hash(5 * a + 22), 6))];
  return {from[0] + v * (to[0] - from[0]), from[1] + v * (to[1] - from[1]), from[2] + v * (to[2] - from[2])};
}

int railOn(std::int64_t a, int r) {
  static constexpr std::array<double, 5> kLevels{0.25, 0.4, 0.55, 0.75, 1.0};
  double level = kLevels[static_cast<std::size_t>(mod(hash(7 * a + 3), 5))];
  // The block sets the share of rails present, and each rail compares its own draw with it; level
  // 1.0 admits all, as draws end at 0.999.
  return static_cast<double>(mod(hash(17 * r + 131 * a + 5), 1000)) / 1000 < level ? 1 : 0;
}

double railDash(int r, double x) {
  std::int64_t b = block(x, 60);
  double cut = dashCut(b, r, x);
  return cut + morph(x, 60, b, 0.6) * (dashCut(b + 1, r, x) - cut);
}

int pickRail(std::int64_t a, std::int64_t b, double x) {
  std::int64_t c = block(x, 150);
  double k = morph(x, 150, c, 0.6);
  auto start = static_cast<int>(mod(hash(101 * b + 13 * a + 3), 16));
  for (int i = 0; i < 16; ++i) {
    int r = (start + i) % 16;
    // Follows block c until its blend is half done, then block c + 1. If none of the 16 rails
    // passes, start is returned even though it is off.
    double f = railOn(c, r) + k * (railOn(c + 1, r) - railOn(c, r));
    if (f > 0.5) return r;
  }
  return start;
}

bool streakActive(std::int64_t n, std::int64_t g, std::int64_t k) {
  return mod(hash(7919 * n + 131 * g + 17 * k), 100) < 40;
}

WallRun wallRun(std::int64_t a) {
  std::int64_t h1 = hash(4253 * a + 61);
  std::int64_t h2 = hash(h1 + 7);
  std::int64_t h3 = hash(h2 + 11);
  std::int64_t h4 = hash(h3 + 13);
  auto base = 1000 * static_cast<double>(a);
  if (static_cast<double>(mod(h1, 1000)) / 1000 < 0.3) return {0, base, 0};
  double length = 300 + 550 * static_cast<double>(mod(h3, 100000)) / 100000;
  int kind = static_cast<int>(h2 & 3) + 1;
  // The start is drawn from the space left over, so a run never leaves its block and wallAt need
  // look at only one. Length 500 with a draw of 0.5 spans 250 to 750.
  return {kind, base + (1000 - length) * static_cast<double>(mod(h4, 100000)) / 100000, length};
}

WallLevel wallAt(double x) {
  WallRun run = wallRun(block(x, 1000));
  if (run.kind == 0) return {};
  double c = (x - run.start) / run.length;
  if (c <= 0 || c >= 1) return {};
  // Ramps over the first and last 30 % of the run: 15 % in, the strength is 0.5.
  return {run.kind, std::clamp(std::min(c, 1 - c), 0.0, 0.3) / 0.3};
}

bool wallPanel(int kind, std::int64_t ring, int column) {
  switch (kind) {
    case 1:
      return true;
    case 2:
      // Negative for columns 8 to 15, one half of the ring.
      return std::sin((column + 0.5) * 2 * kPi / 16) < 0;
    case 3:
      return mod(hash(131 * column + 7907 * ring + 17), 100) < 35;
    case 4:
      // Four adjacent columns, moving on by one per ring and wrapping at 16: 0..3 on ring 0, 1..4
      // on ring 1.
      return ((column - ring) & 15) < 4;
    default:
      return false;
  }
}

// Blends whole-sided outlines: sides 4.25 takes 0.75 of the square and 0.25 of the pentagon.
// Roundness 1 would give a circle before the ripple.
double ringShape(double sides, double angle, double ripple, double roundness) {
  int n = static_cast<int>(std::floor(sides));
  double f = sides - n;
  double poly = polygon(n, angle) * (1 - f) + polygon(n + 1, angle) * f;
  double wave = std::cos(n * angle) * (1 - f) + std::cos((n + 1) * angle) * f;
  return (poly + (1 - poly) * roundness) * (ripple * wave + 1);
}

Vec3 ringCorner(const Vec3& centre, const Vec3& side, const Vec3& up, int i, int count, double radius, double sides,
                double spin) {
  double theta = 2 * kPi * i / count;
  // Spin shifts only the angle given to the outline, so corner directions stay fixed while the
  // shape turns through them.
  double k = radius * ringShape(sides, theta - spin, 0.02, 0.07);
  return centre + side * (k * std::cos(theta)) + up * (k * std::sin(theta));
}

double fogAt(double e) {
  double v = std::clamp((e - 0.35) / 83.25, 0.0, 1.0);
  // The first factor stays 1 until v = 0.45 (e near 37.8) and reaches 0 at e = 83.6, equal to
  // kViewDepth, so things appear there without popping in.
  return smoother((1 - v) / 0.55) * std::pow(1 - 0.7 * v, 1.15);
}

}  // namespace visualizer::tunnel
